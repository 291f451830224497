#include "core/kxinifile.h"
#include "platform/rtl/kxexception.h"

#include <QFile>
#include <QSaveFile>

namespace kxinifile {

// Names compare without case, as QString::compare does; lookups go through
// this folded form so that a file of many keys reads in linear time.
QString fold(const QString &name)
{
    return name.toCaseFolded();
}

// The text of the file, by its byte-order mark or else in the given encoding.
QString decodeFile(const QByteArray &bytes, const TkxEncoding &encoding)
{
    for (TkxEncodingKind kind : {TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE, TkxEncodingKind::Utf16BE}) {
        const TkxEncoding e(kind);
        if (bytes.startsWith(e.preamble()))
            return e.decode(bytes.mid(e.preamble().size()));
    }
    return encoding.decode(bytes);
}

} // namespace kxinifile

TkxIniFile::TkxIniFile(const QString &fileName, const TkxEncoding &encoding)
    : m_fileName(fileName), m_encoding(encoding)
{
    load();
}

void TkxIniFile::load()
{
    QFile f(m_fileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QString text = kxinifile::decodeFile(f.readAll(), m_encoding);
    Section *current = nullptr;
    // Lines are read as views into the text: only names and values are copied.
    const QStringView all(text);
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(start, end - start);
        start = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
            current = findSection(name);
            if (!current)
                current = &addSection(name);
            continue;
        }
        if (!current)
            continue;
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
    const auto it = keyIndex.constFind(kxinifile::fold(key));
    return it == keyIndex.constEnd() ? nullptr : &entries[*it];
}

void TkxIniFile::Section::set(const QString &key, const QString &value)
{
    if (const Entry *e = find(key)) {
        entries[e - entries.constData()].value = value;
        return;
    }
    entries.append({key, value});
    if (!keyIndex.isEmpty())
        keyIndex.insert(kxinifile::fold(key), entries.size() - 1);
    else if (entries.size() > kIndexFrom)
        reindex();
}

void TkxIniFile::Section::reindex()
{
    keyIndex.clear();
    if (entries.size() <= kIndexFrom)
        return;
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyIndex.insert(kxinifile::fold(entries[i].key), i);
}

const TkxIniFile::Section *TkxIniFile::findSection(const QString &name) const
{
    const auto it = m_sectionIndex.constFind(kxinifile::fold(name));
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[*it];
}

TkxIniFile::Section *TkxIniFile::findSection(const QString &name)
{
    const auto it = m_sectionIndex.constFind(kxinifile::fold(name));
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[*it];
}

TkxIniFile::Section &TkxIniFile::addSection(const QString &name)
{
    m_sectionIndex.insert(kxinifile::fold(name), m_sections.size());
    m_sections.append({name, {}, {}});
    return m_sections.last();
}

void TkxIniFile::reindex()
{
    m_sectionIndex.clear();
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        m_sectionIndex.insert(kxinifile::fold(m_sections[i].name), i);
}

QString TkxIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    if (const Section *s = findSection(section))
        if (const Entry *e = s->find(ident))
            return e->value;
    return defaultValue;
}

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

bool TkxIniFile::SectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool TkxIniFile::ValueExists(const QString &section, const QString &ident) const
{
    const Section *s = findSection(section);
    return s && s->find(ident);
}

QStringList TkxIniFile::ReadSections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names.append(s.name);
    return names;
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
    const QString k = kxinifile::fold(ident);
    s->entries.removeIf([&](const Entry &e) { return kxinifile::fold(e.key) == k; });
    s->reindex();
}

void TkxIniFile::EraseSection(const QString &section)
{
    if (!findSection(section))
        return;
    const QString k = kxinifile::fold(section);
    m_sections.removeIf([&](const Section &s) { return kxinifile::fold(s.name) == k; });
    reindex();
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
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(m_encoding.preamble() + m_encoding.encode(text)) < 0
        || !f.commit())
        throw Exception(QStringLiteral("%1 を書き込めません: %2").arg(m_fileName, f.errorString()));
}
