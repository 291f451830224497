// Every key path of the settings store, and the value names that more than
// one window uses, in one place. Paths are absolute ("\Software\...") below
// RegistryRoot. Windows read and write their values through the typed
// settings of kxsettings below (or a record such as TkxWindowLayout), never
// by opening keys themselves.
#pragma once

#include "platform/registry/setting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kxkeys {

// Root of one version's settings ("KXP23", "KXP24R", ...).
inline QString VersionRoot(const QString &version)
{
    return QStringLiteral("\\Software\\Brellwick\\") + version;
}

// Root of the program's settings: the program options and the area keys.
inline QString Root()
{
    return VersionRoot(QStringLiteral("KXP24R"));
}

// A key right below the root ("SHORTCUT", "EDITOR", ...); the root itself for an empty name.
inline QString Area(const QString &name)
{
    return name.isEmpty() ? Root() : Root() + QLatin1Char('\\') + name;
}

// The layout of one window kind: GUI\<kind>.
inline QString Gui(const QString &kind)
{
    return Root() + QStringLiteral("\\GUI\\") + kind;
}

// Window kinds with a layout key of their own.
inline const QString GuiMain = QStringLiteral("MAIN");
inline const QString GuiLogon = QStringLiteral("LOGON");
inline const QString GuiObject = QStringLiteral("OBJECT");

// The object tree of one database: its display mode and configured schemas.
inline QString ObjectTree(const QString &database)
{
    return Root() + QStringLiteral("\\OBJECTTREE\\") + database;
}

// The saved logon profiles (one subkey each, plus the order and the last logon).
inline QString Database()
{
    return Root() + QStringLiteral("\\DATABASE");
}

// The saved logon profiles of another version.
inline QString VersionDatabase(const QString &version)
{
    return VersionRoot(version) + QStringLiteral("\\DATABASE");
}

inline QString DatabaseProfile(const QString &name)
{
    return Database() + QLatin1Char('\\') + name;
}

// The colour dialog's custom colours.
inline QString Colors()
{
    return Root() + QStringLiteral("\\COLORS");
}

// The workspace list (one numbered subkey per entry).
inline QString Workspace()
{
    return Root() + QStringLiteral("\\WORKSPACE");
}

inline QString WorkspaceEntry(const QString &name)
{
    return Workspace() + QLatin1Char('\\') + name;
}

// Values of a window layout key.
inline const QString WindowState = QStringLiteral("WindowState");
inline const QString Left = QStringLiteral("Left");
inline const QString Top = QStringLiteral("Top");
inline const QString Width = QStringLiteral("Width");
inline const QString Height = QStringLiteral("Height");
inline const QString TreeWidth = QStringLiteral("TreeWidth");
inline const QString TableWidth = QStringLiteral("TableWidth");
inline const QString TaskBar = QStringLiteral("TaskBar");
inline const QString StatusBar = QStringLiteral("StatusBar");
inline const QString WorkSpace = QStringLiteral("WorkSpace");
inline const QString WorkSpaceStyle = QStringLiteral("WorkSpaceStyle");
inline const QString WorkSpaceAlign = QStringLiteral("WorkSpaceAlign");
inline const QString WorkSpaceSize = QStringLiteral("WorkSpaceSize");
// Suffixes after a tool bar's name in the main window's key.
inline const QString BarVisible = QStringLiteral("Visible");
inline const QString BarFloat = QStringLiteral("Float");

// Values of an object tree key.
inline const QString Disp = QStringLiteral("Disp");
inline const QString Schema = QStringLiteral("Schema");

} // namespace kxkeys

// The values below are TkxSetting (platform/registry/setting.h): key, value
// name and default. The writes made while a TkxSettingsWriting lives reach the
// file together.

// Holds the settings file's writes back until it goes, then writes them at once.
class TkxSettingsWriting
{
public:
    TkxSettingsWriting();
    ~TkxSettingsWriting();
    TkxSettingsWriting(const TkxSettingsWriting &) = delete;
    TkxSettingsWriting &operator=(const TkxSettingsWriting &) = delete;

private:
    struct Bracket;
    std::unique_ptr<Bracket> m_bracket;
};

