// An ini file held in memory and written back whole, in a chosen text
// encoding (a byte-order mark in the file wins when reading). Section and key
// names compare without regard to case; the order of sections and keys is
// kept.
#pragma once

#include "core/encodings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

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

    QStringList ReadSection(const QString &section) const; // the keys, in file order
    void DeleteKey(const QString &section, const QString &ident);

    // Writes the whole file, replacing it only once the new one is complete
    // (without waiting for the disk); raises Exception when it cannot be written.
    void UpdateFile() const;

private:
    // Positions of names by a hash of their case-folded text, in one flat
    // table: no key copies and no per-name allocation.
    class NameIndex
    {
    public:
        static size_t hashOf(QStringView name);
        bool isEmpty() const { return m_count == 0; }
        void clear();
        void reserve(qsizetype count);
        void insert(size_t hash, qsizetype pos);
        // The position whose name `same` accepts, or -1.
        template <class Same>
        qsizetype find(size_t hash, Same same) const
        {
            if (m_slots.empty())
                return -1;
            const size_t mask = m_slots.size() - 1;
            for (size_t i = hash & mask;; i = (i + 1) & mask) {
                const Slot &s = m_slots[i];
                if (s.pos < 0)
                    return -1;
                if (s.hash == hash && same(s.pos))
                    return s.pos;
            }
        }

    private:
        struct Slot
        {
            size_t hash;
            qsizetype pos;
        };
        void place(size_t hash, qsizetype pos);
        std::vector<Slot> m_slots;
        qsizetype m_count = 0;
    };

    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
        NameIndex keyIndex;  // for a large section only

        const Entry *find(const QString &key) const;
        void set(const QString &key, const QString &value);
        void reindex();
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    Section &addSection(const QString &name);
    void load();

    QString m_fileName;
    TkxEncoding m_encoding;
    QList<Section> m_sections;
    NameIndex m_sectionIndex;  // positions in m_sections
};
