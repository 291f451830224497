// The smallest Qt Widgets program that shows a main window: the start-up
// benchmark's baseline. With KX_EXIT_WHEN_SHOWN set it ends once the window
// has been shown and the event loop has turned, as the program does.
// With KX_BARE_MENU set it also carries the program's Japanese menu bar: its
// seven menus and the two commands that stand on the bar itself: the least any
// window with text pays for fonts (the font database, the Japanese face and
// its shaping), shown next to the baseline for reference. The window has the
// program's first size, so that both draw the same area.
// With KX_STOP_AFTER_PAINT_MS=<ms> it stops itself (SIGSTOP) that long after
// the window's first paint, as the program does, for the benchmark to read
// what it holds then.
#include "platform/rtl/stopafterpaint.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (qEnvironmentVariableIsSet("KX_BARE_MENU"))
        for (const char *caption : {"ファイル(&F)", "編集(&E)", "表示(&V)", "管理(&A)", "ツール(&T)",
                                    "ウィンドウ(&W)", "ヘルプ(&H)"})
            window.menuBar()->addMenu(QString::fromUtf8(caption));
    if (qEnvironmentVariableIsSet("KX_BARE_MENU"))
        for (const char *caption : {"新機能(&N)", "活用のヒント(&I)"})
            window.menuBar()->addAction(QString::fromUtf8(caption));
    window.resize(852, 729);
    window.show();
    if (qEnvironmentVariableIsSet("KX_EXIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &window, [] { ::_exit(0); });
    if (qEnvironmentVariableIsSet("KX_STOP_AFTER_PAINT_MS"))
        new TkxStopAfterPaint(&window, qEnvironmentVariableIntValue("KX_STOP_AFTER_PAINT_MS"));
    return QApplication::exec();
}
