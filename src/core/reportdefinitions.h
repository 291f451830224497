// Report definitions without a widget: the files xlsdef/<name>.def of the
// per-user application-data folder (KXDOC documents with the content element
// XLSDEF), the report kinds and the items each list of a kind offers.
//
// Readers (the report editor, the report menus and the Excel reports) take a
// definition with ReadReportDefinition and see kinds and items by their
// Japanese headings (ReportHeadings of core/reservewords.h); the file holds
// their tokens. Positions are as stored: a report checks them itself.
#pragma once

#include "core/kxdoc.h"

#include <QList>
#include <QString>
#include <QStringList>

// AppDataDir + "xlsdef/"; defined with the report menus in core/usercommands.
QString ReportDefinitionFolder();
// The extension of a definition file, ".def".
QString ReportDefinitionExt();

// One heading or detail item: which value goes into which cell.
struct TReportItem
{
    QString Heading; // the item's heading ("スキーマ", "カラム名", ...)
    int Row = 0;     // sheet row within the part (ROW), at least 1 when valid
    int Col = 0;     // sheet column (COL), at least 1 when valid

    bool operator==(const TReportItem &) const = default;
};

// The lists of a definition, in the order the file holds them.
enum class TReportList { Header, Body1, Body2 };

struct TReportDefinition
{
    QString XlsFile;    // the form (template) workbook, as typed
    int BodyTop = 0;    // sheet row where the detail part begins
    int BodyCount = 0;  // detail lines the form's detail part holds
    int OutputType = 0; // several objects: 0 separate files, 1 separate sheets
    // The kind's heading ("オブジェクト一覧", "テーブル定義", "ビュー定義"); empty
    // when the file names none.
    QString Kind;
    QList<TReportItem> Header; // HEADER elements: the heading part
    QList<TReportItem> Body1;  // BODY elements: detail part 1
    QList<TReportItem> Body2;  // BODY2 elements: detail part 2 (table definitions)

    QList<TReportItem> &Items(TReportList list);
    const QList<TReportItem> &Items(TReportList list) const;

    bool operator==(const TReportDefinition &) const = default;
};

// The three kinds the editor offers, in its order.
QStringList ReportKinds();
// The items a list of a kind offers, in order; none for an unknown kind and
// for detail part 2 of any kind but "テーブル定義".
QStringList ReportItems(const QString &kind, TReportList list);

// The file's token of a heading and the heading of a token. An unknown token
// reads as the first heading ("オブジェクト一覧"); an empty one as none.
QString ReportToken(const QString &heading);
QString ReportHeadingOfToken(const QString &token);

// Reads the definition of the file (attributes, then every HEADER, BODY and
// BODY2 child in order; other children ignored). def keeps its values for
// what the file does not hold; Read is the only status with values.
TKxDocStatus ReadReportDefinition(const QString &path, TReportDefinition &def);
// The same for the definition of that name in the folder (name ignoring case).
TKxDocStatus ReadReportDefinition(const QString &folder, const QString &name, TReportDefinition &def);

// Writes folder/name.def: the attributes XLSFILE, BODYTOP, BODYCOUNT,
// OUTPUTTYPE, TYPE, then the items of the three lists that have a heading.
// False with the reason when nothing was written.
bool WriteReportDefinition(const QString &folder, const QString &name, const TReportDefinition &def,
                           QString *error = nullptr);
