/*
 * Fills a table with generated rows, or updates its rows, by a rule per column, and can first show
 * sample rows from a temporary copy. The catalog read fills m_table, the list shows its columns,
 * and the editor page writes the selected column's rule back into m_table.ColParams. Execution and
 * test both pass through InputCheck(), which may wait for the server before it calls on. A run
 * then works on its own thread and connection and shares nothing but the m_run block with the
 * window, while a test uses the window's connection, one asynchronous statement after another.
 * FChanging marks control changes made by code.
 */
#include "datamove/frmdatagenerate.h"
#include "ui_frmdatagenerate.h"

#include "datamove/datagenvalues.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "datamove/datagensettings.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/datetime.h"

#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/sessionqueries.h"
#include "frames/framesupport.h"
#include "core/uihelpers.h"
#include "controls/exectransaction.h"
#include "frames/rdata.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QCheckBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include "controls/kxcombobox.h"
#include <QPointer>
#include <QSpinBox>
#include <QScreen>
#include <QStatusBar>
#include <QThread>

#include <random>

namespace {

// Item data role that holds a row's index into m_table.ColParams. The row number will not do for
// this, because the list can be in another order than the elements.
constexpr int ElementRole = Qt::UserRole + 1;

} // namespace

// The window deletes itself on closing (WA_DeleteOnClose), so the returned pointer is for use
// while it is open and the caller must not delete it.
TfrmDataGenerate *TfrmDataGenerate::ShowWindow(IKxConnectionWindow *owner, const QString &schema, const QString &objectName)
{
    auto *window = new TfrmDataGenerate(owner, schema, objectName);
    // Centred on the main window and off its menu bar (the system would put
    // a window of its own at the screen's corner).
    SetFormPosition(window, -1, -1);
    window->show();
    return window;
}

// Builds the controls first, then the load state and the runner, then the signal connections, and
// starts the two server reads last. It returns before the columns are there: until both reads have
// answered, Loading() is true and the execute, test and reload buttons do nothing.
TfrmDataGenerate::TfrmDataGenerate(IKxConnectionWindow *owner, const QString &schema, const QString &objectName)
    : TkxForm(ConnectionWidget(owner)), m_owner(owner)
{
    ui = std::make_unique<Ui::TfrmDataGenerate>();
    ui->setupUi(this);

    setAttribute(Qt::WA_DeleteOnClose);
    // Giving the flags along with the parent keeps this a top-level window although it has a
    // parent widget. A plain setParent() would turn it into a child drawn inside the main window.
    setParent(ConnectionWidget(owner), Qt::Window | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    SetWindowSizeKind(QStringLiteral("DATAGENERATE"));
    setWindowIcon(TkxImageList::Main()->Icon(kximg::ProgramRun));
    ui->btnExec->setIcon(TkxImageList::Main()->Icon(kximg::Execute));
    ui->btnTest->setIcon(TkxImageList::Main()->Icon(kximg::Debug));
    ui->btnExit->setIcon(TkxImageList::Main()->Icon(kximg::Exit));
    // The pickers show the program's date and time formats, not the system
    // locale's; their calendars speak Japanese as the fields around them do.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    for (QDateEdit *d : {ui->dtpFromDate, ui->dtpToDate, ui->dtpFromDt, ui->dtpToDt}) {
        d->setDisplayFormat(FormatSettings().ShortDateFormat);
        d->setLocale(japanese);
        d->calendarWidget()->setLocale(japanese);
    }
    // The program's formats write minutes as "nn" where Qt expects "mm", so "hh:nn:ss" becomes
    // "hh:mm:ss". Without the replacement the time fields would show the letters instead of the
    // minutes.
    const QString timeFormat = QString(FormatSettings().LongTimeFormat).replace(QLatin1String("nn"), QLatin1String("mm"));
    for (QTimeEdit *t : {ui->dtpFromTime, ui->dtpToTime, ui->dtpFromTm, ui->dtpToTm})
        t->setDisplayFormat(timeFormat);
    // The click handlers can throw, for instance when the connection is closed, and an exception
    // must not travel through Qt's signal delivery. RunShowingErrors() stands between the two.
    connect(ui->btnExec, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnExecClick(); }); });
    connect(ui->btnTest, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnTestClick(); }); });
    connect(ui->btnReload, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { btnReloadClick(); }); });
    connect(ui->btnExit, &QToolButton::clicked, this, &QWidget::close);

    // The result page: the data frame of the test in the log's place, without
    // editing, outputs or view switches.
    fraData = new TfraData(this, dokOther, ui->tabLog);
    fraData->setObjectName(QStringLiteral("fraData"));
    fraData->SetConnection(owner->Session().Connection());
    // A button that the frame does not have under its name is passed over, so a renamed button in
    // the frame would simply stay visible here.
    for (const char *name : {"btnUpdate", "btnExcel", "btnCopy", "btnCSV", "btnIns", "btnDel", "btnGridType", "btnComHeader"})
        if (auto *button = fraData->findChild<QWidget *>(QLatin1String(name)))
            button->hide();
    ui->layLog->insertWidget(ui->layLog->indexOf(ui->txtLog), fraData, 1);
    fraData->hide();
    ui->stsDatagen->addWidget(new QLabel(ui->stsDatagen), 1);
    ui->stsDatagen->addWidget(new QLabel(ui->stsDatagen));
    // The Escape hint stands only while there is something Escape stops.
    m_escapeHint = new QLabel(QStringLiteral("[ESC]キーを押すと処理を中断"), ui->stsDatagen);
    ui->stsDatagen->addPermanentWidget(m_escapeHint);
    m_escapeHint->hide();

    ui->cmbSchema->addItem(schema);
    ui->txtName->setText(objectName);
    ui->cmbMasterSchema->addItem(schema);
    ui->pagGenerate->setCurrentWidget(ui->tabOption);
    ui->lstColumn->header()->resizeSection(0, 160);
    ui->lstColumn->header()->resizeSection(1, 120);
    ui->lstColumn->header()->resizeSection(3, 140);
    ui->lstColumn->header()->setStretchLastSection(true);
    // Column -1 means no sorting, so the rows start in the order in which showColumns() adds them.
    // The displayed order matters beyond looks, as listOrder() hands it to the rule check.
    ui->lstColumn->sortByColumn(-1, Qt::AscendingOrder);
    ui->txtRecord->setText(QString::number(AppOption.TestRecord));

    if (ConnectionManager && ConnectionWindow()) {
        QPalette palette = ui->pnlPersonalColor->palette();
        palette.setColor(QPalette::Window, ColorToQColor(ColorToRGB(
                                               ConnectionManager->GetBackgroundColor(ConnectionWindow()->SessionID()))));
        ui->pnlPersonalColor->setPalette(palette);
    }

    m_table.Schema = schema;
    m_table.Table = objectName;
    // Loading() uses m_load without a null test, so it has to exist before loadColumns() or a
    // button handler can run.
    m_load = new TkxLoadState(this);
    m_runner = new TkxBackgroundRun(this);
    m_runner->ShowsBusy(false);
    connect(m_runner, &TkxBackgroundRun::Reported, this, &TfrmDataGenerate::runReported);

    // One switch of mode toggles two buttons, the one going off and the one coming on. Reacting to
    // the latter alone gives one ModeChanged() per switch, and FChanging keeps out the switches
    // made by code, whose callers refresh the window themselves.
    for (QRadioButton *b : {ui->rdoNormal, ui->rdoMaster, ui->rdoUpdate})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !FChanging)
                ModeChanged();
        });
    for (QLineEdit *e : {ui->txtCount, ui->txtCountFrom, ui->txtCountTo})
        connect(e, &QLineEdit::textChanged, this, [this, e] { absoluteCount(e); });
    connect(ui->lstColumn, &QTreeWidget::currentItemChanged, this, [this] { ShowColParams(); });
    connect(ui->cmbSetType, &QComboBox::activated, this, [this] { ruleChosen(); });
    connect(ui->updNull, &QSpinBox::valueChanged, this, [this] { SetColParams(); });
    connect(ui->cmbMasterSchema, &QComboBox::activated, this, &TfrmDataGenerate::MasterTableSelected);
    connect(ui->cmbMasterTable, &QComboBox::activated, this, &TfrmDataGenerate::MasterTableSelected);
    wireRuleEditor();

    FinishCreate();
    // After the program's editor settings reached the log.
    ui->txtLog->SetReadOnly(true);
    SetPlainTextLook(ui->txtLog, true);
    LoadWindowSize();
    // The list is still empty here, so this sets the fields' enabled state for the mode. It is
    // called again once the columns have arrived.
    ModeChanged();
    loadColumns();
    readEncoding();
}

