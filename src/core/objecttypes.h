// Object-type codes: one fixed integer per kind of database object, used as
// the key for opening definition windows, choosing catalog queries, storing
// an object's kind and as the picture index in the object list. Everything
// the program knows per kind is one row of the kind table (objecttypes.cpp);
// code elsewhere uses the named constants and the lookups below.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

using ObjectTypeCode = int;

// A server version no server reaches: a kind from it on is on no server of
// that flavour.
inline constexpr int kNoServerVersion = 99999999;

inline constexpr ObjectTypeCode otUnknown = -1;
inline constexpr ObjectTypeCode otUser = 2;
inline constexpr ObjectTypeCode otUser2 = 3;
inline constexpr ObjectTypeCode otSchema = 4;
inline constexpr ObjectTypeCode otTable = 45;
inline constexpr ObjectTypeCode otIndex = 46;
inline constexpr ObjectTypeCode otView = 47;
inline constexpr ObjectTypeCode otJavaSource = 48;
inline constexpr ObjectTypeCode otJavaClass = 49;
inline constexpr ObjectTypeCode otJavaResource = 50;
inline constexpr ObjectTypeCode otProcedure = 51;
inline constexpr ObjectTypeCode otFunction = 52;
inline constexpr ObjectTypeCode otPackage = 53;
inline constexpr ObjectTypeCode otPackageBody = 54;
inline constexpr ObjectTypeCode otType = 55;
inline constexpr ObjectTypeCode otTypeBody = 56;
inline constexpr ObjectTypeCode otTrigger = 57;
inline constexpr ObjectTypeCode otSequence = 58;
inline constexpr ObjectTypeCode otCluster = 59;
inline constexpr ObjectTypeCode otSynonym = 60;
inline constexpr ObjectTypeCode otMaterializedView = 61;
inline constexpr ObjectTypeCode otMaterializedViewLog = 62;
inline constexpr ObjectTypeCode otRefreshGroup = 63;
inline constexpr ObjectTypeCode otDatabaseLink = 64;
inline constexpr ObjectTypeCode otLibrary = 65;
inline constexpr ObjectTypeCode otConstraint = 66;
inline constexpr ObjectTypeCode otProfile = 67;
inline constexpr ObjectTypeCode otRole = 68;
inline constexpr ObjectTypeCode otTablespace = 69;
inline constexpr ObjectTypeCode otRollbackSegment = 70;
inline constexpr ObjectTypeCode otDirectory = 72;
inline constexpr ObjectTypeCode otTablePartition = 73;
inline constexpr ObjectTypeCode otIndexPartition = 74;
inline constexpr ObjectTypeCode otLoginSchema = 126; // the login schema's node: a schema
inline constexpr ObjectTypeCode otRule = 127;
inline constexpr ObjectTypeCode otAggregate = 128;
inline constexpr ObjectTypeCode otPolicy = 129;     // row-level security policy
inline constexpr ObjectTypeCode otColumn = 154;

// The definition window classes that open objects (see ObjectWindowKindOf).
enum class TObjectWindowKind {
    User,      // TfrmUser
    Schema,    // TfrmSchema
    Table,     // TfrmTable (a table partition opens its table)
    Index,     // TfrmIndex (an index partition opens its index)
    View,      // TfrmView
    Source,    // TfrmSource: procedures, functions, packages, types
    Trigger,   // TfrmTrigger
    Sequence,  // TfrmSeq
    Synonym,   // TfrmSynonym
    MView,     // TfrmMView
    Constraint,// TfrmConst
    Role,      // TfrmRole
    Tablespace,// TfrmTBS
    Rule,      // TfrmRule
    Aggregate, // TfrmAggregate
    Policy,    // TfrmPolicy (a row-level security policy of a table)
};

// How a kind's statements name one object.
enum class TKindAddress {
    Schema,  // <schema>.<name>
    OnTable, // <name> ON <schema>.<table> (triggers, rules)
    InTable, // ALTER TABLE <schema>.<table> <verb> <word> <name> (constraints)
    InPackage, // <schema>.<package>.<name> (the routines of a package body)
};

// Whether a kind's DROP and ALTER name the argument types after the name.
enum class TKindArguments {
    None,
    Always,
    Since11, // procedures: from server 11 on
};

