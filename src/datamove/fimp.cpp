/*
 * Restores an archive with pg_restore, either whole or in one run for each schema or table in the
 * name list. Handlers keep format, mode, job number and single transaction consistent, and the
 * server's version decides which choices are offered. Execute checks the input, stores the options
 * and copies all that the runs need into one shared record. Each run's end callback then starts
 * the next, and the last one reports the outcome. Code that sets a button or check box must call
 * the matching handler itself, since clicked signals come from the user alone.
 */
#include "datamove/fimp.h"
#include "ui_fimp.h"

#include "browser/kxmainwindow.h"
#include "browser/toolwindowopener.h"
#include "core/exceptiondisplay.h"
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
#include <QIntValidator>
#include <QPushButton>
#include <QToolButton>

const TAdminKind &TfrmImp::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("リストア"), QStringLiteral("IMP"), 8, false};
    return kind;
}

TfrmImp *TfrmImp::Open(IKxConnectionWindow *owner, const TToolWindowArgs &)
{
    return OpenAdminWindow<TfrmImp>(owner);
}

TfrmImp::TfrmImp(IKxConnectionWindow *owner) : TkxClientForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmImp>())
{
    ui->setupUi(this);
    // The field owns the validator. An empty field stays possible and means that no job number is
    // given.
    ui->txtJobNo->setValidator(new QIntValidator(1, 99999, ui->txtJobNo));
    BindClientControls(ui->btnExec, ui->btnExit, ui->tolCmd, ui->txtLog, [this] { btnExecClick(); });

    // The place in each list is the stored number: format 0 archive file, 1 directory; mode 0
    // database, 1 schemas, 2 tables.
    m_format = NumberedButtons({ui->rdoFormatArchive, ui->rdoFormatDirectory});
    m_mode = NumberedButtons({ui->rdoModeDatabase, ui->rdoModeSchema, ui->rdoModeTable});
    BindOptionControls({ui->rdoUserCurrent, ui->rdoUserSpecified, ui->lblUserID, ui->txtUserID, ui->chkLog,
                        ui->txtLogFile, ui->btnLogFile, ui->txtImpPgm, ui->btnImpPgm, ui->pagImp, ui->tabLog,
                        ui->tabOption});
    BindSectionControls({ui->chkData, ui->chkSchema, ui->chkTrigger, ui->chkPreData, ui->chkSecData, ui->chkPostData},
                        [] { return true; });
    // Schema mode is set up before the options are loaded, with rdoModeClick called by hand
    // because setChecked does not emit idClicked. A stored mode of 1 then finds its button checked
    // and needs no second switch.
    ui->rdoModeSchema->setChecked(true);
    rdoModeClick();

    loadOptions();

    // The handlers are connected after loadOptions, which calls the ones it needs itself, in the
    // order it needs them.
    connect(m_format, &QButtonGroup::idClicked, this, [this] { rdoFormatClick(); });
    connect(m_mode, &QButtonGroup::idClicked, this, [this] { rdoModeClick(); });
    connect(ui->txtJobNo, &QLineEdit::textChanged, this, [this] { txtJobNoChange(); });
    connect(ui->chkTransaction, &QCheckBox::clicked, this, [this] { chkTransactionClick(); });
    connect(ui->btnAddUser, &QPushButton::clicked, this, [this] { btnAddSchemaClick(); });
    connect(ui->btnDelUser, &QPushButton::clicked, this, [this] { btnDelSchemaClick(); });
    // Names belong to one archive.
    connect(ui->txtImpFile, &QLineEdit::textEdited, this, [this] { ui->lstSchema->clear(); });
    connect(ui->btnImpFile, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        request.fileName = ui->txtImpFile->text();
        // An archive in directory format is a folder, so a folder is asked for instead of a file.
        if (Format() == 1) {
            request.mode = TkxFileRequest::Folder;
            request.title = QStringLiteral("フォルダの選択");
        } else {
            request.mode = TkxFileRequest::Open;
            request.filter = QStringLiteral("エクスポートファイル(*.DMP)|*.DMP|すべてのファイル(*.*)|*.*");
        }
        if (PromptForFile(request)) {
            ui->txtImpFile->setText(request.fileName);
            // setText does not emit textEdited, so the handler above does not run for a picked
            // file and the names are cleared here.
            ui->lstSchema->clear();
        }
    });

    ui->pagImp->setCurrentWidget(ui->tabSelect);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
    WarnIfNoProgram(QStringLiteral("pg_restore"), QStringLiteral("リストア"));
}

