// The connection window's user commands and the keys it copies from the main
// window's object-list actions.
#include "browser/frmobject.h"

#include "browser/objectlistview.h"
#include "browser/sqlwindowopener.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/usercommands.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QApplication>

namespace frmobjectusercommands_cpp {

QString errorText(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    return ex ? ex->message() : QString::fromUtf8(e.what());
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

void TfrmObject::UserCommandClick(const QString &name)
{
    using namespace frmobjectusercommands_cpp;
    if (name.isEmpty())
        return;
    const std::optional<TUserCommand> command = ReadUserCommand(UserCommandFolder(), name);
    if (!command)
        return;
    if (command->Dialog
        && AppMessageBox(name + QStringLiteral(" を実行しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Runs one statement; the error text when it failed.
    const auto run = [this, &command](const QString &statement, bool userText) -> std::optional<QString> {
        try {
            if (command->SQLWindow)
                OpenSQLWindow(this, {statement, false, true});
            else if (userText)
                Session().ExecuteSQL(statement);
            else
                Session().ExecuteSingleSQL(statement);
            return std::nullopt;
        } catch (const std::exception &e) {
            return errorText(e);
        }
    };
    if (!command->SQL.contains(QLatin1Char('&'))) {
        // The user's own text, run as written.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const std::optional<QString> error = run(command->SQL, true);
        QApplication::restoreOverrideCursor();
        if (error && !command->Error)
            reportFailure(*error, command->SQL);
        else if (!command->SQLWindow)
            reportDone();
        return;
    }
    if (lstObject->SelCount() == 0)
        return;
    bool stopped = false;
    WalkSelectionSteps(true, [&](int row) {
        const TkxListItem item = lstObject->Item(row);
        const TCommandStatement statement = CommandStatementFor(command->SQL, item.Caption, item.SubItems);
        const std::optional<QString> error =
            statement.Unsafe ? std::optional<QString>(UnsafeCommandValueMessage()) : run(statement.SQL, false);
        if (!error)
            return TWalkStep::Done;
        if (command->Error)
            return TWalkStep::Keep;
        lstObject->DeselectNoted(); // the message shows the items done as done
        reportFailure(*error, statement.SQL);
        stopped = true;
        return TWalkStep::Stop;
    });
    if (!stopped && !command->SQLWindow)
        reportDone();
}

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
