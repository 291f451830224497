/*
 * Keeps one sheet as a DOM tree plus maps of rows, columns and merged ranges, and turns that back
 * into worksheet XML. The raw bytes are parsed at the first call of Model(); Touch() then drops
 * them, so from the first change on the model is the one source of the sheet. Values go into the
 * row map, or through StreamRow in ascending row order into compressed pieces in a temporary file,
 * after which those rows can no longer be changed. For saving, TkxSheetXmlSource serialises a copy
 * of the tree, splits it at the empty sheetData element and delivers start, rows and end piece by
 * piece through Open() and Read(). A streamed sheet is delivered already compressed, with
 * Prepare() joining the three parts and their totals.
 */
#include "platform/excel/kxworksheet.h"

#include "platform/excel/kxworkbook.h"
#include "platform/excel/xlsxsheetmodel.h"

#include <QDir>
#include <QXmlStreamReader>
#include <charconv>
#include <string_view>
#include <cmath>

// ---------------------------------------------------------------- attributes

QString XlAttr(const TkxXlAttrs &attrs, const QString &name)
{
    // A missing attribute gives a null string, so callers that test isEmpty() treat absent and
    // empty alike, and toInt() on the result gives 0, the default style.
    for (const TkxXlAttr &a : attrs)
        if (a.name == name)
            return a.value;
    return {};
}

// Replaces the value in place or appends a new pair, so a list with unique names keeps them
// unique; a doubled attribute would make the start tag invalid XML.
void SetXlAttr(TkxXlAttrs &attrs, const QString &name, const QString &value)
{
    for (TkxXlAttr &a : attrs)
        if (a.name == name) {
            a.value = value;
            return;
        }
    attrs.append({name, value});
}

void RemoveXlAttr(TkxXlAttrs &attrs, const QString &name)
{
    attrs.removeIf([&](const TkxXlAttr &a) { return a.name == name; });
}

namespace {

// ParseSheet reads the document without namespace processing, so a tag name still carries its
// prefix. Cutting at the colon lets "x:row" and "row" be compared alike.
QString LocalName(const QDomElement &e)
{
    const QString tag = e.tagName();
    const qsizetype colon = tag.indexOf(u':');
    return colon < 0 ? tag : tag.mid(colon + 1);
}

// Names in `skip` are compared with the full attribute name, prefix included. The result follows
// the order of Qt's attribute map, which need not be the order in the file.
TkxXlAttrs AttrsOf(const QDomElement &e, const QStringList &skip)
{
    TkxXlAttrs out;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        if (!skip.contains(a.name()))
            out.append({a.name(), a.value()});
    }
    return out;
}

// Text of a cell string: the runs' text, phonetic runs left out, with the
// spreadsheet's _xHHHH_ escapes decoded.
QString StringItemText(const QDomElement &item)
{
    // Only <t> directly below the item and <t> below an <r> are collected; an <rPh> element
    // matches neither name, which is how the phonetic text stays out.
    QString text;
    for (QDomElement c = item.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString name = LocalName(c);
        if (name == QLatin1String("t"))
            text += c.text();
        else if (name == QLatin1String("r"))
            for (QDomElement t = c.firstChildElement(); !t.isNull(); t = t.nextSiblingElement())
                if (LocalName(t) == QLatin1String("t"))
                    text += t.text();
    }
    return kxxlsx::DecodeEscapes(text);
}

// The longest qint64 takes 20 characters with its sign, so 24 bytes suffice. to_chars writes no
// terminating zero; the length comes from the returned pointer.
void AppendNumber(std::string &out, qint64 n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, size_t(r.ptr - buf));
}

// to_chars without a precision gives the shortest text that reads back as the same double, for
// example 0.1 as "0.1", and it does not depend on the locale's decimal separator.
void AppendDouble(std::string &out, double value)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, size_t(r.ptr - buf));
}

QString NumberText(double value)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// The code must not exceed 0xFFFF: the escape is then exactly 7 characters, for example 0x0B as
// "_x000B_", and fits the buffer together with snprintf's terminating zero.
void AppendHexEscape(std::string &out, uint code)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "_x%04X_", code);
    out.append(buf, 7);
}

// UTF-8 of the text with the markup characters escaped; characters XML
// cannot carry become the spreadsheet's _xHHHH_ escapes, and a literal
// "_xHHHH_" keeps its underscore escaped so that it reads back as typed.
void AppendXml(std::string &out, QStringView s, bool attribute = false)
{
    const qsizetype n = s.size();
    const char16_t *d = reinterpret_cast<const char16_t *>(s.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        if (c < 0x80) {
            switch (c) {
            case u'&': out.append("&amp;", 5); continue;
            case u'<': out.append("&lt;", 4); continue;
            case u'>': out.append("&gt;", 4); continue;
            case u'"':
                if (attribute)
                    out.append("&quot;", 6);
                else
                    out.push_back('"');
                continue;
            case u'_':
                // The bound makes sure that the closing underscore at i + 6 exists. Only the
                // opening underscore is replaced: "_x0041_" is written as "_x005F_x0041_", and the
                // loop goes on with the "x" as ordinary text.
                if (i + 6 < n && d[i + 1] == u'x' && d[i + 6] == u'_') {
                    bool hex = true;
                    for (int k = 2; k < 6; ++k)
                        hex = hex && ((d[i + k] >= u'0' && d[i + k] <= u'9') || (d[i + k] >= u'a' && d[i + k] <= u'f')
                                      || (d[i + k] >= u'A' && d[i + k] <= u'F'));
                    if (hex) {
                        out.append("_x005F_", 7);
                        continue;
                    }
                }
                out.push_back('_');
                continue;
            default:
                break;
            }
            // A tab or line feed may stand as it is in element text, but in an attribute an XML
            // parser would turn it into a blank, hence the character references there. A CR takes
            // the hex escape in both places, since a parser would read a raw one as a line feed.
            if (c >= 0x20 || ((c == u'\t' || c == u'\n') && !attribute))
                out.push_back(char(c));
            else if (attribute && (c == u'\t' || c == u'\n'))
                out.append(c == u'\t' ? "&#9;" : "&#10;");
            else
                AppendHexEscape(out, c);
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && d[i + 1] >= 0xDC00 && d[i + 1] <= 0xDFFF) {
            // A surrogate pair becomes one code point of four bytes: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The extra ++i steps over the
            // second half, which would otherwise be taken for a lone surrogate.
            const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (d[i + 1] - 0xDC00);
            ++i;
            out.push_back(char(0xF0 | (u >> 18)));
            out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(char(0x80 | (u & 0x3F)));
        } else {
            // A surrogate without its partner, and the non-characters U+FFFE and U+FFFF, are not
            // allowed in XML and are replaced by U+FFFD. Whatever else arrives here takes three
            // bytes.
            const char16_t k = (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE ? char16_t(0xFFFD) : c;
            out.push_back(char(0xE0 | (k >> 12)));
            out.push_back(char(0x80 | ((k >> 6) & 0x3F)));
            out.push_back(char(0x80 | (k & 0x3F)));
        }
    }
}

// Column names "A".."XFD", built once.
const std::vector<std::string> &ColumnNames()
{
    // Index 0 holds an empty string so that the 1-based column number is the index itself: 1 gives
    // "A", 27 gives "AA". Callers index without a check, so the column must lie within
    // 1..MaxColumns.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        n.reserve(kxxlsx::MaxColumns + 1);
        n.emplace_back();
        for (int c = 1; c <= kxxlsx::MaxColumns; ++c)
            n.push_back(kxxlsx::ColumnName(c).toStdString());
        return n;
    }();
    return names;
}

// The attributes of an element's start tag, each after a blank.
void AppendAttrs(std::string &out, const TkxXlAttrs &attrs)
{
    for (const TkxXlAttr &a : attrs) {
        out.push_back(' ');
        AppendXml(out, a.name, true);
        out.append("=\"", 2);
        AppendXml(out, a.value, true);
        out.push_back('"');
    }
}

// The start of a cell element up to its type: <c r="B3" s="2"
void AppendCellStart(std::string &out, const std::string &prefix8, int row, int column, int style)
{
    // The tag is left open: the caller goes on with the type attribute and then ">" or "/>". The
    // prefix includes its colon or is empty. Style 0 is the default and is not written.
    out.push_back('<');
    out += prefix8;
    out.append("c r=\"", 5);
    out += ColumnNames()[size_t(column)];
    AppendNumber(out, row);
    out.push_back('"');
    if (style != 0) {
        out.append(" s=\"", 4);
        AppendNumber(out, style);
        out.push_back('"');
    }
}