TfrmImp::~TfrmImp() = default;

QList<TDumpObject> TfrmImp::Names() const
{
    QList<TDumpObject> names;
    // In schema mode the tree has one column and text(1) is empty, so each entry is a schema with
    // an empty table. btnAddSchemaClick builds its entry the same way to find duplicates.
    for (int i = 0; i < ui->lstSchema->topLevelItemCount(); ++i)
        names.append({ui->lstSchema->topLevelItem(i)->text(0), ui->lstSchema->topLevelItem(i)->text(1)});
    return names;
}

void TfrmImp::FindImpPgm()
{
    FindProgram(QStringLiteral("pg_restore"));
}

void TfrmImp::loadOptions()
{
    const TImpOption &o = ImpOption;
    LoadOptionControls(o.UserID, o.LogFile, o.ImpPgm);
    FindImpPgm();
    // Must run before the role and the names are filled in below, because it clears both.
    setServerOptions();
    ui->txtJobNo->setText(o.JobNo);
    // Called by hand, as textChanged is not connected yet. It disables the transaction box when a
    // job number was stored, and the helper below then passes that box over.
    txtJobNoChange();
    ui->cmbRoleName->setCurrentText(o.RoleName);
    // A stored number out of range is brought to the nearest mode, 5 to 2 for example. The switch
    // clears the name list and sets its columns, so it comes before the names are added.
    if (QAbstractButton *b = m_mode->button(std::clamp(o.Mode, 0, 2)); b && !b->isChecked()) {
        b->setChecked(true);
        rdoModeClick();
    }
    ui->txtImpFile->setText(o.ImpFile);
    const QStringList schemas = o.SchemaList.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Blank parts are kept here so that entry n stays with schema n. "T1", CRLF, "T2", CRLF gives
    // T1, T2 and an empty third entry, which the loop over the two schemas does not reach.
    const QStringList tables = o.TableList.split(QStringLiteral("\r\n"));
    for (int i = 0; i < schemas.size(); ++i) {
        QStringList texts{schemas[i]};
        if (Mode() == 2)
            texts << tables.value(i);
        ui->lstSchema->addTopLevelItem(new QTreeWidgetItem(texts));
    }
    // Sets a box where the stored value differs and the box is enabled; a box disabled by another
    // choice keeps its state. `rule` stands in for the clicked handler, which setChecked does not
    // trigger.
    const auto set = [](QCheckBox *box, bool on, const std::function<void()> &rule = {}) {
        if (box->isChecked() == on || !box->isEnabled())
            return;
        box->setChecked(on);
        if (rule)
            rule();
    };
    LoadSectionChoices(o.PreData, o.SecData, o.PostData, o.Data, o.Schema);
    set(ui->chkOwner, o.Owner);
    set(ui->chkGrants, o.Grants);
    set(ui->chkTablespaces, o.Tablespaces);
    set(ui->chkSecuritylbl, o.Securitylbl);
    set(ui->chkCreateDataBase, o.CreateDataBase);
    set(ui->chkClean, o.Clean);
    set(ui->chkTransaction, o.Transaction, [this] { chkTransactionClick(); });
    if (o.Trigger)
        ui->chkTrigger->setChecked(true);
    set(ui->chkNoData, o.NoData);
    set(ui->chkAuthorization, o.Authorization);
    set(ui->chkError, o.Error);
    // isVisibleTo asks whether the box would show once the window does. isVisible would answer
    // false here, as the window is not on screen during construction.
    if (ui->chkIfexists->isVisibleTo(this))
        ui->chkIfexists->setChecked(o.Ifexists);
}

