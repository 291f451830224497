/*
 * Edits database objects whose definition is one text, such as routines, packages and types;
 * m_kind decides where they differ. LoadObject fetches the text with its facts, and showRead fills
 * the editor and keeps the loaded text and signature for later comparison. StartCompile is a chain
 * of asynchronous steps: the history's "before" copy, the routines of the same name, the
 * statements in one transaction, the privilege changes, then compiled and committed. Each step is
 * started from the previous one's callback, and stepOk ends the chain at the first failure.
 * m_compileRun marks the chain as running, so its Begin and End calls have to stay paired.
 */
#include "objects/frmsource.h"
#include "ui_frmsource.h"

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectlistcommands.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/asyncload.h"
#include "core/catalogquery.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kindstatements.h"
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
#include "objects/onetransaction.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

TfrmSource::TfrmSource(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, int ObjectType,
                       TOpenMode OpenMode, qint64 OID)
    : TkxDefinitionForm(AOwner, GetObjectTypeName(ObjectType)), m_kind(ObjectType), m_oid(OID)
{
    m_loading = true;
    // A routine's caption names its argument types, which its load reads:
    // the window of the same routine that is open already is found by its oid.
    if (!ObjectName.isEmpty() && isRoutine() && m_oid >= 0) {
        // A match needs the same connection window, kind and oid. The connection is part of it
        // because oids are unique only within one database.
        const IKxConnectionWindow *owner = AOwner;
        for (QWidget *child : MdiChildren()) {
            auto *open = qobject_cast<TfrmSource *>(child);
            if (open && open->ConnectionWindow() == owner && open->m_kind == m_kind && open->m_oid == m_oid)
                AbortShowingOpen(open);
        }
    } else if (!ObjectName.isEmpty()) {
        // Other kinds, and routines opened without an oid, are found by window title. The argument
        // types are passed empty here, as nothing has been read yet.
        if (QWidget *open = FindWindow<TfrmSource>(KindText() + QStringLiteral(" - ")
                                                       + ObjectIdentityText(AOwner->Session(), isRoutine() ? 5 : 4,
                                                                            Schema, ObjectName, QString(), QString()),
                                                   false))
            AbortShowingOpen(open);
    }
    setupForm();
    setObject(ObjectType, Schema, ObjectName);
    // Records the names the source header starts out with, so that txtNameExit can tell what to
    // replace when a field changes.
    m_written = {Schema, ObjectName};
    ui->btnSample->setVisible(!TfrmSample::SampleFileName(m_kind).isEmpty());
    finishOpening(ObjectName, m_page, OpenMode, tabSource, true);
}

TfrmSource::~TfrmSource() = default;

QString TfrmSource::KindText() const
{
    return GetObjectTypeName(m_kind);
}

// Kinds addressed by oid count as routines. Captions, the search for an open window and the
// history copies all branch on this.
bool TfrmSource::isRoutine() const
{
    return ObjectKindSql(m_kind).ByOid;
}

void TfrmSource::setupForm()
{
    buildStandardForm(ui, QStringLiteral("SOURCE"), [this] { actDeleteExecute(); });
    mnuObject->setTitle(KindText() + QStringLiteral("(&O)"));
    ui->btnSample->setDefaultAction(ui->actSample);

    const TkxImageList *images = TkxImageList::Main();
    ui->actExec->setIcon(images->Icon(kximg::Execute));
    ui->actPrint->setIcon(images->Icon(kximg::Print));
    ui->actSave->setIcon(images->Icon(kximg::Save));
    ui->actSample->setIcon(images->Icon(kximg::Preview));
    // The output action has no handler of its own and only carries this menu, so the button is set
    // to open it on a plain click. The toolbar returns a button only for an action it contains,
    // hence the check.
    auto *output = new QMenu(this);
    output->addAction(ui->actPrint);
    output->addAction(ui->actSave);
    ui->actOutput->setMenu(output);
    if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(ui->actOutput)))
        button->setPopupMode(QToolButton::InstantPopup);

    wireControls();
}

void TfrmSource::wireControls()
{
    connect(ui->actExec, &QAction::triggered, this, ShowingErrors([this] { actExecExecute(); }));
    connect(ui->actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(ui->actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));
    connect(ui->actSample, &QAction::triggered, this, ShowingErrors([this] { actSampleExecute(); }));

    // The flag passed to txtNameExit tells whether the schema field or the name field was left.
    wireSourceFields(cmbSchema, txtName, fraMemo, [this](bool schemaField) { txtNameExit(schemaField); });
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); }});
}

