// Settings passes: a first start, every stored option with its name, type and
// default, the getter rules, the conversions at load, the values that are only
// read, the RESERVE and EDITOR rules, the shortcut round trip and the order of
// the settings areas.
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/reservewords.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/editorsettings.h"
#include "editor/editorhighlighter.h"
#include "editor/editorprop.h"
#include "platform/rtl/shortcuts.h"
#include "support/editorservicesscope.h"
#include "support/kxtestsupport.h"

#include <QAction>
#include <QWidget>
#include <QtTest>

namespace {

const QString kRoot = RegistryRoot;

// The root has no trailing backslash, so the separator is added here. A nested area is passed as
// one name: EDITOR\SEARCH gives the root, a backslash and then both parts.
QString areaKey(const QString &name)
{
    return kRoot + QLatin1Char('\\') + name;
}

// A stand-in for the main window: the 72 actions with a few built-in keys, and
// the shared editor settings.
struct FakeMainForm
{
    // Owns the actions and the editor settings as child objects. It is declared first and
    // therefore destroyed last, after the services that were built on one of those children.
    QWidget form;
    // Not owned through this pointer: the form deletes it as its child.
    TEditorProp *prop = nullptr;
    // Optional because the scope needs prop, which exists only once the constructor body has made
    // it.
    std::optional<TkxEditorServicesScope> services;
    FakeMainForm()
    {
        // The object name is the link between a stored shortcut and its action, and action() below
        // searches by it. Creating the actions from the same table keeps the form in step when an
        // entry is added.
        for (const TkxShortcutName &n : ShortcutNames) {
            auto *a = new QAction(&form);
            a->setObjectName(QLatin1String(n.actionName));
        }
        // Built-in keys to be replaced, kept or cleared by the shortcut tests. Actions not listed
        // here start without a key, which is why actViewField is expected to be empty later.
        action("actViewSQL")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        action("actEditFindPrev")->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
        action("actEditIndentF")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
        action("actEditComment")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
        action("actDelete")->setShortcut(QKeySequence(Qt::Key_Delete));
        prop = new TEditorProp(&form);
        services.emplace(prop);
        // Comes last, so the form is announced only when its actions, the editor settings and the
        // services are in place.
        SetMainForm(&form);
    }
    // Runs before the members are destroyed, so the global main form pointer never refers to a
    // form that is being taken down.
    ~FakeMainForm() { SetMainForm(nullptr); }
    // Gives null for an unknown name, and the callers use the result without a check; a name
    // passed here has to be in ShortcutNames.
    QAction *action(const char *name) { return form.findChild<QAction *>(QLatin1String(name)); }
};

// Prepares stored values the way an earlier run would have left them, creating the key when it is
// absent. A failed open returns from this helper only, so the calling test goes on and fails at
// its own checks.
void put(const QString &key, const std::function<void(TkxRegistry &)> &write)
{
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(key, true));
    write(reg);
    reg.CloseKey();
}

// An empty optional means that the value is absent, which differs from a stored empty text. It
// asks the shared user store; tests that are about the file itself open a second TkxSettingsStore
// on its path.
std::optional<TkxRegValue> stored(const QString &key, const QString &name)
{
    return TkxSettingsStore::userStore()->value(key, name);
}

} // namespace

// QTest runs the slots in the order of declaration, and that counts here: the rows of
// everyOptionValueWithItsDefault share m_defaults, and readingAppliesDefaultsOverAnything, next in
// line, releases it. A test placed between the two would run with the shared settings still in
// place.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void getters_data();
    void getters();
    void firstStartCreatesEveryArea();
    void everyOptionValueWithItsDefault_data();
    void everyOptionValueWithItsDefault();
    void readingAppliesDefaultsOverAnything();
    void storedValuesAndConversions();
    void openModeOnlyFromItsOrdinals_data();
    void openModeOnlyFromItsOrdinals();
    void timeOracle_data();
    void timeOracle();
    void readOnlyValuesAreNeverWritten();
    void reserveRules();
    void reserveIsRewrittenWhole();
    void editorDeletionRule_data();
    void editorDeletionRule();
    void editorValues_data();
    void editorValues();
    void shortcutRoundTrip();
    void areasRunInTheirOrder();
    void failingWriterStopsTheLaterAreas();
    void secondStartReadsBack();

private:
    // Lives for the whole run, beneath the temporary settings that the single tests set up for
    // themselves.
    std::unique_ptr<kxtest::TempSettings> m_home;
    // A member and not a local, because the test function is called afresh for each data row while
    // the result of the first call has to stay.
    std::unique_ptr<kxtest::TempSettings> m_defaults;
};

void tst_Settings::initTestCase()
{
    // Set up before InitializeCore, so the core starts up against temporary settings and not
    // against those of the user running the test.
    m_home = std::make_unique<kxtest::TempSettings>();
    InitializeCore();
}

void tst_Settings::cleanupTestCase()
{
    // The reverse of the start: the core is shut down while its settings still exist.
    FinalizeCore();
    m_home.reset();
}

// Each getter is called with a fixed default: 77, true, "dflt", or -1 for the dates and numbers.
// An expected value equal to that default means the stored one was absent or unusable.
void tst_Settings::getters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("missing integer") << "Missing" << "int" << QVariant(77);
    // The stored text is "1", but it is not converted to a number: the getter gives 77 and not 1.
    QTest::newRow("text where an integer is expected") << "TextOne" << "int" << QVariant(77);
    QTest::newRow("integer") << "IntFive" << "int" << QVariant(5);
    QTest::newRow("any non-zero is true") << "IntFive" << "bool" << QVariant(true);
    QTest::newRow("zero is false") << "IntZero" << "bool" << QVariant(false);
    QTest::newRow("mistyped bool") << "TextOne" << "bool" << QVariant(true);
    QTest::newRow("text") << "TextOne" << "string" << QVariant(QStringLiteral("1"));
    // An empty text counts as no value at all for GetString, so a setting with a non-empty default
    // cannot be stored as empty.
    QTest::newRow("empty text gives the default") << "TextEmpty" << "string" << QVariant(QStringLiteral("dflt"));
    QTest::newRow("missing text") << "Missing" << "string" << QVariant(QStringLiteral("dflt"));
    // The rule holds the other way round too: the number 5 is not turned into the text "5".
    QTest::newRow("integer where text is expected") << "IntFive" << "string" << QVariant(QStringLiteral("dflt"));
    // A date-time is a double counting days, with the time of day as the fraction: 45000.5 is noon
    // of day 45000.
    QTest::newRow("date-time") << "When" << "datetime" << QVariant(45000.5);
    // Four bytes cannot hold the eight of a double, so the length is checked and the default is
    // returned, with nothing read from a short buffer.
    QTest::newRow("date-time of 4 bytes") << "Short" << "datetime" << QVariant(-1.0);
    QTest::newRow("date-time from text") << "TextOne" << "datetime" << QVariant(-1.0);
    // GetDate does not cut off the time of day, and GetTime below does not cut off the day: both
    // hand back the full 45000.5.
    QTest::newRow("date") << "When" << "date" << QVariant(45000.5);
    QTest::newRow("date of 4 bytes") << "Short" << "date" << QVariant(-1.0);
    QTest::newRow("time") << "When" << "time" << QVariant(45000.5);
    QTest::newRow("time from an integer") << "IntFive" << "time" << QVariant(-1.0);
    // Reads the value written by WriteDateTime, since both are the same eight-byte double.
    QTest::newRow("float") << "When" << "float" << QVariant(45000.5);
    QTest::newRow("float from text") << "TextOne" << "float" << QVariant(-1.0);
    // The expected number is the raw scaled integer: currency keeps four decimals, so 1.2345 is
    // held as 12345.
    QTest::newRow("currency") << "Money" << "currency" << QVariant(qint64(12345));
    QTest::newRow("currency of 4 bytes") << "Short" << "currency" << QVariant(qint64(-1));
}

