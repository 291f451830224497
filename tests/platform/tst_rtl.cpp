// Run-time rules: string-list text, comma text and name=value entries, the
// sorted list's rules, TDateTime and format patterns, colours, shortcut texts.
#include "platform/rtl/colors.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxmodule.h"
#include "platform/rtl/shortcuts.h"
#include "platform/rtl/stringlist.h"

#include <QtTest>

// Run-time library rules, checked mostly from tables: a method ending in _data fills the rows, and
// the method it is named after runs once per row and fetches the columns by name. The column names
// and types declared in the one must therefore match the QFETCH lines of the other. List, date,
// colour and shortcut tests call the library functions directly and, where a value has two forms,
// convert it both ways. The class has no fields and each test builds its own lists and settings,
// so no test relies on another having run.
class tst_Rtl : public QObject
{
    Q_OBJECT

private slots:
    void listText_data();
    void listText();
    void listTextJoinsWithTrailingBreak();
    void sortedListRules();
    void indexOutOfRangeRaises();
    void updateBracketNotifiesOnce();

    void dateTimeConversion_data();
    void dateTimeConversion();
    void formatDateTime_data();
    void formatDateTime();

    void colorValues();

    void shortcutRoundTrip_data();
    void shortcutRoundTrip();
    void shortcutReading_data();
    void shortcutReading();
    void shortcutCodes_data();
    void shortcutCodes();

    void modulesOpenFromTheRunPath();
};

void tst_Rtl::listText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // No text means no lines, not one empty line.
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("one line, no break") << "a" << QStringList{"a"};
    // A break ends a line instead of opening a new one, and CR LF counts as one break, so two
    // breaks here give two lines.
    QTest::newRow("trailing CR LF adds no line") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("LF only") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("CR only") << "a\rb\r" << QStringList{"a", "b"};
    QTest::newRow("empty line kept") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
    // The first break ends "a" and the second ends an empty line, so one empty line remains, not
    // two.
    QTest::newRow("two breaks at end") << "a\n\n" << QStringList{"a", ""};
}

void tst_Rtl::listText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextToStringList(text), lines);
}

void tst_Rtl::listTextJoinsWithTrailingBreak()
{
    // Every line gets a CR LF, the last one too, whatever kind of break the text once had.
    QCOMPARE(StringListText({"a", "b"}), QStringLiteral("a\r\nb\r\n"));
    QCOMPARE(StringListText({}), QString());
    // The break keeps a list of one empty line apart from an empty list, whose text is empty.
    QCOMPARE(StringListText({""}), QStringLiteral("\r\n"));
    // An empty last line survives the round trip only through its break.
    QCOMPARE(TextToStringList(StringListText({"a", ""})), QStringList({"a", ""}));
}

void tst_Rtl::sortedListRules()
{
    TStringList list;
    list.AddStrings({"select", "FROM", "Where", "and"});
    list.Sort();  // the default comparison ignores case
    QCOMPARE(list.toStringList(), QStringList({"and", "FROM", "select", "Where"}));
    // Sort() orders the present lines once; it does not switch on the sorted state tested next.
    QVERIFY(!list.Sorted());

    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetDuplicates(dupIgnore);
    QCOMPARE(sorted.Add(QStringLiteral("b")), 0);
    // Add returns where the line landed: "A" sorts before "b", takes index 0 and moves "b" to 1.
    QCOMPARE(sorted.Add(QStringLiteral("A")), 0);
    QCOMPARE(sorted.Add(QStringLiteral("a")), 0);  // a duplicate (case ignored) is not added
    QCOMPARE(sorted.Count(), 2);
    // The search ignores case as well: "B" finds "b", now at index 1.
    QCOMPARE(sorted.IndexOf(QStringLiteral("B")), 1);
    // A sorted list chooses positions itself, so an insert at a position given by the caller
    // raises, even at a valid index.
    QVERIFY_THROWS_EXCEPTION(EStringListError, sorted.Insert(0, QStringLiteral("z")));
    // The duplicate rule may change while the list holds lines, and the next Add follows the new
    // one.
    sorted.SetDuplicates(dupError);
    QVERIFY_THROWS_EXCEPTION(EStringListError, sorted.Add(QStringLiteral("B")));
    sorted.SetDuplicates(dupAccept);
    sorted.Add(QStringLiteral("B"));
    // Two lines plus the accepted "B" make three, so the refused Insert and the refused Add left
    // nothing behind.
    QCOMPARE(sorted.Count(), 3);
}

