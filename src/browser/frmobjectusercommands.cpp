// The connection window's user commands and the keys it copies from the main
// window's object-list actions.
#include "browser/frmobject.h"
#include "ui_frmobject.h"

#include "browser/objectlistview.h"
#include "browser/sqlwindowopener.h"
#include "core/asyncload.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/usercommands.h"
#include "platform/db/kxasyncsend.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QAction>

namespace frmobjectusercommands_cpp {

// An exception of the platform's own Exception class hands over its message as a QString; the text
// of any other comes from what() and is read as UTF-8.
QString errorText(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    return ex ? ex->message() : QString::fromUtf8(e.what());
}

// The error is rethrown here just to reach its text through errorText. The result is empty when
// rethrow() throws nothing, and an exception not derived from std::exception passes on to the
// caller.
QString asyncErrorText(const TkxAsyncResult &result)
{
    try {
        result.rethrow();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

void reportDone()
{
    AppMessageBox(QStringLiteral("コマンドを実行しました。"), MB_ICONINFORMATION);
}

void reportFailure(const QString &error, const QString &statement)
{
    AppMessageBox(error + QStringLiteral("\r\n\r\n") + statement, MB_ICONERROR);
}

// The connection window's action, the main window's action it copies.
constexpr struct
{
    // Both are object names that SetShortCut looks up at run time, so renaming an action means
    // changing its entry here too. Only actRename is paired with a differently named action.
    const char *own;
    const char *main;
} kCopiedKeys[] = {
    {"actNew", "actNew"},           {"actDelete", "actDelete"},         {"actRename", "actEditRename"},
    {"actOpen", "actOpen"},         {"actOpenDefine", "actOpenDefine"}, {"actOpenSource", "actOpenSource"},
    {"actOpenData", "actOpenData"}, {"actOpenDataTop", "actOpenDataTop"}, {"actExec", "actExec"},
    {"actScript", "actScript"},     {"actPrint", "actPrint"},           {"actSynonym", "actSynonym"},
    {"actCross", "actCross"},       {"actMatrix", "actMatrix"},         {"actGrant", "actGrant"},
    {"actAnalyze", "actAnalyze"},   {"actGrep", "actGrep"},             {"actExport", "actExport"},
    {"actLoad", "actLoad"},
};

} // namespace frmobjectusercommands_cpp

std::optional<TUserCommand> TfrmObject::GetCommandValue(const QString &AName)
{
    return ReadUserCommand(UserCommandFolder(), AName);
}

// An ampersand in the command's text decides how it runs. Without one the text is used once,
// whatever is selected; with one, a statement is made for each selected object. With three objects
// selected, that is one statement against up to three.
void TfrmObject::UserCommandClick(const QString &name)
{
    using namespace frmobjectusercommands_cpp;
    if (name.isEmpty())
        return;
    const std::optional<TUserCommand> command = GetCommandValue(name);
    if (!command)
        return;
    // Asked once for the whole run, before anything is sent, and not again for each object.
    if (command->Dialog
        && AppMessageBox(name + QStringLiteral(" を実行しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The test looks at the whole text, so an ampersand inside a string literal also leads to the
    // per-object run.
    if (!command->SQL.contains(QLatin1Char('&'))) {
        // The user's own text, run as written.
        if (command->SQLWindow) {
            try {
                OpenSQLWindow(this, {command->SQL, false, true});
            } catch (const std::exception &e) {
                if (!command->Error)
                    reportFailure(errorText(e), command->SQL);
            }
            return;
        }
        // The part begun here is ended first thing in the callback, before a message box can open.
        Loads().BeginPart(Session().Connection());
        // The command is captured by value because the callback runs after this method has
        // returned.
        Session().Connection()->sendAsync(command->SQL, {}, this, [this, command](const TkxAsyncResult &result) {
            Loads().EndPart();
            // A cancelled statement ends without any message.
            if (Loads().Cancelled())
                return;
            // With Error set a failure is passed over, and the run closes with the same message as
            // a successful one.
            if (result.error && !command->Error)
                reportFailure(asyncErrorText(result), command->SQL);
            else
                reportDone();
        });
        return;
    }
    if (m_ui->lstObject->SelCount() == 0 || m_walking)
        return;
    // Each selected object's statement is sent once the one before has ended.
    auto stopped = std::make_shared<bool>(false);
    // Decides what a failed object does to the walk. If the second of three fails and Error is
    // set, the third is still sent; otherwise the message is shown and the third is not sent.
    const auto failed = [this, command, stopped](const QString &error, const QString &statement, const TWalkNext &next) {
        if (command->Error) {
            next(TWalkStep::Keep);
            return;
        }
        m_ui->lstObject->DeselectNoted(); // the message shows the items done as done
        reportFailure(error, statement);
        *stopped = true;
        // The flag is set before this call, since ending the walk can lead to the closing callback
        // that reads it.
        next(TWalkStep::Stop);
    };
    WalkSelectionAsync(
        true,
        [this, command, failed](int row, const TWalkNext &next) {
            const TkxListItem item = m_ui->lstObject->Item(row);
            const TCommandStatement statement = CommandStatementFor(command->SQL, item.Caption, item.SubItems);
            // Such a statement is neither sent nor opened. It counts as a failure of this object,
            // so Error decides here too whether the walk goes on.
            if (statement.Unsafe) {
                failed(UnsafeCommandValueMessage(), statement.SQL, next);
                return;
            }
            if (command->SQLWindow) {
                try {
                    OpenSQLWindow(this, {statement.SQL, false, true});
                    next(TWalkStep::Done);
                } catch (const std::exception &e) {
                    failed(errorText(e), statement.SQL, next);
                }
                return;
            }
            // The next object waits until this callback calls next, so each path through it must
            // do so exactly once. The text is copied because the local statement is gone by then.
            KxSendOneAsync(*Session().Connection(), statement.SQL, {}, this,
                           [this, failed, next, sql = statement.SQL](const TkxAsyncResult &result) {
                               if (!result.error)
                                   next(TWalkStep::Done);
                               else if (Loads().Cancelled())
                                   next(TWalkStep::Stop); // Escape: what was done stays done
                               else
                                   failed(asyncErrorText(result), sql, next);
                           });
        },
        [command, stopped] {
            // A failure has already shown its own message, and statements opened in SQL windows
            // get no closing one.
            if (!*stopped && !command->SQLWindow)
                reportDone();
        });
}

// Copies the keys as they are at the time of the call; a later change in the main window needs
// another call. An action missing on either side is skipped, and one without a key in the main
// window leaves the key here unchanged.
void TfrmObject::SetShortCut(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    for (const auto &copy : frmobjectusercommands_cpp::kCopiedKeys) {
        auto *own = findChild<QAction *>(QLatin1String(copy.own), Qt::FindDirectChildrenOnly);
        const auto *main = mainWindow->findChild<const QAction *>(QLatin1String(copy.main), Qt::FindDirectChildrenOnly);
        if (own && main && !main->shortcut().isEmpty())
            own->setShortcut(main->shortcut());
    }
}
