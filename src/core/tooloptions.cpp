#include "tooloptions.h"

#include "core/encodings.h"
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/rtl/stringlist.h"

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

#define KX_S QStringLiteral

void readPrint(TkxRegistry &r)
{
    TkxPrintOption &o = PrintOption;
    o.Orientation = r.GetInteger(KX_S("Orientation"), 0) == 1 ? poLandscape : poPortrait;
    o.MMLeftMargin = r.GetInteger(KX_S("LeftMargin"), 20);
    o.MMTopMargin = r.GetInteger(KX_S("TopMargin"), 20);
    o.MMRightMargin = r.GetInteger(KX_S("RightMargin"), 20);
    o.MMBottomMargin = r.GetInteger(KX_S("BottomMargin"), 20);
    o.FontName = r.GetString(KX_S("FontName"), KX_S("ＭＳ ゴシック"));
    o.FontSize = r.GetInteger(KX_S("FontSize"), 10);
}

void writePrint(TkxRegistry &r)
{
    const TkxPrintOption &o = PrintOption;
    r.WriteInteger(KX_S("Orientation"), int(o.Orientation));
    r.WriteInteger(KX_S("LeftMargin"), o.MMLeftMargin);
    r.WriteInteger(KX_S("TopMargin"), o.MMTopMargin);
    r.WriteInteger(KX_S("RightMargin"), o.MMRightMargin);
    r.WriteInteger(KX_S("BottomMargin"), o.MMBottomMargin);
    r.WriteString(KX_S("FontName"), o.FontName);
    r.WriteInteger(KX_S("FontSize"), o.FontSize);
}

void readScript(TkxRegistry &r)
{
    TScriptOption &o = ScriptOption;
    o.OneScript = r.GetBool(KX_S("OneScript"), false);
    o.Dir = r.GetBool(KX_S("SubDir"), false);
    o.SameName = r.GetBool(KX_S("SameName"), true);
    o.Path = r.GetString(KX_S("Path"), DocumentDir);
    o.NameTable = readList(r, KX_S("NameTable"));
    o.Owner = r.GetInteger(KX_S("Schema"), 1);
    o.Index = r.GetBool(KX_S("Index"), false);
    o.Insert = r.GetBool(KX_S("Insert"), false);
    o.InsertMode = r.GetInteger(KX_S("InsertMode"), 0);
    o.Storage = r.GetBool(KX_S("Storage"), true);
    o.ViewCol = r.GetBool(KX_S("ViewCol"), true);
    o.Grant = r.GetBool(KX_S("Grant"), false);
    o.GrantMode = r.GetInteger(KX_S("GrantMode"), 0);
    o.NullLine = r.GetBool(KX_S("NullLine"), false);
}

void writeScript(TkxRegistry &r)
{
    const TScriptOption &o = ScriptOption;
    r.WriteBool(KX_S("OneScript"), o.OneScript);
    r.WriteBool(KX_S("SubDir"), o.Dir);
    r.WriteBool(KX_S("SameName"), o.SameName);
    r.WriteString(KX_S("Path"), o.Path);
    writeList(r, KX_S("NameTable"), o.NameTable);
    r.WriteInteger(KX_S("Schema"), o.Owner);
    r.WriteBool(KX_S("Index"), o.Index);
    r.WriteBool(KX_S("Insert"), o.Insert);
    r.WriteInteger(KX_S("InsertMode"), o.InsertMode);
    r.WriteBool(KX_S("Storage"), o.Storage);
    r.WriteBool(KX_S("ViewCol"), o.ViewCol);
    r.WriteBool(KX_S("Grant"), o.Grant);
    r.WriteInteger(KX_S("GrantMode"), o.GrantMode);
    r.WriteBool(KX_S("NullLine"), o.NullLine);
}

