/*
 * Runs the window in which one database view is inspected, changed, compiled and dropped. The
 * constructor stops at a duplicate window, builds the controls, then opens the view; the base form
 * drives the rest through the overrides here. A compile takes its statements from the page in
 * front, and for an existing view first reads the triggers asynchronously so that their scripts
 * can be appended. The server version, read once during setup, decides whether the view options
 * take part at all.
 */
#include "relations/frmview.h"
#include "ui_frmview.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/toolwindowopener.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/definitionrun.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "frames/rexplan.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationdatapage.h"
#include "relations/viewdefinition.h"

#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>

namespace {

// Heights of the option area: the comment row alone (no view options on the
// server), with the opener, and unfolded.
const int FieldTopPlain = 23;
const int FieldTopFolded = 48;
const int FieldTopOpen = 100;

} // namespace

TfrmView::TfrmView(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                   int defTopRecord)
    : TkxViewFormBase(owner, QStringLiteral("VIEW"), QStringLiteral("v")), ui(std::make_unique<Ui::TfrmView>())
{
    // The duplicate check comes before setupForm so that no control is built for a window that is
    // then given up. open() comes last because it needs the controls.
    AbortIfOpen<TfrmView>(objectName, QStringLiteral("VIEW - ") + ObjectIdentityText(session(), 4, schema, objectName));
    setupForm();
    open(schema, objectName, openMode, defTopRecord);
}

// Defined here and not in the header because unique_ptr must see the complete Ui::TfrmView to
// delete it, and the header only declares that class.
TfrmView::~TfrmView() = default;