// Offers the settings stored for this table name and, if the user agrees, puts them into the
// controls and into m_table.ColParams. The columns must be loaded before, since LoadSettings()
// fills rules of existing elements. The rows and the editor are not refreshed here: loadColumns()
// calls ModeChanged() afterwards.
void TfrmDataGenerate::LoadParams()
{
    const QString path = datagen::SettingsPath(AppDataDir, m_table.Table);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (AppMessageBox(QStringLiteral("前回の設定値を読み込みますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    datagen::TGenSettings settings;
    settings.Mode = int(Mode());
    QString error;
    if (!datagen::LoadSettings(path, settings, m_table.ColParams, AppOption.DateFormat, AppOption.TimeFormat, &error)) {
        // A damaged file is left as it is for the user to look at; the
        // columns keep the rules they were given at load.
        if (!error.isEmpty())
            AppMessageBox(QStringLiteral("前回の設定値を読み込めませんでした。既定の設定値を使用します。\r\n%1\r\n%2")
                              .arg(QDir::toNativeSeparators(path), error),
                          MB_ICONWARNING);
        return;
    }
    // Checking a radio button or filling a count field would otherwise start ModeChanged() or
    // absoluteCount() half way through, with some fields still holding their earlier values.
    FChanging = true;
    ui->txtCount->setText(settings.Count);
    ui->txtCountFrom->setText(settings.CountFrom);
    ui->txtCountTo->setText(settings.CountTo);
    ui->txtWhere->setPlainText(settings.UpdWhere);
    ui->cmbMasterSchema->setEditText(settings.MastOwner);
    ui->cmbMasterTable->setEditText(settings.MastTable);
    (settings.Mode == 1 ? ui->rdoMaster : settings.Mode == 2 ? ui->rdoUpdate : ui->rdoNormal)->setChecked(true);
    FChanging = false;
    // Setting the edit text does not emit activated(), so the read of the parent table's columns
    // has to be started by hand.
    MasterTableSelected();
}

// The run's thread holds its own reference to the shared block, so the block outlives the window.
// Setting the stop flag and waking the waiter also frees a run that is waiting for the answer to
// an error question.
TfrmDataGenerate::~TfrmDataGenerate()
{
    // A run still going stops by itself: it rolls back to its last COMMIT
    // on its own thread, nothing here waiting for it (nor it for an answer).
    if (m_run) {
        std::lock_guard lock(m_run->mutex);
        m_run->stop = true;
        m_run->answered.notify_all();
    }
    SaveWindowSize();
}

void TfrmDataGenerate::LoadWindowSize()
{
    LoadWindowSizeFrom(QStringLiteral("DATAGENERATE"));
}

void TfrmDataGenerate::SaveWindowSize()
{
    SaveWindowSizeTo(QStringLiteral("DATAGENERATE"));
}

// The radio buttons are the one place the mode is kept. Normal generation is the result whenever
// neither of the other two is checked.
datagen::TGenMode TfrmDataGenerate::Mode() const
{
    if (ui->rdoMaster->isChecked())
        return datagen::gmMaster;
    if (ui->rdoUpdate->isChecked())
        return datagen::gmUpdate;
    return datagen::gmNormal;
}

namespace {

// What the window reads when it opens.
struct TOpenRead
{
    datagen::TGenTable table;
    // Stays empty for a table without a parent, as the second read is made only when HasParent()
    // holds.
    QStringList parentColumns;
};

} // namespace

// True while a catalog read or the encoding read is on its way. A run started before the encoding
// is known would measure character columns by the wrong byte count, which is why that read counts
// as loading too.
bool TfrmDataGenerate::Loading() const
{
    return m_load->Running() || m_encodingPending;
}

// Reads the table's definition in the background, with the commands disabled meanwhile. On success
// the order is fixed: rows first, then the stored settings that overwrite their default rules,
// then ModeChanged() to redraw both. On failure the window closes, unless the user cancelled the
// read; then it stays open without columns.
void TfrmDataGenerate::loadColumns()
{
    // The connection and the two names are copied to locals so that the reading function does not
    // touch the window or m_table, which belong to the window's thread.
    TkxConnection *connection = m_owner->Session().Connection();
    const QString schema = m_table.Schema;
    const QString name = m_table.Table;
    const quint64 load = m_load->Begin(connection);
    setCommandsEnabled(false);
    LoadCatalogAsync<TOpenRead>(
        connection, this,
        [connection, schema, name] {
            TOpenRead read;
            read.table = datagen::LoadGenTable(connection, schema, name);
            if (read.table.HasParent())
                read.parentColumns =
                    datagen::TableColumnNames(connection, read.table.ParentSchema, read.table.ParentTable);
            return read;
        },
        [this, load](TOpenRead &read) {
            // An answer whose number is no longer the current one belongs to a read that a later
            // Begin() has replaced. It is dropped, so that an old result cannot overwrite newer
            // contents.
            if (!m_load->Current(load))
                return;
            setCommandsEnabled(true);
            showColumns(read.table, read.parentColumns);
            // Still loading while the last settings are offered (the parent
            // table's columns a settings file names follow).
            LoadParams();
            m_load->End(load);
            ModeChanged();
        },
        [this, load](std::exception_ptr error) {
            if (!m_load->Current(load))
                return;
            // Asked before End(), since the question concerns the load that End() is about to
            // finish.
            const bool cancelled = m_load->Cancelled();
            m_load->End(load);
            setCommandsEnabled(true);
            if (cancelled)
                return;
            // Without its table the window has nothing to show.
            ShowFailure(error);
            close();
        });
}

void TfrmDataGenerate::FreeColParams()
{
    // The rows carry indexes into the elements: they go first.
    ui->lstColumn->clear();
    m_table.ColParams.clear();
}

// Replaces m_table and rebuilds the list from it. A table with a parent starts in the parent mode
// with that parent filled in. The default rules are set before the rows are made, but the rule and
// summary columns stay blank until refreshRows() fills them.
void TfrmDataGenerate::showColumns(const datagen::TGenTable &table, const QStringList &parentColumns)
{
    FreeColParams();
    m_table = table;
    if (m_table.HasParent()) {
        // Without the flag, checking the button would run ModeChanged() on a new m_table whose
        // rows and default rules do not exist yet.
        FChanging = true;
        ui->rdoMaster->setChecked(true);
        FChanging = false;
        ui->cmbMasterSchema->setEditText(m_table.ParentSchema);
        ui->cmbMasterTable->setEditText(m_table.ParentTable);
        m_parentColumns = parentColumns;
    }
    datagen::SetDefaultRules(m_table, m_table.HasParent(), m_parentColumns, QDateTime::currentDateTime());

    for (int i = 0; i < m_table.ColParams.size(); ++i) {
        const TColParams &c = m_table.ColParams.at(i);
        auto *item = new QTreeWidgetItem(ui->lstColumn);
        item->setText(0, c.ColumnName);
        // This index is valid as long as ColParams keeps its order and size. Sorting the list
        // moves the item together with its index, so the link to the element holds.
        item->setData(0, ElementRole, i);
        if (m_table.Primary.contains(c.ColumnName))
            item->setIcon(0, TkxImageList::Main()->Icon(kximg::Index));
        item->setText(1, c.TypeText);
        item->setText(2, c.NotNull ? QStringLiteral("Y") : QString());
        item->setTextAlignment(2, Qt::AlignCenter);
    }
}

int TfrmDataGenerate::elementOf(const QTreeWidgetItem *item) const
{
    return item->data(0, ElementRole).toInt();
}

void TfrmDataGenerate::refreshRows()
{
    for (int row = 0; row < ui->lstColumn->topLevelItemCount(); ++row)
        refreshRow(ui->lstColumn->topLevelItem(row));
}

// Writes the rule and its summary into columns 3 and 4. The name, type and NOT NULL columns come
// from the catalog and do not change after showColumns().
void TfrmDataGenerate::refreshRow(QTreeWidgetItem *item)
{
    const TColParams &c = m_table.ColParams.at(elementOf(item));
    // A type the generator does not handle shows no rule at all.
    item->setText(3, datagen::IsGenType(c.DataType) ? SetTypeName(c.SetType) : QString());
    item->setText(4, datagen::ParamSummary(c, AppOption.DateFormat, AppOption.TimeFormat));
}

// Returns a pointer into m_table.ColParams, or null with no row selected. The pointer is good for
// immediate use and must not be kept: showColumns() replaces the whole list and would leave it
// dangling.
TColParams *TfrmDataGenerate::selectedColumn()
{
    QTreeWidgetItem *item = ui->lstColumn->currentItem();
    return item ? &m_table.ColParams[elementOf(item)] : nullptr;
}

// An empty rule list, or one with no entry selected, counts as stNone, so callers need no separate
// test for index -1.
TSetType TfrmDataGenerate::chosenRule() const
{
    return ui->cmbSetType->currentIndex() < 0 ? stNone : TSetType(ui->cmbSetType->currentData().toInt());
}

// Loads the selected column into the editor page: the permitted rules, then empty controls, then
// the column's own values, then the matching page. FChanging is set throughout, as each of these
// steps emits change signals that would otherwise make SetColParams() write half-filled controls
// back into the column.
void TfrmDataGenerate::ShowColParams()
{
    const TColParams *c = selectedColumn();
    FChanging = true;
    ui->cmbSetType->clear();
    ui->lblSetType->setEnabled(c);
    ui->cmbSetType->setEnabled(c);
    if (c && datagen::IsGenType(c->DataType)) {
        // The permitted rules depend on the mode as well as on the column, which is why
        // ModeChanged() ends by calling this method again.
        for (TSetType rule : datagen::AllowedRules(m_table, *c, Mode() == datagen::gmMaster, Mode() == datagen::gmUpdate))
            ui->cmbSetType->addItem(SetTypeName(rule), int(rule));
    }
    // If the column's rule is not among the permitted ones, findData() gives -1 and the box shows
    // nothing, which chosenRule() reads as stNone.
    ui->cmbSetType->setCurrentIndex(c ? ui->cmbSetType->findData(int(c->SetType)) : -1);
    resetEditors();
    if (c)
        loadEditors(*c);
    ui->updNull->setValue(c ? c->NullPar : 0);
    showRulePage();
    FChanging = false;
}

namespace {

// A number edit shows nothing for 0.
QString NumberEditText(double value)
{
    // Together with NumberEditValue() this makes a blank field and 0 the same thing: 0 is shown as
    // blank and blank is read as 0. A stored 0 therefore cannot be told apart from a number left
    // out.
    return value == 0 ? QString() : QString::number(value, 'g', 18);
}

double NumberEditValue(const QLineEdit *edit)
{
    bool ok = false;
    // Read in the C locale so that the decimal sign is a point whatever the system's locale,
    // matching what QString::number() writes. Text that is no number gives 0.
    const double v = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    return ok ? v : 0;
}

} // namespace

// Brings the controls of every rule page to their empty state, not just those of the visible page.
// Callers set FChanging first, since clearing the fields emits the signals that lead to
// SetColParams().
void TfrmDataGenerate::resetEditors()
{
    for (QLineEdit *e : {ui->txtNumFrom, ui->txtNumTo, ui->txtMarume, ui->txtPrefix, ui->txtStrDigit, ui->txtTemplateSep})
        e->clear();
    for (QCheckBox *b : {ui->chkZeros, ui->chkPrefix, ui->chkStrFull})
        b->setChecked(false);
    ui->txtVariable->clear();
    ui->cmbStrType->setCurrentIndex(0);
    for (QComboBox *combo : {ui->cmbColumn, ui->cmbTemplate1, ui->cmbTemplate2})
        combo->setCurrentIndex(-1);
    for (QComboBox *combo : {ui->cmbLinkOwner, ui->cmbLinkTable, ui->cmbLinkColumn})
        combo->setEditText(QString());
    const QDate today = QDate::currentDate();
    for (QDateEdit *d : {ui->dtpFromDate, ui->dtpToDate, ui->dtpFromDt, ui->dtpToDt})
        d->setDate(today);
    for (QTimeEdit *t : {ui->dtpFromTime, ui->dtpToTime, ui->dtpFromTm, ui->dtpToTm})
        t->setTime(QTime(0, 0));
    // Going through 0 rows discards the old cells; setting 1 directly would keep the first row
    // with its text. The one row left is the blank one for typing.
    ui->grdIn->setRowCount(0);
    ui->grdIn->setRowCount(1);
}

// Puts a column's rule into the controls of its page, as the counterpart of SetColParams(). It
// sets only what the rule uses and relies on resetEditors() having emptied the rest. A field added
// to one of the two methods needs its match in the other, or the value is lost when the column is
// selected again.
void TfrmDataGenerate::loadEditors(const TColParams &c)
{
    switch (c.SetType) {
    case stSeqNum:
    case stRandNum:
        ui->txtNumFrom->setText(NumberEditText(c.NumFrom));
        ui->txtNumTo->setText(NumberEditText(c.NumTo));
        ui->txtMarume->setText(NumberEditText(c.Marume));
        ui->chkPrefix->setChecked(c.FlgPrefix);
        if (c.FlgPrefix)
            ui->txtPrefix->setText(c.StrPrefix);
        ui->chkZeros->setChecked(c.StrFull);
        break;
    case stRandStr:
        ui->cmbStrType->setCurrentIndex(c.StrType);
        ui->chkStrFull->setChecked(c.StrFull);
        ui->txtStrDigit->setText(c.StrDigit);
        break;
    case stSeqDate:
    case stRandDate:
    case stSeqTime:
    case stRandTime:
    case stSeqDtTm:
    case stRandDtTm: {
        // Either editor may be null, so the same function serves the date page, the time page and
        // the page with both. An invalid value, such as the end of a sequence rule, leaves the
        // default from resetEditors() in place.
        const auto set = [](const QDateTime &value, QDateEdit *date, QTimeEdit *time) {
            if (!value.isValid())
                return;
            if (date)
                date->setDate(value.date());
            if (time)
                time->setTime(value.time());
        };
        set(c.DateFrom, ui->dtpFromDate, nullptr);
        set(c.DateTo, ui->dtpToDate, nullptr);
        set(c.DateFrom, nullptr, ui->dtpFromTime);
        set(c.DateTo, nullptr, ui->dtpToTime);
        set(c.DateFrom, ui->dtpFromDt, ui->dtpFromTm);
        set(c.DateTo, ui->dtpToDt, ui->dtpToTm);
        break;
    }
    case stIn:
        // One row more than there are values, so three values give four rows and the last is free
        // for the next entry.
        ui->grdIn->setRowCount(int(c.Variable.size()) + 1);
        for (int row = 0; row < c.Variable.size(); ++row)
            ui->grdIn->setItem(row, 0, new QTableWidgetItem(c.Variable.at(row)));
        break;
    case stVar:
        ui->txtVariable->setPlainText(c.Variable.join(QLatin1Char('\n')));
        break;
    case stTemplate:
        ui->cmbTemplate1->setCurrentIndex(ui->cmbTemplate1->findText(c.TemplateName1));
        ui->cmbTemplate2->setCurrentIndex(ui->cmbTemplate2->findText(c.TemplateName2));
        ui->txtTemplateSep->setText(c.TemplateSep);
        break;
    case stLink:
        ui->cmbLinkOwner->setEditText(c.LinkOwner.isEmpty() ? m_table.Schema : c.LinkOwner);
        ui->cmbLinkTable->setEditText(c.LinkTable);
        ui->cmbLinkColumn->setEditText(c.LinkColumn);
        break;
    case stMaster:
        ui->cmbColumn->setCurrentIndex(ui->cmbColumn->findText(c.LinkColumn));
        break;
    default:
        break;
    }
}

// Chooses the page for the rule in the box and adapts the controls that two rules share. It reads
// the rule from the box, not from the column, because ruleChosen() calls it before the column has
// been updated.
void TfrmDataGenerate::showRulePage()
{
    const TColParams *c = selectedColumn();
    const TSetType rule = chosenRule();
    const QString type = c ? c->DataType : QString();
    QWidget *page = ui->tabNone;
    // Sequence and random rules share their pages: a sequence has a start only, a random rule a
    // range. The "to" controls of all three pages are switched together, which does no harm as one
    // page is visible at a time.
    const auto dates = [&](QWidget *p, bool to) {
        page = p;
        for (QWidget *w : std::initializer_list<QWidget *>{ui->lblDateTilde, ui->dtpToDate, ui->lblTimeTilde, ui->dtpToTime,
                                                            ui->lblDtTmTilde, ui->dtpToDt, ui->dtpToTm})
            w->setVisible(to);
    };
    switch (rule) {
    case stSeqNum:
    case stRandNum:
        page = ui->tabNumber;
        // A sequence has no upper bound, so the field is disabled and emptied. The field beside it
        // changes meaning with the rule, from increment for a sequence to rounding unit for random
        // numbers, and its label follows.
        ui->txtNumTo->setEnabled(rule == stRandNum);
        if (rule == stSeqNum)
            ui->txtNumTo->clear();
        ui->lblMarume->setText(rule == stSeqNum ? QStringLiteral("増分値") : QStringLiteral("丸め単位"));
        ui->chkZeros->setVisible(type != QLatin1String("text"));
        ui->chkZeros->setEnabled(!datagen::IsNumberType(type));
        break;
    case stRandStr: page = ui->tabStr; break;
    case stSeqDate: dates(ui->tabDate, false); break;
    case stRandDate: dates(ui->tabDate, true); break;
    case stSeqTime: dates(ui->tabTime, false); break;
    case stRandTime: dates(ui->tabTime, true); break;
    case stSeqDtTm: dates(ui->tabDtTm, false); break;
    case stRandDtTm: dates(ui->tabDtTm, true); break;
    case stIn: page = ui->tabIn; break;
    case stVar: page = ui->tabVariable; break;
    case stTemplate: page = ui->tabTemplate; break;
    case stLink:
        page = ui->tabLinkColumn;
        if (ui->cmbLinkOwner->currentText().isEmpty())
            ui->cmbLinkOwner->setEditText(m_table.Schema);
        break;
    case stMaster: page = ui->tabMasterColumn; break;
    default: break;
    }
    ui->pagSetType->setCurrentWidget(page);
    strVisibility();
    updateNullEnabling();
}

// The maximum length and the full-length box belong to the character kinds;
// the prefix to character columns.
void TfrmDataGenerate::strVisibility()
{
    // Works from the controls rather than from the stored rule, so it can follow each click before
    // SetColParams() saves it. It also clears fields, which emits signals; editorChanged() sets
    // FChanging around the call for that reason.
    const TColParams *c = selectedColumn();
    const QString type = c ? c->DataType : QString();
    const bool characters = ui->cmbStrType->currentIndex() >= 0 && ui->cmbStrType->currentIndex() <= 3;
    ui->lblStrDigit->setVisible(characters);
    ui->txtStrDigit->setVisible(characters);
    ui->chkStrFull->setVisible(characters && type.toLower() != QLatin1String("text"));
    ui->txtStrDigit->setEnabled(!ui->chkStrFull->isChecked());
    // Full length and an explicit number of digits exclude each other. Emptying the field keeps a
    // number typed earlier from being saved along with the checked box.
    if (ui->chkStrFull->isChecked())
        ui->txtStrDigit->clear();
    const bool prefix = ui->cmbStrType->currentIndex() == 0 && datagen::IsCharType(type);
    ui->chkPrefix->setVisible(prefix);
    ui->txtPrefix->setVisible(prefix);
    ui->txtPrefix->setEnabled(ui->chkPrefix->isChecked());
    if (!ui->txtPrefix->isEnabled())
        ui->txtPrefix->clear();
}

// Runs when the user picks a rule. The values of the former rule are thrown away, then the page is
// switched and the column saved with the new rule. showRulePage() comes before SetColParams(),
// because saving looks at which controls are enabled and hidden.
void TfrmDataGenerate::ruleChosen()
{
    if (!selectedColumn() || FChanging)
        return;
    // A new rule starts from empty controls.
    FChanging = true;
    resetEditors();
    FChanging = false;
    showRulePage();
    SetColParams();
}

// Common target of the editor's change signals. The dependent controls are settled first, under
// FChanging so that clearing one does not start this method again, and the column is saved once
// afterwards.
void TfrmDataGenerate::editorChanged()
{
    if (FChanging)
        return;
    FChanging = true;
    strVisibility();
    FChanging = false;
    SetColParams();
}

void TfrmDataGenerate::updateNullEnabling()
{
    const TColParams *c = selectedColumn();
    const TSetType rule = chosenRule();
    // Only a nullable column outside the unique key, with a rule that draws a
    // value, can be given NULLs.
    const bool enabled = c && rule != stNone && rule != stVar && !c->NotNull && !m_table.Unique.contains(c->ColumnName);
    if (!enabled)
        ui->updNull->setValue(0);
    ui->lblNull->setEnabled(enabled);
    ui->updNull->setEnabled(enabled);
}

// Saves the editor page into the selected column and redraws its row. The element is built anew
// and assigned whole, so values of a former rule cannot linger in fields the present rule does not
// use. A new catalog field in TColParams has to be copied here too, or the first edit would lose
// it.
void TfrmDataGenerate::SetColParams()
{
    TColParams *c = selectedColumn();
    if (FChanging || !c)
        return;
    // The rule starts afresh from the editor; the catalog fields stay.
    TColParams e;
    e.ColumnName = c->ColumnName;
    e.DataType = c->DataType;
    e.TypeText = c->TypeText;
    e.Length = c->Length;
    e.CharUsed = c->CharUsed;
    e.Scale = c->Scale;
    e.NotNull = c->NotNull;
    e.Default = c->Default;
    e.SetType = chosenRule();
    const QDate today = QDate::currentDate();
    switch (e.SetType) {
    case stSeqNum:
    case stRandNum:
        e.NumFrom = NumberEditValue(ui->txtNumFrom);
        e.NumTo = e.SetType == stRandNum ? NumberEditValue(ui->txtNumTo) : 0;
        e.Marume = NumberEditValue(ui->txtMarume);
        e.StrFull = ui->chkZeros->isChecked();
        // isHidden() tells whether the box itself was hidden by strVisibility(). isVisible() would
        // also be false while another page or tab is in front, and the prefix would be lost then.
        e.FlgPrefix = ui->chkPrefix->isChecked() && !ui->chkPrefix->isHidden();
        e.StrPrefix = e.FlgPrefix ? ui->txtPrefix->text() : QString();
        break;
    case stRandStr:
        e.StrType = ui->cmbStrType->currentIndex();
        e.StrFull = ui->chkStrFull->isChecked();
        e.StrDigit = ui->txtStrDigit->text().trimmed();
        // A text column has no length of its own.
        if (e.DataType.toLower() == QLatin1String("text") && e.StrDigit.isEmpty())
            e.StrDigit = QStringLiteral("100");
        break;
    case stSeqDate:
    case stRandDate:
        e.DateFrom = QDateTime(ui->dtpFromDate->date(), QTime(0, 0));
        e.DateTo = e.SetType == stRandDate ? QDateTime(ui->dtpToDate->date(), QTime(0, 0)) : QDateTime();
        break;
    case stSeqTime:
    case stRandTime:
        // A time rule has no date of its own, so today's is used for both ends. With the same date
        // on each side, the range from 09:00 to 17:00 spans eight hours of one day.
        e.DateFrom = QDateTime(today, ui->dtpFromTime->time());
        e.DateTo = e.SetType == stRandTime ? QDateTime(today, ui->dtpToTime->time()) : QDateTime();
        break;
    case stSeqDtTm:
    case stRandDtTm:
        e.DateFrom = QDateTime(ui->dtpFromDt->date(), ui->dtpFromTm->time());
        e.DateTo = e.SetType == stRandDtTm ? QDateTime(ui->dtpToDt->date(), ui->dtpToTm->time()) : QDateTime();
        break;
    case stIn:
        for (int row = 0; row < ui->grdIn->rowCount(); ++row) {
            const QTableWidgetItem *item = ui->grdIn->item(row, 0);
            e.Variable.append(item ? item->text() : QString());
        }
        // Drops the blank rows at the end, the free entry row among them. Blanks between values
        // stay: "A", "", "B", "" is saved as "A", "", "B", so an empty string can be one of the
        // choices.
        while (!e.Variable.isEmpty() && e.Variable.last().isEmpty())
            e.Variable.removeLast();
        break;
    case stVar:
        if (!ui->txtVariable->toPlainText().isEmpty())
            e.Variable = ui->txtVariable->toPlainText().split(QLatin1Char('\n'));
        break;
    case stTemplate:
        e.TemplateName1 = ui->cmbTemplate1->currentText();
        e.TemplateName2 = ui->cmbTemplate2->currentText();
        e.TemplateSep = ui->txtTemplateSep->text();
        break;
    case stLink:
        e.LinkOwner = ui->cmbLinkOwner->currentText().trimmed();
        e.LinkTable = ui->cmbLinkTable->currentText().trimmed();
        e.LinkColumn = ui->cmbLinkColumn->currentText();
        break;
    case stMaster:
        e.LinkColumn = ui->cmbColumn->currentText();
        break;
    default:
        break;
    }
    // A disabled percentage counts as 0 whatever the field shows, so a column that may not hold
    // NULLs is never saved with a share of them.
    e.NullPar = ui->updNull->isEnabled() ? ui->updNull->value() : 0;
    *c = e;
    refreshRow(ui->lstColumn->currentItem());
}

// Brings the whole window in line with the mode: the fields of the mode, the rules in m_table, the
// rows and the editor page. It can be called repeatedly, and the ends of a load, a check, a run
// and a test call it to refresh the window.
void TfrmDataGenerate::ModeChanged()
{
    const datagen::TGenMode mode = Mode();
    ui->lblCount->setEnabled(mode == datagen::gmNormal);
    ui->txtCount->setEnabled(mode == datagen::gmNormal);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lblMaster, ui->cmbMasterSchema, ui->cmbMasterTable, ui->lblChildCount,
                                                        ui->lblTilde, ui->txtCountFrom, ui->txtCountTo})
        w->setEnabled(mode == datagen::gmMaster);
    ui->txtWhere->setEnabled(mode == datagen::gmUpdate);
    // Makes sure a row is selected once there are rows, as the editor page would otherwise be
    // empty. A selection the user has made is left alone.
    if (ui->lstColumn->topLevelItemCount() > 0 && !ui->lstColumn->currentItem())
        ui->lstColumn->setCurrentItem(ui->lstColumn->topLevelItem(0));
    // Has to come before the two calls below, which read the rules from m_table to draw the rows
    // and the editor page.
    datagen::ApplyMode(m_table, mode);
    refreshRows();
    ShowColParams();
}

// Reads the columns of the parent table now named in the two boxes, for the rule that takes its
// value from a parent column. Each call begins a new load, so when the user changes the table
// twice in a row the first answer is dropped.
void TfrmDataGenerate::MasterTableSelected()
{
    TkxConnection *connection = m_owner->Session().Connection();
    const QString schema = ui->cmbMasterSchema->currentText();
    const QString table = ui->cmbMasterTable->currentText();
    const quint64 load = m_load->Begin(connection);
    LoadCatalogAsync<QStringList>(
        connection, this, [connection, schema, table] { return datagen::TableColumnNames(connection, schema, table); },
        [this, load](QStringList &columns) {
            if (!m_load->Current(load))
                return;
            m_load->End(load);
            m_parentColumns = columns;
            // The earlier state is put back instead of plain false, so the flag survives if a
            // caller further out has set it.
            const bool changing = FChanging;
            FChanging = true;
            // Refilling the box loses its selection, so the chosen name is looked up again in the
            // new list. If the new parent has no such column, findText() gives -1 and the box
            // shows no choice.
            const QString chosen = ui->cmbColumn->currentText();
            ui->cmbColumn->clear();
            ui->cmbColumn->addItems(m_parentColumns);
            ui->cmbColumn->setCurrentIndex(ui->cmbColumn->findText(chosen));
            FChanging = changing;
        },
        KxLoadFailure(m_load, load));
}

// Sets up the pick lists and connects the editor's controls to editorChanged(). The static lists
// are filled first, before the connections exist. The database lists are read each time they drop
// down, so they show the schema and table chosen at that moment.
void TfrmDataGenerate::wireRuleEditor()
{
    TkxSession &session = m_owner->Session();
    // Lists filled as they drop down, read without a local wait: schemas,
    // the tables of the schema, the columns of the table. Each list has its
    // own load state (Escape there stops only its read).
    const auto fill = [&session](TkxComboBox *combo, std::function<QStringList(TkxConnection *)> read) {
        // A child of the combo box, so it is deleted with it. The handler keeps the bare pointer,
        // which lives as long as the box that calls it.
        auto *state = new TkxLoadState(combo);
        combo->OnDropDown = [state, &session, read](TkxComboBox *box) {
            // Fetched at each drop-down instead of being captured once, so the list is read
            // through whatever connection the session has by then.
            TkxConnection *connection = session.Connection();
            kxframes::RefillPickList(state, box, connection, [read, connection] { return read(connection); });
        };
    };
    const QString schemaSql = KxSchemaListSQL(session.DBVer(), session.IsAdvancedServer(), false);
    const QString tableSql = KxObjectListSQL(session.DBVer(), session.IsAdvancedServer(), QStringLiteral("TABLE"));
    const QString viewSql = KxObjectListSQL(session.DBVer(), session.IsAdvancedServer(), QStringLiteral("VIEW"));
    const auto firstColumn = [](TkxConnection *connection, const QString &sql, const QString &schema,
                                QStringList &list) {
        // The catalog statements differ by server version and kind, and some have no :SCHEMA
        // parameter. The name is bound only when the statement mentions it.
        const QStringList names = sql.contains(QLatin1String(":SCHEMA"), Qt::CaseInsensitive)
                                      ? QStringList{QStringLiteral("SCHEMA")}
                                      : QStringList();
        for (CatalogRead row(connection, sql, names, {KxObjectListSchema(schema)}); !row.Eof(); row.Next())
            list << row.Text(0);
    };
    const auto schemas = [firstColumn, schemaSql](TkxConnection *connection) {
        QStringList list;
        firstColumn(connection, schemaSql, QString(), list);
        return list;
    };
    const auto tables = [firstColumn, tableSql, viewSql](TkxConnection *connection, const QString &schema,
                                                         bool views) {
        QStringList list;
        if (!tableSql.isEmpty())
            firstColumn(connection, tableSql, schema, list);
        if (views && !viewSql.isEmpty())
            firstColumn(connection, viewSql, schema, list);
        return list;
    };
    // The parent list offers tables alone, while the link list further down passes true and offers
    // views as well.
    fill(static_cast<TkxComboBox *>(ui->cmbMasterSchema), schemas);
    fill(static_cast<TkxComboBox *>(ui->cmbMasterTable), [this, tables](TkxConnection *connection) {
        return tables(connection, ui->cmbMasterSchema->currentText(), false);
    });
    fill(ui->cmbLinkOwner, schemas);
    fill(ui->cmbLinkTable, [this, tables](TkxConnection *connection) {
        return tables(connection, ui->cmbLinkOwner->currentText(), true);
    });
    fill(ui->cmbLinkColumn, [this](TkxConnection *connection) {
        return datagen::TableColumnNames(connection, ui->cmbLinkOwner->currentText(), ui->cmbLinkTable->currentText());
    });

    ui->cmbStrType->addItems(datagen::StrTypeNames());
    for (QComboBox *combo : {ui->cmbTemplate1, ui->cmbTemplate2}) {
        // The blank first entry lets the user take a template away again; the second template box
        // can stay unused this way.
        combo->addItem(QString());
        combo->addItems(datagen::TemplateNames(QDir(AppDataDir).filePath(QStringLiteral("DATAGEN"))));
    }
    ui->cmbColumn->addItems(m_parentColumns);

    const auto changed = [this] { editorChanged(); };
    for (QLineEdit *e : {ui->txtNumFrom, ui->txtNumTo, ui->txtMarume, ui->txtPrefix, ui->txtTemplateSep})
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QCheckBox *b : {ui->chkZeros, ui->chkPrefix, ui->chkStrFull})
        connect(b, &QCheckBox::toggled, this, changed);
    for (QDateEdit *d : {ui->dtpFromDate, ui->dtpToDate, ui->dtpFromDt, ui->dtpToDt})
        connect(d, &QDateEdit::dateChanged, this, changed);
    for (QTimeEdit *t : {ui->dtpFromTime, ui->dtpToTime, ui->dtpFromTm, ui->dtpToTm})
        connect(t, &QTimeEdit::timeChanged, this, changed);
    // activated() reports a choice by the user and stays silent when code sets the index, unlike
    // currentIndexChanged().
    for (QComboBox *combo : {ui->cmbColumn, ui->cmbTemplate1, ui->cmbTemplate2, ui->cmbStrType})
        connect(combo, &QComboBox::activated, this, changed);
    // These boxes can be typed into, so the text itself is watched; activated() alone would miss a
    // name entered by hand.
    for (QComboBox *combo : {static_cast<QComboBox *>(ui->cmbLinkOwner), static_cast<QComboBox *>(ui->cmbLinkTable),
                             static_cast<QComboBox *>(ui->cmbLinkColumn)})
        connect(combo, &QComboBox::editTextChanged, this, changed);
    connect(ui->txtVariable, &QPlainTextEdit::textChanged, this, changed);
    connect(ui->txtStrDigit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Zero digits means the column's own length.
        if (text == QLatin1String("0"))
            ui->txtStrDigit->clear();
        else
            editorChanged();
    });
    // Text in the last row adds another blank row beneath it, so there is always room for one more
    // value. Code that fills the grid sets FChanging, and then neither the extra row nor the save
    // takes place.
    connect(ui->grdIn, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (FChanging)
            return;
        if (item->row() == ui->grdIn->rowCount() - 1 && !item->text().isEmpty())
            ui->grdIn->setRowCount(ui->grdIn->rowCount() + 1);
        SetColParams();
    });
}

