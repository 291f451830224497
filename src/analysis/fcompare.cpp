#include "analysis/fcompare.h"
#include "ui_fcompare.h"

#include "analysis/analysisheader.h"
#include "analysis/listoutput.h"
#include "browser/connectioncombo.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "browser/objectscript.h"
#include "controls/kxcombobox.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/catalogloadturns.h"
#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/sessionqueries.h"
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
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace kxanalysis;

namespace {

const QString kCompareCaption = QStringLiteral("オブジェクト比較");

// Sees an Escape key press on its way to any window while it lives, and
// tells `pressed`; the key goes on.
class EscapeWatch : public QObject
{
public:
    EscapeWatch(const QWidget *window, std::function<void()> pressed) : m_window(window), m_pressed(std::move(pressed))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EscapeWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    // Only an Escape pressed in the comparison's own window: the other
    // windows take their input while the run goes on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && watched->isWidgetType() && TkxInputHolder::BelongsTo(m_window, static_cast<QWidget *>(watched)))
            m_pressed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QWidget *m_window;
    std::function<void()> m_pressed;
};

// Events have had the user-interface thread for long enough: a run's own
// work gives the event loop a turn.
constexpr qint64 kStepMs = 20;

// A run's rows go into the list together, at most this often
// (milliseconds): each insertion lays the whole list out again, which with
// tens of thousands of rows, a batch at a time, cost a run more than its
// statements.
constexpr qint64 kShowRowsMs = 250;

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

// The objects a row opens on a side, by its result.
bool opensOn(const QString &result, int side)
{
    return result == kCompareEqual || result == kCompareDifferent || result.startsWith(kCompareScriptError)
        || result == (side == 1 ? kCompareOnly1 : kCompareOnly2);
}

} // namespace

// A run of the window. Its statements are sent without a local wait: each
// step goes on from the answer to the one before, the window being the
// context of every statement and timer, so nothing comes once it is gone.
struct TfrmComp::TRun
{
    quint64 number = 0;
    TkxConnectionWindowRef form1;
    TkxConnectionWindowRef form2;
    QString schema1;
    QString schema2;
    QList<int> kinds;
    TCompareChoice choice;
    QList<TCompareObject> objects1;
    QList<TCompareObject> objects2;
    std::unique_ptr<TCompareRun> compare;
    TCompareRun::TBatch batch;
    QList<TCompareScript> scripts2;
    std::unique_ptr<QObject> escape; // sees Escape in the window
    bool stopped = false;
    QList<QTreeWidgetItem *> oldRows; // the last run's rows, deleted a slice at a time
    QList<QTreeWidgetItem *> newRows; // rows compared and not yet in the list
    QElapsedTimer sinceShown;         // since rows were last put into the list
    ~TRun()
    {
        qDeleteAll(oldRows);
        qDeleteAll(newRows);
    }
};

// A sort of the list, a share per turn of events: each row's key read, the
// keys put in order, then the rows taken out and put back in that order.
struct TfrmComp::TSort
{
    TSort(quint64 number, int column, Qt::SortOrder order, std::function<void()> then)
        : number(number), column(column), order(order), sort(order), then(std::move(then))
    {
    }
    // The rows taken out and not yet put back go with the sort.
    ~TSort()
    {
        for (size_t i = placed; i < sort.Rows.size() && !taken.isEmpty(); ++i)
            delete taken.at(sort.Rows[i].Row);
    }
    quint64 number;
    int column;
    Qt::SortOrder order;
    TCompareRowSort sort;
    QList<QTreeWidgetItem *> taken; // the list's rows, out of it while they are put back
    std::function<void()> then; // run once the rows are back in order
    bool again = false;         // the header asked for another order meanwhile
    bool ordered = false;
    bool placing = false;
    size_t placed = 0;
    bool finishing = false; // every row is back: what follows comes next
};

TfrmComp::TfrmComp(IKxConnectionWindow *owner) : TkxForm(ConnectionWidget(owner)), ui(std::make_unique<Ui::TfrmComp>())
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
    const bool advanced = owner && owner->Session().IsAdvancedServer();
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
    // Every row is one line: the list places its rows without asking each
    // one's height, which a run's thousands of rows would make slow.
    ui->lstComp->setUniformRowHeights(true);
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
    ui->cmbSchema1->OnDropDown = [this](TkxComboBox *box) { fillSchemas(box, ConnectionWindow()); };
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

IKxConnectionWindow *TfrmComp::OwnerForm2() const
{
    return m_owner2;
}