void readExport(TkxRegistry &r)
{
    TExpOption &o = ExpOption;
    o.ExpFile = r.GetString(KX_S("FileName"), DocumentDir + KX_S("bkupdat.dmp"));
    o.UserID = r.GetString(KX_S("UserID"), QString());
    o.ExpPgm = r.GetString(KX_S("ExpPgm"), QString());
    o.Background = r.GetBool(KX_S("Background"), false);
    o.LogFile = r.GetString(KX_S("LogFile"), DocumentDir + KX_S("psql_bkup.log"));
    o.Format = r.GetInteger(KX_S("Format"), 0);
    o.Compres = r.GetString(KX_S("Compres"), QString());
    o.Encoding = r.GetString(KX_S("Encoding"), QString());
    o.RoleName = r.GetString(KX_S("RoleName"), QString());
    o.PreData = r.GetBool(KX_S("PreData"), false);
    o.SecData = r.GetBool(KX_S("SecData"), false);
    o.PostData = r.GetBool(KX_S("PostData"), false);
    o.Data = r.GetBool(KX_S("Data"), false);
    o.Schema = r.GetBool(KX_S("Schema"), false);
    o.Blobs = r.GetBool(KX_S("Blobs"), false);
    o.Owner = r.GetBool(KX_S("Owner"), false);
    o.Grants = r.GetBool(KX_S("Grants"), false);
    o.Tablespaces = r.GetBool(KX_S("Tablespaces"), false);
    o.UnlogTbl = r.GetBool(KX_S("UnlogTbl"), false);
    o.Securitylbl = r.GetBool(KX_S("Securitylbl"), false);
    o.CreateDataBase = r.GetBool(KX_S("CreateDataBase"), false);
    o.DropDataBase = r.GetBool(KX_S("DropDataBase"), false);
    o.ColumnInserts = r.GetBool(KX_S("ColumnInserts"), false);
    o.Inserts = r.GetBool(KX_S("Inserts"), false);
    o.Trigger = r.GetBool(KX_S("Trigger"), false);
    o.DollarQuoting = r.GetBool(KX_S("DollarQuoting"), false);
    o.Authorization = r.GetBool(KX_S("Authorization"), false);
    o.Oid = r.GetBool(KX_S("Oid"), false);
    o.Quote = r.GetBool(KX_S("Quote"), false);
    o.Serializable = r.GetBool(KX_S("Serializable"), false);
    o.TimeOutMil = r.GetString(KX_S("TimeOutMil"), QString());
    o.Ifexists = r.GetBool(KX_S("Ifexists"), false);
}

void writeExport(TkxRegistry &r)
{
    const TExpOption &o = ExpOption;
    r.WriteString(KX_S("FileName"), o.ExpFile);
    r.WriteString(KX_S("UserID"), o.UserID);
    r.WriteString(KX_S("ExpPgm"), o.ExpPgm);
    r.WriteBool(KX_S("Background"), o.Background);
    r.WriteString(KX_S("LogFile"), o.LogFile);
    r.WriteInteger(KX_S("Format"), o.Format);
    r.WriteString(KX_S("Compres"), o.Compres);
    r.WriteString(KX_S("Encoding"), o.Encoding);
    r.WriteString(KX_S("RoleName"), o.RoleName);
    r.WriteBool(KX_S("PreData"), o.PreData);
    r.WriteBool(KX_S("SecData"), o.SecData);
    r.WriteBool(KX_S("PostData"), o.PostData);
    r.WriteBool(KX_S("Data"), o.Data);
    r.WriteBool(KX_S("Schema"), o.Schema);
    r.WriteBool(KX_S("Blobs"), o.Blobs);
    r.WriteBool(KX_S("Owner"), o.Owner);
    r.WriteBool(KX_S("Grants"), o.Grants);
    r.WriteBool(KX_S("Tablespaces"), o.Tablespaces);
    r.WriteBool(KX_S("UnlogTbl"), o.UnlogTbl);
    r.WriteBool(KX_S("Securitylbl"), o.Securitylbl);
    r.WriteBool(KX_S("CreateDataBase"), o.CreateDataBase);
    r.WriteBool(KX_S("DropDataBase"), o.DropDataBase);
    r.WriteBool(KX_S("ColumnInserts"), o.ColumnInserts);
    r.WriteBool(KX_S("Inserts"), o.Inserts);
    r.WriteBool(KX_S("Trigger"), o.Trigger);
    r.WriteBool(KX_S("DollarQuoting"), o.DollarQuoting);
    r.WriteBool(KX_S("Authorization"), o.Authorization);
    r.WriteBool(KX_S("Oid"), o.Oid);
    r.WriteBool(KX_S("Quote"), o.Quote);
    r.WriteBool(KX_S("Serializable"), o.Serializable);
    r.WriteString(KX_S("TimeOutMil"), o.TimeOutMil);
    r.WriteBool(KX_S("Ifexists"), o.Ifexists);
}

