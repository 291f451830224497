/*
 * Fills an Excel workbook with a list of database objects, one sheet for each run of records with
 * the same kind and schema. Records should go through SortListReportRecords first, because
 * WriteListReport starts a new sheet whenever kind or schema differs from the record before. The
 * report definition names cells by heading; these are turned once into entries of row, column and
 * value, which are then written for the records. Reading the definition and choosing the template
 * file are separate steps, and saving the workbook is left to the caller.
 */
#include "browser/listreport.h"

#include "browser/documenteditor.h"
#include "core/usercommands.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "platform/excel/xlsxrules.h"
#include "platform/rtl/kxexception.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace listreport_cpp {

// The values a list report writes, by the item's heading; other headings
// write nothing.
enum class Value { None, Kind, Schema, Seq, Name, Owner, Comment };

// Only kind and schema are possible in a header, since they are the same for all records of a
// sheet.
Value headerValue(const QString &heading)
{
    if (heading == ReportHeadingOfToken(QStringLiteral("OBJECTTYPE")))
        return Value::Kind;
    if (heading == ReportHeadingOfToken(QStringLiteral("SCHEMA")))
        return Value::Schema;
    return Value::None;
}

Value bodyValue(const QString &heading)
{
    // Built on the first call and kept. The first token whose heading matches decides the value.
    static const QList<QPair<const char *, Value>> tokens = {{"SEQ", Value::Seq},
                                                             {"OBJECTNAME", Value::Name},
                                                             {"SCHEMA", Value::Schema},
                                                             {"MAKER", Value::Owner},
                                                             {"COMMENT", Value::Comment}};
    for (const auto &[token, value] : tokens)
        if (heading == ReportHeadingOfToken(QLatin1String(token)))
            return value;
    return Value::None;
}

QString valueOf(Value value, const TListReportRecord &record, int seqNo)
{
    switch (value) {
    case Value::Kind:
        return record.Kind;
    case Value::Schema:
        return record.Schema;
    case Value::Seq:
        return QString::number(seqNo);
    case Value::Name:
        return record.Name;
    case Value::Owner:
        return record.Owner;
    case Value::Comment:
        return record.Comment;
    case Value::None:
        break;
    }
    return {};
}

// Both numbers start at 1. For the header, row is a sheet row; for the body, it counts within the
// rows of one record.
struct Entry
{
    int row;
    int col;
    Value value;
};

// The placed items of a list that write a value.
QList<Entry> entries(const QList<TReportItem> &items, Value (*valueOfHeading)(const QString &))
{
    // A row or column below 1 marks an item that is not placed on the sheet.
    QList<Entry> result;
    for (const TReportItem &item : items)
        if (item.Row >= 1 && item.Col >= 1)
            if (const Value value = valueOfHeading(item.Heading); value != Value::None)
                result.append({item.Row, item.Col, value});
    return result;
}

// A run of neighbouring records, given by the index of the first one and their number.
struct Group
{
    int first = 0;
    int size = 0;
};

} // namespace listreport_cpp

void SortListReportRecords(QList<TListReportRecord> &records)
{
    // One key per record, made once: kind, schema and name, each folded and
    // then as it is (so that schemas differing only in case do not interleave), each
    // part ended by a character no name holds.
    struct Key
    {
        QString text;
        qsizetype index;
    };
    // The zero character sorts below all others, so a part that is the beginning of another comes
    // first: "A" before "AB". Schemas "AB" and "Ab" tie when folded, then differ in the plain
    // copy, so all of "AB" precedes "Ab" within a kind.
    const QChar end(0);
    std::vector<Key> keys;
    keys.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TListReportRecord &r = records[i];
        QString text;
        // Three parts, each stored twice, plus six end characters.
        text.reserve(2 * (r.Kind.size() + r.Schema.size() + r.Name.size()) + 6);
        for (const QString *part : {&r.Kind, &r.Schema, &r.Name})
            text.append(part->toCaseFolded()).append(end).append(*part).append(end);
        keys.push_back({std::move(text), i});
    }
    // Records with equal keys keep their incoming order. Comparison is by character code, not by
    // the rules of a language.
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.text < b.text; });
    QList<TListReportRecord> sorted;
    sorted.reserve(records.size());
    // An index occurs once among the keys, so no record is moved from twice. The old list is then
    // replaced as a whole.
    for (const Key &key : keys)
        sorted.append(std::move(records[key.index]));
    records = std::move(sorted);
}

TReportDefinition ReadReportForRun(const QString &reportName)
{
    TReportDefinition def;
    const TKxDocStatus status = ReadReportDefinition(ReportDefinitionFolder(), reportName, def);
    documenteditor::CheckShown(status);
    // A missing file ends in an exception, so callers do not go on with an empty definition.
    if (status == TKxDocStatus::Missing)
        throw Exception(QStringLiteral("レポート定義ファイル %1 が見つかりません。")
                            .arg(ReportDefinitionFolder() + reportName + ReportDefinitionExt()));
    return def;
}