void TfrmImp::storeOptions()
{
    TImpOption &o = ImpOption;
    o.ImpFile = ui->txtImpFile->text();
    o.Format = Format();
    o.Mode = Mode();
    o.JobNo = ui->txtJobNo->text();
    o.RoleName = ui->cmbRoleName->currentText();
    StoreSectionChoices(o);
    o.Owner = ui->chkOwner->isChecked();
    o.Grants = ui->chkGrants->isChecked();
    o.Tablespaces = ui->chkTablespaces->isChecked();
    o.Securitylbl = ui->chkSecuritylbl->isChecked();
    o.CreateDataBase = ui->chkCreateDataBase->isChecked();
    o.Clean = ui->chkClean->isChecked();
    o.Transaction = ui->chkTransaction->isChecked();
    o.NoData = ui->chkNoData->isChecked();
    o.Authorization = ui->chkAuthorization->isChecked();
    o.Error = ui->chkError->isChecked();
    o.Ifexists = ui->chkIfexists->isChecked();
    StoreOptionControls(o, &TImpOption::ImpPgm);
    o.SchemaList.clear();
    o.TableList.clear();
    // Each name adds one line to both lists in table mode, which is the pairing loadOptions relies
    // on. In the other modes the table list stays empty.
    for (const TDumpObject &name : Names()) {
        o.SchemaList += name.Schema + QStringLiteral("\r\n");
        if (Mode() == 2)
            o.TableList += name.Table + QStringLiteral("\r\n");
    }
}

void TfrmImp::setServerOptions()
{
    // Without a session the version counts as 0, which hides the choices that depend on it.
    // PostgreSQL writes 9.1 as 90100 and 9.4 as 90400.
    const qint32 version = Session() ? Session()->DBVer() : 0;
    ui->rdoFormatDirectory->setVisible(version >= 90100);
    ui->chkSecuritylbl->setVisible(version >= 90100);
    ui->grpSection->setVisible(version >= 90200);
    // A stored directory format falls back to the archive file where its button is hidden: format
    // 1 with version 90005 becomes 0.
    int format = std::clamp(ImpOption.Format, 0, 1);
    if (format == 1 && version < 90100)
        format = 0;
    m_format->button(format)->setChecked(true);
    // Called by hand, because setChecked does not emit idClicked and the label and job field must
    // follow the format.
    rdoFormatClick();
    OfferChoice(ui->chkIfexists, version >= 90400);
    // Names, role and schema belong to the connection the window showed before, so they do not
    // carry over to the next.
    ui->lstSchema->clear();
    ui->cmbRoleName->setCurrentText(QString());
    ui->cmbSchema->setCurrentText(QString());
}

void TfrmImp::Reload()
{
    // On the first load the constructor has already done this through loadOptions. Doing it again
    // would wipe the role and names just restored.
    if (!m_firstLoad)
        setServerOptions();
    m_firstLoad = false;
    if (!BeginLoad())
        return;
    // The role and schema choices of the connection.
    Query(QStringLiteral("SELECT rolname FROM pg_roles ORDER BY 1"), {}, [this](const TkxAsyncResult &roles) {
        // The typed or restored role is put aside, because clear() empties the field too, and is
        // set again once the list is filled. The schema field below is treated alike.
        const QString role = ui->cmbRoleName->currentText();
        ui->cmbRoleName->clear();
        // The empty entry lets the user go back to no role.
        ui->cmbRoleName->addItem(QString());
        for (const QVariantList &row : roles.rows)
            ui->cmbRoleName->addItem(row.value(0).toString().trimmed());
        ui->cmbRoleName->setCurrentText(role);
        // The second query starts from the first one's answer, so one load covers both and ends
        // after the schemas are in.
        Query(QStringLiteral("SELECT nspname FROM pg_namespace ORDER BY 1"), {}, [this](const TkxAsyncResult &schemas) {
            const QString schema = ui->cmbSchema->currentText();
            ui->cmbSchema->clear();
            for (const QVariantList &row : schemas.rows)
                ui->cmbSchema->addItem(row.value(0).toString().trimmed());
            ui->cmbSchema->setCurrentText(schema);
            EndLoad();
            emit Loaded();
        });
    });
}

void TfrmImp::rdoFormatClick()
{
    const bool directory = Format() == 1;
    ui->lblImpFile->setText(directory ? QStringLiteral("フォルダ名") : QStringLiteral("ファイル名"));
    // A job number is not kept for the directory format. Once the signals are connected, clearing
    // it also runs txtJobNoChange, which makes the transaction box available again.
    if (directory)
        ui->txtJobNo->clear();
    // chkTransactionClick applies the same condition; the two must be changed together.
    ui->txtJobNo->setEnabled(!directory && !ui->chkTransaction->isChecked());
}