void readImport(TkxRegistry &r)
{
    TImpOption &o = ImpOption;
    o.ImpFile = r.GetString(KX_S("FileName"), DocumentDir + KX_S("bkupdat.dmp"));
    o.UserID = r.GetString(KX_S("UserID"), QString());
    o.Format = r.GetInteger(KX_S("Format"), 0);
    o.Mode = r.GetInteger(KX_S("Mode"), 0);
    o.JobNo = r.GetString(KX_S("JobNo"), QString());
    o.RoleName = r.GetString(KX_S("RoleName"), QString());
    o.PreData = r.GetBool(KX_S("PreData"), false);
    o.SecData = r.GetBool(KX_S("SecData"), false);
    o.PostData = r.GetBool(KX_S("PostData"), false);
    o.Data = r.GetBool(KX_S("Data"), false);
    o.Schema = r.GetBool(KX_S("Schema"), false);
    o.Owner = r.GetBool(KX_S("Owner"), false);
    o.Grants = r.GetBool(KX_S("Grants"), false);
    o.Tablespaces = r.GetBool(KX_S("Tablespaces"), false);
    o.Securitylbl = r.GetBool(KX_S("Securitylbl"), false);
    o.CreateDataBase = r.GetBool(KX_S("CreateDataBase"), false);
    o.Clean = r.GetBool(KX_S("Clean"), false);
    o.Transaction = r.GetBool(KX_S("Transaction"), false);
    o.Trigger = r.GetBool(KX_S("Trigger"), false);
    o.NoData = r.GetBool(KX_S("NoData"), false);
    o.Authorization = r.GetBool(KX_S("Authorization"), false);
    o.Error = r.GetBool(KX_S("Error"), false);
    o.ImpPgm = r.GetString(KX_S("ImpPgm"), QString());
    o.LogFile = r.GetString(KX_S("LogFile"), DocumentDir + KX_S("psql_res.log"));
    o.SchemaList = r.GetString(KX_S("SchemaList"), QString());
    o.TableList = r.GetString(KX_S("TableList"), QString());
    o.Ifexists = r.GetBool(KX_S("Ifexists"), false);
}