void tst_Settings::getters()
{
    QFETCH(QString, name);
    QFETCH(QString, getter);
    QFETCH(QVariant, expected);
    kxtest::TempSettings tmp;
    // All rows read from this one set of values; the name column only picks which of them.
    put(kRoot, [](TkxRegistry &reg) {
        reg.WriteString(QStringLiteral("TextOne"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("TextEmpty"), QString());
        reg.WriteInteger(QStringLiteral("IntFive"), 5);
        reg.WriteInteger(QStringLiteral("IntZero"), 0);
        reg.WriteDateTime(QStringLiteral("When"), 45000.5);
        reg.WriteBinaryData(QStringLiteral("Short"), QByteArray(4, '\1'));
        const TCurrency money = 12345; // 1.2345, as its eight bytes
        reg.WriteBinaryData(QStringLiteral("Money"), QByteArray(reinterpret_cast<const char *>(&money), 8));
    });
    TkxRegistry reg;
    // Opened with false, so the key has to be there already from the put() above.
    QVERIFY(reg.OpenKey(kRoot, false));
    QVariant got;
    // The getters have different return types, so the row names one by text and the result is
    // gathered in a QVariant. A name that is not listed falls through to GetDateTime, which is how
    // the "datetime" rows get there.
    if (getter == QLatin1String("int"))
        got = reg.GetInteger(name, 77);
    else if (getter == QLatin1String("bool"))
        got = reg.GetBool(name, true);
    else if (getter == QLatin1String("string"))
        got = reg.GetString(name, QStringLiteral("dflt"));
    else if (getter == QLatin1String("date"))
        got = reg.GetDate(name, -1.0);
    else if (getter == QLatin1String("time"))
        got = reg.GetTime(name, -1.0);
    else if (getter == QLatin1String("float"))
        got = reg.GetFloat(name, -1.0);
    else if (getter == QLatin1String("currency"))
        got = qint64(reg.GetCurrency(name, -1));
    else
        got = reg.GetDateTime(name, -1.0);
    // The currency result was cast to qint64 above so that it has the type of the expected column.
    QCOMPARE(got, expected);
}

void tst_Settings::firstStartCreatesEveryArea()
{
    kxtest::TempSettings tmp;
    FakeMainForm main;
    ReadSettings();
    QVERIFY(!QFile::exists(tmp.settingsFile())); // the start-up does not wait for a write
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(kRoot, false));
    QStringList expected;
    // Starts at 1 because area 0 is the root key itself, which is open here and is not among its
    // own subkeys.
    for (int i = 1; i < SettingsAreaCount; ++i)
        expected << SettingsAreaKeyName(TkxSettingsArea(i));
    QStringList names = reg.GetKeyNames();
    // Looks for each name on its own and does not compare the lists, so a further key below the
    // root does no harm.
    for (const QString &k : expected)
        QVERIFY2(names.contains(k), qPrintable(k));
    reg.CloseKey();
    QVERIFY(!QFile::exists(tmp.settingsFile())); // nor does a later read
    QVERIFY(reg.OpenKey(kRoot, false));
    // One changed value is enough to get the file written; the areas made by ReadSettings are
    // expected to travel with it.
    reg.WriteInteger(QStringLiteral("TreeSort"), 0);
    reg.CloseKey();
    // Without this wait the check for the file could run before the write has finished.
    TkxSettingsStore::WaitForAllWrites();
    QVERIFY(QFile::exists(tmp.settingsFile()));  // the new keys went with the next write
    // A new store on the same path reads from the file, which shows that even a key without values
    // is kept there.
    QVERIFY(TkxSettingsStore(tmp.settingsFile()).keyExists(kRoot + QStringLiteral("\\RESERVE")));
    // RESERVE was empty: the default words, sorted; the key stays empty until written.
    QCOMPARE(ReserveWordList.Count(), DefaultReserveWordCount);
    QCOMPARE(ReserveWordList.Strings(0), QStringLiteral("ABORT"));
    // Two places on means that exactly one other word sorts between MAPPING and MATERIALIZED, so a
    // word added to or taken from that gap changes this number.
    QCOMPARE(ReserveWordList.IndexOf(QStringLiteral("MATERIALIZED")),
             ReserveWordList.IndexOf(QStringLiteral("MAPPING")) + 2);  // its alphabetical place
    // The default words are in the list only. They reach the store with WriteSettings, so an
    // untouched key still counts as empty at the next start.
    QVERIFY(stored(areaKey(QStringLiteral("RESERVE")), QStringLiteral("ABORT")) == std::nullopt);
    // The editor settings got the words.
    QCOMPARE(main.prop->ReserveWordList().Count(), DefaultReserveWordCount);
    // Built-in keys stay.
    QCOMPARE(main.action("actViewSQL")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

// Expected values are given as text whatever their kind, which lets one column serve numbers,
// switches and texts. A switch is written 1 or 0, the way it is stored. The tags @app and @doc
// stand for folders known only at run time and are filled in by the test.
void tst_Settings::everyOptionValueWithItsDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("TreeSort") << QStringLiteral("TreeSort") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("ShowLevel0") << QStringLiteral("ShowLevel0") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("ShowLevel1") << QStringLiteral("ShowLevel1") << QStringLiteral("bool") << QStringLiteral("1") << false;
    // The stored names are not always those of the option record: TypeTable, for one, is the
    // record's ShowTable.
    QTest::newRow("TypeTable") << QStringLiteral("TypeTable") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeIndex") << QStringLiteral("TypeIndex") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeView") << QStringLiteral("TypeView") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeFunc") << QStringLiteral("TypeFunc") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeType") << QStringLiteral("TypeType") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeTrigger") << QStringLiteral("TypeTrigger") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeRule") << QStringLiteral("TypeRule") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeSeq") << QStringLiteral("TypeSeq") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeConst") << QStringLiteral("TypeConst") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeMView") << QStringLiteral("TypeMView") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeAgrg") << QStringLiteral("TypeAgrg") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeProc") << QStringLiteral("TypeProc") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypePack") << QStringLiteral("TypePack") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeSynonym") << QStringLiteral("TypeSynonym") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TypeDBLink") << QStringLiteral("TypeDBLink") << QStringLiteral("bool") << QStringLiteral("1") << false;
    // Stored as the ordinal of the page; 0 is omDefine.
    QTest::newRow("OpenMode") << QStringLiteral("OpenMode") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("UserFirst") << QStringLiteral("UserFirst") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("TreeData") << QStringLiteral("TreeData") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("Progress") << QStringLiteral("Progress") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("RowSelect") << QStringLiteral("RowSelect") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("DelErr") << QStringLiteral("DelErr") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("Find") << QStringLiteral("Find") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("FindAuto") << QStringLiteral("FindAuto") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("DefaultAutoQuote") << QStringLiteral("DefaultAutoQuote") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("ShowDDL") << QStringLiteral("ShowDDL") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("CloseDDL") << QStringLiteral("CloseDDL") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("BackupData") << QStringLiteral("BackupData") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("ShowStorageSource") << QStringLiteral("ShowStorageSource") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("ShowColumnSource") << QStringLiteral("ShowColumnSource") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("SaveBeforeSource") << QStringLiteral("SaveBeforeSource") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveBeforeSrcDialog") << QStringLiteral("SaveBeforeSrcDialog") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveBeforeSrcRenum") << QStringLiteral("SaveBeforeSrcRenum") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveBeforeSrcHead") << QStringLiteral("SaveBeforeSrcHead") << QStringLiteral("bool") << QStringLiteral("0") << false;
    // The tag alone means the data folder itself, exactly as AppDataDir spells it.
    QTest::newRow("SaveBeforeSrcDir") << QStringLiteral("SaveBeforeSrcDir") << QStringLiteral("text") << QStringLiteral("@app") << false;
    QTest::newRow("SaveAfterSource") << QStringLiteral("SaveAfterSource") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveAfterSrcDialog") << QStringLiteral("SaveAfterSrcDialog") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveAfterSrcRenum") << QStringLiteral("SaveAfterSrcRenum") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveAfterSrcHead") << QStringLiteral("SaveAfterSrcHead") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("SaveAfterSrcDir") << QStringLiteral("SaveAfterSrcDir") << QStringLiteral("text") << QStringLiteral("@app") << false;
    QTest::newRow("DataFontSize") << QStringLiteral("DataFontSize") << QStringLiteral("int") << QStringLiteral("10") << false;
    // The name is in full-width characters and is compared character by character, so retyping it
    // in half-width letters would break the match.
    QTest::newRow("DataFontName") << QStringLiteral("DataFontName") << QStringLiteral("text") << QStringLiteral("ＭＳ ゴシック") << false;
    QTest::newRow("DataShowMode") << QStringLiteral("DataShowMode") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("DataColWidthV") << QStringLiteral("DataColWidthV") << QStringLiteral("int") << QStringLiteral("30") << false;
    QTest::newRow("DataColWidthH") << QStringLiteral("DataColWidthH") << QStringLiteral("int") << QStringLiteral("20") << false;
    QTest::newRow("ShowWhereGrid") << QStringLiteral("ShowWhereGrid") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("WhereAutoQuote") << QStringLiteral("WhereAutoQuote") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("DefTopRecord") << QStringLiteral("DefTopRecord") << QStringLiteral("int") << QStringLiteral("1000") << false;
    QTest::newRow("TestRecord") << QStringLiteral("TestRecord") << QStringLiteral("int") << QStringLiteral("1000") << false;
    QTest::newRow("DateFormat") << QStringLiteral("DateFormat") << QStringLiteral("text") << QStringLiteral("yyyy/MM/dd") << false;
    QTest::newRow("TimeFormat") << QStringLiteral("TimeFormat") << QStringLiteral("text") << QStringLiteral("HH:mm:ss") << false;
    QTest::newRow("AddStripe") << QStringLiteral("AddStripe") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("SQLBuf") << QStringLiteral("SQLBuf") << QStringLiteral("int") << QStringLiteral("200") << false;
    QTest::newRow("UsePartial") << QStringLiteral("UsePartial") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("DiagramFontSize") << QStringLiteral("DiagramFontSize") << QStringLiteral("int") << QStringLiteral("9") << false;
    QTest::newRow("DiagramFontName") << QStringLiteral("DiagramFontName") << QStringLiteral("text") << QStringLiteral("ＭＳ ゴシック") << false;
    QTest::newRow("GridFontSize") << QStringLiteral("GridFontSize") << QStringLiteral("int") << QStringLiteral("9") << false;
    QTest::newRow("GridFontName") << QStringLiteral("GridFontName") << QStringLiteral("text") << QStringLiteral("ＭＳ ゴシック") << false;
    QTest::newRow("PasteHeader") << QStringLiteral("PasteHeader") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("PasteColumn") << QStringLiteral("PasteColumn") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("PasteDialog") << QStringLiteral("PasteDialog") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("FileDir") << QStringLiteral("FileDir") << QStringLiteral("text") << QStringLiteral("@doc") << false;
    QTest::newRow("ExcelDir") << QStringLiteral("ExcelDir") << QStringLiteral("text") << QStringLiteral("@doc") << false;
    // An empty default is still expected in the file: the test asks for the value to be present
    // before it compares the text.
    QTest::newRow("ScrExecDir") << QStringLiteral("ScrExecDir") << QStringLiteral("text") << QStringLiteral("") << false;
    QTest::newRow("ExcelSheet") << QStringLiteral("ExcelSheet") << QStringLiteral("text") << QStringLiteral("") << false;
    QTest::newRow("ExcelForm") << QStringLiteral("ExcelForm") << QStringLiteral("text") << QStringLiteral("") << false;
    QTest::newRow("ExcelTop") << QStringLiteral("ExcelTop") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("ExcelLeft") << QStringLiteral("ExcelLeft") << QStringLiteral("int") << QStringLiteral("0") << false;
    // No slash follows the tag, so AppDataDir has to end with one: the result is AppDataDir
    // followed by xlsdef/kxmatrix.xlsx.
    QTest::newRow("ExcelFormMatrix") << QStringLiteral("ExcelFormMatrix") << QStringLiteral("text") << QStringLiteral("@appxlsdef/kxmatrix.xlsx") << false;
    QTest::newRow("ExcelMatrixRow") << QStringLiteral("ExcelMatrixRow") << QStringLiteral("int") << QStringLiteral("60") << false;
    QTest::newRow("ExcelMatrixCol") << QStringLiteral("ExcelMatrixCol") << QStringLiteral("int") << QStringLiteral("30") << false;
    QTest::newRow("ExcelHeader") << QStringLiteral("ExcelHeader") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("ExcelMode") << QStringLiteral("ExcelMode") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("ExcelRefresh") << QStringLiteral("ExcelRefresh") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("ExcelDialog") << QStringLiteral("ExcelDialog") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("CSVLineBreak") << QStringLiteral("CSVLineBreak") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("CSVQuotation") << QStringLiteral("CSVQuotation") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("CSVRefresh") << QStringLiteral("CSVRefresh") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("CSVHeader") << QStringLiteral("CSVHeader") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("CSVDir") << QStringLiteral("CSVDir") << QStringLiteral("text") << QStringLiteral("@doc") << false;
    QTest::newRow("CrossLevel") << QStringLiteral("CrossLevel") << QStringLiteral("int") << QStringLiteral("3") << false;
    QTest::newRow("DataGenCommit") << QStringLiteral("DataGenCommit") << QStringLiteral("int") << QStringLiteral("500") << false;
    QTest::newRow("UpdateToCommit") << QStringLiteral("UpdateToCommit") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("UpdateMode") << QStringLiteral("UpdateMode") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("ScriptErrStop") << QStringLiteral("ScriptErrStop") << QStringLiteral("bool") << QStringLiteral("0") << false;
    QTest::newRow("ScriptCompDel") << QStringLiteral("ScriptCompDel") << QStringLiteral("bool") << QStringLiteral("0") << false;
    // The stored name and the record disagree: this value holds UseLowerName, and 1 means that
    // UseLowerName is true.
    QTest::newRow("UserUpperName") << QStringLiteral("UserUpperName") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("CodeAssist") << QStringLiteral("CodeAssist") << QStringLiteral("bool") << QStringLiteral("1") << false;
    QTest::newRow("TempDir") << QStringLiteral("TempDir") << QStringLiteral("text") << QStringLiteral("@apptemp/") << false;
    // For the read-only rows the test returns once it has found the value absent, so their
    // expected column is never compared.
    QTest::newRow("ExcelExt") << QStringLiteral("ExcelExt") << QStringLiteral("text") << QStringLiteral("") << true;
    QTest::newRow("CLOB_TO_CHAR") << QStringLiteral("CLOB_TO_CHAR") << QStringLiteral("bool") << QStringLiteral("0") << true;
    QTest::newRow("CharacterSet") << QStringLiteral("CharacterSet") << QStringLiteral("text") << QStringLiteral("UTF8") << true;
    QTest::newRow("Encoding") << QStringLiteral("Encoding") << QStringLiteral("int") << QStringLiteral("2") << false;
    QTest::newRow("NLS_LANG") << QStringLiteral("NLS_LANG") << QStringLiteral("text") << QStringLiteral("") << false;
    // A list in the record but one text in the store. An empty list is stored as an empty text,
    // without the line end that follows each entry of a filled one.
    QTest::newRow("AlertLogPas") << QStringLiteral("AlertLogPas") << QStringLiteral("text") << QStringLiteral("") << false;
    QTest::newRow("IdxRebuild") << QStringLiteral("IdxRebuild") << QStringLiteral("int") << QStringLiteral("20") << false;
    QTest::newRow("SleepTime") << QStringLiteral("SleepTime") << QStringLiteral("int") << QStringLiteral("50") << false;
    QTest::newRow("KeepAliveInterval") << QStringLiteral("KeepAliveInterval") << QStringLiteral("int") << QStringLiteral("0") << false;
    QTest::newRow("RetryCnt") << QStringLiteral("RetryCnt") << QStringLiteral("int") << QStringLiteral("100") << false;
    QTest::newRow("CheckInternet") << QStringLiteral("CheckInternet") << QStringLiteral("bool") << QStringLiteral("1") << false;
}

