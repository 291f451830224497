#include "objects/frmtrigger.h"
#include "ui_frmtrigger.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/frmddlpreview.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/recparam.h"
#include "core/sessionqueries.h"
#include "core/uihelpers.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/framemo.h"
#include "core/asyncload.h"
#include "frames/framesupport.h"
#include "frames/frmfieldlist.h"
#include "objects/onetransaction.h"
#include "objects/sessionread.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

using namespace kxtrigger;

namespace {

const QString kindTable = QStringLiteral("TABLE");
const QString kindView = QStringLiteral("VIEW");

// The identity text of a trigger on a connection (style 6: with its table).
QString triggerIdentity(IKxConnectionWindow *window, const QString &schema, const QString &name, const QString &table)
{
    if (!window)
        return QString();
    const TkxConnectionParams &p = window->Session().Connection()->Params();
    return FormatRecParam(MakeRecParam(p.Values(QStringLiteral("Server")), p.Values(QStringLiteral("Database")), schema,
                                       p.Values(QStringLiteral("Port")), p.Values(QStringLiteral("User_Name")),
                                       p.Values(QStringLiteral("Password")), name, QString(), table),
                          6);
}

void setTextQuietly(TkxComboBox *combo, const QString &text)
{
    const QSignalBlocker block(combo);
    combo->setText(text);
}

void setCheckedQuietly(QAbstractButton *button, bool checked)
{
    const QSignalBlocker block(button);
    button->setChecked(checked);
}

} // namespace

void RegisterTriggerWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Trigger, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmTrigger(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.TableName);
    });
    RegisterBulkScriptBuilder(otTrigger, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        QList<QStringList> keys;
        for (const TkxScriptRequest &request : requests)
            keys.append({request.Schema, request.TableName, request.ObjectName});
        // OR REPLACE is asked of one script at a time.
        return TriggerScripts(owner.Session(), keys, !requests.isEmpty() && requests.first().OrReplace);
    });
}

TfrmTrigger::TfrmTrigger(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                         const QString &tableName)
    : TkxDefinitionForm(owner, QStringLiteral("TRIGGER")), ui(std::make_unique<Ui::TfrmTrigger>())
{
    setWindowTitle(QStringLiteral("TRIGGER - ") + triggerIdentity(owner, schema, objectName, tableName));
    if (FindWindow<TfrmTrigger>(windowTitle(), true))
        Abort();
    buildControls();
    setProperty("HelpContext", HelpContext);
    CreateTaskButton();
    SetObjType(otTrigger);
    actCompile->setIcon(KxImage(15));
    actDelete->setIcon(KxImage(41));
    actRefresh->setIcon(KxImage(16));
    actExit->setIcon(KxImage(42));
    btnField->setIcon(KxImage(12));

    putNames(schema, objectName, tableName);
    QWidget *page = openMode == omSource ? tabSource : openMode == omCross ? tabCross : tabDefine;
    {
        const QSignalBlocker block(pagObject);
        pagObject->setCurrentWidget(page);
    }
    SetIsNew(objectName.isEmpty());
    showVersionControls();
    if (ConnectionManager && ConnectionWindow()) {
        QPalette palette = pnlPersonalColor->palette();
        const QColor colour = ColorToQColor(ConnectionManager->GetBackgroundColor(ConnectionWindow()->SessionID()));
        if (colour.isValid())
            palette.setColor(QPalette::Window, colour);
        pnlPersonalColor->setPalette(palette);
    }
    connectHandlers();
    m_page = pagObject->currentIndex();
    try {
        pagObjectChange();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        ShowApplicationException(e);
        Abort();
    }
    updateActions();
    ShowWindow();
}

TfrmTrigger::~TfrmTrigger() = default;

