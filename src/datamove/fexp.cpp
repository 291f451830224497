/*
 * Runs the backup window: it offers schemas or tables in one list, collects the chosen ones in
 * another and starts the dump client on them. Settings travel through ExpOption: loadOptions
 * copies them into the controls, storeOptions copies them back, and runExport builds the client's
 * arguments from there. Reload and setMode both end in fillLists, which empties the lists and
 * fills them when its query answers. A run passes from btnExecClick through checkInput,
 * storeOptions and runExport to exportEnded. m_target holds the archive's work name between the
 * last two, so Prepare has to come before the client starts and Commit after it has ended well.
 */
#include "datamove/fexp.h"
#include "ui_fexp.h"

#include "datamove/listhelpers.h"

#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "browser/toolwindowopener.h"
#include "core/consoleprogram.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/tooloptions.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

namespace {

// In schema mode the items have one column; text(1) then gives an empty string, so Table stays
// empty.
QList<TDumpObject> objectsOf(const QTreeWidget *list)
{
    QList<TDumpObject> objects;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        objects.append({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
    return objects;
}

} // namespace

const TAdminKind &TfrmExp::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("バックアップ"), QStringLiteral("EXPORT"), 7, false};
    return kind;
}

TfrmExp *TfrmExp::Open(IKxConnectionWindow *owner, const TToolWindowArgs &args)
{
    return OpenAdminWindow<TfrmExp>(owner, args.Mode, args.SchemaText, args.NameText);
}

// The button groups have to exist before loadOptions, which checks a button of m_format through
// setServerOptions. The click handlers are connected after the stored values are in place.
TfrmExp::TfrmExp(IKxConnectionWindow *owner, int mode, const QString &schemas, const QString &tables)
    : TkxClientForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmExp>())
{
    ui->setupUi(this);
    resize(684, height());
    ui->cmbEncoding->addItems(kxdatamove::EncodingChoices());
    // The validators limit what is typed; text put in with setText, as loadOptions does, is not
    // checked by them.
    ui->txtCompres->setValidator(new QIntValidator(0, 9, ui->txtCompres));
    ui->txtTimeOut->setValidator(new QIntValidator(0, INT_MAX, ui->txtTimeOut));

    m_format = NumberedButtons({ui->rdoFormatPlain, ui->rdoFormatCustom, ui->rdoFormatTar, ui->rdoFormatDirectory});
    m_mode = NumberedButtons({ui->rdoModeDatabase, ui->rdoModeSchema, ui->rdoModeTable});
    BindOptionControls({ui->rdoUserCurrent, ui->rdoUserSpecified, ui->lblUserID, ui->txtUserID, ui->chkLog,
                        ui->txtLogFile, ui->btnLogFile, ui->txtExpPgm, ui->btnExpPgm, ui->pagExp, ui->tabLog,
                        ui->tabOption});
    // The format test is passed as a function because the user can change the format while the
    // window is open.
    BindSectionControls({ui->chkData, ui->chkSchema, ui->chkTrigger, ui->chkPreData, ui->chkSecData, ui->chkPostData},
                        [this] { return Format() == 0; });

    BindClientControls(ui->btnExec, ui->btnExit, ui->tolCmd, ui->txtLog, [this] { btnExecClick(); });

    // Line i of schemas belongs to line i of tables. In mode 2, "a", "b" and "t1", "t2" give a.t1
    // and b.t2; value(i) gives an empty name where the tables run out. In the other modes Table is
    // left empty.
    const QStringList schemaLines = schemas.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList tableLines = tables.split(QStringLiteral("\r\n"));
    for (int i = 0; i < schemaLines.size(); ++i)
        m_preselect.append({schemaLines[i], mode == 2 ? tableLines.value(i) : QString()});
    m_preselectPending = true;

    loadOptions();
    {
        QSignalBlocker block(m_mode);
        // clamp keeps the id within the three buttons: a mode of -1 checks button 0, the whole
        // database.
        if (QAbstractButton *b = m_mode->button(std::clamp(mode, 0, 2)))
            b->setChecked(true);
    }
    setListColumns();
    ui->pnlSelect2->setVisible(Mode() != 0);

    connect(m_format, &QButtonGroup::idClicked, this, [this] { rdoFormatClick(); });
    // idClicked comes from the user's clicks and not from setChecked, so checking a button in code
    // neither refills the lists nor drops the pending preselection.
    connect(m_mode, &QButtonGroup::idClicked, this, [this](int id) { setMode(id); });
    kxdatamove::WireMoveButtons({ui->btnInsAll, ui->btnIns, ui->btnDel, ui->btnDelAll}, ui->lstAll, ui->lstSelect);
    ui->lstAll->installEventFilter(this);
    ui->lstSelect->installEventFilter(this);
    connect(ui->btnExpFile, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        if (Format() == 3) {
            request.mode = TkxFileRequest::Folder;
            request.title = QStringLiteral("フォルダの選択");
        } else {
            request.mode = TkxFileRequest::Save;
            request.fileName = ui->txtExpFile->text();
            request.filter = QStringLiteral("エクスポートファイル(*.DMP)|*.DMP|すべてのファイル(*.*)|*.*");
        }
        if (PromptForFile(request))
            ui->txtExpFile->setText(request.fileName);
    });

    ui->pagExp->setCurrentWidget(ui->tabSelect);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
    WarnIfNoProgram(QStringLiteral("pg_dump"), QStringLiteral("バックアップ"));
}

