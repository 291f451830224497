#include "sqlwindow/fsql.h"

#include "ui_fsql.h"

#include "browser/connectioncombo.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "controls/errorword.h"
#include "controls/kxdbgrid.h"
#include "controls/kxdbgridh.h"
#include "controls/frmprint.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxstringgrid.h"
#include "core/encodings.h"
#include "core/asyncload.h"
#include "core/backgroundrun.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/kxwidgetpresenter.h"
#include "core/messagedialogs.h"
#include "core/recparam.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "frames/typepicklist.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "frames/rdata.h"
#include "frames/rexplan.h"
#include "core/sqlhistory.h"
#include "sqlwindow/frmsqllog.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxsqlscan.h"
#include "platform/rtl/kxexception.h"
#include "sqlwindow/fsqlbldc.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/sqldesigner.h"
#include "sqlwindow/sqlstatements.h"
#include "sqlwindow/sqlwindowsupport.h"
#include "browser/workspaceview.h"
#include "controls/kxlistview.h"
#include "core/objecttypes.h"

#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace fsql {

const char *const kSqlFileFilter = "SQLファイル(*.sql)|*.sql|テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*";

// The user a connection window logged on as (none without a window).
QString logonUser(IKxConnectionWindow *form)
{
    return form ? form->Session().Connection()->Params().Values(QStringLiteral("User_Name")) : QString();
}

void openForReading(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイル %1 を開けません。%2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

// A text file read whole in the option encoding (a leading mark of that
// encoding is skipped). Raises when the file cannot be read.
QString readOptionEncodedFile(const QString &fileName)
{
    QFile file(fileName);
    openForReading(file);
    QByteArray bytes = file.readAll();
    const TkxEncoding encoding = GetOptionEncoding();
    const QByteArray mark = encoding.preamble();
    if (!mark.isEmpty() && bytes.startsWith(mark))
        bytes.remove(0, mark.size());
    return encoding.decode(bytes);
}

constexpr qint64 kReadBlock = qint64(1) << 20;

// About how many lines the files hold, for the room of the editor's rows:
// their LF bytes, up to the first file that cannot be opened.
qsizetype lineFeedCount(const QStringList &fileNames)
{
    qsizetype count = 0;
    QByteArray block(kReadBlock, Qt::Uninitialized);
    for (const QString &name : fileNames) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            break;
        qint64 n = 0;
        while ((n = file.read(block.data(), kReadBlock)) > 0)
            count += std::count(block.cbegin(), block.cbegin() + n, '\n');
    }
    return count;
}

// A text file read in the option encoding as readOptionEncodedFile reads it,
// handed to `piece` a block at a time so that neither its bytes nor its text
// is held whole. In the one-byte-unit encodings a block is cut after its last
// LF, where decoding starts afresh, so every piece decodes as it would in the
// whole text; UTF-7, whose state runs across lines, is read whole. Raises when
// the file cannot be read.
template <class Piece>
void readOptionEncodedBlocks(const QString &fileName, Piece &&piece)
{
    const TkxEncoding encoding = GetOptionEncoding();
    if (encoding.kind() == TkxEncodingKind::Utf7) {
        piece(readOptionEncodedFile(fileName));
        return;
    }
    QFile file(fileName);
    openForReading(file);
    const bool wide = encoding.kind() == TkxEncodingKind::Utf16LE || encoding.kind() == TkxEncodingKind::Utf16BE;
    const QByteArray mark = encoding.preamble();
    TkxTextDecoder decoder(encoding);
    QByteArray bytes; // the bytes after the last LF so far, then the next block
    for (bool first = true;; first = false) {
        const QByteArray block = file.read(kReadBlock);
        bytes += block;
        if (first && !mark.isEmpty() && bytes.startsWith(mark))
            bytes.remove(0, mark.size());
        if (block.isEmpty()) {
            piece(decoder.decode(bytes) + decoder.flush());
            return;
        }
        const qsizetype lineFeed = wide ? -1 : bytes.lastIndexOf('\n');
        if (lineFeed < 0) {
            piece(decoder.decode(bytes));
            bytes.clear();
        } else {
            piece(decoder.decode(bytes.first(lineFeed + 1)));
            bytes.remove(0, lineFeed + 1);
        }
    }
}

// Ends a text that is to be followed by another with a line break, as the
// editor's lines would end it: a final CR gets its LF (so that a following
// LF is a line break of its own), a text without a final break gets CR LF.
void endWithLineBreak(QString &text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('\n')))
        return;
    text += text.endsWith(QLatin1Char('\r')) ? QStringLiteral("\n") : QStringLiteral("\r\n");
}

// The first characters of the editor's text, at most `limit`: the row
// texts with CR LF after each row that ends a line, read only as far as
// needed, so that the cost does not grow with the text.
QString textStart(const TEditor &editor, int limit)
{
    QString start;
    for (int row = 0; row < editor.ListCount() && start.size() < limit; ++row) {
        start += QStringView(editor.ListString(row)).left(limit - start.size());
        if (editor.ListRow(row) == raCrlf)
            start += QLatin1String("\r\n");
    }
    return start.left(limit);
}

