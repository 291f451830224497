/*
 * Runs a list of SQL script files on the session of a chosen connection window, and shows the
 * selected file's text or the log of the run below the list. The list widget itself holds the
 * data: a row's sub-items carry the file's path and run status, and a run takes its paths from
 * there. actExecExecute starts the runner, opens the progress window and disables the other
 * windows; the runner's signals keep progress and log current until runEnded undoes it all.
 * m_running spans that time, refusing a second run and turning a close request into a stop.
 */
#include "sqlwindow/fexecscr.h"
#include "ui_fexecscr.h"

#include "browser/connectioncombo.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "core/datatypes.h"
#include "core/encodings.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/settingskeys.h"
#include "core/uihelpers.h"
#include "frames/framesupport.h"
#include "platform/rtl/kxexception.h"
#include "sqlwindow/fexecscrprogress.h"
#include "sqlwindow/scriptfilerun.h"
#include "sqlwindow/sqlwindowsupport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace fexecscr_cpp {

// The same key serves the size kind, LoadWindowSize and SaveWindowSize, so the size written is the
// one read back.
const QString kSettingsKind = kxsettings::GuiExecScript;
constexpr int kFileImage = kximg::Script;
// Sub-items of a list item.
constexpr int kName = 0, kExtension = 1, kFolder = 2, kPath = 3, kStatus = 4;

} // namespace fexecscr_cpp

using namespace fexecscr_cpp;

TfrmExecScript *TfrmExecScript::ShowWindow(IKxConnectionWindow *AOwner)
{
    auto *window = new TfrmExecScript(ConnectionWidget(AOwner));
    window->TkxForm::ShowWindow();
    // After the program's editor settings reached every memo of the window.
    SetPlainTextLook(window->ui->txtLog, true);
    return window;
}

// The order matters: buildActions comes before anything that can reach updateActions, which uses
// the action pointers unchecked, and the selection signals are connected only after the list and
// its actions are ready.
TfrmExecScript::TfrmExecScript(QWidget *AOwner)
    : TkxForm(SqlWindowOwner(AOwner)), ui(std::make_unique<Ui::TfrmExecScript>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmExecScript"));
    // An owner that is not a connection window leaves the runner unbound. It still opens and takes
    // files, but actExecExecute returns at once until a connection is chosen.
    if (IKxConnectionWindow *conn = AsConnectionWindow(AOwner))
        SetOwnerForm(conn);
    SetWindowSizeKind(kSettingsKind);

    SetConnectionComboStyle(ui->cmbDBName);
    ui->cmbDBName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui->cmbDBName->setMinimumContentsLength(12);

    ui->lstFile->setMultiSelect(true);
    ui->lstFile->setRowSelect(true);
    ui->lstFile->setReadOnly(true);
    ui->lstFile->setSmallImages(TkxImageList::Main());
    // The row order is the order in which the paths are handed to the run, so neither sorting nor
    // a header click may change it; only the up and down actions move a file.
    ui->lstFile->setSortingEnabled(false);
    // The number is the item's caption, and the three columns after it show sub-items 0 to 2.
    // Sub-items 3 (path) and 4 (status) have no column and serve as storage only.
    ui->lstFile->AddColumn(QStringLiteral("No."), 60);
    ui->lstFile->AddColumn(QStringLiteral("名前"), 280);
    ui->lstFile->AddColumn(QStringLiteral("拡張子"), 60);
    ui->lstFile->AddColumn(QStringLiteral("フォルダ"), 200);
    ui->lstFile->header()->setSectionsClickable(false);
    ui->lstFile->header()->setStretchLastSection(true);
    ui->lstFile->installEventFilter(this);
    ui->lstFile->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setStretchFactor(1, 1);

    ApplyControlOptions(ui->txtSQL);
    ui->txtSQL->SetReadOnly(true);
    ui->txtLog->SetReadOnly(true);

    buildActions();
    CreateTaskButton();
    SetTaskIcon(kFileImage);
    setAcceptDrops(true);
    ui->pagBottomArea->setCurrentWidget(ui->tabViewer);

    LoadFilterIndex();

    fillConnectionSelector();
    ui->cmbDBName->setCurrentIndex(GetItemIndexHasSessionID(ui->cmbDBName, ConnectionWindow() ? ConnectionWindow()->SessionID() : 0));
    // Called by hand because the signal connected next, activated, is emitted for a user's choice
    // and not for setCurrentIndex. Without this call the title and caption would stay unset until
    // the user picked an entry.
    cmbDBNameChange();
    connect(ui->cmbDBName, &QComboBox::activated, this, ShowingErrors([this] { cmbDBNameChange(); }));
    connect(ui->lstFile->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lstFileSelectionChanged(); });
    connect(ui->lstFile, &QAbstractItemView::doubleClicked, this, [this] { actOpenFileExecute(); });
    updateActions();
}

