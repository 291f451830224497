/*
 * Lists the tables, views and similar objects of one schema, with the columns of the selected
 * ones, in a window tied to a connection window, and copies names or SELECT, INSERT and UPDATE
 * skeletons to the clipboard. Opening reads the schemas, then the table list, then the columns,
 * and each step starts from the answer of the one before. Reads share a counter: beginRead hands
 * out a number, and an answer carrying an older number is dropped. The rows of the column list
 * hold indexes into m_columns, so the two must be cleared and filled together.
 */
#include "analysis/ffield.h"
#include "ui_ffield.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/helpcontext.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/sessionqueries.h"
#include "core/startup.h"
#include "core/windowlayout.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/colors.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QWhatsThis>

using namespace kxanalysis;

namespace {

// Item data role under which a table row keeps its object type code; ShowTables writes it and
// ShowColumns reads it back.
constexpr int CodeRole = Qt::UserRole + 1;

// The entry of a schema box or table list for a name: an exact match first,
// else one that differs only in letter case; -1 for none.
template <typename Text>
int findIgnoringCase(int count, const Text &text, const QString &wanted)
{
    // The exact pass must finish before the loose one starts. With the entries "Emp" and "emp",
    // looking for "emp" gives 1, though "Emp" stands first and would match loosely; looking for
    // "EMP" gives 0.
    for (int i = 0; i < count; ++i)
        if (text(i) == wanted)
            return i;
    for (int i = 0; i < count; ++i)
        if (text(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

TfrmField *TfrmField::ShowWindow(IKxConnectionWindow *owner, const QString &tableSchema, const QString &tableName)
{
    if (!owner)
        return nullptr;
    // A browser already open for this connection window is used again and just pointed at the new
    // table.
    TfrmField *browser = FieldWindow(owner);
    if (!browser)
        browser = new TfrmField(owner);
    browser->open(tableSchema, tableName);
    return browser;
}

TfrmField *TfrmField::FieldWindow(IKxConnectionWindow *owner)
{
    // The window is found by its type among the direct children, so it has to stay parented to the
    // connection window's widget.
    return owner->Widget()->findChild<TfrmField *>(QString(), Qt::FindDirectChildrenOnly);
}

TfrmField::TfrmField(IKxConnectionWindow *owner) : QWidget(ConnectionWidget(owner), Qt::Window), ui(std::make_unique<Ui::TfrmField>()), FOwner(owner)
{
    ui->setupUi(this);
    // This replaces the whole set of flags, so Qt::Window is repeated to keep the widget a
    // top-level window despite its parent.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setProperty("HelpContext", 30300);
    setWindowIcon(KxImage(kximg::TableBrowser));
    TkxSession &session = owner->Session();
    const TkxConnectionParams &params = session.Connection()->Params();
    setWindowTitle(QStringLiteral("表・列 - ") + owner->DefaultSchema() + QStringLiteral(" @ ")
                   + params.Values(QStringLiteral("Database")) + QStringLiteral(" / ")
                   + params.Values(QStringLiteral("Server")) + QStringLiteral(" : ")
                   + params.Values(QStringLiteral("Port")));

    ui->btnCopy->setIcon(KxImage(21));
    ui->btnExit->setIcon(KxImage(42));
    ui->btnTable->setIcon(KxImage(ObjectTypeImage(otTable)));
    ui->btnView->setIcon(KxImage(ObjectTypeImage(otView)));
    ui->btnMView->setIcon(KxImage(ObjectTypeImage(otMaterializedView)));
    ui->btnSynonym->setIcon(KxImage(ObjectTypeImage(otSynonym)));
    // Hiding a button also takes its kind out of the list, because Kinds() leaves hidden buttons
    // out whatever their checked state.
    ui->btnMView->setVisible(session.DBVer() >= 90300);
    ui->btnSynonym->setVisible(session.IsAdvancedServer());

    ui->mnuCopy->setIcon(KxImage(21));
    ui->mnuCopy->setShortcut(QKeySequence::Copy);
    ui->mnuCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut works only through a widget the action belongs to; with this context it then
    // answers while the focus is on this window or a child of it.
    addAction(ui->mnuCopy);
    popField = new QMenu(this);
    popField->addAction(ui->mnuCopy);
    popField->addSeparator();
    popField->addActions({ui->mnuCopySelect, ui->mnuCopyInsert, ui->mnuCopyUpdate});
    ui->btnCopy->setMenu(popField);

    ui->lstTable->setIconSize(QSize(16, 16));
    ui->lstColumn->setViewStyle(vsReport);
    ui->lstColumn->setRowSelect(true);
    ui->lstColumn->setReadOnly(true);
    ui->lstColumn->setMultiSelect(true);
    ui->lstColumn->setSmallImages(TkxImageList::Main());
    ui->lstColumn->AddColumn(QStringLiteral("名前"), 111);
    ui->lstColumn->AddColumn(QStringLiteral("型"), 112);
    // The names take what the types leave of the list's width.
    ui->lstColumn->header()->setStretchLastSection(false);
    ui->lstColumn->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    // Names and find boxes show lower case unless upper-case names are kept.
    const TEditCharCase charCase = AppOption.UseLowerName ? ecNormal : ecLowerCase;
    // Enter in a find box lists anew instead of moving on.
    for (TkxStrEdit *find : {ui->txtFindTable, ui->txtFindColumn}) {
        find->setCharCase(charCase);
        find->setWantReturns(false);
    }

    for (QToolButton *button : {ui->btnTable, ui->btnView, ui->btnMView, ui->btnSynonym})
        connect(button, &QToolButton::clicked, this, [this, button] { kindClicked(button); });
    // activated comes from the user's choice alone. SelectSchema and fillSchemas can therefore
    // change the box without starting a table read of their own.
    connect(ui->cmbOwner, &QComboBox::activated, this, ShowingErrors([this](int) { ShowTables(); }));
    connect(ui->txtFindTable, &QLineEdit::returnPressed, this, ShowingErrors([this] { ShowTables(); }));
    connect(ui->txtFindColumn, &QLineEdit::returnPressed, this, ShowingErrors([this] { ShowColumns(); }));
    // Columns follow a click, not a change of the current row, so ShowTables can make a row
    // current without a column read.
    connect(ui->lstTable, &QListWidget::itemClicked, this, ShowingErrors([this](QListWidgetItem *) { ShowColumns(); }));
    // The tooltip of the whole list is set to the comment of the clicked column. The row's data is
    // its index in m_columns, checked against the size before use.
    connect(ui->lstColumn, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const int at = ui->lstColumn->ItemData(index.row()).toInt();
        if (at >= 0 && at < m_columns.size())
            ui->lstColumn->setToolTip(m_columns.at(at).comment);
    });
    // The focus is looked up when the action fires, so one handler serves both lists.
    const auto copyFromFocus = ShowingErrors([this] { CopyNames(QApplication::focusWidget()); });
    connect(ui->btnCopy, &QToolButton::clicked, this, copyFromFocus);
    connect(ui->mnuCopy, &QAction::triggered, this, copyFromFocus);
    connect(ui->mnuCopySelect, &QAction::triggered, this, ShowingErrors([this] { mnuCopySelectClick(); }));
    connect(ui->mnuCopyInsert, &QAction::triggered, this, ShowingErrors([this] { mnuCopyInsertClick(); }));
    connect(ui->mnuCopyUpdate, &QAction::triggered, this, ShowingErrors([this] { mnuCopyUpdateClick(); }));
    connect(ui->btnExit, &QToolButton::clicked, this, &QWidget::close);
    for (QAbstractItemView *list : std::initializer_list<QAbstractItemView *>{ui->lstTable, ui->lstColumn})
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
            // Copy goes by the focused widget, so the list under the mouse must take the focus
            // before the menu opens.
            list->setFocus();
            popField->popup(list->viewport()->mapToGlobal(pos));
        });
    LoadWindowSize();
}

TfrmField::~TfrmField()
{
    // Members are destroyed after this body, so the window and its splitter can still be asked for
    // their sizes here.
    RunLoggingErrors("saving the table browser's size", [this] { SaveWindowSize(); });
}

void TfrmField::open(const QString &tableSchema, const QString &tableName)
{
    show();
    raise();
    activateWindow();
    ui->lstTable->setFocus();
    // The schema list is read without a local wait too; the table lists follow.
    const quint64 read = beginRead();
    TkxSession &session = FOwner->Session();
    session.Connection()->sendAsync(KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), false), {}, this,
                               [this, read, tableSchema, tableName](const TkxAsyncResult &r) {
                                   // readFailed compares the read number itself, so a failure of
                                   // an outdated read is dropped there too.
                                   if (r.error)
                                       return readFailed(read, r.error);
                                   // If open was called again meanwhile, only the newest call goes
                                   // on to show its table.
                                   if (!endRead(read))
                                       return;
                                   QStringList schemas;
                                   for (const QVariantList &row : r.rows)
                                       schemas << row.value(0).toString();
                                   fillSchemas(schemas);
                                   RunShowingErrors([&] { showOpened(tableSchema, tableName); });
                               });
}