TfrmExp::~TfrmExp() = default;

QList<TDumpObject> TfrmExp::SelectedObjects() const
{
    return objectsOf(ui->lstSelect);
}

void TfrmExp::FindExpPgm()
{
    FindProgram(QStringLiteral("pg_dump"));
}

// setServerOptions runs before the boxes are filled, because it picks the format and so decides
// which controls are enabled. The isEnabled tests below rely on that: with stored format 1 and
// Owner on, chkOwner is already disabled and stays unchecked. The role name is also set after it,
// since setServerOptions clears that field.
void TfrmExp::loadOptions()
{
    const TExpOption &o = ExpOption;
    LoadOptionControls(o.UserID, o.LogFile, o.ExpPgm);
    FindExpPgm();
    setServerOptions();
    ui->txtExpFile->setText(o.ExpFile);
    ui->txtCompres->setText(ui->txtCompres->isEnabled() ? o.Compres : QString());
    ui->cmbEncoding->setCurrentText(o.Encoding);
    ui->cmbRoleName->setCurrentText(o.RoleName);
    LoadSectionChoices(o.PreData, o.SecData, o.PostData, o.Data, o.Schema);
    ui->chkBlobs->setChecked(o.Blobs);
    for (auto [box, on] : {std::pair{ui->chkOwner, o.Owner}, {ui->chkTablespaces, o.Tablespaces}})
        box->setChecked(on && box->isEnabled());
    ui->chkGrants->setChecked(o.Grants);
    ui->chkUnlogTbl->setChecked(o.UnlogTbl);
    ui->chkSecuritylbl->setChecked(o.Securitylbl);
    ui->chkCreateDataBase->setChecked(o.CreateDataBase);
    ui->chkDropDataBase->setChecked(o.DropDataBase && ui->chkDropDataBase->isEnabled());
    ui->chkColumnInserts->setChecked(o.ColumnInserts);
    ui->chkInserts->setChecked(o.Inserts);
    ui->chkTrigger->setChecked(o.Trigger && Format() == 0);
    ui->chkDollarQuoting->setChecked(o.DollarQuoting);
    ui->chkAuthorization->setChecked(o.Authorization);
    ui->chkOid->setChecked(o.Oid);
    const qint32 version = Session() ? Session()->DBVer() : 0;
    // Versions are in PostgreSQL's numeric form: 90400 is 9.4, 120000 is 12. From 12 on tables
    // have no OID option, so the box is unchecked as well as hidden and storeOptions cannot store
    // it as on.
    if (version >= 120000) {
        ui->chkOid->setVisible(false);
        ui->chkOid->setChecked(false);
    }
    ui->chkQuote->setChecked(o.Quote);
    ui->chkSerializable->setChecked(o.Serializable);
    ui->txtTimeOut->setText(o.TimeOutMil);
    if (version >= 90400)
        ui->chkIfexists->setChecked(o.Ifexists);
}