TfrmExecScript::~TfrmExecScript()
{
    // Gone during a run (the program ends): what the run took goes too.
    if (m_running) {
        // The override cursor belongs to the application and the progress window was created
        // without a parent, so neither would go away with this window.
        QApplication::restoreOverrideCursor();
        delete m_progress.data();
    }
}

void TfrmExecScript::buildActions()
{
    // The handler is wrapped in ShowingErrors because Qt does not support an exception leaving a
    // slot. The action is a child of the window and is deleted with it.
    const auto make = [this](const char *name, const QString &text, const QString &tip, int image, auto handler) {
        auto *a = new QAction(KxImage(image), text, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, ShowingErrors(handler));
        return a;
    };
    actExec = make("actExec", QStringLiteral("実行(&E)"), QStringLiteral("選択したスクリプトファイルを実行します。"),
                   kximg::Execute, [this] { actExecExecute(); });
    actExit = make("actExit", QStringLiteral("終了(&X)"), QStringLiteral("画面を閉じます。"), kximg::Exit,
                   [this] { FrameWidget()->close(); });
    actAdd = make("actAdd", QStringLiteral("追加"), QStringLiteral("追加"), kximg::RowAdd, [this] { actAddExecute(); });
    actRemove = make("actRemove", QStringLiteral("リストから外す(&D)"),
                     QStringLiteral("選択したスクリプトファイルを実行予定リストより削除します。"), kximg::Delete,
                     [this] { actRemoveExecute(); });
    actUp = make("actUp", QStringLiteral("上に移動"), QStringLiteral("選択したスクリプトファイルを上に移動します。"),
                 kximg::MoveUp, [this] { actUpExecute(); });
    actDown = make("actDown", QStringLiteral("下に移動"), QStringLiteral("選択したスクリプトファイルを下に移動します。"),
                   kximg::MoveDown, [this] { actDownExecute(); });
    actOpenFile = make("actOpenFile", QStringLiteral("ファイルを開く(&O)"), QStringLiteral("ファイルを開く(&O)"),
                       kximg::Preview, [this] { actOpenFileExecute(); });
    ui->btnExec->setDefaultAction(actExec);
    ui->btnExit->setDefaultAction(actExit);
    for (QToolButton *b : {ui->btnExec, ui->btnExit})
        b->setMinimumWidth(78);
    ui->btnAdd->setDefaultAction(actAdd);
    ui->btnRemove->setDefaultAction(actRemove);
    ui->btnUp->setDefaultAction(actUp);
    ui->btnDown->setDefaultAction(actDown);
    ui->btnOpenFile->setDefaultAction(actOpenFile);

    auto *popup = new QMenu(ui->lstFile);
    popup->addAction(actOpenFile);
    popup->addSeparator();
    popup->addAction(actRemove);
    connect(ui->lstFile, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &at) { popup->exec(ui->lstFile->viewport()->mapToGlobal(at)); });

    m_menu = new QMenu(QStringLiteral("スクリプト実行(&O)"), this);
    m_menu->addAction(actExec);
    SetWindowMenu(this, m_menu);
}