void TfrmField::showOpened(const QString &tableSchema, const QString &tableName)
{
    const QString login = FOwner->DefaultSchema();
    // The login schema is the choice when no schema was asked for. An asked schema missing from
    // the box leaves none selected; ShowTables then empties the lists and runs its follow-up at
    // once, so the search moves on to public.
    SelectSchema(login);
    if (!tableSchema.isEmpty() && tableSchema != Schema())
        SelectSchema(tableSchema);
    // The table is looked for in the schema asked, then in public, then the
    // login schema is listed; each list is read without a local wait.
    const auto shown = [this] {
        // The row was made current without being selected, but ShowColumns goes by the selection.
        // Selecting it here is what gets its columns read.
        if (QListWidgetItem *current = ui->lstTable->currentItem()) {
            ui->lstTable->clearSelection();
            current->setSelected(true);
            ui->lstTable->scrollToItem(current);
            ShowColumns();
        }
    };
    ShowTables([this, tableName, login, shown] {
        // With no table name the first row of the list is shown. A name found neither here nor in
        // public ends at the first row of the login schema's list.
        if (tableName.isEmpty() || makeCurrent(tableName))
            return shown();
        SelectSchema(QStringLiteral("public"));
        ShowTables([this, tableName, login, shown] {
            if (makeCurrent(tableName))
                return shown();
            SelectSchema(login);
            ShowTables(shown);
        });
    });
}