// The frame of an inline string cell around its text.
void AppendInlineOpen(std::string &out, const std::string &prefix8, bool preserveBlanks)
{
    // Continues the tag that AppendCellStart left open and opens <is> and <t> inside it.
    // AppendInlineClose must follow the text, with the same prefix, to close all three elements.
    out.append(" t=\"inlineStr\"><", 16);
    out += prefix8;
    out.append("is><", 4);
    out += prefix8;
    out.push_back('t');
    if (preserveBlanks)
        out.append(" xml:space=\"preserve\"", 21);
    out.push_back('>');
}

void AppendInlineClose(std::string &out, const std::string &prefix8)
{
    out.append("</", 2);
    out += prefix8;
    out.append("t></", 4);
    out += prefix8;
    out.append("is></", 5);
    out += prefix8;
    out.append("c>", 2);
}

void AppendInlineText(std::string &out, const std::string &prefix8, QStringView text)
{
    // The text must not be empty, because front() and back() need a character. Without
    // xml:space="preserve" a reader may drop the blanks at the ends.
    AppendInlineOpen(out, prefix8, text.front().isSpace() || text.back().isSpace() || text.contains(u'\n'));
    AppendXml(out, text);
    AppendInlineClose(out, prefix8);
}

// A code point starting at `i` of valid UTF-8 (see PlainUtf8).
char32_t Utf8CodePoint(QByteArrayView text, qsizetype i)
{
    // The lead byte tells the number of following bytes, and 0x3F >> n masks its payload bits
    // (0x1F, 0x0F or 0x07). Each following byte adds six bits: E3 81 82 gives 0x3000 | 0x40 | 0x02
    // = U+3042. Nothing is checked here, so malformed text could make it read past the end.
    const uchar c = uchar(text[i]);
    if (c < 0x80)
        return c;
    const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t u = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k)
        u = (u << 6) | (uchar(text[i + k]) & 0x3F);
    return u;
}

// UTF-8 text that goes into a cell's XML as it is: well formed, no
// character that needs escaping (markup, "_xHHHH_"-like underscores, control
// characters but tab and LF, the non-characters U+FFFE and U+FFFF), no CR,
// and short enough never to be cut.
bool PlainUtf8(QByteArrayView text)
{
    if (text.size() > kxxlsx::MaxCellText)  // UTF-8 is never shorter than UTF-16
        return false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = uchar(text[i]);
        if (c < 0x80) {
            // An underscore is refused even when it starts no escape. That costs speed and nothing
            // else, since refused text goes the longer way through QString and AppendXml, which
            // looks at what follows the underscore.
            if ((c < 0x20 && c != '\t' && c != '\n') || c == '&' || c == '<' || c == '>' || c == '_')
                return false;
            ++i;
            continue;
        }
        int more = 0;
        uchar low = 0x80, high = 0xBF;  // the range of the second byte
        // C0 and C1 are left out because they could only start overlong forms of ASCII. The
        // narrowed second-byte ranges do the same for E0 and F0, and keep F4 from going beyond
        // U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The character's last byte is at i + more, so it must lie inside the text. The checks
        // below rely on this when they read the second and later bytes.
        if (i + more >= n)
            return false;
        const uchar second = uchar(text[i + 1]);
        if (second < low || second > high)
            return false;
        // The second byte has already been held against its own range, so the loop starts with the
        // third and does nothing for two-byte characters.
        for (int k = 2; k <= more; ++k)
            if ((uchar(text[i + k]) & 0xC0) != 0x80)
                return false;
        // EF BF BE and EF BF BF are U+FFFE and U+FFFF. A lead byte of EF has set `more` to 2, so
        // the third byte exists.
        if (c == 0xEF && second == 0xBF && (uchar(text[i + 2]) == 0xBE || uchar(text[i + 2]) == 0xBF))
            return false;
        i += more + 1;
    }
    return true;
}

// Blanks at either end or a line break must be kept by the reader (text
// that PlainUtf8 accepted).
bool Utf8NeedsPreserve(QByteArrayView text)
{
    // Goes back over continuation bytes to where the last character starts, as it may be a wide
    // blank: in "a" followed by U+3000 (61 E3 80 80) `last` moves from 3 to 1. The text must not
    // be empty.
    qsizetype last = text.size() - 1;
    while (last > 0 && (uchar(text[last]) & 0xC0) == 0x80)
        --last;
    return QChar::isSpace(Utf8CodePoint(text, 0)) || QChar::isSpace(Utf8CodePoint(text, last)) || text.contains('\n');
}

// The start of a cell element without a namespace prefix, as AppendCellStart
// makes it, at `out` (room for 40 bytes); `rowDigits` is the row's number.
char *PutCellStart(char *out, std::string_view rowDigits, int column, int style)
{
    // Returns the position after the last byte written. With the format's largest cell,
    // XFD1048576, the reference takes 6 + 3 + 7 + 1 bytes and the style at most 4 + 11 + 1,
    // together 33. Nothing checks the room, so a longer start needs larger buffers in the callers.
    memcpy(out, "<c r=\"", 6);
    out += 6;
    const std::string &name = ColumnNames()[size_t(column)];
    memcpy(out, name.data(), name.size());
    out += name.size();
    memcpy(out, rowDigits.data(), rowDigits.size());
    out += rowDigits.size();
    *out++ = '"';
    if (style != 0) {
        memcpy(out, " s=\"", 4);
        out = std::to_chars(out + 4, out + 16, style).ptr;
        *out++ = '"';
    }
    return out;
}

// An inline string cell from text that PlainUtf8 accepted.
void AppendInlineUtf8(std::string &out, const std::string &prefix8, QByteArrayView text)
{
    AppendInlineOpen(out, prefix8, Utf8NeedsPreserve(text));
    out.append(text.data(), size_t(text.size()));
    AppendInlineClose(out, prefix8);
}

void AppendCellEnd(std::string &out, const std::string &prefix8)
{
    out.append("</", 2);
    out += prefix8;
    out.append("c>", 2);
}

void AppendCellXml(std::string &out, const std::string &prefix8, int row, int column, const TkxXlCellData &cell)
{
    // An inline string without a formula goes into <is>; the other cells that have content use <f>
    // and <v>. The type "s" passes through unchanged with the shared string's index in <v>, so the
    // index stays tied to the workbook's string table.
    AppendCellStart(out, prefix8, row, column, cell.s);
    const bool inlineText = cell.t == QLatin1String("inlineStr");
    if (inlineText && !cell.hasF && !cell.v.isEmpty()) {
        AppendInlineText(out, prefix8, cell.v);
        return;
    }
    // Text that a formula yields belongs in <v> with the type "str", so the inline type is changed
    // for cells with a formula. "n" is the default type and is left out, as is "inlineStr" on a
    // cell without text.
    if (inlineText && cell.hasF) {
        out.append(" t=\"str\"", 8);
    } else if (!cell.t.isEmpty() && cell.t != QLatin1String("n") && !inlineText) {
        out.append(" t=\"", 4);
        AppendXml(out, cell.t, true);
        out.push_back('"');
    }
    // Without a formula or a value just the styled cell is written. It still matters, as it keeps
    // borders, fill and number format of an empty cell.
    if (!cell.hasF && (cell.v.isEmpty())) {
        out.append("/>", 2);
        return;
    }
    out.push_back('>');
    if (cell.hasF) {
        out.push_back('<');
        out += prefix8;
        out.push_back('f');
        AppendAttrs(out, cell.fAttrs);
        out.push_back('>');
        AppendXml(out, cell.f);
        out.append("</", 2);
        out += prefix8;
        out.append("f>", 2);
    }
    if (!cell.v.isEmpty()) {
        out.push_back('<');
        out += prefix8;
        out.append("v>", 2);
        AppendXml(out, cell.v);
        out.append("</", 2);
        out += prefix8;
        out.append("v>", 2);
    }
    AppendCellEnd(out, prefix8);
}

} // namespace

// The row number comes from the map's key, which is why ParseSheet takes "r" out of the
// attributes; it would be written twice otherwise. The map yields the cells in ascending column
// order, as the format requires. A row without cells is still written so that its height and style
// survive.
void AppendRowXml(std::string &out, const QString &prefix, int row, const TkxXlRowData &data)
{
    const std::string prefix8 = prefix.toStdString();
    out.push_back('<');
    out += prefix8;
    out.append("row r=\"", 7);
    AppendNumber(out, row);
    out.push_back('"');
    AppendAttrs(out, data.attrs);
    if (data.cells.empty()) {
        out.append("/>", 2);
        return;
    }
    out.push_back('>');
    for (const auto &[column, cell] : data.cells)
        AppendCellXml(out, prefix8, row, column, cell);
    out.append("</", 2);
    out += prefix8;
    out.append("row>", 4);
}

// ---------------------------------------------------------------- model

