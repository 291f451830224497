/*
 * Keeps an .xlsx package in memory as named parts and writes it back as a zip file. Both ways in,
 * the default constructor's built-in package and Open's unpacked file, end in Load, which parses
 * the workbook part and moves the sheet parts into TkxWorksheet objects. m_order lists the part
 * names to be saved, m_overrides their content types, and m_parts holds the bytes except for the
 * sheets'. Edits change these lists and the DOM of the workbook; sheet relations, ids and
 * positions are only written out by SaveAs. SaveAs builds a temporary file beside the target and
 * renames it over the target at the end.
 */
#include "platform/excel/kxworkbook.h"

#include "platform/excel/xlsxsheetmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <cstdio>
#include <zip.h>

// Gives the XML of a new sheet for the default constructor and AddSheet. It is declared outside
// the unnamed namespace because it has external linkage.
QByteArray NewSheetXml();

namespace {

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kWorksheetType = kRelNs + QStringLiteral("/worksheet");
const QString kWorksheetContent = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

// Compares only the last path segment, so relation types match whatever namespace address stands
// before it. The added "/" keeps a type that merely ends in the same letters from matching.
bool TypeIs(const QString &type, const char *tail)
{
    return type.endsWith(u'/' + QLatin1String(tail));
}

// The documents are parsed without namespace processing, so a tag may carry a prefix: "x:sheet"
// gives "sheet".
QString ElementName(const QDomElement &e)
{
    const QString tag = e.tagName();
    const qsizetype colon = tag.indexOf(u':');
    return colon < 0 ? tag : tag.mid(colon + 1);
}

// Looks at direct children only. A null parent gives a null element, so lookups can be nested
// without checks in between.
QDomElement ChildNamed(const QDomElement &parent, const QString &name)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (ElementName(e) == name)
            return e;
    return {};
}

// The prefix with its colon, "x:" for "x:workbook", or empty. WorkbookXml puts it before the names
// of new elements so that they fall into the namespace of the root.
QString PrefixOf(const QDomElement &e)
{
    const qsizetype colon = e.tagName().indexOf(u':');
    return colon < 0 ? QString() : e.tagName().left(colon + 1);
}

QByteArray DomBytes(const QDomDocument &doc)
{
    // -1 writes no indentation or line breaks. The document's own XML declaration is replaced,
    // because it may name another encoding than the UTF-8 bytes returned here.
    QString text = doc.toString(-1);
    if (text.startsWith(QLatin1String("<?xml")))
        text.remove(0, text.indexOf(QLatin1String("?>")) + 2);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + text.toUtf8();
}

// Covers &, <, > and the double quote, which is enough because the callers put the text into
// double-quoted attributes.
QString Escaped(const QString &s)
{
    return s.toHtmlEscaped();
}

// The common end for input that is no usable workbook; `detail` goes in parentheses on a second
// line. It does not return, so callers need no return after it.
[[noreturn]] void Unknown(const QString &detail = {})
{
    QString text = kxxlsx::UnknownFormatText();
    if (!detail.isEmpty())
        text += QStringLiteral("\n(") + detail + u')';
    throw EXlsxError(text);
}

// Callback of the zip writer for a changed sheet.
struct SheetSourceState
{
    // Not owned: SaveAs keeps the generator in its own list. The error is kept here because the
    // library asks for it in a later call, with ZIP_SOURCE_ERROR.
    TkxSheetXmlSource *source;
    zip_error_t error;
};

zip_int64_t SheetSourceCallback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *state = static_cast<SheetSourceState *>(userdata);
    // The caller is C code, which an exception must not pass through, so it is turned into a read
    // error and -1.
    try {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            state->source->Open();
            return 0;
        case ZIP_SOURCE_READ: {
            // A negative count is the generator's failure; it is recorded for ZIP_SOURCE_ERROR and
            // handed on as it is.
            const qint64 n = state->source->Read(static_cast<char *>(data), qint64(len));
            if (n < 0)
                zip_error_set(&state->error, ZIP_ER_READ, 0);
            return n;
        }
        // Nothing is released on FREE, since SaveAs owns both the state and the generator.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            st->mtime = time(nullptr);
            st->valid |= ZIP_STAT_MTIME;
            // Giving the deflate method together with both sizes and the checksum lets the library
            // copy the bytes instead of compressing them again. For other sheets the sizes stay
            // unknown until the data has been read.
            if (state->source->Precompressed()) {
                // Compressed while the rows were written: stored as it is.
                const kxxlsx::TDeflated &total = state->source->Prepare();
                st->size = zip_uint64_t(total.size);
                st->comp_size = zip_uint64_t(state->source->CompressedSize());
                st->crc = total.crc;
                st->comp_method = ZIP_CM_DEFLATE;
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&state->error, data, len);
        // Seeking is not among the supported commands, so the library reads such a sheet from
        // front to back.
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_OPEN) | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_READ)
                   | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_CLOSE) | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_STAT)
                   | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ERROR) | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_FREE);
        default:
            zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const std::exception &) {
        zip_error_set(&state->error, ZIP_ER_READ, 0);
        return -1;
    }
}

// The smallest style part with one cell format, index 0. The default constructor uses it, and
// TextStyleOf does for a workbook that came without styles.
const char kNewStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"游ゴシック\"/><family val=\"3\"/>"
    "<charset val=\"128\"/><scheme val=\"minor\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"標準\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

} // namespace

// ---------------------------------------------------------------- opening