void tst_Settings::everyOptionValueWithItsDefault()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(bool, readOnly);
    // Only the first two lines of tag handling know about folders; a row without a tag passes
    // through unchanged.
    expected.replace(QLatin1String("@app"), AppDataDir);
    expected.replace(QLatin1String("@doc"), DocumentDir);
    // Whichever row runs first makes the pass, so a single row can also be run on its own. The
    // rows after it only look into the finished file.
    if (!m_defaults) {  // one first start and exit for all rows
        m_defaults = std::make_unique<kxtest::TempSettings>();
        ReadSettings();
        WriteSettings();
    }
    // Opened on the file and not through the shared store, so the check covers what a later start
    // would find.
    const TkxSettingsStore disk(m_defaults->settingsFile());
    const auto v = disk.value(kRoot, name);
    if (readOnly) {
        QVERIFY2(!v, "a read-only value was written");
        return;
    }
    // Presence is checked before v is used below; an absent value ends the row here.
    QVERIFY2(v, "value not written");
    if (kind == QLatin1String("text")) {
        QCOMPARE(v->type, TRegDataType::rdString);
        QCOMPARE(v->text, expected);
    } else {
        // Switches take this branch as well, because they are stored as integers and have no type
        // of their own.
        QCOMPARE(v->type, TRegDataType::rdInteger);
        // The stored number is unsigned. The step through qint32 brings the sign back, so
        // 0xFFFFFFFF would compare as -1 and not as 4294967295.
        QCOMPARE(qint64(qint32(v->dword)), expected.toLongLong());
    }
}

