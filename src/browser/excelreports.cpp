/*
 * Keeps three tables from object type to report function, for files, sheets and reads, and passes
 * requests on to the registered entry. Registration goes through replace, which hands back the
 * previous entry. The build and read functions throw through noBuilder for a type without an
 * entry, so callers can ask the matching Has function first.
 */
#include "browser/excelreports.h"

#include "core/objecttypes.h"
#include "platform/rtl/kxexception.h"

#include <QHash>

namespace {

QHash<int, TkxExcelFileBuilder> &fileBuilders()
{
    // A local static is created at first use, so a registration made during static initialization
    // already finds a constructed table.
    static QHash<int, TkxExcelFileBuilder> table;
    return table;
}

QHash<int, TkxExcelSheetBuilder> &sheetBuilders()
{
    static QHash<int, TkxExcelSheetBuilder> table;
    return table;
}

QHash<int, TkxExcelReportRead> &reads()
{
    static QHash<int, TkxExcelReportRead> table;
    return table;
}

// Must not return: the callers go on to use their iterator, which is the end iterator in this
// case.
[[noreturn]] void noBuilder(const TkxExcelReportRequest &request)
{
    throw Exception(QStringLiteral("%1 のレポートは出力できません。（%2）")
                        .arg(request.ObjectName, GetObjectTypeName(request.ObjectType)));
}

template <typename Entry>
Entry replace(QHash<int, Entry> &table, int objectType, Entry entry)
{
    // take removes the old entry and returns an empty function if there was none. An empty new
    // entry is not stored, so passing {} unregisters the type, and passing the returned value back
    // restores the earlier state.
    Entry replaced = table.take(objectType);
    if (entry)
        table.insert(objectType, std::move(entry));
    return replaced;
}

} // namespace

TkxExcelFileBuilder RegisterExcelFileBuilder(int objectType, TkxExcelFileBuilder builder)
{
    return replace(fileBuilders(), objectType, std::move(builder));
}

TkxExcelSheetBuilder RegisterExcelSheetBuilder(int objectType, TkxExcelSheetBuilder builder)
{
    return replace(sheetBuilders(), objectType, std::move(builder));
}

TkxExcelReportRead RegisterExcelReportRead(int objectType, TkxExcelReportRead read)
{
    return replace(reads(), objectType, std::move(read));
}

bool HasExcelReportRead(int objectType)
{
    return reads().contains(objectType);
}

void ReadExcelReport(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, QObject *context,
                     std::function<void(TkxExcelReportWrite &write, std::exception_ptr error)> done)
{
    const auto found = reads().constFind(request.ObjectType);
    // A type without a read throws here at once; done is not called for it.
    if (found == reads().constEnd())
        noBuilder(request);
    found.value()(owner, request, context, std::move(done));
}

bool HasExcelFileBuilder(int objectType)
{
    return fileBuilders().contains(objectType);
}

bool HasExcelSheetBuilder(int objectType)
{
    return sheetBuilders().contains(objectType);
}

QString BuildExcelFile(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, const QString &folder)
{
    const auto found = fileBuilders().constFind(request.ObjectType);
    if (found == fileBuilders().constEnd())
        noBuilder(request);
    // The builder is called in place inside the table, so it must not replace its own registration
    // while it runs.
    return found.value()(owner, request, folder);
}

void BuildExcelSheet(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, TkxWorksheet &sheet)
{
    const auto found = sheetBuilders().constFind(request.ObjectType);
    if (found == sheetBuilders().constEnd())
        noBuilder(request);
    found.value()(owner, request, sheet);
}
