/*
 * Parses ini text into sections of key and value pairs, answers reads and writes from memory, and
 * writes the whole set back on UpdateFile. The constructor runs load, which decodes the bytes and
 * feeds each usable line through findSection, addSection and Section::set, the same path
 * WriteString takes later. Sections and entries stay in lists that keep their order, while
 * NameIndex maps a case-folded name to a position in such a list. Positions and pointers hold just
 * as long as the list is unchanged, so removing keys calls for a reindex. Changes reach the disk
 * through UpdateFile alone.
 */
#include "core/kxinifile.h"
#include "core/replacingfile.h"
#include "platform/rtl/kxexception.h"

#include <QFile>

namespace kxinifile {

// The text of the file, by its byte-order mark or else in the given encoding.
QString decodeFile(const QByteArray &bytes, const TkxEncoding &encoding)
{
    for (TkxEncodingKind kind : {TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE, TkxEncodingKind::Utf16BE}) {
        const TkxEncoding e(kind);
        // The mark is cut off before decoding, or it would become part of the first line and hide
        // a section header there.
        if (bytes.startsWith(e.preamble()))
            return e.decode(bytes.mid(e.preamble().size()));
    }
    return encoding.decode(bytes);
}

} // namespace kxinifile

// Names compare without case, code point by code point as QString::compare
// does, so the hash folds each code point the same way.
size_t TkxIniFile::NameIndex::hashOf(QStringView name)
{
    size_t h = 1469598103934665603ull;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A surrogate pair is joined and folded as one code point; a lone surrogate is hashed as
        // it stands.
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
        h = (h ^ QChar::toCaseFolded(c)) * 1099511628211ull;
    }
    return h;
}

void TkxIniFile::NameIndex::clear()
{
    m_slots.clear();
    m_count = 0;
}

// Sizes an empty table so that count names fill at most half of it. The size stays a power of two
// because the probes use size - 1 as a mask: 8 names get 16 slots, 9 names get 32.
void TkxIniFile::NameIndex::reserve(qsizetype count)
{
    if (m_count != 0 || size_t(count) * 2 <= m_slots.size())
        return;
    size_t n = 16;
    while (n < size_t(count) * 2)
        n *= 2;
    m_slots.assign(n, Slot{0, -1});
}

// Linear probing: from the slot the hash selects, step on to the first free one, wrapping at the
// end. The loop ends because the callers keep free slots in the table.
void TkxIniFile::NameIndex::place(size_t hash, qsizetype pos)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].pos >= 0)
        i = (i + 1) & mask;
    m_slots[i] = {hash, pos};
}

// Does not look for duplicates; callers search first. The table doubles before it is more than
// half full: with 16 slots, the ninth name makes it 32. The stored hashes let the old slots be
// placed again without reading the names.
void TkxIniFile::NameIndex::insert(size_t hash, qsizetype pos)
{
    if (size_t(m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(16, old.size() * 2), Slot{0, -1});
        for (const Slot &s : old)
            if (s.pos >= 0)
                place(s.hash, s.pos);
    }
    place(hash, pos);
    ++m_count;
}

TkxIniFile::TkxIniFile(const QString &fileName, const TkxEncoding &encoding)
    : m_fileName(fileName), m_encoding(encoding)
{
    load();
}

// A file that is missing or cannot be opened leaves the object without sections.
void TkxIniFile::load()
{
    QFile f(m_fileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QString text = kxinifile::decodeFile(f.readAll(), m_encoding);
    Section *current = nullptr;
    // Room for every section up front: a section moves when the list grows.
    const qsizetype headers = text.count(QStringLiteral("\n[")) + 1;
    m_sections.reserve(headers);
    m_sectionIndex.reserve(headers);
    // Lines are read as views into the text: only names and values are copied.
    const QStringView all(text);
    // The bound includes all.size() so that a last line without a line break is still handled;
    // start then becomes size + 1 and ends the loop.
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(start, end - start);
        start = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        // Blank lines and comment lines are not stored, so UpdateFile does not write them back.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
            // A header seen before, in whatever letter case, continues the earlier section instead
            // of making a second one.
            current = findSection(name);
            if (!current)
                current = &addSection(name);
            continue;
        }
        if (!current)
            continue;
        // The first "=" divides the line: "a = b=c" gives the key "a" and the value " b=c", whose
        // leading space is kept. For a repeated key the last value wins.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        current->set(line.left(eq).trimmed().toString(), line.mid(eq + 1).toString());
    }
}

