/*
 * Shows one rewrite rule in a window, reads it into the controls and turns the controls back into
 * statements. Opening the window and changing the page both run through pagObjectChange: an
 * existing rule is read in the background and handed to showDefinition, while a new one is shown
 * at once from the controls as they stand. RuleSource is the way back: it collects the controls
 * into the record from which the source page, the compile and the drop get their text. It does not
 * ask the database, so the controls and m_comment must be filled first. m_defineRead holds Compile
 * back for an existing rule until a read has arrived.
 */
#include "relations/frmrule.h"
#include "core/asyncload.h"
#include "core/sessionqueries.h"
#include "ui_frmrule.h"

#include "browser/codeassistrequest.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "relations/viewformbase.h"

#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>

namespace {

// The text comes back untrimmed unless it is blank throughout: " a > 1" keeps its leading space,
// while a memo of spaces and line breaks gives an empty string. RuleSource can thus hand on "no
// condition" as an empty string.
QString memoText(const TkxMemo *memo)
{
    const QString text = memo->Lines()->ToStringList().join(QLatin1Char('\n'));
    return text.trimmed().isEmpty() ? QString() : text;
}

void setMemoText(TkxMemo *memo, const QString &text)
{
    // Splitting an empty string gives a list with one empty line, not an empty list, so the empty
    // case is handled by itself.
    memo->SetLines(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
}

} // namespace

// The order matters: the controls get their names before SetIsNew, the page is settled before
// m_page records it, and the load comes after all of these because it reads the names and the
// current page from the controls.
TfrmRule::TfrmRule(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                   const QString &tableName)
    : TkxDefinitionForm(owner, QStringLiteral("RULE")), ui(std::make_unique<Ui::TfrmRule>())
{
    // This builds the same identity as identityText(), but from the arguments, because the
    // controls do not exist yet. A second window of the rule ends here, before anything has been
    // set up.
    AbortIfOpen<TfrmRule>(objectName,
                          QStringLiteral("RULE - ") + ObjectIdentityText(session(), 6, schema, objectName, tableName));
    m_loading = true;
    setupForm();
    SetObjType(otRule);
    SetWindowSizeKind(QStringLiteral("RULE"));
    setProperty("HelpContext", 12200);
    cmbSchema->setText(schema);
    ui->cmbTable->setText(tableName);
    txtName->setText(objectName);
    // A new rule keeps these two choices, since showDefinition sets the buttons for an existing
    // rule only.
    ui->rdoInsert->setChecked(true);
    ui->rdoAlso->setChecked(true);
    pagObject->setCurrentWidget(openMode == omSource ? tabSource : openMode == omCross ? tabCross : tabDefine);
    SetIsNew(objectName.isEmpty());
    // ChangedIsNew hides the source and cross reference pages of a new rule, so the page picked
    // from openMode may not be available. The definition page is visible in both cases.
    if (!pagObject->isTabVisible(pagObject->currentIndex()))
        pagObject->setCurrentWidget(tabDefine);
    m_page = pagObject->currentIndex();
    pagObjectChange(); // a failure has told the user; no window opens
    CreateTaskButton();
    ShowWindow();
    if (IsNew())
        ui->cmbTable->setFocus();
}

// Defined here, where ui_frmrule.h has made Ui::TfrmRule a complete type; the unique_ptr could not
// delete the forward declaration in the header.
TfrmRule::~TfrmRule() = default;

void TfrmRule::setupForm()
{
    ui->setupUi(this);
    takeStandardWidgets();

    const TkxImageList *images = TkxImageList::Main();
    const std::pair<QAction *, int> actionImages[] = {{actCompile, kximg::Commit},
                                                      {actDelete, kximg::Delete},
                                                      {actRefresh, kximg::Rollback},
                                                      {actExit, kximg::Exit}};
    for (const auto &[action, image] : actionImages) {
        action->setIcon(images->Icon(image));
        tolCmd->addAction(action);
    }
    mnuObject = new QMenu(QStringLiteral("RULE(&O)"), this);
    mnuObject->addAction(actCompile);
    mnuObject->addAction(actDelete);
    SetWindowMenu(this, mnuObject);

    // Without UseLowerName the names are put in lower case as they are entered, so "Orders"
    // becomes "orders". RuleSource passes the same option on with the names.
    for (TkxComboBox *box : {cmbSchema, ui->cmbTable})
        box->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    txtName->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    for (TkxMemo *memo : {ui->txtWhere, ui->txtAction}) {
        memo->SetWordWrap(false);
        // The source page's memo gets its code assist from its frame.
        AttachCodeAssist(memo, connection(), this);
    }

    viewwindow::PaintConnectionColour(ui->pnlPersonalColor, connection());
    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    ui->laySource->addWidget(fraMemo);
    fraCross = new TfraCross(this, tabCross);
    ui->layCross->addWidget(fraCross);
    // Comes last because the wiring reaches into fraMemo, which has to exist by then.
    wireControls();
}

void TfrmRule::wireControls()
{
    connect(actCompile, &QAction::triggered, this, ShowingErrors([this] {
        // The guard updates the buttons also when Compile leaves by an exception.
        const auto update = qScopeGuard([this] { UpdateActions(); });
        Compile();
    }));
    connect(actRefresh, &QAction::triggered, this, ShowingErrors([this] { Reload(); }));
    connect(actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });

