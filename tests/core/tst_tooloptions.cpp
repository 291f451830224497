// The tool option records through a temporary settings store: defaults on a
// first start, a round trip of every record, and the password rule (old
// scrambled or plain values are read, no password is ever written).
#include "core/encodings.h"
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "support/kxtestsupport.h"

#include <QtTest>

namespace {

// Gives every field a value of its own, so that a key name read under one
// field and written under another cannot pass unseen. Flags follow `odd`,
// so that two passes with opposite flags see each flag changed once.
struct Filler
{
    // One counter serves every overload and all records of a pass, so numbers and texts do not
    // repeat: an int filled first gets 101, a text filled next gets 値 2.
    int n = 0;
    bool odd = false;
    void operator()(int &v) { v = 100 + ++n; }
    // A flag is true when the parity of its count agrees with odd. Count 3 gives true in the odd
    // pass and false in the other, count 4 the reverse, so two flags filled one after the other
    // also differ within a pass.
    void operator()(bool &v) { v = ((++n % 2) == 1) == odd; }
    void operator()(QString &v) { v = QStringLiteral("値 %1").arg(++n); }
    // The second entry holds a blank and Japanese letters, so the store has to keep those as well
    // as the order and number of the entries.
    void operator()(QStringList &v) { v = {QStringLiteral("a%1").arg(++n), QStringLiteral("パス b")}; }
};

// Fields are listed by hand: one missing here keeps its default, and the round trip then proves
// nothing about it. Pass, PlanPass and Password are left out because WriteSettings stores them
// empty, so a filled one would come back different.
void fillAll(bool odd)
{
    Filler f;
    f.odd = odd;
    {
        TkxPrintOption &o = PrintOption;
        // The orientation takes a named value instead of a count; each pass uses one of the two,
        // so both go through the store.
        o.Orientation = odd ? poLandscape : poPortrait;
        f(o.MMLeftMargin), f(o.MMTopMargin), f(o.MMRightMargin), f(o.MMBottomMargin), f(o.FontName), f(o.FontSize);
    }
    {
        TScriptOption &o = ScriptOption;
        f(o.OneScript), f(o.Dir), f(o.SameName), f(o.Path), f(o.NameTable), f(o.Owner), f(o.Index), f(o.Insert);
        f(o.InsertMode), f(o.Storage), f(o.ViewCol), f(o.Grant), f(o.GrantMode), f(o.NullLine);
    }
    {
        TExpOption &o = ExpOption;
        f(o.ExpFile), f(o.UserID), f(o.ExpPgm), f(o.Background), f(o.LogFile), f(o.Format), f(o.Compres);
        f(o.Encoding), f(o.RoleName), f(o.PreData), f(o.SecData), f(o.PostData), f(o.Data), f(o.Schema);
        f(o.Blobs), f(o.Owner), f(o.Grants), f(o.Tablespaces), f(o.UnlogTbl), f(o.Securitylbl);
        f(o.CreateDataBase), f(o.DropDataBase), f(o.ColumnInserts), f(o.Inserts), f(o.Trigger);
        f(o.DollarQuoting), f(o.Authorization), f(o.Oid), f(o.Quote), f(o.Serializable), f(o.TimeOutMil);
        f(o.Ifexists);
    }
    {
        TImpOption &o = ImpOption;
        f(o.ImpFile), f(o.UserID), f(o.Format), f(o.Mode), f(o.JobNo), f(o.RoleName), f(o.PreData), f(o.SecData);
        f(o.PostData), f(o.Data), f(o.Schema), f(o.Owner), f(o.Grants), f(o.Tablespaces), f(o.Securitylbl);
        f(o.CreateDataBase), f(o.Clean), f(o.Transaction), f(o.Trigger), f(o.NoData), f(o.Authorization);
        f(o.Error), f(o.ImpPgm), f(o.LogFile), f(o.SchemaList), f(o.TableList), f(o.Ifexists);
    }
    {
        TExpdpOption &o = ExpdpOption;
        f(o.ExpdpDirObj), f(o.ExpdpFile), f(o.UserID), f(o.Grants), f(o.Indexes), f(o.Rows), f(o.Constraints);
        f(o.ExpPgm), f(o.Background), f(o.ExpdpLogDirObj), f(o.LogFile);
    }
    {
        TImpdpOption &o = ImpdpOption;
        f(o.ImpdpDirObj), f(o.ImpFile), f(o.UserID), f(o.Grants), f(o.Indexes), f(o.Rows), f(o.Constraints);
        f(o.ImpdpInfoDirObj), f(o.IndexFile), f(o.Ignore), f(o.IgnoreItem), f(o.Destroy), f(o.ImpPgm);
        f(o.Background), f(o.ImpdpLogDirObj), f(o.LogFile), f(o.UserList), f(o.TableList);
    }
    {
        TLoadOption &o = LoadOption;
        f(o.SaveDir), f(o.DataFile), f(o.Output), f(o.FormatTo), f(o.EncodingTo), f(o.DelimiterTo), f(o.NullTo);
        f(o.OidTo), f(o.HeaderTo), f(o.ForceQuote), f(o.QuoteTo), f(o.EscapeTo), f(o.Input), f(o.FormatFrom);
        f(o.EncodingFrom), f(o.DelimiterFrom), f(o.NullFrom), f(o.OidFrom), f(o.HeaderFrom), f(o.ForceNotNull);
        f(o.QuoteFrom), f(o.EscapeFrom);
    }
    f(StatsOption.StatsPack), f(StatsOption.Report), f(StatsOption.Purge), f(StatsOption.Truncate);
    {
        TTrcOption &o = TrcOption;
        f(o.Path), f(o.TKProf), f(o.ExplainPlan), f(o.PlanUserID), f(o.PlanTable), f(o.Aggregate), f(o.Sys);
        f(o.Sort), f(o.Print), f(o.TrcPgm);
    }
    f(CompOption.Equrl), f(CompOption.NotEqurl), f(CompOption.Only1), f(CompOption.Only2);
    // Both values have a fraction, a quarter and a half, so a store that kept whole numbers only
    // would fail the comparison.
    PerformLastAutoSave = odd ? 45123.25 : 40000.5;
    f(LockAlertPath);
    {
        TFormatOption &o = FormatOption;
        f(o.Indent), f(o.ItemReturn), f(o.ReservePos), f(o.CommaPos), f(o.AndPos), f(o.ReserveTrans), f(o.ItemTrans);
    }
    f(DBTestOption.Session), f(DBTestOption.SpanTime), f(DBTestOption.UserId), f(DBTestOption.Error);
    f(AppDB.AutoConfPath);
}

// The member initialisers copy the global records at the moment a Snapshot is declared, so the
// place of the declaration decides what it holds. A new record needs a member here, a line in
// resetAll and a QCOMPARE in the round trip.
struct Snapshot
{
    TkxPrintOption print = PrintOption;
    TScriptOption script = ScriptOption;
    TExpOption exp = ExpOption;
    TImpOption imp = ImpOption;
    TExpdpOption expdp = ExpdpOption;
    TImpdpOption impdp = ImpdpOption;
    TLoadOption load = LoadOption;
    TStatsOption stats = StatsOption;
    TTrcOption trc = TrcOption;
    TCompOption comp = CompOption;
    TDateTime perform = PerformLastAutoSave;
    QStringList lock = LockAlertPath;
    TFormatOption format = FormatOption;
    TDBTestOption dbtest = DBTestOption;
    TkxDB db = AppDB;
};

// Clears what fillAll left, so that values found after the next ReadSettings must have come from
// the store and not from memory.
void resetAll()
{
    PrintOption = {};
    ScriptOption = {};
    ExpOption = {};
    ImpOption = {};
    ExpdpOption = {};
    ImpdpOption = {};
    LoadOption = {};
    StatsOption = {};
    TrcOption = {};
    CompOption = {};
    // Neither 7 nor "stale" is a default or a value fillAll gives, so a read that skipped one of
    // these two would show.
    PerformLastAutoSave = 7;
    LockAlertPath = {QStringLiteral("stale")};
    FormatOption = {};
    DBTestOption = {};
    AppDB = {};
}

// Reads one value as text. A missing key and a missing value give marker texts of their own, so a
// caller that compares with an empty string also proves that the value exists.
QString storedString(const QString &key, const QString &name)
{
    if (!AppRegistry.OpenKey(RegistryRoot + QLatin1Char('\\') + key, false))
        return QStringLiteral("<no key>");
    const QString v = AppRegistry.ValueExists(name) ? AppRegistry.ReadString(name) : QStringLiteral("<no value>");
    AppRegistry.CloseKey();
    return v;
}

// Writes text whatever type the reader expects, which is how the tests plant mistyped values. A
// failing QVERIFY leaves this helper but not the test that called it.
void store(const QString &key, const QString &name, const QString &value)
{
    QVERIFY(AppRegistry.OpenKey(RegistryRoot + QLatin1Char('\\') + key, true));
    AppRegistry.WriteString(name, value);
    AppRegistry.CloseKey();
}

// Builds the old stored form of a password: ANSI bytes, scrambled, then taken as Latin-1, where
// each byte becomes one character and none is lost.
QString scrambled(const QString &password)
{
    const TkxEncoding ansi(TkxEncodingKind::Ansi);
    return QString::fromLatin1(EncodePassword(ansi.encode(password)));
}

} // namespace