void TfrmTrigger::buildControls()
{
    SetWindowSizeKind(QStringLiteral("TRIGGER"));
    ui->setupUi(this);
    pnlPersonalColor = ui->pnlPersonalColor;
    pnlName = ui->pnlName;
    cmbSchema = ui->cmbSchema;
    cmbTableName = ui->cmbTableName;
    txtName = ui->txtName;
    pagObject = ui->pagObject;
    tabDefine = ui->tabDefine;
    tabSource = ui->tabSource;
    tabCross = ui->tabCross;
    rdoBefore = ui->rdoBefore;
    rdoAfter = ui->rdoAfter;
    rdoInstead = ui->rdoInstead;
    chkInsert = ui->chkInsert;
    chkUpdate = ui->chkUpdate;
    chkDelete = ui->chkDelete;
    chkTruncate = ui->chkTruncate;
    chkRow = ui->chkRow;
    lblUpdCol = ui->lblUpdCol;
    txtUpdCol = ui->txtUpdCol;
    btnField = ui->btnField;
    lblWhen = ui->lblWhen;
    txtWhen = ui->txtWhen;
    chkConstraint = ui->chkConstraint;
    lblRefSkm = ui->lblRefSkm;
    lblRefTblNm = ui->lblRefTblNm;
    cmbRefSkm = ui->cmbRefSkm;
    cmbRefTblNm = ui->cmbRefTblNm;
    grpDefault = ui->grpDefault;
    chkDeferrable = ui->chkDeferrable;
    rdoSentence = ui->rdoSentence;
    rdoTran = ui->rdoTran;
    cmbFncSkm = ui->cmbFncSkm;
    cmbFncNm = ui->cmbFncNm;
    lblParam = ui->lblParam;
    txtParam = ui->txtParam;
    actCompile = ui->actCompile;
    actRefresh = ui->actRefresh;
    actDelete = ui->actDelete;
    actExit = ui->actExit;

    for (TkxComboBox *combo : {cmbSchema, cmbTableName, cmbRefSkm, cmbRefTblNm, cmbFncSkm, cmbFncNm}) {
        combo->setEditable(true);
        combo->setCharCase(UseLowerName() ? ecNormal : ecLowerCase);
    }
    txtName->setCharCase(UseLowerName() ? ecNormal : ecLowerCase);

    TkxConnection *connection = ConnectionWindow() ? ConnectionWindow()->Session().Connection() : nullptr;
    qryAny = new TkxQuery(this);
    qryAny->setConnection(connection);
    qryAny->ResourceOptions().MacroCreate = false;
    qryAny->ResourceOptions().MacroExpand = false;

    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QAction *action : {actCompile, actRefresh, actDelete, actExit})
        tolCmd->addAction(action);
    kxframes::WidenCommandButtons(tolCmd);
    ui->layMain->insertWidget(0, tolCmd);
    mnuObject = new QMenu(QStringLiteral("TRIGGER(&O)"), this);
    mnuObject->setObjectName(QStringLiteral("mnuObject"));
    mnuObject->addAction(actCompile);
    mnuObject->addAction(actDelete);
    SetWindowMenu(this, mnuObject);

    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    ui->laySource->addWidget(fraMemo);
    fraCross = new TfraCross(this, tabCross);
    fraCross->setObjectName(QStringLiteral("fraCross"));
    ui->layCross->addWidget(fraCross);
}

void TfrmTrigger::connectHandlers()
{
    connect(actCompile, &QAction::triggered, this, [this] {
        Compile();
        updateActions();
    });
    connect(actRefresh, &QAction::triggered, this, [this] { RunShowingErrors([this] { Reload(); }); });
    connect(actDelete, &QAction::triggered, this, [this] {
        if (actDelete->isEnabled())
            RunShowingErrors([this] { actDeleteExecute(); });
    });
    connect(actExit, &QAction::triggered, this, [this] {
        if (QMdiSubWindow *sub = SubWindow())
            sub->close();
        else
            close();
    });
    connect(btnField, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnFieldClick(); }); });

    // Edits that only mark the window modified.
    for (TkxStrEdit *edit : {txtName, txtUpdCol, txtWhen, txtParam})
        connect(edit, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(cmbRefTblNm, &QComboBox::currentTextChanged, this, [this] { OnChange(); });
    for (TkxRadioButton *radio : {rdoSentence, rdoTran})
        connect(radio, &QAbstractButton::toggled, this, [this](bool on) {
            if (on)
                OnChange();
        });
    fraMemo->txtSQL->OnChange = [this](TEditor *) { OnChange(); };

    // Firing conditions: the rules follow each change.
    for (TkxRadioButton *radio : {rdoBefore, rdoAfter, rdoInstead})
        connect(radio, &QAbstractButton::toggled, this, [this](bool on) {
            if (on)
                RunShowingErrors([this] { OnChangeSetVisible(); });
        });
    for (TkxCheckBox *check : {chkInsert, chkUpdate, chkDelete, chkTruncate, chkRow, chkConstraint, chkDeferrable})
        connect(check, &QAbstractButton::toggled, this, [this] { RunShowingErrors([this] { OnChangeSetVisible(); }); });
    // Names typed into a box count when the box is left or an item is chosen,
    // not at every key (a half-typed name is no relation and would be cleared).
    for (TkxComboBox *combo : {cmbTableName, cmbFncNm}) {
        connect(combo, &QComboBox::activated, this, [this] { RunShowingErrors([this] { OnChangeSetVisible(); }); });
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, combo] {
            if (combo->lineEdit()->isModified()) {
                combo->lineEdit()->setModified(false);
                RunShowingErrors([this] { OnChangeSetVisible(); });
            }
        });
    }
    for (TkxComboBox *combo : {cmbSchema, cmbRefSkm, cmbFncSkm}) {
        connect(combo, &QComboBox::activated, this, [this, combo] { RunShowingErrors([this, combo] { OnChangeVaChk(combo); }); });
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, combo] {
            if (combo->lineEdit()->isModified()) {
                combo->lineEdit()->setModified(false);
                RunShowingErrors([this, combo] { OnChangeVaChk(combo); });
            }
        });
    }

    for (TkxComboBox *combo : {cmbSchema, cmbRefSkm, cmbFncSkm})
        combo->OnDropDown = [this](TkxComboBox *sender) { RunShowingErrors([this, sender] { cmbSchemaDropDown(sender); }); };
    cmbTableName->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbTableNameDropDown(); }); };
    cmbRefTblNm->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbRefTblNmDropDown(); }); };
    cmbFncNm->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbFncNmDropDown(); }); };

    // A refused change still refreshes the commands; the new page's errors are
    // shown before the commands are refreshed.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] {
                                    bool allowed = false;
                                    RunShowingErrors([&] { allowed = pagObjectChanging(); });
                                    if (!allowed)
                                        updateActions();
                                    return allowed;
                                },
                                [this] {
                                    RunShowingErrors([this] { pagObjectChange(); });
                                    updateActions();
                                }});
}

