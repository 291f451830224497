// The option records of the tools (printing, script output, dump and restore,
// Data Pump, COPY loader, comparison filters, formatter and the records no
// window reads), each with its key names and defaults in one place. They are
// loaded once by ReadSettings and saved once by WriteSettings; windows read
// and change them in memory.
#pragma once

#include "platform/rtl/datetime.h"

#include <QString>
#include <QStringList>

class TkxRegistry;

enum TPrinterOrientation { poPortrait, poLandscape };

struct TkxPrintOption
{
    TPrinterOrientation Orientation = poPortrait;
    int MMLeftMargin = 20;
    int MMTopMargin = 20;
    int MMRightMargin = 20;
    int MMBottomMargin = 20;
    QString FontName = QStringLiteral("ＭＳ ゴシック");
    int FontSize = 10;

    bool operator==(const TkxPrintOption &) const = default;
};

struct TScriptOption
{
    bool OneScript = false;
    bool Dir = false;
    bool SameName = true;
    QString Path;           // default DocumentDir
    QStringList NameTable;
    int Owner = 1;          // schema name: 0 always, 1 when it differs from the owner, 2 never
    bool Index = false;
    bool Insert = false;
    int InsertMode = 0;     // 0 own script, 1 another folder, 2 another file
    bool Storage = true;
    bool ViewCol = true;
    bool Grant = false;
    int GrantMode = 0;
    bool NullLine = false;

    bool operator==(const TScriptOption &) const = default;
};

// What a dump and a restore choose alike (the client programs take the same
// switches for them): the user and role, the archive format, the sections,
// the kinds of object and the statements written around them.
struct TDumpSelection
{
    QString UserID;
    int Format = 0;
    QString RoleName;
    bool PreData = false;
    bool SecData = false;
    bool PostData = false;
    bool Data = false;
    bool Schema = false;
    bool Owner = false;
    bool Grants = false;
    bool Tablespaces = false;
    bool Securitylbl = false;
    bool CreateDataBase = false;
    bool Trigger = false;
    bool Authorization = false;
    bool Ifexists = false;

    bool operator==(const TDumpSelection &) const = default;
};

struct TExpOption : TDumpSelection
{
    QString ExpFile;        // default DocumentDir + "bkupdat.dmp"
    QString ExpPgm;
    bool Background = false;
    QString LogFile;        // default DocumentDir + "psql_bkup.log"
    QString Compres;
    QString Encoding;
    bool Blobs = false;
    bool UnlogTbl = false;
    bool DropDataBase = false;
    bool ColumnInserts = false;
    bool Inserts = false;
    bool DollarQuoting = false;
    bool Oid = false;
    bool Quote = false;
    bool Serializable = false;
    QString TimeOutMil;
    // Declared for the dump window; neither stored nor read.
    QString Pass;
    int BufSize = 0;
    int RecSize = 0;
    bool Indexes = false;
    bool Rows = false;
    bool Constraints = false;
    bool Compress = false;
    int IncType = 0;
    bool Records = false;
    bool Consistent = false;
    int Statics = 0;

    bool operator==(const TExpOption &) const = default;
};

struct TImpOption : TDumpSelection
{
    QString ImpFile;        // default DocumentDir + "bkupdat.dmp"
    int Mode = 0;
    QString JobNo;
    bool Clean = false;
    bool Transaction = false;
    bool NoData = false;
    bool Error = false;
    QString ImpPgm;
    QString LogFile;        // default DocumentDir + "psql_res.log"
    QString SchemaList;
    QString TableList;

    bool operator==(const TImpOption &) const = default;
};

// What a Data Pump export and import choose alike: the user, the kinds of
// object carried, and whether the run goes on in the background. Pass is held
// for the running program only; the store keeps no password.
struct TDataPumpSelection
{
    QString UserID;
    QString Pass;
    bool Grants = true;
    bool Indexes = true;
    bool Rows = true;
    bool Constraints = true;
    bool Background = false;

    bool operator==(const TDataPumpSelection &) const = default;
};

struct TExpdpOption : TDataPumpSelection
{
    QString ExpdpDirObj;
    QString ExpdpFile = QStringLiteral("EXPDPDAT.DMP");
    QString ExpPgm;
    QString ExpdpLogDirObj;
    QString LogFile = QStringLiteral("EXPDP.LOG");

