/*
 * Drives the window that shows, edits, compiles and drops one trigger. Opening, reloading and
 * accepted page changes go through pagObjectChange to ShowDefine, which reads the catalogs without
 * waiting and hands the answer to showDefinition; that fills the controls and lets SetControlState
 * decide which of them apply. Edits come back through the OnChange handlers, which mark the window
 * modified and, where needed, run the same rules again; m_applying and L_blnIsLoad keep the
 * window's own writes from counting as edits. A compile takes its lines from the controls or the
 * source text and, for a stored trigger, drops and creates it again in one transaction between two
 * copies for the source history. It is refused until the definition of a stored trigger has been
 * read, because the new statements also carry values that no control shows.
 */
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
#include "platform/sql/semicolonlines.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

using namespace kxtrigger;

namespace {

// The two kinds cmbTableNameDropDown can ask FillTableList for by name. An empty kind stands for
// both together, so these strings serve as filter values as well as kinds passed to the read.
const QString kindTable = QStringLiteral("TABLE");
const QString kindView = QStringLiteral("VIEW");

// The identity text of a trigger on a connection (style 6: with its table).
QString triggerIdentity(IKxConnectionWindow *window, const QString &schema, const QString &name, const QString &table)
{
    // Without a connection window there are no parameters to name, so the identity is empty and
    // the title set by the constructor ends after its prefix.
    if (!window)
        return QString();
    const TkxConnectionParams &p = window->Session().Connection()->Params();
    // The table belongs to the identity because PostgreSQL keeps trigger names unique per table
    // only: two tables of one schema may each have a trigger of the same name, and the search for
    // an open window compares titles.
    return FormatRecParam(MakeRecParam(p.Values(QStringLiteral("Server")), p.Values(QStringLiteral("Database")), schema,
                                       p.Values(QStringLiteral("Port")), p.Values(QStringLiteral("User_Name")),
                                       p.Values(QStringLiteral("Password")), name, QString(), table),
                          6);
}

// Writes the text with the box's own signals blocked, so currentTextChanged does not reach
// OnChange and a value set by the program is not taken for an edit.
void setTextQuietly(TkxComboBox *combo, const QString &text)
{
    const QSignalBlocker block(combo);
    combo->setText(text);
}

// Blocks the signals of this button alone. In an exclusive group the button that loses its check
// still emits toggled(false), which is harmless here because the radio button handlers act only
// when `on` is true.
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
    // One flag serves the whole batch: the first request's OrReplace is used for all of them. The
    // isEmpty test has to come first, since first() must not be called on an empty list.
    RegisterBulkScriptBuilder(otTrigger, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        // OR REPLACE is asked of one script at a time.
        return TriggerScripts(owner.Session(), TableObjectKeys(requests),
                              !requests.isEmpty() && requests.first().OrReplace);
    });
}