void TfrmTrigger::putNames(const QString &schema, const QString &objectName, const QString &tableName)
{
    for (TkxComboBox *combo : {cmbSchema, cmbRefSkm, cmbFncSkm})
        setTextQuietly(combo, schema);
    const QSignalBlocker block(txtName);
    txtName->setText(objectName);
    setTextQuietly(cmbTableName, tableName);
}

bool TfrmTrigger::versionControlsShown() const
{
    const IKxConnectionWindow *window = ConnectionWindow();
    return !window || window->Session().ServerVersion() > 90099;
}

void TfrmTrigger::showVersionControls()
{
    const bool shown = versionControlsShown();
    rdoInstead->setVisible(shown);
    chkConstraint->setVisible(shown);
    ui->pnlRef->setVisible(shown);
    grpDefault->setVisible(shown);
}

QString TfrmTrigger::identityText() const
{
    return triggerIdentity(ConnectionWindow(), cmbSchema->currentText(), txtName->text(), cmbTableName->currentText());
}

void TfrmTrigger::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    pnlName->setEnabled(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabCross), !IsNew());
    if (IsNew())
        cmbTableName->setFocus();
}

// --- Load ---------------------------------------------------------------

TfrmTrigger::TTriggerRead TfrmTrigger::readTrigger(TkxConnection *connection, int serverVersion, bool advancedServer,
                                                   bool existing, const QString &schema, const QString &table,
                                                   const QString &name)
{
    TTriggerRead read;
    if (!existing) {
        read.Kind = ReadRelationKind(connection, serverVersion, advancedServer, schema, table);
        return read;
    }
    read.Trigger = ReadStoredTriggers(connection, serverVersion, {{schema, table, name}}).value(0);
    if (read.Trigger)
        read.Kind = ReadRelationKind(connection, serverVersion, advancedServer, read.Trigger->TableSchema,
                                     read.Trigger->Table);
    return read;
}

void TfrmTrigger::ShowDefine()
{
    TkxSession &db = session();
    TkxConnection *connection = db.Connection();
    const int version = db.ServerVersion();
    const bool advanced = db.IsAdvancedServer();
    const bool existing = !IsNew();
    const QString schema = cmbSchema->currentText();
    const QString table = cmbTableName->currentText();
    const QString name = txtName->text();
    // Read without a local wait (Escape here stops it); until the answer the
    // window shows what it had, unmodified.
    SetModified(false);
    m_defineRead = false;
    updateActions();
    m_defineLoad.StartShowing<TTriggerRead>(
        connection,
        [connection, version, advanced, existing, schema, table, name] {
            return readTrigger(connection, version, advanced, existing, schema, table, name);
        },
        [existing](const TTriggerRead &read) { return !existing || read.Trigger.has_value(); },
        [this](TTriggerRead &read) {
            m_defineRead = true;
            showDefinition(read);
            if (pagObject->currentWidget() == tabSource)
                fraMemo->ShowData();
            updateActions();
        });
}