TkxWorkbook::TkxWorkbook()
{
    // Builds a whole package in memory and sends it through Load, so a new workbook gets the same
    // state as an opened one. The names have to agree between the parts: the sheet's r:id "rId1"
    // is looked up in the workbook's relations, whose target leads to xl/worksheets/sheet1.xml.
    QHash<QString, QByteArray> parts;
    parts.insert(QStringLiteral("[Content_Types].xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                 "<Override PartName=\"/xl/workbook.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                 "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kWorksheetContent.toUtf8() + "\"/>"
                 "<Override PartName=\"/xl/styles.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                 "</Types>");
    parts.insert(QStringLiteral("_rels/.rels"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"" + kRelNs.toUtf8() + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                 "</Relationships>");
    parts.insert(QStringLiteral("xl/workbook.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""
                 + kRelNs.toUtf8() + "\"><bookViews><workbookView activeTab=\"0\"/></bookViews>"
                 "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    parts.insert(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"" + kWorksheetType.toUtf8() + "\" Target=\"worksheets/sheet1.xml\"/>"
                 "<Relationship Id=\"rId2\" Type=\"" + kRelNs.toUtf8() + "/styles\" Target=\"styles.xml\"/>"
                 "</Relationships>");
    parts.insert(QStringLiteral("xl/styles.xml"), QByteArray(kNewStyles));
    parts.insert(QStringLiteral("xl/worksheets/sheet1.xml"), NewSheetXml());
    Load(parts, {QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"), QStringLiteral("xl/workbook.xml"),
                 QStringLiteral("xl/_rels/workbook.xml.rels"), QStringLiteral("xl/styles.xml"),
                 QStringLiteral("xl/worksheets/sheet1.xml")});
}

TkxWorkbook::~TkxWorkbook() = default;

std::unique_ptr<TkxWorkbook> TkxWorkbook::Open(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EXlsxError(QStringLiteral("ファイルを開けません: %1\n%2").arg(fileName, file.errorString()));
    const QByteArray data = file.readAll();
    file.close();

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells the library not to free the buffer. It reads from `data` directly, so `data` has
    // to live until the archive is discarded below.
    zip_source_t *source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    if (!source)
        Unknown();
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one it belongs to
        // the archive.
        zip_source_free(source);
        zip_error_fini(&error);
        Unknown();
    }
    QHash<QString, QByteArray> parts;
    QStringList order;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QString failure;
    for (zip_int64_t i = 0; i < count && failure.isEmpty(); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            continue;
        const QString name = QString::fromUtf8(st.name);
        // Folder entries hold no data and are left out, so they do not reach m_order.
        if (name.endsWith(u'/'))
            continue;
        zip_file_t *entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry) {
            failure = QString::fromUtf8(zip_strerror(archive));
            break;
        }
        QByteArray bytes;
        // The stated size is only a hint for the allocation; the loop below reads until the entry
        // ends.
        if (st.valid & ZIP_STAT_SIZE)
            bytes.reserve(qsizetype(st.size));
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(entry, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(n));
        if (n < 0)
            failure = QString::fromUtf8(zip_file_strerror(entry));
        zip_fclose(entry);
        parts.insert(name, bytes);
        order.append(name);
    }
    // Comes before the failure is raised so that the archive is released either way. The message
    // was already copied into `failure`.
    zip_discard(archive);
    if (!failure.isEmpty())
        Unknown(failure);

    // The int overload starts empty; the default constructor would first load the built-in
    // package.
    std::unique_ptr<TkxWorkbook> book(new TkxWorkbook(0));
    book->Load(std::move(parts), std::move(order));
    return book;
}

// The argument has no meaning and only tells this constructor from the public one.
TkxWorkbook::TkxWorkbook(int) {}

// Keeps the order of the file. Empty input is not a document and ends in Unknown too, which is why
// CopyPartTree, CopySheet and DropUnreachableParts look in m_parts before they call it.
QList<TkxWorkbook::Rel> TkxWorkbook::ReadRels(const QByteArray &xml)
{
    QList<Rel> rels;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = reader.attributes();
            rels.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                         a.value(QLatin1String("Target")).toString(), a.value(QLatin1String("TargetMode")).toString()});
        }
    }
    if (reader.hasError())
        Unknown(reader.errorString());
    return rels;
}

QByteArray TkxWorkbook::WriteRels(const QList<Rel> &rels)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (const Rel &r : rels) {
        out += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"")
                   .arg(Escaped(r.id), Escaped(r.type), Escaped(r.target));
        // The attribute is left out for relations inside the package, where the mode is empty as
        // read.
        if (!r.mode.isEmpty())
            out += QStringLiteral(" TargetMode=\"%1\"").arg(Escaped(r.mode));
        out += QStringLiteral("/>");
    }
    out += QStringLiteral("</Relationships>");
    return out.toUtf8();
}

// Where the relations of a part are stored: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
QString TkxWorkbook::RelsPathOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral("_rels/") + part + QStringLiteral(".rels")
                     : part.left(slash) + QStringLiteral("/_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Turns a relation's target into a key of m_parts, which has no leading slash. From
// "xl/worksheets/sheet1.xml", "../drawings/drawing1.xml" gives "xl/drawings/drawing1.xml"; a
// target that starts with "/" counts from the package root. An empty source part stands for the
// package itself.
QString TkxWorkbook::ResolveTarget(const QString &sourcePart, const QString &target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target).mid(1);
    const qsizetype slash = sourcePart.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QString() : sourcePart.left(slash);
    return QDir::cleanPath(u'/' + dir + u'/' + target).mid(1);
}

// The reverse of ResolveTarget: from "xl/worksheets/sheet2.xml" to "xl/drawings/drawing2.xml" it
// gives "../drawings/drawing2.xml". The leading slashes make both paths absolute, so the current
// directory plays no part.
QString TkxWorkbook::RelativeTarget(const QString &sourcePart, const QString &targetPart)
{
    const qsizetype slash = sourcePart.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QString() : sourcePart.left(slash);
    return QDir(u'/' + dir).relativeFilePath(u'/' + targetPart);
}