// Reads the controls as they stand, so a choice that rdoFormatClick cleared for the format is
// stored as off and is off at the next load too.
void TfrmExp::storeOptions()
{
    TExpOption &o = ExpOption;
    o.ExpFile = ui->txtExpFile->text();
    o.Format = Format();
    o.Compres = ui->txtCompres->text();
    o.Encoding = ui->cmbEncoding->currentText().trimmed();
    o.RoleName = ui->cmbRoleName->currentText().trimmed();
    StoreSectionChoices(o);
    o.Blobs = ui->chkBlobs->isChecked();
    o.Owner = ui->chkOwner->isChecked();
    o.Grants = ui->chkGrants->isChecked();
    o.Tablespaces = ui->chkTablespaces->isChecked();
    o.UnlogTbl = ui->chkUnlogTbl->isChecked();
    o.Securitylbl = ui->chkSecuritylbl->isChecked();
    o.CreateDataBase = ui->chkCreateDataBase->isChecked();
    o.DropDataBase = ui->chkDropDataBase->isChecked();
    o.ColumnInserts = ui->chkColumnInserts->isChecked();
    o.Inserts = ui->chkInserts->isChecked();
    o.DollarQuoting = ui->chkDollarQuoting->isChecked();
    o.Authorization = ui->chkAuthorization->isChecked();
    o.Oid = ui->chkOid->isChecked();
    o.Quote = ui->chkQuote->isChecked();
    o.Serializable = ui->chkSerializable->isChecked();
    o.Ifexists = ui->chkIfexists->isChecked();
    o.TimeOutMil = ui->txtTimeOut->text();
    StoreOptionControls(o, &TExpOption::ExpPgm);
}

// Fits the window to the server's version. Without a session the version is 0, which hides every
// choice tied to a minimum version. The format is taken from ExpOption, so after a server switch
// the last stored format returns, not one merely clicked since.
void TfrmExp::setServerOptions()
{
    const qint32 version = Session() ? Session()->DBVer() : 0;
    ui->rdoFormatDirectory->setVisible(version >= 90100);
    for (QWidget *w : {static_cast<QWidget *>(ui->chkUnlogTbl), static_cast<QWidget *>(ui->chkSecuritylbl),
                       static_cast<QWidget *>(ui->chkQuote), static_cast<QWidget *>(ui->chkSerializable)})
        w->setVisible(version >= 90100);
    ui->grpSection->setVisible(version >= 90200);
    int format = std::clamp(ExpOption.Format, 0, 3);
    // The directory format needs 9.1: a stored format 3 on a 9.0 server (90000) opens as plain.
    // ExpOption itself changes only when storeOptions runs.
    if (format == 3 && version < 90100)
        format = 0;
    if (QAbstractButton *b = m_format->button(format); b && !b->isChecked()) {
        b->setChecked(true);
    }
    // Called directly because setChecked does not emit idClicked, and because the button may have
    // been checked already.
    rdoFormatClick();
    ui->cmbRoleName->setCurrentText(QString());
    OfferChoice(ui->chkIfexists, version >= 90400);
}

