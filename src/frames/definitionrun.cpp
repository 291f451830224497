#include "frames/definitionrun.h"

#include "browser/kxforms.h"
#include "browser/objectscript.h"
#include "controls/exectransaction.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/kxsession.h"
#include "core/recparam.h"
#include "frames/definitionform.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/sendhold.h"
#include "platform/sql/semicolonlines.h"
#include "platform/rtl/kxexception.h"

#include <QScopeGuard>

#include <memory>
#include <optional>

QString ObjectIdentityText(TkxSession &session, int style, const QString &schema, const QString &name,
                           const QString &table, const QString &arguments)
{
    const TkxConnectionParams &params = session.Connection()->Params();
    return FormatRecParam(MakeRecParam(params.Values(QStringLiteral("Server")),
                                       params.Values(QStringLiteral("Database")), schema,
                                       params.Values(QStringLiteral("Port")),
                                       params.Values(QStringLiteral("User_Name")), QString(), name, arguments,
                                       table),
                          style);
}

namespace definitionrun {

const QLatin1String historyStateName("kxCompileHistory");

// The busy look of a compile's source-history read on its window; Escape
// there stops the read.
TkxLoadState &historyState(QWidget &form)
{
    auto *state = form.findChild<TkxLoadState *>(historyStateName, Qt::FindDirectChildrenOnly);
    if (!state) {
        state = new TkxLoadState(&form);
        state->setObjectName(historyStateName);
        // The window's commands follow the read's end (Compile is off while it runs).
        if (auto *definition = qobject_cast<TkxDefinitionForm *>(&form))
            QObject::connect(state, &TkxLoadState::Finished, definition,
                             [definition] { RunShowingErrors([definition] { definition->UpdateActions(); }); });
    }
    return *state;
}

// One copy of the compile's source history (SaveBeforeSource when
// `before`, else SaveAfterSource) under the window's history state, which
// runs only while a read is out: with the option off the copy ends inside
// the call and the window sees nothing of it. `next` gets the copy's
// failure and whether Escape stopped it; inside the call (the option off)
// its errors reach the compile's caller as they always did, from the event
// loop they are shown.
void saveHistory(TkxForm &form, IKxConnectionWindow &owner, bool before, const TkxCompileTarget &target,
                 std::function<void(std::exception_ptr failure, bool cancelled)> next)
{
    const QPointer<TkxForm> window(&form);
    auto load = std::make_shared<std::optional<quint64>>();
    auto ended = std::make_shared<bool>(false);
    const auto saved = [window, load, ended, next](std::exception_ptr failure) {
        *ended = true;
        if (!*load) {
            next(failure, false);
            return;
        }
        TkxLoadState &state = historyState(*window);
        const bool cancelled = state.Cancelled();
        state.End(**load);
        RunShowingErrors([&] { next(failure, cancelled); });
    };
    if (before)
        SaveBeforeSource(owner, target.Schema, target.Name, target.ObjectType, -1, target.Table, &form, saved);
    else
        SaveAfterSource(owner, target.Schema, target.Name, target.ObjectType, -1, target.Table, &form, saved);
    if (!*ended)
        *load = historyState(form).Begin(owner.Session().Connection());
}

// Keeps a send hold for a statement sent without a local wait. The hold
// lives in an object rather than in the statement's callback: a session
// destroyed with the callback still queued drops it after its own state.
class HoldKeeper : public QObject
{
public:
    using QObject::QObject;
    std::shared_ptr<std::optional<TkxSendHold>> hold;
};

// Ends the compile's transaction, when one is open, without a local wait
// and calls `next` with the failure. Sent with a context of its own, so that
// Escape in the window cannot drop it (the window busy meanwhile); its hold
// takes over from `hold`, so
// that no other window's statement gets in before it.
void endTransaction(TkxConnection &connection, const QPointer<QWidget> &window, bool commit,
                    const std::shared_ptr<bool> &open,
                    const std::shared_ptr<std::optional<TkxSendHold>> &hold,
                    std::function<void(std::exception_ptr)> next)
{
    if (!*open) {
        hold->reset();
        next(nullptr);
        return;
    }
    *open = false;
    auto *keeper = new HoldKeeper(&connection);
    keeper->hold = std::make_shared<std::optional<TkxSendHold>>(std::in_place, connection, keeper);
    hold->reset();
    // The window looks busy until the end has answered; its Escape cannot reach it.
    std::optional<quint64> load;
    if (window)
        load = historyState(*window).Begin(&connection);
    connection.EndTransactionAsync(commit, keeper, [keeper, window, load, next](std::exception_ptr failure) {
        keeper->hold.reset();
        keeper->deleteLater();
        if (window && load)
            historyState(*window).End(*load);
        next(failure);
    });
}

// The execution dialog of a compile with statements that run alone: the
// transactions around the others are begun and ended between the blocks
// (`open` while one is), without a local wait; then the last one's end, the
// "after" copy and the window's own end.
void runDialog(TkxForm &form, QStringList sql, const TkxCompileTarget &target,
               const std::function<void()> &afterCommit, const TkxCompileEnd &end, const std::shared_ptr<bool> &open,
               const std::shared_ptr<std::optional<TkxSendHold>> &hold)
{
    IKxConnectionWindow *owner = form.ConnectionWindow();
    if (!owner)
        throw Exception(QStringLiteral("接続されていません。"));
    TkxSession &session = owner->Session();
    TkxConnection &connection = *session.Connection();
    TfrmDDLExec::TRunMode mode;
    mode.RollsBackOnError = true;
    mode.Secrets = target.Secrets;
    mode.EndsOnStop = true;
    mode.BeforeBlock = [open, runsAlone = target.RunsAlone, connection = QPointer<TkxConnection>(&connection)](
                           const QStringList &block, QObject *context, std::function<void(std::exception_ptr)> done) {
        if (!connection) {
            done(nullptr);
            return;
        }
        if (!runsAlone(block.join(QLatin1Char('\n')))) {
            if (*open) {
                done(nullptr);
                return;
            }
            connection->StartTransactionAsync(context, [open, done](std::exception_ptr failure) {
                *open = !failure;
                done(failure);
            });
            return;
        }
        if (!*open) {
            done(nullptr);
            return;
        }
        *open = false;
        // What ran before is kept only when all of it succeeded; a failed
        // rollback leaves nothing to keep (the session is gone).
        const bool commit = TfrmDDLExec::ErrorCount() == 0;
        connection->EndTransactionAsync(commit, context, [commit, done](std::exception_ptr failure) {
            done(commit ? failure : nullptr);
        });
    };
    const QPointer<QWidget> window(&form);
    const auto rollBack = [&connection, window, open, hold] {
        endTransaction(connection, window, false, open, hold, [](std::exception_ptr) {});
    };
    try {
        TfrmDDLExec::ShowWindow(&session, &ExecRunList(sql), mode);
    } catch (const EAbort &) {
        rollBack(); // stopped at an error: rolled back
        end(TkxCompileResult::Failed);
        return;
    } catch (...) {
        rollBack();
        throw;
    }
    // A statement that failed while the run went on must not leave the
    // others committed: a drop without its re-creation would lose the object.
    if (TfrmDDLExec::ErrorCount() > 0) {
        rollBack();
        end(TkxCompileResult::Failed);
        return;
    }
    endTransaction(connection, window, true, open, hold, [window, target, afterCommit, end](std::exception_ptr failure) {
        if (failure) {
            ShowFailure(failure);
            end(TkxCompileResult::Failed);
            return;
        }
        auto *form = qobject_cast<TkxForm *>(window.data());
        IKxConnectionWindow *owner = form ? form->ConnectionWindow() : nullptr;
        if (!owner) {
            end(TkxCompileResult::Stored);
            return;
        }
        // The change is committed: the window follows it whatever comes of
        // the "after" copy.
        const bool sent = RunShowingErrors([&] {
            saveHistory(*form, *owner, false, target, [afterCommit, end](std::exception_ptr failure, bool cancelled) {
                if (!cancelled)
                    ShowFailure(failure);
                RunShowingErrors(afterCommit);
                end(TkxCompileResult::Stored);
            });
        });
        if (!sent)
            end(TkxCompileResult::Stored);
    });
}

// What follows the "before" copy: the transaction with the execution
// dialog, the "after" copy, then the window's own end. The BEGIN takes its
// turn in the session's queue, the window busy (Escape there drops it, and
// the compile ends quietly); the dialog opens from its answer, and the
// COMMIT or ROLLBACK goes the same way.
void runCommitted(TkxForm &form, QStringList sql, const TkxCompileTarget &target,
                  const std::function<void()> &afterCommit, const TkxCompileEnd &end)
{
    IKxConnectionWindow *owner = form.ConnectionWindow();
    if (!owner)
        throw Exception(QStringLiteral("接続されていません。"));
    TkxConnection &connection = *owner->Session().Connection();
    if (target.RunsAlone) {
        // Other windows' statements wait from before the first BEGIN until
        // the last COMMIT or ROLLBACK instead of joining a transaction.
        auto hold = std::make_shared<std::optional<TkxSendHold>>(std::in_place, connection, &form);
        runDialog(form, sql, target, afterCommit, end, std::make_shared<bool>(false), hold);
        return;
    }
    TfrmDDLExec::TRunMode mode;
    mode.RollsBackOnError = true;
    mode.Secrets = target.Secrets;
    const QPointer<TkxForm> window(&form);
    // A statement that failed while the run went on must not leave the
    // others committed: a drop without its re-creation would lose the object.
    RunExecInTransaction(
        owner->Session(), historyState(form), sql, mode,
        [](bool stopped) { return !stopped && TfrmDDLExec::ErrorCount() == 0; },
        [window, target, afterCommit, end](const TkxExecTransactionEnd &run) {
            ShowFailure(run.Failure);
            if (!run.Committed) {
                end(TkxCompileResult::Failed);
                return;
            }
            IKxConnectionWindow *owner = window ? window->ConnectionWindow() : nullptr;
            if (!owner) {
                end(TkxCompileResult::Stored);
                return;
            }
            // The change is committed: the window follows it whatever comes
            // of the "after" copy.
            auto stored = qScopeGuard([end] { end(TkxCompileResult::Stored); });
            saveHistory(*window, *owner, false, target,
                        [afterCommit, end](std::exception_ptr failure, bool cancelled) {
                            if (!cancelled)
                                ShowFailure(failure);
                            RunShowingErrors(afterCommit);
                            end(TkxCompileResult::Stored);
                        });
            stored.dismiss();
        });
}

} // namespace definitionrun

