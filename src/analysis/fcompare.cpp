#include "analysis/fcompare.h"
#include "ui_fcompare.h"

#include "analysis/analysisheader.h"
#include "analysis/listoutput.h"
#include "browser/connectioncombo.h"
#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "controls/kxcombobox.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "platform/db/kxdberror.h"
#include "platform/rtl/inputholder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

using namespace kxanalysis;

namespace {

const QString kCompareCaption = QStringLiteral("オブジェクト比較");

// The objects a row opens on a side, by its result.
// Sees an Escape key press on its way to any window while it lives; the key
// goes on.
class EscapeWatch : public QObject
{
public:
    explicit EscapeWatch(const QWidget *window) : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EscapeWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool seen = false;

protected:
    // Only an Escape pressed in the comparison's own window: the other
    // windows take their input while the run goes on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && watched->isWidgetType() && TkxInputHolder::BelongsTo(m_window, static_cast<QWidget *>(watched)))
            seen = true;
        return QObject::eventFilter(watched, event);
    }

private:
    const QWidget *m_window;
};

// The schema box shows "(全て)" as an item: what the user types replaces
// it instead of being added to it.
class TypedSchemaReplacesAll : public QObject
{
public:
    explicit TypedSchemaReplacesAll(TkxComboBox *box) : QObject(box), m_box(box)
    {
        box->installEventFilter(this);
        if (box->lineEdit())
            box->lineEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only typing is looked at: other events also come while the box goes.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::InputMethod)
            return QObject::eventFilter(watched, event);
        QLineEdit *edit = m_box->lineEdit();
        if (!edit || edit->text() != kCompareAllSchemas)
            return QObject::eventFilter(watched, event);
        bool typed = false;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            typed = !key->text().isEmpty() && key->text().at(0).isPrint()
                 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        } else if (event->type() == QEvent::InputMethod) {
            const auto *input = static_cast<QInputMethodEvent *>(event);
            typed = !input->commitString().isEmpty() || !input->preeditString().isEmpty();
        }
        if (typed)
            edit->clear();
        return QObject::eventFilter(watched, event);
    }

private:
    TkxComboBox *m_box;
};

bool opensOn(const QString &result, int side)
{
    return result == kCompareEqual || result == kCompareDifferent || result.startsWith(kCompareScriptError)
        || result == (side == 1 ? kCompareOnly1 : kCompareOnly2);
}

} // namespace

