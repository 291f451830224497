#include "frames/definitionrun.h"

#include "browser/kxforms.h"
#include "browser/objectscript.h"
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
#include "platform/sql/kxsqllexer.h"
#include "platform/rtl/kxexception.h"

#include <QScopeGuard>

#include <list>
#include <memory>
#include <optional>

namespace definitionrun {

// The statements an execution dialog consumes: its Continue button runs what
// is left after a stop, so the list lives on after the compile has returned,
// until no dialog is open any more.
QStringList &runList(const QStringList &sql)
{
    static std::list<QStringList> lists;
    if (TfrmDDLExec::OpenCount() == 0)
        lists.clear();
    lists.push_back(sql);
    return lists.back();
}

} // namespace definitionrun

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
    // On a free session the end goes at once, as the dialog's own statements did.
    if (!connection.Occupied()) {
        std::exception_ptr failure;
        try {
            if (commit)
                connection.Commit();
            else if (connection.Connected())
                connection.Rollback();
        } catch (...) {
            // A failed rollback leaves nothing to keep: the block is gone with it.
            if (commit)
                failure = std::current_exception();
        }
        hold->reset();
        next(failure);
        return;
    }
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

// The execution dialog inside the transaction (`open` when its BEGIN has
// run), then its end, the "after" copy and the window's own end.
void runDialog(TkxForm &form, QStringList sql, const TkxCompileTarget &target,
               const std::function<void()> &afterCommit, const std::shared_ptr<bool> &open,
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
    if (target.RunsAlone) {
        mode.EndsOnStop = true;
        // The dialog's own statements between its blocks.
        mode.BeforeBlock = [open, runsAlone = target.RunsAlone,
                            connection = QPointer<TkxConnection>(&connection)](const QStringList &block) {
            if (!connection)
                return;
            if (!runsAlone(block.join(QLatin1Char('\n')))) {
                if (!*open) {
                    connection->StartTransaction();
                    *open = true;
                }
                return;
            }
            if (!*open)
                return;
            *open = false;
            // What ran before is kept only when all of it succeeded.
            if (TfrmDDLExec::ErrorCount() == 0) {
                connection->Commit();
                return;
            }
            try {
                connection->Rollback();
            } catch (const std::exception &) {
                // the session is gone; nothing is left to roll back
            }
        };
    }
    const QPointer<QWidget> window(&form);
    const auto rollBack = [&connection, window, open, hold] {
        endTransaction(connection, window, false, open, hold, [](std::exception_ptr) {});
    };
    try {
        TfrmDDLExec::ShowWindow(&session, &runList(sql), mode);
    } catch (const EAbort &) {
        rollBack(); // stopped at an error: rolled back
        return;
    } catch (...) {
        rollBack();
        throw;
    }
    // A statement that failed while the run went on must not leave the
    // others committed: a drop without its re-creation would lose the object.
    if (TfrmDDLExec::ErrorCount() > 0) {
        rollBack();
        return;
    }
    endTransaction(connection, window, true, open, hold, [window, target, afterCommit](std::exception_ptr failure) {
        if (failure) {
            ShowFailure(failure);
            return;
        }
        auto *form = qobject_cast<TkxForm *>(window.data());
        IKxConnectionWindow *owner = form ? form->ConnectionWindow() : nullptr;
        if (!owner)
            return;
        // The change is committed: the window follows it whatever comes of
        // the "after" copy.
        RunShowingErrors([&] {
            saveHistory(*form, *owner, false, target,
                        [window = QPointer<TkxForm>(form), afterCommit](std::exception_ptr failure, bool cancelled) {
                            if (!cancelled)
                                ShowFailure(failure);
                            afterCommit();
                            if (window)
                                emit window->Compiled();
                            TfrmDDLExec::WaitProc();
                        });
        });
    });
}