void TfrmField::fillSchemas(QStringList schemas)
{
    // The list is taken by value, so sorting it leaves the caller's list as it was.
    schemas.sort(Qt::CaseInsensitive);
    ui->cmbOwner->clear();
    ui->cmbOwner->addItems(schemas);
}

void TfrmField::SelectSchema(const QString &schema)
{
    QComboBox *box = ui->cmbOwner;
    // An unknown name gives index -1, which clears the choice and makes Schema() empty.
    box->setCurrentIndex(findIgnoringCase(box->count(), [box](int i) { return box->itemText(i); }, schema));
}

QString TfrmField::Schema() const
{
    return ui->cmbOwner->currentIndex() < 0 ? QString() : ui->cmbOwner->currentText();
}

bool TfrmField::makeCurrent(const QString &tableName)
{
    const int row = findIgnoringCase(ui->lstTable->count(), [this](int i) { return ui->lstTable->item(i)->text(); },
                                          tableName);
    if (row < 0)
        return false;
    // NoUpdate moves the current row and leaves the selection alone; showOpened selects the row
    // afterwards.
    ui->lstTable->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    return true;
}

TBrowserKinds TfrmField::Kinds() const
{
    // isHidden tells whether the button itself was hidden. isVisible would be false for all of
    // them while the window is not on screen, and no kind would count as chosen.
    const auto on = [](const QToolButton *b) { return !b->isHidden() && b->isChecked(); };
    return {on(ui->btnTable), on(ui->btnView), on(ui->btnMView), on(ui->btnSynonym)};
}

