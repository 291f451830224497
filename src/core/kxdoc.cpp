/*
 * Keeps named XML documents as files in a folder: a KXDOC root with a version around one content
 * element. WriteKxDoc checks the name and the values, writes the element tree to a replacing file
 * and commits it; ReadKxDoc turns the content element and its direct children back into
 * TKxDocElement values. Lookup, writing and removal share sameNameFiles, so names that differ only
 * in letter case count as one document.
 */
#include "core/kxdoc.h"

#include "core/replacingfile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <filesystem>

namespace kxdoc_cpp {

const QString Root = QStringLiteral("KXDOC");
const QString VersionAttribute = QStringLiteral("KXDOC-VERSION");

// The reader must stand on a start element and is not moved; the caller walks the children and
// sets Children itself.
TKxDocElement elementOf(const QXmlStreamReader &xml)
{
    TKxDocElement element;
    element.Name = xml.name().toString();
    for (const QXmlStreamAttribute &a : xml.attributes())
        element.Attributes.append({a.qualifiedName().toString(), a.value().toString()});
    return element;
}

// XML 1.0 has no way to hold other control characters, NUL or a lone half of
// a surrogate pair, not even as a character reference.
bool isXmlText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            // A pair such as D83D DE00 passes and both units are consumed; D83D at the end of the
            // text or before an ordinary letter fails.
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c) || (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE
                   || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

// Checks the attribute values through the whole tree. Element and attribute names are not tested,
// so the caller has to supply valid XML names.
bool isXmlElement(const TKxDocElement &element)
{
    for (const auto &[name, value] : element.Attributes)
        if (!isXmlText(value))
            return false;
    return std::all_of(element.Children.begin(), element.Children.end(), isXmlElement);
}

// Writes any depth, but ReadKxDoc keeps only the content element's direct children, so data nested
// deeper does not come back.
void writeElement(QXmlStreamWriter &xml, const TKxDocElement &element)
{
    xml.writeStartElement(element.Name);
    for (const auto &[name, value] : element.Attributes)
        xml.writeAttribute(name, value);
    for (const TKxDocElement &child : element.Children)
        writeElement(xml, child);
    xml.writeEndElement();
}

// The folder's files named as the document in any letter case.
QStringList sameNameFiles(const QString &folder, const QString &fileName)
{
    QStringList files;
    // Comparing the listed names gives the same answer whether or not the file system itself
    // distinguishes case.
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            files << entry;
    return files;
}

bool sameFile(const QString &a, const QString &b)
{
    // With an error code the call does not throw; a path that cannot be examined counts as a
    // different file.
    std::error_code error;
    return std::filesystem::equivalent(a.toStdU16String(), b.toStdU16String(), error) && !error;
}

} // namespace kxdoc_cpp

QString TKxDocElement::Text(const QString &name, const QString &def) const
{
    for (const auto &[key, value] : Attributes)
        if (key == name)
            return value;
    return def;
}

int TKxDocElement::Integer(const QString &name, int def) const
{
    bool ok = false;
    // Surrounding blanks are allowed, so " 12 " gives 12, while "1.5", "abc" or a number too large
    // for int gives def.
    const int value = Text(name).trimmed().toInt(&ok);
    return ok ? value : def;
}

bool TKxDocElement::Boolean(const QString &name, bool def) const
{
    bool ok = false;
    // Flags are stored as numbers: 0 is false and any other integer true, but the word "true" is
    // no number and gives def.
    const int value = Text(name).trimmed().toInt(&ok);
    return ok ? value != 0 : def;
}

// Appends without looking for the name, so set a name once per element: Text would return the
// first value, and XML forbids a repeated attribute.
void TKxDocElement::Set(const QString &name, const QString &value)
{
    Attributes.append({name, value});
}

void TKxDocElement::Set(const QString &name, int value)
{
    Set(name, QString::number(value));
}

void TKxDocElement::SetBoolean(const QString &name, bool value)
{
    Set(name, value ? 1 : 0);
}

QString KxDocVersionMessage()
{
    return QStringLiteral("このバージョンのファイルには対応していません。");
}

QString KxDocFormatMessage()
{
    return QStringLiteral("指定されたファイルの形式を認識できません。");
}