void TfrmTrigger::showDefinition(const TTriggerRead &read)
{
    const kxframes::TWaitCursorScope wait;
    // The controls are filled without their handlers; the rules run once at
    // the end, on the complete definition.
    const bool wasApplying = m_applying;
    m_applying = true;
    try {
        if (const std::optional<TStoredTrigger> &stored = read.Trigger) {
            const QString &tableSchema = stored->TableSchema;
            const QString &table = stored->Table;
            const bool constraint = stored->Constraint;
            const TTriggerType type = DecodeTriggerType(stored->Type);
            const QString &refSchema = stored->RefSchema;
            const QString &refTable = stored->RefTable;
            const QString &functionSchema = stored->FunctionSchema;
            const QString &function = stored->Function;
            const bool deferrable = stored->Deferrable;
            const bool initiallyDeferred = stored->InitiallyDeferred;
            m_oldTable = stored->OldTable;
            m_newTable = stored->NewTable;
            m_enabled = stored->Enabled;

            const TDefinitionParts parts = ParseTriggerDefinition(stored->Definition);

            QStringList columns;
            for (const QString &column : stored->UpdateColumns)
                columns << QuoteRawName(column);

            setTextQuietly(cmbSchema, tableSchema);
            setTextQuietly(cmbTableName, table);
            setCheckedQuietly(type.Timing == TTiming::Before ? static_cast<QAbstractButton *>(rdoBefore)
                              : type.Timing == TTiming::After ? rdoAfter
                                                               : rdoInstead,
                              true);
            setCheckedQuietly(chkInsert, type.Insert);
            setCheckedQuietly(chkUpdate, type.Update);
            setCheckedQuietly(chkDelete, type.Delete);
            setCheckedQuietly(chkTruncate, type.Truncate);
            setCheckedQuietly(chkConstraint, constraint);
            setCheckedQuietly(chkRow, type.Row);
            setTextQuietly(cmbRefSkm, refSchema);
            setTextQuietly(cmbRefTblNm, refTable);
            {
                const QSignalBlocker b1(txtUpdCol), b2(txtWhen), b3(txtParam);
                txtUpdCol->setText(columns.join(QStringLiteral(", ")));
                txtWhen->setText(parts.When);
                txtParam->setText(ArgumentBoxText(parts.Arguments));
            }
            setTextQuietly(cmbFncSkm, functionSchema);
            setTextQuietly(cmbFncNm, function);
            setCheckedQuietly(chkDeferrable, deferrable);
            setCheckedQuietly(initiallyDeferred ? rdoTran : rdoSentence, true);
        }
        m_applying = wasApplying;
        // The rules ask for the kind of the table the read has just given.
        m_knownKind = {cmbSchema->currentText(), cmbTableName->currentText(), read.Kind};
        SetControlState();
        L_blnIsLoad = false;

        if (SourceMode == smShow && pagObject->currentWidget() == tabSource) {
            TkxMemo *memo = fraMemo->txtSQL;
            auto onChange = memo->OnChange;
            memo->OnChange = nullptr;
            memo->Lines()->Clear();
            memo->Lines()->SetTextStr(GetSourceCreate().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
            memo->EditorUndoObj()->Clear();
            memo->SetRowCol(0, 0);
            memo->OnChange = onChange;
        }
        if (SourceMode == smShow && pagObject->currentWidget() == tabCross)
            fraCross->Load(cmbSchema->currentText(), txtName->text(), cmbTableName->currentText());
        SetModified(false);
        updateActions();
    } catch (...) {
        m_applying = wasApplying;
        qryAny->Close();
        SetModified(false);
        throw;
    }
}

// --- Statements ------------------------------------------------------------

QStringList TfrmTrigger::GetSourceCreate()
{
    const kxframes::TWaitCursorScope wait;
    TTriggerSource s;
    s.Name = txtName->text();
    s.Table = cmbTableName->currentText();
    const IKxConnectionWindow *window = ConnectionWindow();
    s.SchemaPrefix = GetSchemaPrefixEx(cmbSchema->currentText(), window ? window->DefaultSchema() : QString());
    s.InsteadShown = versionControlsShown();
    s.Constraint = chkConstraint->isChecked();
    s.Timing = rdoBefore->isChecked() ? TTiming::Before : rdoAfter->isChecked() ? TTiming::After : TTiming::InsteadOf;
    s.Insert = chkInsert->isChecked();
    s.Delete = chkDelete->isChecked();
    s.Update = chkUpdate->isChecked();
    s.Truncate = chkTruncate->isChecked();
    s.UpdateColumns = txtUpdCol->text();
    s.RefSchema = cmbRefSkm->currentText();
    s.RefTable = cmbRefTblNm->currentText();
    s.Deferrable = chkDeferrable->isChecked();
    s.InitiallyDeferred = rdoTran->isChecked();
    s.OldTable = m_oldTable;
    s.NewTable = m_newTable;
    s.Row = chkRow->isChecked();
    s.When = txtWhen->text().trimmed();
    s.FunctionSchema = cmbFncSkm->currentText();
    s.FunctionName = cmbFncNm->currentText();
    s.Arguments = txtParam->text();
    s.Enabled = m_enabled;
    return TriggerCreateLines(s);
}

QString TfrmTrigger::GetSourceDrop() const
{
    return TriggerDropStatement(txtName->text(), cmbSchema->currentText(), cmbTableName->currentText());
}

// --- Compile ---------------------------------------------------------------

bool TfrmTrigger::validate()
{
    const auto refuse = [](const QString &message, QWidget *control) {
        AppMessageBox(message, MB_ICONWARNING);
        control->setFocus();
        return false;
    };
    const auto blank = [](const QString &text) { return kxdataentry::IsBlankText(text); };
    if (txtName->IsNull())
        return refuse(QStringLiteral("名前を入力して下さい。"), txtName);
    if (cmbSchema->IsNull())
        return refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema);
    const bool onDefine = pagObject->currentWidget() == tabDefine;
    if (onDefine) {
        if (cmbTableName->IsNull())
            return refuse(QStringLiteral("テーブル名を入力して下さい。"), cmbTableName);
        if (!chkInsert->isChecked() && !chkUpdate->isChecked() && !chkDelete->isChecked() && !chkTruncate->isChecked())
            return refuse(QStringLiteral("トリガーの起動イベントを指定して下さい。"), chkInsert);
    }
    if (chkConstraint->isChecked() && versionControlsShown()) {
        if (blank(cmbRefSkm->currentText()))
            return refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbRefSkm);
        if (blank(cmbRefTblNm->currentText()))
            return refuse(QStringLiteral("制約参照テーブル名を入力して下さい。"), cmbRefTblNm);
    }
    if (cmbFncSkm->IsNull())
        return refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbFncSkm);
    if (cmbFncNm->IsNull())
        return refuse(QStringLiteral("ファンクション名を入力して下さい。"), cmbFncNm);
    // The box goes between "('" and "')": only complete string literals may
    // come out of it, never the end of the call and further SQL.
    if (onDefine) {
        const IKxConnectionWindow *window = ConnectionWindow();
        const bool standardStrings =
            !window || window->Session().Connection()->ServerParameter(QStringLiteral("standard_conforming_strings")) != QLatin1String("off");
        if (!IsArgumentBoxValid(txtParam->text(), standardStrings))
            return refuse(QStringLiteral("引数を正しく入力して下さい。引数は文字列として a', 'b のように区切って入力します。"),
                          txtParam);
    }
    return true;
}