void tst_Settings::readingAppliesDefaultsOverAnything()
{
    // Ends the settings shared by the rows of the previous test before this test sets up its own.
    m_defaults.reset();
    kxtest::TempSettings tmp;
    // The record is global and may hold anything from earlier tests. It is filled with values
    // other than the defaults, so that a field skipped by the pass would keep its wrong value and
    // be caught.
    AppOption.TreeSort = 9;
    AppOption.UseLowerName = false;
    AppOption.KeepAliveInterval = 30;
    AppOption.Encoding = 0;
    AppOption.CharacterSet = QStringLiteral("SJIS");
    AppOption.FileDir = QStringLiteral("/elsewhere/");
    AppOption.AlertLogPas = QStringList{"x"};
    // The store is empty here, so whatever the fields hold afterwards comes from the defaults.
    ReadSettings();
    QCOMPARE(AppOption.TreeSort, 0);
    QVERIFY(AppOption.UseLowerName);
    QCOMPARE(AppOption.KeepAliveInterval, 0);
    QCOMPARE(AppOption.Encoding, 2);
    QCOMPARE(AppOption.CharacterSet, QStringLiteral("UTF8"));
    QCOMPARE(AppOption.FileDir, DocumentDir);
    QCOMPARE(AppOption.TempDir, AppDataDir + QStringLiteral("temp/"));
    QVERIFY(AppOption.AlertLogPas.isEmpty());
    QCOMPARE(AppOption.OpenMode, omDefine);
    // Not a stored option of its own: it is derived from TimeFormat, whose default HH:mm:ss gives
    // this text.
    QCOMPARE(AppOption.TimeOracle, QStringLiteral("hh24:mi:ss"));
    // A new record holds the same defaults, folders aside.
    const TkxOption fresh;
    // Checks the record's own initial values, without any settings pass. secondStartReadsBack
    // depends on such a fresh record to wipe what it had set.
    QCOMPARE(fresh.SQLBuf, 200);
    QCOMPARE(fresh.DataFontName, QStringLiteral("ＭＳ ゴシック"));
    QVERIFY(fresh.UseLowerName);
}

