#include "admin/loadtestfiles.h"

#include "platform/rtl/kxexception.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace kxloadtest {

namespace {

const QString kBreak = QStringLiteral("\r\n");

QStringList splitLines(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    // A text ending with a line break has no further (empty) line.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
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
    QStringList commands;
    QStringList block;
    const auto close = [&] {
        const QString command = block.join(kBreak);
        if (!command.trimmed().isEmpty())
            commands.append(command);
        block.clear();
    };
    for (const QString &line : splitLines(text)) {
        if (line.trimmed() == QLatin1String("/"))
            close();
        else
            block.append(line);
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
    QString script;
    for (const QString &command : commands) {
        QString text = command.trimmed();
        if (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        if (text.isEmpty() || text == QLatin1String("/"))
            continue;
        script += splitLines(text).join(kBreak) + kBreak + QStringLiteral("/") + kBreak;
    }
    return script;
}

void WriteScriptFile(const QString &path, const QStringList &commands, const TkxEncoding &encoding)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("ファイルに書き込めません: %1\r\n%2").arg(path, file.errorString()));
    file.write(encoding.encode(ScriptText(commands)));
    if (!file.commit())
        throw Exception(QStringLiteral("ファイルに書き込めません: %1\r\n%2").arg(path, file.errorString()));
}

} // namespace kxloadtest