TKxDocFile ReadKxDoc(const QString &path, const QString &contentName)
{
    TKxDocFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement()) {
        result.Status = TKxDocStatus::NotXml;
        return result;
    }
    // A missing or unreadable version is refused like a newer one. The text is
    // read as a C-locale number, so "1.5" is the same everywhere.
    bool numeric = false;
    const double version = xml.attributes().value(kxdoc_cpp::VersionAttribute).toString().trimmed().toDouble(&numeric);
    // A wrong root is refused in the same way as a wrong version. The verdict waits until the
    // whole text is parsed, because malformed XML takes precedence and reports NotXml.
    const bool accepted = xml.name() == kxdoc_cpp::Root && numeric && version <= KxDocVersion;
    while (!result.Content && xml.readNextStartElement()) {
        if (xml.name() != contentName) {
            xml.skipCurrentElement();
            continue;
        }
        TKxDocElement content = kxdoc_cpp::elementOf(xml);
        while (xml.readNextStartElement()) {
            content.Children.push_back(kxdoc_cpp::elementOf(xml));
            // Moves past the child's end tag, which drops anything nested in it and lets the loop
            // stop at the content element's own end.
            xml.skipCurrentElement();
        }
        result.Content = std::move(content);
    }
    // The rest of the document must be well-formed all the same.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError()) {
        result.Status = TKxDocStatus::NotXml;
        result.Content.reset();
    } else if (!accepted) {
        result.Status = TKxDocStatus::Version;
        result.Content.reset();
    } else {
        // Content can still be empty here, when the document is well-formed and accepted but has
        // no element named contentName.
        result.Status = TKxDocStatus::Read;
    }
    return result;
}

bool IsPlainDocumentName(const QString &name)
{
    // The leading dot rules out "." and ".." along with names that Unix hides.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

QStringList KxDocNames(const QString &folder, const QString &ext)
{
    QStringList names;
    // Cutting by length works for an extension in any case: with ext ".abc", both "Plan.abc" and
    // "Plan.ABC" give "Plan".
    for (const QFileInfo &file : QDir(folder).entryInfoList({QLatin1Char('*') + ext}, QDir::Files))
        names << file.fileName().chopped(ext.size());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

QString KxDocPath(const QString &folder, const QString &name, const QString &ext)
{
    const QStringList files = kxdoc_cpp::sameNameFiles(folder, name + ext);
    // An exact match wins over a case variant: for "plan" an existing "Plan" file is used only if
    // there is no "plan" file. With neither, the path is that of a new file.
    const QString fileName = files.contains(name + ext) || files.isEmpty() ? name + ext : files.first();
    return QDir(folder).filePath(fileName);
}

bool WriteKxDoc(const QString &folder, const QString &name, const QString &ext, const TKxDocElement &content,
                QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Both checks come before the folder or any file is touched, so refused input leaves the disk
    // as it was.
    if (!IsPlainDocumentName(name))
        return fail(QStringLiteral("ファイル名に使えない名前です。"));
    if (!kxdoc_cpp::isXmlElement(content))
        return fail(QStringLiteral("ファイルに保存できない制御文字が含まれています。"));
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("フォルダ %1 を作成できません。").arg(QDir::toNativeSeparators(folder)));
    const QString fileName = name + ext;
    // Replaced whole under a work name of this program's (written by the
    // user-interface thread, so without waiting for the disk): a run killed
    // meanwhile leaves the old document, and its work file goes with the next
    // write there.
    TkxReplacingFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(kxdoc_cpp::Root);
    xml.writeAttribute(kxdoc_cpp::VersionAttribute, QStringLiteral("2"));
    kxdoc_cpp::writeElement(xml, content);
    xml.writeEndElement();
    xml.writeEndDocument();
    // A write error skips the commit, so the old document stays in place.
    if (xml.hasError() || !file.commit())
        return fail(file.errorString());
    const QString written = QDir(folder).filePath(fileName);
    for (const QString &other : kxdoc_cpp::sameNameFiles(folder, fileName)) {
        const QString path = QDir(folder).filePath(other);
        // On a file system that ignores case, the listing may still show the old spelling of the
        // file just written; without the sameFile test, removing that entry would delete the new
        // document.
        if (other != fileName && !kxdoc_cpp::sameFile(path, written))
            QFile::remove(path);
    }
    return true;
}

bool RemoveKxDoc(const QString &folder, const QString &name, const QString &ext)
{
    if (!IsPlainDocumentName(name))
        return false;
    bool removed = true;
    // The removal stands before the && so that the remaining files are still tried after one
    // fails. No matching file counts as success.
    for (const QString &file : kxdoc_cpp::sameNameFiles(folder, name + ext))
        removed = QFile::remove(QDir(folder).filePath(file)) && removed;
    return removed;
}
