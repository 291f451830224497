/*
 * Drives the window of one materialized view: it loads the definition and storage options into the
 * pages, builds SQL for the page that is showing, and compiles, refreshes or drops the view. An
 * existing view's compile runs from StartCompile through the "before" source copy,
 * compileStatements and compiled to the "after" copy, each step starting in the callback of the
 * one before; a new view skips the first copy. m_compileRun marks a run as busy, and the end
 * callback travels with the steps to carry the result back. GetSource supplies the SQL for the
 * definition and storage pages, while the privileges page and the source text supply their own.
 */
#include "relations/frmmview.h"
#include "ui_frmmview.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/frmddlpreview.h"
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
#include "core/tooloptions.h"
#include "frames/definitionrun.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "frames/frastorage.h"
#include "objects/onetransaction.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationdatapage.h"
#include "relations/tabledefinition.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmMView::TfrmMView(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                     int defTopRecord)
    : TkxViewFormBase(owner, QStringLiteral("MATERIALIZED VIEW"), QStringLiteral("m")),
      ui(std::make_unique<Ui::TfrmMView>())
{
    // Runs before any control is built, so a view whose window is open already costs no setup and
    // no read.
    AbortIfOpen<TfrmMView>(objectName,
                           QStringLiteral("MATERIALIZED VIEW - ") + ObjectIdentityText(session(), 4, schema, objectName));
    setupForm();
    open(schema, objectName, openMode, defTopRecord);
}

// Defined here, where Ui::TfrmMView is a complete type; the unique_ptr in the class could not
// delete it from a mere forward declaration.
TfrmMView::~TfrmMView() = default;