std::unique_ptr<TkxSheetModel> TkxSheetModel::Clone() const
{
    // Streamed rows have left the row map and exist in compressed form in the temporary file, so a
    // copy made now would lack them.
    if (stream)
        throw EXlsxError(QStringLiteral("データを書き出し中のシートはコピーできません。"));
    auto m = std::make_unique<TkxSheetModel>();
    // QDomDocument shares its tree between copies; without cloneNode a change to one sheet would
    // show in the other. The column style cache is not taken over because StreamRow rebuilds it
    // from `cols`.
    m->doc = doc.cloneNode(true).toDocument();
    m->prefix = prefix;
    m->rows = rows;
    m->cols = cols;
    m->merges = merges;
    return m;
}

// Looks at direct children of the root and returns the first match, or a null element. The result
// is a handle to the model's own tree, so changing it changes the sheet.
QDomElement TkxSheetModel::Child(const QString &localName) const
{
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (LocalName(e) == localName)
            return e;
    return {};
}

namespace {

// The texts of a sheet's cells as written: per row, per cell, the text of
// its inline string and of its value. Qt's DOM drops text that holds only
// blanks, TABs or line breaks even under xml:space="preserve", so a cell
// holding only those is read back from here.
struct RawCellText
{
    QString is;
    QString v;
};

// Rows and cells are recorded by position, not by their "r" attribute, and ParseSheet looks them
// up by the same counting. Both sides count each child element of sheetData and of a row; if one
// side skipped an element, texts would land in the wrong cells. The depths are: worksheet 1,
// sheetData 2, row 3, cell 4, <v> or <is> 5, and <t> 6 or, inside a run, 7.
QList<QList<RawCellText>> RawCellTexts(const QByteArray &raw)
{
    QList<QList<RawCellText>> rows;
    QXmlStreamReader reader(raw);
    int depth = 0;
    bool inData = false;
    bool inItem = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The depth still is that of the closing element here, so it is compared first and lowered
        // afterwards.
        if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inData = false;
            else if (depth == 5)
                inItem = false;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView name = reader.name();
        if (depth == 2) {
            inData = name == QLatin1String("sheetData");
        } else if (!inData) {
            continue;
        } else if (depth == 3) {
            rows.append(QList<RawCellText>());
        } else if (depth == 4) {
            rows.last().append(RawCellText());
        } else if (depth == 5 && name == QLatin1String("v")) {
            // readElementText also consumes the closing tag, so the EndElement branch above does
            // not see it and the depth has to be lowered here. The same holds for <t> below.
            rows.last().last().v = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            --depth;
        } else if (depth == 5 && name == QLatin1String("is")) {
            inItem = true;
        } else if (inItem && name == QLatin1String("t") && (depth == 6 || depth == 7)) {
            rows.last().last().is += reader.readElementText(QXmlStreamReader::IncludeChildElements);
            --depth;
        }
    }
    return rows;
}

std::unique_ptr<TkxSheetModel> ParseSheet(const QByteArray &raw, TkxWorkbook &book)
{
    auto m = std::make_unique<TkxSheetModel>();
    QString err;
    int line = 0, col = 0;
    // With `false` Qt does not process namespaces: prefixes stay part of the tag and attribute
    // names and are written back as they were read.
    if (!m->doc.setContent(raw, false, &err, &line, &col))
        throw EXlsxError(kxxlsx::UnknownFormatText() + QStringLiteral("\n(%1: %2)").arg(line).arg(err));
    const QDomElement root = m->doc.documentElement();
    // The prefix is kept with its colon, "x:worksheet" giving "x:", and is put before each element
    // made later so that it falls into the same namespace as the rest of the sheet.
    const qsizetype colon = root.tagName().indexOf(u':');
    m->prefix = colon < 0 ? QString() : root.tagName().left(colon + 1);

    // Elements whose content moves into the maps are collected and removed after the loop;
    // removing one at once would cut off nextSiblingElement(). The <cols> and <mergeCells>
    // elements are built anew by TkxSheetXmlSource.
    QList<QDomElement> drop;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = LocalName(e);
        if (name == QLatin1String("cols")) {
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                const int min = c.attribute(QStringLiteral("min")).toInt();
                const int max = c.attribute(QStringLiteral("max")).toInt();
                const TkxXlAttrs attrs = AttrsOf(c, {QStringLiteral("min"), QStringLiteral("max")});
                // One entry per column: min 2 and max 4 give the keys 2, 3 and 4, each with the
                // same attributes, so that a single column can be changed alone. Neighbours that
                // are equal are folded again on saving. A missing min reads as 0 and is raised to
                // 1.
                for (int k = qMax(1, min); k <= qMin(max, kxxlsx::MaxColumns); ++k)
                    m->cols[k] = attrs;
            }
            drop.append(e);
        } else if (name == QLatin1String("mergeCells")) {
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                const QStringList ends = c.attribute(QStringLiteral("ref")).split(u':');
                int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
                // Columns are x and rows are y. Built from two points, a QRect includes both
                // corners, so "B2:D5" comes back as left 2, top 2, right 4, bottom 5. A reference
                // that is not a pair of cells is left out.
                if (ends.size() == 2 && kxxlsx::ParseCellName(ends[0], r1, c1)
                    && kxxlsx::ParseCellName(ends[1], r2, c2))
                    m->merges.append(QRect(QPoint(c1, r1), QPoint(c2, r2)));
            }
            drop.append(e);
        } else if (name == QLatin1String("sheetData")) {
            struct Shared
            {
                QString formula;
                int row, column;
            };
            QHash<QString, Shared> shared;
            const QList<QList<RawCellText>> rawTexts = RawCellTexts(raw);
            int rowNo = 0;
            int rowIndex = -1;
            for (QDomElement r = e.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
                // Counted before a row can be skipped, so that the index stays in step with
                // RawCellTexts.
                ++rowIndex;
                const QString rAttr = r.attribute(QStringLiteral("r"));
                // A row without a number follows the one before it. One whose number is unreadable
                // gets 0 and is left out by the range check.
                rowNo = rAttr.isEmpty() ? rowNo + 1 : rAttr.toInt();
                if (rowNo < 1 || rowNo > kxxlsx::MaxRows)
                    continue;
                TkxXlRowData &row = m->rows[rowNo];
                // "r" is written from the key, and "spans" is an optional hint that would no
                // longer fit once cells are added. If a row number occurs twice, the later
                // element's attributes replace the earlier ones while the cells of both are kept.
                row.attrs = AttrsOf(r, {QStringLiteral("r"), QStringLiteral("spans")});
                int colNo = 0;
                int cellIndex = -1;
                for (QDomElement c = r.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                    ++cellIndex;
                    const RawCellText rawText = rawTexts.value(rowIndex).value(cellIndex);
                    const QString ref = c.attribute(QStringLiteral("r"));
                    int rr = 0, cc = 0;
                    // Only the column is taken from the reference; the row is that of the
                    // enclosing element. A cell without a usable reference goes to the right of
                    // the one before it.
                    if (!ref.isEmpty() && kxxlsx::ParseCellName(ref, rr, cc))
                        colNo = cc;
                    else
                        ++colNo;
                    TkxXlCellData cell;
                    cell.t = c.attribute(QStringLiteral("t"));
                    cell.s = c.attribute(QStringLiteral("s")).toInt();
                    for (QDomElement v = c.firstChildElement(); !v.isNull(); v = v.nextSiblingElement()) {
                        const QString vn = LocalName(v);
                        if (vn == QLatin1String("v"))
                            cell.v = v.text().isEmpty() ? rawText.v : v.text();
                        else if (vn == QLatin1String("is")) {
                            // StringItemText has already decoded the escapes. The raw text has not
                            // been through it, so the fallback for cells of mere blanks decodes
                            // here.
                            cell.v = StringItemText(v);
                            if (cell.v.isEmpty())
                                cell.v = kxxlsx::DecodeEscapes(rawText.is);
                        }
                        else if (vn == QLatin1String("f")) {
                            cell.hasF = true;
                            cell.f = v.text();
                            cell.fAttrs = AttrsOf(v, {});
                        }
                    }
                    // A formula's text result carries the same escapes as an inline string. The
                    // decoded form is kept in memory, and AppendXml escapes it again on writing.
                    if (cell.t == QLatin1String("str"))
                        cell.v = kxxlsx::DecodeEscapes(cell.v);
                    if (cell.hasF && XlAttr(cell.fAttrs, QStringLiteral("t")) == QLatin1String("shared")) {
                        // Shared formulas become plain ones so that each cell
                        // can be copied and changed alone.
                        const QString si = XlAttr(cell.fAttrs, QStringLiteral("si"));
                        // The first cell of a group carries the formula, the following ones just
                        // the group's key. With the formula at B2, a follower at B5 gets it
                        // shifted by 3 rows and 0 columns. This relies on the cell with the text
                        // coming first in the file.
                        if (!cell.f.isEmpty())
                            shared.insert(si, {cell.f, rowNo, colNo});
                        else if (shared.contains(si)) {
                            const Shared &master = shared[si];
                            cell.f = kxxlsx::ShiftFormula(master.formula, rowNo - master.row, colNo - master.column);
                        }
                        // Takes away the type, the key and the range of the shared group; with
                        // them still there the cell would be written as a member of a group that
                        // no longer exists.
                        cell.fAttrs.clear();
                    }
                    if (colNo >= 1 && colNo <= kxxlsx::MaxColumns)
                        row.cells[colNo] = std::move(cell);
                }
            }
            // The emptied element stays in the tree to mark the place of the rows. Its serialised
            // form "<sheetData/>" is what TkxSheetXmlSource searches for.
            while (!e.firstChild().isNull())
                e.removeChild(e.firstChild());
        }
    }
    for (QDomElement &e : drop)
        e.parentNode().removeChild(e);
    if (m->Child(QStringLiteral("sheetData")).isNull()) {
        // Every worksheet has one; a writer that left it out gets it back
        // after the elements that must precede it.
        QDomElement before = root.firstChildElement();
        static const QStringList ahead = {QStringLiteral("sheetPr"), QStringLiteral("dimension"),
                                          QStringLiteral("sheetViews"), QStringLiteral("sheetFormatPr")};
        // <cols> also belongs before sheetData but has just been removed from the tree, so it need
        // not be in the list.
        while (!before.isNull() && ahead.contains(LocalName(before)))
            before = before.nextSiblingElement();
        QDomElement data = m->doc.createElement(m->prefix + QStringLiteral("sheetData"));
        if (before.isNull())
            m->doc.documentElement().appendChild(data);
        else
            m->doc.documentElement().insertBefore(data, before);
    }
    Q_UNUSED(book);
    return m;
}