void TkxWorkbook::Load(QHash<QString, QByteArray> parts, QStringList order)
{
    m_parts = std::move(parts);
    m_order = std::move(order);

    // A package needs its content types and its root relations; without them nothing else can be
    // found.
    const QByteArray types = m_parts.value(QStringLiteral("[Content_Types].xml"));
    if (types.isEmpty() || !m_parts.contains(QStringLiteral("_rels/.rels")))
        Unknown();
    {
        QXmlStreamReader reader(types);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = reader.attributes();
            // Extensions are stored in lower case because ContentTypeOf looks them up that way.
            // Override names lose their leading "/" so that they compare with the keys of m_parts.
            if (reader.name() == QLatin1String("Default"))
                m_defaults.insert(a.value(QLatin1String("Extension")).toString().toLower(),
                                  a.value(QLatin1String("ContentType")).toString());
            else if (reader.name() == QLatin1String("Override"))
                m_overrides.append({a.value(QLatin1String("PartName")).toString().mid(1),
                                    a.value(QLatin1String("ContentType")).toString()});
        }
        if (reader.hasError())
            Unknown(reader.errorString());
    }
    // The main part is found through its relation, not by a fixed name, so a workbook stored
    // elsewhere than in xl/workbook.xml opens too.
    for (const Rel &r : ReadRels(m_parts.value(QStringLiteral("_rels/.rels"))))
        if (TypeIs(r.type, "officeDocument"))
            m_workbookPart = ResolveTarget(QString(), r.target);
    if (m_workbookPart.isEmpty() || !m_parts.contains(m_workbookPart))
        Unknown();
    QString err;
    // false turns namespace processing off: prefixes stay in the tag names, as ElementName and
    // PrefixOf expect, and are written back unchanged.
    if (!m_workbook.setContent(m_parts.value(m_workbookPart), false, &err))
        Unknown(err);
    const QDomElement root = m_workbook.documentElement();
    if (ElementName(root) != QLatin1String("workbook"))
        Unknown();

    const QList<Rel> rels = ReadRels(m_parts.value(RelsPathOf(m_workbookPart)));
    // Relations of sheets are kept apart because SaveAs makes them anew from m_sheets. The rest
    // stay in m_workbookRels and are written as read, apart from those SaveAs removes.
    QHash<QString, Rel> sheetRels;
    for (const Rel &r : rels) {
        if (TypeIs(r.type, "worksheet") || TypeIs(r.type, "chartsheet") || TypeIs(r.type, "dialogsheet")
            || TypeIs(r.type, "macrosheet"))
            sheetRels.insert(r.id, r);
        else
            m_workbookRels.append(r);
        if (TypeIs(r.type, "styles"))
            m_stylesPart = ResolveTarget(m_workbookPart, r.target);
    }

    const QDomElement sheets = ChildNamed(root, QStringLiteral("sheets"));
    for (QDomElement e = sheets.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        QString relId;
        const QDomNamedNodeMap attrs = e.attributes();
        for (int i = 0; i < attrs.count(); ++i) {
            const QDomAttr a = attrs.item(i).toAttr();
            // Accepts any prefix for the relation id, "r:id" as well as "rel:id"; "sheetId" has no
            // colon and does not match.
            if (a.name().endsWith(QLatin1String(":id")))
                relId = a.value();
        }
        if (!sheetRels.contains(relId))
            Unknown();
        const Rel rel = sheetRels.value(relId);
        std::unique_ptr<TkxWorksheet> sheet(new TkxWorksheet(this));
        sheet->m_name = e.attribute(QStringLiteral("name"));
        sheet->m_sheetId = e.attribute(QStringLiteral("sheetId")).toInt();
        sheet->m_state = e.attribute(QStringLiteral("state"));
        sheet->m_relId = relId;
        sheet->m_partPath = ResolveTarget(m_workbookPart, rel.target);
        sheet->m_isWorksheet = TypeIs(rel.type, "worksheet");
        // take() moves the bytes out of m_parts, so there is one owner. The path stays in m_order,
        // which gives the sheet its place in the saved file.
        sheet->m_raw = m_parts.take(sheet->m_partPath);
        m_sheets.push_back(std::move(sheet));
    }
    // Sheet parts live in their sheets; the relations of the workbook are
    // written anew from the sheets and the other relations.
    if (m_sheets.empty())
        Unknown();
    const QDomElement view = ChildNamed(ChildNamed(root, QStringLiteral("bookViews")), QStringLiteral("workbookView"));
    const int active = view.attribute(QStringLiteral("activeTab")).toInt();
    // A missing activeTab reads as 0 and one out of range goes to the nearest sheet, so m_active
    // points to a sheet from here on.
    m_active = m_sheets[size_t(qBound(0, active, SheetCount() - 1))].get();

    const QDomElement names = ChildNamed(root, QStringLiteral("definedNames"));
    for (QDomElement e = names.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        DefinedName name{e, nullptr};
        if (e.hasAttribute(QStringLiteral("localSheetId"))) {
            // localSheetId is a position in the sheet list, not a sheetId. It is turned into a
            // pointer because positions shift when sheets are added or deleted; WorkbookXml turns
            // it back. A name without a usable position keeps a null `local`.
            const int index = e.attribute(QStringLiteral("localSheetId")).toInt();
            if (index >= 0 && index < SheetCount())
                name.local = m_sheets[size_t(index)].get();
        }
        m_names.append(name);
    }
}

// ---------------------------------------------------------------- sheets

int TkxWorkbook::IndexOf(const TkxWorksheet *sheet) const
{
    // Compares addresses, so null or a sheet of another workbook gives -1. Other methods use this
    // as their membership test.
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].get() == sheet)
            return int(i);
    return -1;
}

