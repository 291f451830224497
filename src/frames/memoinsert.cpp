/*
 * Builds insertion texts and file names for the editor from plain records and strings. The tree
 * builder does most of the work: it sorts the records top down, so that a selected login schema is
 * met before the objects it qualifies, and then settles separator and qualifier record by record.
 */
#include "memoinsert.h"

#include "core/filehelpers.h"
#include "core/objecttypes.h"
#include "core/quoting.h"

#include <algorithm>

namespace memoinsert {

bool qualifiesByLoginSchema(int image)
{
    return image == otTable || image == otView || image == otMaterializedView || image == otSynonym
           || image == otProcedure || image == otFunction;
}

} // namespace memoinsert

QString BuildTreeSelectionText(const QList<TNodeSelInfo> &records)
{
    QList<TNodeSelInfo> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TNodeSelInfo &a, const TNodeSelInfo &b) {
        if (a.nLevel != b.nLevel)
            return a.nLevel < b.nLevel;
        if (a.nParentIndex != b.nParentIndex)
            return a.nParentIndex < b.nParentIndex;
        return a.nIndex < b.nIndex;
    });

    QString text;
    QString loginPrefix;
    for (int i = 0; i < sorted.size(); ++i) {
        const TNodeSelInfo &r = sorted.at(i);
        if (!r.bParentExpanded)
            continue;
        // The neighbour looked at is the previous sorted record, even one skipped for a collapsed
        // parent; the test on text keeps a separator from leading the result.
        if (!text.isEmpty() && i > 0) {
            const TNodeSelInfo &prev = sorted.at(i - 1);
            if (prev.nLevel == r.nLevel && r.nLevel > 2 && prev.nObjType == r.nObjType)
                text += QStringLiteral(", ");
            else if (prev.nObjType != otLoginSchema)
                text += QLatin1Char(' ');
        }
        const bool last = i == sorted.size() - 1;
        if (!r.sSchema.isEmpty()) {
            text += QuoteRawName(r.sSchema) + QLatin1Char('.') + QuoteRawName(r.sText);
        } else if (r.nLevel == 3 && memoinsert::qualifiesByLoginSchema(r.nObjType)) {
            text += loginPrefix.isEmpty() ? QuoteRawName(r.sText)
                                          : loginPrefix + QLatin1Char('.') + QuoteRawName(r.sText);
        } else if (r.nLevel == 1 && r.nObjType == otLoginSchema && !last) {
            // A login schema with records after it is held back as a prefix: app with tables t1
            // and t2 gives app.t1, app.t2. It is written itself only when an otSchema node
            // follows, or as the last record through the final branch.
            loginPrefix = QuoteRawName(r.sText);
            const TNodeSelInfo &next = sorted.at(i + 1);
            if (next.nLevel == 1 && next.nObjType == otSchema)
                text += loginPrefix + QLatin1Char(' ');
        } else {
            text += QuoteRawName(r.sText);
        }
    }
    return text;
}

QString BuildListSelectionText(const QList<TListSelInfo> &items, const QString &userName)
{
    QStringList parts;
    for (const TListSelInfo &item : items) {
        if (!item.Schema.isEmpty() && item.Schema != userName)
            parts << QuoteRawName(item.Schema) + QLatin1Char('.') + QuoteRawName(item.Name);
        else
            parts << QuoteRawName(item.Name);
    }
    return parts.join(QLatin1Char(' '));
}

// A tab adds the full tabWidth wherever it stands, not the distance to a tab stop; with width 4,
// "a", a tab and "あ" make 1 + 4 + 2 = 7. A surrogate pair counts 4.
int StrByteLength(const QString &text, int tabWidth)
{
    int width = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            width += tabWidth;
        else if (c.unicode() <= 0x7F)
            width += 1;
        else
            width += 2;
    }
    return width;
}

QString MemoSaveFileName(const QString &schema, const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Script.sql");
    if (schema.isEmpty())
        return name + QStringLiteral(".sql");
    return schema + QLatin1Char('.') + name + QStringLiteral(".sql");
}

// An empty name stays empty instead of turning into a bare extension.
QString MemoSaveFileWithExt(const QString &fileName, int filterIndex)
{
    if (fileName.isEmpty() || HasKnownFileExt(fileName))
        return fileName;
    return fileName + (filterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".sql"));
}