// How a pasted object's first script line takes its new schema and name.
enum class TPasteRule {
    Name,      // the qualified name exchanged, else a plain CREATE line
    Signature, // the qualified name once; the argument list's types follow the schema
    Trigger,   // the name after TRIGGER; the table follows the schema
    RuleHead,  // the line is rewritten as CREATE RULE <new name> AS
};

// Which boxes of its definition window name a saved script file.
enum class TSaveName {
    None,
    Name,       // the name box only
    SchemaName, // the schema box and the name box
    OwnerName,  // the owner box and the name box
};

// Which privileges an object of the kind has and where its ACL is read (a
// synonym has none, but is found in its own catalog).
enum class TGrantClass { None, Relation, Sequence, Routine, Package, Type, Synonym };

// The FROM and base WHERE pieces of a kind's object-list query, as
// BuildObjectListQuery joins them.
struct TKindListPieces
{
    QStringList From;
    QStringList Where;
    bool WhereLeadingBlank = true; // the WHERE text begins with a blank
};

// How the full-text search keys the objects of a kind it reads in bulk.
enum class TGrepKey {
    None,         // not read in bulk
    Oid,          // the routine's oid
    Name,         // schema and name
    NameAndTable, // schema, name and the table the object belongs to
};

// What the statements of the program need to know of a kind.
struct TObjectKindSql
{
    const char *DropWord = nullptr;  // DROP <word> ...; nullptr: the object list does not drop it
    const char *AlterWord = nullptr; // ALTER <word> ... RENAME; nullptr: cannot be renamed
    int RenameSince = 0;             // the server version from which a rename works
    TKindAddress Address = TKindAddress::Schema;
    TKindArguments Arguments = TKindArguments::None;
    bool DropCascade = false;        // a drop with CASCADE asked writes it
    bool OffersCascade = false;      // the drop question offers CASCADE
    TGrantClass Grant = TGrantClass::None;
    const char *GrantWord = nullptr; // GRANT ... ON <word> <object>
    bool CrossReference = false;     // the object list opens its cross reference
    bool SynonymTarget = false;      // a new synonym can point at it
    TPasteRule Paste = TPasteRule::Name;
    TSaveName SaveName = TSaveName::None;
    // The object-list query; nullptr: the kind has none.
    TKindListPieces (*List)(int serverVersion, bool advancedServer) = nullptr;
    // The columns of the list query that give an object's schema and name.
    const char *ListSchema = nullptr;
    const char *ListName = nullptr;
    // The kind whose list query lists the names of this kind's objects in a
    // schema (a package body's are its package's); otUnknown: not listed.
    ObjectTypeCode NamesFrom = otUnknown;
    // The full-text search's bulk read of the objects in :KEYS (a JSON
    // array); nullptr: the kind is not read in bulk.
    QString (*GrepSource)(int serverVersion) = nullptr;
    TGrepKey GrepKey = TGrepKey::None;
    // An object of the kind by :schema and :objname (and :table for kinds on
    // a table), one row with its oid; nullptr: a relation, looked up in pg_class.
    QString (*OidByName)(int serverVersion) = nullptr;
    // Overloads share a name: an object is known by its oid (routines).
    bool ByOid = false;
    // Its data lives in a tablespace of its own (a stored object of the
    // tablespace window).
    bool Stored = false;
    // The script a new object starts from in the source window (see
    // SourceTemplate); nullptr: none.
    QStringList (*Template)(const QString &qualifiedName, int serverVersion) = nullptr;
    // The source window's DROP writes CASCADE when asked (a package's and a
    // procedure's never do).
    bool SourceCascade = false;
    // The first server version that has the kind, on an ordinary server and
    // on the advanced server (see KindOnServer).
    int Since = 0;
    int AdvancedSince = 0;
    // Its objects have columns and rows: the data pages show them, the
    // editors' object trees list the columns (tables, views, materialized
    // views).
    bool Columns = false;
    // Its query is stored as a _RETURN rule, where the references of its
    // query hang (views, materialized views).
    bool ReturnRule = false;
    // The execution window runs it (procedures, functions, packages).
    bool Runs = false;
    // A script or pasted copy of it can bring its indexes and its rows
    // (tables).
    bool IndexesAndRows = false;
    // The kind of the object this one is part of, which the windows show,
    // run and cross-reference in its place (a package body's package);
    // otUnknown: none (see ShownKind).
    ObjectTypeCode PartOf = otUnknown;
    // The object list offers its cross-reference command on it (which opens
    // windows for the CrossReference kinds only).
    bool CrossCommand = true;
    // The comment check reads its source (stored programs, package bodies).
    bool CommentCheck = false;
    // Its drop takes the indexes, constraints, triggers, rules and policies
    // on it (relations, types).
    bool DropTakesParts = false;
    // It is part of its table's definition (indexes, constraints): it comes
    // with its table's script, the object list's copy leaves it out and its
    // storage follows the table's logging.
    bool TablePart = false;
    // Its storage takes the autovacuum parameters (tables, materialized views).
    bool AutoVacuum = false;
    // The catalog its comment hangs on (obj_description); nullptr: the
    // session's comment read does not read one for it.
    const char *CommentCatalog = nullptr;
};