void RunCompileStatements(TkxForm &form, QStringList &sql, const TkxCompileTarget &target,
                          const std::function<void()> &afterCommit, const TkxCompileEnd &end)
{
    if (CompileHistoryReading(form)) {
        end(TkxCompileResult::Refused);
        return;
    }
    {
        const bool showDDL = AppOption.ShowDDL;
        const auto restore = qScopeGuard([showDDL] { AppOption.ShowDDL = showDDL; });
        AppOption.ShowDDL = showDDL || target.AlwaysPreview;
        if (!TfrmDDLPreview::ShowWindow(sql, target.Schema, target.Name)) {
            end(TkxCompileResult::Refused);
            return;
        }
    }
    IKxConnectionWindow *owner = form.ConnectionWindow();
    if (!owner)
        throw Exception(QStringLiteral("接続されていません。"));
    if (!target.Existing) {
        definitionrun::runCommitted(form, sql, target, afterCommit, end);
        return;
    }
    // The "before" copy is read before anything runs; a failure ends the
    // compile there, and so does Escape, quietly.
    const QPointer<TkxForm> window(&form);
    definitionrun::saveHistory(form, *owner, true, target,
                               [window, sql, target, afterCommit, end](std::exception_ptr failure, bool cancelled) {
                                   if (failure) {
                                       if (!cancelled)
                                           ShowFailure(failure);
                                       end(TkxCompileResult::Failed);
                                       return;
                                   }
                                   end.Run([&] { definitionrun::runCommitted(*window, sql, target, afterCommit, end); });
                               });
}