TfrmComp::~TfrmComp()
{
    // A run ends with its window: its answers come to nothing.
    if (m_running && MainWindow())
        MainWindow()->SetDefMessage();
}

void TfrmComp::fillSelector(QComboBox *selector, IKxConnectionWindow *form)
{
    const QString text = selector->currentText();
    const QSignalBlocker block(selector);
    selector->clear();
    for (IKxConnectionWindow *session : OpenWindows().ConnectionWindows())
        selector->addItem(session->IdentityText(), QVariant::fromValue<QObject *>(session->Widget()));
    // Without a window to select, the item of the text shown before.
    selector->setCurrentIndex(form ? GetItemIndexHasSessionID(selector, form->SessionID())
                                   : selector->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    selector->setToolTip(selector->currentText());
}

void TfrmComp::fillSchemas(TkxComboBox *box, IKxConnectionWindow *form)
{
    if (!form)
        return;
    // Read without a local wait: the list fills once the answer comes.
    TkxSession &session = form->Session();
    session.Connection()->sendAsync(KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), false), {}, box,
                               [box](const TkxAsyncResult &r) {
                                   QStringList schemas{kCompareAllSchemas};
                                   if (ShowFailure(r.error))
                                       for (const QVariantList &row : r.rows)
                                           schemas << row.value(0).toString();
                                   const QString text = box->currentText();
                                   const QSignalBlocker block(box);
                                   box->clear();
                                   box->addItems(schemas);
                                   box->setText(text);
                               });
}

void TfrmComp::cmbDBName1Change()
{
    auto *form = AsConnectionWindow(ui->cmbDBName1->currentData().value<QObject *>());
    if (!form)
        return;
    SetOwnerForm(form);
    ui->cmbDBName1->setToolTip(ui->cmbDBName1->currentText());
    ui->cmbSchema1->setText(kCompareAllSchemas);
}

void TfrmComp::cmbDBName2Change()
{
    auto *form = AsConnectionWindow(ui->cmbDBName2->currentData().value<QObject *>());
    if (!form)
        return;
    m_owner2 = form;
    ui->cmbDBName2->setToolTip(ui->cmbDBName2->currentText());
    ui->cmbSchema2->setText(kCompareAllSchemas);
}

void TfrmComp::DBChange()
{
    bool gone = OpenWindows().ConnectionWindows().isEmpty();
    for (QComboBox *selector : {ui->cmbDBName1, ui->cmbDBName2}) {
        fillSelector(selector, nullptr);
        gone = gone || selector->currentIndex() < 0;
    }
    // A run whose place went ends; its statements' answers are not waited for.
    if (m_running && (!m_run->form1 || !m_run->form2))
        endRun();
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
    if (m_running || m_sort)
        return;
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
    if (!ConnectionWindow() || !m_owner2)
        return;
    CompareObjects();
}

void TfrmComp::refuse(const QString &message, QWidget *focus)
{
    AppMessageBox(message, MB_ICONWARNING);
    focus->setFocus();
}

void TfrmComp::CompareObjects()
{
    m_run = std::make_unique<TRun>();
    m_run->number = ++m_runs;
    m_run->form1 = ConnectionWindow();
    m_run->form2 = m_owner2;
    m_run->schema1 = ui->cmbSchema1->currentText();
    m_run->schema2 = ui->cmbSchema2->currentText();
    m_run->kinds = kindsAsked();
    m_run->escape = std::make_unique<EscapeWatch>(FrameWidget(), [this] { stopRun(); });

    // The window keeps painting and the other windows take their input while
    // a run goes on; its own commands wait.
    m_running = true;
    updateActions();
    setCursor(Qt::BusyCursor);
    if (MainWindow())
        MainWindow()->SetStatusText(QStringLiteral(" 比較中... [ESC]キーを押すと処理を中断"));
    checkSchema(1);
}

TkxConnection *TfrmComp::runConnection(int side) const
{
    IKxConnectionWindow *form = side == 1 ? m_run->form1 : m_run->form2;
    return form ? form->Session().Connection() : nullptr;
}

