/*
 * Fills an Excel sheet from a report definition and a document, and finds the template and
 * definition needed for that. WriteExcelFile resolves the template, opens it or starts an empty
 * workbook, and passes the active sheet to WriteExcelSheet before saving. There a Layout is
 * computed first, and both the page copies and writeBody take their sizes from it. The order
 * matters: body pages are copied while they still hold only template content, and values are
 * written afterwards.
 */
#include "relations/definitiondocument.h"

#include "core/messagedialogs.h"
#include "core/usercommands.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "platform/rtl/kxexception.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace definitiondocument_cpp {

// Columns a body page spans when it is copied below itself.
constexpr int PageWidth = 255;

// A field whose place lies on the sheet; the definition editor writes only
// such places, a hand-made file may not.
bool placed(const TReportItem &item)
{
    // Places count from 1, and writeBody subtracts 1 from both before indexing, so a zero would
    // address the block at -1. Rows have no upper limit here.
    return item.Row >= 1 && item.Col >= 1 && item.Col <= kxxlsx::MaxColumns;
}

TkxXlValue columnValue(const QString &heading, const TDefinitionColumn &c, int seq)
{
    using defdoc::Heading;
    if (heading == Heading("SEQ"))
        return TkxXlValue::Num(seq);
    if (heading == Heading("COMMENT"))
        return TkxXlValue::Str(c.Comment);
    if (heading == Heading("COLUMNNAME"))
        return TkxXlValue::Str(c.Name);
    if (heading == Heading("DTYPE"))
        return TkxXlValue::Str(c.Type);
    if (heading == Heading("LENGTH"))
        return TkxXlValue::Str(c.Length.section(QLatin1Char(','), 0, 0));
    // A length of "10,2" gives LENGTH "10" and SCALE "2"; a plain "10" gives an empty scale.
    if (heading == Heading("SCALE"))
        return TkxXlValue::Str(c.Length.contains(QLatin1Char(',')) ? c.Length.section(QLatin1Char(','), 1)
                                                                    : QString());
    if (heading == Heading("NOTNULL"))
        return TkxXlValue::Str(c.NotNull ? QStringLiteral("Y") : QString());
    if (heading == Heading("DEFAULT"))
        return TkxXlValue::Str(c.Default);
    // Key positions start at 1; a column outside the key gets an empty value instead of a 0.
    if (heading == Heading("PK"))
        return c.KeyPosition > 0 ? TkxXlValue::Num(c.KeyPosition) : TkxXlValue();
    // An unrecognised heading yields an empty value, so the definition still writes.
    return {};
}

TkxXlValue entryValue(const QString &heading, const TDefinitionEntry &e, int seq)
{
    using defdoc::Heading;
    if (heading == Heading("SEQ"))
        return TkxXlValue::Num(seq);
    if (heading == Heading("CONSTNAME"))
        return TkxXlValue::Str(e.Name);
    if (heading == Heading("CONSTVALUE"))
        return TkxXlValue::Str(e.Definition);
    return {};
}

} // namespace definitiondocument_cpp

using namespace definitiondocument_cpp;

QString defdoc::Heading(const char *token)
{
    return ReportHeadingOfToken(QLatin1String(token));
}

bool defdoc::Uses(const TReportDefinition &def, TReportList list, const QString &heading)
{
    const QList<TReportItem> &items = def.Items(list);
    return std::any_of(items.begin(), items.end(), [&](const TReportItem &i) { return i.Heading == heading; });
}

namespace definitiondocument_cpp {

// Where a definition puts a document's records.
struct Layout
{
    int top = 1;     // first body row
    int count = 1;   // records a page
    int height = 1;  // rows a record
    int width = 1;   // columns of the body block
    int columns = 0; // column records
    int lines = 0;   // all records, blank ones included