// A run takes the whole list, so it needs rows but no selection. Moving needs exactly one selected
// row with room on that side: of three rows, row 0 can only go down and row 2 only up.
void TfrmExecScript::updateActions()
{
    const int selected = ui->lstFile->SelCount();
    const int count = ui->lstFile->ItemCount();
    const int row = ui->lstFile->Selected();
    actExec->setEnabled(!m_running && count > 0);
    actRemove->setEnabled(selected > 0);
    actOpenFile->setEnabled(selected > 0);
    actUp->setEnabled(selected == 1 && row > 0);
    actDown->setEnabled(selected == 1 && row >= 0 && row < count - 1);
}

// ---------------------------------------------------------------- connection

void TfrmExecScript::fillConnectionSelector()
{
    QSignalBlocker block(ui->cmbDBName);
    ui->cmbDBName->clear();
    // The item data is a plain pointer to the window's widget, which cmbDBNameChange turns back
    // into a connection window. It does not keep the widget alive, so the entries must be refilled
    // when connections come and go, as DBChange does.
    for (IKxConnectionWindow *form : OpenWindows().ConnectionWindows())
        ui->cmbDBName->addItem(SessionIdentityText(form, 2, false), QVariant::fromValue<QObject *>(form->Widget()));
}

void TfrmExecScript::cmbDBNameChange()
{
    // With no current entry, or one that is not a connection window, the method returns before
    // changing anything, so the earlier binding, title and caption stay as they were.
    const int index = ui->cmbDBName->currentIndex();
    if (index < 0)
        return;
    IKxConnectionWindow *form = AsConnectionWindow(ui->cmbDBName->itemData(index).value<QObject *>());
    if (!form)
        return;
    SetOwnerForm(form);
    SwitchConnectionDisplay();
    setWindowTitle(QStringLiteral("スクリプト実行 - ") + SessionIdentityText(form, 0, false));
    SetTaskCaption(SessionIdentityText(form, 0, true));
    ui->cmbDBName->setToolTip(ui->cmbDBName->currentText());
}

void TfrmExecScript::DBChange()
{
    // The refill comes first because the combo box is handed on below and has to list the windows
    // that exist now. m_closeAfterRun goes along as well; runEnded reads it to close the window
    // once a run has stopped.
    fillConnectionSelector();
    // When the bound connection has gone, the runner closes, a run stopping
    // first (a close asked for while it runs would be refused).
    KeepConnectionOrClose(*this, ui->cmbDBName, m_running, m_closeAfterRun, [this] { AbortExec(); });
}

void TfrmExecScript::LoadWindowSize()
{
    LoadWindowSizeFrom(kSettingsKind);
}

void TfrmExecScript::SaveWindowSize()
{
    SaveWindowSizeTo(kSettingsKind);
}

// ---------------------------------------------------------------- the list

void TfrmExecScript::AddFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    // Only the part after the last dot counts: "a.b.sql" gives ".sql". A name without a dot gets
    // an empty cell instead of a lone dot.
    const QString suffix = info.suffix();
    QString folder = QDir::toNativeSeparators(info.absolutePath());
    // The sub-items must stand in the order of kName to kStatus. The caption stays empty here, so
    // a caller has to finish with RenumberFiles after its last file. A file that is already listed
    // gets a second row.
    ui->lstFile->AddItem(QString(),
                     {info.fileName(), suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix, folder,
                      info.absoluteFilePath(), QString()},
                     kFileImage);
    // This is the folder where the next file dialog starts. After several files, the folder of the
    // last one added stands.
    AppOption.ScrExecDir = info.absolutePath();
}