void TfrmMView::setupForm()
{
    // Raised before the controls exist, so signals they send while being built find the window
    // marked as loading.
    m_loading = true;
    ui->setupUi(this);
    setupCommon({{ui->actCompile, kximg::Commit},
                 {ui->actDelete, kximg::Delete},
                 {ui->actRefresh, kximg::Rollback},
                 {ui->actOutput, kximg::MoveDown},
                 {ui->actPrint, kximg::Print},
                 {ui->actSave, kximg::Save},
                 {ui->actSendCommand, kximg::Refresh},
                 {ui->actExit, kximg::Exit}},
                {{ui->actCompile, QStringLiteral("btnCompile")},
                 {ui->actOutput, QStringLiteral("btnOutput")},
                 {ui->actDelete, QStringLiteral("btnDelete")},
                 {ui->actRefresh, QStringLiteral("btnRollback")},
                 {ui->actSendCommand, QStringLiteral("btnSendCommand")},
                 {ui->actExit, QStringLiteral("btnExit")}},
                dokMView, {ui->tabStorage});
    SetObjType(otMaterializedView);
    SetWindowSizeKind(QStringLiteral("MATERIALIZED VIEW"));
    setProperty("HelpContext", 11400);
    // The layout places the frame in the storage tab's widget tree, which then owns it; fraStorage
    // is a plain pointer and must not be deleted by hand.
    fraStorage = new TfraStorage(this, ui->tabStorage);
    fraStorage->setObjectName(QStringLiteral("fraStorage"));
    ui->layStorage->addWidget(fraStorage);
    // An exception must not leave a slot and pass through Qt's event loop, so both commands run
    // inside ShowingErrors.
    connect(actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(ui->actSendCommand, &QAction::triggered, this, ShowingErrors([this] { actSendCommandExecute(); }));
}

void TfrmMView::UpdateActions()
{
    // The base sets the general state first; the lines below then narrow it, and would be
    // overwritten if they came earlier.
    TkxViewFormBase::UpdateActions();
    if (Compiling())
        actCompile->setEnabled(false);
    // A new view does not exist on the server yet, so there is nothing to REFRESH.
    ui->actSendCommand->setEnabled(!IsNew());
}

// ---- loading -----------------------------------------------------------------

void TfrmMView::loadExtras()
{
    fraStorage->Init(Schema(), ViewName());
    if (!IsNew()) {
        // An empty tablespace in the catalog record stands for the database default, so the
        // default's name is shown instead of a blank.
        fraStorage->SetTablespace(m_view.Tablespace.isEmpty() ? m_defaultTablespace : m_view.Tablespace);
        // The toast target is settled before ShowDefine fills in the options, and touched only
        // when it differs from what the frame has.
        if (m_view.HasToast != fraStorage->HasToastTarget())
            fraStorage->SetToastTarget(m_view.HasToast);
        fraStorage->ShowDefine(m_storage);
    }
    // Comes after the loaded values are in, so that GetSource's questions about changes concern
    // later edits and not the load itself.
    fraStorage->Save();
}

// ---- statements --------------------------------------------------------------

void TfrmMView::GetSource(QStringList &s)
{
    kxframes::TWaitCursorScope wait;
    TViewScriptState state = scriptState();
    state.Tablespace = fraStorage->Tablespace();
    // A blanked name does not count as a change, since there would be no tablespace to move to:
    // "fast" to "slow" gives true, "fast" to an empty field gives false.
    state.TablespaceChanged = fraStorage->TablespaceChanged() && !state.Tablespace.trimmed().isEmpty();
    // Text mode and the source page get the complete script; other pages get just the statements
    // for what changed. Whether storage clauses appear follows ScriptOption in text mode and
    // AppOption on the source page.
    if (SourceMode == smText || pagObject->currentWidget() == tabSource) {
        // Every stored option, as the script output writes them: the storage
        // frame's clauses hold the autovacuum ones only, so a recompile from
        // them would drop the rest (fillfactor).
        if (SourceMode == smText ? ScriptOption.Storage : AppOption.ShowStorageSource)
            state.StorageClauses = viewdef::StorageClauses(m_view.Options, fraStorage->Tablespace(),
                                                           AppOption.UseLowerName);
        s << viewdef::FullScript(state);
    } else {
        if (fraStorage->IsChanged(ptNormal))
            fraStorage->GetSourceAlterV(state.StorageStatements);
        s << viewdef::ChangeScript(state);
    }
}

QString TfrmMView::GetDropSQL() const
{
    // Has no terminator, because the callers continue it: the recreate adds a ";" line, the delete
    // command may add CASCADE.
    return QStringLiteral("DROP MATERIALIZED VIEW ") + target();
}

void TfrmMView::StartCompile(const TkxCompileEnd &end)
{
    // The statements would be built from a definition not (yet) read.
    if (DefineLoading() || (!IsNew() && !m_defineRead))
        return;
    refuseBlankNames();
    QWidget *page = pagObject->currentWidget();
    const bool sourcePage = page == tabSource;
    QStringList sql;
    // Both pages share one script, so edits on either are compiled together. A page not named in
    // this chain leaves sql empty.
    if (page == tabDefine || page == ui->tabStorage) {
        fraStorage->Check();
        GetSource(sql);
    } else if (page == tabGrant) {
        fraGrant->GetSource(sql);
    } else if (sourcePage) {
        sql = fraMemo->Memo()->Lines()->ToStringList();
    }
    // An empty script counts as success: no preview is opened and no statement is sent.
    if (nothingToCompile(sql)) {
        end(TkxCompileResult::Stored);
        return;
    }
    const bool existing = !IsNew();
    // The preview is skipped just for a new view written on the source page. For an existing view
    // compiled from there it shows the text alone, as the DROP and the restoring statements are
    // added later.
    if ((existing || !sourcePage) && !TfrmDDLPreview::ShowWindow(sql, Schema(), ViewName()))
        return;
    connectionWindow(); // raises when the connection window is gone
    // Copied now, so the later callbacks keep working on the names the run started with.
    const QString schema = Schema();
    const QString name = ViewName();

    // The reads and the statements are sent without a local wait; Escape in
    // the window stops the step that runs.
    m_compileRun.Begin(session().Connection());
    UpdateActions();
    if (!existing) {
        compileStatements(sql, sourcePage, schema, name, end);
        return;
    }
    // The "before" copy of the source history is read before anything runs.
    SaveBeforeSource(*connection(), schema, name, otMaterializedView, -1, QString(), this,
                     [this, sql, sourcePage, schema, name, end](std::exception_ptr failure) {
                         // A failed "before" copy stops the compile while the view is still
                         // untouched.
                         if (!m_compileRun.StepOk(failure)) {
                             UpdateActions();
                             end(TkxCompileResult::Failed);
                             return;
                         }
                         // When the next step cannot be started, no later callback will close the
                         // run, so it is closed here.
                         if (!end.Run([&] { compileStatements(sql, sourcePage, schema, name, end); })) {
                             m_compileRun.End();
                             UpdateActions();
                         }
                     });
}

// Sends the script as it is, except for source text of an existing view: a materialized view has
// no CREATE OR REPLACE, so that one is dropped and created again.
void TfrmMView::compileStatements(const QStringList &sql, bool sourcePage, const QString &schema,
                                  const QString &name, const TkxCompileEnd &end)
{
    const bool existing = !IsNew();
    TkxConnection *db = session().Connection();
    // Captures by value because the callback of the catalog read below calls it after this
    // function has returned.
    const auto runSql = [this, db, schema, name, end](const QStringList &run) {
        SendInOneTransaction(*db, this, SplitCompileStatements(run),
                             [this, schema, name, end](const TkxAsyncResult &result) {
                                 const bool ok = m_compileRun.StepOk(result.error);
                                 // The run ends before compiled(), which begins one of its own for
                                 // the "after" copy.
                                 m_compileRun.End();
                                 UpdateActions();
                                 if (!ok) {
                                     end(TkxCompileResult::Failed);
                                     return;
                                 }
                                 // Committed: the change is stored whatever the follow-up does.
                                 if (!RunShowingErrors([&] { compiled(schema, name, end); }))
                                     end(TkxCompileResult::Stored);
                             });
    };
    if (!existing || !sourcePage) {
        runSql(sql);
        return;
    }
    // The DROP takes the indexes, privileges and owner, which the text does
    // not hold: they are read now, from the view as it is (another session
    // may have re-created it since the load), and come back before the
    // commit.
    const QString quoted = target();
    // Read up front, so the loader works from copied values and does not reach into the window or
    // the options.
    const bool lower = AppOption.UseLowerName;
    LoadCatalogAsync<std::optional<QStringList>>(
        db, this,
        [db, schema, name, quoted, lower]() -> std::optional<QStringList> {
            const std::optional<TViewRecord> now = viewdef::ReadView(db, schema, name, QStringLiteral("m"));
            if (!now)
                return std::nullopt;
            return viewdef::KeptThroughRecreate(db, now->Oid, schema, quoted, lower);
        },
        [this, sql, runSql, end](std::optional<QStringList> &kept) {
            // The view has vanished since it was loaded; nothing has been dropped or created at
            // this point.
            if (!kept) {
                m_compileRun.End();
                UpdateActions();
                RunShowingErrors([this] { kxframes::DefinitionNotLoaded(this); });
                end(TkxCompileResult::Failed);
                return;
            }
            // The ";" lines separate the parts even when the text lacks a final semicolon: DROP,
            // the user's text, then the kept statements, which need the new view to exist.
            const QStringList run = QStringList{GetDropSQL(), QStringLiteral(";")} + sql
                                    + QStringList{QStringLiteral(";")} + *kept;
            // Joining and splitting again gives one line per entry: "A\nB" followed by ";" becomes
            // "A", "B", ";".
            runSql(run.join(QLatin1Char('\n')).split(QLatin1Char('\n')));
        },
        [this, end](std::exception_ptr error) {
            // The read failed before the DROP was sent, so the old view still stands.
            m_compileRun.StepOk(error);
            UpdateActions();
            end(TkxCompileResult::Failed);
        });
}

void TfrmMView::compiled(const QString &schema, const QString &name, const TkxCompileEnd &end)
{
    // The message's own event loop may delete the window.
    const QPointer<TfrmMView> self(this);
    AppMessageBox(QStringLiteral("コンパイルは正常に終了しました。"), MB_OK | MB_ICONINFORMATION);
    if (!self)
        return;
    // The change is committed: the window follows it whatever comes of the
    // "after" copy.
    m_compileRun.Begin(session().Connection());
    UpdateActions();
    SaveAfterSource(*connection(), schema, name, otMaterializedView, -1, QString(), this,
                    [this, end](std::exception_ptr failure) {
                        // Unlike the "before" copy, a failure here does not turn the result into
                        // Failed; it is handed to FinishStoredCompile.
                        m_compileRun.End();
                        UpdateActions();
                        FinishStoredCompile(failure, [this] { refreshAfterCompile(); }, end);
                    });
}

// ---- commands ----------------------------------------------------------------

void TfrmMView::actSendCommandExecute()
{
    // Keeps a second REFRESH from being sent while one is running.
    if (IsNew() || m_command.Running())
        return;
    // Filled in by the message's check box. No is the default button, so a stray Enter sends
    // nothing.
    bool noData = false;
    if (AppMessageBoxCheck(QStringLiteral("REFRESHコマンドを送信しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                           {{QStringLiteral("WITH NO DATA オプション"), &noData}})
        != IDYES)
        return;
    m_command.Send(session().Connection(),
                   QStringLiteral("REFRESH MATERIALIZED VIEW ") + target()
                       + (noData ? QStringLiteral(" WITH NO DATA") : QString()),
                   [this] {
                       // Runs once the command has been answered. The data page is loaded again if
                       // it is showing, since its rows date from before the REFRESH.
                       AppMessageBox(QStringLiteral("REFRESHコマンドを送信しました。"), MB_OK | MB_ICONINFORMATION);
                       if (pagObject->currentWidget() == tabData)
                           pagObjectChange();
                   });
}

void TfrmMView::actDeleteExecute()
{
    // Checked here too, because the method can be called from code without going through the
    // action.
    if (actDelete->isEnabled())
        deleteObject(true, [this](bool cascade) { return GetDropSQL() + (cascade ? QStringLiteral(" CASCADE") : QString()); });
}

// ---- registration ------------------------------------------------------------

void RegisterMViewWindow()
{
    // The opener knows windows by kind alone; OpenMode arrives in the general argument record and
    // is cast back to TOpenMode here.
    RegisterObjectWindow(TObjectWindowKind::MView, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmMView(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
}
