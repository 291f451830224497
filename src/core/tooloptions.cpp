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

const Field<TExpOption> exportFields[] = {
    {"UserID", &TExpOption::UserID, ""},
    {"ExpPgm", &TExpOption::ExpPgm, ""},
    {"Background", &TExpOption::Background, false},
    {"Format", &TExpOption::Format, 0},
    {"Compres", &TExpOption::Compres, ""},
    {"Encoding", &TExpOption::Encoding, ""},
    {"RoleName", &TExpOption::RoleName, ""},
    {"PreData", &TExpOption::PreData, false},
    {"SecData", &TExpOption::SecData, false},
    {"PostData", &TExpOption::PostData, false},
    {"Data", &TExpOption::Data, false},
    {"Schema", &TExpOption::Schema, false},
    {"Blobs", &TExpOption::Blobs, false},
    {"Owner", &TExpOption::Owner, false},
    {"Grants", &TExpOption::Grants, false},
    {"Tablespaces", &TExpOption::Tablespaces, false},
    {"UnlogTbl", &TExpOption::UnlogTbl, false},
    {"Securitylbl", &TExpOption::Securitylbl, false},
    {"CreateDataBase", &TExpOption::CreateDataBase, false},
    {"DropDataBase", &TExpOption::DropDataBase, false},
    {"ColumnInserts", &TExpOption::ColumnInserts, false},
    {"Inserts", &TExpOption::Inserts, false},
    {"Trigger", &TExpOption::Trigger, false},
    {"DollarQuoting", &TExpOption::DollarQuoting, false},
    {"Authorization", &TExpOption::Authorization, false},
    {"Oid", &TExpOption::Oid, false},
    {"Quote", &TExpOption::Quote, false},
    {"Serializable", &TExpOption::Serializable, false},
    {"TimeOutMil", &TExpOption::TimeOutMil, ""},
    {"Ifexists", &TExpOption::Ifexists, false},
};

void readExport(TkxRegistry &r)
{
    TExpOption &o = ExpOption;
    readFields(r, o, exportFields);
    o.ExpFile = r.GetString(KX_S("FileName"), DocumentDir + KX_S("bkupdat.dmp"));
    o.LogFile = r.GetString(KX_S("LogFile"), DocumentDir + KX_S("psql_bkup.log"));
}

void writeExport(TkxRegistry &r)
{
    const TExpOption &o = ExpOption;
    writeFields(r, o, exportFields);
    r.WriteString(KX_S("FileName"), o.ExpFile);
    r.WriteString(KX_S("LogFile"), o.LogFile);
}

const Field<TImpOption> importFields[] = {
    {"UserID", &TImpOption::UserID, ""},
    {"Format", &TImpOption::Format, 0},
    {"Mode", &TImpOption::Mode, 0},
    {"JobNo", &TImpOption::JobNo, ""},
    {"RoleName", &TImpOption::RoleName, ""},
    {"PreData", &TImpOption::PreData, false},
    {"SecData", &TImpOption::SecData, false},
    {"PostData", &TImpOption::PostData, false},
    {"Data", &TImpOption::Data, false},
    {"Schema", &TImpOption::Schema, false},
    {"Owner", &TImpOption::Owner, false},
    {"Grants", &TImpOption::Grants, false},
    {"Tablespaces", &TImpOption::Tablespaces, false},
    {"Securitylbl", &TImpOption::Securitylbl, false},
    {"CreateDataBase", &TImpOption::CreateDataBase, false},
    {"Clean", &TImpOption::Clean, false},
    {"Transaction", &TImpOption::Transaction, false},
    {"Trigger", &TImpOption::Trigger, false},
    {"NoData", &TImpOption::NoData, false},
    {"Authorization", &TImpOption::Authorization, false},
    {"Error", &TImpOption::Error, false},
    {"ImpPgm", &TImpOption::ImpPgm, ""},
    {"SchemaList", &TImpOption::SchemaList, ""},
    {"TableList", &TImpOption::TableList, ""},
    {"Ifexists", &TImpOption::Ifexists, false},
};

