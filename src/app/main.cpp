#include "controls/kxappstyle.h"
#include "controls/kxmacrolist.h"
#include "core/startup.h"
#include "core/exceptiondisplay.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/stopafterpaint.h"
#include "shell/frmmain.h"
#include "shell/logonswitches.h"
#include "shell/shellwindows.h"

#include <QApplication>
#include <QTimer>
#include <unistd.h>

namespace {

// An error that escapes an event handler reaches the standard display instead
// of ending the program; a silent abort shows nothing.
class TkxApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            ShowApplicationException(e);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    TkxApplication app(argc, argv);
    // The parameters as given; the "/PS=" password is then overwritten in
    // argv, so it does not stay visible in the process list.
    const QStringList params = TakeProgramParameters(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    QApplication::setStyle(new TkxAppStyle(QApplication::style()->name()));
    InstallQtTranslations();
    InitializeCore();
    RegisterProgramWindows();
    // The windows send their statements without a local wait: one awaited on
    // this thread all the same, or a waited library call made on it, is
    // written to the log, so its path is found.
    TkxConnection::SetUserInterfaceWaitHook(
        [] { qWarning("A wait was asked for on the user-interface thread (a statement or a waited call)."); });
    MacroList = std::make_shared<TkxMacroList>();
    EditorInitialize();
    int rc = 0;
    {
        TfrmMain main;
        main.SetProgramParameters(params);
        main.show();
        // KX_SCREENSHOT=<file.png>: grab the window once it is drawn and quit
        // (used to check the program under a virtual display).
        // KX_EXIT_WHEN_SHOWN: end at once when the window is shown and the
        // event loop has turned (the start-up benchmark measures up to here).
        if (qEnvironmentVariableIsSet("KX_EXIT_WHEN_SHOWN"))
            QTimer::singleShot(0, &main, [] { ::_exit(0); });
        // KX_STOP_AFTER_PAINT_MS=<ms>: stop that long after the first paint
        // (the benchmark reads what the program holds then).
        if (qEnvironmentVariableIsSet("KX_STOP_AFTER_PAINT_MS"))
            new TkxStopAfterPaint(&main, qEnvironmentVariableIntValue("KX_STOP_AFTER_PAINT_MS"));
        const QString shot = qEnvironmentVariable("KX_SCREENSHOT");
        if (!shot.isEmpty()) {
            const int delay = qEnvironmentVariableIntValue("KX_SCREENSHOT_DELAY");
            QTimer::singleShot(delay > 0 ? delay : 1500, &main, [&main, shot] {
                main.grab().save(shot);
                main.close();
            });
        }
        rc = QApplication::exec();
    }
    EditorFinalize();
    FinalizeCore();
    return rc;
}
