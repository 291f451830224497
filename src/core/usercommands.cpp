/*
 * Reads, orders and writes the user command files, lists the report definitions, and builds the
 * statement a command runs for one object. The command list is gathered file by file and then
 * ordered by SortUserCommandEntries. LoadUserCommand and SaveUserCommand use the same element
 * names, so a rename has to be made in both, and in the list reader for SEQ and SHORTCUT.
 * CommandStatementFor touches no file: it fills in the placeholders and reports doubtful values,
 * leaving it to the caller not to run the result.
 */
#include "core/usercommands.h"

#include "core/kxdoc.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "platform/rtl/shortcuts.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString UserCommandFolder()
{
    // Joined without a separator, so AppDataDir has to end with one.
    return AppDataDir + QStringLiteral("USERCMD/");
}

namespace usercommands_cpp {

const QString kContent = QStringLiteral("USERCMD");

const QString kExt = QStringLiteral(".cmd");

// Looks for marks that can end a quoted text, start another statement, open a comment or act as an
// escape. A single "-" or "/" is let through: "A-B" passes, while "A--B" is flagged.
bool unsafeValue(const QString &value)
{
    return value.contains(QLatin1Char('\'')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(';'))
           || value.contains(QLatin1String("--")) || value.contains(QLatin1String("/*"))
           || value.contains(QLatin1Char('\\'));
}

} // namespace usercommands_cpp

QString ReportDefinitionFolder()
{
    return AppDataDir + QStringLiteral("xlsdef/");
}

QList<TReportMenuEntry> ReadReportMenuList(const QString &folder)
{
    QList<TReportMenuEntry> list;
    const QString ext = QStringLiteral(".def");
    for (const QString &name : KxDocNames(folder, ext)) {
        TReportMenuEntry entry{name, 0};
        const TKxDocFile doc = ReadKxDoc(KxDocPath(folder, name, ext), QStringLiteral("XLSDEF"));
        if (doc.Status == TKxDocStatus::Read && doc.Content) {
            const QString type = doc.Content->Text(QStringLiteral("TYPE"));
            // Adding 1 keeps 0 free for entries without a report kind: OUTPUTTYPE 0 gives Tag 1.
            if (!type.isEmpty() && IndexOfReportHeading(type, 1) != 0)
                entry.Tag = doc.Content->Integer(QStringLiteral("OUTPUTTYPE")) + 1;
        }
        list << entry;
    }
    return list;
}

QList<TUserCommandEntry> ReadUserCommandList(const QString &folder)
{
    QList<TUserCommandEntry> list;
    for (const QString &name : KxDocNames(folder, usercommands_cpp::kExt)) {
        TUserCommandEntry entry;
        entry.Name = name;
        const TKxDocFile doc = ReadKxDoc(KxDocPath(folder, name, usercommands_cpp::kExt), usercommands_cpp::kContent);
        if (doc.Status == TKxDocStatus::Read && doc.Content) {
            entry.Seq = doc.Content->Integer(QStringLiteral("SEQ"));
            // The list turns the stored code into a key sequence, while LoadUserCommand keeps the
            // bare number, so a save writes back the same code.
            entry.Shortcut = CodeToShortCut(doc.Content->Integer(QStringLiteral("SHORTCUT")));
        }
        list << entry;
    }
    SortUserCommandEntries(list);
    return list;
}

// Sorting by name first gives the exchange pass a fixed starting order, on which its result
// depends. With A, B and C numbered 2, 2 and 1, the pass swaps A with C and ends as C, B, A; a
// stable sort by number would give C, A, B. Replacing the pass would therefore reorder menus.
void SortUserCommandEntries(QList<TUserCommandEntry> &entries)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const TUserCommandEntry &a, const TUserCommandEntry &b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
    // The exchange pass of the menus: it decides the order among equal numbers.
    for (qsizetype i = 0; i + 1 < entries.size(); ++i)
        for (qsizetype j = i + 1; j < entries.size(); ++j)
            if (entries.at(j).Seq < entries.at(i).Seq)
                entries.swapItemsAt(i, j);
}

std::optional<TUserCommand> ReadUserCommand(const QString &folder, const QString &name)
{
    TUserCommand command;
    // Every status but Read becomes an empty result; a caller that has to tell the reason uses
    // LoadUserCommand.
    if (LoadUserCommand(folder, name, command) != TKxDocStatus::Read)
        return std::nullopt;
    return command;
}

