/*
 * Runs the window of one aggregate, with its source, privileges and cross references on separate
 * pages. A page change reads the definition again and then fills only the page in front. Compiling
 * is a chain of asynchronous steps: the "before" copy, the list of routines with that name, the
 * statements in one transaction, then the "after" copy. m_compileRun is begun and ended around
 * these steps, and `end` carries the outcome to the caller. A changed source is compiled by
 * dropping the aggregate and creating it again, so its oid changes.
 */
#include "objects/frmaggregate.h"
#include "ui_frmaggregate.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "objects/frmsample.h"
#include "objects/keptobject.h"
#include "objects/onetransaction.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

// A negative OID means that the caller does not know it; an open window is then looked for by its
// caption.
TfrmAggregate::TfrmAggregate(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, TOpenMode OpenMode,
                             qint64 OID)
    : TkxDefinitionForm(AOwner, GetObjectTypeName(otAggregate))
{
    m_loading = true;
    // Set before the page is loaded, because pagObjectChange reads the definition by this oid.
    m_def.OID = OID;
    if (!ObjectName.isEmpty()) {
        // One window per aggregate. Its caption names the arguments, which
        // the window reads with the definition: an open one is found by oid.
        QWidget *open = nullptr;
        // The connection window has to match too, since an oid says nothing across databases.
        for (QWidget *child : MdiChildren())
            if (auto *other = qobject_cast<TfrmAggregate *>(child);
                other && OID >= 0 && other->OID() == OID && other->ConnectionWindow() == AOwner)
                open = other;
        if (!open && OID < 0)
            open = FindWindow<TfrmAggregate>(GetObjectTypeName(otAggregate) + QStringLiteral(" - ")
                                                 + ObjectIdentityText(AOwner->Session(), 5, Schema, ObjectName),
                                             false);
        if (open)
            AbortShowingOpen(open);
    }
    setupForm();
    setObject(otAggregate, Schema, ObjectName);
    // The names that the source text starts with; txtNameExit needs them to find what a rename has
    // to replace.
    m_written = {Schema, ObjectName};
    finishOpening(ObjectName, m_page, OpenMode, tabSource, false);
}

TfrmAggregate::~TfrmAggregate() = default;

void TfrmAggregate::setupForm()
{
    buildStandardForm(ui, QStringLiteral("AGGREGATE"), [this] { actDeleteExecute(); });
    ui->btnSample->setDefaultAction(ui->actSample);
    const TkxImageList *images = TkxImageList::Main();
    ui->actSample->setIcon(images->Icon(kximg::Preview));
    wireControls();
}

void TfrmAggregate::wireControls()
{
    connect(ui->actSample, &QAction::triggered, this, ShowingErrors([this] { actSampleExecute(); }));
    wireSourceFields(cmbSchema, txtName, fraMemo, [this](bool schemaField) { txtNameExit(schemaField); });
    // The first function asks about compiling before the page is left, the second loads the page
    // that comes to the front.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }});
}

// m_typLst is filled by showLoaded, so before the first read this text is made without the
// argument types.
QString TfrmAggregate::identityText() const
{
    return ObjectIdentityText(session(), 5, cmbSchema->currentText(), txtName->text(), QString(), m_typLst);
}

// Name and schema can be edited only while the aggregate is new. The pages for privileges and
// cross references need a stored aggregate and stay hidden until then. showLoaded calls this again
// after each read.
void TfrmAggregate::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabGrant), !IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabCross), !IsNew());
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

void TfrmAggregate::UpdateActions()
{
    // Nothing is built from a definition not (yet) read.
    const bool read = !m_defineLoad.Running() && (IsNew() || m_defineRead) && !Compiling();
    // The source page can be compiled without a change; another page needs one. In both cases the
    // definition must have been read, unless the aggregate is new.
    actCompile->setEnabled((Modified() || pagObject->currentWidget() == tabSource) && read);
    actDelete->setEnabled(!IsNew());
    actRefresh->setEnabled(true);
    ui->actSample->setEnabled(true);
}