// Ignores case, as CheckName does, so two sheets cannot differ by case alone when added through
// AddSheet.
TkxWorksheet *TkxWorkbook::FindSheet(const QString &name) const
{
    for (const auto &s : m_sheets)
        if (s->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

QStringList TkxWorkbook::SheetNames() const
{
    QStringList names;
    for (const auto &s : m_sheets)
        names.append(s->m_name);
    return names;
}

void TkxWorkbook::SetActiveSheet(TkxWorksheet *sheet)
{
    // A sheet that does not belong to this workbook is ignored without an error.
    if (IndexOf(sheet) >= 0)
        m_active = sheet;
}

QString TkxWorkbook::SafeSheetName(const QString &wanted) const
{
    return kxxlsx::SafeSheetName(wanted, SheetNames());
}

// `except` is the sheet being named, so that its own present name does not count as taken; null
// leaves no sheet out.
void TkxWorkbook::CheckName(const QString &name, const TkxWorksheet *except) const
{
    const QString problem = kxxlsx::SheetNameProblem(name);
    if (!problem.isEmpty())
        throw EXlsxError(problem);
    for (const auto &s : m_sheets)
        if (s.get() != except && s->m_name.compare(name, Qt::CaseInsensitive) == 0)
            throw EXlsxError(QStringLiteral("シート名 \"%1\" は既に使われています。").arg(name));
}

QString TkxWorkbook::UniquePartName(const QString &like) const
{
    const qsizetype slash = like.lastIndexOf(u'/');
    // A dot before the last slash belongs to a folder name and is not taken for an extension.
    const qsizetype dot = like.lastIndexOf(u'.');
    QString stem = like.left(dot > slash ? dot : like.size());
    const QString ext = dot > slash ? like.mid(dot) : QString();
    while (!stem.isEmpty() && stem.back().isDigit())
        stem.chop(1);
    QSet<QString> used;
    for (const QString &p : m_order)
        used.insert(p.toLower());
    for (int k = 1;; ++k) {
        const QString candidate = stem + QString::number(k) + ext;
        if (!used.contains(candidate.toLower()))
            return candidate;
    }
}

// An override for the part wins over the default for its extension. The result is empty when
// neither is known.
QString TkxWorkbook::ContentTypeOf(const QString &part) const
{
    for (const auto &o : m_overrides)
        if (o.first.compare(part, Qt::CaseInsensitive) == 0)
            return o.second;
    return m_defaults.value(QFileInfo(part).suffix().toLower());
}

// Copies a part and what it refers to, and returns the name the copy's owner should refer to.
// Parts that are shared or not in the package come back under their old name.
QString TkxWorkbook::CopyPartTree(const QString &part, QHash<QString, QString> &copied)
{
    if (copied.contains(part))
        return copied.value(part);
    // Pictures are shared between the copies, as the spreadsheet does.
    if (ContentTypeOf(part).startsWith(QLatin1String("image/")) || !m_parts.contains(part))
        return part;
    const QString copy = UniquePartName(part);
    // Recorded before the relations are followed: parts that refer to each other in a circle then
    // end the recursion, and a part reached twice is copied once.
    copied.insert(part, copy);
    m_parts.insert(copy, m_parts.value(part));
    m_order.append(copy);
    for (const auto &o : std::as_const(m_overrides))
        if (o.first.compare(part, Qt::CaseInsensitive) == 0) {
            // The loop has to end here, since the append may move the list it runs over. A part
            // without an override needs no entry: the copy keeps the extension and with it the
            // default type.
            m_overrides.append({copy, o.second});
            break;
        }
    const QString rels = RelsPathOf(part);
    if (m_parts.contains(rels)) {
        QList<Rel> list = ReadRels(m_parts.value(rels));
        // Targets are resolved from the original's place and then written relative to the copy's.
        // External ones point outside the package and stay as they are.
        for (Rel &r : list)
            if (r.mode != QLatin1String("External"))
                r.target = RelativeTarget(copy, CopyPartTree(ResolveTarget(part, r.target), copied));
        const QString copyRels = RelsPathOf(copy);
        m_parts.insert(copyRels, WriteRels(list));
        m_order.append(copyRels);
    }
    return copy;
}

// Puts the new sheet before the active one and makes it active: with A and B and B active, the
// order becomes A, new, B. Its relation id and sheetId are given by SaveAs.
TkxWorksheet *TkxWorkbook::AddSheet(const QString &name)
{
    CheckName(name, nullptr);
    std::unique_ptr<TkxWorksheet> sheet(new TkxWorksheet(this));
    sheet->m_name = name;
    sheet->m_raw = NewSheetXml();
    sheet->m_partPath = UniquePartName(QStringLiteral("xl/worksheets/sheet1.xml"));
    // Both entries are needed: SaveAs writes only names in m_order, and ContentTypesXml takes the
    // part's type from m_overrides.
    m_order.append(sheet->m_partPath);
    m_overrides.append({sheet->m_partPath, kWorksheetContent});
    TkxWorksheet *added = sheet.get();
    m_sheets.insert(m_sheets.begin() + IndexOf(m_active), std::move(sheet));
    m_active = added;
    return added;
}

// Inserts the copy before `before` and makes it active. Related parts such as drawings are copied
// as well, so that changes to one sheet's parts do not show in the other.
TkxWorksheet *TkxWorkbook::CopySheet(TkxWorksheet *source, TkxWorksheet *before)
{
    const int at = IndexOf(before);
    if (IndexOf(source) < 0 || at < 0)
        throw EXlsxError(QStringLiteral("シートがこのブックにありません。"));
    std::unique_ptr<TkxWorksheet> sheet(new TkxWorksheet(this));
    sheet->m_name = SafeSheetName(source->m_name);
    sheet->m_isWorksheet = source->m_isWorksheet;
    sheet->m_state = source->m_state;
    // A changed sheet has its current content in the model, so that is cloned; for an unchanged
    // one the raw bytes are enough and no model is built.
    if (source->m_dirty) {
        sheet->m_model = source->m_model->Clone();
        sheet->m_dirty = true;
    } else {
        sheet->m_raw = source->m_raw;
    }
    sheet->m_partPath = UniquePartName(source->m_partPath);
    m_order.append(sheet->m_partPath);
    const QString type = ContentTypeOf(source->m_partPath);
    m_overrides.append({sheet->m_partPath, type.isEmpty() ? kWorksheetContent : type});

    const QString rels = RelsPathOf(source->m_partPath);
    if (m_parts.contains(rels)) {
        // Shared by the calls for this sheet, so that two relations leading to the same part also
        // lead to one copy.
        QHash<QString, QString> copied;
        QList<Rel> list = ReadRels(m_parts.value(rels));
        for (Rel &r : list)
            if (r.mode != QLatin1String("External"))
                r.target = RelativeTarget(sheet->m_partPath,
                                          CopyPartTree(ResolveTarget(source->m_partPath, r.target), copied));
        const QString copyRels = RelsPathOf(sheet->m_partPath);
        m_parts.insert(copyRels, WriteRels(list));
        m_order.append(copyRels);
    }

    TkxWorksheet *added = sheet.get();
    // Print areas and other names of the sheet go with it.
    const QList<DefinedName> names = m_names;
    // Runs over a copy of the list because the loop appends to m_names.
    for (const DefinedName &n : names)
        if (n.local == source) {
            QDomElement clone = n.element.cloneNode(true).toElement();
            // The formula names the source sheet, so the clone has to name the new one. Its old
            // child nodes are then replaced by a single text node.
            const QString text = kxxlsx::RenameSheetInFormula(clone.text(), source->m_name, added->m_name);
            while (!clone.firstChild().isNull())
                clone.removeChild(clone.firstChild());
            clone.appendChild(m_workbook.createTextNode(text));
            // The clone still carries the source's localSheetId here; WorkbookXml sets it from the
            // `local` pointer.
            n.element.parentNode().insertAfter(clone, n.element);
            m_names.append({clone, added});
        }
    m_sheets.insert(m_sheets.begin() + at, std::move(sheet));
    m_active = added;
    return added;
}

void TkxWorkbook::DeleteSheet(TkxWorksheet *sheet)
{
    const int index = IndexOf(sheet);
    if (index < 0)
        return;
    // Load refuses a workbook without sheets, and m_active needs one to point to.
    if (SheetCount() == 1)
        throw EXlsxError(QStringLiteral("ブックには少なくとも 1 枚のシートが必要です。"));
    // Backwards, so that removing an entry does not shift those still to be visited.
    for (qsizetype i = m_names.size() - 1; i >= 0; --i)
        if (m_names[i].local == sheet) {
            m_names[i].element.parentNode().removeChild(m_names[i].element);
            m_names.removeAt(i);
        }
    // Only the sheet itself goes now. Its drawings and other parts may be used elsewhere as well,
    // which DropUnreachableParts sorts out at the next save.
    m_removedRoots.append(sheet->m_partPath);
    m_order.removeAll(sheet->m_partPath);
    std::unique_ptr<TkxWorksheet> owned = std::move(m_sheets[size_t(index)]);
    m_sheets.erase(m_sheets.begin() + index);
    // After the erase, `index` is the sheet that followed, or one past the end if the last was
    // deleted. With A, B, C, deleting an active B activates C, and deleting an active C activates
    // B.
    if (m_active == sheet)
        m_active = m_sheets[size_t(qMin(index, SheetCount() - 1))].get();
}

// ---------------------------------------------------------------- styles

void TkxWorkbook::LoadStyles() const
{
    // Parsed on first need, as many workbooks are handled without a look at their styles. Without
    // a style part m_styles stays empty and the lookups fall back to format 0.
    if (m_stylesLoaded)
        return;
    m_stylesLoaded = true;
    if (!m_stylesPart.isEmpty())
        m_styles.setContent(m_parts.value(m_stylesPart), false);
}

// `style` is a position among the cellXfs. Past the end the element is null, its attribute reads
// as 0, and number format 0 applies. The file's own numFmts are searched before the built-in ones.
QString TkxWorkbook::NumberFormatOfStyle(int style) const
{
    LoadStyles();
    const QDomElement root = m_styles.documentElement();
    QDomElement xf = ChildNamed(root, QStringLiteral("cellXfs")).firstChildElement();
    for (int i = 0; i < style && !xf.isNull(); ++i)
        xf = xf.nextSiblingElement();
    const int id = xf.attribute(QStringLiteral("numFmtId")).toInt();
    for (QDomElement f = ChildNamed(root, QStringLiteral("numFmts")).firstChildElement(); !f.isNull();
         f = f.nextSiblingElement())
        if (f.attribute(QStringLiteral("numFmtId")).toInt() == id)
            return f.attribute(QStringLiteral("formatCode"));
    return kxxlsx::BuiltInNumberFormat(id);
}

bool TkxWorkbook::IsTextStyle(int style) const
{
    if (style < 0)
        return false;
    // The cache holds -1 for not yet looked up, 0 for no and 1 for yes. Asking for style 7 with 3
    // entries grows it to 8, the new ones at -1. It spares the walk through the styles for each
    // cell.
    if (size_t(style) >= m_isTextStyle.size())
        m_isTextStyle.resize(size_t(style) + 1, -1);
    qint8 &known = m_isTextStyle[size_t(style)];
    if (known < 0)
        known = NumberFormatOfStyle(style) == QLatin1String("@") ? 1 : 0;
    return known == 1;
}

// Gives a style that looks like `style` but has number format 49, adding one if needed. The answer
// is remembered, so repeated calls do not add further styles.
int TkxWorkbook::TextStyleOf(int style)
{
    if (m_textStyles.contains(style))
        return m_textStyles.value(style);
    LoadStyles();
    if (m_stylesPart.isEmpty()) {
        // A new style part needs its name in m_order, a content type and a relation from the
        // workbook; without one of them it would be missing from the file or not be found.
        // m_stylesDirty is set below, since the only format in kNewStyles has number format 0.
        m_stylesPart = QStringLiteral("xl/styles.xml");
        m_styles.setContent(QByteArray(kNewStyles), false);
        m_order.append(m_stylesPart);
        m_overrides.append({m_stylesPart, QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml")});
        m_workbookRels.append({QStringLiteral("rIdKxStyles"), kRelNs + QStringLiteral("/styles"),
                               RelativeTarget(m_workbookPart, m_stylesPart), QString()});
    }
    QDomElement root = m_styles.documentElement();
    QDomElement xfs = ChildNamed(root, QStringLiteral("cellXfs"));
    QList<QDomElement> list;
    for (QDomElement e = xfs.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        list.append(e);
    if (list.isEmpty())
        throw EXlsxError(kxxlsx::UnknownFormatText());
    // An index past the end falls back to the first format.
    const QDomElement base = list.value(style, list.front());
    int result = 0;
    if (base.attribute(QStringLiteral("numFmtId")) == QLatin1String("49")) {
        result = style < list.size() ? style : 0;
    } else {
        // Appended at the end, because cells refer to formats by position and an insertion would
        // shift them. With 5 formats the clone becomes index 5 and the count 6.
        QDomElement xf = base.cloneNode(true).toElement();
        xf.setAttribute(QStringLiteral("numFmtId"), QStringLiteral("49"));
        xf.setAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
        xfs.appendChild(xf);
        xfs.setAttribute(QStringLiteral("count"), int(list.size() + 1));
        result = int(list.size());
        m_stylesDirty = true;
    }
    m_textStyles.insert(style, result);
    // The result maps to itself, so asking for the text form of a text style costs only the
    // lookup.
    m_textStyles.insert(result, result);
    return result;
}

// ---------------------------------------------------------------- saving

QByteArray TkxWorkbook::WorkbookXml()
{
    QDomElement root = m_workbook.documentElement();
    const QString prefix = PrefixOf(root);
    QString relPrefix;
    const QDomNamedNodeMap attrs = root.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        // The file chooses its own prefix for the relations namespace: "xmlns:rel" gives "rel:".
        // If the root declares none, "r" is added below.
        if (a.name().startsWith(QLatin1String("xmlns:")) && a.value() == kRelNs)
            relPrefix = a.name().mid(6) + u':';
    }
    if (relPrefix.isEmpty()) {
        root.setAttribute(QStringLiteral("xmlns:r"), kRelNs);
        relPrefix = QStringLiteral("r:");
    }

    QDomElement sheets = ChildNamed(root, QStringLiteral("sheets"));
    // The sheet list is made anew from m_sheets, which carries over order, names and states in one
    // step.
    while (!sheets.firstChild().isNull())
        sheets.removeChild(sheets.firstChild());
    for (const auto &s : m_sheets) {
        QDomElement e = m_workbook.createElement(prefix + QStringLiteral("sheet"));
        e.setAttribute(QStringLiteral("name"), s->m_name);
        e.setAttribute(QStringLiteral("sheetId"), s->m_sheetId);
        if (!s->m_state.isEmpty())
            e.setAttribute(QStringLiteral("state"), s->m_state);
        e.setAttribute(relPrefix + QStringLiteral("id"), s->m_relId);
        sheets.appendChild(e);
    }
    // Positions may have changed since loading, so they are computed again from the pointers.
    for (DefinedName &n : m_names)
        if (n.local)
            n.element.setAttribute(QStringLiteral("localSheetId"), IndexOf(n.local));
    // DeleteSheet may have removed the last name; the empty holder goes with it.
    const QDomElement names = ChildNamed(root, QStringLiteral("definedNames"));
    if (!names.isNull() && names.firstChildElement().isNull())
        root.removeChild(names);

    QDomElement views = ChildNamed(root, QStringLiteral("bookViews"));
    if (views.isNull()) {
        views = m_workbook.createElement(prefix + QStringLiteral("bookViews"));
        // bookViews has its place before the sheets in the workbook's schema.
        root.insertBefore(views, sheets);
    }
    QDomElement view = ChildNamed(views, QStringLiteral("workbookView"));
    if (view.isNull()) {
        view = m_workbook.createElement(prefix + QStringLiteral("workbookView"));
        views.appendChild(view);
    }
    const int active = IndexOf(m_active);
    view.setAttribute(QStringLiteral("activeTab"), active);
    // firstSheet is the leftmost tab in view. Beyond the active one it would hide that tab, so 4
    // with an active tab of 2 becomes 2.
    if (view.attribute(QStringLiteral("firstSheet")).toInt() > active)
        view.setAttribute(QStringLiteral("firstSheet"), active);

    if (m_recalc) {
        QDomElement calc = ChildNamed(root, QStringLiteral("calcPr"));
        if (calc.isNull()) {
            calc = m_workbook.createElement(prefix + QStringLiteral("calcPr"));
            // calcPr comes after definedNames, or after the sheets when there are none; the schema
            // fixes the order of these elements.
            QDomElement after = ChildNamed(root, QStringLiteral("definedNames"));
            if (after.isNull())
                after = sheets;
            root.insertAfter(calc, after);
        }
        calc.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
    }
    return DomBytes(m_workbook);
}

QByteArray TkxWorkbook::ContentTypesXml() const
{
    // m_overrides may still list parts that were deleted or dropped. Only names in m_order are
    // written, each once, and the first entry wins as in ContentTypeOf.
    QSet<QString> present;
    for (const QString &p : m_order)
        present.insert(p.toLower());
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">");
    QMap<QString, QString> defaults = m_defaults;
    // SaveAs writes .rels and .xml parts whatever the loaded package declared, so these two
    // extensions need a type.
    if (!defaults.contains(QStringLiteral("rels")))
        defaults.insert(QStringLiteral("rels"), QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
    if (!defaults.contains(QStringLiteral("xml")))
        defaults.insert(QStringLiteral("xml"), QStringLiteral("application/xml"));
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        out += QStringLiteral("<Default Extension=\"%1\" ContentType=\"%2\"/>").arg(Escaped(it.key()), Escaped(it.value()));
    QSet<QString> written;
    for (const auto &o : m_overrides) {
        const QString key = o.first.toLower();
        if (!present.contains(key) || written.contains(key))
            continue;
        written.insert(key);
        out += QStringLiteral("<Override PartName=\"/%1\" ContentType=\"%2\"/>").arg(Escaped(o.first), Escaped(o.second));
    }
    out += QStringLiteral("</Types>");
    return out.toUtf8();
}

// Removes the parts that only deleted sheets used. It first marks what the rest of the package can
// reach, then follows the relations of the deleted sheets and drops what is not marked. A picture
// that another sheet also shows is marked and stays. Parts that were unconnected from the start
// are not touched.
void TkxWorkbook::DropUnreachableParts()
{
    if (m_removedRoots.isEmpty())
        return;
    auto relsTargets = [&](const QString &part) {
        QStringList targets;
        const QString rels = RelsPathOf(part);
        if (m_parts.contains(rels))
            for (const Rel &r : ReadRels(m_parts.value(rels)))
                if (r.mode != QLatin1String("External"))
                    targets.append(ResolveTarget(part, r.target));
        return targets;
    };
    // The workbook's relations on file are stale until the save writes them.
    QSet<QString> reachable{m_workbookPart};
    QStringList queue;
    for (const Rel &r : ReadRels(m_parts.value(QStringLiteral("_rels/.rels"))))
        if (r.mode != QLatin1String("External"))
            queue.append(ResolveTarget(QString(), r.target));
    for (const Rel &r : std::as_const(m_workbookRels))
        if (r.mode != QLatin1String("External"))
            queue.append(ResolveTarget(m_workbookPart, r.target));
    for (const auto &s : m_sheets)
        queue.append(s->m_partPath);
    while (!queue.isEmpty()) {
        const QString p = queue.takeLast();
        if (reachable.contains(p))
            continue;
        reachable.insert(p);
        queue.append(relsTargets(p));
    }
    QSet<QString> seen;
    QStringList drop = m_removedRoots;
    while (!drop.isEmpty()) {
        const QString p = drop.takeLast();
        if (seen.contains(p) || reachable.contains(p))
            continue;
        seen.insert(p);
        // The targets have to be read before the relations part is removed just below.
        drop.append(relsTargets(p));
        const QString rels = RelsPathOf(p);
        m_parts.remove(p);
        m_parts.remove(rels);
        m_order.removeAll(p);
        m_order.removeAll(rels);
    }
    m_removedRoots.clear();
}

namespace {

// The temporary file of a save: ".<name>.kxtmp-XXXXXX" beside the target,
// and the archive library's own one with a further ".XXXXXX".
QString TemporaryFileTemplate(const QFileInfo &target)
{
    // In the target's own folder, so that the final rename stays within one file system. The
    // leading dot hides the file, and the X's are replaced by QTemporaryFile.
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".kxtmp-XXXXXX");
}

// A save killed before its rename leaves its temporary files behind; the next
// save into the folder removes them. Only files of that pattern go, and only
// when older than a minute, so that a save running at the same time keeps its own.
void RemoveStaleTemporaryFiles(const QString &folder)
{
    // Matches ".a.xlsx.kxtmp-Ab12Cd" and ".a.xlsx.kxtmp-Ab12Cd.x9Y8z7", but not "a.xlsx".
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.kxtmp-[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{6})?$"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QDir dir(folder);
    // QDir::Hidden is needed, since the names start with a dot and would not be listed otherwise.
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (pattern.match(f.fileName()).hasMatch() && f.lastModified().toUTC() < before)
            QFile::remove(f.absoluteFilePath());
    }
}

} // namespace

// Writes the workbook and returns the name used, which may differ from the requested one because
// XlsxFileName adjusts it. The steps depend on each other: unwanted parts go first, then ids are
// given, then the workbook, relation and content type parts are made, and only then is the archive
// filled.
QString TkxWorkbook::SaveAs(const QString &requested)
{
    const QString fileName = QFileInfo(kxxlsx::XlsxFileName(requested)).absoluteFilePath();
    const QFileInfo target(fileName);
    if (!QDir().mkpath(target.absolutePath()))
        throw EXlsxError(QStringLiteral("フォルダを作成できません: %1").arg(target.absolutePath()));
    RemoveStaleTemporaryFiles(target.absolutePath());

    // Comes before the writing below, which asks each sheet whether it was changed.
    for (const auto &s : m_sheets)
        s->SetTabSelected(s.get() == m_active);

    // The calculation chain is rebuilt by the spreadsheet; a stale one is an
    // error there. A template or a workbook with macros becomes a plain
    // workbook, as the .xlsx name says.
    for (auto &o : m_overrides)
        if (o.first == m_workbookPart)
            o.second = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    for (qsizetype i = m_workbookRels.size() - 1; i >= 0; --i)
        if (TypeIs(m_workbookRels[i].type, "calcChain") || TypeIs(m_workbookRels[i].type, "vbaProject")) {
            // Part, order entry and relation go together; the content type then drops out by
            // itself, since ContentTypesXml checks m_order. The loop runs backwards because it
            // removes entries.
            const QString part = ResolveTarget(m_workbookPart, m_workbookRels[i].target);
            m_parts.remove(part);
            m_order.removeAll(part);
            m_workbookRels.removeAt(i);
        }
    DropUnreachableParts();

    // Sheets without a relation id yet get one.
    QSet<QString> ids;
    // Ids in use are gathered from the other relations and from the sheets before new ones are
    // handed out, so a new id cannot take one that stands later in the list. With rId1 and rId3 in
    // use, the next sheet gets rId2.
    for (const Rel &r : std::as_const(m_workbookRels))
        ids.insert(r.id);
    int maxSheetId = 0;
    for (const auto &s : m_sheets) {
        if (!s->m_relId.isEmpty())
            ids.insert(s->m_relId);
        maxSheetId = qMax(maxSheetId, s->m_sheetId);
    }
    for (const auto &s : m_sheets) {
        if (s->m_relId.isEmpty()) {
            int k = 1;
            while (ids.contains(QStringLiteral("rId%1").arg(k)))
                ++k;
            s->m_relId = QStringLiteral("rId%1").arg(k);
            ids.insert(s->m_relId);
        }
        // New sheets get numbers above the highest in use: with 1 and 4 present, the next is 5.
        if (s->m_sheetId <= 0)
            s->m_sheetId = ++maxSheetId;
    }
    QList<Rel> rels;
    for (const auto &s : m_sheets)
        rels.append({s->m_relId, s->m_isWorksheet ? kWorksheetType : kRelNs + QStringLiteral("/chartsheet"),
                     RelativeTarget(m_workbookPart, s->m_partPath), QString()});
    for (const auto &s : m_sheets)
        if (!s->m_isWorksheet) {
            // Keep the relation type the sheet was read with.
            const QList<Rel> old = ReadRels(m_parts.value(RelsPathOf(m_workbookPart)));
            for (const Rel &r : old)
                for (Rel &n : rels)
                    if (n.id == r.id && n.id == s->m_relId)
                        n.type = r.type;
        }
    rels.append(m_workbookRels);

    const QString workbookRels = RelsPathOf(m_workbookPart);
    m_parts.insert(m_workbookPart, WorkbookXml());
    m_parts.insert(workbookRels, WriteRels(rels));
    if (!m_order.contains(workbookRels))
        m_order.append(workbookRels);
    if (m_stylesDirty) {
        m_parts.insert(m_stylesPart, DomBytes(m_styles));
        m_stylesDirty = false;
    }
    // Made last among the parts, because it depends on the final m_order.
    m_parts.insert(QStringLiteral("[Content_Types].xml"), ContentTypesXml());

    // The bytes of sheets are not in m_parts, so the loop below recognises them by path.
    QHash<QString, TkxWorksheet *> sheetParts;
    for (const auto &s : m_sheets)
        sheetParts.insert(s->m_partPath, s.get());

    // Removed by its destructor when an error is raised further down; the old target file is then
    // still as it was.
    QTemporaryFile temp(TemporaryFileTemplate(target));
    temp.setAutoRemove(true);
    if (!temp.open())
        throw EXlsxError(QStringLiteral("ファイルを保存できません: %1\n%2").arg(fileName, temp.errorString()));
    // Closes the handle but keeps the file, which the archive library opens by name.
    temp.close();

    int errorCode = 0;
    zip_t *archive = zip_open(QFile::encodeName(temp.fileName()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive)
        throw EXlsxError(QStringLiteral("ファイルを保存できません: %1").arg(fileName));
    // The library reads its sources in zip_close, not when they are added, so generators and
    // states have to live until then. They are held by pointer so that growing the lists does not
    // move them.
    std::vector<std::unique_ptr<TkxSheetXmlSource>> generators;
    std::vector<std::unique_ptr<SheetSourceState>> states;
    QString failure;
    auto add = [&](const QString &name, zip_source_t *source, int level) {
        if (!source) {
            failure = QString::fromUtf8(zip_strerror(archive));
            return;
        }
        // On success the archive owns the source; on failure it is still ours to free.
        // ZIP_FL_OVERWRITE replaces an entry of the same name where a second one would be an
        // error.
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            failure = QString::fromUtf8(zip_strerror(archive));
            return;
        }
        // Level 0 marks a sheet that is already compressed; its method comes from the source's
        // STAT answer.
        if (level > 0)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level));
    };
    QStringList order = m_order;
    // Puts the content types first in the file, whether or not m_order already listed them.
    order.removeAll(QStringLiteral("[Content_Types].xml"));
    order.prepend(QStringLiteral("[Content_Types].xml"));
    for (const QString &name : std::as_const(order)) {
        if (!failure.isEmpty())
            break;
        if (TkxWorksheet *sheet = sheetParts.value(name)) {
            if (sheet->m_dirty) {
                generators.push_back(std::make_unique<TkxSheetXmlSource>(sheet));
                auto state = std::make_unique<SheetSourceState>();
                state->source = generators.back().get();
                zip_error_init(&state->error);
                // Streamed rows were compressed as they were written.
                const bool compressed = generators.back()->Precompressed();
                if (compressed) {
                    try {
                        // Called here so that an error arrives with its own text; inside the
                        // callback it would become a plain read error.
                        generators.back()->Prepare();
                    } catch (const EXlsxError &e) {
                        failure = e.message();
                        break;
                    }
                }
                add(name, zip_source_function(archive, SheetSourceCallback, state.get()), compressed ? 0 : 6);
                states.push_back(std::move(state));
            } else {
                // The library does not copy this buffer or those of the other parts, so the sheets
                // and m_parts must not change before zip_close.
                add(name, zip_source_buffer(archive, sheet->m_raw.constData(), zip_uint64_t(sheet->m_raw.size()), 0), 6);
            }
            continue;
        }
        const auto it = m_parts.constFind(name);
        // A name in m_order without bytes is skipped.
        if (it == m_parts.cend())
            continue;
        add(name, zip_source_buffer(archive, it->constData(), zip_uint64_t(it->size()), 0), 6);
    }
    // The compressing and writing happen here. A failed close leaves the archive open, so its
    // message can be read and zip_discard is still needed.
    if (failure.isEmpty() && zip_close(archive) != 0)
        failure = QString::fromUtf8(zip_strerror(archive));
    if (!failure.isEmpty()) {
        // Discarding frees the sources, which may call back with their states, so the states'
        // errors are released only afterwards.
        zip_discard(archive);
        for (auto &s : states)
            zip_error_fini(&s->error);
        throw EXlsxError(QStringLiteral("ファイルを保存できません: %1\n%2").arg(fileName, failure));
    }
    for (auto &s : states)
        zip_error_fini(&s->error);

    // A temporary file is created for its owner alone, so the target's permissions are carried
    // over; a new file may be read by others as well.
    const QFile::Permissions permissions = target.exists()
                                               ? QFile::permissions(fileName)
                                               : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(temp.fileName(), permissions);
    // std::rename replaces an existing target in one step on POSIX systems, while QFile::rename
    // would refuse. Other programs see either the old file or the finished one.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
        throw EXlsxError(QStringLiteral("ファイルを保存できません: %1\n%2").arg(fileName, QString::fromLocal8Bit(strerror(errno))));
    // The file now has its final name, so there is nothing left to clean up.
    temp.setAutoRemove(false);
    return fileName;
}
