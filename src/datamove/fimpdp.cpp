/*
 * Imports a dump with the import program and can first list what the dump holds. Execute stores
 * the options and builds the parameters from them. The list button has the program write the
 * dump's SQL to a file and reads that file on a background thread for users and tables. That takes
 * three steps, each started from the end of the one before: the directory's folder is looked up,
 * the program is run, the file is scanned. A client run, a load and a scan shut each other out, so
 * the entry points test for all three.
 */
#include "datamove/fimpdp.h"
#include "ui_fimpdp.h"

#include "browser/kxmainwindow.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "datamove/listhelpers.h"
#include "browser/toolwindowopener.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "datamove/fimpdplist.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFile>

using namespace kxdatamove;

namespace {

void deleteSelected(QListWidget *list)
{
    // Walks from the end because taking a row moves the later ones up. takeItem gives up
    // ownership, so the item has to be deleted here.
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->item(i)->isSelected())
            delete list->takeItem(i);
}

const QString kReadQuestion = QStringLiteral(
    "全DBを出力した場合など、Dumpファイルのサイズにより、\r\n一覧表示まで数分～数十分かかる場合があります。よろしいですか？");

} // namespace

const TAdminKind &TfrmImpdp::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("インポート DataPump"), QStringLiteral("IMP_DP"), 125, true, 0};
    return kind;
}

TfrmImpdp *TfrmImpdp::Open(IKxConnectionWindow *owner, const TToolWindowArgs &)
{
    RefuseOtherServers(AdminKind(), owner, QStringLiteral("DataPumpインポート"));
    return OpenAdminWindow<TfrmImpdp>(owner);
}

TfrmImpdp::TfrmImpdp(IKxConnectionWindow *owner)
    : TkxDataPumpForm(owner, AdminKind(), {QStringLiteral("impdp"), QStringLiteral("IMPDP.PRM"), QStringLiteral("インポート")}),
      ui(std::make_unique<Ui::TfrmImpdp>())
{
    ui->setupUi(this);
    // The dump's SQL file is read on a thread of its own; Escape stops it.
    m_scan = new TkxBackgroundRun(this);
    m_scan->StopOnEscape(this);
    // The place in the list is the mode number: 0 full, 1 users, 2 tables. Table mode is checked
    // before the handler is connected, so nothing is cleared by it.
    m_mode = NumberedButtons({ui->rdoModeFull, ui->rdoModeUser, ui->rdoModeTable});
    ui->rdoModeTable->setChecked(true);
    // The stored IgnoreItem uses these numbers: 0 skip, 1 append, 2 truncate, 3 replace.
    m_ignore = NumberedButtons({ui->rdoIgnoreSkip, ui->rdoIgnoreAppend, ui->rdoIgnoreTruncate, ui->rdoIgnoreReplace});
    BindOptionControls({ui->rdoUserCurrent, ui->rdoUserSpecified, ui->lblUserID, ui->txtUserID, ui->chkLog,
                        ui->txtLogFile, nullptr, ui->txtImpdpPgm, ui->btnImpdpPgm, ui->pagImpdp, ui->tabLog,
                        ui->tabOption});
    BindClientControls(ui->btnExec, ui->btnExit, ui->tolCmd, ui->txtLog, [this] { btnExecClick(); });
    BindSelectionControls();
    // Runs before the signals below are connected, so it sets the enabled states itself and
    // nothing restored is cleared by a handler.
    loadOptions();

    // Turns a method into a slot that runs under RunShowingErrors. `step` is captured by value,
    // because the returned function outlives this call.
    const auto guarded = [this](void (TfrmImpdp::*step)()) {
        return [this, step] { RunShowingErrors([this, step] { (this->*step)(); }); };
    };
    connect(ui->btnList, &QPushButton::clicked, this, guarded(&TfrmImpdp::btnListClick));
    connect(m_mode, &QButtonGroup::idClicked, this, [this] { rdoModeClick(); });
    connect(ui->chkIgnore, &QCheckBox::toggled, this, [this](bool on) { ui->rdoIgnore->setEnabled(on); });
    connect(ui->chkInfo, &QCheckBox::toggled, this, [this](bool on) {
        ui->txtIndexFile->setEnabled(on);
        ui->cmbImpdpInfoDirObj->setEnabled(on);
        if (!on)
            ui->txtIndexFile->clear();
    });
    connect(ui->chkLog, &QCheckBox::toggled, this, [this](bool on) { ui->cmbImpdpLogDirObj->setEnabled(on); });
    // textEdited reports typing alone. The names listed belong to the dump named before, so they
    // go as soon as the name changes.
    connect(ui->txtImpdpFile, &QLineEdit::textEdited, this, [this] {
        ui->lstUser->clear();
        ui->lstTable->clear();
    });
    connect(ui->btnImpdpFile, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Open;
        request.fileName = ui->txtImpdpFile->text();
        request.filter = QStringLiteral("エクスポートファイル(*.DMP)|*.DMP|すべてのファイル(*.*)|*.*");
        if (!PromptForFile(request))
            return;
        // The folder part is dropped, because the import program finds the dump through the
        // directory object: "D:/dump/A.DMP" becomes "A.DMP".
        ui->txtImpdpFile->setText(QFileInfo(request.fileName).fileName());
        // setText does not emit textEdited, so a picked file has to clear the lists here.
        ui->lstUser->clear();
        ui->lstTable->clear();
    });
    connect(ui->btnAddUser, &QPushButton::clicked, this, guarded(&TfrmImpdp::btnAddUserClick));
    connect(ui->btnDelUser, &QPushButton::clicked, this, [this] { deleteSelected(ui->lstUser); });
    connect(ui->btnAddTable, &QPushButton::clicked, this, guarded(&TfrmImpdp::btnAddTableClick));
    connect(ui->btnDelTable, &QPushButton::clicked, this, [this] { deleteSelected(ui->lstTable); });
    // activated comes from the user's choice and not from setCurrentIndex. If the source user is
    // already listed, its line gets the new target at once; otherwise the choice waits for the add
    // button.
    connect(ui->cmbToUser, &QComboBox::activated, this, [this] {
        const QString source = ui->txtFromUser->text().trimmed();
        for (int i = 0; i < ui->lstUser->count(); ++i)
            if (RemapSource(ui->lstUser->item(i)->text()) == source) {
                btnAddUserClick();
                return;
            }
    });
    connect(ui->lstUser, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        ui->txtFromUser->setText(RemapSource(item->text()));
        // MatchFixedString ignores case. A target that is not among the roles gives -1, which
        // leaves the box without a choice.
        const int index = ui->cmbToUser->findText(RemapTarget(item->text()), Qt::MatchFixedString);
        ui->cmbToUser->setCurrentIndex(index);
    });

    ui->pagImpdp->setCurrentWidget(ui->tabSelect);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmImpdp::~TfrmImpdp() = default;