// Asks the server for the database's encoding without waiting. The pending flag makes Loading()
// true until the answer is in, and it is cleared on an error too, since otherwise one failed query
// would block the buttons for good.
void TfrmDataGenerate::readEncoding()
{
    m_isSJIS = false;
    m_encodingPending = true;
    m_owner->Session().Connection()->sendAsync(
        QStringLiteral("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = :NAME"),
        {m_owner->Session().Database()}, this, [this](const TkxAsyncResult &result) {
            m_encodingPending = false;
            // Without the encoding a full-width character counts three bytes.
            if (!result.error && !result.rows.isEmpty())
                m_isSJIS = datagen::IsSJISEncoding(result.rows.first().value(0).toString());
        });
}

// Replaces what was typed by the form AbsoluteCount() gives. setText() emits textChanged() again,
// hence the flag around it, and text that already has the right form is left untouched so that the
// cursor does not jump while typing.
void TfrmDataGenerate::absoluteCount(QLineEdit *edit)
{
    if (FChanging)
        return;
    const QString fixed = datagen::AbsoluteCount(edit->text());
    if (fixed == edit->text())
        return;
    FChanging = true;
    edit->setText(fixed);
    FChanging = false;
}

// Input check, runs and the test run.

void TfrmDataGenerate::failInput(const QString &message, QWidget *focus)
{
    AppMessageBox(message, MB_ICONEXCLAMATION);
    // The field has to be on the visible tab before it can take the focus. The record count is the
    // one input on the log tab; a null focus leads to the option tab.
    ui->pagGenerate->setCurrentWidget(focus == ui->txtRecord ? ui->tabLog : ui->tabOption);
    if (focus)
        focus->setFocus();
}

