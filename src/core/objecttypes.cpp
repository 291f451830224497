/*
 * Holds a constant table with one row per object kind and answers questions about a kind from it.
 * Lookups by code go through ObjectKindInfo, directly or by way of ObjectKindSql, and turn a
 * missing row into a default; GetObjectTypeCode searches the same rows by name. The table is
 * constant, so the pointers and references handed out stay valid while the program runs and
 * callers need not copy a row. The query, source and template functions named in the rows are only
 * stored as pointers here; no lookup calls them. A new kind is a new row, and its flags decide
 * which conversions and windows it takes part in.
 */
#include "core/objecttypes.h"

#include "core/kindsql.h"

namespace objecttypes {

using W = TObjectWindowKind;
using S = TObjectKindSql;
using A = TKindArguments;
using D = TKindAddress;
using G = TGrantClass;
using P = TPasteRule;
using N = TSaveName;
using K = TGrepKey;
using WA = TKindWindowArgs;
using WT = TWindowTable;
using namespace kindsql;
// Marks a row whose kind has no definition window, which makes ObjectWindowKindOf return false for
// it. In the rows below the leading members go by position and the statement facts by name; the
// named ones must keep the order in which TObjectKindSql declares them, or the row does not
// compile. A {} in place of the statement facts or the window arguments leaves them at their
// defaults so that a later member can still be given, as in the TABLE PARTITION and PROCEDURE
// rows.
constexpr std::nullopt_t none = std::nullopt;

// Every kind the program knows, one row each: code, name and whether each
// conversion knows it (the two directions are not inverse for every kind),
// picture, definition window, what its statements need,
// how its window takes its arguments and the sample script of a new one.
const TObjectKindInfo kinds[] = {
    {otUser, "USER", true, true, otUser, W::User},
    {otUser2, "USER", false, true, otUser2, W::User},
    {otSchema, "SCHEMA", false, true, otSchema, W::Schema},
    {otTable, "TABLE", true, true, otTable, W::Table,
     S{.DropWord = "TABLE", .AlterWord = "TABLE", .DropCascade = true, .OffersCascade = true, .Grant = G::Relation,
       .GrantWord = "TABLE", .CrossReference = true, .SynonymTarget = true, .SaveName = N::SchemaName,
       .List = TableList, .ListSchema = "TblNsp.nspname", .ListName = "TblInf.relname", .NamesFrom = otTable,
       .Stored = true, .Columns = true, .IndexesAndRows = true, .DropTakesParts = true, .AutoVacuum = true,
       .CommentCatalog = "pg_class"}},
    // The rename keeps the designed second blank after INDEX.
    {otIndex, "INDEX", true, true, otIndex, W::Index,
     S{.DropWord = "INDEX", .AlterWord = "INDEX ", .SaveName = N::SchemaName, .List = IndexList, .Stored = true,
       .CrossCommand = false, .TablePart = true, .CommentCatalog = "pg_class"},
     WA{.Table = WT::ClearedWhenExisting, .OnTable = true}},
    {otView, "VIEW", true, true, otView, W::View,
     S{.DropWord = "VIEW", .AlterWord = "VIEW", .Grant = G::Relation, .GrantWord = "TABLE", .CrossReference = true,
       .SynonymTarget = true, .SaveName = N::SchemaName, .List = ViewList, .ListSchema = "TblNsp.nspname",
       .ListName = "TblInf.relname", .NamesFrom = otView, .GrepSource = ViewSource, .GrepKey = K::Name,
       .Columns = true, .ReturnRule = true, .DropTakesParts = true, .CommentCatalog = "pg_class"}},
    {otJavaSource, "JAVA SOURCE", true, true, otJavaSource, none,
     S{.SaveName = N::SchemaName}},
    {otJavaClass, "JAVA CLASS", true, true, otJavaClass, none},
    {otJavaResource, "JAVA RESOURCE", true, true, otJavaResource, none},
    {otProcedure, "PROCEDURE", true, true, otProcedure, W::Source,
     S{.DropWord = "PROCEDURE", .AlterWord = "PROCEDURE", .Arguments = A::Since11, .DropCascade = true,
       .Grant = G::Routine, .GrantWord = "PROCEDURE", .CrossReference = true, .SynonymTarget = true,
       .Paste = P::Signature, .SaveName = N::SchemaName, .List = ProcedureList, .ListSchema = "Nms.nspname",
       .ListName = "Prc.proname", .NamesFrom = otProcedure, .GrepSource = RoutineSource, .GrepKey = K::Oid,
       .ByOid = true, .Template = ProcedureTemplate, .Since = 110000, .Runs = true, .CommentCheck = true,
       .CommentCatalog = "pg_proc"},
     {}, "procedure.sql"},
    {otFunction, "FUNCTION", true, true, otFunction, W::Source,
     S{.DropWord = "FUNCTION", .AlterWord = "FUNCTION", .Arguments = A::Always, .DropCascade = true,
       .Grant = G::Routine, .GrantWord = "FUNCTION", .CrossReference = true, .SynonymTarget = true,
       .Paste = P::Signature, .SaveName = N::SchemaName, .List = FunctionList, .ListSchema = "Nms.nspname",
       .ListName = "Prc.proname", .NamesFrom = otFunction, .GrepSource = RoutineSource, .GrepKey = K::Oid,
       .ByOid = true, .Template = FunctionTemplate, .SourceCascade = true, .Runs = true, .CommentCheck = true,
       .CommentCatalog = "pg_proc"},
     {}, "function.sql"},
    {otPackage, "PACKAGE", true, true, otPackage, W::Source,
     S{.DropWord = "PACKAGE", .DropCascade = true, .Grant = G::Package, .GrantWord = "PACKAGE", .CrossReference = true,
       .Paste = P::Signature, .SaveName = N::SchemaName, .List = PackageList, .ListSchema = "Nms.nspname",
       .ListName = "pac.pkgname", .OidByName = PackageOid, .Template = PackageTemplate, .Since = kNoServerVersion,
       .Runs = true, .CommentCheck = true},
     WA{.Oid = false}, "package.sql"},
    {otPackageBody, "PACKAGE BODY", true, true, otPackageBody, none,
     S{.Address = D::InPackage, .Arguments = A::Always, .Grant = G::Package, .GrantWord = "PACKAGE",
       .SaveName = N::SchemaName, .List = PackageBodyList, .NamesFrom = otPackage, .Since = kNoServerVersion,
       .PartOf = otPackage, .CommentCheck = true, .CommentCatalog = "pg_namespace"}},
    {otType, "TYPE", true, true, otType, W::Source,
     S{.DropWord = "TYPE", .AlterWord = "TYPE", .DropCascade = true, .OffersCascade = true, .Grant = G::Type,
       .GrantWord = "TYPE", .CrossReference = true, .SynonymTarget = true, .Paste = P::Signature,
       .SaveName = N::SchemaName, .List = TypeList, .ListSchema = "n.nspname", .ListName = "t.typname",
       .NamesFrom = otType, .GrepSource = TypeSource, .GrepKey = K::Name, .OidByName = TypeOid,
       .Template = TypeTemplate, .SourceCascade = true, .DropTakesParts = true, .CommentCatalog = "pg_type"},
     WA{.Oid = false}, "type.sql"},
    {otTypeBody, "TYPE BODY", true, true, otTypeBody, none,
     S{.SaveName = N::SchemaName}},
    {otTrigger, "TRIGGER", true, true, otTrigger, W::Trigger,
     S{.DropWord = "TRIGGER", .AlterWord = "TRIGGER", .Address = D::OnTable, .CrossReference = true,
       .Paste = P::Trigger, .SaveName = N::SchemaName, .List = TriggerList, .OidByName = TriggerOid,
       .CommentCatalog = "pg_trigger"},
     WA{.OnTable = true, .NewCompanion = otFunction}},
    {otSequence, "SEQUENCE", true, true, otSequence, W::Sequence,
     S{.DropWord = "SEQUENCE", .AlterWord = "SEQUENCE", .Grant = G::Sequence, .GrantWord = "SEQUENCE",
       .CrossReference = true, .SynonymTarget = true, .SaveName = N::SchemaName, .List = SequenceList,
       .ListSchema = "n.nspname", .ListName = "c.relname", .NamesFrom = otSequence, .GrepSource = SequenceSource,
       .GrepKey = K::Name, .Stored = true, .CommentCatalog = "pg_class"}},
    {otCluster, "CLUSTER", true, true, otCluster, none},
    {otSynonym, "SYNONYM", true, true, otSynonym, W::Synonym,
     S{.DropWord = "SYNONYM", .Grant = G::Synonym, .SynonymTarget = true, .SaveName = N::SchemaName,
       .List = SynonymList, .ListSchema = "Nms.nspname", .ListName = "Syn.synname", .NamesFrom = otSynonym,
       .Since = kNoServerVersion, .CrossCommand = false, .CommentCatalog = "pg_synonym"},
     WA{.Table = WT::Cleared}},
    {otMaterializedView, "MATERIALIZED VIEW", true, true, otMaterializedView, W::MView,
     S{.DropWord = "MATERIALIZED VIEW", .AlterWord = "MATERIALIZED VIEW", .DropCascade = true, .OffersCascade = true,
       .Grant = G::Relation, .GrantWord = "TABLE", .CrossReference = true, .SaveName = N::SchemaName,
       .List = MaterializedViewList, .ListSchema = "TblNsp.nspname", .ListName = "TblInf.relname",
       .NamesFrom = otMaterializedView, .GrepSource = MaterializedViewSource, .GrepKey = K::Name, .Stored = true,
       .Since = 90300, .AdvancedSince = 90300, .Columns = true, .ReturnRule = true, .DropTakesParts = true,
       .AutoVacuum = true, .CommentCatalog = "pg_class"}},
    {otMaterializedViewLog, "MATERIALIZED VIEW LOG", true, true, otMaterializedViewLog, none},
    {otRefreshGroup, "REFRESH GROUP", true, true, otRefreshGroup, none},
    {otDatabaseLink, "DATABASE LINK", true, true, otDatabaseLink, none,
     S{.SaveName = N::OwnerName, .List = DatabaseLinkList, .ListSchema = "Nms.nspname", .ListName = "Lnk.lnkname",
       .NamesFrom = otDatabaseLink, .Since = kNoServerVersion}},
    {otLibrary, "LIBRARY", true, true, otLibrary, none},
    {otConstraint, "CONSTRAINT", true, true, otConstraint, W::Constraint,
     S{.DropWord = "CONSTRAINT", .AlterWord = "CONSTRAINT", .RenameSince = 90200, .Address = D::InTable,
       .List = ConstraintList, .CrossCommand = false, .TablePart = true, .CommentCatalog = "pg_constraint"},
     WA{.OnTable = true}},
    {otProfile, "PROFILE", true, true, otProfile, none},
    {otRole, "ROLE", true, true, otRole, W::Role,
     S{.SaveName = N::Name}},
    {otTablespace, "TABLESPACE", true, true, otTablespace, W::Tablespace,
     S{.SaveName = N::Name}},
    {otRollbackSegment, "ROLLBACK SEGMENT", true, true, otRollbackSegment, none},
    {otDirectory, "DIRECTORY", true, true, otDirectory, none},
    {otTablePartition, "TABLE PARTITION", true, true, otTablePartition, W::Table, {},
     WA{.OwnerName = true, .FirstRecord = true}},
    {otIndexPartition, "INDEX PARTITION", true, true, otIndexPartition, W::Index, {},
     WA{.OwnerName = true, .Table = WT::Cleared}},
    {otLoginSchema, nullptr, false, false, otLoginSchema, W::Schema},
    {otRule, "RULE", true, true, otRule, W::Rule,
     S{.DropWord = "RULE", .Address = D::OnTable, .CrossReference = true, .Paste = P::RuleHead, .List = RuleList,
       .GrepSource = RuleSource, .GrepKey = K::NameAndTable, .OidByName = RuleOid, .CommentCatalog = "pg_rewrite"}},
    {otAggregate, "AGGREGATE", true, true, otAggregate, W::Aggregate,
     S{.DropWord = "AGGREGATE", .AlterWord = "AGGREGATE", .Arguments = A::Always, .DropCascade = true,
       .Grant = G::Routine, .GrantWord = "FUNCTION", .CrossReference = true, .Paste = P::Signature,
       .List = AggregateList, .ListSchema = "Nms.nspname", .ListName = "Prc.proname", .NamesFrom = otAggregate,
       .GrepSource = AggregateSource, .GrepKey = K::Oid, .ByOid = true, .Since = 90400, .AdvancedSince = 90400,
       .CommentCatalog = "pg_proc"},
     {}, "aggregate.sql"},
    {otPolicy, nullptr, false, false, otPolicy, W::Policy},
    {otColumn, "COLUMN", true, false, otColumn, none},
};

} // namespace objecttypes