    const auto edited = [this] { setModifiedByUser(); };
    connect(txtName, &QLineEdit::textEdited, this, edited);
    for (TkxComboBox *box : {cmbSchema, ui->cmbTable})
        connect(box, &QComboBox::editTextChanged, this, edited);
    for (TkxMemo *memo : {ui->txtWhere, ui->txtAction, fraMemo->Memo()})
        memo->OnChange = [this](TEditor *) { setModifiedByUser(); };
    for (TkxRadioButton *radio : {ui->rdoInsert, ui->rdoUpdate, ui->rdoDelete, ui->rdoSelect})
        connect(radio, &QAbstractButton::toggled, this, [this](bool checked) {
            // Choosing another event toggles two buttons, the one switched off and the one
            // switched on. Only the second counts, so rdoEventClick runs once for a change.
            if (checked)
                rdoEventClick();
        });
    for (TkxRadioButton *radio : {ui->rdoAlso, ui->rdoInstead})
        connect(radio, &QAbstractButton::toggled, this, edited);

    // The pick lists are read without a local wait.
    wireSchemaPicker(cmbSchema);
    // The load state is created once, with the handler, and belongs to the combo box; each drop
    // down uses it again. The schema is taken when the list opens, so it follows what the user has
    // typed. Tables and views are both listed because either can carry a rule.
    ui->cmbTable->OnDropDown = [this, state = new TkxLoadState(ui->cmbTable)](TkxComboBox *box) {
        TkxSession &db = session();
        const QStringList names{QStringLiteral("SCHEMA")};
        const QStringList schema{KxObjectListSchema(Schema())};
        kxframes::RefillPickList(state, box, db.Connection(),
                                 {{KxObjectListSQL(db.DBVer(), db.IsAdvancedServer(), QStringLiteral("TABLE")), names, schema},
                                  {KxObjectListSQL(db.DBVer(), db.IsAdvancedServer(), QStringLiteral("VIEW")), names, schema}});
    };
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); },
                                [this] { return m_loading; }});
}

QString TfrmRule::Schema() const
{
    return cmbSchema->currentText();
}

QString TfrmRule::TableName() const
{
    return ui->cmbTable->currentText();
}

QString TfrmRule::RuleName() const
{
    return txtName->text();
}

QString TfrmRule::identityText() const
{
    return ObjectIdentityText(session(), 6, Schema(), RuleName(), TableName());
}