void readImport(TkxRegistry &r)
{
    TImpOption &o = ImpOption;
    readFields(r, o, importFields);
    o.ImpFile = r.GetString(KX_S("FileName"), DocumentDir + KX_S("bkupdat.dmp"));
    o.LogFile = r.GetString(KX_S("LogFile"), DocumentDir + KX_S("psql_res.log"));
}

void writeImport(TkxRegistry &r)
{
    const TImpOption &o = ImpOption;
    writeFields(r, o, importFields);
    r.WriteString(KX_S("FileName"), o.ImpFile);
    r.WriteString(KX_S("LogFile"), o.LogFile);
}

const Field<TExpdpOption> expdpFields[] = {
    {"ExpdpDirObj", &TExpdpOption::ExpdpDirObj, ""},
    {"FileName", &TExpdpOption::ExpdpFile, "EXPDPDAT.DMP"},
    {"UserID", &TExpdpOption::UserID, ""},
    {"Grants", &TExpdpOption::Grants, true},
    {"Indexes", &TExpdpOption::Indexes, true},
    {"Rows", &TExpdpOption::Rows, true},
    {"Constraints", &TExpdpOption::Constraints, true},
    {"ExpPgm", &TExpdpOption::ExpPgm, ""},
    {"Background", &TExpdpOption::Background, false},
    {"ExpdpLogDirObj", &TExpdpOption::ExpdpLogDirObj, ""},
    {"LogFile", &TExpdpOption::LogFile, "EXPDP.LOG"},
};

void readExpdp(TkxRegistry &r)
{
    TExpdpOption &o = ExpdpOption;
    readFields(r, o, expdpFields);
    o.Pass = readScrambledPassword(r, KX_S("Pass"));
}

void writeExpdp(TkxRegistry &r)
{
    const TExpdpOption &o = ExpdpOption;
    writeFields(r, o, expdpFields);
    writePassword(r, KX_S("Pass"));
}

const Field<TImpdpOption> impdpFields[] = {
    {"ImpdpDirObj", &TImpdpOption::ImpdpDirObj, ""},
    {"FileName", &TImpdpOption::ImpFile, "EXPDPDAT.DMP"},
    {"UserID", &TImpdpOption::UserID, ""},
    {"Grants", &TImpdpOption::Grants, true},
    {"Indexes", &TImpdpOption::Indexes, true},
    {"Rows", &TImpdpOption::Rows, true},
    {"Constraints", &TImpdpOption::Constraints, true},
    {"ImpdpInfoDirObj", &TImpdpOption::ImpdpInfoDirObj, ""},
    {"IndexFile", &TImpdpOption::IndexFile, ""},
    {"Ignore", &TImpdpOption::Ignore, false},
    {"IgnoreItem", &TImpdpOption::IgnoreItem, 0},
    {"Destroy", &TImpdpOption::Destroy, false},
    {"ImpPgm", &TImpdpOption::ImpPgm, ""},
    {"Background", &TImpdpOption::Background, false},
    {"ImpdpLogDirObj", &TImpdpOption::ImpdpLogDirObj, ""},
    {"LogFile", &TImpdpOption::LogFile, "IMPDP.LOG"},
    {"UserList", &TImpdpOption::UserList, ""},
    {"TableList", &TImpdpOption::TableList, ""},
};

void readImpdp(TkxRegistry &r)
{
    TImpdpOption &o = ImpdpOption;
    readFields(r, o, impdpFields);
    o.Pass = readScrambledPassword(r, KX_S("Pass"));
}

void writeImpdp(TkxRegistry &r)
{
    const TImpdpOption &o = ImpdpOption;
    writeFields(r, o, impdpFields);
    writePassword(r, KX_S("Pass"));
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