    bool operator==(const TExpdpOption &) const = default;
};

struct TImpdpOption : TDataPumpSelection
{
    QString ImpdpDirObj;
    QString ImpFile = QStringLiteral("EXPDPDAT.DMP");
    QString ImpdpInfoDirObj;
    QString IndexFile;
    bool Ignore = false;
    int IgnoreItem = 0;
    bool Destroy = false;
    QString ImpPgm;
    QString ImpdpLogDirObj;
    QString LogFile = QStringLiteral("IMPDP.LOG");
    QString UserList;
    QString TableList;

    bool operator==(const TImpdpOption &) const = default;
};

// "To" fields describe COPY TO a file, "From" fields COPY FROM a file.
struct TLoadOption
{
    QString SaveDir;        // default DocumentDir
    QString DataFile;
    int Output = 0;
    int FormatTo = 0;
    QString EncodingTo;
    QString DelimiterTo;
    QString NullTo;
    bool OidTo = false;
    bool HeaderTo = true;
    bool ForceQuote = true;
    QString QuoteTo;
    QString EscapeTo;
    int Input = 0;
    int FormatFrom = 0;
    QString EncodingFrom;
    QString DelimiterFrom;
    QString NullFrom;
    bool OidFrom = true;
    bool HeaderFrom = true;
    bool ForceNotNull = true;
    QString QuoteFrom;
    QString EscapeFrom;

    bool operator==(const TLoadOption &) const = default;
};

struct TStatsOption
{
    QString StatsPack;
    QString Report;         // default DocumentDir + "REPORT.LST"
    QString Purge;
    QString Truncate;

    bool operator==(const TStatsOption &) const = default;
};

// PlanPass is held for the running program only; the store keeps no password.
struct TTrcOption
{
    QStringList Path;
    bool TKProf = false;
    bool ExplainPlan = true;
    QString PlanUserID;
    QString PlanPass;
    QString PlanTable;
    bool Aggregate = true;
    bool Sys = false;
    QString Sort;
    QString Print;
    QString TrcPgm;         // default RegisteredOracleHome + "/BIN/TKPROF.EXE"

    bool operator==(const TTrcOption &) const = default;
};

// Password is held for the running program only; the store keeps no password.
struct TDBTestOption
{
    int Session = 10;
    int SpanTime = 0;
    QString UserId;
    QString Password;
    bool Error = true;

    bool operator==(const TDBTestOption &) const = default;
};

struct TkxDB
{
    QString AutoConfPath;

    bool operator==(const TkxDB &) const = default;
};

// Which objects the comparison window lists.
struct TCompOption
{
    bool Equrl = true;
    bool NotEqurl = true;
    bool Only1 = true;
    bool Only2 = true;

    bool operator==(const TCompOption &) const = default;
};

// The SQL formatter's layout and letter case.
struct TFormatOption
{
    int Indent = 4;
    int ItemReturn = 0;     // 0 one item or condition a line, 1 all on one line
    int ReservePos = 0;     // clause keywords 0 right-aligned, 1 left-aligned
    int CommaPos = 0;       // 0 at the start of the next line, 1 at the end of the line
    int AndPos = 0;         // the same for AND and OR
    int ReserveTrans = 0;   // reserved words 0 upper, 1 lower, 2 unchanged
    int ItemTrans = 2;      // other words, the same choices

    bool operator==(const TFormatOption &) const = default;
};

extern TkxPrintOption PrintOption;
extern TScriptOption ScriptOption;
extern TExpOption ExpOption;
extern TImpOption ImpOption;
extern TExpdpOption ExpdpOption;
extern TImpdpOption ImpdpOption;
extern TLoadOption LoadOption;
extern TStatsOption StatsOption;
extern TTrcOption TrcOption;
extern TCompOption CompOption;
extern TDateTime PerformLastAutoSave;
extern QStringList LockAlertPath;
extern TFormatOption FormatOption;
extern TDBTestOption DBTestOption;
extern TkxDB AppDB;

// Registers the settings areas of these records with ReadSettings and
// WriteSettings; the core start-up calls it once.
void RegisterToolOptionAreas();