// The option records are globals that outlive each test function, so every test opens its own
// temporary store first and then sets or reads the records it checks.
class tst_ToolOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitializeCore(); }
    void firstStartGivesDefaults();
    void everyRecordSurvivesARoundTrip_data();
    void everyRecordSurvivesARoundTrip();
    void oldPasswordsAreReadAndNeverWritten();
    void mistypedAndEmptyValuesGiveDefaults();
};

void tst_ToolOptions::firstStartGivesDefaults()
{
    kxtest::TempSettings tmp;
    // Filled before the read, so the defaults checked below must be set by ReadSettings itself; a
    // field it passed over would keep its filler value.
    fillAll(true);
    ReadSettings();

    QCOMPARE(PrintOption, TkxPrintOption());
    // The expected record is a fresh one with the folder put in, since DocumentDir is known only
    // at run time and cannot be a default of the type.
    TScriptOption script;
    script.Path = DocumentDir;
    QCOMPARE(ScriptOption, script);
    // Names some defaults outright, because the comparison above would still pass if the defaults
    // of the type itself changed.
    QVERIFY(ScriptOption.SameName && ScriptOption.Storage && ScriptOption.ViewCol && ScriptOption.Owner == 1);
    // The file name follows DocumentDir directly, with no separator added, unlike the Oracle home
    // below, which is followed by a slash.
    QCOMPARE(ExpOption.ExpFile, DocumentDir + QStringLiteral("bkupdat.dmp"));
    QCOMPARE(ExpOption.LogFile, DocumentDir + QStringLiteral("psql_bkup.log"));
    QCOMPARE(ImpOption.ImpFile, DocumentDir + QStringLiteral("bkupdat.dmp"));
    QCOMPARE(ImpOption.LogFile, DocumentDir + QStringLiteral("psql_res.log"));
    QCOMPARE(ExpdpOption, TExpdpOption());
    QCOMPARE(ImpdpOption, TImpdpOption());
    TLoadOption load;
    load.SaveDir = DocumentDir;
    QCOMPARE(LoadOption, load);
    QCOMPARE(StatsOption.Report, DocumentDir + QStringLiteral("REPORT.LST"));
    QCOMPARE(TrcOption.TrcPgm, RegisteredOracleHome + QStringLiteral("/BIN/TKPROF.EXE"));
    QVERIFY(TrcOption.Path.isEmpty() && TrcOption.ExplainPlan && TrcOption.Aggregate && !TrcOption.Sys);
    QCOMPARE(CompOption, TCompOption());
    QCOMPARE(PerformLastAutoSave, 0.0);
    QVERIFY(LockAlertPath.isEmpty());
    QCOMPARE(FormatOption, TFormatOption());
    QCOMPARE(FormatOption.Indent, 4);
    QCOMPARE(FormatOption.ItemTrans, 2);
    QCOMPARE(DBTestOption, TDBTestOption());
    QCOMPARE(AppDB, TkxDB());

    // WriteSettings has not run on this store, so the keys must come from the read alone. The key
    // is passed as the message to tell which one is absent.
    for (const char *key : {"PRINTOPTION", "TEXTOUT", "EXPORT", "IMPORT", "EXPORT_DP", "IMPORT_DP", "LOADER",
                            "STATSPACK", "TRACE", "COMP", "PERFORM", "LOCK", "FORMAT", "DBTEST", "DB"})
        QVERIFY2(TkxSettingsStore::userStore()->keyExists(RegistryRoot + QLatin1Char('\\') + QLatin1String(key)), key);
}