// Fills only the page in front from m_def; the other pages are filled when they are opened. A new
// aggregate has nothing stored to show.
void TfrmAggregate::showLoaded()
{
    const TLoading loading(*this, TLoading::WaitCursor, fraMemo);
    if (IsNew())
        return;
    // Two texts for the same arguments: m_identity is the server's own and serves the second look
    // in ReadAggregate, m_typLst is the style-5 text for the caption and the cross references. One
    // cannot stand in for the other.
    m_identity = m_def.IdentityArguments;
    m_typLst = GetFuncArgumentText(m_def.Arguments, 5, connectionWindow().DefaultSchema());
    // The caption names the arguments just read.
    ChangedIsNew();
    QWidget *page = pagObject->currentWidget();
    if (page == tabSource) {
        fraMemo->Memo()->SetLines(
            AggregateCreateStatement(m_def, GetSchemaPrefixEx(m_def.Schema, connectionWindow().DefaultSchema())));
        // Without this, undo could take the editor back to the text it held before the load.
        fraMemo->Memo()->EditorUndoObj()->Clear();
        fraMemo->Memo()->SetRowCol(0, 0);
    } else if (page == tabGrant) {
        fraGrant->ShowData(m_def.Schema, m_def.Name, m_def.OID,
                           AggregateGrantArguments(m_def.Arguments, connectionWindow().DefaultSchema()), QString());
    } else if (page == tabCross) {
        fraCross->Load(m_def.Schema, m_def.Name, QString(), m_typLst);
    }
}

// Reads the definition anew on each call, so a page never shows what an earlier page had read. The
// view is filled in the last function, after the read has succeeded.
void TfrmAggregate::pagObjectChange()
{
    if (IsNew()) {
        showLoaded();
        showSourceInFront();
        return;
    }
    // The values are copied out of the window first, so that the read itself touches neither its
    // fields nor its controls.
    TkxConnection *connection = session().Connection();
    const int version = session().DBVer();
    const qint64 oid = m_def.OID;
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    // ReadAggregate takes null as "no second look". Before the first read, and for an aggregate
    // without arguments, the text is empty and is made null here.
    const QString identity = m_identity.isEmpty() ? QString() : m_identity;
    readDefinition<std::optional<TkxAggregateDefinition>>(
        connection,
        [connection, version, oid, schema, name, identity] {
            return ReadAggregate(connection, version, oid, schema, name, identity);
        },
        [](const std::optional<TkxAggregateDefinition> &def) { return def.has_value(); },
        [this](std::optional<TkxAggregateDefinition> &def) {
            // The value is there for certain: the function before this one lets only a found
            // aggregate through. m_def has to be set first, as showLoaded works from it.
            m_def = *def;
            showLoaded();
            showSourceInFront();
        });
}

// Keeps the templates of a new aggregate in step with the schema and name fields. A stored one is
// left alone, since its name cannot be edited here.
void TfrmAggregate::txtNameExit(bool schemaField)
{
    if (!IsNew())
        return;
    QStringList lines = fraMemo->Memo()->Lines()->ToStringList();
    // Every CREATE AGGREGATE line of the three templates follows a rename.
    const auto rename = [](QStringList &text, const QString &from, const QString &to) {
        for (QString &line : text)
            if (line.contains(QLatin1String("CREATE AGGREGATE")) && line.contains(from))
                line.replace(line.indexOf(from, 0, Qt::CaseInsensitive), from.size(), to);
    };
    // The editor is written only when a name was really replaced, so leaving a field unchanged
    // does not touch the text.
    if (FollowHeaderName(lines, schemaField, m_written, cmbSchema->currentText(), txtName->text(), AggregateTemplate,
                         rename))
        fraMemo->Memo()->SetLines(lines);
}