// What a definition window keeps of the table name it is opened with.
enum class TWindowTable {
    Kept,
    Cleared,
    ClearedWhenExisting, // an existing object names its table itself
};

// How a kind's definition window takes the arguments it is opened with.
struct TKindWindowArgs
{
    bool OwnerName = false;   // the name is "owner.part": the owner's window opens
    bool FirstRecord = false; // the window starts at its first record
    TWindowTable Table = TWindowTable::Kept;
    bool Oid = true;          // the oid reaches the window
    bool OnTable = false;     // the window is opened on the object's table
    // A new object of the kind comes with a new one of this kind (a trigger
    // with its function); otUnknown: none.
    ObjectTypeCode NewCompanion = otUnknown;
};

// One row of the kind table.
struct TObjectKindInfo
{
    ObjectTypeCode Code;
    const char *Name;                      // kind name; nullptr when the code has none
    bool NameToCode;                       // GetObjectTypeCode(Name) gives Code
    bool CodeToName;                       // GetObjectTypeName(Code) gives Name
    int Image;                             // picture index in the program's image list
    std::optional<TObjectWindowKind> Window; // the definition window; none: cannot be opened
    TObjectKindSql Sql = {};
    TKindWindowArgs WindowArgs = {};
    const char *SampleFile = nullptr; // the sample script of a new object; nullptr: none
};

// The row of a code; nullptr for a code the table does not know.
const TObjectKindInfo *ObjectKindInfo(ObjectTypeCode code);
// The statement facts of a code; all empty for a code the table does not know.
const TObjectKindSql &ObjectKindSql(ObjectTypeCode code);
// Whether a server of that version and flavour has objects of the kind.
bool KindOnServer(ObjectTypeCode code, int serverVersion, bool advancedServer);
// How a code's definition window takes its arguments; the defaults for a
// code the table does not know.
const TKindWindowArgs &ObjectKindWindowArgs(ObjectTypeCode code);

// The code of an upper-case kind name (compared after upper-casing, without
// trimming); -1 when no kind has that name. "SCHEMA" gives -1, "USER" 2.
ObjectTypeCode GetObjectTypeCode(const QString &typeName);
// The kind name of a code; empty for codes without a name (71, 154, ...).
QString GetObjectTypeName(ObjectTypeCode code);
// True when kindName is exactly the kind name of code (case-sensitive, as the
// object list and tree carry kinds).
bool IsObjectKind(const QString &kindName, ObjectTypeCode code);
// The picture of a kind's objects; -1 for an unknown code.
int ObjectTypeImage(ObjectTypeCode code);
// The kind a window shows for an object of the code: the kind it is part of
// (a package body's package), else the code itself.
ObjectTypeCode ShownKind(ObjectTypeCode code);
// Whether the code stands for a schema (a schema node or the login schema's).
bool IsSchemaKind(ObjectTypeCode code);
// Whether an object of the kind is addressed on its table (triggers, rules):
// its table is part of its name.
bool KindOnTable(ObjectTypeCode code);
// The window kind of an object-type code; false for a code that has no
// definition window (54 PACKAGE BODY, 56 TYPE BODY and every other code).
bool ObjectWindowKindOf(ObjectTypeCode objectType, TObjectWindowKind &kind);