void tst_Rtl::indexOutOfRangeRaises()
{
    TStringList list;
    list.Add(QStringLiteral("x"));
    // Caught by hand because the message is compared too; the throwing macro below checks only the
    // exception's type.
    try {
        (void)list.Strings(1);
        // Reached only if reading index 1 of a one-line list returned normally.
        QFAIL("no exception");
    } catch (const EStringListError &e) {
        QCOMPARE(e.message(), QStringLiteral("リストのインデックスが範囲を超えています"));
    }
    QVERIFY_THROWS_EXCEPTION(EStringListError, list.Delete(-1));
}

void tst_Rtl::updateBracketNotifiesOnce()
{
    TStringList list;
    int changes = 0;
    list.OnChange = [&changes] { ++changes; };
    list.BeginUpdate();
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    // Brackets nest: the inner EndUpdate must stay silent because the outer bracket is still open,
    // and the outer one then reports three additions as a single change.
    list.BeginUpdate();
    list.Add(QStringLiteral("c"));
    list.EndUpdate();
    QCOMPARE(changes, 0);
    list.EndUpdate();
    QCOMPARE(changes, 1);
    // Outside a bracket a change is reported at once.
    list.Add(QStringLiteral("d"));
    QCOMPARE(changes, 2);
    list.BeginUpdate();
    list.EndUpdate();  // nothing changed: nobody told
    QCOMPARE(changes, 2);
}

void tst_Rtl::dateTimeConversion_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QDateTime>("dateTime");
    // The value counts days from this date; the fraction is the time of day.
    QTest::newRow("epoch") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("noon next day") << 1.5 << QDateTime(QDate(1899, 12, 31), QTime(12, 0));
    QTest::newRow("2000-01-01") << 36526.0 << QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    // The whole part and the fraction are applied separately: -1 goes back to 29 December, then
    // 0.25 of a day goes forward to 06:00. Plain addition would give 18:00 on 28 December.
    QTest::newRow("negative: day back, time forward") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    // 3600000 ms is one hour and 1234 ms is 1.234 s, hence 01:00:01.234 after being divided by the
    // milliseconds of a day.
    QTest::newRow("milliseconds") << 45000.0 + (3600000.0 + 1234.0) / 86400000.0
                                  << QDateTime(QDate(2023, 3, 15), QTime(1, 0, 1, 234));
}

void tst_Rtl::dateTimeConversion()
{
    QFETCH(double, value);
    QFETCH(QDateTime, dateTime);
    // Compared exactly, so the fraction must land on the right millisecond although a double holds
    // it only approximately.
    QCOMPARE(DateTimeToQDateTime(value), dateTime);
    // 1e-9 of a day is about 0.09 ms, which allows rounding in the double but not an error of one
    // millisecond.
    QVERIFY(qAbs(QDateTimeToDateTime(dateTime) - value) < 1e-9);
}

void tst_Rtl::formatDateTime_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // 2024-03-05 (Tuesday) 14:07:09.045
    QTest::newRow("default date") << "yyyy/MM/dd" << "2024/03/05";
    QTest::newRow("default time, mm after HH is minutes") << "HH:mm:ss" << "14:07:09";
    QTest::newRow("nn minutes") << "hh:nn:ss" << "14:07:09";
    // The same letter m is the month here, since it follows the year and not an hour.
    QTest::newRow("no leading zeros") << "yy/m/d h:n:s" << "24/3/5 14:7:9";
    QTest::newRow("milliseconds") << "ss.zzz" << "09.045";
    // The marker turns the whole pattern to 12 hours, even for an hour written after it: 14
    // becomes 2. The test sets neither the words nor a locale, so the Japanese text comes from the
    // defaults.
    QTest::newRow("ampm uses the locale's words, 12 hours") << "ampm h:nn" << "午後 2:07";
    QTest::newRow("am/pm") << "h:nn am/pm" << "2:07 pm";
    QTest::newRow("A/P") << "hA/P" << "2P";
    QTest::newRow("quoted text") << "yyyy'年'm\"月\"" << "2024年3月";
    QTest::newRow("day and month names") << "ddd dddd mmm" << "火 火曜日 3月";
    // Expands to the short date, a blank and the long time, both from the patterns set in
    // formatDateTime().
    QTest::newRow("short date and long time") << "c" << "2024/03/05 14:07:09";
    // The hyphens are copied as they stand; the slash is what stands for the date separator, as
    // the last check of formatDateTime() shows.
    QTest::newRow("separators follow the settings") << "yyyy-MM-dd" << "2024-03-05";
}