// What follows the "before" copy: the transaction with the execution
// dialog, the "after" copy, then the window's own end. The BEGIN waits for
// a statement running on the session in the queue, the window busy (Escape
// there drops it, and the compile ends quietly); the dialog opens from its
// answer.
void runCommitted(TkxForm &form, QStringList sql, const TkxCompileTarget &target,
                  const std::function<void()> &afterCommit)
{
    IKxConnectionWindow *owner = form.ConnectionWindow();
    if (!owner)
        throw Exception(QStringLiteral("接続されていません。"));
    TkxConnection &connection = *owner->Session().Connection();
    // Other windows' statements wait from before the first BEGIN until
    // the last COMMIT or ROLLBACK instead of joining the transaction.
    auto hold = std::make_shared<std::optional<TkxSendHold>>(std::in_place, connection, &form);
    auto open = std::make_shared<bool>(false);
    if (target.RunsAlone) {
        runDialog(form, sql, target, afterCommit, open, hold);
        return;
    }
    // Behind another window's statement the BEGIN takes its turn in the
    // queue instead of waiting for it; on a free session it goes at once.
    if (!connection.Occupied()) {
        connection.StartTransaction();
        *open = true;
        runDialog(form, sql, target, afterCommit, open, hold);
        return;
    }
    const QPointer<TkxForm> window(&form);
    const quint64 load = historyState(form).Begin(&connection);
    auto *keeper = new HoldKeeper(&form);
    keeper->hold = hold;
    connection.StartTransactionAsync(&form, [window, load, sql, target, afterCommit, open,
                                             keeper = QPointer<HoldKeeper>(keeper)](std::exception_ptr failure) {
        TkxLoadState &state = historyState(*window);
        const bool cancelled = state.Cancelled();
        state.End(load);
        if (!keeper)
            return;
        const auto hold = keeper->hold;
        delete keeper.data();
        if (failure) {
            hold->reset();
            if (!cancelled)
                ShowHistoryFailure(failure);
            return;
        }
        *open = true;
        RunShowingErrors([&] { runDialog(*window, sql, target, afterCommit, open, hold); });
    });
}

} // namespace definitionrun

void RunCompileStatements(TkxForm &form, QStringList &sql, const TkxCompileTarget &target,
                          const std::function<void()> &afterCommit)
{
    if (CompileHistoryReading(form))
        return;
    {
        const bool showDDL = AppOption.ShowDDL;
        const auto restore = qScopeGuard([showDDL] { AppOption.ShowDDL = showDDL; });
        AppOption.ShowDDL = showDDL || target.AlwaysPreview;
        if (!TfrmDDLPreview::ShowWindow(sql, target.Schema, target.Name))
            return;
    }
    IKxConnectionWindow *owner = form.ConnectionWindow();
    if (!owner)
        throw Exception(QStringLiteral("接続されていません。"));
    if (!target.Existing) {
        definitionrun::runCommitted(form, sql, target, afterCommit);
        return;
    }
    // The "before" copy is read before anything runs; a failure ends the
    // compile there, and so does Escape, quietly.
    const QPointer<TkxForm> window(&form);
    definitionrun::saveHistory(form, *owner, true, target,
                               [window, sql, target, afterCommit](std::exception_ptr failure, bool cancelled) {
                                   if (failure) {
                                       if (!cancelled)
                                           ShowFailure(failure);
                                       return;
                                   }
                                   definitionrun::runCommitted(*window, sql, target, afterCommit);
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

TkxCompileRun::TkxCompileRun(QWidget *window) : m_state(new TkxLoadState(window))
{
}

bool TkxCompileRun::Running() const
{
    return m_state && m_state->Running();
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

void TkxCompileRun::End()
{
    if (m_state)
        m_state->End(m_run);
}

QStringList SplitCompileStatements(const QStringList &lines)
{
    const QString text = lines.join(QLatin1Char('\n'));
    // The stretches a ";" line inside does not end a statement.
    QList<QPair<qsizetype, qsizetype>> covered;
    for (const TkxSQLToken &token : KxSQLTokens(text))
        if (token.isQuoted() || token.kind == TkxSQLTokenKind::BlockComment)
            covered.append({token.start, token.end()});
    QStringList statements;
    QStringList current;
    qsizetype offset = 0;
    const auto flush = [&] {
        if (!current.join(QString()).trimmed().isEmpty())
            statements << current.join(QLatin1Char('\n'));
        current.clear();
    };
    for (const QString &line : lines) {
        bool separator = line.trimmed() == QStringLiteral(";");
        if (separator)
            for (const auto &range : std::as_const(covered))
                if (offset > range.first && offset < range.second) {
                    separator = false;
                    break;
                }
        if (separator)
            flush();
        else
            current << line;
        offset += line.size() + 1;
    }
    flush();
    return statements;
}