// Walks the table from the top and returns the address of the matching row. Codes have gaps (70 is
// followed by 72), so a code cannot serve as an index into the table. Each code has a single row,
// which means row order does not affect the result; a second row with the same code would never be
// found here. otUnknown has no row and gives nullptr.
const TObjectKindInfo *ObjectKindInfo(ObjectTypeCode code)
{
    for (const TObjectKindInfo &k : objecttypes::kinds)
        if (k.Code == code)
            return &k;
    return nullptr;
}

const TObjectKindSql &ObjectKindSql(ObjectTypeCode code)
{
    // Stands in for a missing row, so callers can read a member without a null check. Its members
    // are the struct's defaults, and these are not all off: CrossCommand is true, Address is
    // Schema and both Since values are 0.
    static const TObjectKindSql unknown;
    const TObjectKindInfo *k = ObjectKindInfo(code);
    return k ? k->Sql : unknown;
}

// Compares the version with the threshold of the server's flavour. Materialized views start at
// 90300 on both, so 90200 gives false. Packages carry kNoServerVersion for the ordinary server and
// 0 for the advanced one, so they exist on the advanced server alone. Procedures need 110000 on an
// ordinary server but have no lower limit on the advanced one. A code without a row has 0 for both
// thresholds and therefore counts as present on a server of any non-negative version.
bool KindOnServer(ObjectTypeCode code, int serverVersion, bool advancedServer)
{
    const TObjectKindSql &kind = ObjectKindSql(code);
    return serverVersion >= (advancedServer ? kind.AdvancedSince : kind.Since);
}

