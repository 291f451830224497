/*
 * Keeps the program's options in step with their stored values through one table that ties a
 * stored name to a TkxOption member and its default. The constructor, ReadOptionValues and
 * WriteOptionValues walk that table, and std::visit picks the right code for the member's type.
 * Folder defaults depend on DocumentDir and AppDataDir, so the constructor leaves those texts
 * empty and ReadOptionValues must run once the folders are known. TimeOracle is derived from
 * TimeFormat rather than stored, and ApplyOptionFormats, a separate call, passes AppOption's date
 * and time formats on to the shared format settings.
 */
#include "kxoption.h"

#include "kxregistry.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/stringlist.h"
#include "startup.h"

#include <variant>

// Constructed during static initialisation, before the start-up code has run, so its folder texts
// stay empty until ReadOptionValues fills them.
TkxOption AppOption;

namespace kxoption_cpp {

// Which folder global goes in front of a text default; None leaves the text as it is.
enum class Folder { None, DocumentDir, AppDataDir };

// One stored option. The alternative held in field decides which default counts: boolDefault for a
// bool, intDefault for an int or a TOpenMode, folder with text for a QString.
struct Entry
{
    const char *name;
    // Pointers to members rather than to variables, so the same table serves whatever TkxOption
    // record is passed in.
    std::variant<bool TkxOption::*, int TkxOption::*, TOpenMode TkxOption::*, QString TkxOption::*> field;
    bool boolDefault = false;
    int intDefault = 0;
    // Kept apart from text so that the path is joined when the default is asked for, not when the
    // table is built, which happens before the folders are known.
    Folder folder = Folder::None;
    QString text;
    // Such a value is read but skipped when writing, so a change made to it in memory is not
    // saved.
    bool readOnly = false;

