#include "tooloptions.h"

#include "core/encodings.h"
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/rtl/stringlist.h"

#include <type_traits>
#include <variant>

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
TDateTime PerformLastAutoSave = 0;
QStringList LockAlertPath;
TFormatOption FormatOption;
TDBTestOption DBTestOption;
TkxDB AppDB;

namespace tooloptions_cpp {

// A password that older settings hold in scrambled form; the store gets no
// password back (see writePassword).
QString readScrambledPassword(const TkxRegistry &reg, const QString &name)
{
    const QString stored = reg.GetString(name, QString());
    if (stored.isEmpty())
        return QString();
    const TkxEncoding ansi(TkxEncodingKind::Ansi);
    return ansi.decode(DecodePassword(ansi.encode(stored)));
}

// Secrets stay in memory for the running program only: the value is written
// empty, which also clears a password an older version left in the store.
void writePassword(TkxRegistry &reg, const QString &name)
{
    reg.WriteString(name, QString());
}

QStringList readList(const TkxRegistry &reg, const QString &name)
{
    return TextToStringList(reg.GetString(name, QString()));
}

void writeList(TkxRegistry &reg, const QString &name, const QStringList &list)
{
    reg.WriteString(name, StringListText(list));
}

// One stored value of a tool option record: its value name, the member and
// the default that a missing or unreadable value gives. Each record lists its
// plain values once; readFields and writeFields walk the list.
template <class R>
struct Field
{
    const char *key;
    std::variant<bool R::*, int R::*, QString R::*> member;
    int number = 0;        // default of a bool or an int
    const char *text = ""; // default of a text (UTF-8)

    Field(const char *k, bool R::*m, bool d) : key(k), member(m), number(d) {}
    Field(const char *k, int R::*m, int d) : key(k), member(m), number(d) {}
    Field(const char *k, QString R::*m, const char *d) : key(k), member(m), text(d) {}
};

template <class R, std::size_t N>
void readFields(const TkxRegistry &r, R &o, const Field<R> (&fields)[N])
{
    for (const Field<R> &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(o.*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    o.*member = r.GetBool(key, f.number != 0);
                else if constexpr (std::is_same_v<T, int>)
                    o.*member = r.GetInteger(key, f.number);
                else
                    o.*member = r.GetString(key, QString::fromUtf8(f.text));
            },
            f.member);
    }
}

template <class R, std::size_t N>
void writeFields(TkxRegistry &r, const R &o, const Field<R> (&fields)[N])
{
    for (const Field<R> &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(o.*member)>;
                if constexpr (std::is_same_v<T, bool>)
                    r.WriteBool(key, o.*member);
                else if constexpr (std::is_same_v<T, int>)
                    r.WriteInteger(key, o.*member);
                else
                    r.WriteString(key, o.*member);
            },
            f.member);
    }
}

#define KX_S QStringLiteral

const Field<TkxPrintOption> printFields[] = {
    {"LeftMargin", &TkxPrintOption::MMLeftMargin, 20},
    {"TopMargin", &TkxPrintOption::MMTopMargin, 20},
    {"RightMargin", &TkxPrintOption::MMRightMargin, 20},
    {"BottomMargin", &TkxPrintOption::MMBottomMargin, 20},
    {"FontName", &TkxPrintOption::FontName, "ＭＳ ゴシック"},
    {"FontSize", &TkxPrintOption::FontSize, 10},
};

void readPrint(TkxRegistry &r)
{
    TkxPrintOption &o = PrintOption;
    readFields(r, o, printFields);
    o.Orientation = r.GetInteger(KX_S("Orientation"), 0) == 1 ? poLandscape : poPortrait;
}

void writePrint(TkxRegistry &r)
{
    const TkxPrintOption &o = PrintOption;
    writeFields(r, o, printFields);
    r.WriteInteger(KX_S("Orientation"), int(o.Orientation));
}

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
};

void readScript(TkxRegistry &r)
{
    TScriptOption &o = ScriptOption;
    readFields(r, o, scriptFields);
    o.Path = r.GetString(KX_S("Path"), DocumentDir);
    o.NameTable = readList(r, KX_S("NameTable"));
}

void writeScript(TkxRegistry &r)
{
    const TScriptOption &o = ScriptOption;
    writeFields(r, o, scriptFields);
    r.WriteString(KX_S("Path"), o.Path);
    writeList(r, KX_S("NameTable"), o.NameTable);
}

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
};

// An export or import area: the shared selection, the area's own values, and
// the archive and the log, both by default in the Documents folder.
template <class R, std::size_t N>
void readDumpArea(const TkxRegistry &r, R &o, const Field<R> (&fields)[N], QString &archive, const QString &logName)
{
    readFields<TDumpSelection>(r, o, dumpSelectionFields);
    readFields(r, o, fields);
    archive = r.GetString(KX_S("FileName"), DocumentDir + KX_S("bkupdat.dmp"));
    o.LogFile = r.GetString(KX_S("LogFile"), DocumentDir + logName);
}