void TfrmImp::rdoModeClick()
{
    // Entries made for one mode do not fit the other, whose list has a different number of
    // columns.
    ui->lstSchema->clear();
    const int mode = Mode();
    ui->grpSchema->setVisible(mode != 0);
    ui->txtFromTable->setVisible(mode == 2);
    ui->cmbSchema->setCurrentText(QString());
    ui->txtFromTable->clear();
    ui->grpSchema->setTitle(mode == 2 ? QStringLiteral(" 対象テーブル指定 ") : QStringLiteral(" 対象スキーマ指定 "));
    ui->lstSchema->setColumnCount(mode == 2 ? 2 : 1);
    ui->lstSchema->setHeaderLabels(mode == 2 ? QStringList{QStringLiteral("スキーマ"), QStringLiteral("テーブル")}
                                             : QStringList{QStringLiteral("スキーマ")});
    ui->lstSchema->setColumnWidth(0, 200);
    if (mode == 2)
        ui->lstSchema->setColumnWidth(1, 300);
}

// One half of the rule that a job number and a single transaction exclude each other. Typing 4
// unticks and disables the transaction box; emptying the field enables it again but does not bring
// the tick back. The other half is chkTransactionClick.
void TfrmImp::txtJobNoChange()
{
    const bool blank = ui->txtJobNo->text().trimmed().isEmpty();
    if (!blank)
        ui->chkTransaction->setChecked(false);
    ui->chkTransaction->setEnabled(blank);
}

void TfrmImp::chkTransactionClick()
{
    ui->txtJobNo->setEnabled(!ui->chkTransaction->isChecked() && Format() == 0);
}

void TfrmImp::btnAddSchemaClick()
{
    const QString schema = ui->cmbSchema->currentText().trimmed();
    const QString table = ui->txtFromTable->text().trimmed();
    if (schema.isEmpty()) {
        AppMessageBox(QStringLiteral("スキーマ名を指定して下さい。"), MB_ICONWARNING);
        ui->cmbSchema->setFocus();
        return;
    }
    if (Mode() == 2 && table.isEmpty()) {
        AppMessageBox(QStringLiteral("テーブル名を指定して下さい。"), MB_ICONWARNING);
        ui->txtFromTable->setFocus();
        return;
    }
    // The table field counts in table mode alone. Otherwise the table is left empty, so the entry
    // compares equal to what Names() returns for the same schema.
    const TDumpObject name{schema, Mode() == 2 ? table : QString()};
    if (Names().contains(name))
        return;
    QStringList texts{schema};
    if (Mode() == 2)
        texts << table;
    ui->lstSchema->addTopLevelItem(new QTreeWidgetItem(texts));
}

void TfrmImp::btnDelSchemaClick()
{
    // Deleting a tree item also removes it from its tree. selectedItems returns a list of its own,
    // so the deletions do not disturb the walk.
    qDeleteAll(ui->lstSchema->selectedItems());
}