void TfrmField::kindClicked(QWidget *button)
{
    // One kind is always listed: releasing the last one is undone.
    const TBrowserKinds kinds = Kinds();
    // The button has already changed its state when the click arrives. With only tables on, a
    // click on that button leaves all four off, so it is checked again and the same list is read
    // anew.
    if (!kinds.tables && !kinds.views && !kinds.materializedViews && !kinds.synonyms)
        static_cast<QToolButton *>(button)->setChecked(true);
    RunShowingErrors([this] { ShowTables(); });
}

void TfrmField::ShowTables(std::function<void()> then)
{
    // The read begins even if no schema is chosen, so that an answer still on its way cannot fill
    // the emptied lists. `then` runs once the list is filled, or at once without a schema; it does
    // not run after a failed or outdated read.
    const quint64 read = beginRead();
    ui->lstTable->clear();
    ui->lstColumn->Clear();
    m_columns.clear();
    if (Schema().isEmpty()) {
        // No statement goes out here, so no answer would end the read and put the cursor back.
        endRead(read);
        if (then)
            then();
        return;
    }
    TkxSession &session = FOwner->Session();
    ReadBrowserTables(*session.Connection(), this, {session.DBVer(), session.IsAdvancedServer()}, Kinds(), Schema(),
                      ui->txtFindTable->text(),
                      {[this, read, then](const QList<TBrowserTable> &tables) {
                           if (!endRead(read))
                               return;
                           ui->lstTable->setUpdatesEnabled(false);
                           for (const TBrowserTable &table : tables) {
                               auto *item = new QListWidgetItem(KxImage(ObjectTypeImage(table.code)), table.name, ui->lstTable);
                               item->setData(CodeRole, table.code);
                           }
                           // The first row becomes current but stays unselected, so a plain
                           // relisting leaves the column list empty until a table is clicked.
                           if (ui->lstTable->count() > 0)
                               ui->lstTable->setCurrentRow(0, QItemSelectionModel::NoUpdate);
                           ui->lstTable->setUpdatesEnabled(true);
                           // The call that asked for the list has returned by now, so an error
                           // wrapper around it no longer covers this step.
                           if (then)
                               RunShowingErrors(then);
                       },
                       [this, read](std::exception_ptr error) { readFailed(read, error); }});
}

QStringList TfrmField::selectedTables() const
{
    QStringList tables;
    // Going through the rows gives the names in list order, whatever order they were selected in.
    for (int i = 0; i < ui->lstTable->count(); ++i)
        if (ui->lstTable->item(i)->isSelected())
            tables.append(ui->lstTable->item(i)->text());
    return tables;
}

void TfrmField::ShowColumns()
{
    QList<TBrowserTable> chosen;
    for (int i = 0; i < ui->lstTable->count(); ++i)
        if (ui->lstTable->item(i)->isSelected())
            chosen.append({ui->lstTable->item(i)->text(), ui->lstTable->item(i)->data(CodeRole).toInt()});
    // Leaving before beginRead keeps the columns on show and lets a read in progress finish.
    if (chosen.isEmpty())
        return;
    const quint64 read = beginRead();
    ui->lstColumn->Clear();
    m_columns.clear();
    const bool several = chosen.size() > 1;
    // These two skeletons are made for a single table, so several chosen ones switch them off.
    ui->mnuCopyInsert->setEnabled(!several);
    ui->mnuCopyUpdate->setEnabled(!several);
    showColumnsFrom(read, chosen, 0, several);
}