template <class R, std::size_t N>
void writeDumpArea(TkxRegistry &r, const R &o, const Field<R> (&fields)[N], const QString &archive)
{
    writeFields<TDumpSelection>(r, o, dumpSelectionFields);
    writeFields(r, o, fields);
    r.WriteString(KX_S("FileName"), archive);
    r.WriteString(KX_S("LogFile"), o.LogFile);
}

void readExport(TkxRegistry &r)
{
    readDumpArea(r, ExpOption, exportFields, ExpOption.ExpFile, KX_S("psql_bkup.log"));
}

void writeExport(TkxRegistry &r)
{
    writeDumpArea(r, ExpOption, exportFields, ExpOption.ExpFile);
}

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
};

void readImport(TkxRegistry &r)
{
    readDumpArea(r, ImpOption, importFields, ImpOption.ImpFile, KX_S("psql_res.log"));
}

void writeImport(TkxRegistry &r)
{
    writeDumpArea(r, ImpOption, importFields, ImpOption.ImpFile);
}

// The Data Pump export and import areas both keep these under the same names.
const Field<TDataPumpSelection> dataPumpSelectionFields[] = {
    {"UserID", &TDataPumpSelection::UserID, ""},
    {"Grants", &TDataPumpSelection::Grants, true},
    {"Indexes", &TDataPumpSelection::Indexes, true},
    {"Rows", &TDataPumpSelection::Rows, true},
    {"Constraints", &TDataPumpSelection::Constraints, true},
    {"Background", &TDataPumpSelection::Background, false},
};

void readDataPumpSelection(TkxRegistry &r, TDataPumpSelection &o)
{
    readFields(r, o, dataPumpSelectionFields);
    o.Pass = readScrambledPassword(r, KX_S("Pass"));
}

void writeDataPumpSelection(TkxRegistry &r, const TDataPumpSelection &o)
{
    writeFields(r, o, dataPumpSelectionFields);
    writePassword(r, KX_S("Pass"));
}

const Field<TExpdpOption> expdpFields[] = {
    {"ExpdpDirObj", &TExpdpOption::ExpdpDirObj, ""},
    {"FileName", &TExpdpOption::ExpdpFile, "EXPDPDAT.DMP"},
    {"ExpPgm", &TExpdpOption::ExpPgm, ""},
    {"ExpdpLogDirObj", &TExpdpOption::ExpdpLogDirObj, ""},
    {"LogFile", &TExpdpOption::LogFile, "EXPDP.LOG"},
};

void readExpdp(TkxRegistry &r)
{
    readDataPumpSelection(r, ExpdpOption);
    readFields(r, ExpdpOption, expdpFields);
}

void writeExpdp(TkxRegistry &r)
{
    writeDataPumpSelection(r, ExpdpOption);
    writeFields(r, ExpdpOption, expdpFields);
}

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

void readImpdp(TkxRegistry &r)
{
    readDataPumpSelection(r, ImpdpOption);
    readFields(r, ImpdpOption, impdpFields);
}

void writeImpdp(TkxRegistry &r)
{
    writeDataPumpSelection(r, ImpdpOption);
    writeFields(r, ImpdpOption, impdpFields);
}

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
};

void readLoader(TkxRegistry &r)
{
    TLoadOption &o = LoadOption;
    readFields(r, o, loaderFields);
    o.SaveDir = r.GetString(KX_S("SaveDir"), DocumentDir);
}

void writeLoader(TkxRegistry &r)
{
    const TLoadOption &o = LoadOption;
    writeFields(r, o, loaderFields);
    r.WriteString(KX_S("SaveDir"), o.SaveDir);
}

const Field<TStatsOption> statsFields[] = {
    {"STATSPACK", &TStatsOption::StatsPack, ""},
    {"PURGE", &TStatsOption::Purge, ""},
    {"TRUNCATE", &TStatsOption::Truncate, ""},
};

void readStats(TkxRegistry &r)
{
    TStatsOption &o = StatsOption;
    readFields(r, o, statsFields);
    o.Report = r.GetString(KX_S("REPORT"), DocumentDir + KX_S("REPORT.LST"));
}

void writeStats(TkxRegistry &r)
{
    const TStatsOption &o = StatsOption;
    writeFields(r, o, statsFields);
    r.WriteString(KX_S("REPORT"), o.Report);
}

const Field<TTrcOption> traceFields[] = {
    {"TKPROF", &TTrcOption::TKProf, false},
    {"Explan", &TTrcOption::ExplainPlan, true},
    {"PlanUser", &TTrcOption::PlanUserID, ""},
    {"PlanTable", &TTrcOption::PlanTable, ""},
    {"Aggregate", &TTrcOption::Aggregate, true},
    {"Sys", &TTrcOption::Sys, false},
    {"Sort", &TTrcOption::Sort, ""},
    {"Print", &TTrcOption::Print, ""},
};