QStringList TfrmImpdp::UserLines() const
{
    return kxdatamove::ListItemTexts(ui->lstUser);
}

QStringList TfrmImpdp::TableLines() const
{
    return kxdatamove::ListItemTexts(ui->lstTable);
}

void TfrmImpdp::SetUserLines(const QStringList &lines)
{
    ui->lstUser->clear();
    ui->lstUser->addItems(lines);
}

void TfrmImpdp::SetTableLines(const QStringList &lines)
{
    ui->lstTable->clear();
    ui->lstTable->addItems(lines);
}

void TfrmImpdp::FindImpdpPgm()
{
    FindProgram(QStringLiteral("impdp"));
}

void TfrmImpdp::loadOptions()
{
    const TImpdpOption &o = ImpdpOption;
    LoadSelection(o, o.LogFile, o.ImpPgm);
    FindImpdpPgm();
    ui->txtImpdpFile->setText(o.ImpFile);
    ui->cmbImpdpDirObj->setEditText(o.ImpdpDirObj);
    ui->cmbImpdpInfoDirObj->setEditText(o.ImpdpInfoDirObj);
    // The box has no stored flag of its own: a stored index file name ticks it, an empty one does
    // not.
    ui->chkInfo->setChecked(!o.IndexFile.isEmpty());
    ui->txtIndexFile->setEnabled(ui->chkInfo->isChecked());
    ui->cmbImpdpInfoDirObj->setEnabled(ui->chkInfo->isChecked());
    ui->txtIndexFile->setText(o.IndexFile);
    // The window opens in table mode, where neither box applies.
    ui->chkIgnore->setChecked(o.Ignore);
    ui->chkIgnore->setEnabled(false);
    ui->rdoIgnore->setEnabled(false);
    ui->chkDestroy->setChecked(false);
    ui->chkDestroy->setEnabled(false);
    ui->cmbImpdpLogDirObj->setEditText(o.ImpdpLogDirObj);
    ui->cmbImpdpLogDirObj->setEnabled(ui->chkLog->isChecked());
    // Reverses the join in storeOptions. An empty list is stored as an empty text and comes back
    // as no lines, since empty parts are skipped.
    SetUserLines(o.UserList.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    SetTableLines(o.TableList.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    // Keeps a stored number outside 0 to 3 on an existing button, 7 becoming 3.
    if (QAbstractButton *b = m_ignore->button(std::clamp(o.IgnoreItem, 0, 3)))
        b->setChecked(true);
}

void TfrmImpdp::storeOptions()
{
    TImpdpOption &o = ImpdpOption;
    o.ImpdpDirObj = ui->cmbImpdpDirObj->currentText();
    o.ImpFile = ui->txtImpdpFile->text();
    o.ImpdpInfoDirObj = ui->cmbImpdpInfoDirObj->currentText().trimmed();
    o.IndexFile = ui->txtIndexFile->text();
    // The tick is stored even while the box is disabled, so the user's choice outlives a run in
    // table mode; RunImpdp leaves it out of such a run.
    o.Ignore = ui->chkIgnore->isChecked();
    // checkedId is -1 when no button is checked, which is stored as 0.
    o.IgnoreItem = std::max(0, m_ignore->checkedId());
    o.Destroy = ui->chkDestroy->isChecked();
    StoreSelection(o, &TImpdpOption::ImpPgm);
    o.ImpdpLogDirObj = ui->cmbImpdpLogDirObj->currentText().trimmed();
    o.UserList = UserLines().join(QStringLiteral("\r\n"));
    o.TableList = TableLines().join(QStringLiteral("\r\n"));
}

void TfrmImpdp::rdoModeClick()
{
    // The lines were entered for the mode left behind, so the new mode starts with empty lists.
    ui->lstUser->clear();
    ui->lstTable->clear();
    const int mode = Mode();
    ui->grpUser->setVisible(mode == 1 || mode == 2);
    ui->grpTable->setVisible(mode == 2);
    ui->btnList->setEnabled(mode == 1 || mode == 2);
    ui->chkIgnore->setEnabled(mode == 0 || mode == 1);
    ui->chkDestroy->setEnabled(mode == 0 || mode == 1);
    // The four choices need both a mode that allows them and the ticked box, so this line must
    // follow the one that enables the box.
    ui->rdoIgnore->setEnabled(ui->chkIgnore->isEnabled() && ui->chkIgnore->isChecked());
}

void TfrmImpdp::Reload()
{
    if (!BeginLoad())
        return;
    // The target users are the connection's login roles and public.
    Query(QStringLiteral("SELECT rolname FROM pg_catalog.pg_roles WHERE rolcanlogin ORDER BY 1"), {},
          [this](const TkxAsyncResult &r) {
              ui->cmbToUser->clear();
              for (const QVariantList &row : r.rows)
                  ui->cmbToUser->addItem(row.value(0).toString());
              // PUBLIC is not a role and so is not in the query's answer; it is added by hand
              // after the roles.
              ui->cmbToUser->addItem(QStringLiteral("public"));
              // Filling an empty combo box selects its first entry. Without this line the first
              // role would look like a target the user had chosen.
              ui->cmbToUser->setCurrentIndex(-1);
              // The target users are read again on each Reload, the directory lists on the first
              // one alone.
              if (!m_firstLoad) {
                  EndLoad();
                  return;
              }
              m_firstLoad = false;
              // The load stays open until the directories are in too, so both reads count as one.
              GetImpdpDirectoryObject([this] { EndLoad(); });
          });
}

void TfrmImpdp::GetImpdpDirectoryObject(std::function<void()> done)
{
    // One read fills all three lists, each with its own stored choice. The callback owns `done`,
    // since this method returns before the names arrive.
    ReadDirectories([this, done = std::move(done)](const QStringList &names) {
        FillDirectories(ui->cmbImpdpDirObj, names, ImpdpOption.ImpdpDirObj);
        FillDirectories(ui->cmbImpdpInfoDirObj, names, ImpdpOption.ImpdpInfoDirObj);
        FillDirectories(ui->cmbImpdpLogDirObj, names, ImpdpOption.ImpdpLogDirObj);
        done();
    });
}

void TfrmImpdp::btnAddUserClick()
{
    const QString source = ui->txtFromUser->text().trimmed();
    if (source.isEmpty()) {
        AppMessageBox(QStringLiteral("ユーザー名を指定して下さい。"), MB_ICONWARNING);
        ui->txtFromUser->setFocus();
        return;
    }
    // The line holds source and target together, and RemapSource and RemapTarget take it apart
    // again.
    const QString line = RemapLine(ui->txtFromUser->text(), ui->cmbToUser->currentText());
    for (int i = 0; i < ui->lstUser->count(); ++i)
        if (RemapSource(ui->lstUser->item(i)->text()) == source) {
            // A source has one line. Adding A with target X and then A with target Y leaves a
            // single line for A, with Y as its target.
            ui->lstUser->item(i)->setText(line);
            return;
        }
    ui->lstUser->addItem(line);
}

void TfrmImpdp::btnAddTableClick()
{
    const QString text = ui->txtFromTable->toPlainText().trimmed();
    if (text.isEmpty()) {
        AppMessageBox(QStringLiteral("テーブル名を指定して下さい。"), MB_ICONWARNING);
        ui->txtFromTable->setFocus();
        return;
    }
    // The field's whole text is compared with each line, so a single table already listed is not
    // added again.
    for (int i = 0; i < ui->lstTable->count(); ++i)
        if (ui->lstTable->item(i)->text().trimmed() == text)
            return;
    // The field can hold several tables, one a line; A and B on two lines become two entries.
    ui->lstTable->addItems(ui->txtFromTable->toPlainText().split(QLatin1Char('\n')));
}

bool TfrmImpdp::checkInput()
{
    const int mode = Mode();
    if (mode < 0)
        return Refuse(QStringLiteral("インポート方法を選択して下さい。"), ui->tabSelect, ui->rdoMode);
    if (ui->txtImpdpFile->text().trimmed().isEmpty())
        return Refuse(QStringLiteral("入力ファイル名を入力して下さい。"), ui->tabSelect, ui->txtImpdpFile);
    // Table mode needs a user as well as a table. Full mode needs neither.
    if ((mode == 1 || mode == 2) && ui->lstUser->count() == 0)
        return Refuse(QStringLiteral("対象ユーザーを選択して下さい。"), ui->tabSelect, ui->lstUser);
    if (mode == 2 && ui->lstTable->count() == 0)
        return Refuse(QStringLiteral("対象テーブルを選択して下さい。"), ui->tabSelect, ui->lstTable);
    if (ui->chkLog->isChecked() && ui->txtLogFile->text().isEmpty())
        return Refuse(QStringLiteral("ログ出力ファイルを入力して下さい。"), ui->tabOption, ui->txtLogFile);
    // Asked after the checks have passed, with "No" as the default button, so Enter alone does not
    // start an import.
    return AppMessageBox(QStringLiteral("インポートを開始します。よろしいですか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TfrmImpdp::btnExecClick()
{
    // StopRun goes first because the same button stops a run; if it answers true, the click has
    // done its work. The scan is tested separately, since ReadData's load has already ended when
    // it runs.
    if (StopRun() || Loading() || m_scan->Running() || !checkInput())
        return;
    // RunImpdp builds its parameters from ImpdpOption, so the fields are stored first.
    storeOptions();
    RunImpdp();
}

void TfrmImpdp::RunImpdp()
{
    ui->txtLog->clear();
    TImpdpOption option = RunOptions(ImpdpOption);
    // A disabled box can still be ticked. In table mode a stored true becomes false in this copy,
    // while ImpdpOption keeps it for the next time.
    option.Ignore = option.Ignore && ui->chkIgnore->isEnabled();
    RunDataPump(ImpdpParameters(option, Mode()));
}

void TfrmImpdp::btnListClick()
{
    if (Running() || Loading() || m_scan->Running())
        return;
    // The last dump read is not read again while folder and file name still match. FImpdpBack is
    // empty until a reading has succeeded, so the first click goes on to the question.
    if (!FImpdpBack.isEmpty() && ImpdpFilePath + ui->txtImpdpFile->text() == FImpdpBack) {
        TfrmImpdpList::ShowWindow(this);
        return;
    }
    if (AppMessageBox(kReadQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The list window opens from the callback, once the contents are in; a failed or stopped
    // reading opens nothing.
    ReadData([this](bool read) {
        if (read)
            TfrmImpdpList::ShowWindow(this);
    });
}

void TfrmImpdp::ReadData(std::function<void(bool)> done)
{
    // BeginLoad stands last because it changes state: the tests before it must pass before a load
    // is opened. When one refuses, `done` is not called.
    if (Running() || m_scan->Running() || !BeginLoad())
        return;
    // The folder is read first; the program runs once it is known.
    GetImportFilePath([this, done] {
        // The load covers the folder lookup alone; the program run and the scan have their own
        // checks. readData calls `done` without testing it, so an empty one is replaced by a
        // function that does nothing.
        EndLoad();
        readData(ImpdpFilePath, done ? done : [](bool) {});
    });
}

void TfrmImpdp::GetImportFilePath(std::function<void()> done)
{
    ReadDirectoryPath(ui->cmbImpdpDirObj->currentText(), [this, done = std::move(done)](const QString &folder) {
        // An empty answer does not replace the folder known from before.
        if (!folder.isEmpty())
            ImpdpFilePath = folder;
        done();
    });
}

void TfrmImpdp::readData(const QString &folder, const std::function<void(bool)> &done)
{
    // The fields are read once, up front. The callbacks run later, when the user may have changed
    // them, and must speak of the dump that was started.
    const QString dump = ui->txtImpdpFile->text();
    const QString sqlFile = SqlFileName(dump);
    const QString directory = ui->cmbImpdpDirObj->currentText();
    const QString program = ui->txtImpdpPgm->text();
    const QString userId = UserIdLine(ConnectText(QString(), QString()));
    // With SQLFILE the import program writes the dump's SQL statements to that file and imports
    // nothing. Both files are addressed as directory object, colon, file name, so the SQL file
    // lands beside the dump.
    const QStringList lines{userId, QStringLiteral("DUMPFILE=\"%1:%2\"").arg(directory, dump),
                            QStringLiteral("SQLFILE=\"%1:%2\"").arg(directory, sqlFile)};
    // The values stand between double quotes, one parameter a line. A quote inside would end the
    // value early, and a line break would begin another parameter.
    for (const QString &value : {directory, dump})
        if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n')) || userId.isEmpty()) {
            AppMessageBox(QStringLiteral("ファイル名に改行または二重引用符は指定できません。"), MB_ICONWARNING);
            done(false);
            return;
        }
    RunDataPumpHelper(program, lines, [this, program, folder, sqlFile, dump, done](const TkxConsoleResult &result) {
        // `done` is called once: by the scan if sqlFileRead returns true, here if it returns
        // false. It is left out when the window is closing, as its caller would act on a window
        // about to go.
        if (!sqlFileRead(result, program, folder + sqlFile, dump, done) && !ClosingAfterRun())
            done(false);
    });
}

// Returns true once the scan has started, which then takes over calling `done`. False means no
// scan, with `done` left to the caller.
bool TfrmImpdp::sqlFileRead(const TkxConsoleResult &result, const QString &program, const QString &path,
                            const QString &dump, const std::function<void(bool)> &done)
{
    if (!result.started) {
        Report(program + QStringLiteral(" の実行に失敗しました。"), MB_ICONWARNING);
        return false;
    }
    if (!result.succeeded()) {
        Report(QStringLiteral("インポートに失敗しました。(終了コード %1)").arg(result.exitCode), MB_ICONWARNING);
        return false;
    }
    // Tested after the failures, so these are still reported; a closing window does not begin a
    // scan.
    if (ClosingAfterRun())
        return false;
    ui->txtLog->clear();
    SetLoopMessage(0, 0);
    // The file is read on a thread while the window and the others stay
    // usable. Escape or closing the window stops the reading, and nothing of
    // it is kept.
    auto contents = std::make_shared<TDumpContents>();
    // The thread fills `contents` and touches no member of the window. The window's lists are set
    // in the second function, after the reading has ended, and the shared pointer keeps the
    // contents alive between the two.
    m_scan->Start(
        [path, contents](const TkxBackgroundRun::TStopped &stopped) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("%1 を開けません。%2").arg(file.fileName(), file.errorString()));
            *contents = ScanDumpSql(file, stopped);
        },
        [this, contents, dump, done](std::exception_ptr error) {
            // After a failure the lists and FImpdpBack of the last good reading stay as they were,
            // so that dump can still be shown.
            if (!ShowFailure(error)) {
                done(false);
                return;
            }
            FUserList = contents->users;
            FTableList = contents->tables;
            // Folder and name are joined exactly as btnListClick joins them for its comparison.
            // The name is the one that was read, not what the field holds now.
            FImpdpBack = ImpdpFilePath + dump;
            done(true);
        });
    // The status line's loop message goes with the reading, however it ends.
    connect(m_scan, &TkxBackgroundRun::Finished, this, [] {
        // The connection is single-shot and made anew for each reading, so handlers do not pile up
        // on m_scan. The main window is tested first, as there may be none when the scan ends.
        if (MainWindow())
            MainWindow()->SetDefMessage();
    }, Qt::SingleShotConnection);
    return true;
}