void writeImport(TkxRegistry &r)
{
    const TImpOption &o = ImpOption;
    r.WriteString(KX_S("FileName"), o.ImpFile);
    r.WriteString(KX_S("UserID"), o.UserID);
    r.WriteInteger(KX_S("Format"), o.Format);
    r.WriteInteger(KX_S("Mode"), o.Mode);
    r.WriteString(KX_S("JobNo"), o.JobNo);
    r.WriteString(KX_S("RoleName"), o.RoleName);
    r.WriteBool(KX_S("PreData"), o.PreData);
    r.WriteBool(KX_S("SecData"), o.SecData);
    r.WriteBool(KX_S("PostData"), o.PostData);
    r.WriteBool(KX_S("Data"), o.Data);
    r.WriteBool(KX_S("Schema"), o.Schema);
    r.WriteBool(KX_S("Owner"), o.Owner);
    r.WriteBool(KX_S("Grants"), o.Grants);
    r.WriteBool(KX_S("Tablespaces"), o.Tablespaces);
    r.WriteBool(KX_S("Securitylbl"), o.Securitylbl);
    r.WriteBool(KX_S("CreateDataBase"), o.CreateDataBase);
    r.WriteBool(KX_S("Clean"), o.Clean);
    r.WriteBool(KX_S("Transaction"), o.Transaction);
    r.WriteBool(KX_S("Trigger"), o.Trigger);
    r.WriteBool(KX_S("NoData"), o.NoData);
    r.WriteBool(KX_S("Authorization"), o.Authorization);
    r.WriteBool(KX_S("Error"), o.Error);
    r.WriteString(KX_S("ImpPgm"), o.ImpPgm);
    r.WriteString(KX_S("LogFile"), o.LogFile);
    r.WriteString(KX_S("SchemaList"), o.SchemaList);
    r.WriteString(KX_S("TableList"), o.TableList);
    r.WriteBool(KX_S("Ifexists"), o.Ifexists);
}

void readExpdp(TkxRegistry &r)
{
    TExpdpOption &o = ExpdpOption;
    o.ExpdpDirObj = r.GetString(KX_S("ExpdpDirObj"), QString());
    o.ExpdpFile = r.GetString(KX_S("FileName"), KX_S("EXPDPDAT.DMP"));
    o.UserID = r.GetString(KX_S("UserID"), QString());
    o.Pass = readScrambledPassword(r, KX_S("Pass"));
    o.Grants = r.GetBool(KX_S("Grants"), true);
    o.Indexes = r.GetBool(KX_S("Indexes"), true);
    o.Rows = r.GetBool(KX_S("Rows"), true);
    o.Constraints = r.GetBool(KX_S("Constraints"), true);
    o.ExpPgm = r.GetString(KX_S("ExpPgm"), QString());
    o.Background = r.GetBool(KX_S("Background"), false);
    o.ExpdpLogDirObj = r.GetString(KX_S("ExpdpLogDirObj"), QString());
    o.LogFile = r.GetString(KX_S("LogFile"), KX_S("EXPDP.LOG"));
}

void writeExpdp(TkxRegistry &r)
{
    const TExpdpOption &o = ExpdpOption;
    r.WriteString(KX_S("ExpdpDirObj"), o.ExpdpDirObj);
    r.WriteString(KX_S("FileName"), o.ExpdpFile);
    r.WriteString(KX_S("UserID"), o.UserID);
    writePassword(r, KX_S("Pass"));
    r.WriteBool(KX_S("Grants"), o.Grants);
    r.WriteBool(KX_S("Indexes"), o.Indexes);
    r.WriteBool(KX_S("Rows"), o.Rows);
    r.WriteBool(KX_S("Constraints"), o.Constraints);
    r.WriteString(KX_S("ExpPgm"), o.ExpPgm);
    r.WriteBool(KX_S("Background"), o.Background);
    r.WriteString(KX_S("ExpdpLogDirObj"), o.ExpdpLogDirObj);
    r.WriteString(KX_S("LogFile"), o.LogFile);
}