void readTrace(TkxRegistry &r)
{
    TTrcOption &o = TrcOption;
    readFields(r, o, traceFields);
    o.Path = readList(r, KX_S("Path"));
    o.PlanPass = readScrambledPassword(r, KX_S("PlanPass"));
    o.TrcPgm = r.GetString(KX_S("TrcPgm"), OracleHomeDir + KX_S("/BIN/TKPROF.EXE"));
}

void writeTrace(TkxRegistry &r)
{
    const TTrcOption &o = TrcOption;
    writeFields(r, o, traceFields);
    writeList(r, KX_S("Path"), o.Path);
    writePassword(r, KX_S("PlanPass"));
    r.WriteString(KX_S("TrcPgm"), o.TrcPgm);
}

const Field<TCompOption> compFields[] = {
    {"Equrl", &TCompOption::Equrl, true},
    {"NotEqurl", &TCompOption::NotEqurl, true},
    {"Only1", &TCompOption::Only1, true},
    {"Only2", &TCompOption::Only2, true},
};

void readComp(TkxRegistry &r)
{
    readFields(r, CompOption, compFields);
}

void writeComp(TkxRegistry &r)
{
    writeFields(r, CompOption, compFields);
}

const Field<TFormatOption> formatFields[] = {
    {"Indent", &TFormatOption::Indent, 4},
    {"ItemReturn", &TFormatOption::ItemReturn, 0},
    {"ReservePos", &TFormatOption::ReservePos, 0},
    {"CommaPos", &TFormatOption::CommaPos, 0},
    {"AndPos", &TFormatOption::AndPos, 0},
    {"ReserveTrans", &TFormatOption::ReserveTrans, 0},
    {"ItemTrans", &TFormatOption::ItemTrans, 2},
};

void readFormat(TkxRegistry &r)
{
    TFormatOption &o = FormatOption;
    readFields(r, o, formatFields);
}

void writeFormat(TkxRegistry &r)
{
    const TFormatOption &o = FormatOption;
    writeFields(r, o, formatFields);
}

const Field<TDBTestOption> dbTestFields[] = {
    {"Session", &TDBTestOption::Session, 10},
    {"SpanTime", &TDBTestOption::SpanTime, 0},
    {"UserId", &TDBTestOption::UserId, ""},
    {"Password", &TDBTestOption::Password, ""},
    {"Error", &TDBTestOption::Error, true},
};

void readDBTest(TkxRegistry &r)
{
    TDBTestOption &o = DBTestOption;
    readFields(r, o, dbTestFields);
}

void writeDBTest(TkxRegistry &r)
{
    const TDBTestOption &o = DBTestOption;
    writeFields(r, o, dbTestFields);
    writePassword(r, KX_S("Password"));
}

#undef KX_S

} // namespace tooloptions_cpp

// Called by the core start-up: an explicit call, because a static object
// that registers itself is dropped by the linker when nothing else in its
// file is referenced, and then these areas would silently never be saved.
void RegisterToolOptionAreas()
{
    using namespace tooloptions_cpp;
    using Area = TkxSettingsArea;
    RegisterSettingsArea(Area::PrintOption, readPrint, writePrint);
    RegisterSettingsArea(Area::TextOut, readScript, writeScript);
    RegisterSettingsArea(Area::Export, readExport, writeExport);
    RegisterSettingsArea(Area::Import, readImport, writeImport);
    RegisterSettingsArea(Area::ExportDp, readExpdp, writeExpdp);
    RegisterSettingsArea(Area::ImportDp, readImpdp, writeImpdp);
    RegisterSettingsArea(Area::Loader, readLoader, writeLoader);
    RegisterSettingsArea(Area::StatsPack, readStats, writeStats);
    RegisterSettingsArea(Area::Trace, readTrace, writeTrace);
    RegisterSettingsArea(Area::Comp, readComp, writeComp);
    RegisterSettingsArea(
        Area::Perform,
        [](TkxRegistry &r) { PerformLastAutoSave = r.GetDateTime(QStringLiteral("LastAutoSave"), 0); },
        [](TkxRegistry &r) { r.WriteDateTime(QStringLiteral("LastAutoSave"), PerformLastAutoSave); });
    RegisterSettingsArea(
        Area::Lock, [](TkxRegistry &r) { LockAlertPath = readList(r, QStringLiteral("AlertPath")); },
        [](TkxRegistry &r) { writeList(r, QStringLiteral("AlertPath"), LockAlertPath); });
    RegisterSettingsArea(Area::Format, readFormat, writeFormat);
    RegisterSettingsArea(Area::DBTest, readDBTest, writeDBTest);
    RegisterSettingsArea(
        Area::DB, [](TkxRegistry &r) { AppDB.AutoConfPath = r.GetString(QStringLiteral("AutoConfPath"), QString()); },
        [](TkxRegistry &r) { r.WriteString(QStringLiteral("AutoConfPath"), AppDB.AutoConfPath); });
}