void TfrmField::showColumnsFrom(quint64 read, const QList<TBrowserTable> &chosen, qsizetype at, bool several)
{
    // Tables are read one after another under a single read number, which keeps their columns in
    // list order. For three tables `at` runs through 0, 1 and 2, and the call with 3 ends the
    // read.
    if (at >= chosen.size()) {
        endRead(read);
        return;
    }
    TkxSession &session = FOwner->Session();
    ReadBrowserColumns(*session.Connection(), this, {session.DBVer(), session.IsAdvancedServer()}, Schema(), chosen.at(at),
                       ui->txtFindColumn->text(),
                       {[this, read, chosen, at, several](const QList<TBrowserColumn> &columns) {
                            // The number is only compared here. endRead would put the cursor back
                            // and stop Escape from working while further tables are still to be
                            // read.
                            if (read != m_read)
                                return;
                            ui->lstColumn->BeginUpdate();
                            for (const TBrowserColumn &c : columns) {
                                // The size before the append is the index the column is about to
                                // get. After a first table with 4 columns (0 to 3), the next
                                // table's first column gets 4. Adding the row after the append
                                // would shift all of them by one.
                                ui->lstColumn->AddItem(BrowserColumnCaption(c, several), {c.type, c.comment},
                                                   c.key ? int(kximg::Index) : -1, int(m_columns.size()));
                                m_columns.append(c);
                            }
                            ui->lstColumn->EndUpdate();
                            showColumnsFrom(read, chosen, at + 1, several);
                        },
                        [this, read](std::exception_ptr error) { readFailed(read, error); }});
}

quint64 TfrmField::beginRead()
{
    // A new list drops the answer of the one before.
    if (!m_reading)
        setCursor(Qt::BusyCursor);
    // Clearing m_cancelled keeps an Escape pressed during an earlier read from silencing an error
    // of the new one. If read 7 begins while 6 is running, the answer to 6 no longer matches
    // m_read and is dropped.
    m_reading = true;
    m_cancelled = false;
    return ++m_read;
}

bool TfrmField::endRead(quint64 read)
{
    // A false result means a newer read owns the cursor and the flags, so they are left alone and
    // the caller must drop its answer.
    if (read != m_read)
        return false;
    m_reading = false;
    unsetCursor();
    return true;
}