QString ReportTemplateFile(const QString &xlsFile, const QString &outputFile)
{
    // An empty result means that the report has no template.
    if (xlsFile.trimmed().isEmpty())
        return {};
    QString path = xlsFile.trimmed();
    // A bare file name is looked up in the definition folder; a name with either kind of slash is
    // used as given.
    if (!path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')))
        path = ReportDefinitionFolder() + path;
    const QFileInfo tpl(path);
    // Prefers a template in the output's format: with "list.xls" and an output suffix of "xlsx",
    // "list.xlsx" in the same folder is taken if it exists. Otherwise the path is returned without
    // checking that the file is there.
    const QString sibling = tpl.path() + QLatin1Char('/') + tpl.completeBaseName() + QLatin1Char('.')
        + QFileInfo(kxxlsx::XlsxFileName(outputFile)).suffix();
    return QFileInfo::exists(sibling) ? sibling : path;
}

// Returns false only when stopped() asks to end, which leaves the workbook partly filled. An empty
// record list leaves it untouched and returns true.
bool WriteListReport(TkxWorkbook &book, const TReportDefinition &def, const QList<TListReportRecord> &records,
                     const std::function<bool()> &stopped)
{
    using namespace listreport_cpp;
    QList<Group> groups;
    for (int i = 0; i < records.size(); ++i) {
        // For the first record the empty list decides, so records[i - 1] is not read at i = 0.
        // Records of schemas A, A, B with one kind give the groups {0, 2} and {2, 1}.
        if (groups.isEmpty() || records[i].Kind != records[i - 1].Kind || records[i].Schema != records[i - 1].Schema)
            groups.append({i, 0});
        ++groups.last().size;
    }
    if (groups.isEmpty())
        return true;

    // Every group's sheet is a copy of the template as it was, made before
    // anything is written; each stands before the previous group's.
    TkxWorksheet *const tpl = book.ActiveSheet();
    // A body block's copy spans the template's columns and the report's.
    int blockColumns = qMax(1, tpl->LastColumn());
    for (const TReportItem &item : def.Header + def.Body1)
        blockColumns = qMax(blockColumns, item.Col);
    // The first group uses the template sheet itself, so n groups need n - 1 copies.
    QList<TkxWorksheet *> sheets{tpl};
    for (int g = 1; g < groups.size(); ++g)
        sheets.append(book.CopySheet(tpl, sheets.last()));
    for (int g = 0; g < groups.size(); ++g) {
        const TListReportRecord &first = records[groups[g].first];
        // Read again for each sheet, as earlier rounds have renamed some. The sheet's own name is
        // left out because it is being replaced.
        QStringList taken = book.SheetNames();
        taken.removeAll(sheets[g]->Name());
        sheets[g]->SetName(kxxlsx::SafeSheetName(first.Kind + QLatin1Char('.') + first.Schema, taken));
    }

    const int top = qMax(1, def.BodyTop);
    int height = 1;
    // The lowest item decides how many rows a record takes, even if that item writes no value.
    for (const TReportItem &item : def.Body1)
        height = qMax(height, item.Row);
    const QList<Entry> body = entries(def.Body1, bodyValue);
    const QList<Entry> header = entries(def.Header, headerValue);

    for (int g = 0; g < groups.size(); ++g) {
        TkxWorksheet *sheet = sheets[g];
        const Group &group = groups[g];
        if (def.BodyCount > 0) {
            const int blockRows = def.BodyCount * height;
            // Rounds up. With BodyCount 20, height 2 and top 5, 45 records need 3 blocks of 40
            // rows, so copies go to rows 45 and 85. Record 21 (j = 20) then starts at 5 + 20 * 2 =
            // 45, the first row of the second block. Copying comes before writing so that the
            // copies hold no record values.
            const int blocks = (group.size + def.BodyCount - 1) / def.BodyCount;
            for (int p = 1; p < blocks; ++p)
                sheet->CopyRange(top, 1, top + blockRows - 1, blockColumns, top + p * blockRows, 1);
        }
        for (int j = 0; j < group.size; ++j) {
            if (stopped && stopped())
                return false;
            const TListReportRecord &record = records[group.first + j];
            // j + 1 restarts the sequence number at 1 on each sheet.
            for (const Entry &e : body)
                sheet->SetString(top + j * height + e.row - 1, e.col, valueOf(e.value, record, j + 1));
        }
        // The 0 is not used, because headerValue does not return Seq.
        for (const Entry &e : header)
            sheet->SetString(e.row, e.col, valueOf(e.value, records[group.first], 0));
        sheet->SelectA1();
    }
    book.SetActiveSheet(sheets.last());
    return true;
}
