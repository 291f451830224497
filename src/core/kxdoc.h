// Reading the program's own document files (user commands, report
// definitions): an XML document whose root element KXDOC carries the
// attribute KXDOC-VERSION, and below it the content element of the kind,
// whose attributes are the document's values.
#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The newest version this program reads.
inline constexpr double KxDocVersion = 2.0;

struct TKxDocContent
{
    // The content element's attributes; a missing attribute is absent.
    QHash<QString, QString> Attributes;

    QString Text(const QString &name, const QString &def = QString()) const;
    // Decimal integers; def when missing or not a number.
    int Integer(const QString &name, int def = 0) const;
    // Yes/no values are written as 1 and 0; def when missing or not a number.
    bool Boolean(const QString &name, bool def = false) const;
};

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
    std::optional<TKxDocContent> Content;
};

// Reads the file: the root, its version, and the first child named
// contentName. Never throws.
TKxDocFile ReadKxDoc(const QString &path, const QString &contentName);

// The message of a refused version.
QString KxDocVersionMessage();