void readImpdp(TkxRegistry &r)
{
    TImpdpOption &o = ImpdpOption;
    o.ImpdpDirObj = r.GetString(KX_S("ImpdpDirObj"), QString());
    o.ImpFile = r.GetString(KX_S("FileName"), KX_S("EXPDPDAT.DMP"));
    o.UserID = r.GetString(KX_S("UserID"), QString());
    o.Pass = readScrambledPassword(r, KX_S("Pass"));
    o.Grants = r.GetBool(KX_S("Grants"), true);
    o.Indexes = r.GetBool(KX_S("Indexes"), true);
    o.Rows = r.GetBool(KX_S("Rows"), true);
    o.Constraints = r.GetBool(KX_S("Constraints"), true);
    o.ImpdpInfoDirObj = r.GetString(KX_S("ImpdpInfoDirObj"), QString());
    o.IndexFile = r.GetString(KX_S("IndexFile"), QString());
    o.Ignore = r.GetBool(KX_S("Ignore"), false);
    o.IgnoreItem = r.GetInteger(KX_S("IgnoreItem"), 0);
    o.Destroy = r.GetBool(KX_S("Destroy"), false);
    o.ImpPgm = r.GetString(KX_S("ImpPgm"), QString());
    o.Background = r.GetBool(KX_S("Background"), false);
    o.ImpdpLogDirObj = r.GetString(KX_S("ImpdpLogDirObj"), QString());
    o.LogFile = r.GetString(KX_S("LogFile"), KX_S("IMPDP.LOG"));
    o.UserList = r.GetString(KX_S("UserList"), QString());
    o.TableList = r.GetString(KX_S("TableList"), QString());
}

void writeImpdp(TkxRegistry &r)
{
    const TImpdpOption &o = ImpdpOption;
    r.WriteString(KX_S("ImpdpDirObj"), o.ImpdpDirObj);
    r.WriteString(KX_S("FileName"), o.ImpFile);
    r.WriteString(KX_S("UserID"), o.UserID);
    writePassword(r, KX_S("Pass"));
    r.WriteBool(KX_S("Grants"), o.Grants);
    r.WriteBool(KX_S("Indexes"), o.Indexes);
    r.WriteBool(KX_S("Rows"), o.Rows);
    r.WriteBool(KX_S("Constraints"), o.Constraints);
    r.WriteString(KX_S("ImpdpInfoDirObj"), o.ImpdpInfoDirObj);
    r.WriteString(KX_S("IndexFile"), o.IndexFile);
    r.WriteBool(KX_S("Ignore"), o.Ignore);
    r.WriteInteger(KX_S("IgnoreItem"), o.IgnoreItem);
    r.WriteBool(KX_S("Destroy"), o.Destroy);
    r.WriteString(KX_S("ImpPgm"), o.ImpPgm);
    r.WriteBool(KX_S("Background"), o.Background);
    r.WriteString(KX_S("ImpdpLogDirObj"), o.ImpdpLogDirObj);
    r.WriteString(KX_S("LogFile"), o.LogFile);
    r.WriteString(KX_S("UserList"), o.UserList);
    r.WriteString(KX_S("TableList"), o.TableList);
}

void readLoader(TkxRegistry &r)
{
    TLoadOption &o = LoadOption;
    o.SaveDir = r.GetString(KX_S("SaveDir"), DocumentDir);
    o.DataFile = r.GetString(KX_S("DataFile"), QString());
    o.Output = r.GetInteger(KX_S("Output"), 0);
    o.FormatTo = r.GetInteger(KX_S("FormatTo"), 0);
    o.EncodingTo = r.GetString(KX_S("EncodingTo"), QString());
    o.DelimiterTo = r.GetString(KX_S("DelimiterTo"), QString());
    o.NullTo = r.GetString(KX_S("NullTo"), QString());
    o.OidTo = r.GetBool(KX_S("OidTo"), false);
    o.HeaderTo = r.GetBool(KX_S("HeaderTo"), true);
    o.ForceQuote = r.GetBool(KX_S("ForceQuote"), true);
    o.QuoteTo = r.GetString(KX_S("QuoteTo"), QString());
    o.EscapeTo = r.GetString(KX_S("EscapeTo"), QString());
    o.Input = r.GetInteger(KX_S("Input"), 0);
    o.FormatFrom = r.GetInteger(KX_S("FormatFrom"), 0);
    o.EncodingFrom = r.GetString(KX_S("EncodingFrom"), QString());
    o.DelimiterFrom = r.GetString(KX_S("DelimiterFrom"), QString());
    o.NullFrom = r.GetString(KX_S("NullFrom"), QString());
    o.OidFrom = r.GetBool(KX_S("OidFrom"), true);
    o.HeaderFrom = r.GetBool(KX_S("HeaderFrom"), true);
    o.ForceNotNull = r.GetBool(KX_S("ForceNotNull"), true);
    o.QuoteFrom = r.GetString(KX_S("QuoteFrom"), QString());
    o.EscapeFrom = r.GetString(KX_S("EscapeFrom"), QString());
}