// The empty sheet brings a sheetView, which SelectA1 and SetTabSelected then find, and a
// dimension, which TkxSheetXmlSource updates when present but does not add.
const QByteArray kNewSheetXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"18.75\"/><sheetData/>"
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "</worksheet>";

} // namespace

QByteArray NewSheetXml() { return kNewSheetXml; }

// ---------------------------------------------------------------- sheet

TkxWorksheet::TkxWorksheet(TkxWorkbook *book) : m_book(book) {}

TkxWorksheet::~TkxWorksheet() = default;

// Parses at the first call and returns the same model afterwards, so a sheet that nobody looks at
// is not parsed. Reading alone leaves the raw bytes in place. It raises for sheets without cells
// and for XML that cannot be parsed.
TkxSheetModel &TkxWorksheet::Model() const
{
    if (!m_isWorksheet)
        throw EXlsxError(QStringLiteral("シート \"%1\" はセルを持たない種類のシートです。").arg(m_name));
    if (!m_model)
        m_model = ParseSheet(m_raw, *m_book);
    return *m_model;
}

// Must be called before each change to the model. Model() comes first because parsing needs the
// raw bytes, which are then cleared as they no longer describe the sheet.
void TkxWorksheet::Touch()
{
    Model();
    m_dirty = true;
    m_raw.clear();
}

void TkxWorksheet::SetName(const QString &name)
{
    if (name == m_name)
        return;
    // Checked before anything is changed, so that a refused name leaves the sheet and the defined
    // names as they were.
    m_book->CheckName(name, this);
    for (TkxWorkbook::DefinedName &n : m_book->m_names) {
        const QString text = n.element.text();
        const QString renamed = kxxlsx::RenameSheetInFormula(text, m_name, name);
        if (renamed != text) {
            // The whole content is replaced by one text node, and only where the formula did
            // change; the other defined names keep their nodes untouched.
            while (!n.element.firstChild().isNull())
                n.element.removeChild(n.element.firstChild());
            n.element.appendChild(n.element.ownerDocument().createTextNode(renamed));
        }
    }
    // Set after the loop, because RenameSheetInFormula has to look for the old name.
    m_name = name;
}

void TkxWorksheet::CheckWritable(int row, int column) const
{
    if (row < 1 || row > kxxlsx::MaxRows || column < 1 || column > kxxlsx::MaxColumns)
        throw EXlsxError(QStringLiteral("セルの位置がシートの範囲外です (行 %1, 列 %2)。").arg(row).arg(column));
    // Going through Model() also refuses sheets without cells. Rows before the first streamed one
    // and after the last stay writable, since they are still in the row map.
    const TkxSheetModel &m = Model();
    if (m.stream && row >= m.streamFirst && row <= m.streamLast)
        throw EXlsxError(QStringLiteral("書き出し済みの行 %1 は変更できません。").arg(row));
}

// The style of a cell that does not exist yet: that of the row if customFormat marks it as the
// row's own, else that of the column, else 0. An "s" on a row without customFormat="1" is ignored.
int TkxWorksheet::DefaultStyle(int row, int column) const
{
    const TkxSheetModel &m = Model();
    const auto r = m.rows.find(row);
    if (r != m.rows.end() && XlAttr(r->second.attrs, QStringLiteral("customFormat")) == QLatin1String("1"))
        return XlAttr(r->second.attrs, QStringLiteral("s")).toInt();
    const auto c = m.cols.find(column);
    if (c != m.cols.end())
        return XlAttr(c->second, QStringLiteral("style")).toInt();
    return 0;
}

void TkxWorksheet::ApplyValue(TkxXlCellData &cell, const TkxXlValue &value) const
{
    // Everything but the style is reset, so writing into a formula cell drops the formula while
    // its look stays. An empty value ends here and leaves a blank, styled cell.
    cell.hasF = false;
    cell.f.clear();
    cell.fAttrs.clear();
    cell.t.clear();
    cell.v.clear();
    double number = 0;
    switch (value.kind) {
    case TkxXlValue::Empty:
        return;
    case TkxXlValue::Number:
        number = value.number;
        break;
    case TkxXlValue::TypedText:
        // Typed into a cell formatted as text, a number stays text.
        if (!m_book->IsTextStyle(cell.s) && kxxlsx::IsPlainNumber(value.text, &number))
            break;
        [[fallthrough]];
    case TkxXlValue::String:
    case TkxXlValue::Utf8String:
        // An empty result gets no type either, so the cell counts as blank in AppendCellXml.
        cell.v = kxxlsx::CellText(value.kind == TkxXlValue::Utf8String ? QString::fromUtf8(value.utf8) : value.text);
        if (!cell.v.isEmpty())
            cell.t = QStringLiteral("inlineStr");
        return;
    }
    // The file format has no number for NaN or infinity, so these are stored as text. Numbers
    // leave the type empty, which stands for numeric.
    if (!std::isfinite(number)) {
        cell.t = QStringLiteral("inlineStr");
        cell.v = std::isnan(number) ? QStringLiteral("NaN") : number > 0 ? QStringLiteral("Infinity")
                                                                          : QStringLiteral("-Infinity");
        return;
    }
    cell.v = NumberText(number);
}

void TkxWorksheet::SetValue(int row, int column, const TkxXlValue &value)
{
    // Checked before Touch(), so a refused position does not mark the sheet as changed or give up
    // its raw bytes.
    CheckWritable(row, column);
    Touch();
    TkxSheetModel &m = *m_model;
    auto rowIt = m.rows.find(row);
    if (rowIt != m.rows.end()) {
        auto cellIt = rowIt->second.cells.find(column);
        if (cellIt != rowIt->second.cells.end()) {
            ApplyValue(cellIt->second, value);
            return;
        }
    }
    TkxXlCellData cell;
    // The style must be known before ApplyValue, which asks it whether typed text may become a
    // number.
    cell.s = DefaultStyle(row, column);
    ApplyValue(cell, value);
    // An empty value in a place without a format leaves no trace. Otherwise empty cells would fill
    // the map and push LastRow and LastColumn outwards.
    if (cell.v.isEmpty() && cell.s == 0)
        return;
    m.rows[row].cells[column] = std::move(cell);
}

void TkxWorksheet::SetString(int row, int column, const QString &text) { SetValue(row, column, TkxXlValue::Str(text)); }

// The rows may differ in length. Each value is checked by itself, so when one position is refused
// the values before it have already been written.
void TkxWorksheet::SetBlock(int row, int column, const QList<QList<TkxXlValue>> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        for (qsizetype j = 0; j < rows[i].size(); ++j)
            SetValue(row + int(i), column + int(j), rows[i][j]);
}