void TfrmTrigger::Compile()
{
    // The statements would be built from a definition not (yet) read.
    if (m_defineLoad.Running() || Compiling() || (!IsNew() && !m_defineRead))
        return;
    // Callers read the outcome from Modified (the close and page-change
    // questions): a refused or failed compile leaves the window modified and
    // has told the user why.
    try {
        runCompile();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

void TfrmTrigger::runCompile()
{
    ExitActiveControl();
    if (!validate())
        Abort();

    QStringList statements;
    const bool onDefine = pagObject->currentWidget() == tabDefine;
    const bool onSource = pagObject->currentWidget() == tabSource;
    if (onDefine)
        statements = GetSourceCreate();
    else if (onSource)
        statements = fraMemo->txtSQL->Lines()->ToStringList();
    if (TrimBlanks(statements.join(QStringLiteral("\r\n"))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_ICONWARNING);
        SetIsNew(false);
        pagObjectChange();
        return;
    }
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    const QString table = cmbTableName->currentText();
    if (!onSource && !TfrmDDLPreview::ShowWindow(statements, schema, name))
        return;
    QStringList run;
    if (!IsNew())
        run << GetSourceDrop() << QStringLiteral(";");
    run += statements;
    const auto committed = [this, schema, name, table] {
        // The message's own event loop may delete the window.
        const QPointer<TfrmTrigger> self(this);
        AppMessageBox(QStringLiteral("コンパイルは正常に終了しました。"), MB_ICONINFORMATION);
        if (!self)
            return;
        // The change is committed: the window follows it whatever comes of
        // the "after" copy.
        const quint64 after = m_compileRun->Begin(session().Connection());
        updateActions();
        SaveAfterSource(*ConnectionWindow(), schema, name, otTrigger, -1, table, this,
                        [this, after](std::exception_ptr failure) {
                            m_compileRun->End(after);
                            updateActions();
                            ShowHistoryFailure(failure);
                            RunShowingErrors([this] {
                                SetIsNew(false);
                                RefreshObjectLists();
                                pagObjectChange();
                            });
                        });
    };
    if (IsNew()) {
        runStatements(run, committed);
        return;
    }
    // The "before" copy of the source history is read before anything runs;
    // Escape in the window stops the read and the compile with it.
    if (!m_compileRun)
        m_compileRun = new TkxLoadState(this);
    const quint64 before = m_compileRun->Begin(session().Connection());
    updateActions();
    SaveBeforeSource(*ConnectionWindow(), schema, name, otTrigger, -1, table, this,
                     [this, before, run, committed](std::exception_ptr failure) {
                         const bool cancelled = m_compileRun->Cancelled();
                         m_compileRun->End(before);
                         updateActions();
                         if (failure) {
                             if (!cancelled)
                                 ShowFailure(failure);
                             return;
                         }
                         RunShowingErrors([&] { runStatements(run, committed); });
                     });
}

bool TfrmTrigger::Compiling() const
{
    return m_compileRun && m_compileRun->Running();
}

void TfrmTrigger::runStatements(const QStringList &lines, std::function<void()> committed)
{
    // The statements between the lines holding only ";".
    QStringList statements{QString()};
    for (const QString &line : lines) {
        if (line.trimmed() == QLatin1String(";"))
            statements << QString();
        else
            statements.last() += (statements.last().isEmpty() ? QString() : QStringLiteral("\r\n")) + line;
    }
    TkxConnection *connection = session().Connection();
    if (!m_compileRun)
        m_compileRun = new TkxLoadState(this);
    const quint64 run = m_compileRun->Begin(connection);
    updateActions();
    // The drop is undone with a failed creation: the old trigger stays.
    SendInOneTransaction(*connection, this, statements,
                         [this, run, committed = std::move(committed)](const TkxAsyncResult &result) {
                             const bool cancelled = m_compileRun->Cancelled();
                             m_compileRun->End(run);
                             updateActions();
                             if (!result.error) {
                                 RunShowingErrors(committed);
                                 return;
                             }
                             if (cancelled)
                                 return;
                             try {
                                 result.rethrow();
                             } catch (const EAbort &) {
                             } catch (const Exception &e) {
                                 AppMessageBox(QString::fromUtf8(e.what()), MB_ICONERROR);
                             } catch (const std::exception &e) {
                                 ShowApplicationException(e);
                             }
                         });
}

// --- Commands ----------------------------------------------------------------

void TfrmTrigger::Reload()
{
    if (!askReload())
        return;
    pagObjectChange();
}

void TfrmTrigger::actDeleteExecute()
{
    if (IsNew())
        return;
    bool cascade = false;
    if (!askDelete(&cascade))
        return;
    deleteObject(GetSourceDrop() + (cascade ? QStringLiteral(" CASCADE") : QString()), true);
}

void TfrmTrigger::btnFieldClick()
{
    QStringList list;
    for (const QString &piece : SplitColumnList(txtUpdCol->text()))
        list << DequoteName(piece);
    TfrmFieldList::ShowWindow(ConnectionWindow(), this, cmbSchema->currentText(), cmbTableName->currentText(), list,
                              [this, list](const QStringList &chosen) {
                                  if (chosen == list)
                                      return;
                                  QStringList quoted;
                                  for (const QString &column : chosen)
                                      quoted << QuoteRawName(column);
                                  const QString text = quoted.join(QStringLiteral(", "));
                                  if (!text.isEmpty() && text != txtUpdCol->text())
                                      txtUpdCol->setText(text);
                              });
}

// --- Page changes --------------------------------------------------------------

bool TfrmTrigger::pagObjectChanging()
{
    return AskCompileBeforePageChange();
}

void TfrmTrigger::pagObjectChange()
{
    ShowDefine();
    if (SourceMode != smShow && pagObject->currentWidget() == tabSource)
        fraMemo->ShowData();
    updateActions();
}

void TfrmTrigger::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (m_defineLoad.Cancel() || PickListLoading())) {
        if (m_functionLoad)
            m_functionLoad->Cancel();
        for (TkxLoadState *state : std::as_const(m_pickLoads))
            state->Cancel();
        session().Connection()->Cancel(this);
        event->accept();
        return;
    }
    TkxDefinitionForm::keyPressEvent(event);
}