TfrmTrigger::TfrmTrigger(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                         const QString &tableName)
    : TkxDefinitionForm(owner, QStringLiteral("TRIGGER")), ui(std::make_unique<Ui::TfrmTrigger>())
{
    // The title has to be set before the search below, which looks for a window already open on
    // the same trigger by that text. A match aborts the constructor before any control is built.
    setWindowTitle(QStringLiteral("TRIGGER - ") + triggerIdentity(owner, schema, objectName, tableName));
    if (FindWindow<TfrmTrigger>(windowTitle(), true))
        Abort();
    // Everything after this line uses the controls, pages and actions; the members of ui have no
    // widgets until setupUi has run in here.
    buildControls();
    setProperty("HelpContext", HelpContext);
    CreateTaskButton();
    SetObjType(otTrigger);
    actCompile->setIcon(KxImage(15));
    actDelete->setIcon(KxImage(41));
    actRefresh->setIcon(KxImage(16));
    actExit->setIcon(KxImage(42));
    ui->btnField->setIcon(KxImage(12));

    // The names go in before the first load because ShowDefine takes the schema, table and trigger
    // to read from these boxes, not from the constructor's arguments.
    putNames(schema, objectName, tableName);
    QWidget *page = openMode == omSource ? tabSource : openMode == omCross ? tabCross : tabDefine;
    {
        // The starting page is chosen with the tab widget silenced; its load is made explicitly by
        // the pagObjectChange call further down, once the window is fully set up.
        const QSignalBlocker block(pagObject);
        pagObject->setCurrentWidget(page);
    }
    // Must be settled before the first load: ShowDefine reads a stored trigger when the window is
    // not new, and just the kind of the table when it is.
    SetIsNew(objectName.isEmpty());
    showVersionControls();
    if (ConnectionManager && ConnectionWindow()) {
        QPalette palette = ui->pnlPersonalColor->palette();
        const QColor colour = ColorToQColor(ConnectionManager->GetBackgroundColor(ConnectionWindow()->SessionID()));
        if (colour.isValid())
            palette.setColor(QPalette::Window, colour);
        ui->pnlPersonalColor->setPalette(palette);
    }
    // Connected only after names, page and version controls are in place, so that setting them up
    // runs none of these handlers.
    connectHandlers();
    m_page = pagObject->currentIndex();
    // Covers what fails while the first load is being started; its answer arrives later and is
    // handled by the load. An abort passes on silently, while another error is shown here and then
    // turned into an abort, so ShowWindow is not reached and the message appears once.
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

// Defined in this file because destroying ui needs the complete Ui::TfrmTrigger, which
// ui_frmtrigger.h supplies.
TfrmTrigger::~TfrmTrigger() = default;

void TfrmTrigger::buildControls()
{
    SetWindowSizeKind(QStringLiteral("TRIGGER"));
    ui->setupUi(this);
    takeStandardWidgets();

    // The boxes are editable, so a name can be typed without opening its list. With UseLowerName()
    // the case typed is kept; otherwise ecLowerCase applies, in line with PostgreSQL, which folds
    // unquoted names to lower case.
    for (TkxComboBox *combo : {cmbSchema, ui->cmbTableName, ui->cmbRefSkm, ui->cmbRefTblNm, ui->cmbFncSkm, ui->cmbFncNm}) {
        combo->setEditable(true);
        combo->setCharCase(UseLowerName() ? ecNormal : ecLowerCase);
    }
    txtName->setCharCase(UseLowerName() ? ecNormal : ecLowerCase);

    TkxConnection *connection = ConnectionWindow() ? ConnectionWindow()->Session().Connection() : nullptr;
    qryAny = new TkxQuery(this);
    qryAny->setConnection(connection);

    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The tool bar and the menu built below share the same QAction objects, so one setEnabled in
    // updateActions governs both places.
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
    // A compile continues in callbacks after Compile() returns. The commands are refreshed here
    // for the running state and again on CompileEnded for the final one.
    connect(actCompile, &QAction::triggered, this, [this] {
        Compile();
        updateActions();
    });
    connect(this, &TkxForm::CompileEnded, this, [this] { updateActions(); });
    connect(actRefresh, &QAction::triggered, this, [this] { RunShowingErrors([this] { Reload(); }); });
    connect(actDelete, &QAction::triggered, this, [this] {
        if (actDelete->isEnabled())
            RunShowingErrors([this] { actDeleteExecute(); });
    });
    connect(actExit, &QAction::triggered, this, [this] {
        // Inside the MDI area the frame has to be closed, and the form goes with it; closing only
        // the form would leave the frame to deal with. Without a frame the form closes itself.
        if (QMdiSubWindow *sub = SubWindow())
            sub->close();
        else
            close();
    });
    connect(ui->btnField, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { btnFieldClick(); }); });

    // Edits that only mark the window modified.
    for (TkxStrEdit *edit : {txtName, ui->txtUpdCol, ui->txtWhen, ui->txtParam})
        connect(edit, &QLineEdit::textChanged, this, [this] { OnChange(); });
    // Unlike the table and function boxes, the referenced table's name only marks the window
    // modified. It therefore can follow every keystroke: no relation is looked up and no name is
    // cleared from here.
    connect(ui->cmbRefTblNm, &QComboBox::currentTextChanged, this, [this] { OnChange(); });
    // Switching between the two buttons emits toggled twice, once for the button going off and
    // once for the one going on. Testing `on` counts the switch once.
    for (TkxRadioButton *radio : {ui->rdoSentence, ui->rdoTran})
        connect(radio, &QAbstractButton::toggled, this, [this](bool on) {
            if (on)
                OnChange();
        });
    // This is a callback and not a Qt signal, so a QSignalBlocker does not silence it. Code that
    // fills the memo has to take it off and put it back, as showDefinition does.
    fraMemo->Memo()->OnChange = [this](TEditor *) { OnChange(); };

    // Firing conditions: the rules follow each change.
    for (TkxRadioButton *radio : {ui->rdoBefore, ui->rdoAfter, ui->rdoInstead})
        connect(radio, &QAbstractButton::toggled, this, [this](bool on) {
            if (on)
                RunShowingErrors([this] { OnChangeSetVisible(); });
        });
    for (TkxCheckBox *check : {ui->chkInsert, ui->chkUpdate, ui->chkDelete, ui->chkTruncate, ui->chkRow, ui->chkConstraint, ui->chkDeferrable})
        connect(check, &QAbstractButton::toggled, this, [this] { RunShowingErrors([this] { OnChangeSetVisible(); }); });
    // Names typed into a box count when the box is left or an item is chosen,
    // not at every key (a half-typed name is no relation and would be cleared).
    for (TkxComboBox *combo : {ui->cmbTableName, ui->cmbFncNm}) {
        connect(combo, &QComboBox::activated, this, [this] { RunShowingErrors([this] { OnChangeSetVisible(); }); });
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, combo] {
            // editingFinished comes on Enter and again when the box loses the focus, even if
            // nothing was typed. The line edit's modified flag tells a typed text apart, and it is
            // cleared before the handler runs so that Enter followed by leaving the box runs the
            // rules once.
            if (combo->lineEdit()->isModified()) {
                combo->lineEdit()->setModified(false);
                RunShowingErrors([this] { OnChangeSetVisible(); });
            }
        });
    }
    for (TkxComboBox *combo : {cmbSchema, ui->cmbRefSkm, ui->cmbFncSkm}) {
        connect(combo, &QComboBox::activated, this, [this, combo] { RunShowingErrors([this, combo] { OnChangeVaChk(combo); }); });
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, combo] {
            if (combo->lineEdit()->isModified()) {
                combo->lineEdit()->setModified(false);
                RunShowingErrors([this, combo] { OnChangeVaChk(combo); });
            }
        });
    }

    // The lists are read each time a box is opened, not when the window loads, so they follow the
    // schema and the options chosen at that moment.
    for (TkxComboBox *combo : {cmbSchema, ui->cmbRefSkm, ui->cmbFncSkm})
        combo->OnDropDown = [this](TkxComboBox *sender) { RunShowingErrors([this, sender] { cmbSchemaDropDown(sender); }); };
    ui->cmbTableName->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbTableNameDropDown(); }); };
    ui->cmbRefTblNm->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbRefTblNmDropDown(); }); };
    ui->cmbFncNm->OnDropDown = [this](TkxComboBox *) { RunShowingErrors([this] { cmbFncNmDropDown(); }); };

    // A refused change still refreshes the commands; the new page's errors are
    // shown before the commands are refreshed.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] {
                                    // Starts as false so that an error inside pagObjectChanging,
                                    // which RunShowingErrors shows and swallows, refuses the page
                                    // change instead of letting it through.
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

// Puts the trigger's schema into the reference and function boxes as well. For a new trigger that
// is a starting value the user may change; for a stored one showDefinition replaces it with the
// schemas read.
void TfrmTrigger::putNames(const QString &schema, const QString &objectName, const QString &tableName)
{
    for (TkxComboBox *combo : {cmbSchema, ui->cmbRefSkm, ui->cmbFncSkm})
        setTextQuietly(combo, schema);
    const QSignalBlocker block(txtName);
    txtName->setText(objectName);
    setTextQuietly(ui->cmbTableName, tableName);
}

