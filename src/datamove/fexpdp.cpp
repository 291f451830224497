/*
 * Lets the user pick the whole database, users, tables or tablespaces and runs the export program
 * with parameters built from that choice. Opening restores the stored options. The first Reload
 * reads the directory objects and then the object list, and a later one refreshes the object list
 * alone. Execute checks the input, looks for a dump of the same name, stores the options and then
 * starts the program, in that order, because the parameters are built from the stored option
 * record. The queries answer through callbacks, so a load is opened before each and closed in its
 * answer.
 */
#include "datamove/fexpdp.h"
#include "ui_fexpdp.h"

#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "datamove/listhelpers.h"
#include "browser/toolwindowopener.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QButtonGroup>
#include <QFileInfo>

const TAdminKind &TfrmExpdp::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("エクスポート DataPump"), QStringLiteral("EXPORT_DP"), 124, true, 0};
    return kind;
}

TfrmExpdp *TfrmExpdp::Open(IKxConnectionWindow *owner, const TToolWindowArgs &args)
{
    // The server check comes before the window is made, so a refusal leaves nothing to tear down.
    RefuseOtherServers(AdminKind(), owner, QStringLiteral("DataPumpエクスポート"));
    return OpenAdminWindow<TfrmExpdp>(owner, args.Mode, args.NameText);
}

TfrmExpdp::TfrmExpdp(IKxConnectionWindow *owner, int mode, const QString &items)
    : TkxDataPumpForm(owner, AdminKind(), {QStringLiteral("expdp"), QStringLiteral("EXPDP.PRM"), QStringLiteral("エクスポート")}),
      ui(std::make_unique<Ui::TfrmExpdp>())
{
    ui->setupUi(this);
    resize(846, height());
    // The place in this list is the mode number used throughout: 0 database, 1 users, 2 tables, 3
    // tablespaces. Reordering the buttons would change which query fillLists sends.
    m_mode = NumberedButtons({ui->rdoModeFull, ui->rdoModeUser, ui->rdoModeTable, ui->rdoModeTablespace});
    BindOptionControls({ui->rdoUserCurrent, ui->rdoUserSpecified, ui->lblUserID, ui->txtUserID, ui->chkLog,
                        ui->txtLogFile, nullptr, ui->txtExpdpPgm, ui->btnExpdpPgm, ui->pagExpdp, ui->tabLog,
                        ui->tabOption});
    BindClientControls(ui->btnExec, ui->btnExit, ui->tolCmd, ui->txtLog, [this] { btnExecClick(); });
    BindSelectionControls();
    // Both line endings are accepted and blank lines dropped: "A", CRLF, "B", LF, LF, "C" gives
    // the three names A, B and C.
    m_preselect = items.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);

    loadOptions();
    // The caller's mode is applied after the stored options, so it has the last word. A number
    // without a button leaves the choice as it is.
    if (QAbstractButton *b = m_mode->button(mode))
        b->setChecked(true);

    // idClicked comes from the user's clicks and not from setChecked, so the mode set above does
    // not start a query. A click also drops the names to preselect, which were meant for the mode
    // the window was opened in.
    connect(m_mode, &QButtonGroup::idClicked, this, [this] {
        m_preselect.clear();
        fillLists();
    });
    // Connected after loadOptions, so restoring the check box does not wipe the stored directory.
    // Later, switching the log off empties the field, and storeOptions then stores an empty
    // directory.
    connect(ui->chkLog, &QCheckBox::toggled, this, [this](bool on) {
        ui->cmbExpdpLogDirObj->setEnabled(on);
        if (!on)
            ui->cmbExpdpLogDirObj->setEditText(QString());
    });
    kxdatamove::WireMoveButtons({ui->btnInsAll, ui->btnIns, ui->btnDel, ui->btnDelAll}, ui->lstAll, ui->lstSelect);

    ui->pagExpdp->setCurrentWidget(ui->tabSelect);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmExpdp::~TfrmExpdp() = default;

QStringList TfrmExpdp::SelectedObjects() const
{
    return kxdatamove::ListItemTexts(ui->lstSelect);
}

void TfrmExpdp::FindExpdpPgm()
{
    FindProgram(QStringLiteral("expdp"));
}

void TfrmExpdp::loadOptions()
{
    const TExpdpOption &o = ExpdpOption;
    LoadSelection(o, o.LogFile, o.ExpPgm);
    FindExpdpPgm();
    ui->txtExpdpFile->setText(o.ExpdpFile);
    ui->cmbExpdpDirObj->setEditText(o.ExpdpDirObj);
    ui->cmbExpdpLogDirObj->setEditText(o.ExpdpLogDirObj);
    // The toggled handler is not connected yet while the constructor loads the options, so the
    // enabled state is set by hand.
    ui->cmbExpdpLogDirObj->setEnabled(ui->chkLog->isChecked());
}

void TfrmExpdp::storeOptions()
{
    TExpdpOption &o = ExpdpOption;
    o.ExpdpDirObj = ui->cmbExpdpDirObj->currentText();
    o.ExpdpFile = ui->txtExpdpFile->text();
    StoreSelection(o, &TExpdpOption::ExpPgm);
    o.ExpdpLogDirObj = ui->cmbExpdpLogDirObj->currentText().trimmed();
}

void TfrmExpdp::Reload()
{
    if (!BeginLoad())
        return;
    if (!m_firstLoad) {
        // Another connection: its objects, the directory lists as they were.
        EndLoad();
        // fillLists opens a load of its own, which is why this one is closed before the call.
        fillLists();
        return;
    }
    // Cleared before the directories are in, so a later Reload takes the short way above and keeps
    // the directory lists.
    m_firstLoad = false;
    GetExpdpDirectoryObject([this] {
        EndLoad();
        fillLists();
    });
}