    // Reads the folder globals at the moment of the call. The parts are joined without a
    // separator, so the folder must end with its own: "temp/" after a folder "/data/" gives
    // "/data/temp/".
    QString textDefault() const
    {
        switch (folder) {
        case Folder::DocumentDir: return DocumentDir + text;
        case Folder::AppDataDir: return AppDataDir + text;
        case Folder::None: break;
        }
        return text;
    }
};

// The type of the field parameter selects the variant alternative, here and in the builders below,
// so a member of another type does not compile in the table.
Entry boolEntry(const char *name, bool TkxOption::*field, bool def, bool readOnly = false)
{
    Entry e{name, field};
    e.boolDefault = def;
    e.readOnly = readOnly;
    return e;
}

Entry intEntry(const char *name, int TkxOption::*field, int def)
{
    Entry e{name, field};
    e.intDefault = def;
    return e;
}

// The default is kept as a number in intDefault and turned back into a TOpenMode where it is used.
Entry openModeEntry(const char *name, TOpenMode TkxOption::*field, TOpenMode def)
{
    Entry e{name, field};
    e.intDefault = def;
    return e;
}

// For a folder entry, text is the part below the folder; a null text makes the folder itself the
// default, as for "FileDir".
Entry textEntry(const char *name, QString TkxOption::*field, Folder folder, const QString &text,
                bool readOnly = false)
{
    Entry e{name, field};
    e.folder = folder;
    e.text = text;
    e.readOnly = readOnly;
    return e;
}

// Every stored value of the record; "AlertLogPas" (a list) is handled beside it.
const std::vector<Entry> &entries()
{
    // Built on the first call, so AppOption's constructor can use it whatever the order of static
    // initialisation. The strings are the names in the store and may differ from the member, as
    // "TypeTable" does for ShowTable; renaming one would cut users off from the value they saved.
    // A member without a row, such as TreeDisp, is neither read nor written by the functions
    // below.
    static const std::vector<Entry> table = {
    intEntry("TreeSort", &TkxOption::TreeSort, 0),
    boolEntry("ShowLevel0", &TkxOption::ShowLevel0, true),
    boolEntry("ShowLevel1", &TkxOption::ShowLevel1, true),
    boolEntry("TypeTable", &TkxOption::ShowTable, true),
    boolEntry("TypeIndex", &TkxOption::ShowIndex, true),
    boolEntry("TypeView", &TkxOption::ShowView, true),
    boolEntry("TypeFunc", &TkxOption::ShowFunc, true),
    boolEntry("TypeType", &TkxOption::ShowType, true),
    boolEntry("TypeTrigger", &TkxOption::ShowTrigger, true),
    boolEntry("TypeRule", &TkxOption::ShowRule, true),
    boolEntry("TypeSeq", &TkxOption::ShowSeq, true),
    boolEntry("TypeConst", &TkxOption::ShowConst, true),
    boolEntry("TypeMView", &TkxOption::ShowMView, true),
    boolEntry("TypeAgrg", &TkxOption::ShowAgrg, true),
    boolEntry("TypeProc", &TkxOption::ShowProc, true),
    boolEntry("TypePack", &TkxOption::ShowPack, true),
    boolEntry("TypeSynonym", &TkxOption::ShowSynonym, true),
    boolEntry("TypeDBLink", &TkxOption::ShowDBLink, true),
    openModeEntry("OpenMode", &TkxOption::OpenMode, omDefine),
    boolEntry("UserFirst", &TkxOption::UserFirst, false),
    boolEntry("TreeData", &TkxOption::TreeData, false),
    boolEntry("Progress", &TkxOption::Progress, true),
    boolEntry("RowSelect", &TkxOption::RowSelect, false),
    boolEntry("DelErr", &TkxOption::DelErr, false),
    boolEntry("Find", &TkxOption::Find, true),
    boolEntry("FindAuto", &TkxOption::FindAuto, true),
    boolEntry("DefaultAutoQuote", &TkxOption::DefaultAutoQuote, false),
    boolEntry("ShowDDL", &TkxOption::ShowDDL, false),
    boolEntry("CloseDDL", &TkxOption::CloseDDL, true),
    boolEntry("BackupData", &TkxOption::BackupData, true),
    boolEntry("ShowStorageSource", &TkxOption::ShowStorageSource, true),
    boolEntry("ShowColumnSource", &TkxOption::ShowColumnSource, true),
    boolEntry("SaveBeforeSource", &TkxOption::SaveBeforeSrc, false),
    boolEntry("SaveBeforeSrcDialog", &TkxOption::SaveBeforeSrcDialog, false),
    boolEntry("SaveBeforeSrcRenum", &TkxOption::SaveBeforeSrcRenum, false),
    boolEntry("SaveBeforeSrcHead", &TkxOption::SaveBeforeSrcHead, false),
    textEntry("SaveBeforeSrcDir", &TkxOption::SaveBeforeSrcDir, Folder::AppDataDir, QString()),
    boolEntry("SaveAfterSource", &TkxOption::SaveAfterSrc, false),
    boolEntry("SaveAfterSrcDialog", &TkxOption::SaveAfterSrcDialog, false),
    boolEntry("SaveAfterSrcRenum", &TkxOption::SaveAfterSrcRenum, false),
    boolEntry("SaveAfterSrcHead", &TkxOption::SaveAfterSrcHead, false),
    textEntry("SaveAfterSrcDir", &TkxOption::SaveAfterSrcDir, Folder::AppDataDir, QString()),
    intEntry("DataFontSize", &TkxOption::DataFontSize, 10),
    textEntry("DataFontName", &TkxOption::DataFontName, Folder::None, QStringLiteral("ＭＳ ゴシック")),
    intEntry("DataShowMode", &TkxOption::DataShowMode, 0),
    intEntry("DataColWidthV", &TkxOption::DataColWidthV, 30),
    intEntry("DataColWidthH", &TkxOption::DataColWidthH, 20),
    boolEntry("ShowWhereGrid", &TkxOption::ShowWhereGrid, true),
    boolEntry("WhereAutoQuote", &TkxOption::WhereAutoQuote, true),
    intEntry("DefTopRecord", &TkxOption::DefTopRecord, 1000),
    intEntry("TestRecord", &TkxOption::TestRecord, 1000),
    textEntry("DateFormat", &TkxOption::DateFormat, Folder::None, QStringLiteral("yyyy/MM/dd")),
    textEntry("TimeFormat", &TkxOption::TimeFormat, Folder::None, QStringLiteral("HH:mm:ss")),
    boolEntry("AddStripe", &TkxOption::AddStripe, true),
    intEntry("SQLBuf", &TkxOption::SQLBuf, 200),
    boolEntry("UsePartial", &TkxOption::UsePartial, true),
    intEntry("DiagramFontSize", &TkxOption::DiagramFontSize, 9),
    textEntry("DiagramFontName", &TkxOption::DiagramFontName, Folder::None, QStringLiteral("ＭＳ ゴシック")),
    intEntry("GridFontSize", &TkxOption::GridFontSize, 9),
    textEntry("GridFontName", &TkxOption::GridFontName, Folder::None, QStringLiteral("ＭＳ ゴシック")),
    boolEntry("PasteHeader", &TkxOption::PasteHeader, true),
    intEntry("PasteColumn", &TkxOption::PasteColumn, 0),
    boolEntry("PasteDialog", &TkxOption::PasteDialog, false),
    textEntry("FileDir", &TkxOption::FileDir, Folder::DocumentDir, QString()),
    textEntry("ExcelDir", &TkxOption::ExcelDir, Folder::DocumentDir, QString()),
    textEntry("ScrExecDir", &TkxOption::ScrExecDir, Folder::None, QStringLiteral("")),
    textEntry("ExcelSheet", &TkxOption::ExcelSheet, Folder::None, QStringLiteral("")),
    textEntry("ExcelForm", &TkxOption::ExcelForm, Folder::None, QStringLiteral("")),
    intEntry("ExcelTop", &TkxOption::ExcelTop, 0),
    intEntry("ExcelLeft", &TkxOption::ExcelLeft, 0),
    textEntry("ExcelFormMatrix", &TkxOption::ExcelFormMatrix, Folder::AppDataDir, QStringLiteral("xlsdef/kxmatrix.xlsx")),
    intEntry("ExcelMatrixRow", &TkxOption::ExcelMatrixRow, 60),
    intEntry("ExcelMatrixCol", &TkxOption::ExcelMatrixCol, 30),
    boolEntry("ExcelHeader", &TkxOption::ExcelHeader, true),
    intEntry("ExcelMode", &TkxOption::ExcelMode, 0),
    boolEntry("ExcelRefresh", &TkxOption::ExcelRefresh, false),
    boolEntry("ExcelDialog", &TkxOption::ExcelDialog, false),
    intEntry("CSVLineBreak", &TkxOption::CSVLineBreak, 0),
    intEntry("CSVQuotation", &TkxOption::CSVQuotation, 0),
    boolEntry("CSVRefresh", &TkxOption::CSVRefresh, false),
    boolEntry("CSVHeader", &TkxOption::CSVHeader, true),
    textEntry("CSVDir", &TkxOption::CSVDir, Folder::DocumentDir, QString()),
    intEntry("CrossLevel", &TkxOption::CrossLevel, 3),
    intEntry("DataGenCommit", &TkxOption::DataGenCommit, 500),
    boolEntry("UpdateToCommit", &TkxOption::UpdateToCommit, true),
    boolEntry("UpdateMode", &TkxOption::UpdateMode, true),
    boolEntry("ScriptErrStop", &TkxOption::ScriptErrStop, false),
    boolEntry("ScriptCompDel", &TkxOption::ScriptCompDel, false),
    boolEntry("UserUpperName", &TkxOption::UseLowerName, true),
    boolEntry("CodeAssist", &TkxOption::CodeAssist, true),
    textEntry("TempDir", &TkxOption::TempDir, Folder::AppDataDir, QStringLiteral("temp/")),
    textEntry("ExcelExt", &TkxOption::ExcelExt, Folder::None, QStringLiteral(""), true),
    boolEntry("CLOB_TO_CHAR", &TkxOption::CLOB_TO_CHAR, false, true),
    textEntry("CharacterSet", &TkxOption::CharacterSet, Folder::None, QStringLiteral("UTF8"), true),
    intEntry("Encoding", &TkxOption::Encoding, 2),
    textEntry("NLS_LANG", &TkxOption::NLS_LANG, Folder::None, QStringLiteral("")),
    intEntry("IdxRebuild", &TkxOption::IdxRebuild, 20),
    intEntry("SleepTime", &TkxOption::SleepTime, 50),
    intEntry("KeepAliveInterval", &TkxOption::KeepAliveInterval, 0),
    intEntry("RetryCnt", &TkxOption::RetryCnt, 100),
    boolEntry("CheckInternet", &TkxOption::CheckInternet, true),

    };
    return table;
}

// Shared by reading and writing so that both use the same name. The value is a list, a type the
// variant in Entry does not hold.
const char *const kAlertLogPas = "AlertLogPas";

// Folder defaults only once the start-up has found the folders: a record made
// during static initialisation must not read the folder globals.
void applyDefaults(TkxOption &o, bool withFolders)
{
    // With withFolders false, TempDir becomes empty while DateFormat, which has no folder, still
    // gets "yyyy/MM/dd".
    for (const Entry &e : entries()) {
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(o.*field)>;
                // o.*field yields a reference, so T has the reference stripped, or none of these
                // tests would match. The branches must be if constexpr because the lambda is
                // compiled once for each member type, and an assignment meant for another type
                // would not compile.
                if constexpr (std::is_same_v<T, bool>)
                    o.*field = e.boolDefault;
                else if constexpr (std::is_same_v<T, int>)
                    o.*field = e.intDefault;
                else if constexpr (std::is_same_v<T, TOpenMode>)
                    o.*field = TOpenMode(e.intDefault);
                else
                    o.*field = withFolders || e.folder == Folder::None ? e.textDefault() : QString();
            },
            e.field);
    }
}

} // namespace kxoption_cpp