const TKindWindowArgs &ObjectKindWindowArgs(ObjectTypeCode code)
{
    // The defaults keep the table name and pass the oid on, so a code without a row behaves like a
    // row that gives no window arguments.
    static const TKindWindowArgs unknown;
    const TObjectKindInfo *k = ObjectKindInfo(code);
    return k ? k->WindowArgs : unknown;
}

ObjectTypeCode GetObjectTypeCode(const QString &typeName)
{
    const QString upper = typeName.toUpper();
    // The NameToCode flag settles names that occur twice: "USER" stands in the rows of otUser and
    // otUser2, and only the first has the flag, so the answer is 2. The flag is tested before the
    // name because the login schema and policy rows have a null Name; without that test an empty
    // typeName would match the first of them.
    for (const TObjectKindInfo &k : objecttypes::kinds)
        if (k.NameToCode && upper == QLatin1String(k.Name))
            return k.Code;
    return otUnknown;
}

// Not the inverse of GetObjectTypeCode for every code. 3 gives "USER", which converts back to 2; 4
// gives "SCHEMA", which converts back to -1; and 154 gives an empty string although "COLUMN"
// converts to 154. Code that stores a kind by name and reads it back has to allow for this.
QString GetObjectTypeName(ObjectTypeCode code)
{
    const TObjectKindInfo *k = ObjectKindInfo(code);
    return k && k->CodeToName ? QString::fromLatin1(k->Name) : QString();
}

