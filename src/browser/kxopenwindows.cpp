/*
 * Holds the open windows as a flat Qt list model and keeps a combo box and a tab bar in step with
 * it. Callers change the model by FormID or form. A row's two flags say whether it is a session, a
 * tab or both, and a filter proxy per widget shows the rows with one of them. A flag change
 * announced through dataChanged makes the proxy insert or remove the row, and the sync object
 * passes that on to its widget with signals blocked. Choices in the combo box go back to the
 * model, while the tab bar is only written to.
 */
#include "browser/kxopenwindows.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QTabBar>

#include <optional>

namespace kxopenwindows {

// The rows of one kind (sessions or tabs); the selector's view shows a
// session by its identity text.
class RowFilter : public QSortFilterProxyModel
{
public:
    // flagRole is IsSessionRole or HasTabRole. No sort column is set, so the accepted rows keep
    // the order of the source list.
    RowFilter(int flagRole, QObject *parent) : QSortFilterProxyModel(parent), m_flagRole(flagRole)
    {
        // Rows are filtered again when the source reports dataChanged. The list relies on this,
        // because it turns a row into a session or tab by setting a flag on a row that already
        // exists.
        setDynamicSortFilter(true);
        setSourceModel(&OpenWindows());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // A combo box asks for DisplayRole, which in the source is the tab text. Only the session
        // view swaps the role; the tab view keeps its captions.
        if (role == Qt::DisplayRole && m_flagRole == TkxOpenWindows::IsSessionRole)
            role = TkxOpenWindows::IdentityRole;
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &) const override
    {
        return sourceModel()->index(sourceRow, 0).data(m_flagRole).toBool();
    }

private:
    int m_flagRole;
};

int rowOfSession(const QAbstractItemModel &rows, TfrmObject *form)
{
    // A null form skips the loop and gives -1, which clears the box when passed to
    // setCurrentIndex.
    for (int i = 0; form && i < rows.rowCount(); ++i)
        if (rows.index(i, 0).data(TkxOpenWindows::WindowRole).value<QObject *>() == form)
            return i;
    return -1;
}

// Keeps a combo box on the current session. The box's own reaction to rows
// coming and going happens with its signals blocked.
class SelectorSync : public QObject
{
public:
    // The combo box is the parent, so this object, its proxy and its connections go when the box
    // goes.
    SelectorSync(QComboBox *combo) : QObject(combo), m_combo(combo), m_rows(new RowFilter(TkxOpenWindows::IsSessionRole, this))
    {
        // The model is set before the connections below. Qt calls slots in connection order, so on
        // rowsInserted or rowsRemoved the box reacts first, still blocked, and release runs after
        // it. The index the box picks here also comes too early to change the current session.
        combo->setModel(m_rows);
        const auto block = [this] { m_block.emplace(m_combo); };
        // The long-lived blocker is dropped first, then sync undoes whatever index the box chose
        // for itself while rows moved.
        const auto release = [this] {
            m_block.reset();
            sync();
        };
        // Block and release must stay paired: an "about to" signal without its counterpart here
        // would leave the box silent.
        connect(m_rows, &QAbstractItemModel::rowsAboutToBeInserted, this, block);
        connect(m_rows, &QAbstractItemModel::rowsAboutToBeRemoved, this, block);
        connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, block);
        connect(m_rows, &QAbstractItemModel::layoutAboutToBeChanged, this, block);
        connect(m_rows, &QAbstractItemModel::rowsInserted, this, release);
        connect(m_rows, &QAbstractItemModel::rowsRemoved, this, release);
        connect(m_rows, &QAbstractItemModel::modelReset, this, release);
        connect(m_rows, &QAbstractItemModel::layoutChanged, this, release);
        connect(&OpenWindows(), &TkxOpenWindows::CurrentSessionChanged, this, &SelectorSync::sync);
        // A choice in the box (the only index change it signals) selects the session.
        connect(combo, &QComboBox::currentIndexChanged, this, [this](int index) {
            // Index -1 gives an invalid model index, hence a null form, and so clears the current
            // session. The CurrentSessionChanged that follows calls sync, which sets the index
            // with signals blocked, so the two do not call each other in a loop.
            OpenWindows().SetCurrentSession(
                qobject_cast<TfrmObject *>(m_rows->index(index, 0).data(TkxOpenWindows::WindowRole).value<QObject *>()));
        });
        connect(&OpenWindows(), &TkxOpenWindows::RepaintRequested, combo, qOverload<>(&QWidget::update));
        sync();
    }

private:
    void sync()
    {
        const QSignalBlocker block(m_combo);
        m_combo->setCurrentIndex(rowOfSession(*m_rows, OpenWindows().CurrentSession()));
    }

    QComboBox *m_combo;
    RowFilter *m_rows;
    std::optional<QSignalBlocker> m_block;
};

