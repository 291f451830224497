/*
 * Holds the option records of the program's tools as global objects and ties each to its area in
 * the settings store. A constant table per record lists value names, members and defaults;
 * readFields and writeFields walk such a table, so loading and saving cannot drift apart.
 * registerArea wraps both walks in a pair of functions for the store, and RegisterToolOptionAreas
 * does this for every area. The tables are built before the program's folders are known, so
 * defaults that lie in a folder are put together only when an area is read. Passwords can be read
 * from the store but are written back empty.
 */
#include "tooloptions.h"

#include "core/encodings.h"
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/rtl/stringlist.h"

#include <type_traits>
#include <variant>

// The functions handed to the settings store keep references to these records, so the records must
// stay at namespace scope and live as long as the program.
TkxPrintOption PrintOption;
TScriptOption ScriptOption;
TExpOption ExpOption;
TImpOption ImpOption;
TExpdpOption ExpdpOption;
TImpdpOption ImpdpOption;
TLoadOption LoadOption;
TStatsOption StatsOption;
TTrcOption TrcOption;
TCompOption CompOption;
// This value and LockAlertPath are single variables, not members of a record, so they have no
// field table and are registered with their own functions.
TDateTime PerformLastAutoSave = 0;
QStringList LockAlertPath;
TFormatOption FormatOption;
TDBTestOption DBTestOption;
TkxDB AppDB;

namespace tooloptions_cpp {

// A password that older settings hold in scrambled form; the store gets no
// password back (see Secret).
QString readScrambledPassword(const TkxRegistry &reg, const QString &name)
{
    const QString stored = reg.GetString(name, QString());
    // A missing value arrives here as empty text too, and then nothing is descrambled.
    if (stored.isEmpty())
        return QString();
    // Descrambling works on the encoded form of the text, so the stored text is encoded first and
    // the result decoded again. Both steps must use the same encoding, or characters outside ASCII
    // would come back changed.
    const TkxEncoding ansi(TkxEncodingKind::Ansi);
    return ansi.decode(DecodePassword(ansi.encode(stored)));
}

// A list is kept as one text value. This split and the join in writeList must stay a matching
// pair, or saved lists would come back divided differently.
QStringList readList(const TkxRegistry &reg, const QString &name)
{
    return TextToStringList(reg.GetString(name, QString()));
}

void writeList(TkxRegistry &reg, const QString &name, const QStringList &list)
{
    reg.WriteString(name, StringListText(list));
}

// Where the default of a text value lies.
enum class Under { None, Documents, OracleHome };

// Secrets stay in memory for the running program only: the value is written
// empty, which also clears a password an older version left in the store.
enum class Secret { No, Plain, Scrambled };

// One stored value of a tool option record: its value name, the member and
// the default that a missing or unreadable value gives. Each area lists its
// values once, in the order they are written; readFields and writeFields walk
// the list.
template <class R>
struct Field
{
    // The name under which users' settings already hold the value. Changing it makes the saved
    // value read as missing, so the default returns; the member may be renamed freely. It is
    // converted as Latin-1, unlike `text`, so it should stay plain ASCII.
    const char *key;
    // The type of the member pointer decides which store call is used. A further value type needs
    // an alternative here, a constructor below and a branch in both readFields and writeFields.
    std::variant<bool R::*, int R::*, QString R::*, QStringList R::*, TPrinterOrientation R::*> member;
    // A bool is kept as 0 or 1 and turned back by comparing with 0.
    int number = 0;        // default of a bool or an int
    const char *text = ""; // default of a text (UTF-8), below `under`
    Under under = Under::None;
    Secret secret = Secret::No;

    // The member's type selects the constructor, so a table line with a default of the wrong kind,
    // such as a text for an int member, does not compile. Orientations and lists take no default:
    // they start as portrait and as whatever an empty text splits into.
    Field(const char *k, bool R::*m, bool d) : key(k), member(m), number(d) {}
    Field(const char *k, int R::*m, int d) : key(k), member(m), number(d) {}
    Field(const char *k, TPrinterOrientation R::*m) : key(k), member(m) {}
    Field(const char *k, QStringList R::*m) : key(k), member(m) {}
    Field(const char *k, QString R::*m, const char *d, Under u = Under::None) : key(k), member(m), text(d), under(u) {}
    // A secret takes this constructor in place of a default text, so a password cannot be given a
    // built-in value in a table.
    Field(const char *k, QString R::*m, Secret s) : key(k), member(m), secret(s) {}

