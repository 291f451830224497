// The program options record and its one program-wide value, stored as the
// values directly under the settings root.
#pragma once

#include <QString>
#include <QStringList>

class TkxRegistry;

// Page a definition window opens on.
enum TOpenMode { omDefine, omSource, omData, omCross, omGrant };
enum TPerformMode { pmSave, pmNone };

// Field order is the order of the settings table; comments name the stored
// value where it differs from the field or say that the field is not stored.
// A new record holds the defaults, except the folder defaults, which exist
// only once the start-up has found the folders (ReadSettings applies them).
struct TkxOption
{
    TkxOption();

    int TreeSort;
    int TreeDisp;             // not stored
    bool ShowLevel0;
    bool ShowLevel1;
    bool ShowTable;           // "TypeTable"
    bool ShowIndex;           // "TypeIndex"
    bool ShowView;            // "TypeView"
    bool ShowFunc;            // "TypeFunc"
    bool ShowType;            // "TypeType"
    bool ShowTrigger;         // "TypeTrigger"
    bool ShowRule;            // "TypeRule"
    bool ShowSeq;             // "TypeSeq"
    bool ShowConst;           // "TypeConst"
    bool ShowMView;           // "TypeMView"
    bool ShowAgrg;            // "TypeAgrg"
    bool ShowProc;            // "TypeProc"
    bool ShowPack;            // "TypePack"
    bool ShowSynonym;         // "TypeSynonym"
    bool ShowDBLink;          // "TypeDBLink"
    TOpenMode OpenMode;       // stored as its ordinal; another number reads as the default
    bool UserFirst;
    bool TreeData;
    bool Progress;
    bool RowSelect;
    bool DelErr;
    bool Find;
    bool FindAuto;
    bool DefaultAutoQuote;
    bool ShowDDL;
    bool CloseDDL;
    bool BackupData;
    bool PurgeTable;          // not stored
    bool ShowStorageSource;
    bool ShowColumnSource;
    bool SaveBeforeSrc;       // "SaveBeforeSource"
    bool SaveBeforeSrcDialog;
    bool SaveBeforeSrcRenum;
    bool SaveBeforeSrcHead;
    QString SaveBeforeSrcDir; // default AppDataDir
    bool SaveAfterSrc;        // "SaveAfterSource"
    bool SaveAfterSrcDialog;
    bool SaveAfterSrcRenum;
    bool SaveAfterSrcHead;
    QString SaveAfterSrcDir;  // default AppDataDir
    int DataFontSize;
    QString DataFontName;
    int DataShowMode;
    int DataColWidthV;
    int DataColWidthH;
    bool ShowWhereGrid;
    bool WhereAutoQuote;
    int DefTopRecord;
    int TestRecord;
    QString DateFormat;
    QString TimeFormat;
    QString TimeOracle;       // not stored: derived from TimeFormat at load
    int NLSDateFormat;        // not stored
    bool AddStripe;
    int SQLBuf;
    bool UsePartial;
    int DiagramFontSize;
    QString DiagramFontName;
    int GridFontSize;
    QString GridFontName;
    bool PasteHeader;
    int PasteColumn;
    bool PasteDialog;
    QString FileDir;          // default DocumentDir
    QString ExcelDir;         // default DocumentDir
    QString ScrExecDir;
    QString ExcelSheet;
    QString ExcelForm;
    int ExcelTop;
    int ExcelLeft;
    QString ExcelFormMatrix;  // default AppDataDir + "xlsdef/kxmatrix.xlsx"
    int ExcelMatrixRow;
    int ExcelMatrixCol;
    bool ExcelHeader;
    int ExcelMode;
    bool ExcelRefresh;
    bool ExcelDialog;
    int CSVLineBreak;
    int CSVQuotation;
    bool CSVRefresh;
    bool CSVHeader;
    QString CSVDir;           // default DocumentDir
    int CrossLevel;
    int DataGenCommit;
    int OutputBuf;            // not stored
    QString PlanTable;        // not stored
    QString PlanTableID;      // not stored
    QString OracleHome;       // not stored
    QString SQLPlus;          // not stored
    QString SQLPlusOP;        // not stored
    bool UpdateToCommit;
    bool UpdateMode;
    bool ScriptErrStop;
    bool ScriptCompDel;
    bool UseLowerName;        // "UserUpperName"
    bool DebugDialog;         // not stored
    bool DebugCompile;        // not stored
    bool CodeAssist;
    QString TempDir;          // default AppDataDir + "temp/"
    TPerformMode PerformMode; // not stored
    int PerformDay;           // not stored
    bool PerformDialog;       // not stored
    QString ExcelExt;         // read only
    bool CLOB_TO_CHAR;        // read only
    QString CharacterSet;     // read only
    int Encoding;
    bool flgCallFromTbl;      // not stored: run-time flag
    QString NLS_LANG;
    QStringList AlertLogPas;  // stored as list text
    int IdxRebuild;
    int SleepTime;
    int KeepAliveInterval;
    int RetryCnt;
    bool CheckInternet;
};

extern TkxOption AppOption;

// The process's short and long date and time formats from the options.
void ApplyOptionFormats();

// The time format in the server's notation: every "hh" becomes "hh24", then
// every "mm" becomes "mi", both ignoring case ("HH:mm:ss" gives "hh24:mi:ss").
QString TimeFormatToOracle(const QString &timeFormat);

// Read and write the stored values of a record with the root key open on reg.
// Reading applies every default (folders from the start-up globals) and derives
// TimeOracle and AlertLogPas; writing skips the read-only values.
void ReadOptionValues(TkxRegistry &reg, TkxOption &option);
void WriteOptionValues(TkxRegistry &reg, const TkxOption &option);
