/*
 * Turns the generator's settings and column rules into an XML document and back. Saving ends with
 * the finished bytes in memory, which the caller has still to write; loading parses into copies
 * and hands them over only after the whole document has been read. The helpers work in pairs,
 * FloatText with FloatValue and Lines with SplitLines, so a change to the text one of them writes
 * needs the same change in its partner. Columns are matched by name, so the order of a table's
 * columns may differ between saving and loading.
 */
#include "datamove/datagensettings.h"

#include "browser/objectlistcommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace {

const QString Root = QStringLiteral("KXDOC");
const QString VersionAttr = QStringLiteral("KXDOC-VERSION");
const QString Section = QStringLiteral("DATAGEN");

// The C locale keeps the point as decimal separator whatever the user's locale is. Fifteen
// significant digits write 0.1 as "0.1"; a double that needs 17 digits comes back slightly
// different.
QString FloatText(double v)
{
    // These three words are compared exactly, letter case included, by FloatValue.
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QLocale::c().toString(v, 'g', 15);
}

// Text that is no number, a missing attribute among it, gives 0 and cannot be told from a stored
// 0.
double FloatValue(const QString &text)
{
    if (text == QLatin1String("NaN"))
        return std::nan("");
    if (text == QLatin1String("INF"))
        return INFINITY;
    if (text == QLatin1String("-INF"))
        return -INFINITY;
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : 0;
}

// A decimal number, or "true"/"false" in any letter case.
int IntValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return 1;
    // "false" needs no test of its own: toInt refuses it, and the 0 for unreadable text is its
    // value.
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : 0;
}

// The last line gets its line end too, so a list with one empty line ("\r\n") stays distinct from
// an empty list ("").
QString Lines(const QStringList &lines)
{
    QString text;
    for (const QString &l : lines)
        text += l + QStringLiteral("\r\n");
    return text;
}

QStringList SplitLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    // CR LF has to be replaced first; otherwise its CR would become a break of its own and every
    // line would be followed by an empty one.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Exactly one closing break goes, the one Lines added: "a\n\n" gives "a" and an empty line, so
    // trailing empty lines survive.
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    return t.split(QLatin1Char('\n'));
}

// A template name is a plain file name in the DATAGEN folder, nothing else.
QString PlainName(const QString &name)
{
    // A name that ScriptPathElement would change is dropped whole, not repaired, so the rule ends
    // up without a template name instead of with a different one.
    return ScriptPathElement(name) == name ? name : QString();
}

} // namespace