void tst_Settings::storedValuesAndConversions()
{
    kxtest::TempSettings tmp;
    put(kRoot, [](TkxRegistry &reg) {
        reg.WriteString(QStringLiteral("TreeSort"), QStringLiteral("1"));  // text where a number belongs
        reg.WriteString(QStringLiteral("FileDir"), QString());            // empty text
        reg.WriteInteger(QStringLiteral("UserUpperName"), 0);
        reg.WriteInteger(QStringLiteral("TypeTable"), 2);                  // any non-zero
        // Mixed line ends on purpose: the first entry ends with CR LF, the second with LF alone,
        // and the last has none.
        reg.WriteString(QStringLiteral("AlertLogPas"), QStringLiteral("/var/log/a\r\n/var/log/b\n/c"));
        reg.WriteString(QStringLiteral("DateFormat"), QString());
        reg.WriteString(QStringLiteral("DataFontName"), QStringLiteral("IPAGothic"));
    });
    ReadSettings();
    // The stored text "1" was refused and not converted, so this is the default and not 1.
    QCOMPARE(AppOption.TreeSort, 0);
    // An empty folder text gives the default folder, in keeping with the rule of GetString.
    QCOMPARE(AppOption.FileDir, DocumentDir);
    QVERIFY(!AppOption.UseLowerName);
    QVERIFY(AppOption.ShowTable);
    // Both kinds of line end separate the entries, and no CR is left at the end of the first one.
    QCOMPARE(AppOption.AlertLogPas, QStringList({"/var/log/a", "/var/log/b", "/c"}));
    QCOMPARE(AppOption.DateFormat, QStringLiteral("yyyy/MM/dd"));
    QCOMPARE(AppOption.DataFontName, QStringLiteral("IPAGothic"));
    // Writing after reading shows how a pass tidies the store: the values go back in one uniform
    // form.
    WriteSettings();
    // Three entries give three line ends, now all CR LF, including one after the last entry that
    // the input did not have.
    QCOMPARE(stored(kRoot, QStringLiteral("AlertLogPas"))->text, QStringLiteral("/var/log/a\r\n/var/log/b\r\n/c\r\n"));
    QCOMPARE(stored(kRoot, QStringLiteral("TreeSort"))->type, TRegDataType::rdInteger);  // written with its type
    QCOMPARE(stored(kRoot, QStringLiteral("UserUpperName"))->dword, 0u);
    // The stored 2 was read as true, and true is written as 1, so the original number does not
    // survive.
    QCOMPARE(stored(kRoot, QStringLiteral("TypeTable"))->dword, 1u);
}

// The page a definition window opens on: a stored number that names none
// reads as the default page and is written back as it.
void tst_Settings::openModeOnlyFromItsOrdinals_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("read");
    // The valid ordinals run from 0, omDefine, to 4, omGrant. The rows take the upper edge, the
    // number right after it, one further out and one below zero.
    QTest::newRow("last page") << 4 << int(omGrant);
    QTest::newRow("one past the last") << 5 << int(omDefine);
    QTest::newRow("far past") << 9 << int(omDefine);
    QTest::newRow("negative") << -1 << int(omDefine);
}

void tst_Settings::openModeOnlyFromItsOrdinals()
{
    QFETCH(int, number);
    QFETCH(int, read);
    kxtest::TempSettings tmp;
    // The number is captured by value. For -1 the store holds an unsigned 0xFFFFFFFF, which has to
    // be caught as out of range on reading.
    put(kRoot, [number](TkxRegistry &reg) { reg.WriteInteger(QStringLiteral("OpenMode"), number); });
    ReadSettings();
    QCOMPARE(int(AppOption.OpenMode), read);
    WriteSettings();
    // Written back from the record, so a stored 9 becomes omDefine and then 0: one read and write
    // repairs the value for good.
    QCOMPARE(stored(kRoot, QStringLiteral("OpenMode"))->dword, quint32(read));
}

void tst_Settings::timeOracle_data()
{
    // Three stages of one value: the text in the store, the TimeFormat read from it, and the form
    // derived for the database.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("oracle");
    // An empty stored text counts as missing, so the default HH:mm:ss is used; its HH becomes hh24
    // and its mm becomes mi.
    QTest::newRow("default") << "" << "HH:mm:ss" << "hh24:mi:ss";
    // Only a doubled H is turned into hh24. A single one passes through as it is, while mm beside
    // it still becomes mi.
    QTest::newRow("single H keeps H") << "H:mm:ss" << "H:mm:ss" << "H:mi:ss";
    QTest::newRow("MM also becomes mi") << "hh:MM" << "hh:MM" << "hh24:mi";
    // Only the hour and the mm part are translated here; nn and ss come out as they went in.
    QTest::newRow("nn untouched") << "hh:nn:ss" << "hh:nn:ss" << "hh24:nn:ss";
}

void tst_Settings::timeOracle()
{
    QFETCH(QString, stored);
    QFETCH(QString, timeFormat);
    QFETCH(QString, oracle);
    kxtest::TempSettings tmp;
    // The lambda uses the row's text named stored, which hides the helper function of that name
    // inside this test.
    put(kRoot, [&](TkxRegistry &reg) { reg.WriteString(QStringLiteral("TimeFormat"), stored); });
    ReadSettings();
    QCOMPARE(AppOption.TimeFormat, timeFormat);
    QCOMPARE(AppOption.TimeOracle, oracle);
    // The conversion is also called directly, apart from the settings pass. If this passes and the
    // line before it fails, the fault lies in how the pass uses it.
    QCOMPARE(TimeFormatToOracle(timeFormat), oracle);
}

void tst_Settings::readOnlyValuesAreNeverWritten()
{
    kxtest::TempSettings tmp;
    put(kRoot, [](TkxRegistry &reg) {
        reg.WriteString(QStringLiteral("ExcelExt"), QStringLiteral(".xls"));
        reg.WriteString(QStringLiteral("CharacterSet"), QStringLiteral("EUC_JP"));
        // Stored as -1 and not as 1 so that a rewrite would show: the switch reads as true, and
        // writing true would leave 1 in its place.
        reg.WriteInteger(QStringLiteral("CLOB_TO_CHAR"), -1);
    });
    ReadSettings();
    QCOMPARE(AppOption.ExcelExt, QStringLiteral(".xls"));
    QCOMPARE(AppOption.CharacterSet, QStringLiteral("EUC_JP"));
    QVERIFY(AppOption.CLOB_TO_CHAR);
    // All three fields are changed after reading, so a pass that did write them would replace the
    // stored values.
    AppOption.ExcelExt = QStringLiteral(".xlsx");
    AppOption.CharacterSet = QStringLiteral("UTF8");
    AppOption.CLOB_TO_CHAR = false;
    WriteSettings();
    QCOMPARE(stored(kRoot, QStringLiteral("ExcelExt"))->text, QStringLiteral(".xls"));
    QCOMPARE(stored(kRoot, QStringLiteral("CharacterSet"))->text, QStringLiteral("EUC_JP"));
    // Still the bits of -1 in the unsigned field, neither 1 nor 0, so the value was not touched at
    // all.
    QCOMPARE(stored(kRoot, QStringLiteral("CLOB_TO_CHAR"))->dword, 0xFFFFFFFFu);
}