// m_typLst is empty until showRead has read the arguments, so a routine's caption is set a second
// time there.
QString TfrmSource::identityText() const
{
    return ObjectIdentityText(session(), isRoutine() ? 5 : 4, cmbSchema->currentText(), txtName->text(),
                              QString(), m_typLst);
}

// With a name present the user starts in the text; without one, the focus is left to ChangedIsNew,
// which puts it in the name field.
void TfrmSource::firstShown()
{
    if (!txtName->text().isEmpty() && pagObject->currentWidget() == tabSource)
        fraMemo->Memo()->setFocus();
}

void TfrmSource::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    // PostgreSQL has privileges on types since 9.2, so a type on an older server hides the grants
    // page while a function on the same server shows it.
    const bool grants = !IsNew() && !(m_kind == otType && session().DBVer() < 90200);
    pagObject->setTabVisible(pagObject->indexOf(tabGrant), grants);
    pagObject->setTabVisible(pagObject->indexOf(tabCross), !IsNew());
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

void TfrmSource::UpdateActions()
{
    // Nothing runs on a text not (yet) read.
    const bool loading = m_defineLoad.Running();
    const bool clean = !Modified() && !IsNew() && !loading;
    // Compiling does not depend on Modified, so unchanged text may be run again. Running, printing
    // and saving do need a clean state, so that they match the stored object.
    actCompile->setEnabled(!loading && !Compiling());
    ui->actExec->setEnabled(clean && ObjectKindSql(m_kind).Runs);
    ui->actOutput->setEnabled(clean);
    ui->actPrint->setEnabled(clean);
    ui->actSave->setEnabled(clean);
    actDelete->setEnabled(!IsNew());
    actRefresh->setEnabled(true);
}

QStringList TfrmSource::editorLines() const
{
    return fraMemo->Memo()->Lines()->ToStringList();
}

// Computed from the text in the editor at the moment of the call: showRead stores the value at
// load, and committed compares it with the value after the compile.
QString TfrmSource::getSignature() const
{
    return SourceSignature(editorLines(), KindText());
}

void TfrmSource::LoadObject()
{
    // A new object has nothing to read; the null pointer makes showRead start with an empty text.
    if (IsNew()) {
        showRead(nullptr);
        return;
    }
    TkxSession &db = session();
    const int kind = m_kind;
    const QString schema = cmbSchema->currentText(), name = txtName->text();
    const qint64 oid = m_oid;
    // Names and oid are captured by value, so the read is independent of the fields. A result with
    // Found false does not reach showRead.
    m_defineLoad.StartShowing<TkxSourceWindowRead>(
        db.Connection(), [&db, kind, schema, name, oid] { return ReadSourceWindow(db, kind, schema, name, oid); },
        [](const TkxSourceWindowRead &read) { return read.Found; },
        [this](TkxSourceWindowRead &read) { showRead(&read); });
}

void TfrmSource::showRead(const TkxSourceWindowRead *read)
{
    {
        // The block limits the loading guard to the fill; it is released before showSourceInFront
        // runs.
        const TLoading loading(*this, TLoading::NoCursor, fraMemo);
        TkxSession &db = session();
        QStringList lines;
        if (read) {
            lines = read->Lines;
            // A type keeps the oid the window was opened with; the other kinds take over the one
            // just read.
            if (m_kind != otType)
                m_oid = read->Info.OID;
            m_plpgsql = read->Info.PlPgSql;
            m_dataType = read->Info.TypeKind;
            if (read->HasArguments) {
                m_typLst = GetFuncArgumentText(read->Arguments, 5, connectionWindow().DefaultSchema());
                setWindowTitle(caption()); // now with the argument types
            }
        }
        fraMemo->Memo()->SetLines(lines);
        fraMemo->Memo()->EditorUndoObj()->Clear();
        fraMemo->Memo()->SetRowCol(0, 0);
        // Read back from the editor, not copied from `lines`, so that the comparison in
        // StartCompile sets editor text against editor text and is not upset by anything the
        // control does to the lines.
        m_loadedText = editorLines();
        if (!IsNew())
            m_preSignature = getSignature();

        QWidget *page = pagObject->currentWidget();
        // A type's privileges are loaded even when their page is not in front: changing the type
        // drops it, and StartCompile then needs the complete list to grant them again.
        const bool typeGrants = m_kind == otType && db.DBVer() >= 90200;
        if (!IsNew() && (page == tabGrant || typeGrants))
            fraGrant->ShowData(cmbSchema->currentText(), txtName->text(), m_oid, m_typLst, m_dataType);
        if (!IsNew() && page == tabCross) {
            // The argument types go along only for kinds that take arguments on this server, which
            // depends on its version and edition.
            const bool withParams = KindTakesArguments(m_kind, db.DBVer(), db.IsAdvancedServer());
            fraCross->Load(cmbSchema->currentText(), txtName->text(), QString(), withParams ? m_typLst : QString());
        }
    }
    showSourceInFront();
}