void TfrmExecScript::AddDroppedFiles(QStringList fileNames)
{
    // Sorts whole paths without regard to case, so that "B.sql" falls between "a.sql" and "c.sql";
    // a plain comparison would put the capital first. The rows are added, and later run, in this
    // order.
    std::sort(fileNames.begin(), fileNames.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    ui->lstFile->BeginUpdate();
    for (const QString &name : std::as_const(fileNames))
        AddFile(name);
    ui->lstFile->EndUpdate();
    RenumberFiles();
}

void TfrmExecScript::RenumberFiles()
{
    for (int row = 0; row < ui->lstFile->ItemCount(); ++row)
        ui->lstFile->setCaption(row, QString::number(row + 1));
    // Adding, removing or moving rows changes which of the run and move actions make sense, even
    // when the selection signal does not fire.
    updateActions();
}

// Entry i is the path of row i. runEnded writes status i back to row i, so rows must keep their
// places while a run goes on.
QStringList TfrmExecScript::FilePaths() const
{
    QStringList paths;
    for (int row = 0; row < ui->lstFile->ItemCount(); ++row)
        paths << ui->lstFile->SubItem(row, kPath);
    return paths;
}

void TfrmExecScript::actAddExecute()
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Open;
    request.multiple = true;
    request.title = QStringLiteral("ファイルの選択");
    request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql") + QStringLiteral("|")
                     + QStringLiteral("テキストファイル(*.txt)|*.txt") + QStringLiteral("|")
                     + QStringLiteral("すべてのファイル(*.*)|*.*");
    request.filterIndex = FLastDialogFilterIndex;
    // The trailing slash makes the request name a folder with no file in it. A folder that no
    // longer exists is not passed on.
    if (!AppOption.ScrExecDir.isEmpty() && QFileInfo(AppOption.ScrExecDir).isDir())
        request.fileName = AppOption.ScrExecDir + QLatin1Char('/');
    if (!PromptForFile(request))
        return;
    // Reached only when the dialog was accepted, so a cancelled one keeps the earlier filter. The
    // choice lives in this field for the next dialog and goes to the settings in closeEvent.
    FLastDialogFilterIndex = request.filterIndex;
    const QStringList chosen = request.fileNames.isEmpty() ? QStringList{request.fileName} : request.fileNames;
    ui->lstFile->BeginUpdate();
    for (const QString &name : chosen)
        AddFile(name);
    ui->lstFile->EndUpdate();
    RenumberFiles();
}

void TfrmExecScript::actRemoveExecute()
{
    const QList<int> rows = ui->lstFile->SelectedRows();
    if (rows.isEmpty())
        return;
    ui->lstFile->BeginUpdate();
    // Deletes from the highest row down, relying on SelectedRows being in ascending order. With
    // rows 1 and 3 selected, 3 goes first and 1 still names the same file; the other way round,
    // the file from row 4 would have moved to 3 and been deleted.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        ui->lstFile->DeleteItem(*it);
    ui->lstFile->EndUpdate();
    RenumberFiles();
    // The viewer may still show the text of a file that has just left the list.
    ui->txtSQL->Lines()->Clear();
}

void TfrmExecScript::moveSelected(int step)
{
    if (ui->lstFile->SelCount() > 1) {
        AppMessageBox(QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"), MB_ICONWARNING);
        return;
    }
    const int row = ui->lstFile->Selected();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= ui->lstFile->ItemCount())
        return;
    TkxListItem moving = ui->lstFile->Item(row);
    ui->lstFile->DeleteItem(row);
    // The target needs no correction for the deleted row. Moving A down in A, B, C: row 0, target
    // 1; the deletion leaves B, C, and inserting at 1 gives B, A, C.
    ui->lstFile->InsertItem(to, std::move(moving));
    // The selection has to follow the file and leave the old row. If both rows were selected, the
    // next move would be refused by the check for several rows.
    ui->lstFile->setItemSelected(row, false);
    ui->lstFile->setItemSelected(to, true);
    ui->lstFile->setItemFocused(to);
    RenumberFiles();
}

void TfrmExecScript::actUpExecute()
{
    moveSelected(-1);
}

void TfrmExecScript::actDownExecute()
{
    moveSelected(1);
}