// Mirrors the tab rows into a tab bar.
class TaskBarSync : public QObject
{
public:
    // Tab i of the bar stands for row i of the proxy; the handlers below depend on that match. The
    // bar owns this object as its parent.
    TaskBarSync(QTabBar *bar) : QObject(bar), m_bar(bar), m_rows(new RowFilter(TkxOpenWindows::HasTabRole, this))
    {
        connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            const QSignalBlocker block(m_bar);
            // Ascending order makes each insert position valid once the tabs before it are in. A
            // session that gets its tab late may land between existing tabs, as rows stay in
            // opening order.
            for (int i = first; i <= last; ++i) {
                m_bar->insertTab(i, QString());
                update(i);
            }
            syncCurrent();
        });
        connect(m_rows, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            const QSignalBlocker block(m_bar);
            // Going from last to first keeps the remaining indexes valid: removing tab 2 does not
            // move tab 1.
            for (int i = last; i >= first; --i)
                m_bar->removeTab(i);
            syncCurrent();
        });
        connect(m_rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
            for (int i = from.row(); i <= to.row(); ++i)
                update(i);
        });
        // After a reset or a layout change the old row numbers mean nothing, so the bar is filled
        // again from scratch.
        connect(m_rows, &QAbstractItemModel::modelReset, this, &TaskBarSync::rebuild);
        connect(m_rows, &QAbstractItemModel::layoutChanged, this, &TaskBarSync::rebuild);
        connect(&OpenWindows(), &TkxOpenWindows::CurrentTabChanged, this, &TaskBarSync::syncCurrent);
        connect(&OpenWindows(), &TkxOpenWindows::RepaintRequested, this, [this] {
            m_bar->updateGeometry();
            m_bar->update();
        });
        rebuild();
    }

private:
    // Needs tab i to exist already; the callers insert it first with an empty text.
    void update(int i)
    {
        const QModelIndex row = m_rows->index(i, 0);
        m_bar->setTabText(i, row.data(Qt::DisplayRole).toString());
        m_bar->setTabToolTip(i, row.data(Qt::ToolTipRole).toString());
        m_bar->setTabIcon(i, row.data(Qt::DecorationRole).value<QIcon>());
        m_bar->setTabData(i, row.data(TkxOpenWindows::FormIDRole));
    }

    void rebuild()
    {
        const QSignalBlocker block(m_bar);
        // Tabs put into the bar before binding are removed as well, otherwise tab and row numbers
        // would differ.
        while (m_bar->count() > 0)
            m_bar->removeTab(m_bar->count() - 1);
        for (int i = 0; i < m_rows->rowCount(); ++i) {
            m_bar->addTab(QString());
            update(i);
        }
        syncCurrent();
    }

    // The current tab follows the list's; a bar whose current tab has gone
    // keeps the neighbour it chose itself.
    void syncCurrent()
    {
        // 0 stands for no current tab and leaves the bar's own choice alone.
        const qint32 current = OpenWindows().CurrentTab();
        for (int i = 0; current != 0 && i < m_rows->rowCount(); ++i)
            if (m_rows->index(i, 0).data(TkxOpenWindows::FormIDRole).toInt() == current) {
                const QSignalBlocker block(m_bar);
                m_bar->setCurrentIndex(i);
                return;
            }
    }

    QTabBar *m_bar;
    RowFilter *m_rows;
};

} // namespace kxopenwindows

TkxOpenWindows &TkxOpenWindows::Instance()
{
    static TkxOpenWindows list;
    return list;
}

int TkxOpenWindows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TkxOpenWindows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // The reference is valid only within this call; the values go out as copies in a QVariant.
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.TabText;
    case Qt::ToolTipRole:
        return r.Hint;
    case Qt::DecorationRole:
        return KxImage(r.Image);
    case WindowRole:
        // The QPointer yields null once the window is destroyed, so a row that outlives its window
        // hands out no dangling pointer.
        return QVariant::fromValue<QObject *>(r.Window.data());
    case FormIDRole:
        return r.FormID;
    case IdentityRole:
        return r.Identity;
    case ImageRole:
        return r.Image;
    case IsSessionRole:
        return r.IsSession;
    case HasTabRole:
        return r.HasTab;
    default:
        return {};
    }
}

int TkxOpenWindows::rowOf(qint32 formId) const
{
    // ensureRow looks a FormID up before appending, so it has one row. Starting at the end merely
    // finds recently opened windows sooner.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        if (m_rows.at(i).FormID == formId)
            return i;
    return -1;
}

void TkxOpenWindows::changed(int row)
{
    // No role list is given, which in Qt means that all roles may have changed. The proxies then
    // check the flags again as well as the texts.
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i);
}