// The element indexes in the order the user sees the rows. If the list shows elements 2, 0, 1 from
// top to bottom, the result is 2, 0, 1.
QVector<int> TfrmDataGenerate::listOrder() const
{
    QVector<int> order;
    for (int row = 0; row < ui->lstColumn->topLevelItemCount(); ++row)
        order.append(elementOf(ui->lstColumn->topLevelItem(row)));
    return order;
}

// Checks the counts and tables the mode needs, then the column rules. The result comes through
// exactly one of two callbacks, possibly long after this method has returned, because fixed values
// are tested on the server. Code that depends on the outcome belongs in the callbacks, not after
// the call.
void TfrmDataGenerate::InputCheck(std::function<void()> passed, std::function<void()> refused)
{
    const datagen::TGenMode mode = Mode();
    // Blank and non-numeric text converts to 0 and is refused together with 0 itself, so one
    // comparison covers them.
    const auto below1 = [](const QLineEdit *edit) { return edit->text().trimmed().toLongLong() < 1; };
    const auto fail = [this, &refused](const QString &message, QWidget *focus) {
        failInput(message, focus);
        if (refused)
            refused();
    };
    if (mode == datagen::gmNormal && below1(ui->txtCount))
        return fail(QStringLiteral("作成件数を入力して下さい。"), ui->txtCount);
    if (mode == datagen::gmMaster) {
        for (QComboBox *combo : {ui->cmbMasterSchema, ui->cmbMasterTable})
            if (combo->currentText().trimmed().isEmpty())
                return fail(QStringLiteral("親テーブルを指定して下さい。"), combo);
        for (QLineEdit *edit : {ui->txtCountFrom, ui->txtCountTo})
            if (below1(edit))
                return fail(QStringLiteral("作成件数を入力して下さい。"), edit);
    }
    // Generated updates need the primary key to find their rows. No field is at fault here, so no
    // control gets the focus.
    if (mode == datagen::gmUpdate && m_table.Primary.isEmpty())
        return fail(QStringLiteral("主キーのないテーブルのUPDATEは行えません。"), nullptr);
    checkRules(std::make_shared<QHash<QString, bool>>(), std::move(passed), std::move(refused));
}