// The initialisers give the plain members a definite value, and the table then overwrites those it
// lists: DataFontSize starts at 0 and ends at 10. For members outside the table, such as
// PurgeTable and PerformMode, the initialiser is the default that stays.
TkxOption::TkxOption()
    : TreeSort(0), TreeDisp(0), ShowLevel0(true), ShowLevel1(true), ShowTable(true), ShowIndex(true),
      ShowView(true), ShowFunc(true), ShowType(true), ShowTrigger(true), ShowRule(true), ShowSeq(true),
      ShowConst(true), ShowMView(true), ShowAgrg(true), ShowProc(true), ShowPack(true), ShowSynonym(true),
      ShowDBLink(true), OpenMode(omDefine), UserFirst(false), TreeData(false), Progress(true),
      RowSelect(false), DelErr(false), Find(true), FindAuto(true), DefaultAutoQuote(false), ShowDDL(false),
      CloseDDL(true), BackupData(true), PurgeTable(false), ShowStorageSource(true), ShowColumnSource(true),
      SaveBeforeSrc(false), SaveBeforeSrcDialog(false), SaveBeforeSrcRenum(false), SaveBeforeSrcHead(false),
      SaveAfterSrc(false), SaveAfterSrcDialog(false), SaveAfterSrcRenum(false), SaveAfterSrcHead(false),
      DataFontSize(0), DataShowMode(0), DataColWidthV(0), DataColWidthH(0), ShowWhereGrid(false),
      WhereAutoQuote(false), DefTopRecord(0), TestRecord(0), NLSDateFormat(0), AddStripe(false), SQLBuf(0),
      UsePartial(false), DiagramFontSize(0), GridFontSize(0), PasteHeader(false), PasteColumn(0),
      PasteDialog(false), ExcelTop(0), ExcelLeft(0), ExcelMatrixRow(0), ExcelMatrixCol(0), ExcelHeader(false),
      ExcelMode(0), ExcelRefresh(false), ExcelDialog(false), CSVLineBreak(0), CSVQuotation(0),
      CSVRefresh(false), CSVHeader(false), CrossLevel(0), DataGenCommit(0), OutputBuf(0),
      UpdateToCommit(false), UpdateMode(false), ScriptErrStop(false), ScriptCompDel(false),
      UseLowerName(false), DebugDialog(false), DebugCompile(false), CodeAssist(false), PerformMode(pmSave),
      PerformDay(0), PerformDialog(false), CLOB_TO_CHAR(false), Encoding(0), flgCallFromTbl(false),
      IdxRebuild(0), SleepTime(0), KeepAliveInterval(0), RetryCnt(0), CheckInternet(false)
{
    // One source of truth for the defaults: the table that ReadSettings uses.
    kxoption_cpp::applyDefaults(*this, false);
    // Must follow applyDefaults, which sets TimeFormat; "HH:mm:ss" gives "hh24:mi:ss".
    TimeOracle = TimeFormatToOracle(TimeFormat);
}