bool CompileHistoryReading(const QWidget &form)
{
    const auto *state =
        form.findChild<TkxLoadState *>(definitionrun::historyStateName, Qt::FindDirectChildrenOnly);
    return state && state->Running();
}

void ShowHistoryFailure(const std::exception_ptr &failure)
{
    // A statement cancelled (Escape) needs no message.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EkxDBError &e) {
        if (e.sqlState() == QLatin1String("57014"))
            return;
    } catch (...) {
    }
    ShowFailure(failure);
}

void FinishStoredCompile(const std::exception_ptr &failure, const std::function<void()> &follow,
                         const TkxCompileEnd &end)
{
    ShowHistoryFailure(failure);
    RunShowingErrors(follow);
    end(TkxCompileResult::Stored);
}

TkxCompileRun::TkxCompileRun(QWidget *window) : m_state(new TkxLoadState(window))
{
}

void TkxCompileRun::Begin(TkxConnection *connection)
{
    if (m_state)
        m_run = m_state->Begin(connection);
}

bool TkxCompileRun::StepOk(const std::exception_ptr &error, bool serverWording)
{
    if (!error)
        return true;
    const bool cancelled = m_state && m_state->Cancelled();
    End();
    if (cancelled)
        return false;
    if (!serverWording) {
        ShowFailure(error);
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        AppMessageBox(e.message(), MB_OK | MB_ICONERROR);
    } catch (const std::exception &e) {
        AppMessageBox(QString::fromUtf8(e.what()), MB_OK | MB_ICONERROR);
    }
    return false;
}

TkxLoadState *TkxCompileRun::State() const
{
    return m_state;
}

void TkxCompileRun::End()
{
    if (m_state)
        m_state->End(m_run);
}

QStringList SplitCompileStatements(const QStringList &lines)
{
    QStringList statements;
    for (const TkxLineStatement &statement : KxSplitAtSemicolonLines(lines))
        if (!statement.blank())
            statements << statement.text(QStringLiteral("\n"));
    return statements;
}