TfrmComp::TfrmComp(TfrmObject *owner) : TkxForm(owner), ui(std::make_unique<Ui::TfrmComp>())
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    SetWindowSizeKind(QStringLiteral("COMP"));
    setProperty("HelpContext", 50600);
    setWindowIcon(KxImage(119));
    setWindowTitle(kCompareCaption);
    SetUpAnalysisHeader(this, {ui->pnlPersonalColor, ui->tolCmd, ui->actExec, ui->actOutput, ui->actExcel,
                               ui->actCopy, ui->actExit});
    ui->actExec->setIcon(KxImage(28));
    for (QAction *kind : ui->pnlNewObj->actions())
        kind->setIcon(KxImage(kind->property("imageIndex").toInt()));
    const bool advanced = owner && owner->Session().g_bPostgresPlus;
    ui->btnPack->setVisible(advanced);
    ui->btnSynonym->setVisible(advanced);

    const int widths[] = {200, 120, 120, 100, 100, 160, 0, 0};
    for (int c = 0; c < 8; ++c)
        ui->lstComp->setColumnWidth(c, widths[c]);
    ui->lstComp->setColumnHidden(colOID1, true);
    ui->lstComp->setColumnHidden(colOID2, true);
    ui->lstComp->header()->setStretchLastSection(false);
    ui->lstComp->header()->setSectionResizeMode(colResult, QHeaderView::Stretch);
    // The list sorts itself by the clicked column: the tree's own sort of many
    // thousand rows would hold the events for too long.
    ui->lstComp->setSortingEnabled(false);
    ui->lstComp->header()->setSectionsClickable(true);
    ui->lstComp->header()->setSortIndicatorShown(true);
    ui->lstComp->header()->setSortIndicator(colName, Qt::AscendingOrder);
    connect(ui->lstComp->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { sortRows(column, order); });

    m_owner2 = owner;
    ui->chkEqurl->setChecked(CompOption.Equrl);
    ui->chkNotEqurl->setChecked(CompOption.NotEqurl);
    ui->chkOnly1->setChecked(CompOption.Only1);
    ui->chkOnly2->setChecked(CompOption.Only2);
    for (QComboBox *selector : {ui->cmbDBName1, ui->cmbDBName2}) {
        SetConnectionComboStyle(selector);
        fillSelector(selector, owner);
    }
    ui->cmbSchema1->setText(kCompareAllSchemas);
    ui->cmbSchema2->setText(kCompareAllSchemas);
    new TypedSchemaReplacesAll(ui->cmbSchema1);
    new TypedSchemaReplacesAll(ui->cmbSchema2);
    ui->cmbSchema1->OnDropDown = [this](TkxComboBox *box) { fillSchemas(box, OwnerForm()); };
    ui->cmbSchema2->OnDropDown = [this](TkxComboBox *box) { fillSchemas(box, m_owner2); };

    connect(ui->cmbDBName1, &QComboBox::activated, this, [this] { cmbDBName1Change(); });
    connect(ui->cmbDBName2, &QComboBox::activated, this, [this] { cmbDBName2Change(); });
    connect(ui->actExec, &QAction::triggered, this, [this] { btnExecClick(); });
    connect(ui->actExcel, &QAction::triggered, this, [this] { actExcelExecute(); });
    connect(ui->actCopy, &QAction::triggered, this, [this] { actCopyExecute(); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->mnuOpen, &QAction::triggered, this, [this] { OpenSelected(0); });
    connect(ui->mnuOpen1, &QAction::triggered, this, [this] { OpenSelected(1); });
    connect(ui->mnuOpen2, &QAction::triggered, this, [this] { OpenSelected(2); });
    connect(ui->lstComp, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(0); });
    connect(ui->lstComp, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const bool row = !ui->lstComp->selectedItems().isEmpty();
        for (QAction *open : {ui->mnuOpen, ui->mnuOpen1, ui->mnuOpen2})
            open->setEnabled(row);
        QMenu popup;
        popup.addActions({ui->mnuOpen, ui->mnuOpen1, ui->mnuOpen2});
        popup.exec(ui->lstComp->viewport()->mapToGlobal(at));
    });

    CreateTaskButton();
    SetTaskIcon(119);
    SetTaskCaption(kCompareCaption);
    ShowWindow();
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(kCompareCaption);
    updateActions();
}

TfrmComp::~TfrmComp() = default;

TfrmObject *TfrmComp::OwnerForm2() const
{
    return m_owner2;
}

QTreeWidget *TfrmComp::List() const
{
    return ui->lstComp;
}

