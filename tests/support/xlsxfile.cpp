/*
 * Reads a workbook of zipped XML parts whole into memory, so that tests can check what a sheet
 * holds without a spreadsheet program. The constructor does the parsing: it unpacks the parts,
 * follows the relationships from the package to the workbook and on to strings, styles and sheets,
 * and throws on a file it cannot use. Strings and styles come before the sheets, because cells
 * refer to shared strings by index. The lookups afterwards read the filled maps, and a sheet goes
 * back to its file to turn a style index into a number format.
 */
#include "support/xlsxfile.h"

#include "platform/excel/xlsxrules.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <cmath>
#include <stdexcept>
#include <zip.h>

namespace kxtest {

namespace {

// Throws std::runtime_error. In the constructor's call chain this means that no half-read XlsxFile
// comes into being.
[[noreturn]] void fail(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

// Part name to unpacked bytes, for the entries libzip can describe and open. An entry it cannot is
// left out, and shows up later as a missing part if the workbook or a sheet needs it.
QHash<QString, QByteArray> readParts(const QString &fileName)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!zip)
        fail(QStringLiteral("%1: not a zip file (libzip error %2)").arg(fileName).arg(error));
    QHash<QString, QByteArray> parts;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0)
            continue;
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!file)
            continue;
        // The buffer is not cleared, so its content counts only once zip_fread has filled it to
        // the full size. An error (-1) and a short read both fail the comparison below.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        if (got != zip_int64_t(st.size)) {
            // The archive is released by hand before fail() throws; nothing else would close it on
            // that way out.
            zip_discard(zip);
            fail(QStringLiteral("%1: cannot read %2").arg(fileName, QString::fromUtf8(st.name)));
        }
        parts.insert(QString::fromUtf8(st.name), data);
    }
    zip_discard(zip);
    return parts;
}

// The text of a string item (<si> or <is>, the reader on its start), without
// phonetic runs.
QString itemText(QXmlStreamReader &reader)
{
    QString text;
    int phonetic = 0;
    // Counts the open elements, the item itself included, so the loop stops on the item's own end
    // tag and the caller can read on from there. A "t" element is not counted, because
    // readElementText has already consumed its end tag.
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("rPh"))
                ++phonetic;
            if (reader.name() == QLatin1String("t")) {
                const QString t = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // Rich text comes in several runs, whose pieces are joined in order: runs "ab" and
                // "cd" give "abcd". Text inside a phonetic run is read past but not added.
                if (phonetic == 0)
                    text += t;
            } else {
                ++depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.name() == QLatin1String("rPh"))
                --phonetic;
            --depth;
        }
    }
    return text;
}

struct Rel
{
    QString type, target;
};

// Relationships by their Id. A part without a relationships file arrives here as empty bytes and
// gives an empty map.
QHash<QString, Rel> readRels(const QByteArray &xml)
{
    QHash<QString, Rel> rels;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Relationship")) {
            const auto a = reader.attributes();
            rels.insert(a.value(QLatin1String("Id")).toString(),
                        {a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString()});
        }
    }
    return rels;
}

// Turns a relationship's target into a part name as readParts stores it, without a leading slash.
// From "xl/workbook.xml", the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml",
// "../custom/a.xml" gives "custom/a.xml" and "/xl/styles.xml" gives "xl/styles.xml".
QString resolve(const QString &sourcePart, const QString &target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    QStringList path = sourcePart.split(u'/');
    path.removeLast();
    for (const QString &piece : target.split(u'/')) {
        if (piece == QLatin1String(".."))
            path.removeLast();
        else if (piece != QLatin1String("."))
            path.append(piece);
    }
    return path.join(u'/');
}

// The part that lists another part's relationships: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf is -1, so the folder is empty and the
// whole name follows "_rels/".
QString relsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Compares just the last segment of the type's URI, so the transitional and strict forms of the
// format both match. The slash in front keeps a longer segment with the same ending from matching.
bool typeIs(const QString &type, const char *kind)
{
    return type.endsWith(QLatin1Char('/') + QLatin1String(kind));
}

} // namespace