    // Called at each read and not when the table is built, because InitializeCore fills the folder
    // variables only after the static tables exist. DocumentDir ends with a slash, so
    // "/home/u/Documents/" and "bkupdat.dmp" join directly; an empty text gives the folder itself.
    QString textDefault() const
    {
        const QString value = QString::fromUtf8(text);
        switch (under) {
        case Under::Documents:
            return DocumentDir + value;
        case Under::OracleHome:
            return RegisteredOracleHome + value;
        case Under::None:
            break;
        }
        return value;
    }
};

// o may be a record derived from R (an area's shared part).
template <class R, class O, std::size_t N>
void readFields(const TkxRegistry &r, O &object, const Field<R> (&fields)[N])
{
    // Member pointers of R need an R object. R comes from the table and O from the record: for
    // ExpOption with dumpSelectionFields, R is TDumpSelection and O is TExpOption. A table that
    // does not belong to the record or one of its bases fails to compile here.
    R &o = object;
    for (const Field<R> &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        // The lambda is compiled once for each member type in the variant, and `if constexpr`
        // drops the branches that do not fit, so a bool is never assigned from a text call. Only
        // the secret test is made at run time, within the text case.
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(o.*member)>;
                // Defaults come from the table line. An orientation is landscape for a stored 1
                // and portrait for any other number, so a damaged value still gives a valid one. A
                // plain secret goes through the last branch like an ordinary text, while a
                // scrambled one is decoded first.
                if constexpr (std::is_same_v<T, bool>)
                    o.*member = r.GetBool(key, f.number != 0);
                else if constexpr (std::is_same_v<T, int>)
                    o.*member = r.GetInteger(key, f.number);
                else if constexpr (std::is_same_v<T, TPrinterOrientation>)
                    o.*member = r.GetInteger(key, 0) == 1 ? poLandscape : poPortrait;
                else if constexpr (std::is_same_v<T, QStringList>)
                    o.*member = readList(r, key);
                else if (f.secret == Secret::Scrambled)
                    o.*member = readScrambledPassword(r, key);
                else
                    o.*member = r.GetString(key, f.textDefault());
            },
            f.member);
    }
}

template <class R, class O, std::size_t N>
void writeFields(TkxRegistry &r, const O &object, const Field<R> (&fields)[N])
{
    // The same view of the shared part as in readFields, but read-only: saving never changes the
    // record.
    const R &o = object;
    for (const Field<R> &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(o.*member)>;
                // The branches mirror those of readFields, and a type must be stored in the form
                // its read expects. The text branch treats both kinds of secret alike: a password
                // found in the store is available after loading, but once the area has been
                // written a later read gives an empty one.
                if constexpr (std::is_same_v<T, bool>)
                    r.WriteBool(key, o.*member);
                else if constexpr (std::is_same_v<T, int>)
                    r.WriteInteger(key, o.*member);
                else if constexpr (std::is_same_v<T, TPrinterOrientation>)
                    r.WriteInteger(key, int(o.*member));
                else if constexpr (std::is_same_v<T, QStringList>)
                    writeList(r, key, o.*member);
                else
                    r.WriteString(key, f.secret == Secret::No ? o.*member : QString());
            },
            f.member);
    }
}

// An area: a record and its lists of values (a shared part's first).
template <class O, class... Lists>
void registerArea(TkxSettingsArea area, O &object, const Lists &...lists)
{
    // The functions hold references to the record and the tables, not copies, so pass only objects
    // that outlive the settings store's use of them; a local table would dangle. The fold over the
    // comma runs the lists from left to right, which keeps the shared part first in both
    // directions. If two lists of one area used the same value name, the later would overwrite the
    // earlier.
    RegisterSettingsArea(
        area, [&object, &lists...](TkxRegistry &r) { (readFields(r, object, lists), ...); },
        [&object, &lists...](TkxRegistry &r) { (writeFields(r, object, lists), ...); });
}

// The font name's default is not ASCII, which is why textDefault decodes it as UTF-8; this source
// must stay saved in that encoding.
const Field<TkxPrintOption> printFields[] = {
    {"LeftMargin", &TkxPrintOption::MMLeftMargin, 20},
    {"TopMargin", &TkxPrintOption::MMTopMargin, 20},
    {"RightMargin", &TkxPrintOption::MMRightMargin, 20},
    {"BottomMargin", &TkxPrintOption::MMBottomMargin, 20},
    {"FontName", &TkxPrintOption::FontName, "ＭＳ ゴシック"},
    {"FontSize", &TkxPrintOption::FontSize, 10},
    {"Orientation", &TkxPrintOption::Orientation},
};

