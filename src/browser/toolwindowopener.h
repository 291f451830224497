// Opening the tool windows: the stored-program run, the new synonym of an
// object, the matrix, privilege, comment-check and statistics windows, backup
// and load, the logon dialog and the administration windows. A tool window is
// one row (TToolWindowRow: its kind, name, place in the menus with its
// command, and the opener that makes the window). The windows live in
// libraries above this one; each library registers its whole rows at start-up
// (from its Register<Library>Windows), and the main window and the connection
// window build their commands from the rows registered, in registration
// order. A kind whose row has no opener opens nothing and says so in the
// status line.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;
class IKxConnectionWindow;

// The windows that code opens by kind (a command of their own, another
// window, a test); a window reached only through its menu command needs none.
enum class TToolWindow {
    ExecProc,  // run a procedure, function or package
    Synonym,   // a new synonym pointing at an object
    Matrix,
    Grant,
    Comment,
    Analyze,
    Export,    // backup
    Loader,
    Logon,
    UserList,
    Storage,
    Session,
    Lock,
    Database,
    Perform,
    DBLink,
    EventList,
    ExecScript, // the script runner
    Template,   // the SQL template browser
    DataGenerate, // the test-data generator of one table (Schema, ObjectName)
    Import,       // restore
    Field,        // the table browser on a table
    Compare,      // object comparison
    SQLCatch,     // statements running in the database
    SQLCRUD,      // table access matrix
    IndexAdviser,
    DBTest,       // database load test
    ExportDP,     // data pump export (Mode 1 and the user in NameText)
    ImportDP,     // data pump import
};

// What the command hands to the window; each window reads its own fields.
struct TToolWindowArgs
{
    // ExecProc: the program. Synonym: Schema is the new synonym's schema.
    // Analyze: the one selected object and its kind (empty for none or several).
    // Logon: Schema is the schema to log on to. Field: the table's schema
    // (Schema) and name (ObjectName).
    QString Schema;
    QString ObjectName;
    int ObjectType = 0;
    qint64 OID = -1;
    bool PLpgSQL = false;      // ExecProc: the debugger button is offered
    // Synonym: the object the synonym points at and its kind name.
    QString TableSchema;
    QString TableName;
    QString ObjectTypeName;
    // Export: 0 the database, 1 a schema, 2 objects. Export and Loader: the
    // schemas and names, one line each (CR LF after every line); line n of
    // both texts belongs to the same object.
    int Mode = 0;
    QString SchemaText;
    QString NameText;
    // Logon: the connection's server, port, database and user.
    QString Server;
    QString Port;
    QString Database;
    QString User;
    // Template: the word to search for (the selection of the active editor).
    QString SearchWord;

    bool operator==(const TToolWindowArgs &) const = default;
};

// Where a tool window's command stands in the menus, besides the commands of
// its own that hand it their arguments.
enum class TToolPlace {
    None,
    Admin,  // 管理 and the administration bar; the connection window's tree menu too
    Backup, // 管理, the backup and restore group
    Tools,  // ツール (and the second tool bar when OnToolBar)
};

// Creates (or shows) the window with the connection window as owner; returns
// it (nullptr for a modal dialog that has closed). Throws as the window's
// constructor does: EAbort when the window was open already and came to the
// front.
using TToolWindowFactory = std::function<QWidget *(IKxConnectionWindow *owner, const TToolWindowArgs &args)>;

// One tool window: its kind, name, command in the menus and opener. Admin and
// Backup commands are enabled with the administration commands, Tools
// commands with the connection commands.
struct TToolWindowRow
{
    std::optional<TToolWindow> Kind; // none: only its menu command opens it
    QString Name;              // for messages ("ユーザー情報" ...)
    TToolPlace Place = TToolPlace::None;
    QString Command;           // the main window's command: its object name
    QString Caption;           // its caption
    QString Hint;              // "tool tip|status text"
    int Image = -1;            // in the program's image list; -1: none
    bool OnToolBar = false;
    QString ConnectionCommand; // Admin: the connection window's tree-menu command
    // What the main window's command hands the window, from the selected
    // connection window; null: nothing.
    TToolWindowArgs (*Args)(IKxConnectionWindow *owner) = nullptr;
    TToolWindowFactory Open;   // empty: the window is not in the program
};

// Registers a whole row: a row of the same kind (or, without a kind, of the
// same command) is replaced where it stands, any other is added at the end.
// The menus show the rows in this order, so each library registers its rows
// in menu order and the program registers the libraries in theirs.
void RegisterToolWindow(TToolWindowRow row);
bool HasToolWindow(TToolWindow window);

// The rows registered, in registration order.
const QList<TToolWindowRow> &ToolWindows();
// The row of a kind, or of a main-window or tree-menu command; a row with no
// name and no command when there is none.
const TToolWindowRow &ToolWindowRow(TToolWindow window);
const TToolWindowRow &ToolWindowRowOfCommand(const QString &command);
// The window's name for messages ("ユーザー情報" ...).
inline QString ToolWindowName(TToolWindow window)
{
    return ToolWindowRow(window).Name;
}

// Opens the window; nullptr (and a word in the status line) when its row has
// no opener. Errors of the window reach the caller.
QWidget *OpenToolWindow(IKxConnectionWindow *owner, TToolWindow window, const TToolWindowArgs &args);
QWidget *OpenToolWindow(IKxConnectionWindow *owner, const TToolWindowRow &row, const TToolWindowArgs &args);
