#include "admin/loadtestfiles.h"

#include "platform/rtl/kxexception.h"

#include <QFile>
#include <QRegularExpression>

namespace kxloadtest {

namespace {

const QString kBreak = QStringLiteral("\r\n");
// The first line of a script written here. Its commands are kept as they
// were: untrimmed, with their own line breaks and final semicolons; a line
// of slashes inside a command carries one slash more.
const QString kExactMark = QStringLiteral("-- Kestrix DB load test commands");

QStringList splitLines(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    // A text ending with a line break has no further (empty) line.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// A line with the break that ended it (empty for a last line without one).
struct TLine
{
    QString text;
    QString end;
};

QList<TLine> splitKeepingBreaks(const QString &text)
{
    QList<TLine> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        const qsizetype breakSize =
            c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
        lines.append({text.mid(start, i - start), text.mid(i, breakSize)});
        i += breakSize - 1;
        start = i + 1;
    }
    if (start < text.size())
        lines.append({text.mid(start), QString()});
    return lines;
}

// A line that is nothing but slashes once trimmed: "/" ends a command, so a
// command's own such line is written with one slash more.
bool slashesOnly(const QString &trimmed)
{
    if (trimmed.isEmpty())
        return false;
    for (const QChar c : trimmed)
        if (c != QLatin1Char('/'))
            return false;
    return true;
}

qsizetype lineBreakAtEnd(const QString &text)
{
    if (text.endsWith(QLatin1String("\r\n")))
        return 2;
    return text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')) ? 1 : 0;
}

bool readAll(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

QStringList ParseScript(const QString &text)
{
    const QList<TLine> lines = splitKeepingBreaks(text);
    // A script of this writer keeps its commands exactly; any other is read
    // as a plain script whose lines are joined by CR LF.
    const bool exact = !lines.isEmpty() && lines.constFirst().text == kExactMark;
    QStringList commands;
    QStringList block;  // the lines of the command, each with its break
    const auto close = [&] {
        QString command;
        for (qsizetype i = 0; i < block.size(); ++i)
            command += block.at(i) + (i + 1 < block.size() && !exact ? kBreak : QString());
        // The break after a command's last line is the writer's.
        if (exact && !block.isEmpty())
            command.chop(lineBreakAtEnd(command));
        if (!command.trimmed().isEmpty())
            commands.append(command);
        block.clear();
    };
    for (qsizetype i = exact ? 1 : 0; i < lines.size(); ++i) {
        const TLine &line = lines.at(i);
        const QString trimmed = line.text.trimmed();
        if (trimmed == QLatin1String("/")) {
            close();
        } else if (!exact) {
            block.append(line.text);
        } else {
            QString text = line.text;
            // A command's own line of slashes was written with one slash more.
            if (slashesOnly(trimmed))
                text.remove(text.indexOf(QLatin1Char('/')), 1);
            block.append(text + line.end);
        }
    }
    close();
    return commands;
}

QStringList ParseTrace(const QString &text)
{
    const QStringList lines = splitLines(text);
    QStringList commands;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QLatin1String("=====================")
            || !lines[i + 1].startsWith(QLatin1String("PARSING IN CURSOR ")))
            continue;
        QStringList statement;
        qsizetype j = i + 2;
        for (; j < lines.size() && lines[j] != QLatin1String("END OF STMT"); ++j)
            statement.append(lines[j]);
        commands.append(statement.join(kBreak));
        i = j;
    }
    return commands;
}

QStringList LoadScriptFile(const QString &path, const TkxEncoding &encoding)
{
    QByteArray bytes;
    if (!readAll(path, &bytes))
        return {};
    const QByteArray bom = encoding.preamble();
    if (!bom.isEmpty() && bytes.startsWith(bom))
        bytes.remove(0, bom.size());
    return ParseScript(encoding.decode(bytes));
}

QStringList LoadTraceFile(const QString &path)
{
    QByteArray bytes;
    if (!readAll(path, &bytes))
        return {};
    TkxEncoding encoding(TkxEncodingKind::Utf8);
    for (TkxEncodingKind kind : {TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE, TkxEncodingKind::Utf16BE}) {
        const QByteArray bom = TkxEncoding(kind).preamble();
        if (bytes.startsWith(bom)) {
            encoding = TkxEncoding(kind);
            bytes.remove(0, bom.size());
            break;
        }
    }
    return ParseTrace(encoding.decode(bytes));
}

QString ScriptText(const QStringList &commands)
{
    QString script = kExactMark + kBreak;
    for (const QString &command : commands) {
        const QString trimmed = command.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("/"))
            continue;
        for (const TLine &line : splitKeepingBreaks(command)) {
            QString text = line.text;
            if (slashesOnly(text.trimmed()))
                text.insert(text.indexOf(QLatin1Char('/')), QLatin1Char('/'));
            script += text + line.end;
        }
        script += kBreak + QStringLiteral("/") + kBreak;
    }
    return script;
}

TkxFileSave ScriptFile(const QString &path, const QStringList &commands, const TkxEncoding &encoding)
{
    return {path, encoding.encode(ScriptText(commands)), {}};
}

void CheckScriptFileSaved(const QString &path, const TkxFileSaved &saved)
{
    if (!saved.Saved)
        throw Exception(QStringLiteral("ファイルに書き込めません: %1\r\n%2").arg(path, saved.Error));
}

} // namespace kxloadtest