// Brings the other options in line with the format. Compression is open to formats 1 and 3 only,
// and the boxes in the first loop to plain only. They are unchecked as well as disabled, since
// storeOptions reads the check mark and not the enabled state.
void TfrmExp::rdoFormatClick()
{
    const int format = Format();
    const bool plain = format == 0;
    const bool compress = format == 1 || format == 3;
    if (!compress)
        ui->txtCompres->clear();
    ui->txtCompres->setEnabled(compress);
    if (!plain) {
        for (QCheckBox *box : {ui->chkDropDataBase, ui->chkOwner, ui->chkData, ui->chkSchema, ui->chkTrigger,
                               ui->chkTablespaces}) {
            box->setChecked(false);
            box->setEnabled(false);
        }
        ui->chkBlobs->setEnabled(Mode() == 1 || Mode() == 2);
    } else {
        for (QCheckBox *box : {ui->chkDropDataBase, ui->chkOwner, ui->chkData, ui->chkSchema, ui->chkTablespaces})
            box->setEnabled(true);
        ui->chkBlobs->setChecked(false);
        ui->chkBlobs->setEnabled(false);
    }
    ui->lblExpFile->setText(format == 3 ? QStringLiteral("フォルダ名") : QStringLiteral("ファイル名"));
}

void TfrmExp::setListColumns()
{
    const bool tables = Mode() == 2;
    // Both lists get the same columns because the same items move between them.
    for (QTreeWidget *list : {ui->lstSelect, ui->lstAll}) {
        list->setColumnCount(tables ? 2 : 1);
        list->setHeaderLabels(tables ? QStringList{QStringLiteral("スキーマ"), QStringLiteral("テーブル")}
                                     : QStringList{QStringLiteral("スキーマ")});
        list->setColumnWidth(0, 200);
        if (tables)
            list->setColumnWidth(1, 200);
    }
}

// A click on a mode drops the preselection: its objects belong to the mode the window was opened
// with.
void TfrmExp::setMode(int mode)
{
    Q_UNUSED(mode);
    m_preselectPending = false;
    fillLists();
}

// The first load skips setServerOptions because loadOptions has already called it; a second call
// would clear the role name loaded since.
void TfrmExp::Reload()
{
    // At opening the stored options stand; after a switch the new server's choices apply.
    if (!m_firstLoad)
        setServerOptions();
    m_firstLoad = false;
    fillLists();
}

// Both lists are emptied first, so a change of mode or server loses the selection. The rows arrive
// later in the callback, and only there does this method emit Loaded: mode 0, a missing session or
// a refused BeginLoad return without it.
void TfrmExp::fillLists()
{
    ui->lstSelect->clear();
    ui->lstAll->clear();
    const int mode = Mode();
    ui->pnlSelect2->setVisible(mode != 0);
    setListColumns();
    // The dump client leaves large objects out by default when schemas or tables are named, so the
    // choice matters in those two modes; a dump of the whole database takes them anyway.
    if (Format() != 0 && (mode == 1 || mode == 2))
        ui->chkBlobs->setEnabled(true);
    else {
        ui->chkBlobs->setChecked(false);
        ui->chkBlobs->setEnabled(false);
    }
    TkxSession *session = Session();
    if (mode == 0 || !session) {
        m_preselectPending = false;
        return;
    }
    // A refused load leaves m_preselectPending set, so a later fill can still apply the
    // preselection.
    if (!BeginLoad())
        return;
    const QString sql = mode == 1 ? kxdatamove::BackupSchemaListSql(session->DBVer(), session->IsAdvancedServer())
                                  : kxdatamove::BackupTableListSql(session->DBVer(), session->IsAdvancedServer());
    Query(sql, {}, [this, mode](const TkxAsyncResult &r) {
        // The mode may have changed while the query ran; its rows would then have the wrong
        // columns and are dropped. EndLoad still has to run, to match BeginLoad.
        if (mode == Mode()) {
            for (const QVariantList &row : r.rows) {
                QStringList texts{row.value(0).toString()};
                if (mode == 2)
                    texts << row.value(1).toString();
                ui->lstAll->addTopLevelItem(new QTreeWidgetItem(texts));
            }
            if (m_preselectPending) {
                // The objects the window was opened for, where they exist.
                for (const TDumpObject &object : std::as_const(m_preselect)) {
                    for (int i = 0; i < ui->lstAll->topLevelItemCount(); ++i) {
                        QTreeWidgetItem *item = ui->lstAll->topLevelItem(i);
                        // In schema mode the name alone decides. takeTopLevelItem removes the row
                        // from lstAll and passes its ownership on to lstSelect. The indexes shift
                        // after that, hence the break. An object named twice finds no row the
                        // second time and is selected once.
                        if (item->text(0) == object.Schema && (mode == 1 || item->text(1) == object.Table)) {
                            ui->lstSelect->addTopLevelItem(ui->lstAll->takeTopLevelItem(i));
                            break;
                        }
                    }
                }
            }
        }
        // The preselection is used once; a later reload starts with nothing selected.
        m_preselectPending = false;
        EndLoad();
        emit Loaded();
    });
}

