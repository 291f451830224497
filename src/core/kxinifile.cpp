#include "core/kxinifile.h"
#include "platform/rtl/kxexception.h"

#include <QFile>
#include <QSaveFile>

namespace kxinifile {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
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
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            current = findSection(name);
            if (!current) {
                m_sections.append({name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        bool replaced = false;
        for (Entry &e : current->entries) {
            if (kxinifile::sameName(e.key, key)) {
                e.value = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->entries.append({key, value});
    }
}

const TkxIniFile::Section *TkxIniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (kxinifile::sameName(s.name, name))
            return &s;
    return nullptr;
}

TkxIniFile::Section *TkxIniFile::findSection(const QString &name)
{
    for (Section &s : m_sections)
        if (kxinifile::sameName(s.name, name))
            return &s;
    return nullptr;
}

QString TkxIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (kxinifile::sameName(e.key, ident))
                return e.value;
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
    if (!s) {
        m_sections.append({section, {}});
        s = &m_sections.last();
    }
    for (Entry &e : s->entries) {
        if (kxinifile::sameName(e.key, ident)) {
            e.value = value;
            return;
        }
    }
    s->entries.append({ident, value});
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
    return ReadSection(section).contains(ident, Qt::CaseInsensitive);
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
    if (Section *s = findSection(section))
        s->entries.removeIf([&](const Entry &e) { return kxinifile::sameName(e.key, ident); });
}

void TkxIniFile::EraseSection(const QString &section)
{
    m_sections.removeIf([&](const Section &s) { return kxinifile::sameName(s.name, section); });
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
