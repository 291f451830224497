/*
 * Translates report definitions between their KXDOC files and TReportDefinition, and lists the
 * kinds and items the editor may offer. The file holds tokens while callers see Japanese headings,
 * so both directions go through ReportHeadings, which FillReportHeadings must have filled before
 * the first call. Reading and writing share one table of element names, so a list is read back
 * from the name it was written under.
 */
#include "core/reportdefinitions.h"

#include "core/reservewords.h"

#include <QDir>

namespace reportdefinitions_cpp {

const QString kContent = QStringLiteral("XLSDEF");

struct ListElement
{
    TReportList list;
    QString element;
};
const ListElement kLists[] = {
    {TReportList::Header, QStringLiteral("HEADER")},
    {TReportList::Body1, QStringLiteral("BODY")},
    {TReportList::Body2, QStringLiteral("BODY") + QStringLiteral("2")},
};

// The items of each kind's lists by their ReportHeadings tokens.
struct KindItems
{
    const char *kind;
    QList<const char *> header;
    QList<const char *> body1;
    QList<const char *> body2;
};
// Shared by TABLE and VIEW, so an item added here is offered by both.
const QList<const char *> kColumnItems = {"SEQ",    "COMMENT", "COLUMNNAME", "DTYPE", "LENGTH",
                                          "SCALE",  "NOTNULL", "DEFAULT",    "PK"};
// Tokens stand here instead of headings because ReportHeadings is filled only at start-up. Kinds
// and items are offered in the order given here.
const KindItems kKinds[] = {
    {"OBJECT", {"OBJECTTYPE", "SCHEMA"}, {"SEQ", "OBJECTNAME", "SCHEMA", "MAKER", "COMMENT"}, {}},
    {"TABLE",
     {"SCHEMA", "COMMENT", "TABLENAME", "STORAGETYPE", "STORAGE", "CROSS", "COVERCROSS"},
     kColumnItems,
     {"SEQ", "CONSTNAME", "CONSTVALUE"}},
    {"VIEW", {"SCHEMA", "COMMENT", "CROSS", "COVERCROSS", "VIEWNAME", "DDL"}, kColumnItems, {}},
};

// An unknown token falls to index 0 and yields the first heading, so a misspelt token in the
// tables above shows up as a wrong item, not as an error.
QString headingOf(const char *token)
{
    return ReportHeadings[IndexOfReportHeading(QLatin1String(token), 1)][0];
}

} // namespace reportdefinitions_cpp

QString ReportDefinitionExt()
{
    return QStringLiteral(".def");
}

QList<TReportItem> &TReportDefinition::Items(TReportList list)
{
    return list == TReportList::Header ? Header : list == TReportList::Body1 ? Body1 : Body2;
}

const QList<TReportItem> &TReportDefinition::Items(TReportList list) const
{
    return list == TReportList::Header ? Header : list == TReportList::Body1 ? Body1 : Body2;
}

QStringList ReportKinds()
{
    QStringList kinds;
    for (const auto &k : reportdefinitions_cpp::kKinds)
        kinds << reportdefinitions_cpp::headingOf(k.kind);
    return kinds;
}

QStringList ReportItems(const QString &kind, TReportList list)
{
    for (const auto &k : reportdefinitions_cpp::kKinds) {
        // The test for empty matters while the headings are not filled: headingOf then gives an
        // empty text for each kind, which an empty kind would match.
        if (kind.isEmpty() || reportdefinitions_cpp::headingOf(k.kind) != kind)
            continue;
        const QList<const char *> &tokens =
            list == TReportList::Header ? k.header : list == TReportList::Body1 ? k.body1 : k.body2;
        QStringList items;
        for (const char *token : tokens)
            items << reportdefinitions_cpp::headingOf(token);
        return items;
    }
    return {};
}

// An unknown heading becomes OBJECT, the token at index 0.
QString ReportToken(const QString &heading)
{
    return ReportHeadings[IndexOfReportHeading(heading, 0)][1];
}

QString ReportHeadingOfToken(const QString &token)
{
    if (token.isEmpty())
        return {};
    return ReportHeadings[IndexOfReportHeading(token, 1)][0];
}

// Items are appended to the lists def already has, so a second read into the same def would hold
// both sets; pass a fresh one.
TKxDocStatus ReadReportDefinition(const QString &path, TReportDefinition &def)
{
    const TKxDocFile doc = ReadKxDoc(path, reportdefinitions_cpp::kContent);
    if (doc.Status != TKxDocStatus::Read || !doc.Content)
        return doc.Status;
    const TKxDocElement &c = *doc.Content;
    def.XlsFile = c.Text(QStringLiteral("XLSFILE"));
    def.BodyTop = c.Integer(QStringLiteral("BODYTOP"));
    def.BodyCount = c.Integer(QStringLiteral("BODYCOUNT"));
    def.OutputType = c.Integer(QStringLiteral("OUTPUTTYPE"));
    def.Kind = ReportHeadingOfToken(c.Text(QStringLiteral("TYPE")));
    // One pass over the children keeps the file's order within each list. A BODY2 child with NAME
    // SEQ, ROW 3 and COL 2 becomes the item 連番, 3, 2 in Body2.
    for (const TKxDocElement &child : c.Children)
        for (const auto &l : reportdefinitions_cpp::kLists)
            if (child.Name == l.element)
                def.Items(l.list) << TReportItem{ReportHeadingOfToken(child.Text(QStringLiteral("NAME"))),
                                                 child.Integer(QStringLiteral("ROW")),
                                                 child.Integer(QStringLiteral("COL"))};
    return doc.Status;
}

TKxDocStatus ReadReportDefinition(const QString &folder, const QString &name, TReportDefinition &def)
{
    // Such a name is turned away before a path is built from it, and reads as a missing
    // definition.
    if (!IsPlainDocumentName(name))
        return TKxDocStatus::Missing;
    return ReadReportDefinition(KxDocPath(folder, name, ReportDefinitionExt()), def);
}

bool WriteReportDefinition(const QString &folder, const QString &name, const TReportDefinition &def,
                           QString *error)
{
    TKxDocElement content;
    content.Name = reportdefinitions_cpp::kContent;
    content.Set(QStringLiteral("XLSFILE"), def.XlsFile);
    content.Set(QStringLiteral("BODYTOP"), def.BodyTop);
    content.Set(QStringLiteral("BODYCOUNT"), def.BodyCount);
    content.Set(QStringLiteral("OUTPUTTYPE"), def.OutputType);
    content.Set(QStringLiteral("TYPE"), def.Kind.isEmpty() ? QString() : ReportToken(def.Kind));
    for (const auto &l : reportdefinitions_cpp::kLists)
        for (const TReportItem &item : def.Items(l.list)) {
            // Without a heading there is no token to store, so the item is left out and does not
            // come back on the next read.
            if (item.Heading.isEmpty())
                continue;
            TKxDocElement element;
            element.Name = l.element;
            element.Set(QStringLiteral("NAME"), ReportToken(item.Heading));
            element.Set(QStringLiteral("ROW"), item.Row);
            element.Set(QStringLiteral("COL"), item.Col);
            content.Children.push_back(std::move(element));
        }
    return WriteKxDoc(folder, name, ReportDefinitionExt(), content, error);
}