void TkxWorksheet::StreamRow(int row, const TkxXlValue *values, int count, int column)
{
    // The last column used is column + count - 1: column 3 with 4 values ends at 6.
    if (row < 1 || row > kxxlsx::MaxRows || column < 1 || column + count - 1 > kxxlsx::MaxColumns)
        throw EXlsxError(QStringLiteral("セルの位置がシートの範囲外です (行 %1, 列 %2)。").arg(row).arg(column));
    Touch();
    TkxSheetModel &m = *m_model;
    // Rows must come in strictly ascending order, since what went into the stream cannot be
    // reordered. Gaps are allowed.
    if (m.stream && row <= m.streamLast)
        throw EXlsxError(QStringLiteral("書き出し済みの行 %1 は変更できません。").arg(row));
    if (!m.stream) {
        m.stream = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kx-sheet-XXXXXX.xml"));
        if (!m.stream->open())
            throw EXlsxError(QStringLiteral("一時ファイルを作成できません: %1").arg(m.stream->errorString()));
        m.deflater = std::make_unique<kxxlsx::TPieceDeflater>(m.stream.get(), 1);
        // Marks the border for Prepare(): rows of the sheet before this one are written ahead of
        // the stream from the map.
        m.streamFirst = row;
        m.streamBuffer.reserve(1 << 20);
        m.streamBuffer.clear();
    } else {
        // Rows already on the sheet between the streamed rows go into the stream.
        auto it = m.rows.upper_bound(m.streamLast);
        // With row 5 streamed last and row 9 coming now, a row 7 of the sheet is written first and
        // erased from the map. Left there, Prepare() would put it behind the streamed rows and out
        // of order.
        while (it != m.rows.end() && it->first < row) {
            AppendRowXml(m.streamBuffer, m.prefix, it->first, it->second);
            m.streamMaxColumn = qMax(m.streamMaxColumn, it->second.cells.empty() ? 0 : it->second.cells.rbegin()->first);
            it = m.rows.erase(it);
        }
    }
    m.streamLast = row;

    auto existing = m.rows.find(row);
    if (existing != m.rows.end()) {
        // A row of the template: merge the values into it and stream it whole.
        TkxXlRowData data = std::move(existing->second);
        // Once streamed, the row must not be in the map as well, or it would be written twice.
        m.rows.erase(existing);
        for (int i = 0; i < count; ++i) {
            auto cellIt = data.cells.find(column + i);
            if (cellIt != data.cells.end()) {
                ApplyValue(cellIt->second, values[i]);
                continue;
            }
            TkxXlCellData cell;
            const auto c = m.cols.find(column + i);
            // The same choice as in DefaultStyle, made here because the row has already left the
            // map and DefaultStyle would no longer find its format: column style first, then
            // overridden by the row's own.
            cell.s = c != m.cols.end() ? XlAttr(c->second, QStringLiteral("style")).toInt() : 0;
            if (XlAttr(data.attrs, QStringLiteral("customFormat")) == QLatin1String("1"))
                cell.s = XlAttr(data.attrs, QStringLiteral("s")).toInt();
            ApplyValue(cell, values[i]);
            if (!cell.v.isEmpty() || cell.s != 0)
                data.cells[column + i] = std::move(cell);
        }
        AppendRowXml(m.streamBuffer, m.prefix, row, data);
        if (!data.cells.empty())
            m.streamMaxColumn = qMax(m.streamMaxColumn, data.cells.rbegin()->first);
    } else {
        // The common case, written straight from the values.
        if (m.columnStyleCache.empty()) {
            // The styles by column number, so that large outputs need no map search and number
            // parsing per cell. SetColumnTextFormat and CopyRange clear the cache; other code that
            // changes a column's style must do so too, or later rows get the old one.
            m.columnStyleCache.assign(kxxlsx::MaxColumns + 1, 0);
            for (const auto &[k, attrs] : m.cols)
                m.columnStyleCache[size_t(k)] = XlAttr(attrs, QStringLiteral("style")).toInt();
        }
        const std::string prefix8 = m.prefix.toStdString();
        std::string &out = m.streamBuffer;
        char digits[16];
        const std::string_view rowDigits(digits, size_t(std::to_chars(digits, digits + sizeof digits, row).ptr - digits));
        out.push_back('<');
        out += prefix8;
        out.append("row r=\"", 7);
        out += rowDigits;
        out.append("\">", 2);
        for (int i = 0; i < count; ++i) {
            const int col = column + i;
            const int style = m.columnStyleCache[size_t(col)];
            const TkxXlValue &v = values[i];
            // PutCellStart writes "<c" without a prefix, so documents with one take the general
            // way below.
            if (prefix8.empty()) {
                // Numbers and plain UTF-8 text, the bulk of a large output,
                // made in one piece each.
                char cell[128];
                if (v.kind == TkxXlValue::Number && std::isfinite(v.number)) {
                    char *p = PutCellStart(cell, rowDigits, col, style);
                    memcpy(p, "><v>", 4);
                    // The limit leaves 16 bytes of the buffer for the closing tags, which need 8.
                    // The start takes up to 33 bytes and a double up to 24, so the number always
                    // fits.
                    p = std::to_chars(p + 4, cell + 112, v.number).ptr;
                    memcpy(p, "</v></c>", 8);
                    out.append(cell, size_t(p + 8 - cell));
                    m.streamMaxColumn = qMax(m.streamMaxColumn, col);
                    continue;
                }
                if (v.kind == TkxXlValue::Utf8String && !v.utf8.isEmpty() && PlainUtf8(v.utf8)) {
                    char *p = PutCellStart(cell, rowDigits, col, style);
                    memcpy(p, " t=\"inlineStr\"><is><t", 21);
                    p += 21;
                    if (Utf8NeedsPreserve(v.utf8)) {
                        memcpy(p, " xml:space=\"preserve\"", 21);
                        p += 21;
                    }
                    *p++ = '>';
                    // Only the frame goes through the fixed buffer, at most 33 + 21 + 21 + 1 = 76
                    // bytes. The text has any length up to the cell limit and is appended
                    // directly.
                    out.append(cell, size_t(p - cell));
                    out.append(v.utf8.data(), size_t(v.utf8.size()));
                    out.append("</t></is></c>", 13);
                    m.streamMaxColumn = qMax(m.streamMaxColumn, col);
                    continue;
                }
            }
            // Reached by UTF-8 text that is empty, not plain, or in a document with a prefix. An
            // empty one is written as a blank cell if the column has a style and left out
            // otherwise.
            if (v.kind == TkxXlValue::Utf8String) {
                if (v.utf8.isEmpty()) {
                    if (style != 0) {
                        AppendCellStart(out, prefix8, row, col, style);
                        out.append("/>", 2);
                        m.streamMaxColumn = qMax(m.streamMaxColumn, col);
                    }
                    continue;
                }
                AppendCellStart(out, prefix8, row, col, style);
                // Plain text may be copied as bytes. Other text is converted to UTF-16 so that
                // CellText and the escaping in AppendXml can work on it.
                if (PlainUtf8(v.utf8))
                    AppendInlineUtf8(out, prefix8, v.utf8);
                else
                    AppendInlineText(out, prefix8, kxxlsx::CellText(QString::fromUtf8(v.utf8)));
                m.streamMaxColumn = qMax(m.streamMaxColumn, col);
                continue;
            }
            bool asText = v.kind == TkxXlValue::String;
            // The same rule as in ApplyValue, with the column's style as the cell's style, since a
            // row that is not in the map has no format of its own.
            if (v.kind == TkxXlValue::TypedText)
                asText = m_book->IsTextStyle(style) || !kxxlsx::IsPlainNumber(v.text);
            if (v.kind == TkxXlValue::Empty || ((asText || v.kind == TkxXlValue::TypedText) && v.text.isEmpty())) {
                if (style == 0)
                    continue;
                AppendCellStart(out, prefix8, row, col, style);
                out.append("/>", 2);
            } else if (asText || (v.kind == TkxXlValue::Number && !std::isfinite(v.number))) {
                AppendCellStart(out, prefix8, row, col, style);
                if (v.kind == TkxXlValue::Number)
                    AppendInlineText(out, prefix8, std::isnan(v.number) ? u"NaN" : v.number > 0 ? u"Infinity" : u"-Infinity");
                else if (v.text.size() > kxxlsx::MaxCellText || v.text.contains(u'\r'))
                    AppendInlineText(out, prefix8, kxxlsx::CellText(v.text));
                else
                    AppendInlineText(out, prefix8, v.text);
            } else {
                AppendCellStart(out, prefix8, row, col, style);
                out.push_back('>');
                out.push_back('<');
                out += prefix8;
                out.append("v>", 2);
                // A typed number keeps its digits as typed, whereas ApplyValue writes the parsed
                // double anew.
                if (v.kind == TkxXlValue::Number)
                    AppendDouble(out, v.number);
                else
                    AppendXml(out, v.text);  // the plain decimal text is the value
                out.append("</", 2);
                out += prefix8;
                out.append("v>", 2);
                AppendCellEnd(out, prefix8);
            }
            // Streamed cells are no longer in the map, so LastColumn and the sheet's dimension
            // depend on this mark. Cells left out above do not reach it.
            m.streamMaxColumn = qMax(m.streamMaxColumn, col);
        }
        out.append("</", 2);
        out += prefix8;
        out.append("row>", 4);
    }
    // The buffer is handed over at 1048576 - 65536 = 983040 bytes, which leaves 64 KiB for the row
    // that crosses the mark, so the reserved space is seldom outgrown. A longer row merely makes
    // the string grow.
    if (m.streamBuffer.size() >= (1 << 20) - 65536) {
        // Compressed on other threads while the next rows are made.
        m.deflater->Add(std::move(m.streamBuffer));
        m.streamBuffer = m.deflater->Buffer(1 << 20);
    }
}