TKxDocStatus LoadUserCommand(const QString &folder, const QString &name, TUserCommand &command)
{
    // Tested before the name becomes part of a path; a refused name is reported as Missing and
    // command is left untouched.
    if (!IsPlainDocumentName(name))
        return TKxDocStatus::Missing;
    const TKxDocFile doc = ReadKxDoc(KxDocPath(folder, name, usercommands_cpp::kExt), usercommands_cpp::kContent);
    // With any other status command stays as the caller passed it.
    if (doc.Status == TKxDocStatus::Read && doc.Content) {
        const TKxDocElement &c = *doc.Content;
        command.Seq = c.Integer(QStringLiteral("SEQ"));
        command.ShortcutCode = c.Integer(QStringLiteral("SHORTCUT"));
        command.Dialog = c.Boolean(QStringLiteral("DIALOG"));
        command.SQLWindow = c.Boolean(QStringLiteral("SQLWINDOW"));
        command.Error = c.Boolean(QStringLiteral("ERROR"));
        command.SQL = c.Text(QStringLiteral("SQL"));
    }
    return doc.Status;
}

bool SaveUserCommand(const QString &folder, const QString &name, const TUserCommand &command, QString *error)
{
    TKxDocElement content;
    content.Name = usercommands_cpp::kContent;
    content.Set(QStringLiteral("SEQ"), command.Seq);
    // Stored for the record only: LoadUserCommand does not read it back, and the lists take the
    // name from the file.
    content.Set(QStringLiteral("NAME"), name);
    content.Set(QStringLiteral("SHORTCUT"), command.ShortcutCode);
    content.SetBoolean(QStringLiteral("DIALOG"), command.Dialog);
    content.SetBoolean(QStringLiteral("SQLWINDOW"), command.SQLWindow);
    content.SetBoolean(QStringLiteral("ERROR"), command.Error);
    content.Set(QStringLiteral("SQL"), command.SQL);
    return WriteKxDoc(folder, name, usercommands_cpp::kExt, content, error);
}

// Placeholders match as plain prefixes, with no check for the end of a word, so "&NAMES" becomes
// the caption followed by "S". An owner or type absent from subItems is replaced by nothing.
TCommandStatement CommandStatementFor(const QString &sql, const QString &caption, const QStringList &subItems)
{
    // At each "&" the placeholders are tried in their order of precedence
    // (so "&10" wins over "&1"); the text is read once, left to right, and
    // a value put in is never read again: a name such as "&OWNER" stays
    // that name.
    QList<QPair<QString, QString>> placeholders{{QStringLiteral("&NAME"), caption},
                                                {QStringLiteral("&OWNER"), subItems.value(0)},
                                                {QStringLiteral("&TYPE"), subItems.value(1)},
                                                {QStringLiteral("&0"), caption}};
    // Counts down so that longer numbers are tried first. Three sub-items give "&2" for item 1 and
    // "&1" for item 0, and the last item has no number; "&10" then matches "&1" and leaves the "0"
    // as text.
    for (qsizetype n = subItems.size() - 1; n >= 1; --n)
        placeholders.append({QStringLiteral("&") + QString::number(n), subItems.at(n - 1)});
    TCommandStatement result;
    result.SQL.reserve(sql.size());
    qsizetype i = 0;
    while (i < sql.size()) {
        const qsizetype amp = sql.indexOf(QLatin1Char('&'), i);
        if (amp < 0) {
            result.SQL += QStringView(sql).mid(i);
            break;
        }
        result.SQL += QStringView(sql).mid(i, amp - i);
        // Provisionally steps past the "&" alone; a match below moves i further.
        i = amp + 1;
        const QStringView rest = QStringView(sql).mid(amp);
        for (const auto &[placeholder, value] : std::as_const(placeholders)) {
            if (rest.startsWith(placeholder, Qt::CaseInsensitive)) {
                result.SQL += value;
                // Once set, the flag stays set, and the replacing goes on to the end of the text.
                result.Unsafe = result.Unsafe || usercommands_cpp::unsafeValue(value);
                // Advances by the placeholder's length in the command text, not by the value's,
                // which is why an "&" inside a value is not looked at.
                i = amp + placeholder.size();
                break;
            }
        }
        // Each placeholder has at least two characters, so an unmoved i means that none matched
        // and the "&" is ordinary text. In "&&1" the first "&" is kept and the second begins "&1".
        if (i == amp + 1)
            result.SQL += QLatin1Char('&');
    }
    return result;
}

QString UnsafeCommandValueMessage()
{
    // Names the same marks that unsafeValue tests, so a change to one calls for a change to the
    // other.
    return QStringLiteral("置換する値に引用符、;、--、/*、\\ のいずれかが含まれているため、実行しませんでした。");
}