void TfrmExecScript::actOpenFileExecute()
{
    // The file goes to the desktop's own handler as a file address, never
    // through a command line.
    for (int row : ui->lstFile->SelectedRows())
        QDesktopServices::openUrl(QUrl::fromLocalFile(ui->lstFile->SubItem(row, kPath)));
}

void TfrmExecScript::lstFileSelectionChanged()
{
    updateActions();
    // One selected row is shown as it is; among several, the focused one is shown; with none, the
    // row is -1. The focused row can itself be unselected, for example after Ctrl+click took it
    // out of the selection, hence the IsSelected test below.
    const int row = ui->lstFile->SelCount() == 1 ? ui->lstFile->Selected() : (ui->lstFile->SelCount() ? ui->lstFile->ItemFocused() : -1);
    const int page = ui->pagBottomArea->indexOf(ui->tabViewer);
    if (row < 0 || !ui->lstFile->IsSelected(row)) {
        ui->pagBottomArea->setTabText(page, QStringLiteral("未選択"));
        return;
    }
    const kxframes::TWaitCursorScope wait;
    ui->txtSQL->Lines()->Clear();
    const QString path = ui->lstFile->SubItem(row, kPath);
    if (!QFileInfo(path).isFile())
        return;
    ui->pagBottomArea->setTabText(page, ui->lstFile->SubItem(row, kName));
    // The encoding option used here is also the one given to the run, so the preview reads a file
    // under the same setting. A file that cannot be read puts an explanation in the viewer instead
    // of raising an error.
    const TkxScriptFileRun::FileText file = TkxScriptFileRun::ReadScriptFile(path, GetOptionEncoding());
    if (file.state == TkxScriptFileRun::FileText::Unreadable)
        ui->txtSQL->Lines()->SetTextStr(QStringLiteral("《ファイル読込エラー》\r\n"
                                                   "テキストファイル形式の文字コードが一致していない可能性があります。\r\n"
                                                   "外部出力オプションのテキストファイル形式と読込ファイルの文字コード形式を一致させてください。"));
    else
        ui->txtSQL->Lines()->SetTextStr(file.text);
    ui->txtSQL->SetRowCol(0, 0);
    ui->txtSQL->ScrollCaretIntoView();
}

// ---------------------------------------------------------------- the run

void TfrmExecScript::enableWindows(bool enable)
{
    // Calls must come in pairs, off and then on: a second disabling call would clear the list of
    // what the first one disabled, and those windows would stay disabled.
    if (!enable) {
        m_disabled.clear();
        QList<QWidget *> windows;
        if (MainWindow()) {
            windows << MainWindow()->MainWidget();
            for (QMdiSubWindow *frame : MainWindow()->WindowFrames())
                windows << frame;
        }
        windows << FrameWidget();
        // Only windows enabled at this moment are recorded, so one disabled for another reason is
        // not enabled afterwards. A frame inside the main widget already counts as disabled
        // through its parent; it is skipped here and comes back with the parent.
        for (QWidget *w : std::as_const(windows))
            if (w && w->isEnabled() && !m_disabled.contains(w)) {
                w->setEnabled(false);
                m_disabled << w;
            }
        return;
    }
    // The guarded pointers let a window that was destroyed during the run drop out here.
    for (const QPointer<QWidget> &w : std::as_const(m_disabled))
        if (w)
            w->setEnabled(true);
    m_disabled.clear();
}

void TfrmExecScript::showLog(const TkxScriptFileRun &run)
{
    ui->txtLog->SetReadOnly(false);
    ui->txtLog->Lines()->SetTextStr(run.Log().join(QStringLiteral("\r\n")));
    // Each change of the log replaces the whole text, so the row marks are set again every time,
    // and after the text. Marks beyond the last line are ignored.
    for (int row : run.MarkedRows())
        if (row < ui->txtLog->ListCount())
            ui->txtLog->SetListRowMarks(row, RowMark(rm1));
    ui->txtLog->SetReadOnly(true);
    // Puts the caret on the last line so that the view follows the growing log; an empty log gives
    // row 0 rather than -1.
    ui->txtLog->SetRowCol(qMax(0, ui->txtLog->ListCount() - 1), 0);
    ui->txtLog->ScrollCaretIntoView();
    ui->txtLog->viewport()->update();
}