void tst_Settings::reserveRules()
{
    kxtest::TempSettings tmp;
    // The value names are the words; the text behind a name has no meaning and may be empty.
    put(areaKey(QStringLiteral("RESERVE")), [](TkxRegistry &reg) { reg.WriteString(QStringLiteral("SELECT"), QString()); });
    ReadSettings();
    // A single stored word is enough to hold back the default list: defaults apply only when the
    // key has no values.
    QCOMPARE(ReserveWordList.toStringList(), QStringList({"SELECT"}));  // no defaults added

    // A second set on top of the first, so that SELECT from above is not in the store when the
    // next words are read. The two end in reverse order at the end of the test.
    kxtest::TempSettings tmp2;
    put(areaKey(QStringLiteral("RESERVE")), [](TkxRegistry &reg) {
        for (const char *w : {"zeta", "Alpha", "beta"})
            reg.WriteString(QLatin1String(w), QStringLiteral("data is ignored"));
    });
    ReadSettings();
    QCOMPARE(ReserveWordList.toStringList(), QStringList({"Alpha", "beta", "zeta"}));  // sorted without case
}

void tst_Settings::reserveIsRewrittenWhole()
{
    kxtest::TempSettings tmp;
    ReadSettings();
    // One default word out and one new word in, so the number of words is the same as before.
    ReserveWordList.Delete(ReserveWordList.IndexOf(QStringLiteral("SELECT")));
    ReserveWordList.Add(QStringLiteral("MYWORD"));
    WriteSettings();
    const auto store = TkxSettingsStore::userStore();
    const QStringList names = store->valueNames(areaKey(QStringLiteral("RESERVE")));
    // The key was still empty before this write, so this check covers the content and the order
    // but not yet the removal of a stored word.
    QCOMPARE(names, ReserveWordList.toStringList());  // exactly the list, in list order
    QVERIFY(!names.contains(QStringLiteral("SELECT")));
    QCOMPARE(store->value(areaKey(QStringLiteral("RESERVE")), QStringLiteral("MYWORD"))->text, QString());
    // A word is stored as an empty text, and the type is checked so that it is not left behind as
    // a value of some other kind.
    QCOMPARE(store->value(areaKey(QStringLiteral("RESERVE")), QStringLiteral("MYWORD"))->type, TRegDataType::rdString);

    // Removing a word later takes it out of the store too.
    ReserveWordList.Delete(ReserveWordList.IndexOf(QStringLiteral("MYWORD")));
    // Now MYWORD is really in the store, so this second write has to delete its old value and not
    // only add the current ones.
    WriteSettings();
    QVERIFY(!store->value(areaKey(QStringLiteral("RESERVE")), QStringLiteral("MYWORD")));
    TkxSettingsStore disk(tmp.settingsFile());
    QVERIFY(!disk.value(areaKey(QStringLiteral("RESERVE")), QStringLiteral("MYWORD")));
    // The default count, less SELECT, plus MYWORD, less MYWORD again, which leaves one fewer than
    // the default count.
    QCOMPARE(disk.valueNames(areaKey(QStringLiteral("RESERVE"))).size(), DefaultReserveWordCount - 1);
}

// The expected results need no column of their own: a key that is kept has its values and its
// subkey, and a removed one has neither, so the flag answers each check.
void tst_Settings::editorDeletionRule_data()
{
    QTest::addColumn<bool>("hasCallOfDot");
    QTest::newRow("without CodeAssistCallOfDot: key and subkeys removed") << false;
    QTest::newRow("with CodeAssistCallOfDot: kept") << true;
}

void tst_Settings::editorDeletionRule()
{
    QFETCH(bool, hasCallOfDot);
    kxtest::TempSettings tmp;
    put(areaKey(QStringLiteral("EDITOR")), [&](TkxRegistry &reg) {
        reg.WriteInteger(QStringLiteral("FontSize"), 14);
        // The presence of this one value marks the key as current. Without it the whole key is
        // dropped on reading, however many other values it has.
        if (hasCallOfDot)
            reg.WriteInteger(QStringLiteral("CodeAssistCallOfDot"), 1);
    });
    put(areaKey(QStringLiteral("EDITOR\\SEARCH")),
        [](TkxRegistry &reg) { reg.WriteString(QStringLiteral("History0"), QStringLiteral("emp")); });
    // A key outside EDITOR as a control, to show that the removal stays within its own branch.
    put(areaKey(QStringLiteral("GUI\\MAIN")), [](TkxRegistry &reg) { reg.WriteInteger(QStringLiteral("Top"), 3); });
    FakeMainForm main;
    ReadSettings();
    TkxSettingsStore disk(tmp.settingsFile());
    QVERIFY(disk.keyExists(areaKey(QStringLiteral("EDITOR"))));  // created again
    // The subkey shares the fate of its parent, so the search history goes as well when the marker
    // is absent.
    QCOMPARE(disk.keyExists(areaKey(QStringLiteral("EDITOR\\SEARCH"))), hasCallOfDot);
    // Tells a key that was kept from one that was removed and made again, since the key itself
    // exists in both cases.
    QCOMPARE(disk.value(areaKey(QStringLiteral("EDITOR")), QStringLiteral("FontSize")).has_value(), hasCallOfDot);
    QVERIFY(disk.value(areaKey(QStringLiteral("GUI\\MAIN")), QStringLiteral("Top")));  // other keys untouched
    // Dropping the editor key must not cost the editor its word list, which comes from the RESERVE
    // area.
    QCOMPARE(main.prop->ReserveWordList().Count(), ReserveWordList.Count());
}

void tst_Settings::editorValues_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("no EDITOR key: the defaults") << false;
    QTest::newRow("stored values, clamped, survive a restart") << true;
}