void tst_Rtl::formatDateTime()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("yyyy/MM/dd");
    fs.LongTimeFormat = QStringLiteral("HH:mm:ss");
    const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    QCOMPARE(::FormatDateTime(format, dt, fs), expected);
    // The overload taking the day count must give the same text, down to the 45 milliseconds.
    QCOMPARE(::FormatDateTime(format, QDateTimeToDateTime(dt), fs), expected);
    // Changed only after the row's own comparisons, which expect the default separator.
    fs.DateSeparator = QLatin1Char('-');
    QCOMPARE(::FormatDateTime(QStringLiteral("yyyy/mm/dd"), dt, fs), QStringLiteral("2024-03-05"));
}

void tst_Rtl::colorValues()
{
    QCOMPARE(ColorToQColor(clRed), QColor(255, 0, 0));
    QCOMPARE(ColorToQColor(0xF3E9DE), QColor(0xDE, 0xE9, 0xF3));  // blue F3, green E9, red DE
    // Red is the lowest byte and blue the highest of the three, so the bytes come out reversed.
    QCOMPARE(QColorToColor(QColor(0x12, 0x34, 0x56)), TColor(0x563412));
    QVERIFY(!ColorToQColor(clNone).isValid());
    QVERIFY(!ColorToQColor(clDefault).isValid());
    // Both special values above become an invalid colour, but an invalid colour turns back into
    // clNone only, so clDefault does not survive the way there and back.
    QCOMPARE(QColorToColor(QColor()), clNone);
    // A system colour has FF in its top byte and its index in the low byte: 15 here, 8 below.
    QCOMPARE(clBtnFace, TColor(0xFF00000F));
    QCOMPARE(clWindowText, TColor(0xFF000008));
    QVERIFY(ColorToQColor(clWindow).isValid());  // a system colour resolves through the palette
    // Resolving must drop the FF mark, leaving only the three colour bytes.
    QCOMPARE(ColorToRGB(clWindow) & 0xFF000000, 0);
}

void tst_Rtl::shortcutRoundTrip_data()
{
    // Texts here must be in the form the writer produces, with modifiers in the order Ctrl, Shift,
    // Alt; other spellings belong in shortcutReading_data().
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Ctrl+S") << "Ctrl+S" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("Shift+F5") << "Shift+F5" << QKeySequence(Qt::SHIFT | Qt::Key_F5);
    QTest::newRow("Ctrl+Shift+F") << "Ctrl+Shift+F" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    // Only "+" separates the parts, so the minus is read as the key itself.
    QTest::newRow("Ctrl+- (minus key)") << "Ctrl+-" << QKeySequence(Qt::CTRL | Qt::Key_Minus);
    QTest::newRow("Del") << "Del" << QKeySequence(Qt::Key_Delete);
    QTest::newRow("F3") << "F3" << QKeySequence(Qt::Key_F3);
    QTest::newRow("Alt+PgDn") << "Alt+PgDn" << QKeySequence(Qt::ALT | Qt::Key_PageDown);
    // "Enter" reads as the main Return key, not as Qt::Key_Enter of the key pad.
    QTest::newRow("Ctrl+Shift+Alt+Enter") << "Ctrl+Shift+Alt+Enter"
                                          << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Return);
    QTest::newRow("F12") << "F12" << QKeySequence(Qt::Key_F12);
    QTest::newRow("Ctrl+0") << "Ctrl+0" << QKeySequence(Qt::CTRL | Qt::Key_0);
    QTest::newRow("none") << "" << QKeySequence();
}

void tst_Rtl::shortcutRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QKeySequence, keys);
    QCOMPARE(ShortCutToText(keys), text);
    QCOMPARE(TextToShortCut(text), keys);
}