void TfrmComp::checkSchema(int side)
{
    if (side > 2)
        return readObjects(1);
    // A schema the place lacks would list nothing and look like a run without differences.
    TkxComboBox *box = side == 1 ? ui->cmbSchema1 : ui->cmbSchema2;
    const QString schema = side == 1 ? m_run->schema1 : m_run->schema2;
    if (schema == kCompareAllSchemas)
        return checkSchema(side + 1);
    TkxConnection *connection = runConnection(side);
    LoadCatalogAsync<bool>(
        connection, this, [connection, schema] { return CompareSchemaExists(connection, schema); },
        [this, number = m_run->number, side, box](bool &exists) {
            if (!m_run || m_run->number != number)
                return;
            if (exists)
                return checkSchema(side + 1);
            endRun();
            refuse(side == 1 ? QStringLiteral("比較先１のスキーマが存在しません。")
                             : QStringLiteral("比較先２のスキーマが存在しません。"),
                   box);
        },
        [this, number = m_run->number](std::exception_ptr error) { runFailed(number, error); });
}

void TfrmComp::readObjects(int side)
{
    if (side == 1) {
        CompOption.Equrl = ui->chkEqurl->isChecked();
        CompOption.NotEqurl = ui->chkNotEqurl->isChecked();
        CompOption.Only1 = ui->chkOnly1->isChecked();
        CompOption.Only2 = ui->chkOnly2->isChecked();
        m_run->choice.Equal = CompOption.Equrl;
        m_run->choice.Different = CompOption.NotEqurl;
        m_run->choice.Only1 = CompOption.Only1;
        m_run->choice.Only2 = CompOption.Only2;
        m_run->choice.BothSpecific =
            m_run->schema1 != kCompareAllSchemas && m_run->schema2 != kCompareAllSchemas;
    }
    IKxConnectionWindow *form = side == 1 ? m_run->form1 : m_run->form2;
    if (!form)
        return runFailed(m_run->number, std::make_exception_ptr(EAbort()));
    TkxConnection *connection = form->Session().Connection();
    const int version = form->Session().DBVer();
    const bool advanced = form->Session().IsAdvancedServer();
    const QString schema = side == 1 ? m_run->schema1 : m_run->schema2;
    const QList<int> kinds = m_run->kinds;
    LoadCatalogAsync<QList<TCompareObject>>(
        connection, this,
        [connection, version, advanced, kinds, schema] {
            return ReadCompareObjects(connection, version, advanced, kinds, schema);
        },
        [this, number = m_run->number, side](QList<TCompareObject> &objects) {
            if (!m_run || m_run->number != number)
                return;
            if (side == 1) {
                m_run->objects1 = std::move(objects);
                return readObjects(2);
            }
            // The old rows go, the objects are paired and the first batch
            // starts, each in turns of events of its own.
            m_run->objects2 = std::move(objects);
            nextTurn([this] {
                m_run->oldRows = ui->lstComp->invisibleRootItem()->takeChildren();
                nextTurn([this] { dropOldRows(); });
            });
        },
        [this, number = m_run->number](std::exception_ptr error) { runFailed(number, error); });
}

void TfrmComp::dropOldRows()
{
    if (m_run->stopped)
        return endRun();
    QElapsedTimer clock;
    clock.start();
    while (!m_run->oldRows.isEmpty() && clock.elapsed() < kStepMs)
        delete m_run->oldRows.takeLast();
    if (!m_run->oldRows.isEmpty())
        return nextTurn([this] { dropOldRows(); });
    m_run->compare =
        std::make_unique<TCompareRun>(std::move(m_run->objects1), std::move(m_run->objects2), m_run->choice);
    nextTurn([this] { pairObjects(); });
}

void TfrmComp::pairObjects()
{
    QElapsedTimer clock;
    clock.start();
    const bool done =
        m_run->compare->Pair([this, &clock] { return m_run->stopped || clock.elapsed() >= kStepMs; });
    if (m_run->stopped)
        return endRun();
    nextTurn([this, done] { done ? nextBatch() : pairObjects(); });
}

void TfrmComp::nextBatch()
{
    if (m_run->stopped)
        return endRun();
    if (!m_run->compare->NextBatch(m_run->batch))
        return addUnpaired();
    // Side 2's scripts first, then side 1's, as a run with local waits reads them.
    readScripts(2, m_run->batch.Objects2, [this](QList<TCompareScript> &scripts2) {
        m_run->scripts2 = std::move(scripts2);
        readScripts(1, m_run->batch.Objects1, [this](QList<TCompareScript> &scripts1) {
            if (!m_run->compare->Compare(m_run->batch, scripts1, m_run->scripts2,
                                         [this](const TCompareRow &row) { addRow(row); },
                                         [this] { return m_run->stopped; }))
                return endRun();
            showRows(false);
            nextTurn([this] { nextBatch(); });
        });
    });
}