// Stops at the first check that fails. The two questions come last, so the user is asked only
// about input that has passed, and both have No as the default button.
bool TfrmExp::checkInput()
{
    if (Mode() < 0)
        return Refuse(QStringLiteral("エクスポート方法を選択して下さい。"), ui->tabSelect, ui->rdoMode);
    if (!CheckUserGiven())
        return false;
    const QString path = ui->txtExpFile->text();
    if (Format() == 3) {
        QString folder;
        if (!CheckFolderPath(ui->txtExpFile, ui->tabSelect, QStringLiteral("出力フォルダ名を入力して下さい。"), &folder))
            return false;
        // The path as CheckFolderPath returned it goes back into the field, because storeOptions
        // reads the archive's name from there.
        ui->txtExpFile->setText(folder);
        // A directory archive must be new, so it never reaches the overwrite question below, which
        // is asked for an existing file only.
        if (QFileInfo::exists(folder))
            return Refuse(QStringLiteral("指定したフォルダは既に存在しています。"), ui->tabSelect, ui->txtExpFile);
    } else {
        if (path.trimmed().isEmpty())
            return Refuse(QStringLiteral("出力ファイル名を入力して下さい。"), ui->tabSelect, ui->txtExpFile);
        const QFileInfo file(path);
        // A bare name such as "a.dmp" names no folder, so the folder is checked only when the path
        // holds a slash.
        if (path.contains(QLatin1Char('/')) && !file.absoluteDir().exists())
            return Refuse(QStringLiteral("指定したフォルダは存在していません。"), ui->tabSelect, ui->txtExpFile);
    }
    if ((Mode() == 1 || Mode() == 2) && ui->lstSelect->topLevelItemCount() == 0)
        return Refuse(QStringLiteral("対象オブジェクトを選択して下さい。"), ui->tabSelect, ui->txtExpFile);
    if (!CheckLogAndProgram(QStringLiteral("使用ツールを選択して下さい。"), QStringLiteral("使用ツールが存在しません。")))
        return false;
    if (AppMessageBox(QStringLiteral("バックアップを開始します。よろしいですか？"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    if (QFileInfo(ui->txtExpFile->text()).isFile()
        && AppMessageBox(QStringLiteral("指定したファイルは既に存在しています。上書きしますか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        ui->pagExp->setCurrentWidget(ui->tabSelect);
        ui->txtExpFile->setFocus();
        return false;
    }
    return true;
}

void TfrmExp::btnExecClick()
{
    StopOrStart([this] { return checkInput(); }, [this] {
        // Has to come before runExport, which takes the archive's path and the options from
        // ExpOption.
        storeOptions();
        runExport();
    });
}

void TfrmExp::runExport()
{
    TkxSession *session = Session();
    const qint32 version = session ? session->DBVer() : 0;
    const QString program = ui->txtExpPgm->text();
    const QList<TDumpObject> objects = SelectedObjects();
    const bool directory = Format() == 3 && version >= 90100;
    // The client writes under a work name; a failed run leaves the archive
    // that was there.
    QString error;
    // Reserved before anything else happens: when it fails, no client is started and the old log
    // text stays in view.
    if (!m_target.Prepare(ExpOption.ExpFile, directory, &error)) {
        AppMessageBox(error, MB_ICONWARNING);
        return;
    }
    // The work path goes into a copy, so ExpOption keeps the archive's real name for the next run.
    TExpOption option = ExpOption;
    option.ExpFile = m_target.WorkPath();
    const QStringList args =
        kxdatamove::DumpArguments(option, Mode(), objects, ClientConnection(TypedUser()), version);

    ui->txtLog->clear();
    ShowRunLog();
    const int mode = Mode();
    // The callback holds its own copies of the objects and the mode, so a failure names what this
    // run was given even if the window has changed meanwhile.
    RunClient(program, args, {}, [this, program, objects, mode](const TkxConsoleResult &result) {
        RunShowingErrors([&] { exportEnded(result, program, objects, mode); });
    });
}

void TfrmExp::exportEnded(const TkxConsoleResult &result, const QString &program, const QList<TDumpObject> &objects,
                          int mode)
{
    QString commitError;
    // Commit is tried only after a successful run, so a failed or stopped one never replaces the
    // old archive. Discard follows in every case, before any message is shown.
    const bool placed = result.succeeded() && m_target.Commit(&commitError);
    m_target.Discard();
    // A client that never started has no exit code and no output worth logging, so this case ends
    // before the log is written.
    if (!result.started) {
        Report(program + QStringLiteral(" の実行に失敗しました。"), MB_ICONWARNING);
        return;
    }
    if (ui->chkLog->isChecked())
        WriteLog(ui->txtLogFile->text().trimmed());
    if (placed) {
        Report(QStringLiteral("バックアップを完了しました。"), MB_ICONINFORMATION);
        return;
    }
    // Tested before the failure text, or a run the user stopped would be reported as failed with
    // an exit code.
    if (result.stopped) {
        Report(QStringLiteral("バックアップを中止しました。"), MB_ICONINFORMATION);
        return;
    }
    // A successful result here means that the client ended well but Commit failed: the reason is
    // then commitError and no exit code is shown. Otherwise an exit code of 1 gives "(終了コード 1)",
    // followed by the client's own error lines.
    QString text = result.succeeded() ? QStringLiteral("バックアップに失敗しました。")
                                      : QStringLiteral("バックアップに失敗しました。(終了コード %1)").arg(result.exitCode);
    const QStringList reason = result.succeeded() ? QStringList{commitError} : kxdatamove::ClientErrorLines(result.errorTail);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason.join(QLatin1Char('\n'));
    QStringList names;
    for (const TDumpObject &object : objects)
        names << (mode == 2 ? object.Schema + QLatin1Char('.') + object.Table : object.Schema);
    if (mode != 0 && !names.isEmpty())
        text += QLatin1Char('\n') + names.join(QLatin1Char('\n'));
    Report(text, MB_ICONWARNING);
}

// Lets the keyboard do the work of the move buttons: Return or Enter in lstAll selects, Delete in
// lstSelect takes back. Returning true consumes the key, so neither the list nor the window acts
// on it as well; other events go on to the base class.
bool TfrmExp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == ui->lstAll && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            kxdatamove::MoveListItems(ui->lstAll, ui->lstSelect, false);
            return true;
        }
        if (watched == ui->lstSelect && key == Qt::Key_Delete) {
            kxdatamove::MoveListItems(ui->lstSelect, ui->lstAll, false);
            return true;
        }
    }
    return TkxAdminForm::eventFilter(watched, event);
}
