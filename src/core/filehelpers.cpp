/*
 * Gathers stateless helpers for file names, variant conversion, script lines and text positions.
 * The file-name helpers share one rule for where the name part and its extension begin, so a
 * period in a folder name is not taken for an extension. PromptForWorkbookFile builds on the
 * unique-name search before it opens the dialog. The overloads without an explicit option read
 * AppOption or ScriptOption and pass the value on.
 */
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/sql/kxsqllexer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <climits>
#include <cmath>

namespace filehelpers {

// The name part of a path written with either separator.
qsizetype namePartStart(const QString &fileName)
{
    return qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1;
}

// Position of the extension's period in the name part, or -1.
qsizetype extensionStart(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // For "a.b/c" the period is at 1 but the name starts at 4, so there is no extension. With no
    // period at all, -1 is below every start and also gives -1.
    return dot >= namePartStart(fileName) ? dot : -1;
}

bool exists(const QString &fileName)
{
    return QFileInfo::exists(fileName);
}

} // namespace filehelpers

QString ValidFileName(const QString &fileName)
{
    QString s = fileName;
    s.remove(QRegularExpression(QStringLiteral("[/*?\\\\:<>\"|]")));
    return s;
}

QString GetUniqueFileName(const QString &fileName)
{
    if (!filehelpers::exists(fileName))
        return fileName;
    const qsizetype dot = filehelpers::extensionStart(fileName);
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot);
    // Past 99 the number simply grows: the caller writes to the name returned.
    for (int n = 1;; ++n) {
        // The number is padded to two digits: "book.xlsx" gives "book01.xlsx", then "book02.xlsx",
        // and after 99 "book100.xlsx". It is formatted apart from base, so a "%1" in the file name
        // is not replaced.
        const QString candidate = base + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + ext;
        if (!filehelpers::exists(candidate))
            return candidate;
    }
}

QString PromptForWorkbookFile(const QString &name)
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    // The folder and name are joined as they stand, so ExcelDir has to end with a separator.
    request.fileName = GetUniqueFileName(AppOption.ExcelDir + name);
    request.filter = ExcelFileFilter + QStringLiteral("|すべてのファイル(*.*)|*.*");
    request.overwritePrompt = true;
    return PromptForFile(request) ? request.fileName : QString();
}

bool HasKnownFileExt(const QString &fileName)
{
    static const QStringList known{
        ".doc", ".docx", ".docm", ".xls", ".xlsx", ".xlsm", ".ppt", ".pptx", ".pptm", ".mdb", ".accdb",
        ".txt", ".pdf", ".csv", ".html", ".htm", ".asp", ".xml", ".css", ".wav", ".wma", ".mp3", ".ogg",
        ".m4a", ".cda", ".bmp", ".gif", ".jpeg", ".jpg", ".tiff", ".tif", ".png", ".wmv", ".avi", ".mpeg",
        ".mpg", ".vob", ".ogm", ".mov", ".rm", ".divx", ".lzh", ".zip", ".exe", ".com", ".bat", ".dll",
        ".ini", ".sql", ".dmp", ".log", ".lst", ".kxmcr"};
    const qsizetype dot = filehelpers::extensionStart(fileName);
    return dot >= 0 && known.contains(fileName.mid(dot).toLower());
}