XlsxFile::XlsxFile(const QString &fileName)
{
    const QHash<QString, QByteArray> parts = readParts(fileName);
    QString workbookPart;
    for (const Rel &r : readRels(parts.value(QStringLiteral("_rels/.rels"))))
        if (typeIs(r.type, "officeDocument"))
            workbookPart = resolve(QString(), r.target);
    // Also catches a package without relationships: workbookPart is then still empty and names no
    // part.
    if (!parts.contains(workbookPart))
        fail(fileName + QStringLiteral(": no workbook part"));

    const QHash<QString, Rel> rels = readRels(parts.value(relsOf(workbookPart)));
    QStringList shared;
    for (const Rel &r : rels) {
        if (typeIs(r.type, "sharedStrings")) {
            QXmlStreamReader reader(parts.value(resolve(workbookPart, r.target)));
            // A string's position in this list is the index that cells store, so an item without
            // text is appended too.
            while (!reader.atEnd())
                if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("si"))
                    shared.append(itemText(reader));
        } else if (typeIs(r.type, "styles")) {
            QXmlStreamReader reader(parts.value(resolve(workbookPart, r.target)));
            // The style part has "xf" elements in other lists as well, such as cellStyleXfs. A
            // cell's style index counts those in cellXfs, so taking others in would shift the
            // indexes.
            bool inXfs = false;
            while (!reader.atEnd()) {
                const auto token = reader.readNext();
                if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("cellXfs"))
                    inXfs = false;
                if (token != QXmlStreamReader::StartElement)
                    continue;
                const auto a = reader.attributes();
                if (reader.name() == QLatin1String("cellXfs"))
                    inXfs = true;
                else if (reader.name() == QLatin1String("numFmt"))
                    m_formats[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
                else if (inXfs && reader.name() == QLatin1String("xf"))
                    m_styleFormats.append(a.value(QLatin1String("numFmtId")).toInt());
            }
        }
    }

    QXmlStreamReader book(parts.value(workbookPart));
    while (!book.atEnd()) {
        if (book.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = book.attributes();
        if (book.name() == QLatin1String("workbookView") && a.hasAttribute(QLatin1String("activeTab"))) {
            m_active = a.value(QLatin1String("activeTab")).toInt();
        } else if (book.name() == QLatin1String("sheet")) {
            QString id;
            // Attributes are compared by local name, so the relationship id is found whatever
            // prefix the file binds to its namespace. The sheet's own "sheetId" has a different
            // local name and does not match.
            for (const QXmlStreamAttribute &attr : a)
                if (attr.name() == QLatin1String("id"))
                    id = attr.value().toString();
            auto sheet = std::make_unique<XlsxSheet>();
            // A plain pointer back to the file, used by NumberFormat: the sheet may be asked for
            // formats only while this XlsxFile lives at the same address.
            sheet->m_file = this;
            sheet->m_name = a.value(QLatin1String("name")).toString();
            const QString part = resolve(workbookPart, rels.value(id).target);
            if (!parts.contains(part))
                fail(QStringLiteral("%1: no part for sheet %2").arg(fileName, sheet->m_name));
            XlsxSheet::Row *row = nullptr;
            int rowNo = 0, colNo = 0;
            QHash<QString, std::pair<QString, QPoint>> sharedFormulas;  // si -> formula, its cell
            QXmlStreamReader reader(parts.value(part));
            bool firstSelection = true;
            while (!reader.atEnd()) {
                if (reader.readNext() != QXmlStreamReader::StartElement)
                    continue;
                const auto at = reader.attributes();
                const QStringView name = reader.name();
                if (name == QLatin1String("col")) {
                    XlsxSheet::Column column;
                    if (!at.value(QLatin1String("customWidth")).isEmpty()) {
                        const double stored = at.value(QLatin1String("width")).toDouble();
                        // Takes the 5 pixels of padding off the stored width, at 7 pixels a
                        // character, and rounds to two decimals: stored 9 gives (63 - 5) / 7 =
                        // 8.29.
                        column.width = stored <= 0 ? 0 : std::round((stored * 7 - 5) / 7 * 100) / 100;
                    }
                    column.style = at.value(QLatin1String("style")).toInt();
                    const int max = qMin(at.value(QLatin1String("max")).toInt(), kxxlsx::MaxColumns);
                    // One element covers a range of columns, so its values are copied to each of
                    // them. The bounds are held to 1 and MaxColumns, which also limits the loop
                    // when a file names a huge range.
                    for (int k = qMax(1, at.value(QLatin1String("min")).toInt()); k <= max; ++k)
                        sheet->m_columns[k] = column;
                } else if (name == QLatin1String("row")) {
                    const QStringView r = at.value(QLatin1String("r"));
                    // A row without a number follows the one before it: after row 4 comes 5. The
                    // column count starts afresh with each row.
                    rowNo = r.isEmpty() ? rowNo + 1 : r.toInt();
                    colNo = 0;
                    row = &sheet->m_rows[rowNo];
                    if (at.hasAttribute(QLatin1String("ht")))
                        row->height = at.value(QLatin1String("ht")).toDouble();
                    if (at.value(QLatin1String("customFormat")) == QLatin1String("1"))
                        row->style = at.value(QLatin1String("s")).toInt();
                } else if (name == QLatin1String("c") && row) {
                    int rr = 0, cc = 0;
                    // Just the column is taken from the cell's name; the row is that of the
                    // enclosing element. A cell without a readable name stands right of the one
                    // before: after C1 comes column 4.
                    if (kxxlsx::ParseCellName(at.value(QLatin1String("r")), rr, cc))
                        colNo = cc;
                    else
                        ++colNo;
                    const QString t = at.value(QLatin1String("t")).toString();
                    XlCell cell;
                    cell.style = at.value(QLatin1String("s")).toInt();
                    QString v;
                    bool hasV = false;
                    // Walks the cell's direct children and ends on the cell's end tag. Each branch
                    // must consume its element entirely, or the loop would go down into it.
                    while (reader.readNextStartElement()) {
                        if (reader.name() == QLatin1String("v")) {
                            v = reader.readElementText();
                            hasV = true;
                        } else if (reader.name() == QLatin1String("is")) {
                            v = itemText(reader);
                            hasV = true;
                        } else if (reader.name() == QLatin1String("f")) {
                            const QString si = reader.attributes().value(QLatin1String("si")).toString();
                            const bool isShared = reader.attributes().value(QLatin1String("t")) == QLatin1String("shared");
                            cell.formula = reader.readElementText();
                            // The first cell of a shared formula carries the text, the others just
                            // its index. The text is kept with its cell, column as x and row as y,
                            // and moved by the distance: from B2 to B5 is 3 rows and 0 columns. A
                            // follower met before that text keeps an empty formula.
                            if (isShared && !cell.formula.isEmpty())
                                sharedFormulas.insert(si, {cell.formula, QPoint(colNo, rowNo)});
                            else if (isShared && sharedFormulas.contains(si)) {
                                const auto &[formula, at0] = sharedFormulas[si];
                                cell.formula = kxxlsx::ShiftFormula(formula, rowNo - at0.y(), colNo - at0.x());
                            }
                        } else {
                            reader.skipCurrentElement();
                        }
                    }
                    if (t == QLatin1String("s")) {
                        cell.kind = XlCell::String;
                        cell.text = shared.value(v.toInt());
                    } else if (t == QLatin1String("inlineStr") || t == QLatin1String("str")) {
                        // An inline string without text counts as an empty cell, whereas "str", a
                        // formula's text result, stays a string even when empty.
                        cell.kind = v.isEmpty() && t == QLatin1String("inlineStr") ? XlCell::Empty : XlCell::String;
                        cell.text = kxxlsx::DecodeEscapes(v);
                    } else if (t == QLatin1String("b")) {
                        cell.kind = XlCell::Boolean;
                        cell.text = v;
                        cell.number = v.toDouble();
                    } else if (t == QLatin1String("e")) {
                        cell.kind = XlCell::Error;
                        // A cell that has a style but no value matches none of these branches and
                        // keeps the default kind; it is still stored, for its format.
                        cell.text = v;
                    } else if (hasV && !v.isEmpty()) {
                        cell.kind = XlCell::Number;
                        cell.text = v;
                        cell.number = v.toDouble();
                    }
                    row->cells[colNo] = cell;
                } else if (name == QLatin1String("mergeCell")) {
                    const QStringList ends = at.value(QLatin1String("ref")).toString().split(u':');
                    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
                    if (ends.size() == 2 && kxxlsx::ParseCellName(ends[0], r1, c1) && kxxlsx::ParseCellName(ends[1], r2, c2))
                        sheet->m_merges.append(QRect(QPoint(c1, r1), QPoint(c2, r2)));
                } else if (name == QLatin1String("selection") && firstSelection) {
                    firstSelection = false;
                    sheet->m_activeCell = at.value(QLatin1String("activeCell")).toString();
                }
            }
            if (reader.hasError())
                fail(QStringLiteral("%1: %2: %3").arg(fileName, part, reader.errorString()));
            m_sheets.push_back(std::move(sheet));
        }
    }
    if (m_sheets.empty())
        fail(fileName + QStringLiteral(": no sheets"));
    // Must follow the check for no sheets, since the upper bound would otherwise be -1. An
    // activeTab of 5 among 3 sheets becomes 2.
    m_active = qBound(0, m_active, SheetCount() - 1);
}

