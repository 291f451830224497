// Catalog query builders shared by every window that lists objects or reads a
// routine's arguments. The text is chosen by the server version number
// (major * 10000 + minor * 100 + patch) and by whether the server is EDB
// Postgres Advanced Server; the table aliases of the returned pieces are part
// of the interface, because callers name columns and add conditions through them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxQuery;

// One argument of a function, procedure or aggregate.
struct TFuncArgument
{
    int intOid = 0;          // the argument type's oid
    QString strMode;         // "i" in, "o" out, "b" in-out, "v" variadic, "t" table column
    QString strArgName;      // empty when the argument has no name
    bool blnOrder = false;   // an aggregated argument written after ORDER BY
    QString strSchema;       // schema of the argument's type
    QString strTypeNaOri;    // pg_type.typname
    QString strTypeNaCon;    // the type as format_type writes it
    QString strTypeNaConLen; // left for the callers to fill
    int intLength = 0;       // left for the callers to fill
};

using FncArgArray = QList<TFuncArgument>;

// The FROM part and the base WHERE part of the object-list query of one
// object kind; both empty for a kind without a query. The WHERE part of the
// kinds 53, 57, 60, 64 and 127 is empty: the caller begins its own
// conditions with WHERE.
void BuildObjectListQuery(int ObjectTypeCode, QString &FromText, QString &WhereText,
                          int ServerVersion, bool IsAdvancedServer);

// A parenthesised sub-select standing for the package catalog of Advanced
// Server (packages are schemas with a parent); the caller adds the alias.
QString GetEdbPackageSQL(int ServerVersion);

// A parenthesised sub-select of package variables and routines ending in
// " ) AS ", to which the caller appends the alias. The argument is not read.
QString GetEdbPackageItemSQL(int Ignored = 0);

// The argument-type list of a signature. Style chooses the modes written (0
// "i", 1 "o", 2 "b", 3 "v", 4 "t", 5 "i", "b" and "v" (the signature that
// GRANT, COMMENT and DROP name), 6 all, 7 none); aggregated arguments always follow
// as " ORDER BY " and their types. Types of pg_catalog and of Schema are
// written without their schema; every name is quoted as catalog data (QuoteRawName).
QString GetFuncArgumentText(const FncArgArray &Arguments, int Style, const QString &Schema);

// The first statement of the arguments' read (ReadRoutineArguments): one row with the argument type
// oids, modes and names of the routine given by the parameter :OID, each as
// one text with CR LF between the elements, and the number of direct
// arguments of an ordered-set or hypothetical-set aggregate (OrderNum; -1
// for any other routine).
QString GetFuncArgumentsSQL(int ServerVersion);

// The second statement of the arguments' read: one UNION ALL branch per
// argument, reading schema, catalog name and format_type of the type given
// by the parameters :OID0, :OID1 ..., with the argument's index (ArgNo).
QString GetFuncArgumentTypesSQL(int Count);

// Turns the texts of the first statement into Arguments (one element per
// type line); with OrderNum 0 or more the arguments from index OrderNum on
// are the aggregated ones, and when every argument is direct the last one
// is listed again as aggregated.
void FillFuncArguments(FncArgArray &Arguments, const QString &AryType, const QString &AryMode,
                       const QString &AryNm, int OrderNum);

// Which argument modes a signature style writes (see GetFuncArgumentText).
bool FuncArgumentStyleWrites(int Style, const QString &Mode);

// The definition jump's lookup of every object named :OBJNM in the schema
// :OWNER, one UNION ALL branch per kind that can bear the name, each giving
// SchemaNm, ObjTyp (the kind's name for GetObjectTypeCode), ObjNo, ObjNm,
// OID (routines and packages, else 0) and TblNm (the table a trigger,
// constraint or rule belongs to; the relation itself for tables and views).
// Both parameters are compared exactly: no case folding, no unquoting.
QString BuildDefinitionLookupQuery(int ServerVersion, bool IsAdvancedServer);