// Value names and members differ in places: "SubDir" fills Dir and "Schema" fills Owner, which is
// a number here and not a switch. "Path" has an empty text under Documents, so its default is the
// Documents folder itself.
const Field<TScriptOption> scriptFields[] = {
    {"OneScript", &TScriptOption::OneScript, false},
    {"SubDir", &TScriptOption::Dir, false},
    {"SameName", &TScriptOption::SameName, true},
    {"Schema", &TScriptOption::Owner, 1},
    {"Index", &TScriptOption::Index, false},
    {"Insert", &TScriptOption::Insert, false},
    {"InsertMode", &TScriptOption::InsertMode, 0},
    {"Storage", &TScriptOption::Storage, true},
    {"ViewCol", &TScriptOption::ViewCol, true},
    {"Grant", &TScriptOption::Grant, false},
    {"GrantMode", &TScriptOption::GrantMode, 0},
    {"NullLine", &TScriptOption::NullLine, false},
    {"Path", &TScriptOption::Path, "", Under::Documents},
    {"NameTable", &TScriptOption::NameTable},
};

// The export and import areas both keep these under the same names.
const Field<TDumpSelection> dumpSelectionFields[] = {
    {"UserID", &TDumpSelection::UserID, ""},
    {"Format", &TDumpSelection::Format, 0},
    {"RoleName", &TDumpSelection::RoleName, ""},
    {"PreData", &TDumpSelection::PreData, false},
    {"SecData", &TDumpSelection::SecData, false},
    {"PostData", &TDumpSelection::PostData, false},
    {"Data", &TDumpSelection::Data, false},
    {"Schema", &TDumpSelection::Schema, false},
    {"Owner", &TDumpSelection::Owner, false},
    {"Grants", &TDumpSelection::Grants, false},
    {"Tablespaces", &TDumpSelection::Tablespaces, false},
    {"Securitylbl", &TDumpSelection::Securitylbl, false},
    {"CreateDataBase", &TDumpSelection::CreateDataBase, false},
    {"Trigger", &TDumpSelection::Trigger, false},
    {"Authorization", &TDumpSelection::Authorization, false},
    {"Ifexists", &TDumpSelection::Ifexists, false},
};

// Each also keeps its archive and its log, both by default in the Documents folder.
const Field<TExpOption> exportFields[] = {
    {"ExpPgm", &TExpOption::ExpPgm, ""},
    {"Background", &TExpOption::Background, false},
    {"Compres", &TExpOption::Compres, ""},
    {"Encoding", &TExpOption::Encoding, ""},
    {"Blobs", &TExpOption::Blobs, false},
    {"UnlogTbl", &TExpOption::UnlogTbl, false},
    {"DropDataBase", &TExpOption::DropDataBase, false},
    {"ColumnInserts", &TExpOption::ColumnInserts, false},
    {"Inserts", &TExpOption::Inserts, false},
    {"DollarQuoting", &TExpOption::DollarQuoting, false},
    {"Oid", &TExpOption::Oid, false},
    {"Quote", &TExpOption::Quote, false},
    {"Serializable", &TExpOption::Serializable, false},
    {"TimeOutMil", &TExpOption::TimeOutMil, ""},
    {"FileName", &TExpOption::ExpFile, "bkupdat.dmp", Under::Documents},
    {"LogFile", &TExpOption::LogFile, "psql_bkup.log", Under::Documents},
};

// "FileName" starts with the same archive as in exportFields, so with untouched settings the
// import points at the file the export proposes. The log names differ, which keeps one default log
// from replacing the other.
const Field<TImpOption> importFields[] = {
    {"Mode", &TImpOption::Mode, 0},
    {"JobNo", &TImpOption::JobNo, ""},
    {"Clean", &TImpOption::Clean, false},
    {"Transaction", &TImpOption::Transaction, false},
    {"NoData", &TImpOption::NoData, false},
    {"Error", &TImpOption::Error, false},
    {"ImpPgm", &TImpOption::ImpPgm, ""},
    {"SchemaList", &TImpOption::SchemaList, ""},
    {"TableList", &TImpOption::TableList, ""},
    {"FileName", &TImpOption::ImpFile, "bkupdat.dmp", Under::Documents},
    {"LogFile", &TImpOption::LogFile, "psql_res.log", Under::Documents},
};

// The Data Pump export and import areas both keep these under the same names.
const Field<TDataPumpSelection> dataPumpSelectionFields[] = {
    {"UserID", &TDataPumpSelection::UserID, ""},
    {"Grants", &TDataPumpSelection::Grants, true},
    {"Indexes", &TDataPumpSelection::Indexes, true},
    {"Rows", &TDataPumpSelection::Rows, true},
    {"Constraints", &TDataPumpSelection::Constraints, true},
    {"Background", &TDataPumpSelection::Background, false},
    {"Pass", &TDataPumpSelection::Pass, Secret::Scrambled},
};