// The integer form of the document files: both ways where the key has a
// code; a code of no key reads as none.
void tst_Rtl::shortcutCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("bothWays");
    // The low byte is the key and the high bits are modifiers: 0x4000 Ctrl, 0x2000 Shift, 0x8000
    // Alt. Here 0x4000 + 0x53 is Ctrl with S.
    QTest::newRow("Ctrl+S") << 0x4053 << QKeySequence(Qt::CTRL | Qt::Key_S) << true;
    QTest::newRow("Shift+F5") << 0x2074 << QKeySequence(Qt::SHIFT | Qt::Key_F5) << true;
    // All three modifiers, 0x8000 + 0x4000 + 0x2000, make 0xE000; 0x31 is the digit key.
    QTest::newRow("Ctrl+Shift+Alt+1") << 0xE031 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_1) << true;
    QTest::newRow("Del") << 0x2E << QKeySequence(Qt::Key_Delete) << true;
    QTest::newRow("F24") << 0x87 << QKeySequence(Qt::Key_F24) << true;
    QTest::newRow("Ctrl+minus key") << 0x40BD << QKeySequence(Qt::CTRL | Qt::Key_Minus) << true;
    QTest::newRow("none") << 0 << QKeySequence() << true;
    QTest::newRow("modifier without key") << 0x4000 << QKeySequence() << false;
    QTest::newRow("code of no key") << 0x40FF << QKeySequence() << false;
    // 0x1000 is none of the modifier bits, and the whole code is refused instead of being read as
    // a plain S.
    QTest::newRow("unknown flag bit") << 0x1053 << QKeySequence() << false;
    QTest::newRow("key pad Enter writes Enter") << 0x0D << QKeySequence(Qt::Key_Return) << true;
}

void tst_Rtl::shortcutCodes()
{
    QFETCH(int, code);
    QFETCH(QKeySequence, keys);
    QFETCH(bool, bothWays);
    QCOMPARE(CodeToShortCut(code), keys);
    // A refused code reads as the empty shortcut, which writes 0, so the original number cannot
    // come back.
    if (bothWays)
        QCOMPARE(ShortCutToCode(keys), code);
    // Key pad Enter shares the code of Return, 0x0D, so it is checked in the writing direction
    // only; reading gives Return.
    QCOMPARE(ShortCutToCode(QKeySequence(Qt::CTRL | Qt::Key_Enter)), 0x400D);
}

void tst_Rtl::shortcutReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("keys");
    // Reading only: the writer would put Ctrl first, so this text could not come back unchanged.
    QTest::newRow("modifiers in other order") << "Shift+Ctrl+F" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    QTest::newRow("lower case") << "ctrl+k" << QKeySequence(Qt::CTRL | Qt::Key_K);
    QTest::newRow("blanks around") << " Ctrl+K " << QKeySequence(Qt::CTRL | Qt::Key_K);
    // One unknown part voids the whole text; Ctrl is not kept alone.
    QTest::newRow("unknown key name") << "Ctrl+Banana" << QKeySequence();
    QTest::newRow("modifier only") << "Ctrl+" << QKeySequence();
    QTest::newRow("F0 is no key") << "F0" << QKeySequence();
    QTest::newRow("F25 is no key") << "F25" << QKeySequence();
    QTest::newRow("garbage") << "???" << QKeySequence();
}

void tst_Rtl::shortcutReading()
{
    QFETCH(QString, text);
    QFETCH(QKeySequence, keys);
    QCOMPARE(TextToShortCut(text), keys);
}

void tst_Rtl::modulesOpenFromTheRunPath()
{
    // Every program of the build finds the modules by file name alone.
    QString error;
    // Only the lookup is tested: the entry must be found, but it is not called.
    QVERIFY2(kxmodule::Entry<kxmodule::InternetConnectedFn>(kxmodule::NetModule, kxmodule::InternetConnectedName,
                                                           &error),
             qPrintable(error));
    QVERIFY2(kxmodule::Entry<kxmodule::CreatePointChartFn>(kxmodule::ChartModule, kxmodule::CreatePointChartName,
                                                          &error),
             qPrintable(error));
    // The module opens but lacks the entry, and the reason must name what was sought.
    QVERIFY(!kxmodule::EntryPoint(kxmodule::NetModule, "kxnet_NoSuchEntry", &error));
    QVERIFY(error.contains(QLatin1String("kxnet_NoSuchEntry")));
    // A module that is not there: no entry, the same reason every time.
    QString first, second;
    // Two fresh strings, so text left in `error` by the earlier lookups cannot pass for a reason.
    QVERIFY(!kxmodule::EntryPoint("kxnosuchmodule.so", "f", &first));
    QVERIFY(!kxmodule::EntryPoint("kxnosuchmodule.so", "f", &second));
    // Checked before the comparison, because two empty reasons would also be equal.
    QVERIFY(!first.isEmpty());
    QCOMPARE(second, first);
}

// Creates an application object before the tests run; the system colours need one for their
// palette.
QTEST_MAIN(tst_Rtl)
#include "tst_rtl.moc"