// Turns a time format of this program into Oracle's notation, where minutes are "mi" and the
// 24-hour clock is "hh24". Letter case is ignored and other text is kept, so "H:mm" gives "H:mi".
// Pass a time format that has not been converted yet: a second pass would make "hh2424", and in a
// date format the month "MM" would become "mi" as well.
QString TimeFormatToOracle(const QString &timeFormat)
{
    QString s = timeFormat;
    s.replace(QLatin1String("hh"), QLatin1String("hh24"), Qt::CaseInsensitive);
    s.replace(QLatin1String("mm"), QLatin1String("mi"), Qt::CaseInsensitive);
    return s;
}

// Overwrites the members listed in the table and hands the table's default to reg along with the
// name. Call it after the start-up has set the folders, because textDefault reads them here. The
// shared format settings are not touched; ApplyOptionFormats does that.
void ReadOptionValues(TkxRegistry &reg, TkxOption &o)
{
    for (const kxoption_cpp::Entry &e : kxoption_cpp::entries()) {
        const QString name = QLatin1String(e.name);
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(o.*field)>;
                // The same choice by type as in applyDefaults; a new member type needs a branch
                // here, there and in WriteOptionValues.
                if constexpr (std::is_same_v<T, bool>)
                    o.*field = reg.GetBool(name, e.boolDefault);
                else if constexpr (std::is_same_v<T, int>)
                    o.*field = reg.GetInteger(name, e.intDefault);
                else if constexpr (std::is_same_v<T, TOpenMode>) {
                    // Only an ordinal of the enumeration may become one; any
                    // other stored number opens the default page.
                    const int stored = reg.GetInteger(name, e.intDefault);
                    // Relies on omDefine being the lowest and omGrant the highest ordinal. A mode
                    // added after omGrant would be read back as the default until this bound is
                    // moved too.
                    o.*field = TOpenMode(stored >= omDefine && stored <= omGrant ? stored : e.intDefault);
                }
                else
                    o.*field = reg.GetString(name, e.textDefault());
            },
            e.field);
    }
    // Comes after the loop because it needs the TimeFormat just read; otherwise TimeOracle would
    // still match the previous format.
    o.TimeOracle = TimeFormatToOracle(o.TimeFormat);
    // The list is stored as one text, which StringListText produces when writing. With nothing
    // stored, the text to convert is empty.
    o.AlertLogPas = TextToStringList(reg.GetString(QLatin1String(kxoption_cpp::kAlertLogPas), QString()));
}