// The values windows keep, by window.
namespace kxsettings {

// The connection window's object tree of one database: its display mode and
// the configured schemas.
inline TkxSetting<int> ObjectTreeDisplay(const QString &database)
{
    return {kxkeys::ObjectTree(database), kxkeys::Disp, 0};
}
inline TkxSetting<QStringList> ObjectTreeSchemas(const QString &database)
{
    return {kxkeys::ObjectTree(database), kxkeys::Schema, {}};
}

// The width of an object list column, named by its view type and position.
inline TkxSetting<int> ObjectListWidth(const QString &viewType, int column, int width)
{
    return {kxkeys::Gui(kxkeys::GuiObject), viewType + QString::number(column), width};
}
// The same by the column's own value name.
inline TkxSetting<int> ObjectListWidth(const QString &widthKey, int width)
{
    return {kxkeys::Gui(kxkeys::GuiObject), widthKey, width};
}

// The main window besides its layout: bars, the work-space list and the tool
// bars (by the bar's object name).
inline TkxSetting<bool> MainTaskBar() { return {kxkeys::Gui(kxkeys::GuiMain), kxkeys::TaskBar, true}; }
inline TkxSetting<bool> MainStatusBar() { return {kxkeys::Gui(kxkeys::GuiMain), kxkeys::StatusBar, true}; }
inline TkxSetting<bool> MainWorkSpace() { return {kxkeys::Gui(kxkeys::GuiMain), kxkeys::WorkSpace, true}; }
// 1 top, 2 bottom, 3 left, 4 right.
inline TkxSetting<int> MainWorkSpaceAlign() { return {kxkeys::Gui(kxkeys::GuiMain), kxkeys::WorkSpaceAlign, 2}; }
// 0 icons, 1 small icons, 2 list, 3 report.
inline TkxSetting<int> MainWorkSpaceStyle() { return {kxkeys::Gui(kxkeys::GuiMain), kxkeys::WorkSpaceStyle, 0}; }
inline TkxSetting<int> MainWorkSpaceSize() { return {kxkeys::Gui(kxkeys::GuiMain), kxkeys::WorkSpaceSize, 46}; }
// Left, top, right and bottom as four little-endian 32-bit integers.
inline TkxSetting<QByteArray> MainBarRect(const QString &bar)
{
    return {kxkeys::Gui(kxkeys::GuiMain), bar + QStringLiteral("Rect"), {}};
}
inline TkxSetting<bool> MainBarVisible(const QString &bar)
{
    return {kxkeys::Gui(kxkeys::GuiMain), bar + kxkeys::BarVisible, true};
}
inline TkxSetting<bool> MainBarFloat(const QString &bar)
{
    return {kxkeys::Gui(kxkeys::GuiMain), bar + kxkeys::BarFloat, false};
}

// When the news page was last seen: a date-time's eight bytes.
inline TkxSetting<QByteArray> NewKxInfoTime() { return {kxkeys::Root(), QStringLiteral("NewKxInfoTime"), {}}; }

// Window kinds of the layout records below, and their own values.
inline const QString GuiXlsSetup = QStringLiteral("XLSSETUP");
inline const QString GuiConnectionImport = QStringLiteral("CONNECTION");

// A column of one of the report setup's grids (named by the grid's prefix).
inline TkxSetting<int> XlsSetupColumn(const QString &grid, int column, int width)
{
    return {kxkeys::Gui(GuiXlsSetup), grid + QString::number(column), width};
}
// A column of the profile import dialog's list.
inline TkxSetting<int> ConnectionImportColumn(int column, int width)
{
    return {kxkeys::Gui(GuiConnectionImport), QStringLiteral("Col%1").arg(column), width};
}

// The colour dialog's custom colours: "ColorA=BBGGRR" under Color_A and on.
inline TkxSetting<QString> CustomColor(int index, const QString &fallback)
{
    return {kxkeys::Colors(), QStringLiteral("Color_") + QChar(u'A' + index), fallback};
}

// The performance window's snapshot count and its increments switch.
inline const QString GuiPerform = QStringLiteral("PERFORM");
inline TkxSetting<int> PerformLogCount() { return {kxkeys::Gui(GuiPerform), QStringLiteral("LogCount"), 10}; }
inline TkxSetting<bool> PerformIncrements() { return {kxkeys::Gui(GuiPerform), QStringLiteral("Inc"), false}; }

// The table window's constraint panel height (none stored: -1).
inline const QString GuiTable = QStringLiteral("TABLE");
inline TkxSetting<int> TableConstraintHeight() { return {kxkeys::Gui(GuiTable), QStringLiteral("ConstHeight"), -1}; }

// The debugger's bottom panel height and log width, beside its size.
inline const QString GuiDebug = QStringLiteral("DEBUG");
inline TkxSetting<int> DebugBottomHeight() { return {kxkeys::Gui(GuiDebug), QStringLiteral("BottomHeight"), 181}; }
inline TkxSetting<int> DebugLogWidth() { return {kxkeys::Gui(GuiDebug), QStringLiteral("LogWidth"), 160}; }

// The script runner's last file-dialog filter (in an area key of the
// window's kind, not its layout key).
inline const QString GuiExecScript = QStringLiteral("EXECSCRIPT");
inline TkxSetting<int> ExecScriptFilterIndex()
{
    return {kxkeys::Area(GuiExecScript), QStringLiteral("LastDialogFilterIndex"), 0};
}

// The stored-program run window's output pane height (none stored: 0).
inline const QString GuiExecProc = QStringLiteral("EXECPROC");
inline TkxSetting<int> ExecProcOutputHeight() { return {kxkeys::Gui(GuiExecProc), QStringLiteral("OutputHeight"), 0}; }

// The SQL window's builder pane and its pane heights.
inline const QString GuiSql = QStringLiteral("EXECSQL");
inline TkxSetting<bool> SqlShowBuild() { return {kxkeys::Gui(GuiSql), QStringLiteral("ShowBuild"), false}; }
inline TkxSetting<int> SqlEditorHeight() { return {kxkeys::Gui(GuiSql), QStringLiteral("SQLHeight"), 0}; }
inline TkxSetting<int> SqlBuildHeight() { return {kxkeys::Gui(GuiSql), QStringLiteral("BuildHeight"), 0}; }
inline TkxSetting<int> SqlDesignHeight() { return {kxkeys::Gui(GuiSql), QStringLiteral("DesignHeight"), 0}; }

// The query builder's table picker: which kinds it lists.
inline const QString GuiTableList = QStringLiteral("TABLELIST");
inline TkxSetting<bool> TableListShows(const QString &kind, bool shown)
{
    return {kxkeys::Gui(GuiTableList), QStringLiteral("Show") + kind, shown};
}

// The template browser's layout kind.
inline const QString GuiTemplate = QStringLiteral("TEMPLATE");

// The SQL editor frame (EDITOR area): its tool palette, the chosen conversion
// rule and the object tree's schema display.
inline TkxSetting<bool> EditorShowToolPalette()
{
    return {kxkeys::Area(QStringLiteral("EDITOR")), QStringLiteral("ShowToolPallete"), true};
}
inline TkxSetting<int> EditorToolPaletteIndex()
{
    return {kxkeys::Area(QStringLiteral("EDITOR")), QStringLiteral("ToolPalleteIndex"), 0};
}
inline TkxSetting<int> EditorRuleIndex() { return {kxkeys::Area(QStringLiteral("EDITOR")), QStringLiteral("ItemIndex"), 0}; }
inline TkxSetting<int> EditorSchemaDisplay()
{
    return {kxkeys::Area(QStringLiteral("EDITOR")), QStringLiteral("SchemaDisp"), 1};
}

// A user conversion rule of the editor frame (EDITOR\USER_RULE<slot>): its
// texts by value name ("RuleNm", "RowSt", ...) and its leading-space switch.
inline QString UserRuleKey(int slot)
{
    return kxkeys::Area(QStringLiteral("EDITOR")) + QStringLiteral("\\USER_RULE") + QString::number(slot);
}
inline TkxSetting<QString> UserRuleText(int slot, const QString &name) { return {UserRuleKey(slot), name, {}}; }
inline TkxSetting<bool> UserRuleHeadSpace(int slot) { return {UserRuleKey(slot), QStringLiteral("HdSpaceOn"), false}; }

} // namespace kxsettings