namespace datagen {

// Only `table` and the folder enter the path, so callers that pass the same text share one file.
QString SettingsPath(const QString &appDataDir, const QString &table)
{
    const QString name = ScriptPathElement(table);
    if (name.isEmpty())
        return QString();
    return QDir(appDataDir).filePath(QStringLiteral("DATAGEN/") + name + QStringLiteral(".prm"));
}

std::optional<TkxFileSave> SettingsFile(const QString &path, const TGenSettings &settings,
                                        const QVector<TColParams> &columns, QString *error)
{
    // `error` may be null, so every refusal goes through here instead of writing to it directly.
    const auto fail = [error](const QString &why) -> std::optional<TkxFileSave> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    // mkpath also succeeds when the folder is already there. It runs here so that whoever writes
    // the returned file finds the folder in place.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot make the folder"));
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(Root);
    // LoadSettings refuses a higher number and reads a lower one in the older layout, so this
    // number must change together with the limits there.
    xml.writeAttribute(VersionAttr, QStringLiteral("2"));
    xml.writeStartElement(Section);
    xml.writeAttribute(QStringLiteral("MODE"), QString::number(settings.Mode));
    xml.writeAttribute(QStringLiteral("COUNT"), settings.Count);
    xml.writeAttribute(QStringLiteral("MASTOWNER"), settings.MastOwner);
    xml.writeAttribute(QStringLiteral("MASTTABLE"), settings.MastTable);
    xml.writeAttribute(QStringLiteral("COUNTF"), settings.CountFrom);
    xml.writeAttribute(QStringLiteral("COUNTT"), settings.CountTo);
    // Splitting and joining again brings mixed line breaks to one form: "a = 1\nb" is stored as "a
    // = 1\r\nb\r\n" and loads as "a = 1\nb".
    xml.writeAttribute(QStringLiteral("UPDWHERE"), Lines(SplitLines(settings.UpdWhere)));
    for (int i = 0; i < columns.size(); ++i) {
        const TColParams &c = columns.at(i);
        // The index only makes a valid element name; the load finds the column by NAME, since a
        // column's name may hold characters that XML forbids in an element name.
        xml.writeStartElement(QStringLiteral("COL%1").arg(i));
        xml.writeAttribute(QStringLiteral("NAME"), c.ColumnName);
        xml.writeAttribute(QStringLiteral("SETTYPE"), QString::number(int(c.SetType)));
        xml.writeAttribute(QStringLiteral("NULLPAR"), QString::number(c.NullPar));
        xml.writeAttribute(QStringLiteral("NUMFROM"), FloatText(c.NumFrom));
        xml.writeAttribute(QStringLiteral("NUMTO"), FloatText(c.NumTo));
        xml.writeAttribute(QStringLiteral("MARUME"), FloatText(c.Marume));
        xml.writeAttribute(QStringLiteral("STRTYPE"), QString::number(c.StrType));
        // The two flags are written differently, 1 or 0 here and true or false below; IntValue
        // reads both forms.
        xml.writeAttribute(QStringLiteral("STRFULL"), c.StrFull ? QStringLiteral("1") : QStringLiteral("0"));
        xml.writeAttribute(QStringLiteral("FLGPREFIX"), c.FlgPrefix ? QStringLiteral("true") : QStringLiteral("false"));
        xml.writeAttribute(QStringLiteral("STRPREFIX"), c.StrPrefix);
        xml.writeAttribute(QStringLiteral("STRDIGIT"), c.StrDigit);
        // The ISO form drops milliseconds, and an invalid date-time becomes an empty text.
        xml.writeAttribute(QStringLiteral("DATEFROM"), c.DateFrom.toString(Qt::ISODate));
        xml.writeAttribute(QStringLiteral("DATETO"), c.DateTo.toString(Qt::ISODate));
        xml.writeAttribute(QStringLiteral("VARIABLE"), Lines(c.Variable));
        xml.writeAttribute(QStringLiteral("TEMP1"), c.TemplateName1);
        xml.writeAttribute(QStringLiteral("TEMP2"), c.TemplateName2);
        xml.writeAttribute(QStringLiteral("TEMPSEP"), c.TemplateSep);
        xml.writeAttribute(QStringLiteral("LINKOWNER"), c.LinkOwner);
        xml.writeAttribute(QStringLiteral("LINKTABLE"), c.LinkTable);
        xml.writeAttribute(QStringLiteral("LINKCOLUMN"), c.LinkColumn);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return TkxFileSave{path, bytes, {}};
}

bool LoadSettings(const QString &path, TGenSettings &settingsOut, QVector<TColParams> &columnsOut,
                  const QString &dateFormat, const QString &timeFormat, QString *error)
{
    const auto damaged = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Cleared first because a plain false (no path, another root element, a version not accepted)
    // leaves it blank; a caller tells that from a damaged file by the text.
    if (error)
        error->clear();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return damaged(file.errorString());
    // Read whole before anything is used: a damaged file changes nothing.
    TGenSettings settings = settingsOut;
    QVector<TColParams> columns = columnsOut;
    QXmlStreamReader xml(&file);
    const auto xmlError = [&xml] {
        return QStringLiteral("%1 (%2 行目)").arg(xml.errorString(), QString::number(xml.lineNumber()));
    };
    if (!xml.readNextStartElement())
        return xml.hasError() ? damaged(xmlError()) : damaged(QStringLiteral("空のファイルです。"));
    if (xml.name() != Root)
        return false;
    const QString versionText = xml.attributes().value(VersionAttr).toString();
    bool versionOk = false;
    const double version = QLocale::c().toDouble(versionText, &versionOk);
    // A document without a version, or of a later one, is not ours to read.
    if (!versionOk || version > 2)
        return false;
    // Tries ISO, then the configured date and time, then the configured date alone at midnight.
    // Text that fits none of them gives a null date-time, not an error.
    const auto when = [&](const QString &text) {
        QDateTime v = QDateTime::fromString(text, Qt::ISODate);
        if (!v.isValid())
            v = QDateTime::fromString(text, dateFormat + QLatin1Char(' ') + timeFormat);
        if (!v.isValid())
            v = QDateTime(QDate::fromString(text, dateFormat), QTime(0, 0));
        return v.isValid() ? v : QDateTime();
    };
    while (xml.readNextStartElement()) {
        // An unknown section has to be skipped whole, or the next readNextStartElement would step
        // into its children.
        if (xml.name() != Section) {
            xml.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes s = xml.attributes();
        const auto attr = [&s](const char *name) { return s.value(QLatin1String(name)).toString(); };
        // The counts pass through a number, so a missing or unreadable one becomes "0" instead of
        // being shown as it stands.
        settings.Count = QString::number(IntValue(attr("COUNT")));
        settings.MastOwner = attr("MASTOWNER");
        settings.MastTable = attr("MASTTABLE");
        settings.CountFrom = QString::number(IntValue(attr("COUNTF")));
        settings.CountTo = QString::number(IntValue(attr("COUNTT")));
        settings.UpdWhere = SplitLines(attr("UPDWHERE")).join(QLatin1Char('\n'));
        const int mode = IntValue(attr("MODE"));
        // A number outside 0 to 2 keeps the caller's mode, while a missing MODE reads as 0 and
        // selects the normal mode.
        if (mode >= 0 && mode <= 2)
            settings.Mode = mode;
        while (xml.readNextStartElement()) {
            // Attributes belong to the start tag, so they are taken before skipCurrentElement
            // moves the reader on to the end tag.
            const QXmlStreamAttributes a = xml.attributes();
            const auto value = [&a](const char *name) { return a.value(QLatin1String(name)).toString(); };
            // Before version 2 the element itself bore the column's name, as in <price
            // SETTYPE="1">; from 2 on it is <COL0 NAME="price" SETTYPE="1">.
            const QString name = version < 2 ? xml.name().toString() : value("NAME");
            xml.skipCurrentElement();
            for (TColParams &c : columns) {
                if (c.ColumnName != name)
                    continue;
                // From here the stored rule is replaced as a whole: an absent attribute sets its
                // field to 0 or empty and does not keep the old value. What the file doesn't hold,
                // such as the type, length and default, stays as the caller set it.
                c.SetType = SetTypeFromOrdinal(IntValue(value("SETTYPE")));
                // Value never applies the percentage to a fixed value, yet ParamSummary would show
                // it, so it is dropped.
                c.NullPar = c.SetType == stVar ? 0 : IntValue(value("NULLPAR"));
                c.NumFrom = FloatValue(value("NUMFROM"));
                c.NumTo = FloatValue(value("NUMTO"));
                c.Marume = FloatValue(value("MARUME"));
                c.StrType = IntValue(value("STRTYPE"));
                c.StrFull = IntValue(value("STRFULL")) != 0;
                c.FlgPrefix = IntValue(value("FLGPREFIX")) != 0;
                c.StrPrefix = value("STRPREFIX");
                c.StrDigit = value("STRDIGIT");
                c.DateFrom = when(value("DATEFROM"));
                c.DateTo = when(value("DATETO"));
                c.Variable = SplitLines(value("VARIABLE"));
                c.TemplateName1 = PlainName(value("TEMP1"));
                c.TemplateName2 = PlainName(value("TEMP2"));
                c.TemplateSep = value("TEMPSEP");
                c.LinkOwner = value("LINKOWNER");
                c.LinkTable = value("LINKTABLE");
                c.LinkColumn = value("LINKCOLUMN");
                break;
            }
        }
    }
    // The rest of the document must be well formed too.
    while (!xml.atEnd())
        xml.readNext();
    // The loops above also end on a parse error, just as they do at a closing tag, so this test is
    // what catches a file cut short among its columns.
    if (xml.hasError())
        return damaged(xmlError());
    // Nothing before this point touches the caller's objects, so each earlier return leaves them
    // as they were.
    settingsOut = settings;
    columnsOut = columns;
    return true;
}

} // namespace datagen