bool TfrmTrigger::versionControlsShown() const
{
    // A DBVer of 90100 passes and 90024 does not, so the controls appear from PostgreSQL 9.1 on;
    // without a window they are shown. validate and GetSourceCreate ask the same question, which
    // keeps the check and the statement in step with what the user can see.
    const IKxConnectionWindow *window = ConnectionWindow();
    return !window || window->Session().DBVer() > 90099;
}

void TfrmTrigger::showVersionControls()
{
    const bool shown = versionControlsShown();
    ui->rdoInstead->setVisible(shown);
    ui->chkConstraint->setVisible(shown);
    ui->pnlRef->setVisible(shown);
    ui->grpDefault->setVisible(shown);
}

QString TfrmTrigger::identityText() const
{
    // Read from the boxes as they are now, so the identity follows the names of a trigger created
    // in this window and not those it was opened with.
    return triggerIdentity(ConnectionWindow(), cmbSchema->currentText(), txtName->text(), ui->cmbTableName->currentText());
}

void TfrmTrigger::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    // The MDI frame has a title of its own, which is brought in line once the base class has
    // handled the change.
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    // Open only while the trigger is new. The load, the DROP and the history copies take the
    // trigger's key from the current text of the name boxes, so for a stored trigger a changed
    // name would address a different object.
    pnlName->setEnabled(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabCross), !IsNew());
    if (IsNew())
        ui->cmbTableName->setFocus();
}

// --- Load ---------------------------------------------------------------