// Only asks the runner to stop. The run counts as going on until runEnded has cleared m_running.
// Outside a run m_run is null and nothing happens.
void TfrmExecScript::AbortExec()
{
    if (m_run)
        m_run->Abort();
}

void TfrmExecScript::actExecExecute()
{
    if (m_running || ui->lstFile->ItemCount() == 0 || !ConnectionWindow())
        return;
    // The two check boxes are bound to the options themselves. ScriptErrStop is passed on when the
    // run starts, while ScriptCompDel is read only in runEnded.
    const int answer = AppMessageBoxCheck(
        QStringLiteral("スクリプトを実行しますか？"), MB_YESNO | MB_ICONQUESTION,
        {{QStringLiteral("正常終了したスクリプトをリストから削除する"), &AppOption.ScriptCompDel},
         {QStringLiteral("エラーが発生した時点で処理を中断する"), &AppOption.ScriptErrStop}});
    if (answer != IDYES)
        return;

    // The run goes on from the answers: the windows stay disabled and the
    // progress window shown until it has ended (runEnded).
    auto *run = new TkxScriptFileRun(this);
    // Without a parent it is not disabled together with the windows below, so Stop stays usable.
    // It must then be deleted by hand: in runEnded, or in the destructor if the window goes first.
    auto *progress = new TfrmExecScrProgress(nullptr);
    progress->setAttribute(Qt::WA_DeleteOnClose, false);
    progress->OnStop = [this] { AbortExec(); };
    progress->SetTotalFileCount(ui->lstFile->ItemCount());
    m_progress = progress;
    m_run = run;
    m_running = true;
    // Centres the progress window on the main window. A main window at (100,100) of 800x600 has
    // its centre at (499,399); a 400x200 progress window has (199,99), so it moves to (300,300).
    if (QWidget *main = MainWindow() ? MainWindow()->MainWidget() : nullptr)
        progress->move(main->geometry().center() - progress->rect().center());
    progress->show();
    enableWindows(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui->txtLog->Lines()->Clear();
    ui->pagBottomArea->setCurrentWidget(ui->tabLog);
    // Statuses of an earlier run must go: runEnded deletes rows by their "OK", and an old one on a
    // file without a new status would take that file off the list.
    for (int row = ui->lstFile->ItemCount() - 1; row >= 0; --row)
        ui->lstFile->setSubItem(row, kStatus, QString());

    connect(run, &TkxScriptFileRun::fileStarted, progress, [progress](int index, const QString &name) {
        progress->SetCurrentFileIndex(index);
        progress->SetCurrentFileName(name);
    });
    connect(run, &TkxScriptFileRun::totalsChanged, progress, [progress](int successes, int errors) {
        progress->SetTotalSuccessCount(successes);
        progress->SetTotalErrorCount(errors);
    });
    connect(run, &TkxScriptFileRun::fileProgress, progress, &TfrmExecScrProgress::SetCurrentFileProgress);
    connect(run, &TkxScriptFileRun::logChanged, this, [this, run] { showLog(*run); });
    connect(run, &TkxScriptFileRun::finished, this, [this] { runEnded(); });
    try {
        run->Start(ConnectionWindow()->Session().Connection(), FilePaths(), AppOption.ScriptErrStop,
                   GetOptionEncoding());
    } catch (...) {
        // A start that throws still has to give back the windows and the cursor. The error is then
        // passed on to the wrapper around the action.
        runEnded();
        throw;
    }
}

void TfrmExecScript::runEnded()
{
    TkxScriptFileRun *run = m_run;
    // Both the finished signal and the catch in actExecExecute lead here. The second call finds
    // m_run null and returns, so the override cursor is restored only once.
    if (!m_running || !run)
        return;
    const QStringList statuses = run->Statuses();
    for (int row = 0; row < statuses.size() && row < ui->lstFile->ItemCount(); ++row)
        ui->lstFile->setSubItem(row, kStatus, statuses.at(row));
    showLog(*run);
    if (AppOption.ScriptCompDel) {
        ui->lstFile->BeginUpdate();
        // Goes from the last row up, so that a deletion does not shift rows still to be checked.
        for (int row = ui->lstFile->ItemCount() - 1; row >= 0; --row)
            if (ui->lstFile->SubItem(row, kStatus) == QLatin1String("OK"))
                ui->lstFile->DeleteItem(row);
        ui->lstFile->EndUpdate();
        RenumberFiles();
    }
    // Copied now because the message below is shown from the event queue, when the runner may
    // already be deleted.
    const int errors = run->TotalErrors();
    // The windows come back and the progress goes.
    m_run = nullptr;
    run->deleteLater(); // it may be reporting its end
    m_running = false;
    enableWindows(true);
    if (TfrmExecScrProgress *progress = m_progress) {
        progress->SetCurrentFileIndex(int(statuses.size()));
        progress->hide();
        progress->deleteLater();
    }
    m_progress = nullptr;
    QApplication::restoreOverrideCursor();
    updateActions();
    // Queued so that the close starts after this method and the signal that called it have
    // returned. m_running is false by then, so CanClose no longer refuses.
    if (m_closeAfterRun)
        QMetaObject::invokeMethod(this, [this] { FrameWidget()->close(); }, Qt::QueuedConnection);
    // The message comes after the windows are given back.
    QMetaObject::invokeMethod(
        this,
        [errors] {
            if (errors == 0)
                AppMessageBox(QStringLiteral("スクリプトの実行を終了しました。"), MB_ICONINFORMATION);
            else
                AppMessageBox(QStringLiteral("スクリプトの実行を終了しました。\r\n( %1個のエラーが発生しました )")
                                  .arg(FormatBcdGrouped(QString::number(errors))),
                              MB_ICONINFORMATION);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- events

bool TfrmExecScript::eventFilter(QObject *watched, QEvent *event)
{
    // These keys bypass the actions and their enabled state, so the methods called must cope with
    // an empty selection themselves. Returning true keeps the key from the list's own handling.
    if (watched == ui->lstFile && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            RunShowingErrors([this] { actRemoveExecute(); });
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunShowingErrors([this] { actOpenFileExecute(); });
            return true;
        }
    }
    return TkxForm::eventFilter(watched, event);
}

void TfrmExecScript::dragEnterEvent(QDragEnterEvent *event)
{
    AcceptUrlDrag(event);
}

void TfrmExecScript::dropEvent(QDropEvent *event)
{
    TakeDroppedFiles(event, [this](const QStringList &names) { AddDroppedFiles(names); });
}

// A close refused here is not remembered, since m_closeAfterRun is not set; only the path through
// DBChange passes that flag on, for runEnded to close the window by itself.
bool TfrmExecScript::CanClose()
{
    // A run ends first: Stop, then the window closes when asked again.
    if (m_running) {
        AbortExec();
        return false;
    }
    return true;
}

void TfrmExecScript::closeEvent(QCloseEvent *event)
{
    // Saving is wrapped so that a failure to write the setting is logged and does not keep the
    // window from closing.
    RunLoggingErrors("saving the script runner's filter choice", [this] { SaveFilterIndex(); });
    TkxForm::closeEvent(event);
}

void TfrmExecScript::LoadFilterIndex()
{
    FLastDialogFilterIndex = kxsettings::ExecScriptFilterIndex().Read();
}

void TfrmExecScript::SaveFilterIndex()
{
    kxsettings::ExecScriptFilterIndex().Write(FLastDialogFilterIndex);
}