bool TfrmImp::checkInput()
{
    if (Mode() < 0)
        return Refuse(QStringLiteral("インポート方法を選択して下さい。"), ui->tabSelect, ui->rdoMode);
    if (!CheckUserGiven())
        return false;
    if (Format() == 1) {
        QString folder;
        if (!CheckFolderPath(ui->txtImpFile, ui->tabSelect, QStringLiteral("入力フォルダ名を入力して下さい。"), &folder))
            return false;
        // The folder is tested in the form CheckFolderPath returned, not as typed.
        if (!QFileInfo(folder).isDir())
            return Refuse(QStringLiteral("指定したフォルダは存在しません。"), ui->tabSelect, ui->txtImpFile);
    } else if (ui->txtImpFile->text().trimmed().isEmpty()) {
        return Refuse(QStringLiteral("入力ファイル名を入力して下さい。"), ui->tabSelect, ui->txtImpFile);
    }
    // Without this check an empty list would reach runImport, where runNext reads its first name
    // unconditionally. Database mode needs no names, since runImport supplies an empty one.
    if (Mode() == 1 && Names().isEmpty())
        return Refuse(QStringLiteral("対象スキーマを選択して下さい。"), ui->tabSelect, ui->cmbSchema);
    if (Mode() == 2 && Names().isEmpty())
        return Refuse(QStringLiteral("対象テーブルを選択して下さい。"), ui->tabSelect, ui->txtFromTable);
    if (!CheckLogAndProgram(QStringLiteral("使用ツールを入力して下さい。"), QStringLiteral("使用ツールは存在しません。")))
        return false;
    return AppMessageBox(QStringLiteral("リストアを開始します。よろしいですか？"),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TfrmImp::btnExecClick()
{
    StopOrStart([this] { return checkInput(); }, [this] {
        // runImport copies ImpOption, so the fields have to be stored before it is called.
        storeOptions();
        runImport();
    });
}

void TfrmImp::runImport()
{
    const qint32 version = Session() ? Session()->DBVer() : 0;
    const int mode = Mode();
    // The record is a copy of all the runs need. Changes made in the window while they go on do
    // not reach the later runs.
    TRestoreRuns runs;
    runs.program = ui->txtImpPgm->text();
    runs.option = ImpOption;
    runs.connection = ClientConnection(TypedUser());
    runs.version = version;
    runs.mode = mode;
    // Database mode gets one empty entry, so the chain makes exactly one run, with no schema or
    // table.
    runs.names = mode == 0 ? QList<TDumpObject>{TDumpObject{}} : Names();

    ui->txtLog->clear();
    ShowRunLog();
    // The record is shared because this method returns while the client still runs; the pending
    // callback keeps it alive.
    runNext(std::make_shared<TRestoreRuns>(std::move(runs)));
}

void TfrmImp::runNext(const std::shared_ptr<TRestoreRuns> &runs)
{
    // `i` is this run's name and `next` already points past it. With three names the last run has
    // i = 2 and next = 3, so the test at its end finds nothing left.
    const int i = runs->next++;
    // A blank line and a rule set the output of each further run apart from the one before.
    if (i > 0) {
        AppendLog(QString());
        AppendLog(QString(200, QLatin1Char('-')));
    }
    const QStringList arguments =
        kxdatamove::RestoreArguments(runs->option, runs->mode, runs->names[i], runs->connection, runs->version);
    RunClient(runs->program, arguments, {}, [this, runs, i](const TkxConsoleResult &result) {
        // A program that could not be started ends the chain at once, since the remaining runs
        // would use the same program. importEnded is not reached, so no log is written.
        if (!result.started) {
            Report(runs->program + QStringLiteral(" の実行に失敗しました。"), MB_ICONWARNING);
            return;
        }
        // A stopped run is not counted as failed, whatever its exit code. The flag also keeps the
        // next run from starting.
        if (result.stopped) {
            runs->stopped = true;
        } else if (!result.succeeded()) {
            // The code is overwritten by each failure while the names add up: exit codes 1 and
            // then 2 report 2 with both names.
            runs->failedCode = result.exitCode;
            const TDumpObject &name = runs->names[i];
            runs->failed << (runs->mode == 2 ? name.Schema + QLatin1Char('.') + name.Table : name.Schema);
        }
        if (!runs->stopped && runs->next < runs->names.size()) {
            runNext(runs);
            return;
        }
        RunShowingErrors([&] { importEnded(*runs); });
    });
}

void TfrmImp::importEnded(const TRestoreRuns &runs)
{
    // The log is written before the outcome is shown, for stopped and failed restores too.
    if (ui->chkLog->isChecked())
        WriteLog(ui->txtLogFile->text().trimmed());
    if (runs.failed.isEmpty()) {
        Report(runs.stopped ? QStringLiteral("リストアを中止しました。") : QStringLiteral("インポートを完了しました。"),
               MB_ICONINFORMATION);
        return;
    }
    // Runs that failed before the user stopped are told after the stop.
    QString text = QStringLiteral("リストアに失敗しました。(終了コード %1)").arg(runs.failedCode);
    // In database mode the one failed entry has no name, so just the exit code is told.
    if (runs.mode != 0)
        text += QLatin1Char('\n') + runs.failed.join(QLatin1Char('\n'));
    if (runs.stopped)
        text.prepend(QStringLiteral("リストアを中止しました。\n"));
    Report(text, MB_ICONWARNING);
}
