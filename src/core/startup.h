// Program-wide state of the core library: the shared lists, the program's
// folders and the start-up that creates them before the main window exists.
#pragma once

#include "platform/rtl/stringlist.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

class QWidget;
class TkxMacroList;

// Folders; each ends with "/".
extern QString ExeDir;         // the program's folder
extern QString DocumentDir;    // the user's Documents folder (or ExeDir)
extern QString AppDataDir;     // the per-user application-data folder + "KXP24R/" (or ExeDir)
extern QString RegisteredOracleHome; // the machine's Oracle home: environment ORACLE_HOME, else empty
extern QString OracleHomeDir;  // the Oracle home the Data Pump windows search (RegisteredOracleHome)
extern QString PgHomeDir;      // base folder of a local PostgreSQL installation, "/" at its end; see FindPostgreSQLDir
extern QString ExcelFileFilter;

extern TStringList ReserveWordList;  // reserved words for highlighting and code assist
extern TStringList SQLLogList;       // index of the SQL history (SQLLOG.IDX in AppOption.TempDir)

// The one recorded keyboard macro shared by every SQL editor. Its class
// belongs to the controls library, which sits above the core; the program's
// start-up creates it there and stores it here (the deleter travels with the
// pointer, so the core can release it without knowing the class).
extern std::shared_ptr<TkxMacroList> MacroList;

// The version record that IsWindowsNT6 reads. This platform has no Windows
// version: it reports the version a current Windows reports (10.0), as the
// other version facts of this platform stand in for Windows ones, so the test
// keeps its meaning for the layout choices that depend on it.
struct TkxWindowsVersion
{
    int majorVersion = 10;
    int minorVersion = 0;
};
extern TkxWindowsVersion WindowsVersionInfo;

// Creates the lists, the folders (created when missing; a failure is ignored)
// and reads the environment, and routes the settings store's one report of a
// damaged or unreadable file to AppMessageBox (a warning). Runs once however often it is called; needs the
// application object (for the program's folder).
void InitializeCore();
// Loads Qt's own Japanese texts (qtbase_ja from Qt's translations folder),
// so the standard buttons and dialogs (message-box buttons, file and print
// dialogs) speak Japanese as the rest of the program does. False when the
// translations are not installed; the program then shows Qt's English texts.
bool InstallQtTranslations();
// Releases what InitializeCore made; runs once, after the main window is gone.
void FinalizeCore();

// True when the major version of WindowsVersionInfo is 6; with OrLater, when
// it is 6 or more (here always true with OrLater, false without).
bool IsWindowsNT6(bool OrLater);

// The main window (the MDI frame): set by the main window when it is created,
// cleared when it is destroyed.
QWidget *MainForm();
void SetMainForm(QWidget *form);

// Puts a form at a remembered position (top-left corner on the virtual
// desktop), or centres it when the position is -1, -1 or off the desktop: the
// main window on the desktop's size, any other form over the main window.
// Any form but the main window is kept off the main window's menu bar: one
// that would cover it goes just below it.
void SetFormPosition(QWidget *form, int Top, int Left);
// The top-left corner of `form` (global coordinates) moved down below
// `menuBar` when the two meet; unchanged otherwise or with no bar.
QPoint FormOffMenuBar(const QRect &form, const QRect &menuBar);