void TfrmField::readFailed(quint64 read, std::exception_ptr error)
{
    // Taken before the read is ended and any message is shown, so it describes the read that
    // failed.
    const bool cancelled = m_cancelled;
    if (!endRead(read))
        return;
    try {
        // Rethrowing lets the catch clauses sort the error by type; it needs a non-null pointer,
        // which open makes sure of by testing r.error. EAbort ends quietly.
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        // The error stays silent only if Escape was pressed during this read, the state is that of
        // a cancelled statement and the connection still stands. A cancel from elsewhere or a lost
        // connection is shown.
        if (!(cancelled && e.sqlState() == QLatin1String("57014") && !e.isConnectionLost()))
            ShowApplicationException(e);
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

void TfrmField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_reading && FOwner && FOwner->Session().Connection()) {
        // The flag is set before the cancel goes out, so the resulting error finds it. The read
        // itself ends when its answer or error arrives. Without a read in progress Escape is
        // handled as any other key.
        m_cancelled = true;
        FOwner->Session().Connection()->Cancel(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QList<TBrowserColumn> TfrmField::selectedColumns() const
{
    QList<TBrowserColumn> columns;
    for (int row : ui->lstColumn->SelectedRows()) {
        // Row data leads back to the full column entry; the caption in the row may differ from the
        // plain name when several tables are listed.
        const int at = ui->lstColumn->ItemData(row).toInt();
        if (at >= 0 && at < m_columns.size())
            columns.append(m_columns.at(at));
    }
    return columns;
}

std::optional<QHash<QString, QString>> TfrmField::askAliases(const QStringList &tables) const
{
    QHash<QString, QString> aliases;
    // One table needs no alias, so an empty hash comes back without a question. Cancelling any of
    // the questions gives nullopt instead, which callers take as a stop.
    if (tables.size() < 2)
        return aliases;
    for (const QString &table : tables) {
        QString alias = table;
        if (!AppInputQuery(QStringLiteral("別名の指定"), table + QStringLiteral(" の別名を指定して下さい。"), alias))
            return std::nullopt;
        aliases.insert(table, TrimBlanks(alias));
    }
    return aliases;
}

QString TfrmField::skeletonSchema() const
{
    // Empty for the login schema, the one case where the skeleton functions are given no schema
    // name. The comparison is case-sensitive.
    return Schema() == FOwner->DefaultSchema() ? QString() : Schema();
}

void TfrmField::CopyNames(QWidget *source)
{
    QString text;
    if (source == ui->lstTable) {
        text = CopyTableNames(selectedTables());
    } else if (source == ui->lstColumn) {
        // Cancelling the alias questions leaves the clipboard as it was.
        const std::optional<QHash<QString, QString>> aliases = askAliases(selectedTables());
        if (!aliases)
            return;
        text = CopyColumnNames(selectedColumns(), *aliases);
    } else {
        return;
    }
    QGuiApplication::clipboard()->setText(text);
}

void TfrmField::mnuCopySelectClick()
{
    const QStringList tables = selectedTables();
    if (tables.isEmpty())
        return;
    const std::optional<QHash<QString, QString>> aliases = askAliases(tables);
    if (!aliases)
        return;
    QGuiApplication::clipboard()->setText(SelectSkeleton(skeletonSchema(), tables, *aliases, selectedColumns()));
}

void TfrmField::mnuCopyInsertClick()
{
    const QStringList tables = selectedTables();
    // The count is tested again because the menu entry is only updated in ShowColumns, while the
    // selection can also change without a click, by keyboard for instance.
    if (tables.size() == 1)
        QGuiApplication::clipboard()->setText(InsertSkeleton(skeletonSchema(), tables.first(), selectedColumns()));
}

void TfrmField::mnuCopyUpdateClick()
{
    const QStringList tables = selectedTables();
    if (tables.size() == 1)
        QGuiApplication::clipboard()->setText(UpdateSkeleton(skeletonSchema(), tables.first(), selectedColumns()));
}

bool TfrmField::event(QEvent *event)
{
    if (event->type() == WM_RELOADOBJECT) {
        // The reload uses the current schema, kinds and find text, and empties the column list as
        // well.
        RunShowingErrors([this] { ShowTables(); });
        return true;
    }
    if (event->type() == QEvent::EnterWhatsThisMode) {
        // The title bar's help button would start Qt's What's This mode; it is left at once and
        // the help page is opened instead.
        QWhatsThis::leaveWhatsThisMode();
        AppHelpContext(30300);
        return true;
    }
    return QWidget::event(event);
}

void TfrmField::showEvent(QShowEvent *event)
{
    // The colour is fetched on every show, so a change made while the window was hidden appears
    // the next time. An invalid colour keeps the palette as it is.
    if (ConnectionManager && FOwner) {
        QPalette palette = ui->pnlPersonalColor->palette();
        const QColor colour = ColorToQColor(ConnectionManager->GetBackgroundColor(FOwner->SessionID()));
        if (colour.isValid())
            palette.setColor(QPalette::Window, colour);
        ui->pnlPersonalColor->setPalette(palette);
    }
    QWidget::showEvent(event);
}

void TfrmField::LoadWindowSize()
{
    TkxWindowLayout layout;
    // With nothing stored, the size and splitter from the form stay.
    if (!layout.Read(QStringLiteral("FIELD")))
        return;
    if (layout.WindowState.value_or(0) == 2) {
        setWindowState(Qt::WindowMaximized);
    } else {
        // The browser opens where the user pointed, its title bar under the mouse.
        resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
        const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // With a title bar 30 pixels high and the mouse at (500, 400), the corner goes to (470,
        // 370). SetFormPosition is given the top before the left.
        const QPoint at = QCursor::pos() - QPoint(caption, caption);
        SetFormPosition(this, at.y(), at.x());
    }
    // The stored width is raised to the panel's minimum, and the columns get at least 1. In a
    // window 800 wide, 250 gives 250 and 550, while 900 gives 900 and 1.
    const int tableWidth = std::max(layout.TableWidth.value_or(ui->pnlTop->width()), ui->pnlTop->minimumWidth());
    ui->spl1->setSizes({tableWidth, std::max(1, width() - tableWidth)});
}

void TfrmField::SaveWindowSize()
{
    TkxWindowLayout layout;
    const bool maximized = isMaximized();
    layout.WindowState = maximized ? 2 : 0;
    // The size of a maximized window is not stored as its normal size; on loading, a missing width
    // or height falls back to the current one.
    if (!maximized) {
        layout.Width = width();
        layout.Height = height();
    }
    layout.TableWidth = ui->spl1->sizes().value(0);
    layout.Write(QStringLiteral("FIELD"));
}