QString TfrmRule::definedName() const
{
    return RuleName();
}

// The name panel is open for a new rule only: schema, table and name identify a stored rule in
// later reads and in its DROP. The two hidden pages show things that exist only once the rule is
// stored.
void TfrmRule::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    for (QWidget *page : {tabSource, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(page), !IsNew());
    if (IsNew() && SourceMode == smShow)
        ui->cmbTable->setFocus();
}

void TfrmRule::UpdateActions()
{
    // Nothing is built from a definition not (yet) read.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && !m_defineLoad.Running()
                           && (IsNew() || m_defineRead));
    actDelete->setEnabled(!IsNew());
}

// PostgreSQL accepts an ON SELECT rule only as an unconditional INSTEAD rule named "_RETURN", so
// the controls are forced into that shape. An existing rule keeps its name. Leaving SELECT unlocks
// the condition and ALSO again, but does not bring back a cleared condition or an earlier name.
void TfrmRule::rdoEventClick()
{
    const bool select = ui->rdoSelect->isChecked();
    if (select) {
        ui->rdoInstead->setChecked(true);
        ui->txtWhere->Clear();
        if (IsNew())
            txtName->setText(QStringLiteral("_RETURN"));
    }
    ui->rdoAlso->setEnabled(!select);
    ui->txtWhere->SetReadOnly(select);
    ui->txtWhere->SetColor(select ? RGB(200, 200, 200) : clWindow);
    setModifiedByUser();
}

// ---- loading -----------------------------------------------------------------

void TfrmRule::showDefinition(const std::optional<TRuleSource> &rule)
{
    const TLoading loading(*this);
    // A new rule comes with an empty optional, so rule may be dereferenced only inside this
    // branch.
    if (!IsNew()) {
        m_defineRead = true;
        TkxRadioButton *event = rule->Event == QLatin1String("SELECT")   ? ui->rdoSelect
                                : rule->Event == QLatin1String("UPDATE") ? ui->rdoUpdate
                                : rule->Event == QLatin1String("DELETE") ? ui->rdoDelete
                                                                         : ui->rdoInsert;
        event->setChecked(true);
        // Called directly because setChecked on a button that is already checked emits no signal:
        // an INSERT rule read into the initial INSERT choice would otherwise skip this step. It
        // must precede the lines below, since for SELECT it clears the condition and forces
        // INSTEAD.
        rdoEventClick();
        (rule->Instead ? ui->rdoInstead : ui->rdoAlso)->setChecked(true);
        setMemoText(ui->txtWhere, rule->Condition);
        setMemoText(ui->txtAction, rule->Action);
        m_comment = rule->Comment;
    }
    QWidget *page = pagObject->currentWidget();
    // The source is built from the controls through RuleSource, so they must be filled by now.
    // Clearing the undo list keeps Undo from bringing back the text shown before this load.
    if (page == tabSource || SourceMode == smText) {
        TkxMemo *memo = fraMemo->Memo();
        memo->SetLines(viewdef::RuleCreateLines(RuleSource()));
        memo->EditorUndoObj()->Clear();
        memo->SetRowCol(0, 0);
    } else if (page == tabCross) {
        fraCross->Load(Schema(), RuleName(), TableName());
    }
}

void TfrmRule::pagObjectChange()
{
    const auto shown = [this] {
        showSourceInFront();
        UpdateActions();
    };
    if (IsNew()) {
        showDefinition(std::nullopt);
        shown();
        return;
    }
    // The shown window reads without a local wait: other windows stay free,
    // and Escape here stops only this read. Until the answer it shows what
    // it had, unmodified as after a read at once.
    SetModified(false);
    // What the opening held back is the read's now: edits meanwhile count,
    // and a page change reads again.
    m_loading = false;
    // The connection and the names are copied out first, so the reading function touches neither
    // the window nor its controls.
    TkxConnection *connection = session().Connection();
    const QString schema = Schema();
    const QString table = TableName();
    const QString name = RuleName();
    m_defineLoad.StartShowing<std::optional<TRuleSource>>(
        connection, [connection, schema, table, name] { return viewdef::ReadRule(connection, schema, table, name); },
        [](const std::optional<TRuleSource> &rule) { return rule.has_value(); },
        [this, shown](std::optional<TRuleSource> &rule) {
            showDefinition(rule);
            shown();
        });
}