void TfrmComp::fillSelector(QComboBox *selector, TfrmObject *form)
{
    const QString text = selector->currentText();
    const QSignalBlocker block(selector);
    selector->clear();
    for (TfrmObject *session : OpenWindows().Sessions())
        selector->addItem(session->IdentityText(), QVariant::fromValue<QObject *>(session));
    // Without a window to select, the item of the text shown before.
    selector->setCurrentIndex(form ? GetItemIndexHasSessionID(selector, form->SessionID())
                                   : selector->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    selector->setToolTip(selector->currentText());
}

void TfrmComp::fillSchemas(TkxComboBox *box, TfrmObject *form)
{
    if (!form)
        return;
    const QString text = box->currentText();
    QStringList schemas;
    RunShowingErrors([&] { form->Session().GetSchemaInfo(schemas, false); });
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(QStringList{kCompareAllSchemas} + schemas);
    box->setText(text);
}

void TfrmComp::cmbDBName1Change()
{
    auto *form = qobject_cast<TfrmObject *>(ui->cmbDBName1->currentData().value<QObject *>());
    if (!form)
        return;
    SetOwnerForm(form);
    ui->cmbDBName1->setToolTip(ui->cmbDBName1->currentText());
    ui->cmbSchema1->setText(kCompareAllSchemas);
}

void TfrmComp::cmbDBName2Change()
{
    auto *form = qobject_cast<TfrmObject *>(ui->cmbDBName2->currentData().value<QObject *>());
    if (!form)
        return;
    m_owner2 = form;
    ui->cmbDBName2->setToolTip(ui->cmbDBName2->currentText());
    ui->cmbSchema2->setText(kCompareAllSchemas);
}

void TfrmComp::DBChange()
{
    bool gone = OpenWindows().Sessions().isEmpty();
    for (QComboBox *selector : {ui->cmbDBName1, ui->cmbDBName2}) {
        fillSelector(selector, nullptr);
        gone = gone || selector->currentIndex() < 0;
    }
    if (gone && !m_running)
        QMetaObject::invokeMethod(this, [this] { FrameWidget()->close(); }, Qt::QueuedConnection);
}

QList<int> TfrmComp::kindsAsked() const
{
    QList<int> kinds;
    for (QAction *kind : ui->pnlNewObj->actions())
        if (kind->isChecked())
            kinds << kind->property("imageIndex").toInt();
    return kinds;
}

void TfrmComp::btnExecClick()
{
    if (m_running)
        return;
    const auto refuse = [](const QString &message, QWidget *focus) {
        AppMessageBox(message, MB_ICONWARNING);
        focus->setFocus();
    };
    if (!ui->chkEqurl->isChecked() && !ui->chkNotEqurl->isChecked() && !ui->chkOnly1->isChecked()
        && !ui->chkOnly2->isChecked())
        return refuse(QStringLiteral("表示するオブジェクト条件を指定して下さい。"), ui->chkEqurl);
    if (ui->cmbSchema1->GetIsNull())
        return refuse(QStringLiteral("比較先１のスキーマを指定して下さい。"), ui->cmbSchema1);
    if (ui->cmbSchema2->GetIsNull())
        return refuse(QStringLiteral("比較先２のスキーマを指定して下さい。"), ui->cmbSchema2);
    if (ui->cmbDBName1->currentText() == ui->cmbDBName2->currentText()
        && ui->cmbSchema1->currentText() == ui->cmbSchema2->currentText())
        return refuse(QStringLiteral("比較先が同一の場所を示しています。"), ui->cmbSchema1);
    RunShowingErrors([&] {
        // A schema the place lacks would list nothing and look like a run without differences.
        const struct
        {
            TfrmObject *form;
            TkxComboBox *box;
            QString message;
        } places[] = {{OwnerForm(), ui->cmbSchema1, QStringLiteral("比較先１のスキーマが存在しません。")},
                      {m_owner2, ui->cmbSchema2, QStringLiteral("比較先２のスキーマが存在しません。")}};
        for (const auto &place : places)
            if (place.form && place.box->currentText() != kCompareAllSchemas
                && !CompareSchemaExists(place.form->Session(), place.box->currentText()))
                return refuse(place.message, place.box);
        compareObjects();
    });
}

void TfrmComp::compareObjects()
{
    TfrmObject *form1 = OwnerForm();
    TfrmObject *form2 = m_owner2;
    if (!form1 || !form2)
        return;
    CompOption.Equrl = ui->chkEqurl->isChecked();
    CompOption.NotEqurl = ui->chkNotEqurl->isChecked();
    CompOption.Only1 = ui->chkOnly1->isChecked();
    CompOption.Only2 = ui->chkOnly2->isChecked();
    const QString schema1 = ui->cmbSchema1->currentText();
    const QString schema2 = ui->cmbSchema2->currentText();

    // The window keeps painting while a run goes on; its own commands wait.
    m_running = true;
    updateActions();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (MainWindow())
        MainWindow()->SetStatusText(QStringLiteral(" 比較中... [ESC]キーを押すと処理を中断"));
    struct Restore
    {
        TfrmComp *window;
        ~Restore()
        {
            QApplication::restoreOverrideCursor();
            if (MainWindow())
                MainWindow()->SetDefMessage();
            window->m_running = false;
            window->updateActions();
        }
    } restore{this};

    QTreeWidget *list = ui->lstComp;
    // Events run every 30 ms at most, the last row found scrolled into view
    // first; an Escape seen then, or passed on by a statement's wait, holds
    // for the rest of the run.
    const TkxEscapeWatch escape(this);
    EscapeWatch watch(FrameWidget());
    QElapsedTimer poll;
    poll.start();
    bool escaped = false;
    const auto stopped = [&poll, &escaped, &watch, list] {
        if (!escaped && poll.elapsed() >= 30) {
            if (QTreeWidgetItem *last = list->topLevelItem(list->topLevelItemCount() - 1))
                list->scrollToItem(last);
            escaped = IsEscKeyDown();
            poll.restart();
        }
        escaped = escaped || watch.seen;
        return escaped;
    };
    TCompareChoice choice;
    choice.Equal = CompOption.Equrl;
    choice.Different = CompOption.NotEqurl;
    choice.Only1 = CompOption.Only1;
    choice.Only2 = CompOption.Only2;
    choice.BothSpecific = schema1 != kCompareAllSchemas && schema2 != kCompareAllSchemas;
    const auto add = [list](const TCompareRow &r) {
        auto *item = new QTreeWidgetItem(
            list, {r.Object.Name, r.Object.Schema, r.Object.Kind, r.Extra1(), r.Extra2(), r.ResultText,
                   QString::number(r.OID1), QString::number(r.OID2)});
        item->setIcon(colName, KxImage(r.ObjectType));
        item->setData(colName, Qt::UserRole, r.ObjectType);
    };
    try {
        const QList<int> kinds = kindsAsked();
        TCompareSide side1;
        side1.Objects = ReadCompareObjects(form1->Session(), kinds, schema1, stopped);
        side1.Scripts = [form1](int code, const QList<TCompareObject> &objects) {
            return ConnectionScripts(*form1, code, objects);
        };
        TCompareSide side2;
        side2.Objects = ReadCompareObjects(form2->Session(), kinds, schema2, stopped);
        side2.Scripts = [form2](int code, const QList<TCompareObject> &objects) {
            return ConnectionScripts(*form2, code, objects);
        };
        list->clear();
        if (!CompareObjects(side1, side2, choice, add, stopped))
            return;
    } catch (const EkxDBError &e) {
        // Escape during a statement cancels it: the run stops there, as between objects.
        if (!RunEndingError(e) || e.isConnectionLost())
            throw;
        return;
    }
    sortRows(list->header()->sortIndicatorSection(), list->header()->sortIndicatorOrder());
    AppMessageBox(QStringLiteral("オブジェクト比較を終了しました。"), MB_ICONINFORMATION);
}

void TfrmComp::sortRows(int column, Qt::SortOrder order)
{
    QTreeWidget *list = ui->lstComp;
    QList<QTreeWidgetItem *> rows = list->invisibleRootItem()->takeChildren();
    std::stable_sort(rows.begin(), rows.end(), [column, order](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        const int c = a->text(column).compare(b->text(column));
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    list->addTopLevelItems(rows);
    const QSignalBlocker block(list->header());
    list->header()->setSortIndicator(column, order);
}

void TfrmComp::OpenSelected(int side)
{
    const QList<QTreeWidgetItem *> rows = ui->lstComp->selectedItems();
    struct Restore
    {
        ~Restore()
        {
            if (MainWindow())
                MainWindow()->SetDefMessage();
        }
    } restore;
    const bool bothSpecific =
        ui->cmbSchema1->currentText() != kCompareAllSchemas && ui->cmbSchema2->currentText() != kCompareAllSchemas;
    const TkxEscapeWatch escape(this);
    for (int i = 0; i < rows.size(); ++i) {
        if (IsEscKeyDown())
            break;
        SetLoopMessage(i + 1, int(rows.size()));
        QTreeWidgetItem *row = rows.at(i);
        const int code = row->data(colName, Qt::UserRole).toInt();
        for (int s : {1, 2}) {
            if ((side != 0 && side != s) || !opensOn(row->text(colResult), s))
                continue;
            IKxConnectionWindow *connection = s == 1 ? ConnectionWindow() : m_owner2.data();
            if (!connection)
                continue;
            const QString schema = bothSpecific ? (s == 1 ? ui->cmbSchema1 : ui->cmbSchema2)->currentText()
                                                : row->text(colSchema);
            const qint64 oid = IsCompareRoutine(code) ? row->text(s == 1 ? colOID1 : colOID2).toLongLong() : -1;
            const QString table = KindOnTable(code) ? row->text(colExtra1) : QString();
            RunShowingErrors([&] {
                connection->OpenObject(code, schema, row->text(colName), AppOption.OpenMode, false, 0, oid, table);
            });
        }
        row->setSelected(false);
    }
}

void TfrmComp::actExcelExecute()
{
    ListExcelOutput(this, QStringLiteral("OBJECTCOMP"), TreeOutputList(ui->lstComp, colResult + 1), true);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

void TfrmComp::actCopyExecute()
{
    ListClipboardOutput(TreeListRows(ui->lstComp, colResult + 1));
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

void TfrmComp::updateActions()
{
    const bool rows = ui->lstComp->topLevelItemCount() > 0;
    ui->actExec->setEnabled(!m_running);
    for (QAction *output : {ui->actOutput, ui->actExcel, ui->actCopy})
        output->setEnabled(rows && !m_running);
    for (QWidget *place : {static_cast<QWidget *>(ui->pnlComp), static_cast<QWidget *>(ui->pnlNewObj)})
        place->setEnabled(!m_running);
}