void TkxOpenWindows::dropIfUnused(int row)
{
    // Accepts -1. Callers clear the flag and call changed first, so the proxies have let go of the
    // row before it is removed here.
    if (row < 0 || m_rows.at(row).IsSession || m_rows.at(row).HasTab)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

int TkxOpenWindows::ensureRow(qint32 formId, QObject *window)
{
    // An existing row keeps the window it was created with; the window argument counts only for a
    // new row.
    if (const int found = rowOf(formId); found >= 0)
        return found;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    // Both flags start false, so neither proxy shows the row yet. The caller fills in the fields
    // and calls changed, and the views get a complete item.
    Row r;
    r.FormID = formId;
    r.Window = window;
    m_rows.append(r);
    endInsertRows();
    return row;
}

// Calling it again for the same form replaces the identity text. It does not make the session
// current.
void TkxOpenWindows::AddSession(TfrmObject *form, const QString &identity)
{
    if (!form)
        return;
    const int row = ensureRow(form->FormID(), form);
    m_rows[row].IsSession = true;
    m_rows[row].Identity = identity;
    changed(row);
}

void TkxOpenWindows::RemoveSession(TfrmObject *form)
{
    const int row = form ? rowOf(form->FormID()) : -1;
    if (row < 0 || !m_rows.at(row).IsSession)
        return;
    // A window that still has a task tab keeps its row and loses only the session flag.
    m_rows[row].IsSession = false;
    changed(row);
    dropIfUnused(row);
    // Cleared after the row has left the selector, so handlers of CurrentSessionChanged already
    // find the form missing from Sessions().
    if (m_currentSession == form) {
        m_currentSession = nullptr;
        emit CurrentSessionChanged();
    }
}

QList<TfrmObject *> TkxOpenWindows::Sessions() const
{
    QList<TfrmObject *> result;
    for (const Row &r : m_rows)
        if (r.IsSession)
            if (auto *form = qobject_cast<TfrmObject *>(r.Window.data()))
                result.append(form);
    return result;
}

QList<IKxConnectionWindow *> TkxOpenWindows::ConnectionWindows() const
{
    const QList<TfrmObject *> sessions = Sessions();
    // Built from the iterator range because each pointer has to be converted to its interface
    // type; the list types themselves do not convert.
    return {sessions.begin(), sessions.end()};
}

TfrmObject *TkxOpenWindows::CurrentSession() const
{
    return m_currentSession;
}

void TkxOpenWindows::SetCurrentSession(TfrmObject *form)
{
    // A form that is not listed counts as none and clears the selection, so AddSession has to come
    // first.
    if (form && !Sessions().contains(form))
        form = nullptr;
    if (m_currentSession == form)
        return;
    m_currentSession = form;
    emit CurrentSessionChanged();
}

void TkxOpenWindows::AddTab(qint32 formId, QObject *window, const QString &text, const QString &hint, int image)
{
    const int row = ensureRow(formId, window);
    // Taken after ensureRow, since its append may move the rows in memory and leave an earlier
    // reference dangling.
    Row &r = m_rows[row];
    r.HasTab = true;
    r.TabText = text;
    r.Hint = hint;
    r.Image = image;
    changed(row);
    // Must follow changed: only then does the bar have a tab for this FormID that syncCurrent can
    // select.
    SetCurrentTab(formId);
}

void TkxOpenWindows::RemoveTab(qint32 formId)
{
    const int row = rowOf(formId);
    if (row < 0 || !m_rows.at(row).HasTab)
        return;
    m_rows[row].HasTab = false;
    changed(row);
    dropIfUnused(row);
    // No signal is sent; the bar has already moved to a neighbour, and CurrentTab() stays 0 until
    // SetCurrentTab is called.
    if (m_currentTab == formId)
        m_currentTab = 0;
}

bool TkxOpenWindows::HasTab(qint32 formId) const
{
    const int row = rowOf(formId);
    return row >= 0 && m_rows.at(row).HasTab;
}

template <class T>
void TkxOpenWindows::setTabField(qint32 formId, T Row::*field, const T &value)
{
    const int row = rowOf(formId);
    // Equal values and windows without a tab cause no notification, so callers may set the same
    // text repeatedly without redrawing.
    if (row >= 0 && m_rows.at(row).HasTab && m_rows.at(row).*field != value) {
        m_rows[row].*field = value;
        changed(row);
    }
}

void TkxOpenWindows::SetTabText(qint32 formId, const QString &text)
{
    setTabField(formId, &Row::TabText, text);
}

void TkxOpenWindows::SetTabHint(qint32 formId, const QString &hint)
{
    setTabField(formId, &Row::Hint, hint);
}

void TkxOpenWindows::SetTabImage(qint32 formId, int image)
{
    setTabField(formId, &Row::Image, image);
}

QString TkxOpenWindows::TabText(qint32 formId) const
{
    const int row = rowOf(formId);
    return row >= 0 && m_rows.at(row).HasTab ? m_rows.at(row).TabText : QString();
}

void TkxOpenWindows::SetCurrentTab(qint32 formId)
{
    if (!HasTab(formId))
        return;
    m_currentTab = formId;
    // Sent even when the tab was already current, which brings back a bar that has moved to
    // another tab by itself.
    emit CurrentTabChanged();
}

void TkxOpenWindows::Repaint()
{
    emit RepaintRequested();
}

void BindConnectionSelector(QComboBox *combo)
{
    // Not leaked: the constructor makes the widget the parent, which deletes it.
    if (combo)
        new kxopenwindows::SelectorSync(combo);
}

void BindTaskBar(QTabBar *bar)
{
    if (bar)
        new kxopenwindows::TaskBarSync(bar);
}