QStringList sortedByName(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// Appends the files in case-insensitive name order to `text`, each from a
// line of its own; stops at the first file that cannot be read (what was
// read before it stays) and returns its failure.
std::exception_ptr appendFiles(QString &text, const QStringList &fileNames)
{
    try {
        for (const QString &name : sortedByName(fileNames)) {
            endWithLineBreak(text);
            text += readOptionEncodedFile(name);
        }
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// An open dialog in which several files may be chosen. A presenter that
// shows no dialog answers with one file name per line.
bool promptForFiles(TkxFileRequest &request, QStringList &names)
{
    if (!dynamic_cast<TkxWidgetPresenter *>(&DialogPresenter())) {
        if (!PromptForFile(request))
            return false;
        names = request.fileName.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return !names.isEmpty();
    }
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(FileDialogFilters(request.filter));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    names = dialog.selectedFiles();
    return !names.isEmpty();
}

// History entries of runs wait until the window has painted what the run
// brought: writing one (entry, index and their syncs, off this thread) would
// otherwise compete with the first page. An entry is queued when its run's
// first statement has ended; the next update request of the window that
// queued it (the paint of that state) posts a low-priority event that stores
// every queued entry, in order (StoreSqlLog). A timer (tmrHistoryPaintWait, a
// child of the application's writer) stores them if no paint comes, and
// readers of the history store them first.
class PendingHistory : public QObject
{
public:
    static PendingHistory &instance()
    {
        static QPointer<PendingHistory> writer;
        if (!writer) {
            writer = new PendingHistory(qApp);
            connect(qApp, &QCoreApplication::aboutToQuit, writer.data(), [] { instance().write(); });
        }
        return *writer;
    }

    void queue(QWidget *window, std::function<void()> store)
    {
        m_entries.push_back(std::move(store));
        if (QWidget *top = window ? window->window() : nullptr; top && !m_watched.contains(top)) {
            m_watched << top;
            top->installEventFilter(this);
        }
        m_fallback->start();
    }

    void write()
    {
        m_fallback->stop();
        unwatch();
        // A window's store hook may run the event loop (and a paint queue
        // more): the list is taken first.
        const std::vector<std::function<void()>> entries = std::exchange(m_entries, {});
        for (const auto &store : entries)
            store();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && !m_entries.empty()) {
            unwatch();
            // Posted now, it is handled after the paint this request starts.
            QCoreApplication::postEvent(this, new QEvent(WriteEvent), Qt::LowEventPriority);
        }
        return QObject::eventFilter(watched, event);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == WriteEvent) {
            write();
            return true;
        }
        return QObject::event(event);
    }

private:
    static constexpr QEvent::Type WriteEvent = QEvent::Type(QEvent::User + 0x5a1);

    explicit PendingHistory(QObject *parent) : QObject(parent)
    {
        m_fallback->setObjectName(QStringLiteral("tmrHistoryPaintWait"));
        m_fallback->setSingleShot(true);
        m_fallback->setInterval(500);
        connect(m_fallback, &QTimer::timeout, this, [this] { write(); });
    }

    void unwatch()
    {
        for (const QPointer<QWidget> &w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
        m_watched.clear();
    }

    std::vector<std::function<void()>> m_entries;
    QList<QPointer<QWidget>> m_watched;
    QTimer *m_fallback = new QTimer(this);
};

} // namespace fsql

using namespace fsql;

TfrmSQL::TfrmSQL(QWidget *AOwner) : TkxForm(SqlWindowOwner(AOwner)), ui(std::make_unique<Ui::TfrmSQL>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmSQL"));
    setProperty(kxHelpContextProperty, 30100);
    if (IKxConnectionWindow *conn = AsConnectionWindow(AOwner))
        SetOwnerForm(conn);

    // The editor frame left of the bind-variable grid.
    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    ui->splParam->insertWidget(0, fraMemo);
    ui->splParam->setStretchFactor(0, 1);
    txtSQL = fraMemo->Memo();
    txtSQL->installEventFilter(this);
    txtSQL->viewport()->installEventFilter(this); // files dropped onto the editor

    ui->grdParam->setColCount(3);
    ui->grdParam->setRowCount(2);
    ui->grdParam->setFixedRows(1);
    ui->grdParam->setOptions(TGridOptions(goEditing) | goColSizing);
    ui->grdParam->OnSelectCell = [this](TkxStringGrid *, int ACol, int ARow, bool &CanSelect) {
        grdParamSelectCell(ACol, ARow, CanSelect);
    };
    ui->grdParam->OnGetPickListitems = [this](int ACol, int ARow, QStringList &Items) {
        grdParamGetPickListitems(ACol, ARow, Items);
    };
    // The name column reads as a label: button face, window text.
    ui->grdParam->OnDrawCell = [](TkxStringGrid *grid, int ACol, int ARow, QPainter *painter, const QRect &rect, bool) {
        if (ARow < grid->FixedRows() || ACol != 0)
            return;
        painter->fillRect(rect, grid->palette().color(QPalette::Button));
        painter->setPen(grid->palette().color(QPalette::WindowText));
        painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, grid->Cells(ACol, ARow));
    };

    SetConnectionComboStyle(ui->cmbDBName);
    // The selector narrows with the window instead of widening it to its
    // longest connection text.
    ui->cmbDBName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui->cmbDBName->setMinimumContentsLength(12);

    fraData = new TfraData(this, dokSQL, ui->tabData);
    ui->layData->addWidget(fraData);
    fraData->SetTableName(QStringLiteral("SQL"));
    // An output that wants the latest data runs the statement again.
    fraData->ReloadResult = [this](std::function<void()> then) { rerunForOutput(fraData, std::move(then)); };

    qrySQL = new TkxQuery(this);
    qrySQL->setObjectName(QStringLiteral("qrySQL"));

    buildActions();
    buildDesignPane();

    // Construction proper.
    CreateTaskButton();
    SetTaskIcon(10);
    setAcceptDrops(true);
    FLog = -1;
    L_tstrTypLst.clear();
    // The explain pane and the history list.
    fraExplan = new TfraExplan(this, ui->tabExplan);
    ui->layExplan->addWidget(fraExplan);
    StoreHistory = [](const QStringList &lines, bool byteOrderMark) { StoreSqlLog(lines, byteOrderMark); };
    ShowHistoryList = [](TfrmSQL *w) { return TfrmSQLLog::ShowWindow(w); };
    ExplainStatement = [](TfrmSQL *w, const QString &statement, const TkxParams &params) {
        w->fraExplan->SetSQL(statement, params);
        const QPointer<TfrmSQL> window(w);
        w->fraExplan->ShowPlan([window](std::exception_ptr error) {
            if (window && error)
                window->explainFailed(error);
        });
    };
    fillConnectionSelector();
    const int index = GetItemIndexHasSessionID(ui->cmbDBName, ConnectionWindow() ? ConnectionWindow()->SessionID() : 0);
    ui->cmbDBName->setCurrentIndex(index);
    if (index >= 0)
        cmbDBNameSelect();
    else if (ConnectionWindow())
        bindConnection(ConnectionWindow());

    // What the form's creation handler does.
    fraMemo->ShowData();
    ShowResultPanel(false);
    ShowWindow();
    if (QMdiSubWindow *sub = SubWindow()) {
        // Filters run newest first: these see the layout requests before the
        // sub-window's own handling (see eventFilter).
        installEventFilter(this);
        sub->installEventFilter(this);
    }
    txtSQL->setFocus();
    updateActions();
}

TfrmSQL::FrameLimits TfrmSQL::frameLimits() const
{
    const QMdiSubWindow *sub = SubWindow();
    return {minimumSizeHint(), minimumSize(), maximumSize(), sub ? sub->windowTitle() : QString(),
            sub ? sub->windowState() : Qt::WindowStates()};
}

// The state of a run between its statements.
struct TfrmSQL::Run
{
    QList<TSqlStatement> statements;
    int next = 0;
    int workingLineCount = 0;
    bool noFurtherDialogs = false;
    double timeTotal = 0;
    // The statement on its way.
    TSqlStatement statement;
    QPointer<TfraData> frame;
    bool isSelect = false;
    bool linesFollow = false;
    QElapsedTimer started;
    QMetaObject::Connection queryGone;
};

TfrmSQL::~TfrmSQL()
{
    // Its frames' queries go with the window's widgets, after its own
    // members: a run still on its way must not hear of them.
    if (m_run)
        QObject::disconnect(m_run->queryGone);
    if (!qApp)
        return;
    qApp->removeEventFilter(this);
    // A window's entries are written before it goes (to the work folder and
    // with the size the program has now).
    queueHistory();
    WritePendingHistory();
}

// ---------------------------------------------------------------- set-up

