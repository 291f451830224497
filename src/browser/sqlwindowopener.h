// Opening SQL windows from below the window libraries. The SQL window lives in
// a library above this one; it registers its factory at start-up
// (RegisterSqlWindowWindows in src/app/main.cpp), and the main window's SQL
// command, user commands and tool windows open it through OpenSQLWindow.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class IKxConnectionWindow;

// What the caller asks of the new window: the text for its editor (empty:
// none), whether its explain button is down, and whether the text runs at
// once (with the explain button down: explains its first statement).
struct TSQLWindowRequest
{
    QString Text;
    bool Explain = false;
    bool Execute = false;
};

using TSQLWindowFactory = std::function<QWidget *(IKxConnectionWindow *owner, const TSQLWindowRequest &request)>;

// Registers (or with an empty factory, removes) the SQL window.
void RegisterSQLWindow(TSQLWindowFactory factory);

// A new SQL window on the connection window; nullptr when no SQL window is
// registered or no connection is given. Errors of the window reach the caller.
QWidget *OpenSQLWindow(IKxConnectionWindow *owner, const TSQLWindowRequest &request = {});