// Most sections hold a few keys: they are searched in a row, and only a
// section that grows past this gets an index.
constexpr qsizetype kIndexFrom = 16;

const TkxIniFile::Entry *TkxIniFile::Section::find(const QString &key) const
{
    if (keyIndex.isEmpty()) {
        for (const Entry &e : entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
    }
    const qsizetype pos = keyIndex.find(NameIndex::hashOf(key), [&](qsizetype p) {
        return entries[p].key.compare(key, Qt::CaseInsensitive) == 0;
    });
    return pos < 0 ? nullptr : &entries[pos];
}

void TkxIniFile::Section::set(const QString &key, const QString &value)
{
    if (const Entry *e = find(key)) {
        // The position is worked out from the const pointer because find gives no write access.
        // The key keeps the spelling and place it had first.
        entries[e - entries.constData()].value = value;
        return;
    }
    entries.append({key, value});
    // The 17th key builds the index over all entries, the new one included; from then on each new
    // key is inserted singly.
    if (!keyIndex.isEmpty())
        keyIndex.insert(NameIndex::hashOf(key), entries.size() - 1);
    else if (entries.size() > kIndexFrom)
        reindex();
}

void TkxIniFile::Section::reindex()
{
    keyIndex.clear();
    if (entries.size() <= kIndexFrom)
        return;
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyIndex.insert(NameIndex::hashOf(entries[i].key), i);
}

const TkxIniFile::Section *TkxIniFile::findSection(const QString &name) const
{
    const qsizetype pos = m_sectionIndex.find(NameIndex::hashOf(name), [&](qsizetype p) {
        return m_sections[p].name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return pos < 0 ? nullptr : &m_sections[pos];
}

TkxIniFile::Section *TkxIniFile::findSection(const QString &name)
{
    // std::as_const picks the const overload; without it this function would call itself without
    // end.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

TkxIniFile::Section &TkxIniFile::addSection(const QString &name)
{
    // The size before the append is the position the new section gets. The caller must have found
    // no such section, and the returned reference lasts until the list grows again.
    m_sectionIndex.insert(NameIndex::hashOf(name), m_sections.size());
    m_sections.append({name, {}, {}});
    return m_sections.last();
}

QString TkxIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    if (const Section *s = findSection(section))
        if (const Entry *e = s->find(ident))
            return e->value;
    return defaultValue;
}

// Spaces around the number are ignored. A missing, empty, non-numeric or out-of-range value gives
// defaultValue.
int TkxIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    bool ok = false;
    const int v = ReadString(section, ident).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

void TkxIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    Section *s = findSection(section);
    if (!s)
        s = &addSection(section);
    s->set(ident, value);
}

void TkxIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

QStringList TkxIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            keys.append(e.key);
    return keys;
}

void TkxIniFile::DeleteKey(const QString &section, const QString &ident)
{
    Section *s = findSection(section);
    if (!s || !s->find(ident))
        return;
    s->entries.removeIf([&](const Entry &e) { return e.key.compare(ident, Qt::CaseInsensitive) == 0; });
    // Entries after the removed one have moved up, so indexed positions would be wrong. A section
    // that falls to 16 keys goes back to the plain search.
    s->reindex();
}

void TkxIniFile::UpdateFile() const
{
    QString text;
    for (const Section &s : m_sections) {
        text += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const Entry &e : s.entries)
            text += e.key + QLatin1Char('=') + e.value + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    // No wait for the disk: these files are the program's memory of widths
    // and conditions, written as the user works.
    TkxReplacingFile f(m_fileName);
    // The constructor's encoding is used here, even when load followed a different byte-order
    // mark.
    const QByteArray bytes = m_encoding.preamble() + m_encoding.encode(text);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("%1 を書き込めません: %2").arg(m_fileName, f.errorString()));
}