void TfrmSQL::buildActions()
{
    struct Row
    {
        QAction *Ui::TfrmSQL::*action;
        int image;
        void (TfrmSQL::*handler)();
    };
    const Row rows[] = {
        {&Ui::TfrmSQL::actExec, 28, &TfrmSQL::actExecExecute},
        {&Ui::TfrmSQL::actPrev, 29, &TfrmSQL::actPrevExecute},
        {&Ui::TfrmSQL::actNext, 30, &TfrmSQL::actNextExecute},
        {&Ui::TfrmSQL::actLog, 86, &TfrmSQL::actLogExecute},
        {&Ui::TfrmSQL::actOpen, 17, &TfrmSQL::actOpenExecute},
        {&Ui::TfrmSQL::actSave, 18, &TfrmSQL::actSaveExecute},
        {&Ui::TfrmSQL::actExit, 42, &TfrmSQL::actExitExecute},
        {&Ui::TfrmSQL::actHideResult, 96, &TfrmSQL::actHideResultExecute},
        {&Ui::TfrmSQL::actOutput, 36, &TfrmSQL::actOutputExecute},
        {&Ui::TfrmSQL::actPrint, 98, &TfrmSQL::actPrintExecute},
    };
    for (const Row &row : rows) {
        QAction *action = (*ui).*(row.action);
        action->setIcon(KxImage(row.image));
        const auto handler = row.handler;
        connect(action, &QAction::triggered, this, ShowingErrors([this, handler] { (this->*handler)(); }));
        addAction(action);
    }
    ui->actExec->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    ui->actExec->setShortcutContext(Qt::WindowShortcut);

    const std::pair<QToolButton *, QAction *> commandButtons[] = {
        {ui->btnExec, ui->actExec}, {ui->btnPrev, ui->actPrev}, {ui->btnNext, ui->actNext},
        {ui->btnLog, ui->actLog},   {ui->btnOutput, ui->actOutput}, {ui->btnExit, ui->actExit}};
    for (const auto &[button, action] : commandButtons) {
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
    }
    ui->btnOpen->setDefaultAction(ui->actOpen);
    ui->btnHideResult->setDefaultAction(ui->actHideResult);
    for (QToolButton *b : {ui->btnOpen, ui->btnHideResult, ui->btnExplan, ui->btnShowDesign})
        b->setAutoRaise(true);
    ui->btnExplan->setIcon(KxImage(112));
    ui->btnShowDesign->setIcon(KxImage(kximg::Sql));
    connect(ui->btnExplan, &QToolButton::clicked, this, ShowingErrors([this] { btnExplanClick(); }));
    connect(ui->btnShowDesign, &QToolButton::clicked, this, ShowingErrors([this] { btnShowDesignClick(); }));

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(ui->actPrint);
    popOutput->addAction(ui->actSave);
    ui->btnOutput->setMenu(popOutput);
    ui->btnOutput->setPopupMode(QToolButton::MenuButtonPopup);

    mnuTool = new QMenu(QStringLiteral("SQL実行(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(ui->actExec);
    mnuTool->addSeparator();
    mnuTool->addAction(ui->actPrev);
    mnuTool->addAction(ui->actNext);
    mnuTool->addAction(ui->actLog);
    mnuTool->addSeparator();
    mnuTool->addAction(ui->actOpen);
    mnuTool->addAction(ui->actSave);
    SetWindowMenu(this, mnuTool);

    connect(ui->cmbDBName, &QComboBox::activated, this, ShowingErrors([this] { cmbDBNameSelect(); }));
    ui->cmbDBName->installEventFilter(this);
    txtSQL->OnChange = [this](TEditor *) {
        updateActions();
        ui->SQLDesign->TextChanged();
    };
}

void TfrmSQL::buildDesignPane()
{
    QFont diagram(AppOption.DiagramFontName, qMax(1, AppOption.DiagramFontSize));
    diagram.setFixedPitch(true);
    ui->SQLDesign->setFont(diagram);
    ui->SQLDesign->Canvas()->resize(1536, 1536);
    ui->grdColumn->setGridMode(geNormal);
    ui->grdColumn->setOptions(TGridOptions(goEditing) | goColSizing);
    QFont gridFont(AppOption.GridFontName, qMax(1, AppOption.GridFontSize));
    gridFont.setFixedPitch(true);
    ui->grdColumn->setFont(gridFont);
    ui->grdColumn->verticalHeader()->setDefaultSectionSize(AppOption.GridFontSize + 6);
    ui->SQLDesign->setGrid(ui->grdColumn);
    ui->SQLDesign->setSQLText(txtSQL);
    ui->grdColumn->setEditStyles(0, gePickList);
    ui->grdColumn->setEditStyles(2, geCheckBox);
    ui->grdColumn->setEditStyles(3, geDropList);
    ui->grdColumn->setEditStyles(5, geDropList);
    ui->grdColumn->setHeader({QStringLiteral("項目名/式"), QStringLiteral("別名"), QStringLiteral("表示"),
                          QStringLiteral("ソート"), QStringLiteral("ソート順序"), QStringLiteral("グルーピング"),
                          QStringLiteral("抽出条件")});
    const int widths[] = {287, 242, 51, 90, 111, 138, 171};
    for (int c = 0; c < 7; ++c)
        ui->grdColumn->setColumnWidth(c, widths[c]);
    ui->grdColumn->Save();
    ui->SQLDesign->OnConnectDblClick = [this](int join) { RunShowingErrors([&] { SQLDesignConnectDblClick(join); }); };
    connect(ui->SQLDesign, &TkxSQLDesigner::SelectedChanged, this, [this] { updateActions(); });
    ui->SQLDesign->Canvas()->setAcceptDrops(true);
    ui->SQLDesign->Canvas()->installEventFilter(this);
    ui->splDesign->installEventFilter(this);

    ui->actInsTable->setIcon(KxImage(39));
    ui->actDelTable->setIcon(KxImage(40));
    connect(ui->actInsTable, &QAction::triggered, this, ShowingErrors([this] { actInsTableExecute(); }));
    connect(ui->actDelTable, &QAction::triggered, this, ShowingErrors([this] { actDelTableExecute(); }));
    ui->btnInsTable->setDefaultAction(ui->actInsTable);
    ui->btnDelTable->setDefaultAction(ui->actDelTable);
    ui->btnSQLType->setText(QStringLiteral("SQLタイプ選択"));
    ui->btnSQLType->setIcon(KxImage(10));
    connect(ui->btnSQLType, &QToolButton::clicked, this, ShowingErrors([this] { btnSQLTypeClick(); }));
    popSQLType = new QMenu(this);
    popSQLType->setObjectName(QStringLiteral("popSQLType"));
    auto *kinds = new QActionGroup(popSQLType);
    const std::pair<const char *, TkxSQLType> items[] = {{"mnuSQLSelect", sqltSelect},
                                                         {"mnuSQLInsert", sqltInsert},
                                                         {"mnuSQLUpdate", sqltUpdate},
                                                         {"mnuSQLDelete", sqltDelete},
                                                         {"mnuSQLCreate", sqltCreateView}};
    const char *const captions[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "CREATE VIEW"};
    for (int i = 0; i < 5; ++i) {
        QAction *a = popSQLType->addAction(QString::fromLatin1(captions[i]));
        a->setObjectName(QString::fromLatin1(items[i].first));
        a->setCheckable(true);
        a->setData(int(items[i].second));
        kinds->addAction(a);
        const int kind = int(items[i].second);
        connect(a, &QAction::triggered, this, ShowingErrors([this, kind] { mnuSQLSelectClick(kind); }));
    }
    connect(popSQLType, &QMenu::aboutToShow, this, [this] { popSQLTypePopup(); });
    popSQLDesign = new QMenu(this);
    popSQLDesign->setObjectName(QStringLiteral("popSQLDesign"));
    popSQLDesign->addAction(ui->actInsTable);
    popSQLDesign->addAction(ui->actDelTable);
    ui->SQLDesign->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->SQLDesign, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popSQLDesign->popup(ui->SQLDesign->mapToGlobal(at)); });

    const std::tuple<QToolButton *, int, void (TfrmSQL::*)()> rowButtons[] = {
        {ui->btnInsColumn, 39, &TfrmSQL::btnInsColumnClick},
        {ui->btnDelColumn, 40, &TfrmSQL::btnDelColumnClick},
        {ui->btnUpColumn, 35, &TfrmSQL::btnUpColumnClick},
        {ui->btnDownColumn, 36, &TfrmSQL::btnDownColumnClick}};
    for (const auto &[button, image, handler] : rowButtons) {
        button->setIcon(KxImage(image));
        connect(button, &QToolButton::clicked, this, ShowingErrors([this, handler = handler] { (this->*handler)(); }));
    }
    for (QToolButton *b : {ui->btnSQLType, ui->btnInsTable, ui->btnDelTable})
        b->setAutoRaise(true);
    ui->btnShowDesign->setToolTip(QStringLiteral("SQLビルダを表示します。"));
    ui->btnShowDesign->setStatusTip(QStringLiteral("SQLビルダ"));
    ui->btnShowDesign->setIcon(KxImage(110));
}

void TfrmSQL::updateActions()
{
    // Runs on every change: the text's first characters decide, never the
    // whole text (a large script would cost a copy of it per keystroke).
    const QString start = textStart(*txtSQL, 3);
    ui->actExec->setEnabled(m_running || (!start.isEmpty() && start != QLatin1String("\r\n")));
    ui->actSave->setEnabled(!start.isEmpty());
    ui->actOutput->setEnabled(!start.isEmpty());
    ui->actHideResult->setEnabled(ui->pagData->count() >= 1);
    ui->actInsTable->setEnabled(ui->SQLDesign->BoxCount() == 0 || ui->SQLDesign->Design.IsSelectKind());
    ui->actDelTable->setEnabled(ui->SQLDesign->Selected() >= 0);
}

void TfrmSQL::fillConnectionSelector()
{
    QSignalBlocker block(ui->cmbDBName);
    ui->cmbDBName->clear();
    for (IKxConnectionWindow *form : OpenWindows().ConnectionWindows())
        ui->cmbDBName->addItem(SessionIdentityText(form, 2, false), QVariant::fromValue<QObject *>(form->Widget()));
}

void TfrmSQL::bindConnection(IKxConnectionWindow *form)
{
    if (!form)
        return;
    SetOwnerForm(form);
    SwitchConnectionDisplay();
    // The window's own queries follow the connection (the result frames of a
    // previous run's later statements are freed by the next run); rows still
    // coming are dropped from the event loop.
    fraData->SetConnection(form->Session().Connection());
    qrySQL->CloseWithoutWait();
    qrySQL->setConnection(form->Session().Connection());
    fraExplan->SetConnection(form->Session().Connection());
    fraMemo->DBChanged();
    ui->SQLDesign->setSession(&form->Session(), form->DefaultSchema());
    setWindowTitle(QStringLiteral("SQL 実行 - ") + SessionIdentityText(form, 0, false));
    SetTaskCaption(SessionIdentityText(form, 0, true));
}