namespace {

// A fixed value whose test has not been answered yet stops the rules' check.
struct TFixedValueAsked
{
    QStringList lines;
};

} // namespace

// CheckRules() wants each fixed value's verdict at once, but the server answers later. An unknown
// value therefore leaves the check by an exception, its test is sent, and the answer starts the
// check over. With two different values, the first pass asks for one, the second for the other and
// the third runs through. Each round adds an answer, so the rounds come to an end.
void TfrmDataGenerate::checkRules(std::shared_ptr<QHash<QString, bool>> answered, std::function<void()> passed,
                                  std::function<void()> refused)
{
    // The rules are checked from the first again once each fixed value's
    // test has answered, the answers standing in for the tests made.
    std::optional<datagen::TRuleProblem> problem;
    try {
        problem = datagen::CheckRules(m_table, listOrder(), Mode() == datagen::gmUpdate,
                                      [&answered](const QStringList &lines) {
                                          // The joined lines are the key, so two columns with the
                                          // same fixed value cost one test between them.
                                          const auto known = answered->constFind(lines.join(QLatin1Char('\n')));
                                          if (known == answered->constEnd())
                                              throw TFixedValueAsked{lines};
                                          return known.value();
                                      });
    } catch (const TFixedValueAsked &asked) {
        TkxConnection *connection = m_owner->Session().Connection();
        if (!connection) {
            if (refused)
                refused();
            throw Exception(QStringLiteral("接続が閉じられています。"));
        }
        // Set before the statement goes, so the button handlers refuse a second start and Escape
        // reaches StopRun() while the answer is awaited.
        m_checking = true;
        showEscapeHint();
        setCommandsEnabled(false);
        setCursor(Qt::BusyCursor);
        datagen::FixedValueValidAsync(
            *connection, asked.lines, this,
            [this, answered, key = asked.lines.join(QLatin1Char('\n')), passed, refused](bool valid,
                                                                                         std::exception_ptr failure) {
                m_checking = false;
                showEscapeHint();
                unsetCursor();
                setCommandsEnabled(true);
                ModeChanged();
                if (failure) {
                    // Escape ends the check without a word.
                    if (refused)
                        refused();
                    if (!kxdb::IsCancel(failure))
                        ShowFailure(failure);
                    return;
                }
                answered->insert(key, valid);
                // This runs from the event loop, outside the RunShowingErrors() of the click, so
                // errors of the next round need a guard of their own.
                RunShowingErrors([&] { checkRules(answered, passed, refused); });
            });
        return;
    }
    if (!problem) {
        passed();
        return;
    }
    // The failing row is shown selected while the message is up.
    if (!problem->AtStrDigit)
        ui->pagGenerate->setCurrentWidget(ui->tabOption);
    // Looks for the row by its element index, since the list may be sorted differently. A problem
    // that concerns no single column has a negative index and leaves the selection as it is.
    for (int row = 0; row < ui->lstColumn->topLevelItemCount() && problem->Column >= 0; ++row)
        if (elementOf(ui->lstColumn->topLevelItem(row)) == problem->Column)
            ui->lstColumn->setCurrentItem(ui->lstColumn->topLevelItem(row));
    AppMessageBox(problem->Message, MB_ICONEXCLAMATION);
    if (problem->AtStrDigit) {
        if (QWidget *digits = findChild<QWidget *>(QStringLiteral("txtStrDigit")))
            digits->setFocus();
    } else {
        ui->lstColumn->setFocus();
    }
    if (refused)
        refused();
}