    Layout(const TReportDefinition &def, const TDefinitionDocument &doc)
        : top(std::max(1, def.BodyTop)), count(std::max(1, def.BodyCount))
    {
        // A field's Row is relative to its record, so the largest one across both bodies sets a
        // common record height.
        for (const TReportItem &i : def.Body1 + def.Body2)
            height = std::max(height, i.Row);
        for (const TReportItem &i : def.Header + def.Body1 + def.Body2)
            width = std::max(width, std::min(i.Col, kxxlsx::MaxColumns));
        // Without Body1 fields the columns take no records, and the groups start at the top of the
        // body.
        columns = def.Body1.isEmpty() ? 0 : int(doc.Columns.size());
        lines = columns;
        // The extra 1 is the blank record before a group. writeBody skips empty groups and
        // advances in the same way; if the two counts differ, its writes run past the block.
        if (!def.Body2.isEmpty())
            for (const QList<TDefinitionEntry> &group : doc.Groups)
                if (!group.isEmpty())
                    lines += int(group.size()) + 1;
    }
    // Rounds up: 3 columns and one group of 2 entries make 6 lines, which at 4 records a page is
    // (6 + 3) / 4 = 2 pages. No lines give 0 pages.
    int pages() const { return (lines + count - 1) / count; }
    int pageRows() const { return count * height; }
};

// The body block: every record's fields in one array, written at once.
void writeBody(const TReportDefinition &def, const TDefinitionDocument &doc, const Layout &l, TkxWorksheet &sheet)
{
    QList<QList<TkxXlValue>> block(qsizetype(l.lines) * l.height, QList<TkxXlValue>(l.width));
    // Maps a record and a field to zero-based block indexes: record 2 with height 2 and Row 1 is
    // block row 4, which lands on sheet row top + 4.
    const auto cell = [&](int record, const TReportItem &field) -> TkxXlValue & {
        return block[qsizetype(record) * l.height + field.Row - 1][field.Col - 1];
    };
    for (const TReportItem &field : def.Body1) {
        if (!placed(field))
            continue;
        for (int k = 0; k < l.columns; ++k)
            cell(k, field) = columnValue(field.Heading, doc.Columns.at(k), k + 1);
    }
    for (const TReportItem &field : def.Body2) {
        if (!placed(field))
            continue;
        // Both counters restart for each field, so all fields of one entry meet on the same
        // record. With 3 columns and a group of 2, record 3 stays blank and the entries take 4 and
        // 5. The sequence number runs on across groups.
        int record = l.columns;
        int seq = 0;
        for (const QList<TDefinitionEntry> &group : doc.Groups) {
            if (group.isEmpty())
                continue;
            ++record; // the blank record before each group
            for (const TDefinitionEntry &entry : group)
                cell(record++, field) = entryValue(field.Heading, entry, ++seq);
        }
    }
    sheet.SetBlock(l.top, 1, block);
}

} // namespace definitiondocument_cpp

void WriteExcelSheet(const TReportDefinition &def, const TDefinitionDocument &doc, TkxWorksheet &sheet)
{
    const Layout layout(def, doc);
    // The template's first body page repeats below itself, formats included.
    const int pageRows = layout.pageRows();
    // The source is the first page each time. With top 5 and 8 page rows, rows 5 to 12 are copied
    // to row 13, then to row 21.
    for (int p = 1; p < layout.pages(); ++p)
        sheet.CopyRange(layout.top, 1, layout.top + pageRows - 1, PageWidth, layout.top + p * pageRows, 1);

    for (const TReportItem &i : def.Header) {
        // A heading the document has no value for leaves the template's cell as it is.
        const auto value = doc.Header.constFind(i.Heading);
        if (value != doc.Header.constEnd() && placed(i))
            sheet.SetString(i.Row, i.Col, value.value());
    }
    if (layout.lines > 0)
        writeBody(def, doc, layout, sheet);
    sheet.SelectA1();
}

QString DefinitionTemplate(const QString &xlsFile, const QString &fileName, const QString &templateFolder)
{
    if (xlsFile.isEmpty())
        return {};
    // Only a bare file name is looked up in the template folder; a relative path with a separator
    // is used as given.
    const QString path = QFileInfo(xlsFile).isAbsolute() || xlsFile.contains(QLatin1Char('/'))
                                 || xlsFile.contains(QLatin1Char('\\'))
                             ? xlsFile
                             : QDir(templateFolder).filePath(xlsFile);
    const QFileInfo templateInfo(path);
    const QString suffix = QFileInfo(kxxlsx::XlsxFileName(fileName)).suffix();
    // A template of the same base name with the output's suffix takes precedence: for
    // "order.v2.xls" and an output suffix of "xlsx", "order.v2.xlsx" is tried first.
    const QString sibling = templateInfo.dir().filePath(templateInfo.completeBaseName() + QLatin1Char('.') + suffix);
    if (!suffix.isEmpty() && QFileInfo(sibling).isFile())
        return sibling;
    // A template that does not exist gives an empty string, which makes WriteExcelFile start from
    // an empty workbook.
    return templateInfo.isFile() ? path : QString();
}

QString WriteExcelFile(const TReportDefinition &def, const TDefinitionDocument &doc, const QString &fileName,
                       const QString &templateFolder)
{
    const QString templatePath = DefinitionTemplate(def.XlsFile, fileName, templateFolder);
    std::unique_ptr<TkxWorkbook> book =
        templatePath.isEmpty() ? std::make_unique<TkxWorkbook>() : TkxWorkbook::Open(templatePath);
    WriteExcelSheet(def, doc, *book->ActiveSheet());
    return book->SaveAs(fileName);
}

TReportDefinition ReadReportForDocument(const QString &name)
{
    TReportDefinition def;
    def.BodyTop = 1;
    def.BodyCount = 1;
    switch (ReadReportDefinition(ReportDefinitionFolder(), name, def)) {
    case TKxDocStatus::Read:
        return def;
    case TKxDocStatus::Version:
        throw Exception(KxDocVersionMessage());
    case TKxDocStatus::Missing:
    case TKxDocStatus::NotXml:
        break;
    }
    // Both remaining failures reach this point. No return follows, so the function relies on Abort
    // leaving by an exception.
    AppMessageBox(KxDocFormatMessage(), MB_OK | MB_ICONERROR);
    Abort();
}