// Unlike in exportFields, the file and log defaults are bare names without a folder, since Data
// Pump resolves its files against a directory object on the database server. Putting them under
// Documents would give a path of the wrong machine.
const Field<TExpdpOption> expdpFields[] = {
    {"ExpdpDirObj", &TExpdpOption::ExpdpDirObj, ""},
    {"FileName", &TExpdpOption::ExpdpFile, "EXPDPDAT.DMP"},
    {"ExpPgm", &TExpdpOption::ExpPgm, ""},
    {"ExpdpLogDirObj", &TExpdpOption::ExpdpLogDirObj, ""},
    {"LogFile", &TExpdpOption::LogFile, "EXPDP.LOG"},
};

// "FileName" fills ImpFile and starts with the name expdpFields proposes for the dump, so an
// untouched import matches an untouched export. The log has its own name.
const Field<TImpdpOption> impdpFields[] = {
    {"ImpdpDirObj", &TImpdpOption::ImpdpDirObj, ""},
    {"FileName", &TImpdpOption::ImpFile, "EXPDPDAT.DMP"},
    {"ImpdpInfoDirObj", &TImpdpOption::ImpdpInfoDirObj, ""},
    {"IndexFile", &TImpdpOption::IndexFile, ""},
    {"Ignore", &TImpdpOption::Ignore, false},
    {"IgnoreItem", &TImpdpOption::IgnoreItem, 0},
    {"Destroy", &TImpdpOption::Destroy, false},
    {"ImpPgm", &TImpdpOption::ImpPgm, ""},
    {"ImpdpLogDirObj", &TImpdpOption::ImpdpLogDirObj, ""},
    {"LogFile", &TImpdpOption::LogFile, "IMPDP.LOG"},
    {"UserList", &TImpdpOption::UserList, ""},
    {"TableList", &TImpdpOption::TableList, ""},
};

// The values ending in To and those ending in From are separate settings, and their defaults are
// not mirror images: OidTo starts off while OidFrom starts on. Copying a line from one group to
// the other therefore needs a look at its default.
const Field<TLoadOption> loaderFields[] = {
    {"DataFile", &TLoadOption::DataFile, ""},
    {"Output", &TLoadOption::Output, 0},
    {"FormatTo", &TLoadOption::FormatTo, 0},
    {"EncodingTo", &TLoadOption::EncodingTo, ""},
    {"DelimiterTo", &TLoadOption::DelimiterTo, ""},
    {"NullTo", &TLoadOption::NullTo, ""},
    {"OidTo", &TLoadOption::OidTo, false},
    {"HeaderTo", &TLoadOption::HeaderTo, true},
    {"ForceQuote", &TLoadOption::ForceQuote, true},
    {"QuoteTo", &TLoadOption::QuoteTo, ""},
    {"EscapeTo", &TLoadOption::EscapeTo, ""},
    {"Input", &TLoadOption::Input, 0},
    {"FormatFrom", &TLoadOption::FormatFrom, 0},
    {"EncodingFrom", &TLoadOption::EncodingFrom, ""},
    {"DelimiterFrom", &TLoadOption::DelimiterFrom, ""},
    {"NullFrom", &TLoadOption::NullFrom, ""},
    {"OidFrom", &TLoadOption::OidFrom, true},
    {"HeaderFrom", &TLoadOption::HeaderFrom, true},
    {"ForceNotNull", &TLoadOption::ForceNotNull, true},
    {"QuoteFrom", &TLoadOption::QuoteFrom, ""},
    {"EscapeFrom", &TLoadOption::EscapeFrom, ""},
    {"SaveDir", &TLoadOption::SaveDir, "", Under::Documents},
};

// Only "REPORT" has a default, the file REPORT.LST in the Documents folder; the other three start
// empty.
const Field<TStatsOption> statsFields[] = {
    {"STATSPACK", &TStatsOption::StatsPack, ""},
    {"PURGE", &TStatsOption::Purge, ""},
    {"TRUNCATE", &TStatsOption::Truncate, ""},
    {"REPORT", &TStatsOption::Report, "REPORT.LST", Under::Documents},
};