void TkxWorksheet::SetColumnWidth(int column, double characters)
{
    // A width has no row, so row 1 stands in for the check. Hence the call is refused once row 1
    // has been streamed, and widths have to be set before that.
    CheckWritable(1, column);
    Touch();
    TkxXlAttrs &attrs = m_model->cols[column];
    if (characters <= 0) {
        SetXlAttr(attrs, QStringLiteral("width"), QStringLiteral("0"));
        SetXlAttr(attrs, QStringLiteral("hidden"), QStringLiteral("1"));
    } else {
        // Stored width: characters of the standard font's digit width (7
        // pixels) plus 5 pixels of padding, in 1/256 steps.
        const double chars = qMin(characters, 255.0);
        // For 10 characters: (70 + 5) / 7 * 256 = 2742.86, cut to 2742, and 2742 / 256 =
        // 10.7109375 is stored. The cut rounds down to whole 1/256 steps.
        const double stored = std::trunc((chars * 7 + 5) / 7 * 256) / 256;
        SetXlAttr(attrs, QStringLiteral("width"), NumberText(stored));
        RemoveXlAttr(attrs, QStringLiteral("hidden"));
    }
    SetXlAttr(attrs, QStringLiteral("customWidth"), QStringLiteral("1"));
}

void TkxWorksheet::SetColumnTextFormat(int column)
{
    CheckWritable(1, column);
    Touch();
    TkxSheetModel &m = *m_model;
    TkxXlAttrs &attrs = m.cols[column];
    if (XlAttr(attrs, QStringLiteral("width")).isEmpty()) {
        // A <col> needs a width; take the sheet's default.
        const QDomElement fmt = m.Child(QStringLiteral("sheetFormatPr"));
        QString width = fmt.attribute(QStringLiteral("defaultColWidth"));
        if (width.isEmpty())
            width = QStringLiteral("9");
        SetXlAttr(attrs, QStringLiteral("width"), width);
    }
    SetXlAttr(attrs, QStringLiteral("style"),
              QString::number(m_book->TextStyleOf(XlAttr(attrs, QStringLiteral("style")).toInt())));
    // Drops the styles StreamRow remembered, so that rows streamed from now on get the text style.
    m.columnStyleCache.clear();
    // A column's style counts just for cells that do not exist. Existing cells are changed one by
    // one, and a row with its own format would win over the column, so it gets an explicit empty
    // cell in text style.
    for (auto &[r, row] : m.rows) {
        auto it = row.cells.find(column);
        if (it != row.cells.end())
            it->second.s = m_book->TextStyleOf(it->second.s);
        else if (XlAttr(row.attrs, QStringLiteral("customFormat")) == QLatin1String("1")) {
            TkxXlCellData cell;
            cell.s = m_book->TextStyleOf(XlAttr(row.attrs, QStringLiteral("s")).toInt());
            row.cells[column] = cell;
        }
    }
}

void TkxWorksheet::SetRowTextFormat(int row)
{
    CheckWritable(row, 1);
    Touch();
    TkxXlRowData &data = m_model->rows[row];
    SetXlAttr(data.attrs, QStringLiteral("s"),
              QString::number(m_book->TextStyleOf(XlAttr(data.attrs, QStringLiteral("s")).toInt())));
    // Without customFormat the "s" of a row has no effect, see DefaultStyle. Existing cells have
    // their own styles and are changed separately.
    SetXlAttr(data.attrs, QStringLiteral("customFormat"), QStringLiteral("1"));
    for (auto &[c, cell] : data.cells)
        cell.s = m_book->TextStyleOf(cell.s);
}

void TkxWorksheet::CopyRange(int top, int left, int bottom, int right, int destRow, int destColumn)
{
    if (bottom < top || right < left)
        return;
    // The shift applied to every position: copying from row 2 to row 10 gives dr = 8. The checks
    // below test opposite corners of both rectangles, which covers the sheet's limits.
    const int dr = destRow - top, dc = destColumn - left;
    CheckWritable(top, left);
    CheckWritable(bottom, right);
    CheckWritable(destRow, destColumn);
    CheckWritable(bottom + dr, right + dc);
    Touch();
    TkxSheetModel &m = *m_model;
    // The corner checks miss a range that spans the whole stream: with rows 5 to 9 streamed, rows
    // 3 to 12 have both corners outside. Two row ranges are apart only if one ends before the
    // other begins.
    if (m.stream && (!(bottom < m.streamFirst || top > m.streamLast)
                     || !(bottom + dr < m.streamFirst || top + dr > m.streamLast)))
        throw EXlsxError(QStringLiteral("書き出し済みの行はコピーできません。"));

    // Snapshot first: the rectangles may overlap.
    struct Piece
    {
        int row, column;
        TkxXlCellData cell;
    };
    QList<Piece> cells;
    QList<QPair<int, TkxXlAttrs>> rowHeights;
    for (auto it = m.rows.lower_bound(top); it != m.rows.end() && it->first <= bottom; ++it) {
        TkxXlAttrs h;
        for (const QString &n : {QStringLiteral("ht"), QStringLiteral("customHeight")})
            if (!XlAttr(it->second.attrs, n).isEmpty())
                h.append({n, XlAttr(it->second.attrs, n)});
        // Rows without a height are recorded too, with an empty list, so that the target row loses
        // its own height. Rows not in the map are not recorded, and their targets keep theirs.
        rowHeights.append({it->first, h});
        for (auto c = it->second.cells.lower_bound(left); c != it->second.cells.end() && c->first <= right; ++c)
            cells.append({it->first, c->first, c->second});
    }
    QList<QPair<int, TkxXlAttrs>> columnWidths;
    for (int c = left; c <= right; ++c) {
        const auto it = m.cols.find(c);
        columnWidths.append({c, it == m.cols.end() ? TkxXlAttrs() : it->second});
    }

    // Clear the target.
    for (auto it = m.rows.lower_bound(destRow); it != m.rows.end() && it->first <= bottom + dr; ++it) {
        // Cells are erased with their styles, so places that are empty in the source become truly
        // empty in the target.
        auto &rc = it->second.cells;
        rc.erase(rc.lower_bound(destColumn), rc.upper_bound(right + dc));
    }
    const QRect target(QPoint(destColumn, destRow), QPoint(right + dc, bottom + dr));
    // A merge that touches the target even in part is dropped, because merged ranges in a sheet
    // must not overlap.
    m.merges.removeIf([&](const QRect &r) { return r.intersects(target); });

    for (Piece &p : cells) {
        if (p.cell.hasF) {
            p.cell.f = kxxlsx::ShiftFormula(p.cell.f, dr, dc);
            // A formula that covers a range, such as an array formula, names it in "ref"; it has
            // to move with the cell.
            const QString ref = XlAttr(p.cell.fAttrs, QStringLiteral("ref"));
            if (!ref.isEmpty())
                SetXlAttr(p.cell.fAttrs, QStringLiteral("ref"), kxxlsx::ShiftFormula(ref, dr, dc));
            // The copied cell still holds the result calculated at the old place, so the workbook
            // is marked for recalculation.
            m_book->m_recalc = true;
        }
        m.rows[p.row + dr].cells[p.column + dc] = std::move(p.cell);
    }
    const QRect source(QPoint(left, top), QPoint(right, bottom));
    // A copy of the list, because the loop appends to m.merges. Only merges that lie wholly inside
    // the source are repeated.
    const QList<QRect> merges = m.merges;
    for (const QRect &r : merges)
        if (source.contains(r))
            m.merges.append(r.translated(dc, dr));
    // With dr 0 the rows are the same ones and already have their heights. Columns are treated
    // alike below for dc 0.
    if (dr != 0)
        for (const auto &[r, h] : rowHeights) {
            TkxXlRowData &row = m.rows[r + dr];
            RemoveXlAttr(row.attrs, QStringLiteral("ht"));
            RemoveXlAttr(row.attrs, QStringLiteral("customHeight"));
            row.attrs.append(h);
        }
    if (dc != 0)
        for (const auto &[c, attrs] : columnWidths) {
            TkxXlAttrs &col = m.cols[c + dc];
            for (const QString &n : {QStringLiteral("width"), QStringLiteral("customWidth"), QStringLiteral("hidden")}) {
                const QString v = XlAttr(attrs, n);
                if (v.isEmpty())
                    RemoveXlAttr(col, n);
                else
                    SetXlAttr(col, n, v);
            }
            // A <col> must have a width, so an entry that still carries something else, such as a
            // style, gets one. An entry without attributes is removed, so that no empty <col> is
            // written.
            if (XlAttr(col, QStringLiteral("width")).isEmpty() && !col.isEmpty())
                SetXlAttr(col, QStringLiteral("width"), QStringLiteral("9"));
            if (col.isEmpty())
                m.cols.erase(c + dc);
        }
    m.columnStyleCache.clear();
}