void TfrmComp::readScripts(int side, const QList<TCompareObject> &objects,
                           std::function<void(QList<TCompareScript> &)> done)
{
    const TkxConnectionWindowRef form = side == 1 ? m_run->form1 : m_run->form2;
    if (!form)
        return runFailed(m_run->number, std::make_exception_ptr(EAbort()));
    const int code = m_run->batch.ObjectType;
    const bool bothSpecific = m_run->choice.BothSpecific;
    auto build = [form, code, objects, bothSpecific] {
        if (!form)
            throw EAbort();
        const TCompareScriptOptions options(bothSpecific);
        return ConnectionScripts(*form, code, objects);
    };
    LoadCatalogAsync<QList<TCompareScript>>(
        form->Session().Connection(), this, std::move(build),
        [this, number = m_run->number, done](QList<TCompareScript> &scripts) {
            if (m_run && m_run->number == number)
                done(scripts);
        },
        [this, number = m_run->number, side, code, objects, done](std::exception_ptr error) {
            if (!m_run || m_run->number != number)
                return;
            const QString reason = failureText(error);
            if (reason.isNull())
                return runFailed(number, error);
            // A statement the server refused fails the whole load. A kind
            // built in bulk lists the reason on each of its objects; the
            // others are read again one by one, so that only the object
            // concerned is listed with it.
            if (objects.size() < 2 || HasBulkScriptBuilder(code)) {
                QList<TCompareScript> scripts(objects.size(), TCompareScript{QString(), reason});
                return done(scripts);
            }
            auto scripts = std::make_shared<QList<TCompareScript>>();
            readEach(side, objects, scripts, done);
        });
}

void TfrmComp::readEach(int side, const QList<TCompareObject> &objects,
                        const std::shared_ptr<QList<TCompareScript>> &scripts,
                        const std::function<void(QList<TCompareScript> &)> &done)
{
    if (scripts->size() == objects.size())
        return done(*scripts);
    const TCompareObject object = objects.at(scripts->size());
    readScripts(side, {object}, [this, side, objects, scripts, done](QList<TCompareScript> &one) {
        scripts->append(one.value(0));
        readEach(side, objects, scripts, done);
    });
}

QString TfrmComp::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        if (!RunEndingError(e))
            return ScriptFailureText(e);
    } catch (...) {
    }
    return QString();
}

void TfrmComp::addRow(const TCompareRow &r)
{
    auto *item = new QTreeWidgetItem(QStringList{r.Object.Name, r.Object.Schema, r.Object.Kind, r.Extra1(), r.Extra2(),
                                                 r.ResultText, QString::number(r.OID1), QString::number(r.OID2)});
    item->setIcon(colName, KxImage(r.ObjectType));
    item->setData(colName, Qt::UserRole, r.ObjectType);
    m_run->newRows.append(item);
}

void TfrmComp::showRows(bool all)
{
    if (m_run->newRows.isEmpty()
        || (!all && m_run->sinceShown.isValid() && m_run->sinceShown.elapsed() < kShowRowsMs))
        return;
    ui->lstComp->addTopLevelItems(m_run->newRows);
    m_run->newRows.clear();
    m_run->sinceShown.start();
    ui->lstComp->scrollToItem(ui->lstComp->topLevelItem(ui->lstComp->topLevelItemCount() - 1));
}

void TfrmComp::addUnpaired()
{
    QElapsedTimer clock;
    clock.start();
    const bool done = m_run->compare->AddUnpaired([this](const TCompareRow &row) { addRow(row); },
                                                  [this, &clock] { return m_run->stopped || clock.elapsed() >= kStepMs; });
    if (m_run->stopped)
        return endRun();
    showRows(done);
    if (!done)
        return nextTurn([this] { addUnpaired(); });
    // The rows are sorted before the run ends: its message follows.
    sortRows(ui->lstComp->header()->sortIndicatorSection(), ui->lstComp->header()->sortIndicatorOrder(),
             [this, number = m_run->number] {
        if (!m_run || m_run->number != number)
            return; // ended meanwhile: a place's window went
        endRun();
        AppMessageBox(QStringLiteral("オブジェクト比較を終了しました。"), MB_ICONINFORMATION);
    });
}

void TfrmComp::nextTurn(std::function<void()> step)
{
    QTimer::singleShot(0, this, [this, number = m_run->number, step = std::move(step)] {
        if (m_run && m_run->number == number)
            step();
    });
}