void TfrmTrigger::updateActions()
{
    // Nothing is built from a definition not (yet) read.
    const bool read = !m_defineLoad.Running() && !Compiling() && (IsNew() || m_defineRead);
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && read);
    actDelete->setEnabled(!IsNew());
}

// --- Control rules ---------------------------------------------------------------

TTriggerControls TfrmTrigger::readControls() const
{
    TTriggerControls c;
    c.Before = rdoBefore->isChecked();
    c.After = rdoAfter->isChecked();
    c.Instead = rdoInstead->isChecked();
    c.Insert = chkInsert->isChecked();
    c.Update = chkUpdate->isChecked();
    c.Delete = chkDelete->isChecked();
    c.Truncate = chkTruncate->isChecked();
    c.Row = chkRow->isChecked();
    c.Constraint = chkConstraint->isChecked();
    c.Deferrable = chkDeferrable->isChecked();
    c.Sentence = rdoSentence->isChecked();
    c.Tran = rdoTran->isChecked();
    c.Table = cmbTableName->currentText();
    c.RefSchema = cmbRefSkm->currentText();
    c.RefTable = cmbRefTblNm->currentText();
    c.Function = cmbFncNm->currentText();
    c.Param = txtParam->text();
    return c;
}

void TfrmTrigger::writeControls(const TTriggerControls &c)
{
    const auto check = [](QAbstractButton *button, bool value) {
        if (button->isChecked() != value)
            setCheckedQuietly(button, value);
    };
    if (c.Before)
        check(rdoBefore, true);
    if (c.After)
        check(rdoAfter, true);
    if (c.Instead)
        check(rdoInstead, true);
    check(chkInsert, c.Insert);
    check(chkUpdate, c.Update);
    check(chkDelete, c.Delete);
    check(chkTruncate, c.Truncate);
    check(chkRow, c.Row);
    check(chkConstraint, c.Constraint);
    check(chkDeferrable, c.Deferrable);
    if (cmbTableName->currentText() != c.Table)
        setTextQuietly(cmbTableName, c.Table);
    if (cmbRefSkm->currentText() != c.RefSchema)
        setTextQuietly(cmbRefSkm, c.RefSchema);
    if (cmbRefTblNm->currentText() != c.RefTable)
        setTextQuietly(cmbRefTblNm, c.RefTable);
    if (txtParam->text() != c.Param) {
        const QSignalBlocker block(txtParam);
        txtParam->setText(c.Param);
    }

    rdoBefore->setEnabled(c.BeforeEnabled);
    rdoAfter->setEnabled(c.AfterEnabled);
    rdoInstead->setEnabled(c.InsteadEnabled);
    chkTruncate->setEnabled(c.TruncateEnabled);
    for (QWidget *w : std::initializer_list<QWidget *>{lblRefSkm, lblRefTblNm, cmbRefSkm, cmbRefTblNm})
        w->setEnabled(c.RefEnabled);
    chkRow->setEnabled(c.RowEnabled);
    chkDeferrable->setEnabled(c.DeferrableEnabled);
    rdoSentence->setEnabled(c.CheckTimeEnabled);
    rdoTran->setEnabled(c.CheckTimeEnabled);
    for (QWidget *w : std::initializer_list<QWidget *>{lblUpdCol, txtUpdCol, btnField})
        w->setEnabled(c.UpdColEnabled);
    lblWhen->setEnabled(c.WhenEnabled);
    txtWhen->setEnabled(c.WhenEnabled);
    chkConstraint->setEnabled(c.ConstraintEnabled);
    lblParam->setEnabled(c.ParamEnabled);
    txtParam->setEnabled(c.ParamEnabled);
}