void TfrmSource::pagObjectChange()
{
    LoadObject();
}

void TfrmSource::txtNameExit(bool schemaField)
{
    // Only a new object's header follows the fields. The editor is rewritten only when
    // FollowHeaderName reports a change, so leaving a field untouched does not disturb the text.
    if (!IsNew())
        return;
    QStringList lines = editorLines();
    if (FollowHeaderName(
            lines, schemaField, m_written, cmbSchema->currentText(), txtName->text(),
            [this](const QString &name) { return SourceTemplate(m_kind, name, session().DBVer()); },
            [this](QStringList &text, const QString &from, const QString &to) {
                RenameSourceHeader(text, from, to, m_kind == otPackage);
            }))
        fraMemo->Memo()->SetLines(lines);
}

void TfrmSource::StartCompile(const TkxCompileEnd &end)
{
    if (m_defineLoad.Running())
        return;
    // A re-created type gets the privileges the page read: a compile asked
    // for while they are still being read runs once they are in.
    if (m_kind == otType && !IsNew() && fraGrant->Loading()) {
        // The whole method starts over once the privileges are in, so each check below is made
        // against the state at that time.
        fraGrant->WhenLoaded(this, [this, end] { end.Run([&] { StartCompile(end); }); });
        return;
    }
    // Must come before the text is read: leaving a name field can rewrite the header through
    // txtNameExit, and the compile has to see that result.
    ExitActiveControl();
    refuseBlankIdentity(cmbSchema, txtName);
    TkxSession &db = session();
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    const QStringList text = editorLines();
    // An emptied editor never runs a lone DROP.
    if (TrimBlanks(text.join(QLatin1Char('\n'))).isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        return;
    }
    // A type whose text is as loaded runs no DDL.
    const bool typeRuns = m_kind != otType || IsNew() || text != m_loadedText;
    // For an existing type with unchanged text, typeRuns and recreatedType are both false, `sql`
    // stays empty and only privilege changes are sent. An unchanged function still has typeRuns
    // true and is compiled again.
    const bool recreatedType = m_kind == otType && !IsNew() && typeRuns;
    QStringList sql;
    if (typeRuns) {
        if (recreatedType) {
            // Without CASCADE, PostgreSQL refuses the drop while other objects depend on the type,
            // and the transaction then leaves the old type in place. The semicolon ends the
            // statement before the editor's text follows.
            sql << QStringLiteral("DROP TYPE ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name)
                << QStringLiteral(";");
        }
        sql << text;
        // The re-created type gets its privileges and comment back in the
        // same transaction.
        if (recreatedType && db.DBVer() >= 90200)
            fraGrant->GetSourceReregist(sql);
    }
    // Every statement is sent without a local wait, one step after the
    // other; Escape in the window stops the step running.
    TkxConnection *connection = db.Connection();
    if (!m_compileRun)
        m_compileRun = new TkxLoadState(this);
    // The number identifies this run and is handed to End by whichever step finishes it.
    const quint64 run = m_compileRun->Begin(connection);
    UpdateActions();
    // A step's end: false (the run over) when it failed or was stopped.
    const auto stepOk = [this, run, end](const TkxAsyncResult &result, bool transaction) {
        if (!result.error)
            return true;
        // Read while the run is still open. A step stopped by the user ends without a message.
        const bool cancelled = m_compileRun->Cancelled();
        m_compileRun->End(run);
        end(TkxCompileResult::Failed);
        UpdateActions();
        if (cancelled)
            return false;
        // Rethrowing sorts the error by type: EAbort stays silent, a database error from the
        // transaction appears as a plain message, and the rest goes to the general error display.
        try {
            result.rethrow();
        } catch (const EAbort &) {
        } catch (const Exception &e) {
            if (transaction)
                AppMessageBox(e.message(), MB_OK | MB_ICONERROR);
            else
                ShowApplicationException(e);
        } catch (const std::exception &e) {
            ShowApplicationException(e);
        }
        return false;
    };
    const auto finished = [this, run, schema, name, end] {
        m_compileRun->End(run);
        UpdateActions();
        // Committed: stored whatever the follow-up does.
        if (!RunShowingErrors([&] { compiled(schema, name, end); }))
            end(TkxCompileResult::Stored);
    };
    // A re-created type got its whole list back in the transaction; anything
    // else applies the changes of the privileges page, each on its own.
    const auto applyGrants = [this, connection, recreatedType, stepOk, finished] {
        QStringList grants;
        if (!recreatedType)
            fraGrant->GetSource(grants);
        SendEach(*connection, this, SplitCompileStatements(grants), [stepOk, finished](const TkxAsyncResult &result) {
            if (stepOk(result, false))
                finished();
        });
    };
    const auto runSql = [this, connection, stepOk, applyGrants](const QStringList &statements) {
        SendInOneTransaction(*connection, this, SplitCompileStatements(statements),
                             [stepOk, applyGrants](const TkxAsyncResult &result) {
                                 if (stepOk(result, true))
                                     applyGrants();
                             });
    };
    // The statements run once the "before" copy of the source history has
    // been read (at once without it).
    const auto start = [this, connection, schema, name, sql, typeRuns, recreatedType, stepOk, applyGrants, runSql] {
        if (!typeRuns) {
            applyGrants();
            return;
        }
        if (!recreatedType) {
            runSql(sql);
            return;
        }
        // The comment disappears with the dropped type, so it has to be fetched before the
        // transaction starts.
        const QString commentSql =
            QStringLiteral("SELECT obj_description(T.oid, 'pg_type') FROM pg_type T JOIN pg_namespace N"
                           " ON N.oid = T.typnamespace WHERE N.nspname = :SCHEMA AND T.typname = :NAME");
        // The lambda is mutable because it appends to its own copy of `sql`.
        connection->sendAsync(commentSql, {schema, name}, this,
                              [sql, schema, name, stepOk, runSql](const TkxAsyncResult &result) mutable {
                                  if (!stepOk(result, false))
                                      return;
                                  // No row and a null description both give an empty string, and
                                  // then no COMMENT statement is added.
                                  const QString comment =
                                      result.rows.isEmpty() ? QString() : result.rows.first().value(0).toString();
                                  if (!comment.isEmpty())
                                      sql << QStringLiteral("COMMENT ON TYPE ") + QuoteRawName(schema) + QLatin1Char('.')
                                                 + QuoteRawName(name) + QStringLiteral(" IS ") + QuoteLiteral(comment)
                                          << QStringLiteral(";");
                                  runSql(sql);
                              });
    };
    // A routine's text may make it anew beside the old one (a changed
    // argument list): the routines of its name are read before the
    // statements run, so that the "after" copy finds the one compiled.
    const auto readRoutinesThenStart = [this, schema, name, stepOk, start] {
        if (!isRoutine()) {
            start();
            return;
        }
        // The failure is wrapped in a TkxAsyncResult so that stepOk can judge it like a query; a
        // null exception means success.
        ReadRoutinesBeforeCompile(ownerWindow(), schema, name, this,
                                  [this, stepOk, start](std::exception_ptr failure, const QList<qint64> &oids) {
                                      TkxAsyncResult result;
                                      result.error = failure;
                                      if (!stepOk(result, false))
                                          return;
                                      // Stored before the statements run, because compiled needs
                                      // the list from before the compile to recognise a routine
                                      // that was added.
                                      m_routinesBefore = oids;
                                      start();
                                  });
    };
    // A new object has no earlier source to copy, so the chain starts one step later.
    if (IsNew()) {
        readRoutinesThenStart();
        return;
    }
    SaveBeforeSource(ownerWindow(), schema, name, m_kind, m_oid, QString(), this,
                     [stepOk, readRoutinesThenStart](std::exception_ptr failure) {
                         TkxAsyncResult result;
                         result.error = failure;
                         if (stepOk(result, false))
                             readRoutinesThenStart();
                     });
}

void TfrmSource::compiled(const QString &schema, const QString &name, const TkxCompileEnd &end)
{
    // The message's own event loop may delete the window.
    const QPointer<TfrmSource> self(this);
    AppMessageBox(QStringLiteral("コンパイルは正常に終了しました。"), MB_OK | MB_ICONINFORMATION);
    // Once the window is gone no member may be touched, so everything below depends on this check.
    if (!self)
        return;
    // The change is committed: the window follows it whatever comes of the
    // "after" copy.
    const quint64 run = m_compileRun->Begin(session().Connection());
    UpdateActions();
    // A second run covers the "after" copy and is closed in this callback. A failed copy is passed
    // on to FinishStoredCompile together with the follow-up.
    const TkxSourceSaved saved = [this, run, end](std::exception_ptr failure) {
        m_compileRun->End(run);
        UpdateActions();
        FinishStoredCompile(failure, [this] { committed(); }, end);
    };
    if (isRoutine())
        SaveAfterRoutineSource(ownerWindow(), schema, name, m_kind, m_oid, m_routinesBefore, this, saved);
    else
        SaveAfterSource(ownerWindow(), schema, name, m_kind, m_oid, QString(), this, saved);
}

void TfrmSource::committed()
{
    // Both flags are cleared first, so the window no longer counts as changed when one of the
    // branches below closes it.
    fraMemo->Memo()->SetModified(false);
    SetModified(false);
    RefreshObjectLists();
    if (IsNew()) {
        closeLater();
        return;
    }
    // Editing the header of f(integer) to f(bigint) makes PostgreSQL create a second function, and
    // the oid and argument types held here would still mean the old one. The window therefore
    // closes instead of continuing with them.
    if (getSignature() != m_preSignature) {
        AppMessageBox(QStringLiteral("プログラム名または引数、戻り値情報が変更されたため、画面を閉じます。"
                                     "編集する場合は再度開きなおしてください。"),
                      MB_OK | MB_ICONINFORMATION);
        closeLater();
    }
}

void TfrmSource::actExecExecute()
{
    TToolWindowArgs args;
    args.Schema = cmbSchema->currentText();
    args.ObjectName = txtName->text();
    args.ObjectType = m_kind;
    // Schema and name alone do not single out an overloaded routine; the oid does.
    args.OID = m_oid;
    args.PLpgSQL = m_plpgsql;
    OpenToolWindow(connection(), TToolWindow::ExecProc, args);
}

void TfrmSource::actPrintExecute()
{
    // Prints the editor's text, so it is refused while that text may differ from the stored
    // object.
    if (Modified() || IsNew())
        return;
    kxframes::PrintObjectScript(cmbSchema->currentText() + QLatin1Char('.') + txtName->text(),
                                [this] { return editorLines(); });
}

void TfrmSource::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    // Schema and name are joined and turned into a form usable as a file name before they are
    // suggested.
    kxframes::SaveObjectScript(this, ScriptPathElement(cmbSchema->currentText() + QLatin1Char('.') + txtName->text()),
                               [this] { return editorLines(); });
}

void TfrmSource::actDeleteExecute()
{
    if (IsNew())
        return;
    // The statement is built in a callback because whether to cascade is known only when
    // deleteObject calls it. The argument types are included since PostgreSQL needs them to tell
    // overloaded routines apart.
    deleteObject(m_kind != otProcedure, [this](bool cascade) {
        return SourceDropStatement(m_kind, cmbSchema->currentText(), txtName->text(), m_typLst, cascade,
                                   session().DBVer());
    });
}

void TfrmSource::actSampleExecute()
{
    TfrmSample::ShowWindow(this, m_kind, SampleWindow);
}

void RegisterSourceWindow()
{
    // The oid is passed through so that the constructor can find a routine's window that is
    // already open.
    RegisterObjectWindow(TObjectWindowKind::Source, [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmSource(owner, args.Schema, args.ObjectName, args.ObjectType, TOpenMode(args.OpenMode), args.OID);
    });
}