// Checks the input, then starts the chain of steps and returns before they are done. The result
// comes later through `end`.
void TfrmAggregate::StartCompile(const TkxCompileEnd &end)
{
    if (!readyToCompile())
        return;
    refuseBlankIdentity(cmbSchema, txtName);
    TkxSession &db = session();
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    // Page, names and text are taken once here and passed along, so that all later steps work with
    // the same input.
    const bool sourcePage = pagObject->currentWidget() == tabSource;
    const QStringList text = fraMemo->Memo()->Lines()->ToStringList();
    if (sourcePage && TrimBlanks(text.join(QLatin1Char('\n'))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        return;
    }
    // The reads and the statements are sent without a local wait; Escape in
    // the window stops the step that runs.
    TkxConnection *connection = db.Connection();
    // UpdateActions follows each Begin and End of the run, because the compile action depends on
    // whether one is going on.
    m_compileRun.Begin(connection);
    UpdateActions();
    // A new aggregate has no earlier source to save.
    if (IsNew()) {
        readRoutinesThenCompile(schema, name, sourcePage, text, end);
        return;
    }
    // The "before" copy of the source history is read before anything runs.
    SaveBeforeSource(ownerWindow(), schema, name, otAggregate, m_def.OID, QString(), this,
                     [this, schema, name, sourcePage, text, end](std::exception_ptr failure) {
                         // No statement has been sent at this point, so a failed or stopped step
                         // leaves the aggregate as it was.
                         if (!m_compileRun.StepOk(failure)) {
                             UpdateActions();
                             end(TkxCompileResult::Failed);
                             return;
                         }
                         readRoutinesThenCompile(schema, name, sourcePage, text, end);
                     });
}

void TfrmAggregate::readRoutinesThenCompile(const QString &schema, const QString &name, bool sourcePage,
                                            const QStringList &text, const TkxCompileEnd &end)
{
    // The statements re-create the aggregate under a new OID: the "after"
    // copy finds it among the routines of its name.
    ReadRoutinesBeforeCompile(ownerWindow(), schema, name, this,
                              [this, schema, name, sourcePage, text, end](std::exception_ptr failure,
                                                                          const QList<qint64> &oids) {
                                  if (!m_compileRun.StepOk(failure)) {
                                      UpdateActions();
                                      end(TkxCompileResult::Failed);
                                      return;
                                  }
                                  // Kept until `compiled`, where the "after" copy uses it to tell
                                  // the new oid from those that existed before.
                                  m_routinesBefore = oids;
                                  // When Run reports false, the run is closed here, since the
                                  // callbacks that would close it may never have been set up.
                                  if (!end.Run([&] { compileStatements(schema, name, sourcePage, text, end); })) {
                                      m_compileRun.End();
                                      UpdateActions();
                                  }
                              });
}

// Chooses the statements by page and state: privileges alone, the text as typed for a new
// aggregate, or drop, create and restore for a stored one.
void TfrmAggregate::compileStatements(const QString &schema, const QString &name, bool sourcePage,
                                      const QStringList &text, const TkxCompileEnd &end)
{
    TkxSession &db = session();
    TkxConnection *connection = db.Connection();
    // Both lambdas copy what they need because they run after this method has returned.
    const auto runSql = [this, connection, schema, name, sourcePage, end](const QStringList &sql) {
        const auto ran = [this, schema, name, sourcePage, end](const TkxAsyncResult &result) {
            const bool ok = m_compileRun.StepOk(result.error, true);
            m_compileRun.End();
            UpdateActions();
            if (!ok) {
                end(TkxCompileResult::Failed);
                return;
            }
            // Committed: stored whatever the follow-up does.
            if (!RunShowingErrors([&] { compiled(schema, name, sourcePage, end); }))
                end(TkxCompileResult::Stored);
        };
        const QStringList statements = SplitCompileStatements(sql);
        // With nothing to send, an empty result counts as success, so the follow-up and `end`
        // still take place.
        if (statements.isEmpty())
            ran(TkxAsyncResult());
        else
            SendInOneTransaction(*connection, this, statements, ran);
    };
    if (!sourcePage) {
        QStringList sql;
        fraGrant->GetSource(sql);
        runSql(sql);
        return;
    }
    if (IsNew()) {
        runSql(text);
        return;
    }
    // Owner, privileges and comment come back in the same transaction.
    const QString identity = AggregateIdentity(m_def.Arguments, connectionWindow().DefaultSchema());
    // Dropped without CASCADE: when other objects depend on the aggregate, the server refuses the
    // DROP and the transaction changes nothing. The semicolon is added here because the drop text
    // comes without one.
    const QStringList head = QStringList{AggregateDropStatement(schema, name, identity, false), QStringLiteral(";")} + text;
    const qint64 oid = m_def.OID;
    // Owner, comment and privileges have to be read before the DROP is sent, as they vanish with
    // the old aggregate. The statements go out only when this read has succeeded.
    LoadCatalogAsync<TkxKeptObject>(
        connection, this,
        [session = &db, oid] {
            TkxKeptObject keep;
            ReadKeptRoutine(*session, oid, keep);
            return keep;
        },
        [this, head, identity, runSql](TkxKeptObject &keep) { runSql(head + AggregateKeepStatements(m_def, identity, keep)); },
        [this, end](std::exception_ptr error) {
            // Reports the error and closes the step; the compile has failed whatever it returns.
            m_compileRun.StepOk(error);
            UpdateActions();
            end(TkxCompileResult::Failed);
        });
}

void TfrmAggregate::compiled(const QString &schema, const QString &name, bool sourcePage, const TkxCompileEnd &end)
{
    // The message's own event loop may delete the window.
    const QPointer<TfrmAggregate> self(this);
    AppMessageBox(QStringLiteral("コンパイルは正常に終了しました。"), MB_OK | MB_ICONINFORMATION);
    if (!self)
        return;
    // The change is committed: the window follows it whatever comes of the
    // "after" copy.
    m_compileRun.Begin(session().Connection());
    UpdateActions();
    // After a source compile m_def.OID still names the dropped aggregate; the new one is found by
    // comparing with m_routinesBefore.
    SaveAfterRoutineSource(ownerWindow(), schema, name, otAggregate, m_def.OID, m_routinesBefore, this,
                           [this, sourcePage, end](std::exception_ptr failure) {
                               m_compileRun.End();
                               UpdateActions();
                               FinishStoredCompile(
                                   failure,
                                   [this, sourcePage] {
                                       // The marks are cleared before the window closes or
                                       // reloads, so that neither step meets changes that look
                                       // unsaved.
                                       fraMemo->Memo()->SetModified(false);
                                       SetModified(false);
                                       RefreshObjectLists();
                                       // After a source compile m_def describes an aggregate that
                                       // no longer exists, so the window closes. After a change of
                                       // privileges the oid is the same and the page is simply
                                       // read again.
                                       if (sourcePage)
                                           closeLater();
                                       else
                                           pagObjectChange();
                                   },
                                   end);
                           });
}

void TfrmAggregate::actDeleteExecute()
{
    if (IsNew())
        return;
    // The statement is built from the stored definition, so unsaved edits in the source have no
    // effect on what is dropped. Whether to cascade is passed in when the text is asked for.
    deleteObject(
        true,
        [this](bool cascade) {
            return AggregateDropStatement(m_def.Schema, m_def.Name,
                                          AggregateIdentity(m_def.Arguments, connectionWindow().DefaultSchema()), cascade);
        },
        false);
}

void TfrmAggregate::actSampleExecute()
{
    TfrmSample::ShowWindowAgr(this, otAggregate, SampleWindow);
}

// Only registers how the window is made; the opener's arguments go unchanged to the constructor,
// which also deals with a window already open.
void RegisterAggregateWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Aggregate,
                         [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
                             return new TfrmAggregate(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode),
                                                      args.OID);
                         });
}