QString GetShortDirName(const QString &dir)
{
    const QFileInfo info(dir);
    if (dir.isEmpty() || !info.isDir())
        return QString();
    // The root folder already ends in "/", hence the test before one is added.
    QString path = info.absoluteFilePath();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString WithoutTrailingSeparator(QString text)
{
    if (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    return text;
}

double NvlFloat(const QVariant &v, double defaultValue)
{
    // Checked before isNull(), because an invalid variant also counts as null and would otherwise
    // get the default.
    if (!v.isValid())
        return 0;
    if (v.isNull())
        return defaultValue;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : defaultValue;
}

int NvlInt(const QVariant &v, int defaultValue)
{
    if (!v.isValid())
        return 0;
    if (v.isNull())
        return defaultValue;
    // True becomes -1, not 1, so callers should compare with 0.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    bool ok = false;
    double d;
    // Text has to be a whole number: " 12 " gives 12, while "1.5" does not parse and gives the
    // default.
    if (v.typeId() == QMetaType::QString) {
        const qlonglong l = v.toString().trimmed().toLongLong(&ok);
        d = double(l);
    } else {
        d = v.toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        return defaultValue;
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    d = std::nearbyint(d); // halves to the even neighbour
    // Checked while still a double, since converting an out-of-range double to int is undefined.
    if (d < double(INT_MIN) || d > double(INT_MAX))
        return defaultValue;
    return int(d);
}

QDateTime NvlDateTime(const QVariant &v, const QDateTime &defaultValue)
{
    if (!v.isValid())
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    if (v.isNull())
        return defaultValue;
    const QDateTime dt = v.toDateTime();
    return dt.isValid() ? dt : defaultValue;
}

QVariant IfVariant(bool flag, const QVariant &a, const QVariant &b)
{
    return flag ? a : b;
}

void RemoveBlankLines(QStringList &lines, bool nullLine)
{
    if (!nullLine || !lines.contains(QString()))
        return;
    // An empty line inside a literal or quoted name is part of its value;
    // inside a routine body only the body's own literals count.
    const QString text = lines.join(QLatin1Char('\n'));
    // Half-open ranges of the quoted tokens, as offsets into the joined text. The single forward
    // pass below relies on their ascending order.
    QList<QPair<qsizetype, qsizetype>> quoted;
    for (const TkxSQLToken &t : KxSQLOpaqueTokens(text))
        if (t.isQuoted())
            quoted.append({t.start, t.end()});
    QStringList kept;
    kept.reserve(lines.size());
    qsizetype at = 0; // where the line starts in text
    qsizetype q = 0;
    for (const QString &line : std::as_const(lines)) {
        while (q < quoted.size() && quoted.at(q).second <= at)
            ++q;
        // For the lines "a '", "", "b'", "" the literal covers 2 to 7. The first empty line starts
        // at 4 and is kept; the last starts at 8 and is dropped.
        const bool inside = q < quoted.size() && quoted.at(q).first < at && at < quoted.at(q).second;
        if (!line.isEmpty() || inside)
            kept.append(line);
        // The extra 1 is the line feed that join() put between lines.
        at += line.size() + 1;
    }
    lines = kept;
}

void RemoveBlankLines(QStringList &lines)
{
    RemoveBlankLines(lines, ScriptOption.NullLine);
}

QString GetDefaultDateTimeText(const QString &dateFormat)
{
    const QString time = QStringLiteral(" 00:00:00");
    if (dateFormat == QLatin1String("yy/MM/dd"))
        return QStringLiteral("00/01/01") + time;
    if (dateFormat == QLatin1String("MM/dd/yy") || dateFormat == QLatin1String("dd/MM/yy"))
        return QStringLiteral("01/01/00") + time;
    if (dateFormat == QLatin1String("MM/dd/yyyy") || dateFormat == QLatin1String("dd/MM/yyyy"))
        return QStringLiteral("01/01/2000") + time;
    return QStringLiteral("2000/01/01") + time;
}

QString GetDefaultDateTimeText()
{
    return GetDefaultDateTimeText(AppOption.DateFormat);
}

QString CopyRange(const QString &s, int fromPos, int toPos)
{
    // Both ends count, so positions 2 to 4 of "abcdef" give three characters, "bcd".
    const int count = toPos - fromPos + 1;
    if (count <= 0)
        return QString();
    return s.mid(qMax(fromPos, 1) - 1, count);
}

int AnsiPosFrom(const QString &subStr, const QString &s, int startPos)
{
    if (subStr.isEmpty())
        return 0;
    qsizetype from = 0;
    if (startPos > 0) {
        // A position counted from 1 is, as an index from 0, the character after it: "ab" in "abab"
        // with startPos 1 is sought from index 1 and found at 3.
        from = startPos;
        if (startPos <= s.size() && s.at(startPos - 1).isHighSurrogate())
            ++from;
    }
    if (from > s.size())
        return 0;
    return int(s.indexOf(subStr, from) + 1);
}

QString TrimBlanks(const QString &s)
{
    auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ');
    };
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool StrInArray(const QString &s, const QStringList &values)
{
    return values.contains(s, Qt::CaseSensitive);
}