void TfrmComp::stopRun()
{
    if (!m_run || m_run->stopped)
        return;
    // Only this window's statements are cancelled; the run ends between objects.
    m_run->stopped = true;
    for (int side : {1, 2})
        if (TkxConnection *connection = runConnection(side))
            connection->Cancel(this);
    // The run's load in hand ends now, not once the server has stopped its read.
    StopCatalogLoads(this);
}

void TfrmComp::runFailed(quint64 number, const std::exception_ptr &error)
{
    if (!m_run || m_run->number != number)
        return;
    const bool stopped = m_run->stopped;
    endRun();
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        // Escape during a statement cancels it: the run stops there, as between objects.
        if (RunEndingError(e) && !e.isConnectionLost())
            return;
        ShowApplicationException(e);
    } catch (const EAbort &) {
        // A place's window went: nothing to tell.
    } catch (const std::exception &e) {
        if (!stopped)
            ShowApplicationException(e);
    }
}

void TfrmComp::endRun()
{
    if (m_run)
        showRows(true); // what was compared before a stop or a failure stays listed
    m_run.reset();
    unsetCursor();
    if (MainWindow())
        MainWindow()->SetDefMessage();
    m_running = false;
    updateActions();
}

void TfrmComp::sortRows(int column, Qt::SortOrder order, std::function<void()> then)
{
    if (m_sort) {
        // A sort in hand ends first; the header's order is then taken again.
        m_sort->again = true;
        if (then)
            m_sort->then = std::move(then);
        return;
    }
    // A run's rows are sorted at its end, in the header's order then.
    if (m_running && !then)
        return;
    m_sort = std::make_unique<TSort>(++m_sorts, column, order, std::move(then));
    if (!m_running)
        setCursor(Qt::BusyCursor);
    updateActions();
    sortStep();
}

void TfrmComp::sortStep()
{
    TSort &s = *m_sort;
    QTreeWidget *list = ui->lstComp;
    QElapsedTimer clock;
    clock.start();
    const auto pause = [&clock] { return clock.elapsed() >= kStepMs; };
    // Each row's text is read once: reading it in every comparison would
    // hold the events for long.
    const size_t count = size_t(list->topLevelItemCount());
    while (!s.ordered && s.sort.Rows.size() < count && !pause()) {
        const size_t to = std::min(count, s.sort.Rows.size() + 256);
        for (size_t i = s.sort.Rows.size(); i < to; ++i)
            s.sort.Rows.push_back({list->topLevelItem(int(i))->text(s.column), int(i)});
    }
    if (!s.ordered && s.sort.Rows.size() == count)
        s.ordered = s.sort.Step(pause);
    if (s.ordered && !s.finishing && !pause()) {
        // Taken out together (pointers only), put back a share per turn, the
        // first at once.
        const bool first = !s.placing;
        if (first) {
            s.taken = list->invisibleRootItem()->takeChildren();
            s.placing = true;
        }
        while (s.placed < s.sort.Rows.size() && (first || !pause())) {
            QList<QTreeWidgetItem *> rows;
            for (; s.placed < s.sort.Rows.size() && rows.size() < 1000; ++s.placed)
                rows.append(s.taken.at(s.sort.Rows[s.placed].Row));
            list->addTopLevelItems(rows);
            if (first)
                break;
        }
    }
    // What follows the sort runs in a turn of its own.
    if (!s.placing || s.placed < s.sort.Rows.size() || !s.finishing) {
        s.finishing = s.placing && s.placed == s.sort.Rows.size();
        QTimer::singleShot(0, this, [this, number = s.number] {
            if (m_sort && m_sort->number == number)
                sortStep();
        });
        return;
    }
    // The order asked for last, which the header shows.
    const int column = list->header()->sortIndicatorSection();
    const Qt::SortOrder order = list->header()->sortIndicatorOrder();
    const bool again = s.again && (column != s.column || order != s.order);
    if (!again) {
        const QSignalBlocker block(list->header());
        list->header()->setSortIndicator(s.column, s.order);
    }
    std::function<void()> then = std::move(s.then);
    m_sort.reset();
    if (again)
        return sortRows(column, order, std::move(then));
    if (!m_running)
        unsetCursor();
    updateActions();
    if (then)
        then();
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
    // While a sort puts the rows back, some are out of the list.
    const bool busy = m_running || m_sort;
    ui->actExec->setEnabled(!busy);
    for (QAction *output : {ui->actOutput, ui->actExcel, ui->actCopy})
        output->setEnabled(rows && !busy);
    for (QWidget *place : {static_cast<QWidget *>(ui->pnlComp), static_cast<QWidget *>(ui->pnlNewObj)})
        place->setEnabled(!m_running);
}
