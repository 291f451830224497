/*
 * Keeps the WHERE history of one object in its own ini file, one numbered key per line. Both
 * directions build the file name the same way, so a list saved under a schema and name is found
 * again by a load with the same folder. A save rewrites the numbering from zero and then drops the
 * keys it did not write. The short overloads fill in the folder and encoding from the application
 * options.
 */
#include "core/wherehistory.h"
#include "core/filehelpers.h"
#include "core/kxinifile.h"
#include "core/kxoption.h"
#include "platform/rtl/kxexception.h"

#include <QDir>

namespace wherehistory {

const QString section = QStringLiteral("WHERE");

// Pads to two digits, so 7 gives "07" and 12 gives "12".
QString key(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

void makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("フォルダを作成できません: %1").arg(folder));
}

} // namespace wherehistory

QString WhereHistoryFileName(const QString &folder, const QString &schema, const QString &name)
{
    return QDir(folder).filePath(ValidFileName(schema + QLatin1Char('.') + name + QStringLiteral(".ini")));
}

void LoadWhereHistory(const QString &folder, const TkxEncoding &encoding, const QString &schema,
                      const QString &name, QStringList &lines)
{
    lines.clear();
    // Without a work folder (no program was started) there is no history.
    if (name.isEmpty() || folder.isEmpty())
        return;
    // The result is ignored here, as a load only needs to find nothing; a save goes through
    // makeFolder, which raises.
    QDir().mkpath(folder);
    const TkxIniFile ini(WhereHistoryFileName(folder, schema, name), encoding);
    for (int i = 0; i < WhereHistoryMax; ++i) {
        // Empty values are skipped, so gaps close up: keys "00" and "02" load as two lines, and
        // the next save stores them as "00" and "01".
        const QString value = ini.ReadString(wherehistory::section, wherehistory::key(i));
        if (!value.isEmpty())
            lines.append(value);
    }
}

void SaveWhereHistory(const QString &folder, const TkxEncoding &encoding, const QString &schema,
                      const QString &name, const QStringList &lines)
{
    if (name.isEmpty() || folder.isEmpty())
        return;
    wherehistory::makeFolder(folder);
    TkxIniFile ini(WhereHistoryFileName(folder, schema, name), encoding);
    const int count = int(qMin<qsizetype>(lines.size(), WhereHistoryMax));
    QStringList written;
    for (int i = 0; i < count; ++i) {
        ini.WriteString(wherehistory::section, wherehistory::key(i), lines[i]);
        written.append(wherehistory::key(i));
    }
    // Saving three lines over five stored ones deletes "03" and "04" here.
    for (const QString &k : ini.ReadSection(wherehistory::section))
        if (!written.contains(k, Qt::CaseInsensitive))
            ini.DeleteKey(wherehistory::section, k);
    ini.UpdateFile();
}

void LoadWhereHistory(const QString &schema, const QString &name, QStringList &lines)
{
    LoadWhereHistory(AppOption.TempDir, GetOptionEncoding(), schema, name, lines);
}

void SaveWhereHistory(const QString &schema, const QString &name, const QStringList &lines)
{
    SaveWhereHistory(AppOption.TempDir, GetOptionEncoding(), schema, name, lines);
}