void TfrmExpdp::GetExpdpDirectoryObject(std::function<void()> done)
{
    // One read serves both lists, each with its own stored choice. The callback owns `done`,
    // because this method has returned by the time the names arrive.
    ReadDirectories([this, done = std::move(done)](const QStringList &names) {
        FillDirectories(ui->cmbExpdpDirObj, names, ExpdpOption.ExpdpDirObj);
        FillDirectories(ui->cmbExpdpLogDirObj, names, ExpdpOption.ExpdpLogDirObj);
        done();
    });
}

void TfrmExpdp::fillLists()
{
    ui->lstSelect->clear();
    ui->lstAll->clear();
    const int mode = Mode();
    TkxSession *session = Session();
    // Mode 0, no mode (-1) and no session have nothing to list. The lists stay empty and Loaded is
    // emitted here, as no query follows.
    if (mode <= 0 || !session) {
        emit Loaded();
        return;
    }
    if (!BeginLoad())
        return;
    QString sql;
    if (mode == 1)
        sql = QStringLiteral("SELECT USERNAME FROM ALL_USERS");
    else if (mode == 2) {
        // Owner and name are joined to one text such as SCOTT.EMP. Names to preselect must have
        // the same form to be found.
        sql = QStringLiteral("SELECT RTRIM(OWNER) || '.' || OBJECT_NAME FROM ALL_OBJECTS WHERE OBJECT_TYPE = 'TABLE'");
        // Dropped tables still in the user's recycle bin are left out. The condition is added from
        // version number 100000 up, so an older server is not asked for that view.
        if (session->DBVer() >= 100000)
            sql += QStringLiteral(" AND OBJECT_ID NOT IN (SELECT PURGE_OBJECT FROM USER_RECYCLEBIN)");
    } else
        sql = QStringLiteral("SELECT TABLESPACE_NAME FROM USER_TABLESPACES ORDER BY 1");
    // The mode is captured with the query. If users were asked for and the user has since clicked
    // tables, the answer no longer matches Mode() and its rows are not listed.
    Query(sql, {}, [this, mode](const TkxAsyncResult &r) {
        if (mode == Mode()) {
            for (const QVariantList &row : r.rows)
                ui->lstAll->addItem(row.value(0).toString());
            // The names the window was opened for, where they exist.
            for (const QString &name : std::as_const(m_preselect))
                for (int i = 0; i < ui->lstAll->count(); ++i)
                    if (ui->lstAll->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
                        // takeItem hands the item over without deleting it, and the other list
                        // takes ownership. Taking it shifts the later rows, so the search stops
                        // here. A name given twice finds its item gone the second time and is
                        // selected once.
                        ui->lstSelect->addItem(ui->lstAll->takeItem(i));
                        break;
                    }
        }
        // The names count for one fill; a later refresh starts with an empty selection.
        m_preselect.clear();
        EndLoad();
    });
}

bool TfrmExpdp::checkInput()
{
    if (Mode() < 0)
        return Refuse(QStringLiteral("エクスポート方法を選択して下さい。"), ui->tabSelect, ui->rdoMode);
    if (ui->cmbExpdpDirObj->currentText().trimmed().isEmpty())
        return Refuse(QStringLiteral("ディレクトリオブジェクトを入力して下さい。"), ui->tabSelect, ui->cmbExpdpDirObj);
    if (ui->txtExpdpFile->text().trimmed().isEmpty())
        return Refuse(QStringLiteral("出力ファイル名を入力して下さい。"), ui->tabSelect, ui->txtExpdpFile);
    if ((Mode() == 1 || Mode() == 2) && ui->lstSelect->count() == 0)
        return Refuse(QStringLiteral("対象オブジェクトを選択して下さい。"), ui->tabSelect, ui->txtExpdpFile);
    if (ui->chkLog->isChecked() && ui->cmbExpdpLogDirObj->currentText().trimmed().isEmpty())
        return Refuse(QStringLiteral("ログのディレクトリオブジェクトを入力して下さい。"), ui->tabOption,
                      ui->cmbExpdpLogDirObj);
    if (ui->chkLog->isChecked() && ui->txtLogFile->text().isEmpty())
        return Refuse(QStringLiteral("ログ出力ファイルを入力して下さい。"), ui->tabOption, ui->txtLogFile);
    // The question comes last, after the input has passed, and "No" is the default button, so a
    // stray Enter does not start an export.
    return AppMessageBox(QStringLiteral("エクスポートを開始します。よろしいですか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TfrmExpdp::btnExecClick()
{
    // StopRun is asked first because the same button stops a run. When it answers true the click
    // ends there, without checks or questions.
    if (StopRun() || Loading() || !checkInput())
        return;
    if (!BeginLoad())
        return;
    // A dump of that name in the directory's folder, where the folder is seen
    // from here, is not overwritten.
    ReadDirectoryPath(ui->cmbExpdpDirObj->currentText(), [this](const QString &folder) {
        EndLoad();
        // Folder and name are joined as they stand, so the folder must end with its separator. An
        // empty folder means the path is not known, and the test is skipped.
        if (!folder.isEmpty() && QFileInfo::exists(folder + ui->txtExpdpFile->text())) {
            Refuse(QStringLiteral("指定したファイルは既に存在しています。別名で保存してください。"), ui->tabSelect,
                   ui->txtExpdpFile);
            return;
        }
        // RunExpdp reads ExpdpOption and not the fields, so storing has to come first. A click
        // refused above leaves the stored options unchanged.
        storeOptions();
        RunExpdp();
    });
}

void TfrmExpdp::RunExpdp()
{
    ui->txtLog->clear();
    RunDataPump(kxdatamove::ExpdpParameters(RunOptions(ExpdpOption), Mode(), SelectedObjects()));
}
