// Every key path of the settings store, and the value names that more than
// one window uses, in one place. Paths are absolute ("\Software\...") below
// RegistryRoot; windows open them with a TkxRegistry of their own.
#pragma once

#include <QString>

namespace kxkeys {

// Root of the program's settings: the program options and the area keys.
inline QString Root()
{
    return QStringLiteral("\\Software\\Brellwick\\KXP24R");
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