// Stores the present settings under the table's name, for LoadParams() to offer the next time. It
// is called after the check has passed, so refused input does not replace the stored settings.
void TfrmDataGenerate::SaveParams()
{
    const QString path = datagen::SettingsPath(AppDataDir, m_table.Table);
    if (path.isEmpty())
        return;
    datagen::TGenSettings settings;
    settings.Mode = int(Mode());
    settings.Count = ui->txtCount->text();
    settings.MastOwner = ui->cmbMasterSchema->currentText();
    settings.MastTable = ui->cmbMasterTable->currentText();
    settings.CountFrom = ui->txtCountFrom->text();
    settings.CountTo = ui->txtCountTo->text();
    settings.UpdWhere = ui->txtWhere->toPlainText();
    // A file that cannot be written leaves the run going.
    if (auto file = datagen::SettingsFile(path, settings, m_table.ColParams))
        SaveFileAside(this, std::move(*file), [](const TkxFileSaved &) {});
}

// Collects the run's values into a plain copy that can go to another thread, which must not read
// the window's controls. Count fields the mode does not use may be blank and then come out as 0.
datagen::TGenRunSettings TfrmDataGenerate::runSettings() const
{
    datagen::TGenRunSettings s;
    s.Mode = Mode();
    s.Count = ui->txtCount->text().trimmed().toLongLong();
    s.ParentSchema = ui->cmbMasterSchema->currentText();
    s.ParentTable = ui->cmbMasterTable->currentText();
    s.CountFrom = ui->txtCountFrom->text().trimmed().toInt();
    s.CountTo = ui->txtCountTo->text().trimmed().toInt();
    s.Where = ui->txtWhere->toPlainText().trimmed();
    s.CommitCount = AppOption.DataGenCommit;
    s.IsSJIS = m_isSJIS;
    s.DateFormat = AppOption.DateFormat;
    s.TimeFormat = AppOption.TimeFormat;
    // Drawn anew for each call, so a test and the run after it get separate seeds and the rows
    // shown by the test are a sample, not a preview of the very rows to come.
    s.Seed = std::random_device()();
    return s;
}

void TfrmDataGenerate::showEscapeHint()
{
    m_escapeHint->setVisible(Running() || m_testing || m_checking);
}

// Disabling lstColumn and grpOption keeps the rules and options from being edited while a check,
// test or run is under way. The exit button is left out on purpose, as closing must stay possible.
void TfrmDataGenerate::setCommandsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ui->btnExec, ui->btnTest, ui->btnReload, ui->grpOption, ui->pnlBottom, ui->lstColumn})
        w->setEnabled(enabled);
}

// While a slice is queued, new lines just join the backlog. Showing them at once would start
// another slice ahead of the one already waiting.
void TfrmDataGenerate::appendLog(const QStringList &lines)
{
    m_logBacklog += lines;
    if (!m_logSliceQueued)
        showLog(false);
}

// Moves lines from the backlog to the log, a slice at a time, or the whole of it when "all" is
// true, as at the end of a run. The caret then goes to the last line to keep it in view.
void TfrmDataGenerate::showLog(bool all)
{
    // A long backlog (the lines of a fast run that came while the window
    // waited) goes in slices of a few milliseconds, the rest behind what
    // else waits for the event loop.
    constexpr qint64 SliceMs = 20;
    QElapsedTimer clock;
    clock.start();
    qsizetype shown = 0;
    // At least one line is shown per slice, however slow adding it is, so the backlog is certain
    // to shrink and the queued calls come to an end.
    while (shown < m_logBacklog.size() && (all || shown == 0 || clock.elapsed() < SliceMs))
        ui->txtLog->Lines()->Add(m_logBacklog.at(shown++));
    m_logBacklog.remove(0, shown);
    if (shown > 0) {
        ui->txtLog->SetRowCol(std::max(0, ui->txtLog->ListCount() - 1), 0);
        ui->txtLog->ScrollCaretIntoView();
    }
    if (m_logBacklog.isEmpty() || m_logSliceQueued)
        return;
    // At most one continuation is queued at a time. One left over after a call with "all" finds an
    // empty backlog and does nothing.
    m_logSliceQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_logSliceQueued = false;
        showLog(false);
    }, Qt::QueuedConnection);
}

namespace {

// The run's side of the window: log lines queued to it, Escape read from the
// shared flag, the error question asked by it while the run waits.
class TWindowRunHost : public datagen::IGenRunHost
{
public:
    TWindowRunHost(std::function<void(const QStringList &)> log, std::function<bool()> stopped,
                   std::function<datagen::TGenAnswer(const QString &)> ask)
        : m_log(std::move(log)), m_stopped(std::move(stopped)), m_ask(std::move(ask))
    {
    }
    void Log(const QStringList &lines) override { m_log(lines); }
    bool Stopped() override { return m_stopped(); }
    datagen::TGenAnswer AskContinue(const QString &question) override { return m_ask(question); }

private:
    std::function<void(const QStringList &)> m_log;
    std::function<bool()> m_stopped;
    std::function<datagen::TGenAnswer(const QString &)> m_ask;
};

} // namespace