void TfrmView::setupForm()
{
    m_loading = true;
    ui->setupUi(this);
    setupCommon({{ui->actCompile, kximg::Commit},
                 {ui->actDelete, kximg::Delete},
                 {ui->actRefresh, kximg::Rollback},
                 {ui->actDataGenerate, kximg::ProgramRun},
                 {ui->actOutput, kximg::MoveDown},
                 {ui->actPrint, kximg::Print},
                 {ui->actSave, kximg::Save},
                 {ui->actExit, kximg::Exit}},
                {{ui->actCompile, QStringLiteral("btnCompile")},
                 {ui->actDataGenerate, QStringLiteral("btnDataGenerate")},
                 {ui->actOutput, QStringLiteral("btnOutput")},
                 {ui->actDelete, QStringLiteral("btnDelete")},
                 {ui->actRefresh, QStringLiteral("btnRollback")},
                 {ui->actExit, QStringLiteral("btnExit")}},
                dokView, {ui->tabExplan});
    mnuObject->addAction(ui->actDataGenerate);
    // Schema and name are read at the click, not captured at setup, so the tool window gets the
    // values the form holds at that moment.
    connect(ui->actDataGenerate, &QAction::triggered, this, [this] {
        RunShowingErrors([this] {
            TToolWindowArgs args;
            args.Schema = Schema();
            args.ObjectName = ViewName();
            OpenToolWindow(ConnectionWindow(), TToolWindow::DataGenerate, args);
        });
    });
    mnuObject->addSeparator();
    mnuObject->addAction(actPrint);
    mnuObject->addAction(actSave);
    SetObjType(otView);
    SetWindowSizeKind(QStringLiteral("VIEW"));
    setProperty("HelpContext", 10400);

    for (TkxComboBox *box : {ui->cmbSecurityBarrier, ui->cmbCheckOption}) {
        box->setCharCase(ecLowerCase);
        connect(box, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    }
    connect(ui->btnOptionOpener, &QPushButton::clicked, this, [this] { btnOptionOpenerClick(); });
    connect(actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    // The condition panel moves onto the explain page while that page shows.
    splExplan = new QSplitter(Qt::Vertical, ui->tabExplan);
    splExplan->setObjectName(QStringLiteral("splExplan"));
    splExplan->setHandleWidth(4);
    splExplan->setChildrenCollapsible(false);
    fraExplan = new TfraExplan(this, splExplan);
    splExplan->addWidget(fraExplan);
    ui->layExplan->addWidget(splExplan);
    fraExplan->SetSectionWidths({400, 341, 80, 80});

    const int version = session().DBVer();
    // Two separate version limits apply. A server reporting 90350 gets data generation but no view
    // options: the opener is hidden and the comment row is 23 high. From 90400 on both are there
    // and the area starts folded at 48.
    ui->actDataGenerate->setVisible(version >= 90300);
    // loadExtras and GetSource rely on this flag, so it is settled before the constructor calls
    // open().
    m_optionsEnabled = version >= 90400;
    ui->pnlOpener->setVisible(m_optionsEnabled);
    ui->pnlOptions->hide();
    ui->pnlFieldTop->setFixedHeight(m_optionsEnabled ? FieldTopFolded : FieldTopPlain);
}

void TfrmView::UpdateActions()
{
    // The base runs first so that the switch-off below has the last word. This override only ever
    // disables the compile action; enabling it again is left to the base.
    TkxViewFormBase::UpdateActions();
    if (Compiling())
        actCompile->setEnabled(false);
    ui->actDataGenerate->setEnabled(!IsNew() && HasToolWindow(TToolWindow::DataGenerate));
}

void TfrmView::btnOptionOpenerClick()
{
    // The panel's own height is the only record of the folded state, as setFixedHeight sets the
    // maximum too. Folded, 48 <= 60, so a click opens it to 100; the next click finds 100 > 60 and
    // folds it. Changed height constants must stay on their own sides of 60.
    const bool open = ui->pnlFieldTop->maximumHeight() <= 60;
    ui->pnlFieldTop->setFixedHeight(open ? FieldTopOpen : FieldTopFolded);
    ui->pnlOptions->setVisible(open);
    ui->btnOptionOpener->setText(open ? QStringLiteral("▲オプション") : QStringLiteral("▼オプション"));
}

// ---- loading -----------------------------------------------------------------

void TfrmView::loadExtras()
{
    if (!IsNew() && m_optionsEnabled) {
        const TViewOptions options = viewdef::ParseOptions(m_view.Options);
        ui->cmbSecurityBarrier->setText(options.SecurityBarrier);
        ui->cmbCheckOption->setText(options.CheckOption);
    }
    // Save() follows the setText calls and also runs for a new view or a server without options,
    // because GetSource later asks both boxes IsChanged() and needs a starting point in every
    // case.
    ui->cmbSecurityBarrier->Save();
    ui->cmbCheckOption->Save();
}

// ---- pages -------------------------------------------------------------------

void TfrmView::placeConditionPanel(QWidget *page)
{
    // Null stands for the data page here, since pageShown lets no page but data and explain
    // through.
    fraDataPage->PlaceConditionPanel(page == ui->tabExplan ? splExplan : nullptr);
}

void TfrmView::pageShown(QWidget *page)
{
    // Other pages leave the condition panel where it was last placed.
    if (page != tabData && page != ui->tabExplan)
        return;
    placeConditionPanel(page);
    if (page == ui->tabExplan) {
        SetModified(false);
        // The explain page may be opened without the data page having been shown, so the data
        // frame is given the current view before its query is taken. An empty query runs no plan.
        fraDataPage->SetObject(Schema(), ViewName());
        fraExplan->SetSQL(fraDataPage->GetDataSQL());
        if (!fraExplan->SQL().isEmpty())
            fraExplan->ShowData();
    }
}

// ---- statements --------------------------------------------------------------

void TfrmView::GetSource(QStringList &s)
{
    kxframes::TWaitCursorScope wait;
    TViewScriptState state = scriptState();
    // scriptState() supplies the common part; the options are added here because only this form
    // holds their boxes.
    state.OptionsEnabled = m_optionsEnabled;
    state.SecurityBarrier = ui->cmbSecurityBarrier->currentText();
    state.CheckOption = ui->cmbCheckOption->currentText();
    state.SecurityBarrierChanged = ui->cmbSecurityBarrier->IsChanged();
    state.CheckOptionChanged = ui->cmbCheckOption->IsChanged();
    // StartCompile calls this with the define page in front, so it gets the change script unless
    // SourceMode is smText.
    if (SourceMode == smText || pagObject->currentWidget() == tabSource)
        s << viewdef::FullScript(state);
    else
        s << viewdef::ChangeScript(state);
}

namespace frmview_cpp {

// The statements that bring a view's triggers back after a compile, through
// the trigger script builder. A loader reading through CatalogRead only.
QStringList triggerStatements(const TkxConnectionWindowRef &owner, const QString &schema, const QString &view,
                              const QString &target)
{
    if (!owner)
        throw Exception(QStringLiteral("接続されていません。"));
    const int version = owner->Session().DBVer();
    QStringList statements;
    for (const TViewTrigger &trigger : viewdef::ReadTriggers(owner->Session().Connection(), schema, view)) {
        TkxScriptRequest request;
        request.ObjectType = otTrigger;
        request.Schema = schema;
        request.ObjectName = trigger.Name;
        request.TableName = view;
        // The same version check is made for each trigger: 130000 asks for a plain create, 140000
        // for the replacing form.
        request.OrReplace = version >= 140000;
        QStringList lines;
        try {
            // An abort leaves lines empty, so the check below turns it into an error naming the
            // trigger. Other exceptions pass straight through. Either way no partial list is
            // returned.
            lines = BuildObjectScript(*owner, request);
        } catch (const EAbort &) {
        }
        // A compile without the trigger would drop it with a source-page DROP.
        if (lines.join(QString()).trimmed().isEmpty())
            throw Exception(QStringLiteral("トリガー %1 のスクリプトを作成できません。定義情報を読み込めませんでした。")
                                .arg(trigger.Name));
        statements << viewdef::TriggerStatements(version, target, trigger, lines);
    }
    return statements;
}

} // namespace frmview_cpp

void TfrmView::StartCompile(const TkxCompileEnd &end)
{
    // The statements would be built from a definition not (yet) read.
    if (DefineLoading() || (!IsNew() && !m_defineRead))
        return;
    refuseBlankNames();
    const bool existing = !IsNew();
    QStringList sql;
    // The page in front decides what is compiled: definition changes, privileges or the source
    // text as typed. Any other page leaves sql empty.
    QWidget *page = pagObject->currentWidget();
    if (page == tabDefine)
        GetSource(sql);
    else if (page == tabGrant)
        fraGrant->GetSource(sql);
    else if (page == tabSource)
        sql = fraMemo->Memo()->Lines()->ToStringList();
    // Having nothing to run is reported as Stored, not Failed, and ends here before any trigger is
    // read.
    if (nothingToCompile(sql)) {
        end(TkxCompileResult::Stored);
        return;
    }
    // A compile asked for by a page change shows that page once it has run.
    const int pageAfter = m_askedPage;
    // Everything is captured by value because, for an existing view, this runs from a callback
    // after StartCompile has returned and its locals are gone.
    const auto run = [this, existing, pageAfter, end](QStringList statements) {
        TkxCompileTarget target;
        target.Schema = Schema();
        target.Name = ViewName();
        target.ObjectType = otView;
        target.Existing = existing;
        RunCompileStatements(
            *this, statements, target,
            [this, pageAfter] {
                SetIsNew(false);
                SetModified(false);
                fraDataPage->ShowFields().clear();
                RefreshObjectLists();
                // setCurrentIndex emits no change signal when the index is already current, so in
                // that case, or when no page was asked for (a negative index), the page handler is
                // called directly to reload the page.
                if (pageAfter >= 0 && pageAfter != pagObject->currentIndex())
                    pagObject->setCurrentIndex(pageAfter);
                else
                    pagObjectChange();
            },
            end);
    };
    // A new view has no triggers to bring back, so its statements run at once.
    if (!existing) {
        run(sql);
        return;
    }
    // The triggers to bring back are read, without a local wait, from the
    // view as it is; Escape in the window stops that read, and the preview
    // follows once they are in.
    connectionWindow(); // raises when the connection window is gone
    TkxConnection *db = session().Connection();
    // UpdateActions follows Begin here, and the end of the read in both callbacks, so that the
    // actions are set again at each change of state.
    m_compileRun.Begin(db);
    UpdateActions();
    LoadCatalogAsync<QStringList>(
        db, this,
        [owner = TkxConnectionWindowRef(connection()), schema = Schema(), view = ViewName(), viewTarget = target()] {
            return frmview_cpp::triggerStatements(owner, schema, view, viewTarget);
        },
        [this, sql, run, end](QStringList &triggers) {
            // The read is closed before run() starts the compile itself.
            m_compileRun.End();
            UpdateActions();
            // The trigger statements go after the view's own, since a trigger can only be created
            // on a view that exists, and the source text may drop and create it.
            end.Run([&] { run(sql + triggers); });
        },
        [this, end](std::exception_ptr error) {
            // A failed or stopped read ends the compile before any of its statements has been run,
            // so the view and its triggers stay as they were.
            m_compileRun.StepOk(error);
            UpdateActions();
            end(TkxCompileResult::Failed);
        });
}

// ---- commands ----------------------------------------------------------------

void TfrmView::actDeleteExecute()
{
    // A new view is not on the server yet, so the command does nothing for it.
    if (!IsNew())
        deleteObject(false, [this](bool) {
            // The callback's flag is ignored, so the statement is the same either way. Schema and
            // name are quoted separately because the dot must stay outside the quotes.
            return QStringLiteral("DROP VIEW ") + QuoteRawName(Schema()) + QLatin1Char('.') + QuoteRawName(ViewName());
        });
}

// ---- registration ------------------------------------------------------------

void RegisterViewWindow()
{
    // When the constructor aborts, as for a view already open, the exception leaves this factory
    // and no widget is returned.
    RegisterObjectWindow(TObjectWindowKind::View, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmView(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
}