// ---------------------------------------------------------------- connection

void TfrmSQL::cmbDBNameSelect()
{
    const int index = ui->cmbDBName->currentIndex();
    if (index < 0)
        return;
    if (m_running) {
        // The run is cancelled first; the switch follows when it has ended.
        m_pendingSelect = index;
        CancelRun();
        return;
    }
    bindConnection(AsConnectionWindow(ui->cmbDBName->itemData(index).value<QObject *>()));
}

void TfrmSQL::cmbDBNameMouseEnter()
{
    ui->cmbDBName->setToolTip(ui->cmbDBName->currentText());
}

void TfrmSQL::DBChange()
{
    fillConnectionSelector();
    // When the bound connection has gone, the window closes (after its run).
    KeepConnectionOrClose(*this, ui->cmbDBName, m_running, m_closeAfterRun, [this] { CancelRun(); });
}

// ---------------------------------------------------------------- layout

void TfrmSQL::ShowResultPanel(bool AShow)
{
    const bool showData = AShow && !ui->btnExplan->isChecked();
    const bool showExplan = AShow && ui->btnExplan->isChecked();
    QSplitter *split = ui->splResult;
    QList<int> sizes;
    int current = 0;
    int h = 0;
    if (AShow) {
        const int pane = ui->btnExplan->isChecked() ? 2 : 1;
        makeRoomForResult(pane);
        sizes = split->sizes();
        const int total = split->height();
        current = sizes.value(pane);
        h = current;
        const int client = height();
        if (!(h > 30 && h <= client - 100))
            h = client / 2;
        if (total - h < 20)
            h = total / 2;
        h = qMax(0, qMin(h, total - 20));
        // The editor and its palette keep their smallest readable height;
        // the result takes what is left.
        const int editorMin = ui->pnlSQL->minimumSizeHint().height();
        h = qMax(0, qMin(h, total - split->handleWidth() - editorMin));
        L_nResultTabHeight = h;
        sizes = {qMax(20, total - h), pane == 1 ? h : 0, pane == 2 ? h : 0};
    }
    // A pane already as asked is left alone. Nothing paints between these
    // steps (paints wait for the event loop), so only what they move or show
    // is repainted, never the tool bars above.
    const bool visibility = ui->pagData->isHidden() == showData || ui->pagExplan->isHidden() == showExplan;
    const bool resize = AShow && (visibility || h != current);
    if (visibility || resize) {
        ui->pagData->setVisible(showData);
        ui->pagExplan->setVisible(showExplan);
        if (resize)
            split->setSizes(sizes);
    }
    updateActions();
}