// "Path" is a list here, while scriptFields keeps a single text under the same name. The default
// of "TrcPgm" is built on RegisteredOracleHome, not on OracleHomeDir, and applies only while no
// value is stored.
const Field<TTrcOption> traceFields[] = {
    {"TKPROF", &TTrcOption::TKProf, false},
    {"Explan", &TTrcOption::ExplainPlan, true},
    {"PlanUser", &TTrcOption::PlanUserID, ""},
    {"PlanTable", &TTrcOption::PlanTable, ""},
    {"Aggregate", &TTrcOption::Aggregate, true},
    {"Sys", &TTrcOption::Sys, false},
    {"Sort", &TTrcOption::Sort, ""},
    {"Print", &TTrcOption::Print, ""},
    {"Path", &TTrcOption::Path},
    {"PlanPass", &TTrcOption::PlanPass, Secret::Scrambled},
    {"TrcPgm", &TTrcOption::TrcPgm, "/BIN/TKPROF.EXE", Under::OracleHome},
};

// With nothing stored all four are on.
const Field<TCompOption> compFields[] = {
    {"Equrl", &TCompOption::Equrl, true},
    {"NotEqurl", &TCompOption::NotEqurl, true},
    {"Only1", &TCompOption::Only1, true},
    {"Only2", &TCompOption::Only2, true},
};

const Field<TFormatOption> formatFields[] = {
    {"Indent", &TFormatOption::Indent, 4},
    {"ItemReturn", &TFormatOption::ItemReturn, 0},
    {"ReservePos", &TFormatOption::ReservePos, 0},
    {"CommaPos", &TFormatOption::CommaPos, 0},
    {"AndPos", &TFormatOption::AndPos, 0},
    {"ReserveTrans", &TFormatOption::ReserveTrans, 0},
    {"ItemTrans", &TFormatOption::ItemTrans, 2},
};

// "Password" is a plain secret: an existing value is taken as it stands, without descrambling, and
// the next write empties it.
const Field<TDBTestOption> dbTestFields[] = {
    {"Session", &TDBTestOption::Session, 10},
    {"SpanTime", &TDBTestOption::SpanTime, 0},
    {"UserId", &TDBTestOption::UserId, ""},
    {"Password", &TDBTestOption::Password, Secret::Plain},
    {"Error", &TDBTestOption::Error, true},
};

// A table may hold a single value, since the array size is deduced; a further value needs only
// another line.
const Field<TkxDB> dbFields[] = {
    {"AutoConfPath", &TkxDB::AutoConfPath, ""},
};

} // namespace tooloptions_cpp

// Called by the core start-up: an explicit call, because a static object
// that registers itself is dropped by the linker when nothing else in its
// file is referenced, and then these areas would silently never be saved.
void RegisterToolOptionAreas()
{
    using namespace tooloptions_cpp;
    using Area = TkxSettingsArea;
    registerArea(Area::PrintOption, PrintOption, printFields);
    registerArea(Area::TextOut, ScriptOption, scriptFields);
    // The lists must be named in this order, shared part first, because that is the order in which
    // the values are written. The same table serves ExpOption and ImpOption, but each record has
    // its own copy of the members, so the two areas do not share values.
    registerArea(Area::Export, ExpOption, dumpSelectionFields, exportFields);
    registerArea(Area::Import, ImpOption, dumpSelectionFields, importFields);
    registerArea(Area::ExportDp, ExpdpOption, dataPumpSelectionFields, expdpFields);
    registerArea(Area::ImportDp, ImpdpOption, dataPumpSelectionFields, impdpFields);
    registerArea(Area::Loader, LoadOption, loaderFields);
    registerArea(Area::StatsPack, StatsOption, statsFields);
    registerArea(Area::Trace, TrcOption, traceFields);
    registerArea(Area::Comp, CompOption, compFields);
    // A date has no alternative in Field, so this area reads and writes its one value directly.
    // The functions need no capture because the variable is global, and a missing value gives 0.
    // The name appears in both functions and must be changed in both.
    RegisterSettingsArea(
        Area::Perform,
        [](TkxRegistry &r) { PerformLastAutoSave = r.GetDateTime(QStringLiteral("LastAutoSave"), 0); },
        [](TkxRegistry &r) { r.WriteDateTime(QStringLiteral("LastAutoSave"), PerformLastAutoSave); });
    // Uses the same list helpers as the tables do, so this list has the same stored form as their
    // list values.
    RegisterSettingsArea(
        Area::Lock, [](TkxRegistry &r) { LockAlertPath = readList(r, QStringLiteral("AlertPath")); },
        [](TkxRegistry &r) { writeList(r, QStringLiteral("AlertPath"), LockAlertPath); });
    registerArea(Area::Format, FormatOption, formatFields);
    registerArea(Area::DBTest, DBTestOption, dbTestFields);
    registerArea(Area::DB, AppDB, dbFields);
}