void TfrmTrigger::SetControlState()
{
    if (m_applying)
        return;
    const QString table = cmbTableName->currentText();
    withRelationKind(table, cmbSchema->currentText(), [this, table](const QString &kind) {
        // The table was changed again while its kind was read: that change applies the rules.
        if (m_applying || cmbTableName->currentText() != table)
            return;
        m_applying = true;
        try {
            TTriggerControls controls = readControls();
            ApplyControlRules(controls, kind, !IsNew());
            writeControls(controls);
        } catch (...) {
            m_applying = false;
            throw;
        }
        m_applying = false;
    });
}

void TfrmTrigger::withRelationKind(const QString &tableName, const QString &schema,
                                   std::function<void(const QString &kind)> then)
{
    if (tableName.trimmed().isEmpty()) {
        then(QString());
        return;
    }
    if (m_knownKind.value(0) == schema && m_knownKind.value(1) == tableName) {
        then(m_knownKind.value(2));
        return;
    }
    // Read without a local wait; a later read supersedes this one, and
    // Escape in the window drops it (the rules wait for the next change).
    TkxConnection *connection = session().Connection();
    if (!m_kindLoad)
        m_kindLoad = new TkxLoadState(this);
    const quint64 load = m_kindLoad->Begin(connection);
    const IKxConnectionWindow *window = ConnectionWindow();
    const QString sql = RelationKindSQL(window ? window->Session().ServerVersion() : 0, window && window->Session().IsAdvancedServer());
    connection->sendAsync(
        sql, KxValuesByName(sql, {QStringLiteral("OWNER"), QStringLiteral("TBLNM")}, {schema, tableName}), this,
        [this, load, schema, tableName, then = std::move(then)](const TkxAsyncResult &result) {
            if (!m_kindLoad->Current(load))
                return;
            const bool cancelled = m_kindLoad->Cancelled();
            m_kindLoad->End(load);
            if (cancelled && result.error)
                return;
            RunShowingErrors([&] {
                result.rethrow();
                const qsizetype at = result.columns.indexOf(QStringLiteral("tbltype"));
                const QString kind = result.rows.isEmpty() || at < 0 ? QString() : result.rows.first().value(at).toString();
                m_knownKind = {schema, tableName, kind};
                then(kind);
            });
        });
}

bool TfrmTrigger::NameCheckLoading() const
{
    return (m_kindLoad && m_kindLoad->Running()) || (m_functionCheck && m_functionCheck->Running());
}

void TfrmTrigger::OnChange()
{
    if (m_applying || L_blnIsLoad)
        return;
    SetModified(true);
    updateActions();
}

void TfrmTrigger::OnChangeSetVisible()
{
    if (m_applying || L_blnIsLoad)
        return;
    SetModified(true);
    SetControlState();
    updateActions();
}