// A click is ignored while anything else is going on. The check may finish later, so the actual
// start sits in startAfterCheck(), which is reached through the callback.
void TfrmDataGenerate::btnExecClick()
{
    if (Running() || m_testing || m_checking || Loading())
        return;
    InputCheck([this] { startAfterCheck(); });
}

// Asks for confirmation, switches to the log and prepares the run. m_run is created here, before
// the search path is read, so the window already counts as running and Escape works during that
// read.
void TfrmDataGenerate::startAfterCheck()
{
    const bool update = Mode() == datagen::gmUpdate;
    if (AppMessageBox(update ? QStringLiteral("データを更新します。よろしいですか？")
                             : QStringLiteral("データを生成します。よろしいですか？"),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    SaveParams();
    ui->pagGenerate->setCurrentWidget(ui->tabLog);
    fraData->hide();
    ui->txtLog->show();
    ui->txtLog->Lines()->Clear();

    // The templates are loaded into this copy, and the run works on it too. m_table stays as it is
    // for the window, whatever happens to it while the run goes on.
    datagen::TGenTable table = m_table;
    datagen::LoadTemplates(table, QDir(AppDataDir).filePath(QStringLiteral("DATAGEN")));
    const datagen::TGenRunSettings settings = runSettings();
    TkxConnection &owner = *m_owner->Session().Connection();
    const TkxConnectionParams params = owner.Params();

    m_run = std::make_shared<TRunShared>();
    showEscapeHint();
    setCommandsEnabled(false);
    // The main window's status line says how to stop the run.
    SetLoopMessage(0, 0);
    // The run's session finds what the user's finds: the search path is read
    // without a local wait, and the run starts once it is in (Escape
    // meanwhile cancels the read and stops the run at its start).
    owner.sendAsync(QStringLiteral("SELECT current_setting('search_path')"), {}, this,
                    [this, table, settings, params](const TkxAsyncResult &answer) {
                        QString searchPath;
                        // A failed read is logged and leaves searchPath empty. The run starts all
                        // the same, on the search path the new session has by default.
                        RunLoggingErrors("search path", [&] {
                            if (answer.error)
                                std::rethrow_exception(answer.error);
                            if (!answer.rows.isEmpty())
                                searchPath = answer.rows.first().value(0).toString();
                        });
                        startRun(table, settings, params, searchPath);
                    });
}

// Starts the job on the runner's thread. Three functions make up its link to the window: log
// lines, the stop test and the error question. They capture the shared block by value and not the
// window, so the job can go on when the window has been destroyed.
void TfrmDataGenerate::startRun(const datagen::TGenTable &table, const datagen::TGenRunSettings &settings,
                                const TkxConnectionParams &params, const QString &searchPath)
{
    const std::shared_ptr<TRunShared> shared = m_run;
    // The job has the run's values, its own connection and the shared state;
    // the window hears from it through the run's reports and its end.
    m_runner->Start([shared, table, settings, params, searchPath](const TkxBackgroundRun::TJob &job) {
        TWindowRunHost host(
            [shared, job](const QStringList &lines) {
                std::lock_guard lock(shared->mutex);
                shared->log += lines;
                // One report stands for all lines collected until the window fetches them. If
                // three batches arrive before that, the window gets one report and takes the three
                // together, so a fast run does not flood the event loop.
                if (shared->logPosted)
                    return;
                shared->logPosted = true;
                job.Report(int(TRunNews::Log));
            },
            [shared, job] { return shared->stop.load() || job.Stopped(); },
            [shared, job](const QString &question) {
                std::unique_lock lock(shared->mutex);
                shared->question = question;
                shared->hasAnswer = false;
                job.Report(int(TRunNews::Question));
                // The run stands still here until the window answers or the stop flag is set.
                // wait() gives up the mutex meanwhile, which lets runReported() take it to read
                // the question and store the answer. Leaving without an answer means stop.
                shared->answered.wait(lock, [&] { return shared->hasAnswer || shared->stop.load(); });
                if (!shared->hasAnswer)
                    return datagen::TGenAnswer::Stop;
                return shared->answer == 2   ? datagen::TGenAnswer::ContinueIgnoring
                       : shared->answer == 1 ? datagen::TGenAnswer::Continue
                                             : datagen::TGenAnswer::Stop;
            });
        datagen::TGenRunResult result;
        // The job opens its own connection, so its COMMITs and rollbacks do not touch the session
        // the user works in, and that session stays free during the run.
        TkxConnection connection;
        connection.Params() = params;
        try {
            connection.Open();
            // With false as the last argument the setting holds for the session and not just for
            // the current transaction, so it lasts across the run's COMMITs.
            if (!searchPath.isEmpty())
                connection.ExecSQL(QStringLiteral("SELECT set_config('search_path', :PATH, false)"), {searchPath});
            result = datagen::RunInsert(connection, table, settings, host);
        } catch (const std::exception &e) {
            // An exception is turned into a result here, because the end callback takes its
            // message from the shared result and ignores the exception passed to it.
            result.End = datagen::TGenRunEnd::Failed;
            const auto *db = dynamic_cast<const EkxDBError *>(&e);
            result.Error = db ? db->message() : QString::fromUtf8(e.what());
        }
        try {
            connection.Close();
        } catch (...) {
            // the run has ended either way
        }
        std::lock_guard lock(shared->mutex);
        shared->result = result;
    }, [this, shared](std::exception_ptr) {
        datagen::TGenRunResult result;
        {
            std::lock_guard lock(shared->mutex);
            result = shared->result;
        }
        // The window is put in order before any message box, and runEnded comes after the message.
        // Closing comes last, since nothing of the window should be used once it has been asked to
        // close.
        runFinished();
        if (result.End == datagen::TGenRunEnd::WhereFailed)
            AppMessageBox(QStringLiteral("エラーが発生しました。WHERE句の指定に誤りがないかご確認ください。"), MB_ICONSTOP);
        else if (result.End == datagen::TGenRunEnd::Failed)
            AppMessageBox(result.Error, MB_ICONSTOP);
        emit runEnded();
        if (m_closeAfterRun)
            close();
    });
}

// Takes the run's news on the window's side. For log lines it empties the shared list; for a
// question it shows the box and hands back 0 to stop, 1 to continue or 2 to continue and ignore
// further errors. News that comes after m_run was reset is dropped.
void TfrmDataGenerate::runReported(const QVariant &news)
{
    const std::shared_ptr<TRunShared> shared = m_run;
    if (!shared)
        return;
    if (TRunNews(news.toInt()) == TRunNews::Log) {
        QStringList lines;
        {
            std::lock_guard lock(shared->mutex);
            // The swap and the reset of logPosted belong under one lock: lines added afterwards
            // find the flag cleared and send a new report, so none are left lying. Showing them
            // happens outside the lock, so the run does not wait for the log control.
            lines.swap(shared->log);
            shared->logPosted = false;
        }
        appendLog(lines);
        return;
    }
    // The question is copied so that the mutex is free while the box is open. Holding it would
    // block StopRun() and the destructor, both of which need it.
    QString question;
    {
        std::lock_guard lock(shared->mutex);
        question = shared->question;
    }
    int answer = 0;
    if (!shared->stop) {
        bool ignore = false;
        const int button = AppMessageBoxCheck(question, MB_YESNO | MB_ICONWARNING,
                                              {TkxCheckItem{QStringLiteral("以降のエラーを無視する"), &ignore}});
        // Any button but Yes stops the run, whatever the check box says; with Yes the box decides
        // between 2 and 1.
        answer = button != IDYES ? 0 : ignore ? 2 : 1;
    }
    // The window may have gone while it asked (nothing of it is used after
    // the question): the run, stopped by that, takes no answer.
    if (shared->stop)
        answer = 0;
    // The answer is stored before hasAnswer is set, and both under the mutex, since the waiting
    // run tests hasAnswer to decide whether an answer is there to read.
    std::lock_guard lock(shared->mutex);
    shared->answer = answer;
    shared->hasAnswer = true;
    shared->answered.notify_all();
}

// Returns the window to its idle state. Resetting m_run lets go of the window's reference alone;
// the end callback holds its own and can still read the result.
void TfrmDataGenerate::runFinished()
{
    showLog(true); // the run's last lines before what its end says
    m_run.reset();
    showEscapeHint();
    if (IKxMainWindow *main = MainWindow())
        main->SetDefMessage();
    setCommandsEnabled(true);
    ModeChanged();
}

// Asks whatever is going on to stop and returns at once; the end comes through the usual
// callbacks. Cancelling the session's statement covers the check, the test and the read before a
// run. The run itself has another connection and is stopped by the flag.
void TfrmDataGenerate::StopRun()
{
    m_testStop = true;
    // The check's and the test's statements, and the read before a run.
    if ((m_checking || m_testing) && m_owner->Session().Connection())
        m_owner->Session().Connection()->Cancel(this);
    if (!m_run)
        return;
    if (!m_runner->Running())
        m_owner->Session().Connection()->Cancel(this); // the read before the run
    // The flag is set under the mutex the run waits with. Otherwise it could change just after the
    // run tested it and before it slept, and the wake-up would be missed.
    std::lock_guard lock(m_run->mutex);
    m_run->stop = true;
    m_run->answered.notify_all();
}

// Escape is used up here while there is something to stop, so the base class does not see it. At
// other times it goes on to the base class as usual.
void TfrmDataGenerate::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (Running() || m_testing || m_checking)) {
        StopRun();
        return;
    }
    TkxForm::keyPressEvent(event);
}

