// User commands without a widget: the command files of the per-user
// application-data folder (USERCMD/<name>.cmd, KXDOC documents with the
// content element USERCMD), the order in which the menus list them, and the
// statement a command runs for one object of the object list. Also the
// report definitions (xlsdef/<name>.def) as the report menus list them.
#pragma once

#include "core/kxdoc.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// AppDataDir + "USERCMD/".
QString UserCommandFolder();

struct TUserCommandEntry
{
    QString Name; // the file's base name
    int Seq = 0;
    QKeySequence Shortcut;

    bool operator==(const TUserCommandEntry &) const = default;
};

// Every command file of the folder (no hidden files, no folders) as the menus
// list it: sorted by name ignoring letter case, then put in order of the
// sequence numbers by an exchange pass (which does not keep the name order
// among equal numbers). A file that cannot be read, is not XML or is of a
// version this program does not read is listed with sequence 0 and no
// shortcut. A missing folder lists nothing.
QList<TUserCommandEntry> ReadUserCommandList(const QString &folder);
// That order for entries listed otherwise.
void SortUserCommandEntries(QList<TUserCommandEntry> &entries);

// One command file's values (USERCMD element of a KXDOC document).
struct TUserCommand
{
    int Seq = 0;            // the menus list commands by it
    int ShortcutCode = 0;   // the 16-bit key code of platform/rtl/shortcuts.h; 0 none
    bool Dialog = false;    // ask before running
    bool SQLWindow = false; // run in a new SQL window
    bool Error = false;     // go on past errors without a word
    QString SQL;            // lines joined by CR LF, ending with a line break

    bool operator==(const TUserCommand &) const = default;
};

// The command of the file folder + name + ".cmd" (the name matched ignoring
// case); none when the file cannot be read or is refused.
std::optional<TUserCommand> ReadUserCommand(const QString &folder, const QString &name);
// The same with the reason a file was refused; command keeps its defaults
// for what the file does not hold.
TKxDocStatus LoadUserCommand(const QString &folder, const QString &name, TUserCommand &command);
// Writes the command file (NAME is the name as typed); false with the reason
// when nothing was written.
bool SaveUserCommand(const QString &folder, const QString &name, const TUserCommand &command,
                     QString *error = nullptr);

// The statement for one object: "&NAME", "&OWNER", "&TYPE", "&0" and "&n"
// (n from 1 to the number of sub-items minus 1), ignoring case, replaced by
// the caption (name), sub-item 0 (owner), sub-item 1 (type), the caption and
// sub-item n-1. One pass over the command's own text: where several match at
// one place the first of that order wins, and "&n" with the highest n (so
// "&10" before "&1"); a value put in is never scanned again. Unsafe is set
// when a value put in holds a quote, ";", "--", "/*" or a backslash: such a
// statement is not run, since a name must never change its shape.
struct TCommandStatement
{
    QString SQL;
    bool Unsafe = false;
};
TCommandStatement CommandStatementFor(const QString &sql, const QString &caption, const QStringList &subItems);

// AppDataDir + "xlsdef/".
QString ReportDefinitionFolder();

struct TReportMenuEntry
{
    QString Name;
    // The report kind for the report command: OUTPUTTYPE + 1 for a TYPE of a
    // single-object report (a report-heading word other than OBJECT), else 0
    // (also for a file that cannot be read or is refused).
    int Tag = 0;

    bool operator==(const TReportMenuEntry &) const = default;
};
// The report definitions of the folder, sorted by name ignoring letter case.
QList<TReportMenuEntry> ReadReportMenuList(const QString &folder);

// The error of an object whose values were refused.
QString UnsafeCommandValueMessage();
