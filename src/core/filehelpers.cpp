#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "platform/sql/kxsqllexer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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
        const QString candidate = base + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + ext;
        if (!filehelpers::exists(candidate))
            return candidate;
    }
}

QString PromptForWorkbookFile(const QString &name)
{
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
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

QString WithoutTrailingSeparator(QString text)
{
    if (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    return text;
}

void RemoveBlankLines(QStringList &lines, bool nullLine)
{
    if (!nullLine || !lines.contains(QString()))
        return;
    // An empty line inside a literal or quoted name is part of its value;
    // inside a routine body only the body's own literals count.
    const QString text = lines.join(QLatin1Char('\n'));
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
        const bool inside = q < quoted.size() && quoted.at(q).first < at && at < quoted.at(q).second;
        if (!line.isEmpty() || inside)
            kept.append(line);
        at += line.size() + 1;
    }
    lines = kept;
}

void RemoveBlankLines(QStringList &lines)
{
    RemoveBlankLines(lines, ScriptOption.NullLine);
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