// Both rows are needed: a flag that is read as true whatever was stored would pass in one of them.
void tst_ToolOptions::everyRecordSurvivesARoundTrip_data()
{
    QTest::addColumn<bool>("odd");
    QTest::newRow("flags one way") << true;
    QTest::newRow("flags the other way") << false;
}

void tst_ToolOptions::everyRecordSurvivesARoundTrip()
{
    QFETCH(bool, odd);
    kxtest::TempSettings tmp;
    // Gives the fields that fillAll leaves alone, the passwords among them, the values an empty
    // store yields, so they compare equal at the end.
    ReadSettings();
    fillAll(odd);
    // Has to stand between the filling and the reset; taken before WriteSettings, it would also
    // show a record that writing had changed.
    const Snapshot written;
    WriteSettings();
    resetAll();
    ReadSettings();
    const Snapshot read;

    QCOMPARE(read.print, written.print);
    QCOMPARE(read.script, written.script);
    QCOMPARE(read.exp, written.exp);
    QCOMPARE(read.imp, written.imp);
    QCOMPARE(read.expdp, written.expdp);
    QCOMPARE(read.impdp, written.impdp);
    QCOMPARE(read.load, written.load);
    QCOMPARE(read.stats, written.stats);
    QCOMPARE(read.trc, written.trc);
    QCOMPARE(read.comp, written.comp);
    QCOMPARE(read.perform, written.perform);
    QCOMPARE(read.lock, written.lock);
    QCOMPARE(read.format, written.format);
    QCOMPARE(read.dbtest, written.dbtest);
    QCOMPARE(read.db, written.db);
    // Lists are stored as their text: lines joined by CR LF, one after the last.
    QCOMPARE(storedString(QStringLiteral("LOCK"), QStringLiteral("AlertPath")), written.lock.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void tst_ToolOptions::oldPasswordsAreReadAndNeverWritten()
{
    kxtest::TempSettings tmp;
    // The Japanese letters make the ANSI step matter, in both directions; the next password holds
    // a blank.
    store(QStringLiteral("EXPORT_DP"), QStringLiteral("Pass"), scrambled(QStringLiteral("expパス")));
    store(QStringLiteral("IMPORT_DP"), QStringLiteral("Pass"), scrambled(QStringLiteral("imp pass")));
    store(QStringLiteral("TRACE"), QStringLiteral("PlanPass"), scrambled(QStringLiteral("plan")));
    store(QStringLiteral("DBTEST"), QStringLiteral("Password"), QStringLiteral("plain"));
    ReadSettings();
    QCOMPARE(ExpdpOption.Pass, QStringLiteral("expパス"));
    QCOMPARE(ImpdpOption.Pass, QStringLiteral("imp pass"));
    QCOMPARE(TrcOption.PlanPass, QStringLiteral("plan"));
    QCOMPARE(DBTestOption.Password, QStringLiteral("plain"));

    // Puts new passwords in memory so that WriteSettings has something it must hold back.
    // ImpdpOption and TrcOption still carry the ones read from the store.
    ExpdpOption.Pass = QStringLiteral("typed in this session");
    DBTestOption.Password = QStringLiteral("typed too");
    WriteSettings();
    // An empty result means the old scrambled text was overwritten; had the value been removed,
    // the marker text would come back instead.
    QCOMPARE(storedString(QStringLiteral("EXPORT_DP"), QStringLiteral("Pass")), QString());
    QCOMPARE(storedString(QStringLiteral("IMPORT_DP"), QStringLiteral("Pass")), QString());
    QCOMPARE(storedString(QStringLiteral("TRACE"), QStringLiteral("PlanPass")), QString());
    QCOMPARE(storedString(QStringLiteral("DBTEST"), QStringLiteral("Password")), QString());
    // The session keeps what the user typed.
    QCOMPARE(ExpdpOption.Pass, QStringLiteral("typed in this session"));

    // Looks through the raw file too, so a password written under some other name would also be
    // found.
    QFile f(tmp.settingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    // Both passwords typed above contain this word. The search covers key and value names as well,
    // so none of those may contain either word in the same letter case.
    QVERIFY(!file.contains("typed"));
    QVERIFY(!file.contains("plain"));
}

void tst_ToolOptions::mistypedAndEmptyValuesGiveDefaults()
{
    kxtest::TempSettings tmp;
    store(QStringLiteral("PERFORM"), QStringLiteral("LastAutoSave"), QStringLiteral("2024-01-01"));
    store(QStringLiteral("TEXTOUT"), QStringLiteral("Path"), QString());
    // The digits are stored as text where a number is expected, so they are not converted: the
    // result is the default 4, not 8.
    store(QStringLiteral("FORMAT"), QStringLiteral("Indent"), QStringLiteral("8"));
    QVERIFY(AppRegistry.OpenKey(RegistryRoot + QStringLiteral("\\COMP"), true));
    AppRegistry.WriteInteger(QStringLiteral("Only1"), 2);  // any non-zero value reads as true
    AppRegistry.WriteInteger(QStringLiteral("Only2"), 0);
    AppRegistry.CloseKey();
    // Runs after the values are stored and before the read, so Indent holds a number above 100 and
    // the 4 below can only be set by ReadSettings.
    fillAll(true);
    ReadSettings();
    QCOMPARE(PerformLastAutoSave, 0.0);
    QCOMPARE(ScriptOption.Path, DocumentDir);
    QCOMPARE(FormatOption.Indent, 4);
    QVERIFY(CompOption.Only1);
    QVERIFY(!CompOption.Only2);
}

QTEST_MAIN(tst_ToolOptions)
#include "tst_tooloptions.moc"