void TfrmTrigger::OnChangeVaChk(TkxComboBox *sender)
{
    if (m_applying || L_blnIsLoad)
        return;
    SetModified(true);
    if (sender == cmbSchema || sender == cmbRefSkm) {
        TkxComboBox *name = sender == cmbSchema ? cmbTableName : cmbRefTblNm;
        const QString table = name->currentText();
        const QString schema = sender->currentText();
        withRelationKind(table, schema, [this, sender, name, table, schema](const QString &kind) {
            // Only a name the boxes still show is cleared.
            if (!kind.isEmpty() || table.isEmpty() || name->currentText() != table || sender->currentText() != schema)
                return;
            setTextQuietly(name, QString());
            if (name == cmbTableName)
                SetControlState();
            updateActions();
        });
    } else if (sender == cmbFncSkm && !cmbFncNm->currentText().isEmpty()) {
        const QString schema = cmbFncSkm->currentText();
        const QString function = cmbFncNm->currentText();
        const QString sql = TriggerFunctionSQL(true);
        TkxConnection *connection = session().Connection();
        if (!m_functionCheck)
            m_functionCheck = new TkxLoadState(this);
        const quint64 load = m_functionCheck->Begin(connection);
        connection->sendAsync(
            sql,
            KxValuesByName(sql, {QStringLiteral("SCHEMA"), QStringLiteral("TYPENM"), QStringLiteral("FNCNM")},
                           {schema, QStringLiteral("trigger"), function}),
            this, [this, load, schema, function](const TkxAsyncResult &result) {
                if (!m_functionCheck->Current(load))
                    return;
                m_functionCheck->End(load);
                // A failed or cancelled check clears nothing.
                if (result.error || !result.rows.isEmpty() || cmbFncSkm->currentText() != schema
                    || cmbFncNm->currentText() != function)
                    return;
                setTextQuietly(cmbFncNm, QString());
                SetControlState();
                updateActions();
            });
    }
    updateActions();
}

// --- Drop-down lists -----------------------------------------------------------

TkxLoadState *TfrmTrigger::pickListState(TkxComboBox *box)
{
    if (box == cmbFncNm) {
        if (!m_functionLoad)
            m_functionLoad = new TkxLoadState(cmbFncNm);
        return m_functionLoad;
    }
    TkxLoadState *&state = m_pickLoads[box];
    if (!state)
        state = new TkxLoadState(box);
    return state;
}

void TfrmTrigger::cmbSchemaDropDown(TkxComboBox *combo)
{
    const TkxSession &db = session();
    kxframes::RefillPickList(pickListState(combo), combo, db.Connection(), KxSchemaListSQL(db.ServerVersion(), db.IsAdvancedServer(), false));
}

QStringList TfrmTrigger::ReadTableList(TkxSession &db, const QString &schema, const QString &kind, bool withMViews)
{
    if (kind == kindTable || kind == kindView)
        return SessionReadObjectNames(db, schema, {kind});
    QStringList kinds{kindTable, kindView};
    if (withMViews && db.ServerVersion() >= 90300)
        kinds << QStringLiteral("MATERIALIZED VIEW");
    return SessionReadObjectNames(db, schema, kinds);
}

void TfrmTrigger::cmbTableNameDropDown()
{
    QString kind;
    if (chkConstraint->isChecked())
        kind = kindTable;
    else if (!rdoBefore->isChecked() && !rdoAfter->isChecked())
        kind = kindView;
    else if (chkInsert->isChecked() || chkUpdate->isChecked() || chkDelete->isChecked() || !chkTruncate->isChecked())
        kind = chkRow->isChecked() ? kindTable : (session().ServerVersion() > 90099 ? QString() : kindTable);
    else
        kind = kindTable;
    TkxSession *db = &session();
    kxframes::RefillPickList(pickListState(cmbTableName), cmbTableName, db->Connection(),
                             [db, schema = cmbSchema->currentText(), kind] {
                                 return ReadTableList(*db, schema, kind, false);
                             });
}

void TfrmTrigger::cmbRefTblNmDropDown()
{
    TkxSession *db = &session();
    kxframes::RefillPickList(pickListState(cmbRefTblNm), cmbRefTblNm, db->Connection(),
                             [db, schema = cmbRefSkm->currentText()] {
                                 QStringList list = ReadTableList(*db, schema, QString(), true);
                                 list.sort();
                                 return list;
                             });
}

void TfrmTrigger::FillFunctionList()
{
    const QString schema = cmbFncSkm->currentText();
    TkxConnection *connection = session().Connection();
    kxframes::RefillPickList(pickListState(cmbFncNm), cmbFncNm, connection,
                             [connection, schema] { return ReadTriggerFunctions(connection, schema); });
}

bool TfrmTrigger::PickListLoading() const
{
    if (m_functionLoad && m_functionLoad->Running())
        return true;
    for (const TkxLoadState *state : m_pickLoads)
        if (state->Running())
            return true;
    return false;
}

void TfrmTrigger::cmbFncNmDropDown()
{
    FillFunctionList();
}
