// ReadSettings and WriteSettings: every option record, the main window's
// shortcut keys, the shared editor settings and the reserved-word list moved
// between the settings store and memory in one pass each.
//
// The passes run an ordered list of settings areas, one per key below
// RegistryRoot. Each area has a fixed position (TkxSettingsArea); its reader
// and writer are registered by the code that owns its record, through a
// registration function that the core start-up (InitializeCore) calls:
//
//     void RegisterToolOptionAreas()
//     {
//         RegisterSettingsArea(TkxSettingsArea::PrintOption,
//             [](TkxRegistry &reg) { /* reg.GetInteger("Orientation", 0) … */ },
//             [](TkxRegistry &reg) { /* reg.WriteInteger("Orientation", …) … */ });
//     }
//
// Registration is an explicit call, not a self-registering static object: the
// libraries are static, and the linker drops an object file that nothing
// references, which would leave an area silently unread and unsaved.
//
// When a reader or writer runs, the area's key (RegistryRoot + "\" + key name,
// or the root itself) is open on reg, created when it was missing; the pass
// closes it afterwards. Readers use the never-failing getters (TkxRegistry::Get…);
// writers raise ERegistryException on failure, which ends WriteSettings and
// leaves the later areas as they were.
//
// Order: ReadSettings runs the areas in the order of TkxSettingsArea.
// WriteSettings runs the same order except that RESERVE comes after EDITOR.
// Every area key is opened (and so created) by ReadSettings even when no reader
// is registered for it, so that after a first start every area key exists.
#pragma once

#include <QString>
#include <array>
#include <functional>

class TkxRegistry;

enum class TkxSettingsArea {
    Root,         // TkxOption (AppOption)
    PrintOption,  // "PRINTOPTION"
    Shortcut,     // "SHORTCUT": the main window's action keys (built in)
    TextOut,      // "TEXTOUT"
    Export,       // "EXPORT"
    Import,       // "IMPORT"
    ExportDp,     // "EXPORT_DP"
    ImportDp,     // "IMPORT_DP"
    Loader,       // "LOADER"
    StatsPack,    // "STATSPACK"
    Trace,        // "TRACE"
    Comp,         // "COMP"
    Perform,      // "PERFORM"
    Lock,         // "LOCK"
    Format,       // "FORMAT"
    DBTest,       // "DBTEST"
    DB,           // "DB"
    Reserve,      // "RESERVE": the reserved-word list (built in)
    Editor,       // "EDITOR": deletion rule and reserved words built in; the editor values registered
};
inline constexpr int SettingsAreaCount = int(TkxSettingsArea::Editor) + 1;

// The key name of an area below RegistryRoot; empty for the root.
QString SettingsAreaKeyName(TkxSettingsArea area);

using TkxSettingsReader = std::function<void(TkxRegistry &reg)>;
using TkxSettingsWriter = std::function<void(TkxRegistry &reg)>;

// Sets (or replaces) the reader and writer of an area. For Shortcut and
// Reserve, which are built in, a registered reader and writer run after the
// built-in part; for Editor, after the deletion rule and the hand-over of the
// reserved words.
void RegisterSettingsArea(TkxSettingsArea area, TkxSettingsReader read, TkxSettingsWriter write);


// One main-window action and the SHORTCUT value that holds its key.
struct TkxShortcutName
{
    const char *valueName;
    const char *actionName;
};
inline constexpr int ShortcutCount = 72;
// In reading order; writing puts "ViewComp" and "ToolIndexAdviser" before "ToolOption".
extern const std::array<TkxShortcutName, ShortcutCount> ShortcutNames;

// Fills every registered record, the actions' shortcuts and the editor
// settings of the main window (MainForm(): its QAction children named "act…";
// the shared editor settings of the installed editor services,
// core/editorservices.h), and ReserveWordList. Called once, by
// the main window's creation; getters never fail, so a damaged or missing
// store yields the defaults.
void ReadSettings();
// Replaces the stored reserved words (RESERVE) by ReserveWordList at once, in
// one write of the settings store, asked for without waiting.
void WriteReserveWords();
// How WriteSettings ends.
enum class TkxSettingsWrite {
    // Once the file holds the values; raises ERegistryException when it
    // cannot be written.
    Wait,
    // The main window's close: hands the values to the store's writer and
    // returns at once. The write waits for another instance's lock as long
    // as it may be held (then the lock counts as left behind and is taken
    // over); the program's end waits for it (FinalizeCore) and tells what
    // was not written.
    Final,
};
// Writes them back (except the read-only values). A value that cannot be
// put in the store raises ERegistryException in either way.
void WriteSettings(TkxSettingsWrite how = TkxSettingsWrite::Wait);