// Stores the record under the names ReadOptionValues uses. Pass a record that has been read first:
// one fresh from the constructor has empty folder texts, and these would be stored in place of the
// defaults. Folder options are written as full paths, so once saved they no longer follow a change
// of AppDataDir or DocumentDir. TimeOracle is left out, as it is worked out again on reading.
void WriteOptionValues(TkxRegistry &reg, const TkxOption &o)
{
    for (const kxoption_cpp::Entry &e : kxoption_cpp::entries()) {
        // Leaves the stored values of ExcelExt, CLOB_TO_CHAR and CharacterSet as they are.
        if (e.readOnly)
            continue;
        const QString name = QLatin1String(e.name);
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(o.*field)>;
                // Each type is written in the form it is read in; a TOpenMode goes out as its
                // number, which the range check on reading expects.
                if constexpr (std::is_same_v<T, bool>)
                    reg.WriteBool(name, o.*field);
                else if constexpr (std::is_same_v<T, int>)
                    reg.WriteInteger(name, o.*field);
                else if constexpr (std::is_same_v<T, TOpenMode>)
                    reg.WriteInteger(name, int(o.*field));
                else
                    reg.WriteString(name, o.*field);
            },
            e.field);
    }
    reg.WriteString(QLatin1String(kxoption_cpp::kAlertLogPas), StringListText(o.AlertLogPas));
}

// Works on the global AppOption, not on a record passed to ReadOptionValues. Call it again after
// DateFormat or TimeFormat changes, since the settings hold their own values and do not follow the
// options.
void ApplyOptionFormats()
{
    // Bound as a reference on purpose: assigning to a copy would leave the shared settings as they
    // were.
    TFormatSettings &fs = FormatSettings();
    // The short and the long form get the same text, so a date or time looks the same whichever of
    // the two a conversion uses.
    fs.ShortDateFormat = AppOption.DateFormat;
    fs.LongDateFormat = AppOption.DateFormat;
    fs.ShortTimeFormat = AppOption.TimeFormat;
    fs.LongTimeFormat = AppOption.TimeFormat;
}