// Refuses to close during a run, asks it to stop and remembers the wish. The run's end callback
// calls close() again, and by then m_run has been reset.
bool TfrmDataGenerate::CanClose()
{
    if (!Running())
        return true;
    // The run stops first; the window closes when it has.
    m_closeAfterRun = true;
    StopRun();
    return false;
}

// Unlike the reload button, which refuses a bad record count, this replaces a blank or
// non-positive one by the program's default and goes on.
void TfrmDataGenerate::btnTestClick()
{
    if (Running() || m_testing || m_checking || Loading())
        return;
    if (AppMessageBox(QStringLiteral("データ生成のテストを行い、生成されるデータを表示します。\r\n"
                                     "(実際にテーブルにはデータは生成されません。)よろしいですか？"),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (ui->txtRecord->text().trimmed().toInt() <= 0)
        ui->txtRecord->setText(QString::number(AppOption.TestRecord));
    ExecTest();
}

void TfrmDataGenerate::btnReloadClick()
{
    if (Running() || m_testing || m_checking || Loading())
        return;
    if (ui->txtRecord->text().trimmed().toInt() <= 0) {
        failInput(QStringLiteral("表示件数を入力して下さい。"), ui->txtRecord);
        return;
    }
    ExecTest();
}

// m_testing is set before the check and not after it, so the time in which the check waits for the
// server belongs to the test too. The second callback takes it back when the check refuses; after
// a pass, the end of the test does so.
void TfrmDataGenerate::ExecTest()
{
    if (m_testing)
        return;
    m_testing = true;
    m_testStop = false;
    showEscapeHint();
    InputCheck([this] { RunShowingErrors([this] { startTest(); }); }, [this] {
        m_testing = false;
        showEscapeHint();
    });
}

// Makes a temporary copy of the table, generates up to the given number of rows into it, shows
// them in the data frame and rolls everything back. The steps are functions chained by their
// answers: BEGIN, the copy, its existing rows for an update, the generated rows, then the display.
// Whichever step fails, the chain leads to "finish", the one place that ends the test.
void TfrmDataGenerate::startTest()
{
    const qint64 limit = ui->txtRecord->text().trimmed().toLongLong();
    SaveParams();
    ui->txtLog->hide();
    fraData->show();
    ui->pagGenerate->setCurrentWidget(ui->tabLog);

    // A temporary copy: nothing is left in the user's schema even after a
    // crash, and no CREATE right is needed.
    const QString copy = QuoteName(m_table.Table.left(19) + QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmmss")));
    // The copy is created under its bare name, as TEMPORARY already decides the schema, and
    // addressed through pg_temp afterwards, so the name cannot lead to a table in another schema.
    const QString target = QStringLiteral("pg_temp.") + copy;
    const QString source = QuoteRawName(m_table.Schema) + QLatin1Char('.') + QuoteRawName(m_table.Table);
    TkxConnection *connection = m_owner->Session().Connection();
    if (!connection) {
        m_testing = false;
        showEscapeHint();
        throw Exception(QStringLiteral("接続が閉じられています。"));
    }
    datagen::TGenTable table = m_table;
    datagen::LoadTemplates(table, QDir(AppDataDir).filePath(QStringLiteral("DATAGEN")));
    const datagen::TGenRunSettings settings = runSettings();

    setCommandsEnabled(false);
    setCursor(Qt::BusyCursor);
    // The test's statements go one after the other from the answers, in a
    // transaction of their own (a savepoint inside an open block) that is
    // always rolled back, which drops the copy; other windows' statements
    // wait meanwhile, the frame's read of the copy passing as the window's.
    // Should the window go first, the transaction is rolled back as it goes.
    m_testHold.emplace(*connection, this);
    auto *keeper = new TkxTransactionKeeper(*connection, this);
    // Both the window and the keeper can go while an answer is on its way. The functions below
    // hold these guarded pointers, which turn null by themselves, and test them before going on.
    const QPointer<TkxTransactionKeeper> begun(keeper);
    const QPointer<TfrmDataGenerate> self(this);
    // Ends the test: the rollback, the copy dropped in any case once the
    // BEGIN has gone, then the first error shown.
    const auto finish = [self, begun, target](std::exception_ptr error) {
        if (!self)
            return;
        // Noted now, because the keeper may no longer exist when the rollback has been answered
        // and "ended" runs.
        const bool begunThere = begun;
        const auto ended = [self, target, error, begunThere](std::exception_ptr) {
            if (!self)
                return;
            // Lets other windows' statements through again as soon as the rollback is over, before
            // the DROP is sent.
            self->m_testHold.reset();
            TkxConnection *connection = self->m_owner->Session().Connection();
            const auto shown = [self, error](const TkxAsyncResult &) {
                self->m_testing = false;
                self->showEscapeHint();
                self->unsetCursor();
                self->setCommandsEnabled(true);
                self->ModeChanged();
                self->ui->pagGenerate->setCurrentWidget(self->ui->tabLog);
                if (error && !kxdb::IsCancel(error))
                    ShowFailure(error);
                emit self->runEnded();
            };
            if (connection && begunThere)
                connection->sendAsync(QStringLiteral("DROP TABLE IF EXISTS ") + target, {}, self, shown);
            else
                shown({});
        };
        if (begun)
            begun->End(false, ended);
        else
            ended(nullptr);
    };
    // A test stopped before its rows are shown says so on the log page, as
    // a stopped run does; a failure says itself in its message.
    const auto stopped = [this](std::exception_ptr error) {
        fraData->hide();
        ui->txtLog->show();
        ui->txtLog->Lines()->Clear();
        if (!error || kxdb::IsCancel(error))
            appendLog({QStringLiteral("処理を中断しました。")});
    };
    const auto showCopy = [self, target, finish] {
        TfraData *frame = self->fraData;
        frame->Query()->CloseWithoutWait(); // rows still coming are dropped behind the reopen
        frame->SetSQL(QStringLiteral("SELECT * FROM ") + target);
        frame->Prepare();
        frame->Open([self, finish](std::exception_ptr error) {
            // The rows are read whole before the copy goes.
            if (error || !self) {
                finish(error);
                return;
            }
            // "finish" is the completion for success and failure alike. The rollback removes the
            // copy, so it must wait until the last row has been fetched.
            self->fraData->Query()->FetchAllAsync(self, {}, finish);
        });
    };
    // Generates the test rows on the keeper's connection, inside its transaction. The stop test
    // looks at m_testStop, which StopRun() sets, so Escape also works between two statements.
    const auto rows = [self, begun, table, settings, target, limit, finish, stopped, showCopy] {
        if (!begun)
            return;
        datagen::RunTestRowsAsync(*begun->Connection(), table, settings, target, limit, begun,
                                  [self] { return self && self->m_testStop.load(); },
                                  [self, finish, stopped, showCopy](bool made, std::exception_ptr error) {
                                      if (!self)
                                          return;
                                      if (!made || error) {
                                          if (!made)
                                              stopped(error);
                                          finish(error);
                                          return;
                                      }
                                      showCopy();
                                  });
    };
    connection->StartTransactionAsync(keeper, [self, begun, copy, target, source, settings, limit, finish, stopped,
                                                rows](std::exception_ptr failure) {
        if (!begun)
            return;
        if (failure) {
            // BEGIN has failed, so there is nothing to roll back. Deleting the keeper makes
            // "begun" null, and "finish" then leaves out both the rollback and the DROP.
            delete begun.data();
            stopped(failure);
            finish(failure);
            return;
        }
        TkxConnection &c = *begun->Connection();
        // WITH NO DATA copies the column names and types but no rows. A table made this way has
        // none of the source's constraints, defaults or indexes, so the test does not run into key
        // violations.
        c.sendAsync(QStringLiteral("CREATE TEMPORARY TABLE %1 AS SELECT * FROM %2 WITH NO DATA").arg(copy, source), {},
                    begun, [begun, settings, target, source, limit, finish, stopped, rows](const TkxAsyncResult &r) {
                        if (r.error) {
                            if (kxdb::IsCancel(r.error))
                                stopped(r.error);
                            finish(r.error);
                            return;
                        }
                        // New rows can go straight into the empty copy. An update needs rows to
                        // change, so for that mode the copy first takes up to "limit" rows of the
                        // source; with a limit of 10 and 4 rows in the table, it gets 4.
                        if (settings.Mode != datagen::gmUpdate) {
                            rows();
                            return;
                        }
                        begun->Connection()->sendAsync(
                            QStringLiteral("INSERT INTO %1 SELECT * FROM %2 LIMIT %3").arg(target, source, QString::number(limit)),
                            {}, begun, [finish, stopped, rows](const TkxAsyncResult &r) {
                                if (r.error) {
                                    if (kxdb::IsCancel(r.error))
                                        stopped(r.error);
                                    finish(r.error);
                                    return;
                                }
                                rows();
                            });
                    });
    });
}
