#include "core/kxdoc.h"

#include <QFile>
#include <QXmlStreamReader>

QString TKxDocContent::Text(const QString &name, const QString &def) const
{
    return Attributes.value(name, def);
}

int TKxDocContent::Integer(const QString &name, int def) const
{
    bool ok = false;
    const int value = Attributes.value(name).trimmed().toInt(&ok);
    return ok ? value : def;
}

bool TKxDocContent::Boolean(const QString &name, bool def) const
{
    bool ok = false;
    const int value = Attributes.value(name).trimmed().toInt(&ok);
    return ok ? value != 0 : def;
}

QString KxDocVersionMessage()
{
    return QStringLiteral("このバージョンのファイルには対応していません。");
}

TKxDocFile ReadKxDoc(const QString &path, const QString &contentName)
{
    TKxDocFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&file);
    auto attributesOf = [&xml] {
        QHash<QString, QString> values;
        for (const QXmlStreamAttribute &a : xml.attributes())
            values.insert(a.qualifiedName().toString(), a.value().toString());
        return values;
    };
    if (!xml.readNextStartElement()) {
        result.Status = TKxDocStatus::NotXml;
        return result;
    }
    // A missing or unreadable version is refused like a newer one.
    bool numeric = false;
    const double version = xml.attributes().value(QLatin1String("KXDOC-VERSION")).toString().trimmed().toDouble(&numeric);
    const bool accepted = xml.name() == QLatin1String("KXDOC") && numeric && version <= KxDocVersion;
    while (!result.Content && xml.readNextStartElement()) {
        if (xml.name() == contentName)
            result.Content = TKxDocContent{attributesOf()};
        xml.skipCurrentElement();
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
        result.Status = TKxDocStatus::Read;
    }
    return result;
}