void TfrmRule::keyPressEvent(QKeyEvent *event)
{
    // One Escape stops one load: the cross references are tried only if no definition read was
    // there to cancel. With nothing to cancel the key goes on to the base class.
    if (event->key() == Qt::Key_Escape && (m_defineLoad.Cancel() || fraCross->CancelLoad())) {
        event->accept();
        return;
    }
    TkxDefinitionForm::keyPressEvent(event);
}

// ---- statements --------------------------------------------------------------

TRuleSource TfrmRule::RuleSource() const
{
    // An event that is none of the first three counts as INSERT, the same fallback showDefinition
    // uses. The comment has no control of its own and comes from the last read.
    TRuleSource r;
    r.Name = RuleName();
    r.Schema = Schema();
    r.Table = TableName();
    r.Prefix = GetSchemaPrefixEx(Schema(), connectionWindow().DefaultSchema());
    r.Event = ui->rdoSelect->isChecked()   ? QStringLiteral("SELECT")
              : ui->rdoUpdate->isChecked() ? QStringLiteral("UPDATE")
              : ui->rdoDelete->isChecked() ? QStringLiteral("DELETE")
                                       : QStringLiteral("INSERT");
    r.Instead = ui->rdoInstead->isChecked();
    r.Condition = memoText(ui->txtWhere);
    r.Action = memoText(ui->txtAction);
    r.Comment = m_comment;
    r.UseLowerName = AppOption.UseLowerName;
    return r;
}

void TfrmRule::StartCompile(const TkxCompileEnd &end)
{
    if (!readyToCompile())
        return;
    refuseIfBlank(Schema(), cmbSchema, QStringLiteral("スキーマ名を入力して下さい。"));
    refuseIfBlank(TableName(), ui->cmbTable, QStringLiteral("テーブル名を入力して下さい。"));
    refuseIfBlank(RuleName(), txtName, QStringLiteral("名前を入力して下さい。"));

    // The page in front decides what is compiled: the definition page builds the CREATE from the
    // controls, the source page takes the text as edited. On the cross reference page body stays
    // empty and nothing is run.
    QWidget *page = pagObject->currentWidget();
    QStringList body;
    if (page == tabDefine)
        body = viewdef::RuleCreateLines(RuleSource());
    else if (page == tabSource)
        body = fraMemo->Memo()->Lines()->ToStringList();
    // Nothing to create: a DROP alone would lose the rule.
    if (body.join(QString()).trimmed().isEmpty())
        return;
    const bool existing = !IsNew();
    // The controls name the rule even when the body comes from the source page, so the statements
    // around the body do not depend on what was typed there.
    QStringList sql = viewdef::RuleCompileLines(RuleSource(), existing, body);

    TkxCompileTarget target;
    target.Schema = Schema();
    target.Name = RuleName();
    target.ObjectType = otRule;
    target.Table = TableName();
    target.Existing = existing;
    RunCompileStatements(*this, sql, target, [this] { refreshAfterCompile(); }, end);
}

void TfrmRule::actDeleteExecute()
{
    // A new rule has nothing stored to drop. The statement is built inside the callback because it
    // depends on the CASCADE choice passed to it.
    if (!IsNew())
        deleteObject(true, [this](bool cascade) { return viewdef::RuleDropLines(RuleSource(), cascade).first(); });
}

void RegisterRuleWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Rule, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmRule(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.TableName);
    });
}