void TkxWorksheet::SelectA1()
{
    Touch();
    TkxSheetModel &m = *m_model;
    QDomElement views = m.Child(QStringLiteral("sheetViews"));
    if (views.isNull()) {
        views = m.doc.createElement(m.prefix + QStringLiteral("sheetViews"));
        QDomElement before = m.Child(QStringLiteral("sheetFormatPr"));
        // The format wants sheetViews ahead of both elements. ParseSheet makes sure that sheetData
        // exists, so there is always a place to insert.
        if (before.isNull())
            before = m.Child(QStringLiteral("sheetData"));
        m.doc.documentElement().insertBefore(views, before);
    }
    QDomElement view = views.firstChildElement();
    if (view.isNull()) {
        view = m.doc.createElement(m.prefix + QStringLiteral("sheetView"));
        view.setAttribute(QStringLiteral("workbookViewId"), QStringLiteral("0"));
        views.appendChild(view);
    }
    bool frozen = false, found = false;
    for (QDomElement e = view.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (LocalName(e) == QLatin1String("pane"))
            frozen = true;
        if (LocalName(e) == QLatin1String("selection")) {
            // A view divided into panes can hold one selection for each pane; all of them are set.
            // "activeCellId" is an index into the ranges of sqref and loses its meaning when that
            // becomes a single cell.
            e.setAttribute(QStringLiteral("activeCell"), QStringLiteral("A1"));
            e.setAttribute(QStringLiteral("sqref"), QStringLiteral("A1"));
            e.removeAttribute(QStringLiteral("activeCellId"));
            found = true;
        }
    }
    // Without the attribute an undivided view starts at A1. With a pane it is left alone, as it
    // belongs to the division.
    if (!frozen)
        view.removeAttribute(QStringLiteral("topLeftCell"));
    if (!found) {
        QDomElement sel = m.doc.createElement(m.prefix + QStringLiteral("selection"));
        sel.setAttribute(QStringLiteral("activeCell"), QStringLiteral("A1"));
        sel.setAttribute(QStringLiteral("sqref"), QStringLiteral("A1"));
        QDomElement after = view.firstChildElement();
        while (!after.isNull() && LocalName(after) == QLatin1String("pane"))
            after = after.nextSiblingElement();
        view.insertBefore(sel, after);
    }
}

bool TkxWorksheet::RawTabSelected() const
{
    // Once there is a model the raw bytes may be gone, so the tree is asked. Otherwise a byte
    // search is enough and avoids parsing the sheet just for this flag.
    if (m_model) {
        const QDomElement view = m_model->Child(QStringLiteral("sheetViews")).firstChildElement();
        const QString v = view.attribute(QStringLiteral("tabSelected"));
        return v == QLatin1String("1") || v == QLatin1String("true");
    }
    return m_raw.contains("tabSelected=\"1\"") || m_raw.contains("tabSelected=\"true\"");
}

void TkxWorksheet::SetTabSelected(bool selected)
{
    // Leaving early when nothing changes keeps the sheet from being parsed and marked as changed,
    // so its bytes can be written back as read.
    if (!m_isWorksheet || RawTabSelected() == selected)
        return;
    Touch();
    QDomElement views = m_model->Child(QStringLiteral("sheetViews"));
    QDomElement view = views.firstChildElement();
    if (view.isNull()) {
        if (!selected)
            return;
        // SelectA1 creates the missing sheetViews and sheetView. The element then has to be
        // fetched again, as `view` still is the null handle.
        SelectA1();
        view = m_model->Child(QStringLiteral("sheetViews")).firstChildElement();
    }
    if (selected)
        view.setAttribute(QStringLiteral("tabSelected"), QStringLiteral("1"));
    else
        view.removeAttribute(QStringLiteral("tabSelected"));
}

// ---------------------------------------------------------------- reading

QString TkxWorksheet::NumberFormat(int row, int column) const
{
    // A cell's own style goes before the default of its row or column, even when the cell is
    // empty.
    const TkxSheetModel &m = Model();
    int style = DefaultStyle(row, column);
    const auto r = m.rows.find(row);
    if (r != m.rows.end()) {
        const auto c = r->second.cells.find(column);
        if (c != r->second.cells.end())
            style = c->second.s;
    }
    return m_book->NumberFormatOfStyle(style);
}

int TkxWorksheet::LastRow() const
{
    const TkxSheetModel &m = Model();
    // Rows that hold nothing but a height or format count as well. Rows after the stream remain in
    // the map, so the larger of both numbers is taken.
    int last = m.rows.empty() ? 0 : m.rows.rbegin()->first;
    return qMax(last, m.streamLast);
}

int TkxWorksheet::LastColumn() const
{
    const TkxSheetModel &m = Model();
    int last = m.streamMaxColumn;
    // Each row has to be visited, since the map is sorted by row and any of them can be the
    // widest. In a row the last key is the largest column.
    for (const auto &[r, row] : m.rows)
        if (!row.cells.empty())
            last = qMax(last, row.cells.rbegin()->first);
    return last;
}

// ---------------------------------------------------------------- writing out

namespace {

// The element after which an optional worksheet child goes, in the order the
// file format requires.
const QStringList kAfterMergeCells = {
    QStringLiteral("phoneticPr"), QStringLiteral("conditionalFormatting"), QStringLiteral("dataValidations"),
    QStringLiteral("hyperlinks"), QStringLiteral("printOptions"), QStringLiteral("pageMargins"),
    QStringLiteral("pageSetup"), QStringLiteral("headerFooter"), QStringLiteral("rowBreaks"),
    QStringLiteral("colBreaks"), QStringLiteral("customProperties"), QStringLiteral("cellWatches"),
    QStringLiteral("ignoredErrors"), QStringLiteral("smartTags"), QStringLiteral("drawing"),
    QStringLiteral("legacyDrawing"), QStringLiteral("legacyDrawingHF"), QStringLiteral("drawingHF"),
    QStringLiteral("picture"), QStringLiteral("oleObjects"), QStringLiteral("controls"),
    QStringLiteral("webPublishItems"), QStringLiteral("tableParts"), QStringLiteral("extLst")};

} // namespace

