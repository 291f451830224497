/*
 * Turns a template file into lines, indexes its group and title lines as nodes, and assembles the
 * text a node shows. ReadFile decodes and splits, SetLines builds the nodes from the lines, and
 * GetTemplateText and Filtered work on both, so SetLines has to run first. Lines are addressed by
 * their index in m_lines, which ties the nodes to the list they were built from.
 */
#include "sqlwindow/templatetext.h"

#include "core/encodings.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFile>

namespace templatetext_cpp {

const QString kGroup = QStringLiteral("%%%");
const QString kTemplate = QStringLiteral("【 ");
const QString kTitleEnd = QStringLiteral(" 】");

bool isBodyEnd(const QString &line)
{
    return line.startsWith(kTemplate) || line.startsWith(kGroup);
}

} // namespace templatetext_cpp

using namespace templatetext_cpp;

QStringList TkxTemplateLibrary::ReadFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイル %1 を開けません。%2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    const QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = TkxEncoding(TkxEncodingKind::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = TkxEncoding(TkxEncodingKind::Utf16BE).decode(bytes.mid(2));
    else
        text = TkxEncoding(TkxEncodingKind::Ansi).decode(bytes);
    // CRLF goes first; a lone CR replaced earlier would turn one line end into two. "a\r\nb\r\n"
    // becomes "a", "b" and an empty last piece, which is dropped below.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TkxTemplateLibrary::Versions(const QString &folder)
{
    QStringList names;
    for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.tpl")}, QDir::Files, QDir::Name))
        names << info.completeBaseName();
    // Sorted again without the extension: "9-1.tpl" comes before "9.tpl" because '-' is below '.',
    // but "9" comes before "9-1".
    names.sort();
    return names;
}

void TkxTemplateLibrary::SetLines(const QStringList &lines)
{
    m_lines = lines;
    m_nodes.clear();
    bool inGroup = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        if (line.startsWith(kGroup)) {
            m_nodes.append({true, line.mid(3), i, 0});
            inGroup = true;
        } else if (line.startsWith(kTemplate)) {
            m_nodes.append({false, TitleOf(line), i, inGroup ? 1 : 0});
        }
    }
}

QString TkxTemplateLibrary::TitleOf(const QString &line)
{
    // For "【 A 】" the end is found at 3 and mid(2, 1) gives "A".
    const qsizetype end = line.indexOf(kTitleEnd, 2);
    return end < 0 ? QString() : line.mid(2, end - 2);
}

int TkxTemplateLibrary::lineOfTitle(const QString &title) const
{
    for (const Node &node : m_nodes)
        if (!node.group && node.caption == title)
            return node.line;
    return -1;
}

void TkxTemplateLibrary::collect(int titleLine, QList<int> &collected) const
{
    // Entered before the body is read, so templates that name each other end the recursion; the
    // order of this list is the order shown.
    collected << titleLine;
    for (int i = titleLine + 1; i < m_lines.size() && !isBodyEnd(m_lines.at(i)); ++i) {
        const QString &line = m_lines.at(i);
        // The search resumes one character after the '<', not after the '>': in "a < b <X>" the
        // first '<' yields " b <X", which is no title, and the second finds X.
        for (qsizetype open = line.indexOf(QLatin1Char('<')); open >= 0; open = line.indexOf(QLatin1Char('<'), open + 1)) {
            const qsizetype close = line.indexOf(QLatin1Char('>'), open + 1);
            if (close < 0)
                break;
            const int target = lineOfTitle(line.mid(open + 1, close - open - 1));
            if (target >= 0 && !collected.contains(target))
                collect(target, collected);
        }
    }
}

QStringList TkxTemplateLibrary::GetTemplateText(const Node &node) const
{
    QStringList text;
    if (node.level == 0)
        return text;
    // A later template with the same title resolves to the first one's line here, so both show the
    // same text.
    const int first = lineOfTitle(node.caption);
    if (first < 0)
        return text;
    QList<int> collected;
    collect(first, collected);
    for (int titleLine : std::as_const(collected)) {
        text << m_lines.at(titleLine);
        for (int i = titleLine + 1; i < m_lines.size() && !isBodyEnd(m_lines.at(i)); ++i)
            text << m_lines.at(i);
    }
    return text;
}

QList<TkxTemplateLibrary::Node> TkxTemplateLibrary::Filtered(const QString &word) const
{
    const QString find = word.trimmed();
    if (find.isEmpty())
        return m_nodes;
    QList<Node> kept;
    // A match in a template that is named by this one counts too, since the assembled text is
    // searched.
    for (const Node &node : m_nodes)
        if (node.level == 0 || GetTemplateText(node).join(QLatin1Char('\n')).contains(find))
            kept << node;
    return kept;
}