void writeLoader(TkxRegistry &r)
{
    const TLoadOption &o = LoadOption;
    r.WriteString(KX_S("SaveDir"), o.SaveDir);
    r.WriteString(KX_S("DataFile"), o.DataFile);
    r.WriteInteger(KX_S("Output"), o.Output);
    r.WriteInteger(KX_S("FormatTo"), o.FormatTo);
    r.WriteString(KX_S("EncodingTo"), o.EncodingTo);
    r.WriteString(KX_S("DelimiterTo"), o.DelimiterTo);
    r.WriteString(KX_S("NullTo"), o.NullTo);
    r.WriteBool(KX_S("OidTo"), o.OidTo);
    r.WriteBool(KX_S("HeaderTo"), o.HeaderTo);
    r.WriteBool(KX_S("ForceQuote"), o.ForceQuote);
    r.WriteString(KX_S("QuoteTo"), o.QuoteTo);
    r.WriteString(KX_S("EscapeTo"), o.EscapeTo);
    r.WriteInteger(KX_S("Input"), o.Input);
    r.WriteInteger(KX_S("FormatFrom"), o.FormatFrom);
    r.WriteString(KX_S("EncodingFrom"), o.EncodingFrom);
    r.WriteString(KX_S("DelimiterFrom"), o.DelimiterFrom);
    r.WriteString(KX_S("NullFrom"), o.NullFrom);
    r.WriteBool(KX_S("OidFrom"), o.OidFrom);
    r.WriteBool(KX_S("HeaderFrom"), o.HeaderFrom);
    r.WriteBool(KX_S("ForceNotNull"), o.ForceNotNull);
    r.WriteString(KX_S("QuoteFrom"), o.QuoteFrom);
    r.WriteString(KX_S("EscapeFrom"), o.EscapeFrom);
}

void readStats(TkxRegistry &r)
{
    TStatsOption &o = StatsOption;
    o.StatsPack = r.GetString(KX_S("STATSPACK"), QString());
    o.Report = r.GetString(KX_S("REPORT"), DocumentDir + KX_S("REPORT.LST"));
    o.Purge = r.GetString(KX_S("PURGE"), QString());
    o.Truncate = r.GetString(KX_S("TRUNCATE"), QString());
}

void writeStats(TkxRegistry &r)
{
    const TStatsOption &o = StatsOption;
    r.WriteString(KX_S("STATSPACK"), o.StatsPack);
    r.WriteString(KX_S("REPORT"), o.Report);
    r.WriteString(KX_S("PURGE"), o.Purge);
    r.WriteString(KX_S("TRUNCATE"), o.Truncate);
}

void readTrace(TkxRegistry &r)
{
    TTrcOption &o = TrcOption;
    o.Path = readList(r, KX_S("Path"));
    o.TKProf = r.GetBool(KX_S("TKPROF"), false);
    o.ExplainPlan = r.GetBool(KX_S("Explan"), true);
    o.PlanUserID = r.GetString(KX_S("PlanUser"), QString());
    o.PlanPass = readScrambledPassword(r, KX_S("PlanPass"));
    o.PlanTable = r.GetString(KX_S("PlanTable"), QString());
    o.Aggregate = r.GetBool(KX_S("Aggregate"), true);
    o.Sys = r.GetBool(KX_S("Sys"), false);
    o.Sort = r.GetString(KX_S("Sort"), QString());
    o.Print = r.GetString(KX_S("Print"), QString());
    o.TrcPgm = r.GetString(KX_S("TrcPgm"), OracleHomeDir + KX_S("/BIN/TKPROF.EXE"));
}