TkxSheetXmlSource::TkxSheetXmlSource(TkxWorksheet *sheet) : m_sheet(sheet), m_model(&sheet->Model())
{
    TkxSheetModel &m = *m_model;
    // Works on a copy, so saving leaves the model without the elements inserted here and it can be
    // changed and saved again.
    QDomDocument doc = m.doc.cloneNode(true).toDocument();
    QDomElement root = doc.documentElement();
    auto child = [&](const QString &name) {
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (LocalName(e) == name)
                return e;
        return QDomElement();
    };
    const QDomElement sheetData = child(QStringLiteral("sheetData"));
    if (!m.cols.empty()) {
        QDomElement cols = doc.createElement(m.prefix + QStringLiteral("cols"));
        auto it = m.cols.begin();
        while (it != m.cols.end()) {
            auto run = it;
            int last = it->first;
            ++it;
            // Folds neighbouring columns with equal attributes into one element: 2, 3 and 4 become
            // min 2, max 4. A gap in the numbers ends the run.
            while (it != m.cols.end() && it->first == last + 1 && it->second.size() == run->second.size()
                   && std::equal(it->second.begin(), it->second.end(), run->second.begin(),
                                 [](const TkxXlAttr &a, const TkxXlAttr &b) {
                                     return a.name == b.name && a.value == b.value;
                                 })) {
                last = it->first;
                ++it;
            }
            QDomElement col = doc.createElement(m.prefix + QStringLiteral("col"));
            col.setAttribute(QStringLiteral("min"), run->first);
            col.setAttribute(QStringLiteral("max"), last);
            for (const TkxXlAttr &a : run->second)
                col.setAttribute(a.name, a.value);
            cols.appendChild(col);
        }
        root.insertBefore(cols, sheetData);
    }
    if (!m.merges.isEmpty()) {
        QDomElement merges = doc.createElement(m.prefix + QStringLiteral("mergeCells"));
        merges.setAttribute(QStringLiteral("count"), int(m.merges.size()));
        for (const QRect &r : m.merges) {
            QDomElement mc = doc.createElement(m.prefix + QStringLiteral("mergeCell"));
            mc.setAttribute(QStringLiteral("ref"), kxxlsx::CellName(r.top(), r.left()) + u':'
                                                       + kxxlsx::CellName(r.bottom(), r.right()));
            merges.appendChild(mc);
        }
        QDomElement before;
        // The first sibling that must come after mergeCells is the place to insert. Elements that
        // belong before it, such as sheetProtection or autoFilter, are not in the list and so stay
        // ahead.
        for (QDomElement e = sheetData.nextSiblingElement(); !e.isNull() && before.isNull(); e = e.nextSiblingElement())
            if (kAfterMergeCells.contains(LocalName(e)))
                before = e;
        if (before.isNull())
            root.appendChild(merges);
        else
            root.insertBefore(merges, before);
    }
    QDomElement dimension = child(QStringLiteral("dimension"));
    if (!dimension.isNull()) {
        const int lastRow = m_sheet->LastRow(), lastColumn = m_sheet->LastColumn();
        int firstRow = m.rows.empty() ? lastRow : m.rows.begin()->first;
        if (m.stream)
            firstRow = qMin(firstRow, m.streamFirst);
        // The range starts at column A, whatever the first used column is: rows 3 to 10 with last
        // column 4 give "A3:D10". A sheet without cells gets "A1".
        dimension.setAttribute(QStringLiteral("ref"),
                               lastRow == 0 || lastColumn == 0
                                   ? QStringLiteral("A1")
                                   : kxxlsx::CellName(qMax(1, firstRow), 1) + u':' + kxxlsx::CellName(lastRow, lastColumn));
    }
    // With -1 no line breaks or indents are added, so the text keeps its form. The document's own
    // declaration is removed because it may name another encoding, while the output is UTF-8.
    QString text = doc.toString(-1);
    if (text.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = text.indexOf(QLatin1String("?>"));
        text.remove(0, end + 2);
    }
    const QString placeholder = u'<' + m.prefix + QStringLiteral("sheetData/>");
    // The text is split at the empty element: everything before it plus an opening tag becomes the
    // start, a closing tag plus everything after it the end. The rows are written between the two
    // without passing through the DOM.
    const qsizetype at = text.indexOf(placeholder);
    const QString head = text.left(at) + u'<' + m.prefix + QStringLiteral("sheetData>");
    const QString tail = QStringLiteral("</") + m.prefix + QStringLiteral("sheetData>") + text.mid(at + placeholder.size());
    m_prefix = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + head.toStdString();
    m_suffix = tail.toStdString();
}

// When true, Read() delivers deflate data instead of XML text, and Prepare() gives the totals for
// it.
bool TkxSheetXmlSource::Precompressed() const
{
    return m_model->stream != nullptr;
}

// For streamed sheets only, since it uses the deflater and the temporary file. The work is done
// once; later calls return the stored totals.
const kxxlsx::TDeflated &TkxSheetXmlSource::Prepare()
{
    if (m_prepared)
        return m_total;
    TkxSheetModel &m = *m_model;
    // The rest of the buffer has to be handed over before Finish(), and the file flushed after it,
    // because appendStreamPiece reads the file by name through a second handle.
    if (!m.streamBuffer.empty()) {
        m.deflater->Add(std::move(m.streamBuffer));
        m.streamBuffer = std::string();
    }
    m.deflater->Finish();
    if (!m.stream->flush())
        throw EXlsxError(m.stream->errorString());
    // The rows around the streamed ones: before them with the sheet's start,
    // after them with its end.
    std::string head = m_prefix, tail;
    auto row = m.rows.cbegin();
    // Rows that were streamed are not in the map, so those below streamFirst belong before the
    // stream and all remaining ones after it.
    for (; row != m.rows.cend() && row->first < m.streamFirst; ++row)
        AppendRowXml(head, m.prefix, row->first, row->second);
    for (; row != m.rows.cend(); ++row)
        AppendRowXml(tail, m.prefix, row->first, row->second);
    tail += m_suffix;
    // Three separately compressed parts form one deflate stream, so just the last of them may be
    // marked as final.
    kxxlsx::TDeflated h = kxxlsx::DeflateText(head.data(), qsizetype(head.size()), 6, false);
    kxxlsx::TDeflated t = kxxlsx::DeflateText(tail.data(), qsizetype(tail.size()), 6, true);
    if (!h.ok || !t.ok)
        throw EXlsxError(QStringLiteral("データを圧縮できません。"));
    m_headZ = std::move(h.data);
    m_tailZ = std::move(t.data);
    // The totals must be joined in the order in which the parts are read: start, streamed rows,
    // end.
    m_total = h;
    kxxlsx::AppendDeflated(m_total, m.deflater->Written());
    kxxlsx::AppendDeflated(m_total, t);
    m_compressed = qint64(m_headZ.size()) + m.deflater->CompressedSize() + qint64(m_tailZ.size());
    m_prepared = true;
    return m_total;
}

// Sets the source to its beginning and may be called again to read once more. The row iterator
// points into the model, so the sheet must not be changed while it is read.
void TkxSheetXmlSource::Open()
{
    TkxSheetModel &m = *m_model;
    if (m.stream) {
        Prepare();
        m_buffer.clear();
        m_pos = 0;
        m_phase = 1;
        m_streamReader.close();
        return;
    }
    m_buffer = m_prefix;
    m_pos = 0;
    m_phase = 1;
    m_row = m.rows.begin();
    m_streamReader.close();
}

// The compressed sheet start, the streamed rows as compressed, the compressed end.
bool TkxSheetXmlSource::FillCompressed()
{
    m_buffer.clear();
    m_pos = 0;
    switch (m_phase) {
    case 1:
        // Copied rather than moved, so that a further Open() can deliver the same data again. The
        // phases run 1, 2, 3 and then 5, which tells Read() that nothing follows.
        m_buffer = m_headZ;
        m_phase = 2;
        break;
    case 2: {
        bool ended = false;
        if (!appendStreamPiece(ended))
            return false;
        if (ended)
            m_phase = 3;
        break;
    }
    case 3:
        m_buffer = m_tailZ;
        m_phase = 5;
        break;
    default:
        break;
    }
    return true;
}

// Appends up to 256 KiB of the temporary file, which is opened at the first call. An empty read
// marks the end and closes the reader; if the file cannot be opened, `error` holds the reason and
// Read() returns -1.
bool TkxSheetXmlSource::appendStreamPiece(bool &ended)
{
    if (!m_streamReader.isOpen()) {
        m_streamReader.setFileName(m_model->stream->fileName());
        if (!m_streamReader.open(QIODevice::ReadOnly)) {
            error = m_streamReader.errorString();
            return false;
        }
    }
    const QByteArray piece = m_streamReader.read(1 << 18);
    ended = piece.isEmpty();
    if (ended)
        m_streamReader.close();
    else
        m_buffer.append(piece.constData(), size_t(piece.size()));
    return true;
}

bool TkxSheetXmlSource::Fill()
{
    TkxSheetModel &m = *m_model;
    if (m.stream)
        return FillCompressed();
    m_buffer.clear();
    m_pos = 0;
    // Collects at least 256 KiB of text unless the sheet ends first. Without a stream, phase 1
    // writes all rows, 2 and 3 pass through, 4 adds the end and 5 stops the loop.
    while (m_buffer.size() < (1 << 18) && m_phase < 5) {
        switch (m_phase) {
        case 1:  // rows before the stream (all rows without one)
        case 3:  // rows after it
            if (m_row == m.rows.end() || (m_phase == 1 && m.stream && m_row->first >= m.streamFirst)) {
                ++m_phase;
                break;
            }
            AppendRowXml(m_buffer, m.prefix, m_row->first, m_row->second);
            ++m_row;
            break;
        case 2:
            if (!m.stream) {
                ++m_phase;
                break;
            }
            {
                bool ended = false;
                if (!appendStreamPiece(ended))
                    return false;
                if (ended)
                    ++m_phase;
            }
            break;
        case 4:
            m_buffer += m_suffix;
            ++m_phase;
            break;
        }
    }
    return true;
}

// Returns fewer bytes than asked for only at the end, then 0, and -1 on failure even if some bytes
// were already copied.
qint64 TkxSheetXmlSource::Read(char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        if (m_pos >= qsizetype(m_buffer.size())) {
            if (m_phase >= 5)
                break;
            if (!Fill())
                return -1;
            // Back to the test instead of copying at once, because a refill can be empty, for
            // example when the streamed part has just ended.
            continue;
        }
        const qint64 n = qMin<qint64>(size - done, qint64(m_buffer.size()) - m_pos);
        memcpy(data + done, m_buffer.data() + m_pos, size_t(n));
        m_pos += n;
        done += n;
    }
    return done;
}