// Zero-based; null outside the range. The file keeps ownership of the sheet.
const XlsxSheet *XlsxFile::Sheet(int index) const
{
    return index >= 0 && index < SheetCount() ? m_sheets[size_t(index)].get() : nullptr;
}

// Ignores case; null when no sheet has the name.
const XlsxSheet *XlsxFile::FindSheet(const QString &name) const
{
    for (const auto &s : m_sheets)
        if (s->Name().compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

QStringList XlsxFile::SheetNames() const
{
    QStringList names;
    for (const auto &s : m_sheets)
        names << s->Name();
    return names;
}

QString XlsxFile::NumberFormatOfStyle(int style) const
{
    // An index outside the list gives format id 0. The file's own formats are looked up before the
    // built-in ones.
    const int id = m_styleFormats.value(style);
    const auto f = m_formats.find(id);
    if (f != m_formats.end())
        return f->second;
    return kxxlsx::BuiltInNumberFormat(id);
}

XlCell XlsxSheet::Cell(int row, int column) const
{
    const auto r = m_rows.find(row);
    if (r == m_rows.end())
        return {};
    const auto c = r->second.cells.find(column);
    return c == r->second.cells.end() ? XlCell() : c->second;
}

// The format a cell shows, also where no cell is stored: the cell's own style goes before the
// row's, the row's before the column's, and style 0 stands in when there is none. With column
// style 2 and row style 3, an absent cell gets 3, and a stored cell with style 0 gets 0.
QString XlsxSheet::NumberFormat(int row, int column) const
{
    int style = 0;
    const auto r = m_rows.find(row);
    const auto c = m_columns.find(column);
    if (r != m_rows.end() && r->second.style >= 0)
        style = r->second.style;
    else if (c != m_columns.end())
        style = c->second.style;
    if (r != m_rows.end()) {
        const auto cell = r->second.cells.find(column);
        if (cell != r->second.cells.end())
            style = cell->second.style;
    }
    return m_file->NumberFormatOfStyle(style);
}

// -1 when the file describes no such column; RowHeight does the same for rows.
double XlsxSheet::ColumnWidth(int column) const
{
    const auto c = m_columns.find(column);
    return c == m_columns.end() ? -1 : c->second.width;
}

double XlsxSheet::RowHeight(int row) const
{
    const auto r = m_rows.find(row);
    return r == m_rows.end() ? -1 : r->second.height;
}

// The highest row the file lists, even one that holds no cells; 0 for an empty sheet. Relies on
// m_rows being ordered by number.
int XlsxSheet::LastRow() const
{
    return m_rows.empty() ? 0 : m_rows.rbegin()->first;
}

// Unlike LastRow, counts stored cells alone: columns that just have a width or style do not extend
// it. A cell stored for its style counts.
int XlsxSheet::LastColumn() const
{
    int last = 0;
    for (const auto &[r, row] : m_rows)
        if (!row.cells.empty())
            last = qMax(last, row.cells.rbegin()->first);
    return last;
}

} // namespace kxtest