// Compares with the row's name and ignores both conversion flags, so "SCHEMA" matches otSchema and
// "COLUMN" matches otColumn even though one of their conversions is switched off. "USER" matches
// both user codes. A code without a row or without a name matches nothing, not even an empty
// kindName.
bool IsObjectKind(const QString &kindName, ObjectTypeCode code)
{
    const TObjectKindInfo *k = ObjectKindInfo(code);
    return k && k->Name && kindName == QLatin1String(k->Name);
}

int ObjectTypeImage(ObjectTypeCode code)
{
    const TObjectKindInfo *k = ObjectKindInfo(code);
    // Every row currently has its own code as the picture index, so a known code comes back
    // unchanged. The separate member allows a kind to use another picture.
    return k ? k->Image : -1;
}

// Takes a single step and does not follow a chain. The package body is the one row with PartOf
// set, so 54 becomes 53; other codes, including those without a row, come back as they are.
ObjectTypeCode ShownKind(ObjectTypeCode code)
{
    const ObjectTypeCode whole = ObjectKindSql(code).PartOf;
    return whole != otUnknown ? whole : code;
}

// Decides by the definition window and not by the code, which covers both otSchema and
// otLoginSchema. An empty Window compares unequal to any value, so kinds without a window need no
// test of their own.
bool IsSchemaKind(ObjectTypeCode code)
{
    const TObjectKindInfo *k = ObjectKindInfo(code);
    return k && k->Window == TObjectWindowKind::Schema;
}

// Looks at how statements address the object, not at the OnTable member of the window arguments,
// which is a different fact. Constraints and indexes have that member set but are not addressed
// this way and give false, while rules give true without it.
bool KindOnTable(ObjectTypeCode code)
{
    return ObjectKindSql(code).Address == TKindAddress::OnTable;
}

bool ObjectWindowKindOf(ObjectTypeCode objectType, TObjectWindowKind &kind)
{
    const TObjectKindInfo *k = ObjectKindInfo(objectType);
    // On failure kind is left untouched, so the caller must check the result before using it. An
    // unknown code and a known kind without a window both end here.
    if (!k || !k->Window)
        return false;
    // Several codes can share a window: 73 gives Table just as 45 does, and 74 gives Index just as
    // 46 does. The window kind therefore does not lead back to a single code.
    kind = *k->Window;
    return true;
}