TfrmTrigger::TTriggerRead TfrmTrigger::readTrigger(TkxConnection *connection, int serverVersion, bool advancedServer,
                                                   bool existing, const QString &schema, const QString &table,
                                                   const QString &name)
{
    // Works on its arguments alone: the read step that calls it captures values and not the
    // window, so no control may be touched in here.
    TTriggerRead read;
    // There is no trigger to look up yet, but the control rules still depend on what the table
    // name stands for.
    if (!existing) {
        read.Kind = ReadRelationKind(connection, serverVersion, advancedServer, schema, table);
        return read;
    }
    // One key is asked for, so at most the first answer matters. If Trigger stays empty the kind
    // is not read either, and ShowDefine's test rejects the read of a stored trigger that is gone.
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
    const int version = db.DBVer();
    const bool advanced = db.IsAdvancedServer();
    const bool existing = !IsNew();
    // The key is copied out of the boxes before the read is sent; the read then works on these
    // copies whatever happens to the controls meanwhile.
    const QString schema = cmbSchema->currentText();
    const QString table = ui->cmbTableName->currentText();
    const QString name = txtName->text();
    // Read without a local wait (Escape here stops it); until the answer the
    // window shows what it had, unmodified.
    SetModified(false);
    m_defineRead = false;
    updateActions();
    // Takes the read itself, a test of its answer and the step that shows it. The test demands a
    // trigger only for an existing one; for a new trigger an empty answer is normal. m_defineRead
    // is set before showDefinition because the commands that function refreshes depend on it.
    m_defineLoad.StartShowing<TTriggerRead>(
        connection,
        [connection, version, advanced, existing, schema, table, name] {
            return readTrigger(connection, version, advanced, existing, schema, table, name);
        },
        [existing](const TTriggerRead &read) { return !existing || read.Trigger.has_value(); },
        [this](TTriggerRead &read) {
            m_defineRead = true;
            showDefinition(read);
            showSourceInFront();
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
        // Empty for a new trigger: then the controls keep what they hold, and only the rules, the
        // page in front and the modified flag are dealt with below.
        if (const std::optional<TStoredTrigger> &stored = read.Trigger) {
            const QString &tableSchema = stored->TableSchema;
            const QString &table = stored->Table;
            const bool constraint = stored->Constraint;
            // Timing, events and the row level come from the number in the catalog, while the WHEN
            // condition and the arguments are taken from the definition text parsed further down.
            const TTriggerType type = DecodeTriggerType(stored->Type);
            const QString &refSchema = stored->RefSchema;
            const QString &refTable = stored->RefTable;
            const QString &functionSchema = stored->FunctionSchema;
            const QString &function = stored->Function;
            const bool deferrable = stored->Deferrable;
            const bool initiallyDeferred = stored->InitiallyDeferred;
            // These four have no control in the window. They are kept because a compile drops the
            // trigger and creates it again: GetSourceCreate passes on the transition tables and
            // the enabled state, and runCompile sets the comment again. Losing one here would lose
            // it in the database.
            m_oldTable = stored->OldTable;
            m_newTable = stored->NewTable;
            m_enabled = stored->Enabled;
            m_comment = stored->Comment;

            const TDefinitionParts parts = ParseTriggerDefinition(stored->Definition);

            QStringList columns;
            // Each name is quoted on its own before joining, so a comma or a capital inside a name
            // stays part of it. btnFieldClick splits the text and removes the quotes again.
            for (const QString &column : stored->UpdateColumns)
                columns << QuoteRawName(column);

            setTextQuietly(cmbSchema, tableSchema);
            setTextQuietly(ui->cmbTableName, table);
            // A timing that is neither Before nor After selects INSTEAD OF. Only the wanted button
            // is checked; the group clears the one checked before.
            setCheckedQuietly(type.Timing == TTiming::Before ? static_cast<QAbstractButton *>(ui->rdoBefore)
                              : type.Timing == TTiming::After ? ui->rdoAfter
                                                               : ui->rdoInstead,
                              true);
            setCheckedQuietly(ui->chkInsert, type.Insert);
            setCheckedQuietly(ui->chkUpdate, type.Update);
            setCheckedQuietly(ui->chkDelete, type.Delete);
            setCheckedQuietly(ui->chkTruncate, type.Truncate);
            setCheckedQuietly(ui->chkConstraint, constraint);
            setCheckedQuietly(ui->chkRow, type.Row);
            setTextQuietly(ui->cmbRefSkm, refSchema);
            setTextQuietly(ui->cmbRefTblNm, refTable);
            {
                const QSignalBlocker b1(ui->txtUpdCol), b2(ui->txtWhen), b3(ui->txtParam);
                ui->txtUpdCol->setText(columns.join(QStringLiteral(", ")));
                ui->txtWhen->setText(parts.When);
                // The box holds what stands between the opening (' and the closing '), so the two
                // arguments a and b appear as a', 'b.
                ui->txtParam->setText(ArgumentBoxText(parts.Arguments));
            }
            setTextQuietly(ui->cmbFncSkm, functionSchema);
            setTextQuietly(ui->cmbFncNm, function);
            setCheckedQuietly(ui->chkDeferrable, deferrable);
            setCheckedQuietly(initiallyDeferred ? ui->rdoTran : ui->rdoSentence, true);
        }
        // Has to be restored before SetControlState, which returns at once while the flag is set.
        m_applying = wasApplying;
        // The rules ask for the kind of the table the read has just given.
        m_knownKind = {cmbSchema->currentText(), ui->cmbTableName->currentText(), read.Kind};
        // Answers without a query: m_knownKind has just been filled with the very names in the
        // boxes, and a blank table name is answered at once too. The rules are thus applied before
        // the source text is built from the controls below.
        SetControlState();
        // From here on the handlers count edits; while this flag is set they return without
        // marking the window modified.
        L_blnIsLoad = false;

        // In this mode the source text is generated from the controls just filled, so it can only
        // be written now. In the other modes pagObjectChange has the memo frame show its own data.
        if (SourceMode == smShow && pagObject->currentWidget() == tabSource) {
            TkxMemo *memo = fraMemo->Memo();
            // The callback is taken off while the text is replaced, otherwise the generated source
            // would count as an edit. The undo history is emptied as well, so that undo cannot
            // bring back the text of an earlier load.
            auto onChange = memo->OnChange;
            memo->OnChange = nullptr;
            memo->Lines()->Clear();
            memo->Lines()->SetTextStr(GetSourceCreate().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
            memo->EditorUndoObj()->Clear();
            memo->SetRowCol(0, 0);
            memo->OnChange = onChange;
        }
        if (SourceMode == smShow && pagObject->currentWidget() == tabCross)
            fraCross->Load(cmbSchema->currentText(), txtName->text(), ui->cmbTableName->currentText());
        SetModified(false);
        updateActions();
    } catch (...) {
        // Without this an error halfway through would leave the flag set and the handlers deaf to
        // every later edit. The error then goes on to the caller.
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
    // Collects the controls as they stand, including those the rules have disabled, together with
    // the remembered values; TriggerCreateLines decides what becomes of them. The definition
    // page's compile and the generated source page both use it and so agree on the text.
    TTriggerSource s;
    s.Name = txtName->text();
    s.Table = ui->cmbTableName->currentText();
    const IKxConnectionWindow *window = ConnectionWindow();
    s.SchemaPrefix = GetSchemaPrefixEx(cmbSchema->currentText(), window ? window->DefaultSchema() : QString());
    s.InsteadShown = versionControlsShown();
    s.Constraint = ui->chkConstraint->isChecked();
    // With neither BEFORE nor AFTER checked the trigger counts as INSTEAD OF, the same reading
    // cmbTableNameDropDown uses to choose its list.
    s.Timing = ui->rdoBefore->isChecked() ? TTiming::Before : ui->rdoAfter->isChecked() ? TTiming::After : TTiming::InsteadOf;
    s.Insert = ui->chkInsert->isChecked();
    s.Delete = ui->chkDelete->isChecked();
    s.Update = ui->chkUpdate->isChecked();
    s.Truncate = ui->chkTruncate->isChecked();
    s.UpdateColumns = ui->txtUpdCol->text();
    s.RefSchema = ui->cmbRefSkm->currentText();
    s.RefTable = ui->cmbRefTblNm->currentText();
    s.Deferrable = ui->chkDeferrable->isChecked();
    s.InitiallyDeferred = ui->rdoTran->isChecked();
    s.OldTable = m_oldTable;
    s.NewTable = m_newTable;
    s.Row = ui->chkRow->isChecked();
    s.When = ui->txtWhen->text().trimmed();
    s.FunctionSchema = ui->cmbFncSkm->currentText();
    s.FunctionName = ui->cmbFncNm->currentText();
    s.Arguments = ui->txtParam->text();
    s.Enabled = m_enabled;
    return TriggerCreateLines(s);
}

QString TfrmTrigger::GetSourceDrop() const
{
    // Callers add what follows the statement: runCompile a separate ";" line, actDeleteExecute the
    // word CASCADE when the user wants it.
    return TriggerDropStatement(txtName->text(), cmbSchema->currentText(), ui->cmbTableName->currentText());
}

// --- Compile ---------------------------------------------------------------

bool TfrmTrigger::validate()
{
    // Shows the message, puts the focus on the control to correct and gives false, so each check
    // below is a single return and the user sees one problem at a time.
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
    // On the source page the statement comes from the memo, so the table, the events and the
    // argument box are not checked there. The names and the function are checked on every page.
    const bool onDefine = pagObject->currentWidget() == tabDefine;
    if (onDefine) {
        if (ui->cmbTableName->IsNull())
            return refuse(QStringLiteral("テーブル名を入力して下さい。"), ui->cmbTableName);
        if (!ui->chkInsert->isChecked() && !ui->chkUpdate->isChecked() && !ui->chkDelete->isChecked() && !ui->chkTruncate->isChecked())
            return refuse(QStringLiteral("トリガーの起動イベントを指定して下さい。"), ui->chkInsert);
    }
    // Both the schema and the table referenced are required once the constraint box is checked.
    // The version test keeps a hidden box from demanding values in controls the user cannot see.
    if (ui->chkConstraint->isChecked() && versionControlsShown()) {
        if (blank(ui->cmbRefSkm->currentText()))
            return refuse(QStringLiteral("スキーマ名を入力して下さい。"), ui->cmbRefSkm);
        if (blank(ui->cmbRefTblNm->currentText()))
            return refuse(QStringLiteral("制約参照テーブル名を入力して下さい。"), ui->cmbRefTblNm);
    }
    if (ui->cmbFncSkm->IsNull())
        return refuse(QStringLiteral("スキーマ名を入力して下さい。"), ui->cmbFncSkm);
    if (ui->cmbFncNm->IsNull())
        return refuse(QStringLiteral("ファンクション名を入力して下さい。"), ui->cmbFncNm);
    // The box goes between "('" and "')": only complete string literals may
    // come out of it, never the end of the call and further SQL.
    if (onDefine) {
        const IKxConnectionWindow *window = ConnectionWindow();
        // With this server setting off, a backslash inside an ordinary literal escapes the quote
        // after it, so the same text can end at a different place. Anything but "off", and a
        // missing window, counts as on.
        const bool standardStrings =
            !window || window->Session().Connection()->ServerParameter(QStringLiteral("standard_conforming_strings")) != QLatin1String("off");
        // For example a', 'b becomes ('a', 'b') and passes as two complete literals, while a
        // single quote left open in the box would run into the closing one.
        if (!IsArgumentBoxValid(ui->txtParam->text(), standardStrings))
            return refuse(QStringLiteral("引数を正しく入力して下さい。引数は文字列として a', 'b のように区切って入力します。"),
                          ui->txtParam);
    }
    return true;
}

void TfrmTrigger::StartCompile(const TkxCompileEnd &end)
{
    // The statements would be built from a definition not (yet) read.
    if (m_defineLoad.Running() || (!IsNew() && !m_defineRead))
        return;
    // A refused or failed compile leaves the window modified and has told
    // the user why; its callers hear only how it ended.
    end.Run([&] { runCompile(end); });
}

void TfrmTrigger::runCompile(const TkxCompileEnd &end)
{
    // A typed name counts only when its box is left, so the active control is left before the
    // values are checked and copied.
    ExitActiveControl();
    if (!validate())
        Abort();

    QStringList statements;
    // The page in front decides the source: the controls on the definition page, the memo's own
    // text on the source page. Other pages contribute nothing and end in the empty case below.
    const bool onDefine = pagObject->currentWidget() == tabDefine;
    const bool onSource = pagObject->currentWidget() == tabSource;
    if (onDefine)
        statements = GetSourceCreate();
    else if (onSource)
        statements = fraMemo->Memo()->Lines()->ToStringList();
    // Nothing is sent in this case. The compile ends as stored, and the reload brings back what
    // the database holds.
    if (TrimBlanks(statements.join(QStringLiteral("\r\n"))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_ICONWARNING);
        SetIsNew(false);
        pagObjectChange();
        end(TkxCompileResult::Stored);
        return;
    }
    // Copied now because the steps below finish in callbacks, long after this function has
    // returned.
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    const QString table = ui->cmbTableName->currentText();
    // Generated statements are shown for approval first; on the source page the user has the text
    // in view already. Declining ends the compile before anything is read or run.
    if (!onSource && !TfrmDDLPreview::ShowWindow(statements, schema, name)) {
        end(TkxCompileResult::Refused);
        return;
    }
    // The lines are cut into statements only at lines holding just ";". For a stored trigger with
    // a comment, the lines DROP, ;, CREATE, ;, COMMENT, ; give three statements; without the
    // separate ";" the DROP and the CREATE would be sent as one.
    QStringList run;
    if (!IsNew())
        run << GetSourceDrop() << QStringLiteral(";");
    run += statements;
    // The DROP takes the comment with it. A source text that no longer names
    // the trigger renames it: the comment stays behind with the old name.
    if (!IsNew() && !m_comment.isEmpty()
        && (!onSource || TextNamesIdentifier(statements.join(QLatin1Char('\n')), name)))
        run << QStringLiteral(";") << TriggerCommentStatement(name, schema, table, m_comment) << QStringLiteral(";");
    const auto committed = [this, schema, name, table, end] {
        // The message's own event loop may delete the window.
        const QPointer<TfrmTrigger> self(this);
        AppMessageBox(QStringLiteral("コンパイルは正常に終了しました。"), MB_ICONINFORMATION);
        if (!self)
            return;
        // The change is committed: the window follows it whatever comes of
        // the "after" copy.
        const quint64 after = m_compileRun->Begin(session().Connection());
        updateActions();
        // The closing step runs from the callback: the run is ended and the commands refreshed
        // first, then FinishStoredCompile gets a possible failure of the copy, the refresh to make
        // and `end` to report to.
        SaveAfterSource(*ConnectionWindow(), schema, name, otTrigger, -1, table, this,
                        [this, after, end](std::exception_ptr failure) {
                            m_compileRun->End(after);
                            updateActions();
                            FinishStoredCompile(failure, [this] { refreshAfterCompile(); }, end);
                        });
    };
    // A new trigger has no earlier source to keep, so the "before" copy is skipped.
    if (IsNew()) {
        runStatements(run, committed, end);
        return;
    }
    // The "before" copy of the source history is read before anything runs;
    // Escape in the window stops the read and the compile with it.
    if (!m_compileRun)
        m_compileRun = new TkxLoadState(this);
    const quint64 before = m_compileRun->Begin(session().Connection());
    updateActions();
    SaveBeforeSource(*ConnectionWindow(), schema, name, otTrigger, -1, table, this,
                     [this, before, run, committed, end](std::exception_ptr failure) {
                         // Asked before End, which closes the run the answer belongs to. The
                         // number from Begin tells End which run is meant.
                         const bool cancelled = m_compileRun->Cancelled();
                         m_compileRun->End(before);
                         updateActions();
                         // Nothing has been changed at this point, so the compile simply stops:
                         // going on would drop the old trigger without a copy of its source. A
                         // read the user stopped gets no message.
                         if (failure) {
                             if (!cancelled)
                                 ShowFailure(failure);
                             end(TkxCompileResult::Failed);
                             return;
                         }
                         // This callback runs after the end.Run in StartCompile has returned, so
                         // the rest of the compile needs its own to have an error or an abort
                         // reported through `end`.
                         end.Run([&] { runStatements(run, committed, end); });
                     });
}

void TfrmTrigger::runStatements(const QStringList &lines, std::function<void()> committed, const TkxCompileEnd &end)
{
    // The statements between the lines holding only ";".
    QStringList statements;
    // The separator lines are dropped here, and each statement is sent as a text of its own with
    // its inner line breaks kept.
    for (const TkxLineStatement &statement : KxSplitAtSemicolonLines(lines))
        statements << statement.text(QStringLiteral("\r\n"));
    TkxConnection *connection = session().Connection();
    if (!m_compileRun)
        m_compileRun = new TkxLoadState(this);
    // Marks the compile as running, which keeps the compile command disabled until the answer. The
    // number is handed back to End in the callback.
    const quint64 run = m_compileRun->Begin(connection);
    updateActions();
    // The drop is undone with a failed creation: the old trigger stays.
    SendInOneTransaction(*connection, this, statements,
                         [this, run, committed = std::move(committed), end](const TkxAsyncResult &result) {
                             const bool cancelled = m_compileRun->Cancelled();
                             m_compileRun->End(run);
                             updateActions();
                             // On success `committed` takes over and passes `end` on to the step
                             // after the "after" copy. If it fails before getting there, the
                             // compile is still reported as stored, because the transaction has
                             // been committed.
                             if (!result.error) {
                                 // Committed: stored whatever the follow-up does.
                                 if (!RunShowingErrors(committed))
                                     end(TkxCompileResult::Stored);
                                 return;
                             }
                             // Reported before a message is shown, so callers waiting for the
                             // outcome do not wait for the user to close the box. A compile
                             // stopped by the user ends without a message.
                             end(TkxCompileResult::Failed);
                             if (cancelled)
                                 return;
                             // Throwing the stored error again sorts it by type. EAbort comes
                             // first so that it ends silently instead of reaching one of the
                             // handlers that show a message.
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
    // The answer may be to keep the edits; then nothing is read and the window stays as it is.
    if (!askReload())
        return;
    pagObjectChange();
}

void TfrmTrigger::actDeleteExecute()
{
    // deleteObject is given a function and not a finished text, since whether CASCADE is added is
    // known only when it calls back. A new trigger has nothing to drop.
    if (!IsNew())
        deleteObject(true,
                     [this](bool cascade) { return GetSourceDrop() + (cascade ? QStringLiteral(" CASCADE") : QString()); });
}

void TfrmTrigger::btnFieldClick()
{
    // The picker works on plain names, so the box's text is split at its commas and unquoted
    // first; the callback quotes the chosen names again before they go back.
    QStringList list;
    for (const QString &piece : SplitColumnList(ui->txtUpdCol->text()))
        list << DequoteName(piece);
    TfrmFieldList::ShowWindow(ConnectionWindow(), this, cmbSchema->currentText(), ui->cmbTableName->currentText(), list,
                              [this, list](const QStringList &chosen) {
                                  // An unchanged choice leaves the box alone, so the user's own
                                  // spacing and quoting survive and the window is not marked
                                  // modified.
                                  if (chosen == list)
                                      return;
                                  QStringList quoted;
                                  for (const QString &column : chosen)
                                      quoted << QuoteRawName(column);
                                  const QString text = quoted.join(QStringLiteral(", "));
                                  // An empty choice also leaves the box as it was. The text is set
                                  // without blocking signals on purpose of the edit handler: a new
                                  // list counts as an edit and reaches OnChange.
                                  if (!text.isEmpty() && text != ui->txtUpdCol->text())
                                      ui->txtUpdCol->setText(text);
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
    // Here the memo frame loads its own text. In smShow mode the text depends on the definition,
    // so showDefinition writes it when the read has answered.
    if (SourceMode != smShow && pagObject->currentWidget() == tabSource)
        fraMemo->ShowData();
    updateActions();
}

void TfrmTrigger::keyPressEvent(QKeyEvent *event)
{
    // Cancel() both stops the definition read and tells whether there was one. If it or a pick
    // list was loading, the pick list loads are dropped too, the connection is told to cancel this
    // window's work, and the key is used up; otherwise Escape keeps its usual meaning in the base
    // class.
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
    // On the source page compiling is possible without an edit, so the text shown can be run as it
    // is; elsewhere a change is needed. Deleting needs no definition, only a stored trigger,
    // because the DROP is built from the names.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && read);
    actDelete->setEnabled(!IsNew());
}

// --- Control rules ---------------------------------------------------------------

TTriggerControls TfrmTrigger::readControls() const
{
    // A plain copy of the controls, so that ApplyControlRules can work on values without touching
    // widgets. The enabled flags are not read here: they are results of the rules, which
    // writeControls applies.
    TTriggerControls c;
    c.Before = ui->rdoBefore->isChecked();
    c.After = ui->rdoAfter->isChecked();
    c.Instead = ui->rdoInstead->isChecked();
    c.Insert = ui->chkInsert->isChecked();
    c.Update = ui->chkUpdate->isChecked();
    c.Delete = ui->chkDelete->isChecked();
    c.Truncate = ui->chkTruncate->isChecked();
    c.Row = ui->chkRow->isChecked();
    c.Constraint = ui->chkConstraint->isChecked();
    c.Deferrable = ui->chkDeferrable->isChecked();
    c.Sentence = ui->rdoSentence->isChecked();
    c.Tran = ui->rdoTran->isChecked();
    c.Table = ui->cmbTableName->currentText();
    c.RefSchema = ui->cmbRefSkm->currentText();
    c.RefTable = ui->cmbRefTblNm->currentText();
    c.Function = ui->cmbFncNm->currentText();
    c.Param = ui->txtParam->text();
    return c;
}

// Writes back what the rules decided. A value is set only if it differs, which leaves the cursor
// in a text box where it is, and it is set quietly so the rules do not start themselves again. The
// function name and the two check times are input to the rules only: their values are not written,
// at most their enabled state.
void TfrmTrigger::writeControls(const TTriggerControls &c)
{
    const auto check = [](QAbstractButton *button, bool value) {
        if (button->isChecked() != value)
            setCheckedQuietly(button, value);
    };
    // A radio button is only ever switched on: in an exclusive group the checked one cannot be
    // unchecked by itself, and checking the wanted one clears the others.
    if (c.Before)
        check(ui->rdoBefore, true);
    if (c.After)
        check(ui->rdoAfter, true);
    if (c.Instead)
        check(ui->rdoInstead, true);
    check(ui->chkInsert, c.Insert);
    check(ui->chkUpdate, c.Update);
    check(ui->chkDelete, c.Delete);
    check(ui->chkTruncate, c.Truncate);
    check(ui->chkRow, c.Row);
    check(ui->chkConstraint, c.Constraint);
    check(ui->chkDeferrable, c.Deferrable);
    if (ui->cmbTableName->currentText() != c.Table)
        setTextQuietly(ui->cmbTableName, c.Table);
    if (ui->cmbRefSkm->currentText() != c.RefSchema)
        setTextQuietly(ui->cmbRefSkm, c.RefSchema);
    if (ui->cmbRefTblNm->currentText() != c.RefTable)
        setTextQuietly(ui->cmbRefTblNm, c.RefTable);
    if (ui->txtParam->text() != c.Param) {
        const QSignalBlocker block(ui->txtParam);
        ui->txtParam->setText(c.Param);
    }

    ui->rdoBefore->setEnabled(c.BeforeEnabled);
    ui->rdoAfter->setEnabled(c.AfterEnabled);
    ui->rdoInstead->setEnabled(c.InsteadEnabled);
    ui->chkTruncate->setEnabled(c.TruncateEnabled);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lblRefSkm, ui->lblRefTblNm, ui->cmbRefSkm, ui->cmbRefTblNm})
        w->setEnabled(c.RefEnabled);
    ui->chkRow->setEnabled(c.RowEnabled);
    ui->chkDeferrable->setEnabled(c.DeferrableEnabled);
    ui->rdoSentence->setEnabled(c.CheckTimeEnabled);
    ui->rdoTran->setEnabled(c.CheckTimeEnabled);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lblUpdCol, ui->txtUpdCol, ui->btnField})
        w->setEnabled(c.UpdColEnabled);
    ui->lblWhen->setEnabled(c.WhenEnabled);
    ui->txtWhen->setEnabled(c.WhenEnabled);
    ui->chkConstraint->setEnabled(c.ConstraintEnabled);
    ui->lblParam->setEnabled(c.ParamEnabled);
    ui->txtParam->setEnabled(c.ParamEnabled);
}

void TfrmTrigger::SetControlState()
{
    if (m_applying)
        return;
    const QString table = ui->cmbTableName->currentText();
    // The callback may run at once or after a query, so the controls are read inside it and not
    // before: the rules then see the values of that moment.
    GetRelationKind(table, cmbSchema->currentText(), [this, table](const QString &kind) {
        // The table was changed again while its kind was read: that change applies the rules.
        if (m_applying || ui->cmbTableName->currentText() != table)
            return;
        // The flag was tested just above, so it can be set and cleared without remembering an
        // earlier value. It is cleared on an error too, or later edits would be ignored.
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

void TfrmTrigger::GetRelationKind(const QString &tableName, const QString &schema,
                                  std::function<void(const QString &kind)> then)
{
    // A blank name is no relation. `then` is called at once with an empty kind, so the rules still
    // run when the table box is cleared.
    if (tableName.trimmed().isEmpty()) {
        then(QString());
        return;
    }
    // Remembers the last relation asked for, as schema, name and kind. While the list is still
    // empty value(1) gives an empty string, which cannot equal the non-blank name tested above. A
    // hit calls `then` before this function returns, so callers must be ready for both an
    // immediate and a later call.
    if (m_knownKind.value(0) == schema && m_knownKind.value(1) == tableName) {
        then(m_knownKind.value(2));
        return;
    }
    // Read without a local wait; a later read supersedes this one, and
    // Escape in the window drops it (the rules wait for the next change).
    TkxConnection *connection = session().Connection();
    if (!m_kindLoad) {
        m_kindLoad = new TkxLoadState(this);
        m_kindLoad->setObjectName(QStringLiteral("kxRelationKindLoad"));
    }
    const IKxConnectionWindow *window = ConnectionWindow();
    const QString sql = RelationKindSQL(window ? window->Session().DBVer() : 0, window && window->Session().IsAdvancedServer());
    KxSendLoad(
        *m_kindLoad, *connection, sql,
        KxValuesByName(sql, {QStringLiteral("OWNER"), QStringLiteral("TBLNM")}, {schema, tableName}), this,
        [this, schema, tableName, then = std::move(then)](const TkxAsyncResult &result) {
            RunShowingErrors([&] {
                // The column is looked up by name. No row means no such relation in that schema
                // and gives an empty kind, which OnChangeVaChk takes as the sign to clear the
                // name.
                const qsizetype at = result.columns.indexOf(QStringLiteral("tbltype"));
                const QString kind = result.rows.isEmpty() || at < 0 ? QString() : result.rows.first().value(at).toString();
                m_knownKind = {schema, tableName, kind};
                then(kind);
            });
        });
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
    // May finish later if the kind of the table has to be read. The commands refreshed below
    // depend on the modified flag and not on the rules, so they need not wait.
    SetControlState();
    updateActions();
}

void TfrmTrigger::OnChangeVaChk(TkxComboBox *sender)
{
    if (m_applying || L_blnIsLoad)
        return;
    SetModified(true);
    // A name chosen under the old schema may not exist in the new one. With table t in the box and
    // the schema changed to s, the kind of s.t is asked for: if it is empty the name is cleared,
    // otherwise it stays.
    if (sender == cmbSchema || sender == ui->cmbRefSkm) {
        TkxComboBox *name = sender == cmbSchema ? ui->cmbTableName : ui->cmbRefTblNm;
        const QString table = name->currentText();
        const QString schema = sender->currentText();
        GetRelationKind(table, schema, [this, sender, name, table, schema](const QString &kind) {
            // Only a name the boxes still show is cleared.
            if (!kind.isEmpty() || table.isEmpty() || name->currentText() != table || sender->currentText() != schema)
                return;
            // Cleared quietly, since the window is already marked modified. Only the trigger's own
            // table has a kind the rules use, so only its clearing runs them again, now with a
            // blank name that needs no query.
            setTextQuietly(name, QString());
            if (name == ui->cmbTableName)
                SetControlState();
            updateActions();
        });
    } else if (sender == ui->cmbFncSkm && !ui->cmbFncNm->currentText().isEmpty()) {
        const QString schema = ui->cmbFncSkm->currentText();
        const QString function = ui->cmbFncNm->currentText();
        const QString sql = TriggerFunctionSQL(true);
        TkxConnection *connection = session().Connection();
        if (!m_functionCheck) {
            m_functionCheck = new TkxLoadState(this);
            m_functionCheck->setObjectName(QStringLiteral("kxFunctionCheckLoad"));
        }
        const quint64 load = m_functionCheck->Begin(connection);
        connection->sendAsync(
            sql,
            KxValuesByName(sql, {QStringLiteral("SCHEMA"), QStringLiteral("TYPENM"), QStringLiteral("FNCNM")},
                           {schema, QStringLiteral("trigger"), function}),
            this, [this, load, schema, function](const TkxAsyncResult &result) {
                // Changing the schema again starts a newer check. An answer that is no longer the
                // current one is dropped here, before it can end the newer run or clear a name.
                if (!m_functionCheck->Current(load))
                    return;
                m_functionCheck->End(load);
                // A failed or cancelled check clears nothing.
                if (result.error || !result.rows.isEmpty() || ui->cmbFncSkm->currentText() != schema
                    || ui->cmbFncNm->currentText() != function)
                    return;
                // Reached only when the check succeeded without a row and both boxes still show
                // what was asked. The rules run again because the function name is one of the
                // values they are given.
                setTextQuietly(ui->cmbFncNm, QString());
                SetControlState();
                updateActions();
            });
    }
    updateActions();
}

// --- Drop-down lists -----------------------------------------------------------

TkxLoadState *TfrmTrigger::pickListState(TkxComboBox *box)
{
    // Each box has its own load state, so filling one list does not disturb another, and a state
    // belongs to its box and goes with it. The function list's state is held in m_functionLoad and
    // not in m_pickLoads, which is why Escape and PickListLoading look at both.
    if (box == ui->cmbFncNm) {
        if (!m_functionLoad)
            m_functionLoad = new TkxLoadState(ui->cmbFncNm);
        return m_functionLoad;
    }
    // The lookup inserts a null pointer for a box met for the first time, and the reference fills
    // it straight away. PickListLoading relies on that: it uses the entries without testing them.
    TkxLoadState *&state = m_pickLoads[box];
    if (!state)
        state = new TkxLoadState(box);
    return state;
}

void TfrmTrigger::cmbSchemaDropDown(TkxComboBox *combo)
{
    const TkxSession &db = session();
    kxframes::RefillPickList(pickListState(combo), combo, db.Connection(), KxSchemaListSQL(db.DBVer(), db.IsAdvancedServer(), false));
}

QStringList TfrmTrigger::FillTableList(TkxSession &db, const QString &schema, const QString &kind, bool withMViews)
{
    // TABLE or VIEW limits the list to that kind; any other value, normally an empty one, asks for
    // both. Materialized views join only on request and from a DBVer of 90300, since PostgreSQL
    // has them from 9.3 on.
    if (kind == kindTable || kind == kindView)
        return SessionReadObjectNames(db, schema, {kind});
    QStringList kinds{kindTable, kindView};
    if (withMViews && db.DBVer() >= 90300)
        kinds << QStringLiteral("MATERIALIZED VIEW");
    return SessionReadObjectNames(db, schema, kinds);
}

void TfrmTrigger::cmbTableNameDropDown()
{
    // Offers only relations the chosen options allow. A constraint trigger gives tables, INSTEAD
    // OF gives views. BEFORE or AFTER gives tables at row level; at statement level it gives
    // tables and views, or tables alone up to a DBVer of 90099. TRUNCATE as the only event gives
    // tables. So AFTER UPDATE on 90100 lists both kinds, and checking the row box reduces that to
    // tables.
    QString kind;
    if (ui->chkConstraint->isChecked())
        kind = kindTable;
    else if (!ui->rdoBefore->isChecked() && !ui->rdoAfter->isChecked())
        kind = kindView;
    else if (ui->chkInsert->isChecked() || ui->chkUpdate->isChecked() || ui->chkDelete->isChecked() || !ui->chkTruncate->isChecked())
        kind = ui->chkRow->isChecked() ? kindTable : (session().DBVer() > 90099 ? QString() : kindTable);
    else
        kind = kindTable;
    TkxSession *db = &session();
    // Schema and kind are captured as values when the list is opened, so the function that fills
    // it does not read the controls.
    kxframes::RefillPickList(pickListState(ui->cmbTableName), ui->cmbTableName, db->Connection(),
                             [db, schema = cmbSchema->currentText(), kind] {
                                 return FillTableList(*db, schema, kind, false);
                             });
}

void TfrmTrigger::cmbRefTblNmDropDown()
{
    TkxSession *db = &session();
    kxframes::RefillPickList(pickListState(ui->cmbRefTblNm), ui->cmbRefTblNm, db->Connection(),
                             [db, schema = ui->cmbRefSkm->currentText()] {
                                 // The empty kind asks for tables and views, with materialized
                                 // views where the server has them. Sorting merges the kinds into
                                 // one list by name.
                                 QStringList list = FillTableList(*db, schema, QString(), true);
                                 list.sort();
                                 return list;
                             });
}

void TfrmTrigger::FillFunctionList()
{
    const QString schema = ui->cmbFncSkm->currentText();
    TkxConnection *connection = session().Connection();
    kxframes::RefillPickList(pickListState(ui->cmbFncNm), ui->cmbFncNm, connection,
                             [connection, schema] { return ReadTriggerFunctions(connection, schema); });
}

bool TfrmTrigger::PickListLoading() const
{
    // This state does not exist until the function list is opened for the first time, hence the
    // null test.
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