void tst_Settings::editorValues()
{
    QFETCH(bool, stored);
    kxtest::TempSettings tmp;
    // Without this block the EDITOR key has no values, and the same checks then test the defaults.
    if (stored) {
        put(areaKey(QStringLiteral("EDITOR")), [](TkxRegistry &reg) {
            // Has to be among the values, or the deletion rule would discard the others before
            // they are read. Its being there is what counts: 0 serves as well as 1.
            reg.WriteInteger(QStringLiteral("CodeAssistCallOfDot"), 0);
            reg.WriteInteger(QStringLiteral("CodeAssistDelayTime"), 300);
            reg.WriteInteger(QStringLiteral("TabSize"), 5);
            reg.WriteInteger(QStringLiteral("RulerSize"), 12);
            reg.WriteInteger(QStringLiteral("WordWrap"), 1);
            reg.WriteInteger(QStringLiteral("WrapByte"), 120);
            reg.WriteInteger(QStringLiteral("ReserveBold"), 0);
            reg.WriteInteger(QStringLiteral("SelectBold"), 1);
            reg.WriteInteger(QStringLiteral("StrColor"), 128);
            reg.WriteInteger(QStringLiteral("HitBkColor"), 8421504);
            // Above the upper limit, to be lowered to 100 on reading.
            reg.WriteInteger(QStringLiteral("MarginLeft"), 150);
            reg.WriteString(QStringLiteral("FontName"), QStringLiteral("Mono X"));
            reg.WriteInteger(QStringLiteral("LBarVisible"), 0);
        });
    }
    // Runs once after the first read and again after the restart, so both have to give the same
    // result. The flag is captured by value and picks between the stored value and the default.
    auto check = [stored](TEditorProp *p) {
        QCOMPARE(p->Caret()->TabSpaceCount(), 4);  // 5 lowered to even; default 4
        QCOMPARE(p->Ruler()->GaugeRange(), 10);    // 12 clamped; default 10
        QCOMPARE(p->WordWrap(), stored);
        QCOMPARE(p->WrapOption()->WrapByte(), stored ? 120 : 200);
        // The stored 150 comes back as 100, and the default is 2.
        QCOMPARE(p->Margin()->Left(), stored ? 100 : 2);
        QCOMPARE(p->Font().family(), stored ? QStringLiteral("Mono X") : QStringLiteral("ＭＳ ゴシック"));
        QCOMPARE(p->Leftbar()->Visible(), !stored);
        // Style() is a set of flags, so the bold bit is masked out and compared alone. Reserved
        // words are bold by default and the stored 0 takes that away; for the selection in the
        // next line it is the other way round.
        QCOMPARE(bool(p->View()->Colors()->Reserve()->Style() & fsBold), !stored);
        QCOMPARE(bool(p->View()->Colors()->Select()->Style() & fsBold), stored);
        // ReserveBold and SelectBold are the only bold values stored above, so the hit colour has
        // to stay without bold in both rows. This would catch a bold value that lands on the wrong
        // item.
        QCOMPARE(bool(p->View()->Colors()->Hit()->Style() & fsBold), false);
        QCOMPARE(p->View()->Colors()->Str()->Color(), TColor(stored ? 128 : 255));
        QCOMPARE(p->View()->Colors()->Hit()->BkColor(), TColor(stored ? 8421504 : 65535));
        QCOMPARE(p->Marks()->SemiSpaceMark()->Color(), clNone);
        QVERIFY(!p->Marks()->SemiSpaceMark()->Visible());
        QCOMPARE(p->Leftbar()->ShowNumberMode(), nmLine);
        QVERIFY(!p->Imagebar()->Visible());
        QCOMPARE(p->ScrollBars(), ssBoth);
        QCOMPARE(p->View()->Brackets()->Count(), 1);  // block comments, added once
        // The bracket item has a colour object of its own, so it is compared with the comment
        // colour to show that block comments look like line comments.
        QCOMPARE(p->View()->Brackets()->BracketItems(0)->ItemColor()->Color(),
                 p->View()->Colors()->Comment()->Color());
        // On by default, and the stored value turns it off, which makes this the opposite of the
        // row's flag.
        QCOMPARE(CodeAssistOption.CodeAssistCallOfDot, !stored);
        QCOMPARE(CodeAssistOption.CodeAssistDelayTime, stored ? 300 : 800);
    };
    {
        // In a block of its own, so this form is gone and no longer the main form when the next
        // one takes its place.
        FakeMainForm main;
        ReadSettings();
        check(main.prop);
        // Called while the form is alive, because the editor values to be saved sit in its
        // settings object.
        WriteSettings();
    }
    const QString key = areaKey(QStringLiteral("EDITOR"));
    // Written in both rows, so a default also ends up in the store and is read from there by the
    // second pass.
    QCOMPARE(TkxSettingsStore::userStore()->value(key, QStringLiteral("WrapByte"))->dword, quint32(stored ? 120 : 200));
    QVERIFY(TkxSettingsStore::userStore()->value(key, QStringLiteral("SelectULine")).has_value());
    // Each colour item's five values, under the names stored files carry.
    for (const char *item : {"Comment", "Str", "Symbol", "Int", "Reserve", "Hit", "Select"})
        for (const char *value : {"Visible", "Color", "BkColor", "Bold", "ULine"})
            QVERIFY2(TkxSettingsStore::userStore()->value(key, QLatin1String(item) + QLatin1String(value)).has_value(),
                     item);
    // These options are global and outlive the form, so they would still hold the right values
    // from the first pass. Overwriting them makes the second check depend on what is read from the
    // store.
    CodeAssistOption.CodeAssistCallOfDot = true;
    CodeAssistOption.CodeAssistDelayTime = 1;
    FakeMainForm again;
    // The form is new, so its editor settings can only match if they came through the store.
    ReadSettings();
    check(again.prop);
    // Every editor takes the settings.
    TEditor editor;
    // An editor on its own, made without the form, takes over the shared settings by this call.
    again.prop->AssignTo(editor);
    QCOMPARE(editor.WordWrap(), stored);
    QCOMPARE(editor.Caret()->TabSpaceCount(), 4);
    QCOMPARE(editor.ReserveWordList().Count(), ReserveWordList.Count());
}