void writeTrace(TkxRegistry &r)
{
    const TTrcOption &o = TrcOption;
    writeList(r, KX_S("Path"), o.Path);
    r.WriteBool(KX_S("TKPROF"), o.TKProf);
    r.WriteBool(KX_S("Explan"), o.ExplainPlan);
    r.WriteString(KX_S("PlanUser"), o.PlanUserID);
    writePassword(r, KX_S("PlanPass"));
    r.WriteString(KX_S("PlanTable"), o.PlanTable);
    r.WriteBool(KX_S("Aggregate"), o.Aggregate);
    r.WriteBool(KX_S("Sys"), o.Sys);
    r.WriteString(KX_S("Sort"), o.Sort);
    r.WriteString(KX_S("Print"), o.Print);
    r.WriteString(KX_S("TrcPgm"), o.TrcPgm);
}

void readComp(TkxRegistry &r)
{
    CompOption.Equrl = r.GetBool(KX_S("Equrl"), true);
    CompOption.NotEqurl = r.GetBool(KX_S("NotEqurl"), true);
    CompOption.Only1 = r.GetBool(KX_S("Only1"), true);
    CompOption.Only2 = r.GetBool(KX_S("Only2"), true);
}

void writeComp(TkxRegistry &r)
{
    r.WriteBool(KX_S("Equrl"), CompOption.Equrl);
    r.WriteBool(KX_S("NotEqurl"), CompOption.NotEqurl);
    r.WriteBool(KX_S("Only1"), CompOption.Only1);
    r.WriteBool(KX_S("Only2"), CompOption.Only2);
}

void readFormat(TkxRegistry &r)
{
    TFormatOption &o = FormatOption;
    o.Indent = r.GetInteger(KX_S("Indent"), 4);
    o.ItemReturn = r.GetInteger(KX_S("ItemReturn"), 0);
    o.ReservePos = r.GetInteger(KX_S("ReservePos"), 0);
    o.CommaPos = r.GetInteger(KX_S("CommaPos"), 0);
    o.AndPos = r.GetInteger(KX_S("AndPos"), 0);
    o.ReserveTrans = r.GetInteger(KX_S("ReserveTrans"), 0);
    o.ItemTrans = r.GetInteger(KX_S("ItemTrans"), 2);
}

void writeFormat(TkxRegistry &r)
{
    const TFormatOption &o = FormatOption;
    r.WriteInteger(KX_S("Indent"), o.Indent);
    r.WriteInteger(KX_S("ItemReturn"), o.ItemReturn);
    r.WriteInteger(KX_S("ReservePos"), o.ReservePos);
    r.WriteInteger(KX_S("CommaPos"), o.CommaPos);
    r.WriteInteger(KX_S("AndPos"), o.AndPos);
    r.WriteInteger(KX_S("ReserveTrans"), o.ReserveTrans);
    r.WriteInteger(KX_S("ItemTrans"), o.ItemTrans);
}

void readDBTest(TkxRegistry &r)
{
    TDBTestOption &o = DBTestOption;
    o.Session = r.GetInteger(KX_S("Session"), 10);
    o.SpanTime = r.GetInteger(KX_S("SpanTime"), 0);
    o.UserId = r.GetString(KX_S("UserId"), QString());
    o.Password = r.GetString(KX_S("Password"), QString());
    o.Error = r.GetBool(KX_S("Error"), true);
}

void writeDBTest(TkxRegistry &r)
{
    const TDBTestOption &o = DBTestOption;
    r.WriteInteger(KX_S("Session"), o.Session);
    r.WriteInteger(KX_S("SpanTime"), o.SpanTime);
    r.WriteString(KX_S("UserId"), o.UserId);
    writePassword(r, KX_S("Password"));
    r.WriteBool(KX_S("Error"), o.Error);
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