void TfrmSQL::makeRoomForResult(int pane)
{
    // A window too low for the editor and a few result rows grows downwards
    // (then upwards) within the work area before the result pane opens, so
    // neither squeezes the other into overlapping controls.
    QMdiSubWindow *sub = SubWindow();
    if (m_preparingResultPane || !sub || !sub->mdiArea() || (sub->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return;
    QSplitter *split = ui->splResult;
    QWidget *result = split->widget(pane);
    const int resultMin = qMax(result->minimumSizeHint().height(), 4 * fontMetrics().height());
    const int need = ui->pnlSQL->minimumSizeHint().height() + split->handleWidth() + resultMin;
    const int missing = need - split->height();
    if (missing <= 0)
        return;
    const QRect area = sub->mdiArea()->viewport()->rect();
    QRect g = sub->geometry();
    g.setHeight(qMin(g.height() + missing, area.height()));
    if (g.bottom() > area.bottom())
        g.moveBottom(area.bottom());
    if (g.top() < area.top())
        g.moveTop(area.top());
    if (g == sub->geometry())
        return;
    sub->setGeometry(g);
    if (sub->layout())
        sub->layout()->activate();
    if (layout())
        layout()->activate();
}

void TfrmSQL::ShowParamGrid(bool AShow)
{
    if (AShow) {
        fraMemo->actHidePaletteExecute();
        ui->grdParam->show();
    } else {
        ui->grdParam->hide();
    }
}

void TfrmSQL::actHideResultExecute()
{
    ShowResultPanel(!(ui->pagData->isVisible() || ui->pagExplan->isVisible()));
}

void TfrmSQL::btnExplanClick()
{
    if (m_running) {
        // Off during a run: a click that reached it before its look showed
        // changes nothing.
        QSignalBlocker block(ui->btnExplan);
        ui->btnExplan->setChecked(!ui->btnExplan->isChecked());
        return;
    }
    ShowResultPanel(ui->btnExplan->isChecked());
    txtSQL->CloseCodeAssist();
}

void TfrmSQL::ShowExplain()
{
    ui->btnExplan->setChecked(true);
    btnExplanClick();
}

void TfrmSQL::btnShowDesignClick()
{
    ShowBuildPanel(ui->btnShowDesign->isChecked());
    txtSQL->CloseCodeAssist();
}

// ---------------------------------------------------------------- builder pane

void TfrmSQL::ShowBuildPanel(bool AShow)
{
    ui->pnlBuild->setVisible(AShow);
    if (!AShow)
        return;
    // A pane not laid out yet has no height: halving that would collapse
    // both parts for good, so the split waits for the pane's first size.
    m_designSplitPending = ui->splDesign->height() <= 0;
    if (!m_designSplitPending)
        SplitDesignInHalf();
    ui->SQLDesign->SQLToDesign();
}

void TfrmSQL::SplitDesignInHalf()
{
    const int half = ui->splDesign->height() / 2;
    ui->splDesign->setSizes({half, ui->splDesign->height() - half});
}

void TfrmSQL::btnSQLTypeClick()
{
    popSQLType->popup(ui->btnSQLType->mapToGlobal(ui->btnSQLType->rect().bottomLeft()));
}

void TfrmSQL::popSQLTypePopup()
{
    for (QAction *a : popSQLType->actions())
        a->setChecked(a->data().toInt() == int(ui->SQLDesign->SQLType()));
}

void TfrmSQL::mnuSQLSelectClick(int kind)
{
    const auto keeping = [this](TkxSQLType to, TkxSQLType keepFrom) {
        // SELECT and CREATE VIEW share their design.
        const bool keep = ui->SQLDesign->SQLType() == keepFrom;
        QScopedValueRollback guard(ui->SQLDesign->SQLDesign, keep || ui->SQLDesign->SQLDesign);
        ui->SQLDesign->setSQLType(to);
    };
    switch (TkxSQLType(kind)) {
    case sqltSelect:
        keeping(sqltSelect, sqltCreateView);
        ui->SQLDesign->DesignToSQL();
        break;
    case sqltCreateView: {
        QString name = ui->SQLDesign->Design.ViewName;
        if (!AppInputQuery(QApplication::applicationName(), QStringLiteral("ビュー名"), name))
            return;
        ui->SQLDesign->Design.ViewName = name;
        keeping(sqltCreateView, sqltSelect);
        ui->SQLDesign->DesignToSQL();
        break;
    }
    default:
        ui->SQLDesign->setSQLType(TkxSQLType(kind));
        break;
    }
    updateActions();
}

void TfrmSQL::actInsTableExecute()
{
    if (!ConnectionWindow() || !(ui->SQLDesign->BoxCount() == 0 || ui->SQLDesign->Design.IsSelectKind()))
        return;
    const QList<QPair<QString, QString>> names = TfrmTableList::ShowWindow(*ConnectionWindow(), this);
    if (!names.isEmpty())
        ui->SQLDesign->AddTables(names, true, [this] {
            ui->SQLDesign->DesignToSQL();
            updateActions();
        });
    updateActions();
}

void TfrmSQL::actDelTableExecute()
{
    ui->SQLDesign->DeleteSelected();
    updateActions();
}

void TfrmSQL::SQLDesignConnectDblClick(int join)
{
    if (!TfrmSQLBldConnect::ShowWindow(ui->SQLDesign->Design, join, this))
        return;
    ui->SQLDesign->repaintLines();
    ui->SQLDesign->DesignToSQL();
}

bool TfrmSQL::SQLDesignDragOver(QObject *source) const
{
    return (ConnectionWindow() && ConnectionWindow()->IsObjectList(source)) || qobject_cast<TkxWorkSpaceView *>(source);
}

int TfrmSQL::SQLDesignDragDrop(QObject *source)
{
    if (!SQLDesignDragOver(source))
        return 0;
    const auto *list = static_cast<const TkxListView *>(qobject_cast<QTreeView *>(source));
    const bool workSpace = qobject_cast<TkxWorkSpaceView *>(source);
    QList<QPair<QString, QString>> names;
    for (const int row : list->SelectedRows()) {
        const TkxListItem &item = list->Items()->Item(row);
        if (item.ImageIndex != otTable && item.ImageIndex != otView)
            continue;
        // The work-space list keeps the name and the schema as its first
        // two columns, the object list the schema beside the name.
        const QString schema = workSpace ? item.SubItems.value(1) : item.SubItems.value(0);
        const QString name = workSpace ? item.SubItems.value(0) : item.Caption;
        names.append({schema, name});
    }
    if (!names.isEmpty())
        ui->SQLDesign->AddTables(names, false, [this] {
            ui->SQLDesign->DesignToSQL();
            updateActions();
        });
    updateActions();
    return int(names.size());
}

void TfrmSQL::btnInsColumnClick()
{
    ui->grdColumn->setFocus();
    ui->grdColumn->InsertRow(qMax(1, ui->grdColumn->Row()));
}

void TfrmSQL::btnDelColumnClick()
{
    const int r = ui->grdColumn->Row();
    if (r < ui->grdColumn->RowCount() - 1) {
        ui->grdColumn->setFocus();
        ui->grdColumn->DeleteRow(r);
    }
    if (ui->grdColumn->Row() == ui->grdColumn->RowCount() - 1)
        for (int c = 0; c < ui->grdColumn->ColCount(); ++c)
            ui->grdColumn->setCells(c, ui->grdColumn->RowCount() - 1, QString());
    ui->grdColumn->viewport()->update();
    ui->SQLDesign->DesignToSQL();
}

void TfrmSQL::btnUpColumnClick()
{
    const int r = ui->grdColumn->Row();
    if (r <= 1)
        return;
    ui->grdColumn->MoveRow(r, r - 1);
    ui->grdColumn->setRow(r - 1);
    ui->SQLDesign->DesignToSQL();
}

void TfrmSQL::btnDownColumnClick()
{
    const int r = ui->grdColumn->Row();
    if (r >= ui->grdColumn->RowCount() - 2)
        return;
    ui->grdColumn->MoveRow(r, r + 1);
    ui->grdColumn->setRow(r + 1);
    ui->SQLDesign->DesignToSQL();
}

void TfrmSQL::resizeEvent(QResizeEvent *event)
{
    TkxForm::resizeEvent(event);
    // ResizePlanHeader: the plan's operation column takes what the value columns leave.
    if (fraExplan)
        fraExplan->SetSectionWidths({width() - 329, 100, 80, 80});
}

void TfrmSQL::showEvent(QShowEvent *event)
{
    TkxForm::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        for (QToolButton *b : ui->tolCmd->findChildren<QToolButton *>())
            b->setMinimumWidth(78);
        txtSQL->setFocus();
        // After the window's own first paint, before the user's first run.
        QTimer::singleShot(PrepareResultPaneDelay, this, [this] { prepareResultPane(); });
    }
}

void TfrmSQL::prepareResultPane()
{
    if (m_running || !isVisible() || !ui->pagData->isHidden() || !ui->pagExplan->isHidden())
        return;
    // Shown and hidden again before anything paints: its widgets are
    // polished and laid out at the size they get, and the first run that
    // shows the pane only places them. The window keeps its size meanwhile.
    const QScopedValueRollback preparing(m_preparingResultPane, true);
    ShowResultPanel(true);
    ShowResultPanel(false);
}

// ---------------------------------------------------------------- history, files

void TfrmSQL::afterTextLoaded()
{
    txtSQL->SetModified(false);
    txtSQL->EmptyUndoBuffer();
    txtSQL->SetRowCol(0, 0);
    updateActions();
}

void TfrmSQL::SetSQLText(const QString &text)
{
    txtSQL->Lines()->SetText(text);
    ui->SQLDesign->TextChanged();
    updateActions();
}

void TfrmSQL::clearEditor()
{
    {
        TStringsUpdate update(*txtSQL->Lines());
        txtSQL->Lines()->Clear();
    }
    afterTextLoaded();
}

void TfrmSQL::WritePendingHistory()
{
    PendingHistory::instance().write();
}

void TfrmSQL::queueHistory()
{
    if (!m_runHistory)
        return;
    PendingHistory::instance().queue(this, std::exchange(m_runHistory, {}));
}

void TfrmSQL::loadText(QString text)
{
    // The editor's own loading cuts the lines in one pass: no caret move,
    // repaint or undo step per line.
    endWithLineBreak(text);
    txtSQL->Lines()->SetText(text);
}

void TfrmSQL::LoadHistoryEntry(int i)
{
    WritePendingHistory();
    kxframes::TWaitCursorScope cursor;
    QString text;
    if (i >= 0 && i < SQLLogList.Count()) {
        text = ReadSqlLog(i); // an unreadable entry leaves the editor empty
    }
    loadText(std::move(text));
    afterTextLoaded();
    if (!ui->pnlBuild->isHidden())
        ui->SQLDesign->TextLoaded();
}

void TfrmSQL::actPrevExecute()
{
    if (m_running)
        return; // off during a run (its look may not show yet)
    WritePendingHistory();
    // The entries just stored count once they are written.
    AfterSqlLogWrites(this, [this] {
        if (m_running || FLog >= SQLLogList.Count() - 1)
            return;
        ++FLog;
        LoadHistoryEntry(FLog);
    });
    txtSQL->CloseCodeAssist();
}

void TfrmSQL::actNextExecute()
{
    if (m_running)
        return; // off during a run (its look may not show yet)
    WritePendingHistory();
    AfterSqlLogWrites(this, [this] {
        if (m_running || FLog < 0)
            return;
        --FLog;
        if (FLog >= 0) {
            LoadHistoryEntry(FLog);
        } else {
            clearEditor();
            if (!ui->pnlBuild->isHidden())
                ui->SQLDesign->TextLoaded();
        }
    });
    txtSQL->CloseCodeAssist();
}

void TfrmSQL::actLogExecute()
{
    if (!ShowHistoryList || m_running)
        return;
    WritePendingHistory();
    AfterSqlLogWrites(this, [this] {
        if (m_running)
            return;
        const int index = ShowHistoryList(this);
        if (index >= 0) {
            FLog = index;
            LoadHistoryEntry(index);
        }
    });
}

void TfrmSQL::LoadFiles(const QStringList &fileNames)
{
    // The files go straight into the editor's rows a block at a time, joined
    // as appendFiles joins them: a large script is never held whole, as bytes
    // or as text, beside the rows. A file that cannot be read keeps the ones
    // read before it. The load begins with the first thing the files add, so
    // files that add nothing leave the editor as it was.
    const QStringList names = sortedByName(fileNames);
    const QString before = txtSQL->ListCount() > 0 ? txtSQL->Lines()->Text() : QString();
    std::exception_ptr failure;
    bool loaded = false;
    {
        std::optional<TStringsUpdate> bracket;
        std::optional<TEditorTextLoad> load;
        const auto begin = [&] {
            if (load)
                return;
            bracket.emplace(*txtSQL->Lines());
            load.emplace(*txtSQL->Lines()->List(), before.count(QLatin1Char('\n')) + lineFeedCount(names));
            load->Append(before);
        };
        try {
            for (const QString &name : names) {
                if (load ? !load->EndsWithLineFeed() : !before.isEmpty() && !before.endsWith(QLatin1Char('\n'))) {
                    begin();
                    load->EndLine();
                }
                readOptionEncodedBlocks(name, [&](const QString &piece) {
                    if (piece.isEmpty())
                        return;
                    begin();
                    load->Append(piece);
                });
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (load) {
            load->EndLine();
            loaded = true;
        }
    }
    if (loaded)
        txtSQL->SetModified(true); // a run of the opened text goes to the history
    txtSQL->EmptyUndoBuffer();
    txtSQL->SetRowCol(0, 0);
    if (failure)
        std::rethrow_exception(failure);
}

void TfrmSQL::actOpenExecute()
{
    if (m_running)
        return;
    TkxFileRequest request;
    request.mode = TkxFileRequest::Open;
    request.filter = QString::fromUtf8(kSqlFileFilter);
    request.overwritePrompt = false;
    QStringList names;
    if (promptForFiles(request, names)) {
        {
            TStringsUpdate update(*txtSQL->Lines());
            txtSQL->Lines()->Clear();
        }
        LoadFiles(names);
        if (!ui->pnlBuild->isHidden())
            ui->SQLDesign->TextLoaded();
    }
    updateActions();
}

void TfrmSQL::dragEnterEvent(QDragEnterEvent *event)
{
    AcceptUrlDrag(event);
}

void TfrmSQL::dropEvent(QDropEvent *event)
{
    TakeDroppedFiles(event, [this](const QStringList &names) { RunShowingErrors([&] { DropFiles(names); }); });
}

void TfrmSQL::DropFiles(const QStringList &fileNames)
{
    // Every file is read before the editor changes: a failed drop leaves it
    // empty.
    QString collected;
    const std::exception_ptr failure = appendFiles(collected, fileNames);
    if (failure)
        collected.clear();
    loadText(std::move(collected));
    if (txtSQL->ListCount() > 0)
        txtSQL->SetModified(true);
    txtSQL->EmptyUndoBuffer();
    txtSQL->SetRowCol(0, 0);
    updateActions();
    if (!ui->pnlBuild->isHidden())
        ui->SQLDesign->TextLoaded();
    if (failure)
        std::rethrow_exception(failure);
}

void TfrmSQL::actSaveExecute()
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.fileName = QStringLiteral("Script.sql");
    request.filter = QString::fromUtf8(kSqlFileFilter);
    request.overwritePrompt = true;
    if (!PromptForFile(request))
        return;
    WriteBOM = false; // for good: every later write of the editor's lines has no mark
    const QByteArray bytes = GetOptionEncoding().encode(txtSQL->Lines()->Text());
    const QString fileName = request.fileName;
    SaveFileInBackground(this, {fileName, bytes, {}}, [fileName](const TkxFileSaved &saved) {
        if (!saved.Saved)
            throw Exception(QStringLiteral("ファイル %1 に書き込めません。%2")
                                .arg(QDir::toNativeSeparators(fileName), saved.Error));
        AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    });
}

void TfrmSQL::actPrintExecute()
{
    TfrmPrint::ShowWindow(QString(), [this] {
        TfrmPrint::BeginPrint();
        try {
            TfrmPrint::PrintSource(QString(), txtSQL->Lines()->ToStringList(), true);
        } catch (...) {
            TfrmPrint::EndPrint();
            throw;
        }
        TfrmPrint::EndPrint();
    });
}

void TfrmSQL::actOutputExecute()
{
    ui->btnOutput->showMenu();
}

void TfrmSQL::actExitExecute()
{
    FrameWidget()->close();
}

// ---------------------------------------------------------------- registry

void TfrmSQL::LoadWindowSize()
{
    const bool showBuild = kxsettings::SqlShowBuild().Read();
    ui->btnShowDesign->setChecked(showBuild);
    ShowBuildPanel(showBuild);
    L_nDefaultpnlBuildHeight = ui->pnlBuild->height();
    L_nDefaultpnlDesignHeight = ui->pnlDesign->height();
    LoadWindowSizeFrom(kxsettings::GuiSql);
    ShowParamGrid(false);
}

void TfrmSQL::SaveWindowSize()
{
    const TkxSettingsWriting writing;
    if (!kxsettings::SqlShowBuild().Write(ui->btnShowDesign->isChecked()))
        return;
    kxsettings::SqlEditorHeight().Write(ui->pnlSQL->height());
    kxsettings::SqlBuildHeight().Write(ui->pnlBuild->height());
    kxsettings::SqlDesignHeight().Write(ui->pnlDesign->height());
    SaveWindowSizeTo(kxsettings::GuiSql);
}

bool TfrmSQL::CanClose()
{
    if (m_running) {
        // A run is cancelled first; the window closes once it has ended.
        // Inside the user's open transaction block the statement on its way
        // is not cancelled, as that would abort the block and all done in
        // it: the run stops once it has ended.
        m_closeAfterRun = true;
        if (m_runConnection && m_runConnection->InTransactionAsAnswered())
            m_cancelRequested = true;
        else
            CancelRun();
        return false;
    }
    SetStatusText(QString());
    return true;
}

// ---------------------------------------------------------------- events

bool TfrmSQL::eventFilter(QObject *watched, QEvent *event)
{
    // Every layout request of the window (a new result's columns, a label's
    // text) climbs to the form and its sub-window, which then measures its
    // title bar again for its size limits: costly, and needless while
    // nothing those limits depend on has changed. The layouts themselves
    // have been redone before filters see the request.
    if (event->type() == QEvent::LayoutRequest && (watched == this || watched == SubWindow())) {
        const FrameLimits limits = frameLimits();
        if (m_frameLimits == limits)
            return true;
        m_frameLimits = limits;
        return false;
    }
    if (m_designSplitPending && watched == ui->splDesign && event->type() == QEvent::Resize
        && ui->splDesign->height() > 0) {
        m_designSplitPending = false;
        SplitDesignInHalf();
    }
    if (m_running && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w == this || isAncestorOf(w))
            CancelRun();
    }
    if (watched == ui->SQLDesign->Canvas()
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!SQLDesignDragOver(drop->source())) {
            event->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            RunShowingErrors([&] { SQLDesignDragDrop(drop->source()); });
        return true;
    }
    if (watched == txtSQL->viewport()
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (drop->mimeData()->hasUrls()) {
            if (event->type() == QEvent::Drop)
                dropEvent(drop);
            else
                drop->acceptProposedAction();
            return true;
        }
    }
    if (watched == ui->cmbDBName && event->type() == QEvent::Enter)
        cmbDBNameMouseEnter();
    return TkxForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the run

void TfrmSQL::setRunning(bool running)
{
    m_running = running;
    m_cancelRequested = false;
    // The Execute button is the Cancel button while a run goes on; its clicks
    // pass the input that a statement's wait holds back.
    ui->btnExec->setProperty("kxCancelsWait", running);
    const int serial = ++m_runSerial;
    if (running) {
        qApp->installEventFilter(this);
        QTimer::singleShot(RunningLookDelay, this, [this, serial] {
            if (m_running && serial == m_runSerial)
                showRunningLook(true);
        });
    } else {
        qApp->removeEventFilter(this);
        showRunningLook(false);
    }
    updateActions();
}

void TfrmSQL::showRunningLook(bool on)
{
    if (on == m_runningLook)
        return;
    m_runningLook = on;
    ui->actExec->setText(on ? QStringLiteral("中止") : QStringLiteral("実行(&E)"));
    ui->actExec->setIcon(KxImage(on ? 41 : 28));
    for (QAction *a : {ui->actPrev, ui->actNext, ui->actLog, ui->actOpen})
        a->setEnabled(!on);
    ui->cmbDBName->setEnabled(!on);
    ui->btnExplan->setEnabled(!on);
}

void TfrmSQL::CancelRun()
{
    if (!m_running)
        return;
    m_cancelRequested = true;
    if (m_runConnection && m_runConnection->Busy())
        m_runConnection->Cancel(this);
}

void TfrmSQL::showElapsed(double milliseconds)
{
    const QString time = QTime(0, 0).addMSecs(qint64(milliseconds)).toString(QStringLiteral("hh:mm:ss.zzz"));
    SetStatusText(QStringLiteral("処理時間(HH:MM:SS.Ms)：") + time);
}

namespace fsql {

void freeResultFrame(TfraData *frame)
{
    frame->Query()->CloseWithoutWait(); // rows still coming are dropped behind the window's next statement
    frame->DetachGrids();
    delete frame;
}

} // namespace fsql

void TfrmSQL::removePreviousResults()
{
    for (int i = 0; i < FSQLCount && i < fraDatas.size(); ++i) {
        TfraData *frame = fraDatas.at(i);
        if (frame && frame != fraData)
            fsql::freeResultFrame(frame);
    }
    fraDatas.clear();
    FSQLCount = 0;
    for (int i = 1; i < FTab && ui->pagData->count() > 1; ++i)
        delete ui->pagData->widget(ui->pagData->count() - 1);
    FTab = 0;
}

void TfrmSQL::actExecExecute()
{
    if (m_running) {
        CancelRun(); // the button is the Cancel button meanwhile
        return;
    }
    IKxConnectionWindow *form = ConnectionWindow();
    if (!form)
        return;
    m_runConnection = form->Session().Connection();
    setRunning(true);
    // Busy only here: the other windows stay free while the statement runs.
    setCursor(Qt::BusyCursor);

    if (txtSQL->Modified() && AppOption.SQLBuf > 0) {
        // Written once the run's first page has been painted, as it reads now.
        if (StoreHistory)
            m_runHistory = [store = StoreHistory, lines = txtSQL->Lines()->ToStringList(), bom = WriteBOM] {
                store(lines, bom);
            };
        FLog = 0;
    }
    txtSQL->SetModified(false);
    removePreviousResults();
    const QStringList working = SqlWorkingLines(txtSQL->Lines()->ToStringList(), txtSQL->SelText(),
                                                AppOption.UsePartial);
    if (ui->btnExplan->isChecked()) {
        QPointer<TfrmSQL> self(this);
        ExplainFirstStatement(working);
        if (!self)
            return;
        queueHistory();
        txtSQL->CloseCodeAssist();
        endRun();
        return;
    }
    FIsSelect = false;
    auto run = std::make_unique<Run>();
    run->statements = SplitSqlStatements(working);
    run->workingLineCount = int(working.size());
    // Every statement's names are known before the first one runs.
    QStringList texts;
    for (const TSqlStatement &st : std::as_const(run->statements)) {
        QStringList lines = st.lines;
        PrepareStatementLines(lines);
        texts << SqlStatementText(lines);
    }
    if (!PrepareBindGrid(SqlRunParameterNames(texts))) {
        SetStatusText(QStringLiteral("バインド変数値を入力して下さい。"));
        run->statements.clear();
    }
    m_run = std::move(run);
    runStatements();
}

void TfrmSQL::rerunForOutput(TfraData *frame, std::function<void()> then)
{
    const auto output = [frame = QPointer<TfraData>(frame), then = std::move(then)] {
        if (frame)
            then();
    };
    if (m_running) { // the output takes the result as it is
        output();
        return;
    }
    // The run goes as the Execute command's does (the window's busy look,
    // Escape or the Cancel button stopping it); the output follows its end.
    m_afterRun = output;
    QPointer<TfrmSQL> self(this);
    actExecExecute();
    if (self && !m_running && m_afterRun) // it never started
        std::exchange(m_afterRun, {})();
}

void TfrmSQL::runStatements()
{
    QPointer<TfrmSQL> self(this);
    while (self && m_run && m_run->next < m_run->statements.size() && !m_cancelRequested) {
        switch (ExecuteStatement()) {
        case StatementStart::Sent:
            return; // goes on from statementEnded
        case StatementStart::Ended:
            break;
        case StatementStart::Empty:
            continue;
        }
    }
    if (self && m_run)
        finishRun();
}

void TfrmSQL::finishRun()
{
    m_run.reset();
    ShowResultPanel(ui->pagData->count() >= 2 || fraData->Query()->FieldCount() > 0);
    queueHistory();
    txtSQL->CloseCodeAssist();
    endRun();
}

void TfrmSQL::endRun()
{
    unsetCursor();
    setRunning(false);
    m_runConnection = nullptr;
    if (m_afterRun) {
        QPointer<TfrmSQL> self(this);
        std::exchange(m_afterRun, {})();
        if (!self)
            return;
    }
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        QMetaObject::invokeMethod(this, [this] { FrameWidget()->close(); }, Qt::QueuedConnection);
    } else if (m_pendingSelect >= 0) {
        const int index = m_pendingSelect;
        m_pendingSelect = -1;
        if (index < ui->cmbDBName->count()) {
            ui->cmbDBName->setCurrentIndex(index);
            RunShowingErrors([this] { cmbDBNameSelect(); });
        }
    }
}

bool TfrmSQL::PrepareBindGrid(const QList<TSqlParameterName> &names)
{
    if (names.isEmpty()) {
        ShowParamGrid(false);
        return true;
    }
    bool prompt = false;
    if (ui->grdParam->isHidden()) {
        const int width = ui->pnlSQL->width() / 3;
        QList<int> sizes = ui->splParam->sizes();
        if (sizes.size() == 2)
            ui->splParam->setSizes({qMax(1, sizes[0] + sizes[1] - width), width});
        for (int c = 0; c < 3; ++c)
            ui->grdParam->setColumnWidth(c, width / 3 - 2);
        prompt = true;
    }
    // Values and types are kept by the name the parameter is bound by; the
    // grid shows the name as written.
    QHash<QString, std::pair<QString, QString>> kept;
    for (int r = 1; r < ui->grdParam->RowCount(); ++r)
        kept.insert(ui->grdParam->Objects(0, r).toString(), {ui->grdParam->Cells(1, r), ui->grdParam->Cells(2, r)});
    ui->grdParam->setRowCount(int(names.size()) + 1);
    ui->grdParam->setCells(0, 0, QStringLiteral("バインド変数名"));
    ui->grdParam->setCells(1, 0, QStringLiteral("値"));
    ui->grdParam->setCells(2, 0, QStringLiteral("型"));
    ui->grdParam->setEditStyles(2, gePickList);
    for (int i = 0; i < names.size(); ++i) {
        const auto it = kept.constFind(names.at(i).key);
        if (it == kept.cend())
            prompt = true;
        ui->grdParam->setCells(0, i + 1, names.at(i).written);
        ui->grdParam->setObjects(0, i + 1, names.at(i).key);
        ui->grdParam->setCells(1, i + 1, it == kept.cend() ? QString() : it->first);
        ui->grdParam->setCells(2, i + 1, it == kept.cend() ? QString() : it->second);
    }
    ui->grdParam->setFixedRows(1);
    ui->grdParam->FocusCell(1, 1);
    ShowParamGrid(true);
    return !prompt;
}

void TfrmSQL::SetBindParams(TkxParams &params)
{
    for (int i = 0; i < params.Count(); ++i) {
        TkxParam &param = params[i];
        for (int r = 1; r < ui->grdParam->RowCount(); ++r) {
            if (ui->grdParam->Objects(0, r).toString() == param.Name()) {
                SetSqlParamValue(param, ui->grdParam->Cells(2, r), ui->grdParam->Cells(1, r));
                break;
            }
        }
    }
}

TfrmSQL::StatementStart TfrmSQL::ExecuteStatement()
{
    Run &run = *m_run;
    run.statement = run.statements.at(run.next++);
    QStringList lines = run.statement.lines;
    PrepareStatementLines(lines);
    const QString text = SqlStatementText(lines);
    if (text.trimmed().isEmpty())
        return StatementStart::Empty;
    IKxConnectionWindow *form = ConnectionWindow();
    run.linesFollow = run.statement.endLine < run.workingLineCount - 1;
    run.isSelect = false;

    // The result pane is hidden for the statement, but only where that shows:
    // before a dialog of this statement. Otherwise the end of the run decides
    // (hidden, or shown with the results), and hiding it here would only
    // repaint the window while the statement runs, just before it is shown.
    QPointer<TfraData> frame = fraData;
    if (FIsSelect) {
        // Further results get frames of their own, owned by the connection window.
        int n = FSQLCount;
        while (form && form->Widget()->findChild<QObject *>(QStringLiteral("fraData%1").arg(n)))
            ++n;
        frame = new TfraData(form ? form->Widget() : this, dokSQL, this);
        frame->hide();
        frame->setObjectName(QStringLiteral("fraData%1").arg(n));
        frame->SetTableName(QStringLiteral("SQL(%1)").arg(n + 1));
        frame->ReloadResult = [this, frame = frame.data()](std::function<void()> then) {
            rerunForOutput(frame, std::move(then));
        };
        frame->SetConnection(form ? form->Session().Connection() : nullptr);
        frame->SetGridType(fraData->GridType());
    }
    run.frame = frame;
    fraDatas.resize(FSQLCount + 1);
    fraDatas[FSQLCount] = frame;
    TkxQuery *query = frame->Query();
    query->ResourceOptions().ParamCreate = ScansSqlParameters(text);
    // Rows of the previous result still coming are dropped from the event
    // loop; the statement below queues behind them.
    query->CloseWithoutWait();
    query->setSQL(text);

    QPointer<TfrmSQL> self(this);
    const int serial = m_runSerial;
    // Its end continues the run; a query that goes first (its connection
    // window closed) ends the run as stopped.
    const auto ended = [this, self, serial](std::exception_ptr error) {
        if (!self || !m_run || serial != m_runSerial)
            return;
        QObject::disconnect(m_run->queryGone);
        if (statementEnded(error))
            runStatements();
        else if (self && m_run)
            finishRun();
    };
    run.started.start();
    try {
        SetBindParams(query->Params());
        query->Prepare();
        const TkxCommandKind kind = query->CommandKind();
        run.isSelect = kind == skSelect;
        if (run.isSelect) {
            if (FTab > 0) {
                auto *page = new QWidget;
                page->setObjectName(QStringLiteral("tabData%1").arg(FTab + 1));
                auto *layout = new QVBoxLayout(page);
                layout->setContentsMargins(0, 0, 0, 0);
                ui->pagData->addTab(page, QStringLiteral("結果%1").arg(FTab + 1));
                frame->setParent(page);
                layout->addWidget(frame);
                frame->show();
            }
            ++FTab;
            frame->SetSQL(text);
            frame->Prepare(); // read-only unless the frame's edit button is down
            query->setSQL(StatementTextToSend(query->SQL(), kind));
            SetBindParams(query->Params());
        } else {
            frame->SetSQL(QString());
            query->setSQL(StatementTextToSend(text, kind));
            SetBindParams(query->Params());
        }
        run.queryGone = connect(query, &QObject::destroyed, this, [ended] {
            ended(std::make_exception_ptr(EAbort()));
        });
        if (run.isSelect)
            query->OpenAsync(ended);
        else
            query->ExecSQLAsync(ended);
        return StatementStart::Sent;
    } catch (...) {
        if (!statementEnded(std::current_exception()) && self && m_run)
            m_run->next = int(m_run->statements.size()); // stops the run
        return StatementStart::Ended;
    }
}

bool TfrmSQL::statementEnded(std::exception_ptr error)
{
    QPointer<TfrmSQL> self(this);
    Run &run = *m_run;
    IKxConnectionWindow *form = ConnectionWindow();
    TkxQuery *query = run.frame ? run.frame->Query() : nullptr;
    bool stop = false;
    try {
        if (error)
            std::rethrow_exception(error);
        run.timeTotal += run.started.nsecsElapsed() / 1e6;
        showElapsed(run.timeTotal);
        if (!run.isSelect && !run.noFurtherDialogs) {
            ShowResultPanel(false);
            TkxCheckList checks;
            if (run.linesFollow)
                checks << TkxCheckItem{QStringLiteral("以降の結果ダイアログを表示しない"), &run.noFurtherDialogs};
            AppMessageBoxCheck(QStringLiteral(" SQLを実行しました。\r\n(対象：%1 レコード )")
                                   .arg(query ? query->RowsAffected() : 0),
                               MB_OK | MB_ICONINFORMATION, checks);
        }
    } catch (const EAbort &) {
        stop = true;
    } catch (const Exception &e) {
        if (!self)
            return false;
        ShowResultPanel(false);
        showElapsed(run.timeTotal);
        m_cancelRequested = false; // the user decides here whether the run goes on
        txtSQL->setFocus();
        RunLoggingErrors("mark the failed statement", [&] {
            // The server names the place of the error: that word is marked,
            // unless the user has selected text.
            const auto *dbError = dynamic_cast<const EkxDBError *>(&e);
            int line = 0;
            int column = 0;
            if (dbError && dbError->position() > 0 && txtSQL->SelText().isEmpty() && query
                && SqlErrorSpot(run.statement.lines, query->SQL(), dbError->position(), line, column))
                SelectSQLErrorSpot(txtSQL, run.statement.startLine + line, column);
            else
                SelectSQLErrorWord(txtSQL, qrySQL, logonUser(form), run.statement.startLine, run.statement.endLine,
                                   e.message());
        });
        // A SELECT that failed shows no result: its tab goes, and the run's
        // next SELECT takes its place.
        if (run.isSelect) {
            run.isSelect = false;
            --FTab;
            if (TfraData *frame = run.frame; frame && frame != fraData) {
                QWidget *page = frame->parentWidget();
                fraDatas[FSQLCount] = nullptr;
                fsql::freeResultFrame(frame);
                if (ui->pagData->indexOf(page) > 0)
                    delete page;
            }
        }
        bool continueRun = false;
        TkxCheckList checks;
        if (run.linesFollow)
            checks << TkxCheckItem{QStringLiteral("処理を続行する"), &continueRun};
        AppMessageBoxCheck(e.message(), MB_OK | MB_ICONWARNING, checks);
        stop = !continueRun;
    }
    if (!self || !m_run)
        return false;
    if (run.isSelect)
        FIsSelect = true;
    ++FSQLCount;
    queueHistory();
    return !stop;
}

void TfrmSQL::ExplainFirstStatement(const QStringList &workingLines)
{
    QStringList lines = SplitSqlStatements(workingLines).constFirst().lines;
    PrepareStatementLines(lines);
    const QString text = SqlStatementText(lines);
    TkxQuery plan; // the parameter list the plan's statement gets
    plan.setSQL(text);
    if (!PrepareBindGrid(SqlParameterNames(text))) {
        SetStatusText(QStringLiteral("バインド変数値を入力して下さい。"));
        return;
    }
    QElapsedTimer started;
    started.start();
    try {
        SetBindParams(plan.Params());
        ShowResultPanel(true);
        if (ExplainStatement)
            ExplainStatement(this, text, plan.Params());
        showElapsed(started.nsecsElapsed() / 1e6);
    } catch (const EAbort &) {
        showElapsed(started.nsecsElapsed() / 1e6);
    } catch (const Exception &) {
        showElapsed(started.nsecsElapsed() / 1e6);
        explainFailed(std::current_exception());
    }
}

void TfrmSQL::explainFailed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        txtSQL->setFocus();
        IKxConnectionWindow *form = ConnectionWindow();
        RunLoggingErrors("mark the failed statement", [&] {
            SelectSQLErrorWord(txtSQL, qrySQL, logonUser(form), 0, txtSQL->Lines()->Count() - 1, e.message());
        });
        AppMessageBox(e.message(), MB_ICONERROR);
    } catch (...) {
        ShowFailure(std::current_exception());
    }
}

void TfrmSQL::grdParamSelectCell(int ACol, int, bool &CanSelect)
{
    CanSelect = true;
    TGridOptions options = ui->grdParam->Options();
    if (ACol == 0) {
        options &= ~TGridOptions(goEditing);
        ui->grdParam->setEditorMode(false);
    } else {
        options |= goEditing;
    }
    ui->grdParam->setOptions(options);
}

void TfrmSQL::grdParamGetPickListitems(int ACol, int, QStringList &Items)
{
    if (ACol != 2)
        return;
    // The types of the bound connection that a bind value can be converted
    // to, read once for the window's life.
    if (L_tstrTypLst.isEmpty())
        readTypeList();
    Items = L_tstrTypLst;
}

void TfrmSQL::readTypeList()
{
    IKxConnectionWindow *form = ConnectionWindow();
    if (!form)
        return;
    // The types a bind value can be converted to.
    ReadTypePickList(m_typeLoad, form->Session().Connection(), ui->grdParam, 2,
                     [this](const QStringList &types) { L_tstrTypLst = BindableTypeNames(types); });
}