void tst_Settings::shortcutRoundTrip()
{
    kxtest::TempSettings tmp;
    put(areaKey(QStringLiteral("SHORTCUT")), [](TkxRegistry &reg) {
        // Value names are not the action names with the prefix cut off: ViewSQL belongs to
        // actViewSQL, but ObjectDelete belongs to actDelete and ObjectOpen to actOpen.
        // ShortcutNames holds the pairs.
        reg.WriteString(QStringLiteral("ViewSQL"), QStringLiteral("Ctrl+K"));
        reg.WriteString(QStringLiteral("EditFindPrev"), QString());        // empty: the built-in key stays
        reg.WriteString(QStringLiteral("ObjectDelete"), QStringLiteral("Blah+Q"));  // unreadable: no key
        // The modifiers may come in either order, and Enter is read as Key_Return, the main key,
        // not as the Enter key of the number pad.
        reg.WriteString(QStringLiteral("ObjectOpen"), QStringLiteral("Shift+Ctrl+Enter"));
        reg.WriteInteger(QStringLiteral("EditIndentF"), 5);               // mistyped: the built-in key stays
        // Uses the action name where the value name belongs, so it must find no action.
        reg.WriteString(QStringLiteral("actViewField"), QStringLiteral("Ctrl+T"));  // not a value name
    });
    {
        FakeMainForm main;
        ReadSettings();
        QCOMPARE(main.action("actViewSQL")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
        QCOMPARE(main.action("actEditFindPrev")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
        // Its built-in Delete key is gone: an unreadable text clears the key, unlike an empty one,
        // which leaves it alone.
        QCOMPARE(main.action("actDelete")->shortcut(), QKeySequence());
        QCOMPARE(main.action("actOpen")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
        QCOMPARE(main.action("actEditIndentF")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
        QCOMPARE(main.action("actViewField")->shortcut(), QKeySequence());
        // Stands for a key changed while the program runs; its action had none before, and nothing
        // was stored for it.
        main.action("actEditRename")->setShortcut(QKeySequence(Qt::Key_F2));
        WriteSettings();
    }
    const auto store = TkxSettingsStore::userStore();
    const QString key = areaKey(QStringLiteral("SHORTCUT"));
    // The store is looked at once the form is gone, so these are the texts that WriteSettings
    // left.
    QCOMPARE(store->value(key, QStringLiteral("ViewSQL"))->text, QStringLiteral("Ctrl+K"));
    QCOMPARE(store->value(key, QStringLiteral("ObjectDelete"))->text, QString());  // no key: empty text
    // A built-in key that was never stored is written too, so after the first exit the store lists
    // the keys in use and not only the changed ones.
    QCOMPARE(store->value(key, QStringLiteral("EditComment"))->text, QStringLiteral("Ctrl+-"));
    QCOMPARE(store->value(key, QStringLiteral("EditRename"))->text, QStringLiteral("F2"));
    // The mistyped number 5 has been replaced by the text of the key that stayed in force.
    QCOMPARE(store->value(key, QStringLiteral("EditIndentF"))->text, QStringLiteral("Ctrl+Shift+I"));
    // Every action's value exists; the two comparison actions are written before ToolOption.
    int count = 0;
    // Counts the table entries that have a value, which proves that none is left out even when its
    // action has no key.
    for (const TkxShortcutName &n : ShortcutNames)
        count += store->value(key, QLatin1String(n.valueName)).has_value() ? 1 : 0;
    QCOMPARE(count, ShortcutCount);

    // Read back on a new start: the same keys, including the cleared one
    // (empty text keeps the built-in key, so a cleared key does not survive).
    FakeMainForm again;
    ReadSettings();
    QCOMPARE(again.action("actViewSQL")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(again.action("actEditRename")->shortcut(), QKeySequence(Qt::Key_F2));
    // The store holds an empty text for it, and an empty text leaves the new form's own Delete key
    // in place.
    QCOMPARE(again.action("actDelete")->shortcut(), QKeySequence(Qt::Key_Delete));
}

void tst_Settings::areasRunInTheirOrder()
{
    kxtest::TempSettings tmp;
    // Filled by the handlers registered below, one entry per call, so the order of the entries is
    // the order of the calls.
    QStringList reads, writes;
    for (int i = 0; i < SettingsAreaCount; ++i) {
        const auto area = TkxSettingsArea(i);
        const QString name = SettingsAreaKeyName(area);
        // The handlers hold references to the two local lists, while the name is copied because it
        // ends with each turn of the loop.
        RegisterSettingsArea(
            area,
            [&reads, name](TkxRegistry &reg) {
                // Reads from whatever key the pass has open and puts the result after the area's
                // name. The two halves match only when the area's own key is open at that moment.
                reads << name + QLatin1Char('@') + reg.ReadString(QStringLiteral("Tag"));
            },
            [&writes, name](TkxRegistry &reg) {
                writes << name;
                reg.WriteInteger(QStringLiteral("Written"), 1);
            });
    }
    // Each area's key names its area, so a reader tells which key it has open
    // (the editor's key kept as current settings, not started afresh).
    for (int i = 0; i < SettingsAreaCount; ++i) {
        const QString name = SettingsAreaKeyName(TkxSettingsArea(i));
        put(areaKey(name), [&name](TkxRegistry &reg) {
            reg.WriteString(QStringLiteral("Tag"), name);
            // Without this marker the editor key would be removed before its handler runs, and the
            // Tag with it.
            if (name == QLatin1String("EDITOR"))
                reg.WriteBool(QStringLiteral("CodeAssistCallOfDot"), true);
        });
    }
    ReadSettings();
    WriteSettings();
    // The handlers are taken out before the comparisons, because a failed comparison returns at
    // once and would leave them pointing at lists that no longer exist.
    for (int i = 0; i < SettingsAreaCount; ++i)
        RegisterSettingsArea(TkxSettingsArea(i), nullptr, nullptr);
    QStringList expectedReads;
    QStringList expectedWrites;
    for (int i = 0; i < SettingsAreaCount; ++i) {
        const QString name = SettingsAreaKeyName(TkxSettingsArea(i));
        expectedReads << name + QLatin1Char('@') + name;  // each reader runs with its own key open
        // Reading follows the numbering of the areas and writing nearly does: RESERVE is left out
        // at its place and comes at the very end.
        if (TkxSettingsArea(i) != TkxSettingsArea::Reserve)
            expectedWrites << name;
    }
    expectedWrites << QStringLiteral("RESERVE");  // RESERVE after EDITOR when writing
    // Comparing whole lists covers the order, the number of calls and the open key at once; a
    // handler called twice would fail as well.
    QCOMPARE(reads, expectedReads);
    QCOMPARE(writes, expectedWrites);
    // Shows that a handler's write lands below its own area, here TEXTOUT, and in the next line at
    // the root for the area that is the root key.
    QVERIFY(stored(areaKey(QStringLiteral("TEXTOUT")), QStringLiteral("Written")));
    QVERIFY(stored(kRoot, QStringLiteral("Written")));
}

void tst_Settings::failingWriterStopsTheLaterAreas()
{
    kxtest::TempSettings tmp;
    ReadSettings();
    // Only a writer is given, and it throws on its first call, standing for a store that cannot be
    // written.
    RegisterSettingsArea(TkxSettingsArea::Loader, nullptr,
                         [](TkxRegistry &) { throw ERegistryException(QStringLiteral("disk full")); });
    // Its mark would show that the pass went on after the error; DB comes after Loader in the
    // order of writing.
    RegisterSettingsArea(TkxSettingsArea::DB, nullptr,
                         [](TkxRegistry &reg) { reg.WriteInteger(QStringLiteral("Written"), 1); });
    // A changed root value, to see whether work done before the error is kept.
    AppOption.SQLBuf = 123;
    // The error reaches the caller of WriteSettings and is not swallowed inside the pass.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, WriteSettings());
    // Taken out before the checks: the registrations are global, and the throwing writer would
    // otherwise break the next test if a check here failed and returned early.
    RegisterSettingsArea(TkxSettingsArea::Loader, nullptr, nullptr);
    RegisterSettingsArea(TkxSettingsArea::DB, nullptr, nullptr);
    TkxSettingsStore disk(tmp.settingsFile());
    // There is no rollback: areas written before the failing one keep their new values in the
    // file.
    QCOMPARE(disk.value(kRoot, QStringLiteral("SQLBuf"))->dword, 123u);  // areas before it are saved
    QVERIFY(!disk.value(areaKey(QStringLiteral("DB")), QStringLiteral("Written")));
    // The shared registry object must not be left with a key open after the error, or the next
    // pass would begin from that key.
    QVERIFY(!AppRegistry.HasOpenKey());
}

void tst_Settings::secondStartReadsBack()
{
    kxtest::TempSettings tmp;
    ReadSettings();
    // A number, a text, a switch and an enumeration, each set to something other than its default.
    AppOption.DataFontSize = 14;
    AppOption.ExcelDir = QStringLiteral("/data/excel/");
    AppOption.ShowDDL = true;
    AppOption.OpenMode = omData;
    WriteSettings();
    // Back to a fresh record, as in a new process, so the values checked below can only come from
    // the store.
    AppOption = TkxOption();
    ReadSettings();
    QCOMPARE(AppOption.DataFontSize, 14);
    QCOMPARE(AppOption.ExcelDir, QStringLiteral("/data/excel/"));
    QVERIFY(AppOption.ShowDDL);
    // omData is a valid ordinal, so it survives the range check that sends unknown numbers back to
    // omDefine.
    QCOMPARE(AppOption.OpenMode, omData);
}

// With the widgets module in use QTEST_MAIN creates a QApplication, which has to exist before
// FakeMainForm can make its QWidget.
QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
