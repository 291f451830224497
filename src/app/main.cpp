#include "core/startup.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    InitializeCore();
    int rc = 0;
    {
        TfrmMain main;
        main.show();
        // KX_SCREENSHOT=<file.png>: grab the window once it is drawn and quit
        // (used to check the program under a virtual display).
        const QString shot = qEnvironmentVariable("KX_SCREENSHOT");
        if (!shot.isEmpty()) {
            QTimer::singleShot(1500, &main, [&main, shot] {
                main.grab().save(shot);
                main.close();
            });
        }
        rc = QApplication::exec();
    }
    FinalizeCore();
    return rc;
}
