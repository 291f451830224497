// The smallest Qt Widgets program that shows a main window: the start-up
// benchmark's baseline. With KX_EXIT_WHEN_SHOWN set it ends once the window
// has been shown and the event loop has turned, as the program does.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 768);
    window.show();
    if (qEnvironmentVariableIsSet("KX_EXIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &window, [] { ::_exit(0); });
    return QApplication::exec();
}
