// The program's own document files (user commands, report definitions): an
// XML document whose root element KXDOC carries the attribute KXDOC-VERSION,
// and below it the content element of the kind, whose attributes are the
// document's values and whose child elements hold a kind's lists.
//
// Each document is one file of its kind's folder, named after the document
// with the kind's extension. Names are matched ignoring letter case, whatever
// case the file has on disk, so one document never shows under two names.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The newest version this program reads, and the one it writes.
inline constexpr double KxDocVersion = 2.0;

// One element: its attributes in document order and its child elements.
struct TKxDocElement
{
    QString Name;
    QList<QPair<QString, QString>> Attributes;
    // Direct child elements in document order (read one level deep).
    std::vector<TKxDocElement> Children;

    QString Text(const QString &name, const QString &def = QString()) const;
    // Decimal integers; def when missing or not a number.
    int Integer(const QString &name, int def = 0) const;
    // Yes/no values are written as 1 and 0; def when missing or not a number.
    bool Boolean(const QString &name, bool def = false) const;

    // Appends an attribute (written in the order set).
    void Set(const QString &name, const QString &value);
    void Set(const QString &name, int value);
    void SetBoolean(const QString &name, bool value);
};
using TKxDocContent = TKxDocElement;

enum class TKxDocStatus {
    Read,      // a document of a version this program reads
    Missing,   // no such file, or it cannot be read
    NotXml,    // not well-formed XML
    Version,   // the root is not KXDOC, or the version is missing, not a number or above KxDocVersion
};

struct TKxDocFile
{
    TKxDocStatus Status = TKxDocStatus::Missing;
    // The first child of the root named as the kind's content element; none
    // when the document has no such child (the reader keeps its defaults).
    std::optional<TKxDocElement> Content;
};

// Reads the file: the root, its version (a decimal number in any locale), and
// the first child named contentName with its children. Never throws; fetches
// nothing from outside the file.
TKxDocFile ReadKxDoc(const QString &path, const QString &contentName);

// The messages of a refused version and of a file that is not XML.
QString KxDocVersionMessage();
QString KxDocFormatMessage();

// A document name is a plain file name: not empty, no "/", "\", control
// character or NUL, not starting with "." (so neither "." nor ".."). Anything
// else could land outside the kind's folder.
bool IsPlainDocumentName(const QString &name);

// The base names of the folder's files with the extension (".cmd"), hidden
// files left out, sorted ignoring letter case. A missing folder has none.
QStringList KxDocNames(const QString &folder, const QString &ext);

// The file of the document: an existing file whose base name equals name
// ignoring case, else folder/name + ext.
QString KxDocPath(const QString &folder, const QString &name, const QString &ext);

// Writes content as the root's only child into folder/name + ext (the folder
// made when missing) through a temporary file and a rename, so the old or the
// new document is there, never half of one; then removes the other files of
// the same name in another letter case. A text XML cannot hold (control
// characters, NUL, broken surrogates) is refused. False, with the reason,
// when nothing was written.
bool WriteKxDoc(const QString &folder, const QString &name, const QString &ext, const TKxDocElement &content,
                QString *error = nullptr);

// Removes every file of the document, whatever its letter case; false when one
// stays.
bool RemoveKxDoc(const QString &folder, const QString &name, const QString &ext);
