// An ini file held in memory and written back whole, in a chosen text
// encoding (a byte-order mark in the file wins when reading). Section and key
// names compare without regard to case; the order of sections and keys is
// kept.
#pragma once

#include "core/encodings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TkxIniFile
{
public:
    // Reads the file when it exists; a missing file is an empty ini file.
    TkxIniFile(const QString &fileName, const TkxEncoding &encoding);

    const QString &FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue = QString()) const;
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const; // the keys, in file order
    void DeleteKey(const QString &section, const QString &ident);
    void EraseSection(const QString &section);

    // Writes the whole file (replacing it only once the new one is complete);
    // raises Exception when it cannot be written.
    void UpdateFile() const;

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> keyIndex;  // folded key -> position, for a large section only

        const Entry *find(const QString &key) const;
        void set(const QString &key, const QString &value);
        void reindex();
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    Section &addSection(const QString &name);
    void reindex();
    void load();

    QString m_fileName;
    TkxEncoding m_encoding;
    QList<Section> m_sections;
    QHash<QString, qsizetype> m_sectionIndex;  // folded name -> position in m_sections
};
