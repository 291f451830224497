/*
 * Checks the file-name, value and text helpers and the ways the program writes its own files: the
 * WHERE history, ini files, documents, and outputs that replace an existing file. The pure helpers
 * are driven by tables, while the writing tests work on real files and look at content,
 * permissions and leftovers in the folder. Several helpers read the globals AppOption and
 * ScriptOption, which the tests set before calling; some restore them and others leave them
 * changed, so a new test should set what it needs. The tests share one temporary folder and use
 * separate names inside it.
 */
#include "core/backgroundrun.h"
#include "core/filehelpers.h"
#include "core/kxdoc.h"
#include "core/kxinifile.h"
#include "core/kxoption.h"
#include "core/replacingfile.h"
#include "core/tooloptions.h"
#include "core/wherehistory.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/processidentity.h"
#include "platform/rtl/workfiles.h"
#include "support/kxtestsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The mode bits of a file, 0 when it is not there.
mode_t modeOf(const QString &path)
{
    // stat follows links and also returns the file type, which the mask 07777 removes so that the
    // result can be compared with a plain mode such as 0600.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The hidden names in a folder: work files.
QStringList hiddenNames(const QString &folder)
{
    QStringList names;
    // QDir leaves out dot names unless Hidden is asked for. Folders are listed too, so that a
    // leftover of that kind would be noticed.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.startsWith(QLatin1Char('.')))
            names << name;
    // Sorted because callers compare the whole list with an expected one.
    names.sort();
    return names;
}

} // namespace


class tst_FileHelpers : public QObject
{
    Q_OBJECT

private slots:
    void validFileName_data();
    void validFileName();
    void uniqueFileName_data();
    void uniqueFileName();
    void uniqueFileNameNeverExisting();
    void knownFileExt_data();
    void knownFileExt();
    void trimBlanks();
    void shortDirName();
    void nvl_data();
    void nvl();
    void nvlDateTime();
    void defaultDateTimeText_data();
    void defaultDateTimeText();
    void ansiPosFrom_data();
    void ansiPosFrom();
    void textHelpers();
    void removeBlankLines();
    void blankLinesInsideQuotesStay_data();
    void blankLinesInsideQuotesStay();

    void whereHistorySaveAndLoad_data();
    void whereHistorySaveAndLoad();
    void whereHistoryKeepsOptionEncoding_data();
    void whereHistoryKeepsOptionEncoding();
    void whereHistoryEmptyNameTouchesNothing();
    void whereHistoryUnwritableFolderRaises();
    void iniFileReadsWhatItWrites();
    void replacedFileIsWholeOrUntouched_data();
    void replacedFileIsWholeOrUntouched();
    void replacedFileIsPrivateWhileWritten_data();
    void replacedFileIsPrivateWhileWritten();
    void deadRunsWorkFilesGoLiveOnesStay_data();
    void deadRunsWorkFilesGoLiveOnesStay();
    void largeIniFileReadsWhole();

private:
    // Removed with its content when the test object is destroyed. It lives across the test
    // methods, so files written by one are still there for the next.
    QTemporaryDir m_dir;
};

void tst_FileHelpers::validFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("valid");
    // Forbidden characters are removed and not replaced, so different names can end up the same:
    // "a/b:c*?.sql" and "abc.sql" both give "abc.sql".
    QTest::newRow("separators and wildcards") << "a/b:c*?.sql" << "abc.sql";
    QTest::newRow("all forbidden") << "<>\"|\\x" << "x";
    QTest::newRow("japanese kept") << QStringLiteral("受注.明細.ini") << QStringLiteral("受注.明細.ini");
}

void tst_FileHelpers::validFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, valid);
    QCOMPARE(ValidFileName(name), valid);
}

// The number goes before the extension, or at the end when there is none, starts at 01, and rises
// until a free name is found.
void tst_FileHelpers::uniqueFileName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unique");
    QTest::newRow("free") << QStringList{} << "report.xlsx" << "report.xlsx";
    QTest::newRow("taken") << QStringList{"report.xlsx"} << "report.xlsx" << "report01.xlsx";
    QTest::newRow("three taken")
        << QStringList{"report.xlsx", "report01.xlsx", "report02.xlsx", "report03.xlsx"} << "report.xlsx" << "report04.xlsx";
    QTest::newRow("no extension") << QStringList{"dump"} << "dump" << "dump01";
}

void tst_FileHelpers::uniqueFileName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QString, unique);
    QTemporaryDir dir;
    for (const QString &e : existing) {
        QFile f(dir.filePath(e));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(GetUniqueFileName(dir.filePath(name)), dir.filePath(unique));
}

void tst_FileHelpers::uniqueFileNameNeverExisting()
{
    QTemporaryDir dir;
    QStringList names{QStringLiteral("a.csv")};
    // Together with a.csv this takes the plain name and the two-digit numbers 01 to 99. The search
    // must then go on to a100.csv and not give up or hand back a name in use.
    for (int i = 1; i <= 99; ++i)
        names.append(QStringLiteral("a%1.csv").arg(i, 2, 10, QLatin1Char('0')));
    for (const QString &n : names) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString unique = GetUniqueFileName(dir.filePath(QStringLiteral("a.csv")));
    QVERIFY(!QFileInfo::exists(unique));
    QCOMPARE(unique, dir.filePath(QStringLiteral("a100.csv")));
}

void tst_FileHelpers::knownFileExt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    // The extension is compared without regard to case, and a Windows path is understood on other
    // platforms too.
    QTest::newRow("windows path upper case") << "C:\\x\\A.SQL" << true;
    QTest::newRow("macro") << "/tmp/keys.kxmcr" << true;
    QTest::newRow("markdown") << "notes.md" << false;
    QTest::newRow("no extension") << "README" << false;
    // Just the last part of the path counts: the folder ends in .sql, but the file itself has no
    // extension.
    QTest::newRow("dot in folder only") << "/tmp/a.sql/readme" << false;
}

void tst_FileHelpers::knownFileExt()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QCOMPARE(HasKnownFileExt(name), known);
}

void tst_FileHelpers::trimBlanks()
{
    QCOMPARE(TrimBlanks(QStringLiteral("\t\r\n a b \n")), QStringLiteral("a b"));
    // A form feed is not among the blanks removed, which sets this apart from QString::trimmed.
    QCOMPARE(TrimBlanks(QStringLiteral("\fa")), QStringLiteral("\fa"));
}

// The result ends in exactly one slash whether or not the input had one, so a file name can be
// appended directly. A folder that does not exist gives an empty string, as an empty input does.
void tst_FileHelpers::shortDirName()
{
    QTemporaryDir dir;
    QCOMPARE(GetShortDirName(dir.path()), QDir(dir.path()).absolutePath() + QLatin1Char('/'));
    QCOMPARE(GetShortDirName(dir.path() + QStringLiteral("/")), GetShortDirName(dir.path()));
    QCOMPARE(GetShortDirName(dir.filePath(QStringLiteral("missing"))), QString());
    QCOMPARE(GetShortDirName(QString()), QString());
}

void tst_FileHelpers::nvl_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<double>("asFloat");
    // A null and an unassigned value are treated differently: the typed null gives the default, 5
    // here, while an unassigned QVariant counts as zero.
    QTest::newRow("null") << QVariant(QMetaType(QMetaType::Int)) << 5 << 5.0;
    QTest::newRow("text") << QVariant(QStringLiteral("abc")) << 5 << 5.0;
    QTest::newRow("unassigned") << QVariant() << 0 << 0.0;
    QTest::newRow("number text") << QVariant(QStringLiteral(" 12 ")) << 12 << 12.0;
    // Halves round to the even neighbour, so 2.5 becomes 2 and not 3.
    QTest::newRow("half to even") << QVariant(2.5) << 2 << 2.5;
    // True is -1 as an integer but 1.0 as a floating-point number.
    QTest::newRow("true") << QVariant(true) << -1 << 1.0;
    // 2 to the power of 40 does not fit in an int, so NvlInt falls back to the default instead of
    // cutting off bits; a double holds it exactly.
    QTest::newRow("too large") << QVariant(qlonglong(1) << 40) << 5 << double(qlonglong(1) << 40);
}

void tst_FileHelpers::nvl()
{
    QFETCH(QVariant, value);
    QFETCH(int, asInt);
    QFETCH(double, asFloat);
    QCOMPARE(NvlInt(value, 5), asInt);
    QCOMPARE(NvlFloat(value, 5.0), asFloat);
}

void tst_FileHelpers::nvlDateTime()
{
    const QDateTime def(QDate(2001, 2, 3), QTime(4, 5, 6));
    QCOMPARE(NvlDateTime(QVariant(QMetaType(QMetaType::QDateTime)), def), def);
    QCOMPARE(NvlDateTime(QVariant(QStringLiteral("nonsense")), def), def);
    // Unassigned again counts as zero and not as null, and day zero of this date count is 30
    // December 1899.
    QCOMPARE(NvlDateTime(QVariant(), def), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    const QDateTime v(QDate(2020, 1, 2), QTime(3, 4));
    QCOMPARE(NvlDateTime(QVariant(v), def), v);
    // IfVariant picks between two values of different types and keeps the type of the one chosen.
    QCOMPARE(IfVariant(true, 1, QStringLiteral("b")), QVariant(1));
    QCOMPARE(IfVariant(false, 1, QStringLiteral("b")), QVariant(QStringLiteral("b")));
}

void tst_FileHelpers::defaultDateTimeText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("yyyy/MM/dd") << "yyyy/MM/dd" << "2000/01/01 00:00:00";
    QTest::newRow("yy/MM/dd") << "yy/MM/dd" << "00/01/01 00:00:00";
    QTest::newRow("MM/dd/yy") << "MM/dd/yy" << "01/01/00 00:00:00";
    QTest::newRow("dd/MM/yy") << "dd/MM/yy" << "01/01/00 00:00:00";
    QTest::newRow("MM/dd/yyyy") << "MM/dd/yyyy" << "01/01/2000 00:00:00";
    QTest::newRow("dd/MM/yyyy") << "dd/MM/yyyy" << "01/01/2000 00:00:00";
    // A format outside the known ones falls back to the order year, month, day with slashes.
    QTest::newRow("other") << "yyyy-MM-dd" << "2000/01/01 00:00:00";
}

void tst_FileHelpers::defaultDateTimeText()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    const QString saved = AppOption.DateFormat;
    AppOption.DateFormat = format;
    const QString shown = GetDefaultDateTimeText();
    // Restored before the comparison, because a failing QCOMPARE returns from the method and would
    // leave the changed format to later tests.
    AppOption.DateFormat = saved;
    QCOMPARE(shown, text);
}

void tst_FileHelpers::ansiPosFrom_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("pos");
    // The start is the last position already dealt with, so the search begins one after it: from 1
    // the first "a" of "abca" is passed over and 4 is returned, from 0 it is found at 1. Zero as a
    // result means not found.
    QTest::newRow("after start") << "a" << "abca" << 1 << 4;
    QTest::newRow("from the first") << "a" << "abca" << 0 << 1;
    QTest::newRow("not found") << "x" << "abca" << 0 << 0;
    QTest::newRow("past the end") << "a" << "abca" << 5 << 0;
    QTest::newRow("empty sub") << "" << "abca" << 0 << 0;
    // The emoji takes units 1 and 2, so a start of 1 falls between its halves. The result still
    // counts UTF-16 units, which puts the letter at 3.
    QTest::newRow("not inside a pair") << "a" << (QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("a")) << 1 << 3;
}

void tst_FileHelpers::ansiPosFrom()
{
    QFETCH(QString, sub);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, pos);
    QCOMPARE(AnsiPosFrom(sub, text, start), pos);
}

void tst_FileHelpers::textHelpers()
{
    // Both ends are 1-based and included, so 2 to 4 gives three characters. An end before the
    // start gives an empty string.
    QCOMPARE(CopyRange(QStringLiteral("abcdef"), 2, 4), QStringLiteral("bcd"));
    QCOMPARE(CopyRange(QStringLiteral("abcdef"), 4, 3), QString());
    QVERIFY(StrInArray(QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(!StrInArray(QStringLiteral("B"), {QStringLiteral("a"), QStringLiteral("b")}));
}

void tst_FileHelpers::removeBlankLines()
{
    QStringList lines{QStringLiteral("a"), QString(), QStringLiteral("  "), QString(), QStringLiteral("b")};
    QStringList kept = lines;
    // The second argument decides when it is given; without it, ScriptOption.NullLine does. The
    // list must come back unchanged in both cases where the answer is false.
    RemoveBlankLines(kept, false);
    QCOMPARE(kept, lines);
    ScriptOption.NullLine = false;
    RemoveBlankLines(kept);
    QCOMPARE(kept, lines);
    ScriptOption.NullLine = true;
    RemoveBlankLines(lines);
    // A line counts as blank just when it is empty, so the one made of two spaces stays.
    QCOMPARE(lines, (QStringList{QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("b")}));
}

void tst_FileHelpers::blankLinesInsideQuotesStay_data()
{
    // Lines joined by "|" for the table; an empty line is "||".
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("between statements")
        << "CREATE TABLE t (a int)||;||COMMENT ON TABLE t IS 'x'|;" << "CREATE TABLE t (a int)|;|COMMENT ON TABLE t IS 'x'|;";
    // The empty line is part of the comment's text, so removing it would store a different value
    // in the database.
    QTest::newRow("in a literal") << "COMMENT ON TABLE t IS 'one||two'|;" << "COMMENT ON TABLE t IS 'one||two'|;";
    QTest::newRow("in a quoted name") << "CREATE TABLE \"a||b\" (c int)||;" << "CREATE TABLE \"a||b\" (c int)|;";
    // One script shows both rules at once: the empty line after BEGIN is layout and goes, though
    // it stands between dollar quotes, while the one inside the literal is part of the returned
    // value and stays.
    QTest::newRow("routine body: its own lines go, its literal's stay")
        << "CREATE FUNCTION f() RETURNS text AS $function$|BEGIN||  RETURN 'top||bottom';|END $function$||;"
        << "CREATE FUNCTION f() RETURNS text AS $function$|BEGIN|  RETURN 'top||bottom';|END $function$|;";
    QTest::newRow("in a dollar-quoted literal") << "SELECT $x$a||b$x$||;" << "SELECT $x$a||b$x$|;";
    // An empty line inside a comment changes no value, so it goes like other layout.
    QTest::newRow("in a comment") << "/* a||b */|SELECT 1;" << "/* a|b */|SELECT 1;";
}

// The option drops empty lines of the layout, never a line that is part of a
// value: a literal or quoted name would not be the same afterwards.
void tst_FileHelpers::blankLinesInsideQuotesStay()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    // Splitting keeps empty parts, so "a||b" becomes the three lines "a", "" and "b"; joining with
    // the same sign turns the result back into the table's form.
    QStringList lines = script.split(QLatin1Char('|'));
    RemoveBlankLines(lines, true);
    QCOMPARE(lines.join(QLatin1Char('|')), expected);
}

void tst_FileHelpers::whereHistorySaveAndLoad_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("loaded");
    // The file keeps at most 20 entries, and it is the first ones of the list that stay, so
    // callers should put the most recent first.
    QTest::newRow("25 lines keep 20") << 0 << 25 << 20;
    QTest::newRow("3 over 10 drop the rest") << 10 << 3 << 3;
    QTest::newRow("0 over 5 empty") << 5 << 0 << 0;
}

void tst_FileHelpers::whereHistorySaveAndLoad()
{
    QFETCH(int, before);
    QFETCH(int, saved);
    QFETCH(int, loaded);
    // Nothing creates this nested folder beforehand, so saving has to make it.
    AppOption.TempDir = m_dir.filePath(QStringLiteral("work/temp/"));
    AppOption.Encoding = 2;
    const QString schema = QStringLiteral("public");
    const QString name = QStringLiteral("Orders");
    QStringList old;
    for (int i = 0; i < before; ++i)
        old.append(QStringLiteral("old = %1").arg(i));
    // An older history is written first, to show that a shorter one replaces it completely. With
    // 10 old and 3 new entries, old keys 03 to 09 must not come back.
    SaveWhereHistory(schema, name, old);
    QStringList lines;
    for (int i = 0; i < saved; ++i)
        lines.append(QStringLiteral("id = %1").arg(i));
    SaveWhereHistory(schema, name, lines);
    // Loading has to replace what the list holds and not add to it.
    QStringList back{QStringLiteral("junk")};
    LoadWhereHistory(schema, name, back);
    QCOMPARE(back, lines.mid(0, loaded));
    // The file is read once more as a plain ini file, to fix its layout: a WHERE section with
    // two-digit keys counting from 00. Reading through LoadWhereHistory alone would not notice a
    // changed format.
    const TkxIniFile ini(WhereHistoryFileName(AppOption.TempDir, schema, name), GetOptionEncoding());
    QCOMPARE(ini.ReadSection(QStringLiteral("WHERE")).size(), loaded);
    if (loaded)
        QCOMPARE(ini.ReadString(QStringLiteral("WHERE"), QStringLiteral("00")), lines[0]);
}

void tst_FileHelpers::whereHistoryKeepsOptionEncoding_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QByteArray>("start");
    // The length of 14 ends the compared part after the first kanji: 7 bytes for the section, 2
    // for the line end, 3 for the key and its sign, and 2 for the character. ANSI has no
    // byte-order mark, while the UTF-8 and UTF-16 rows expect one.
    QTest::newRow("ansi") << 0 << QByteArray("[WHERE]\r\n00=\x96\xBC\x91\x4F", 14);
    QTest::newRow("utf8") << 2 << QByteArray("\xEF\xBB\xBF[WHERE]\r\n00=\xE5\x90\x8D");
    QTest::newRow("utf16le") << 3 << QByteArray("\xFF\xFE[\0W\0", 6);
    QTest::newRow("utf7") << 1 << QByteArray(); // seven-bit bytes only, checked below
}

void tst_FileHelpers::whereHistoryKeepsOptionEncoding()
{
    QFETCH(int, option);
    QFETCH(QByteArray, start);
    AppOption.TempDir = m_dir.filePath(QStringLiteral("enc%1").arg(option));
    AppOption.Encoding = option;
    // Empty entries in the middle are skipped, the order of the rest is kept.
    const QStringList lines{QStringLiteral("名前 = 'x'"), QString(), QStringLiteral("b > 1")};
    // A percent sign as schema and table name checks that names are put into the file name
    // literally and are not taken for a place marker.
    SaveWhereHistory(QStringLiteral("%"), QStringLiteral("%"), lines);
    QFile f(WhereHistoryFileName(AppOption.TempDir, QStringLiteral("%"), QStringLiteral("%")));
    QVERIFY(f.fileName().endsWith(QLatin1String("%.%.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // An empty start marks the UTF-7 row. Its bytes are checked for being seven-bit and are then
    // decoded, so the test does not depend on how the encoder splits its runs; the decoded text
    // must start right at the section, without a mark.
    if (start.isEmpty()) {
        for (char c : bytes)
            QVERIFY(uchar(c) < 0x80);
        QVERIFY(TkxEncoding(TkxEncodingKind::Utf7).decode(bytes).startsWith(QStringLiteral("[WHERE]\r\n00=名前")));
    } else {
        QVERIFY2(bytes.startsWith(start), bytes.toHex().constData());
    }
    QStringList back;
    LoadWhereHistory(QStringLiteral("%"), QStringLiteral("%"), back);
    QCOMPARE(back, (QStringList{lines[0], lines[2]}));
}

// Without a table name there is no history: loading still empties the list, so that entries of
// another table do not linger, and saving writes no file.
void tst_FileHelpers::whereHistoryEmptyNameTouchesNothing()
{
    AppOption.TempDir = m_dir.filePath(QStringLiteral("never"));
    QStringList lines{QStringLiteral("x")};
    LoadWhereHistory(QStringLiteral("s"), QString(), lines);
    QVERIFY(lines.isEmpty());
    SaveWhereHistory(QStringLiteral("s"), QString(), {QStringLiteral("x")});
    QVERIFY(QDir(AppOption.TempDir).entryList(QDir::Files).isEmpty());
}

void tst_FileHelpers::whereHistoryUnwritableFolderRaises()
{
    // An ordinary file stands where a folder is needed, so creating the path fails even for a user
    // whom permission bits would not stop.
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppOption.TempDir = m_dir.filePath(QStringLiteral("blocker/sub/"));
    QVERIFY_THROWS_EXCEPTION(Exception, SaveWhereHistory(QStringLiteral("s"), QStringLiteral("t"), {QStringLiteral("x")}));
}

void tst_FileHelpers::replacedFileIsWholeOrUntouched_data()
{
    QTest::addColumn<int>("end"); // 0 committed, 1 cancelled, 2 dropped unfinished
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("committed") << 0 << QByteArray("new text");
    QTest::newRow("cancelled") << 1 << QByteArray("old text");
    QTest::newRow("dropped") << 2 << QByteArray("old text");
}

// A replaced file is the new one whole or the old one as it was, with the
// old one's permissions, and nothing is left beside it.
void tst_FileHelpers::replacedFileIsWholeOrUntouched()
{
    QFETCH(int, end);
    QFETCH(QByteArray, after);
    const QString folder = m_dir.filePath(QStringLiteral("replace%1").arg(end));
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/出力.csv");
    {
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old text");
    }
    const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    // Owner read and write plus group read, a combination that is checked again after the
    // replacement to show that it was carried over.
    QVERIFY(QFile::setPermissions(name, permissions));
    {
        TkxReplacingFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name reported is the final one, not that of the work file being written.
        QCOMPARE(file.fileName(), name);
        QCOMPARE(file.write("new text"), qint64(8));
        if (end == 1)
            file.cancelWriting();
        // After a cancel, commit must return false and leave the old file. The dropped case never
        // calls it, so the destructor has to clean up when the block ends.
        if (end != 2)
            QCOMPARE(file.commit(), end == 0);
        // Counted while the object still exists: the unfinished write has the old file and its
        // work file side by side, while a commit, successful or cancelled, has already left a
        // single file.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), end == 2 ? 2 : 1);
    }
    QFile read(name);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), after);
    // Qt reports the rights of the current user in separate bits, 0x0700, which depend on who runs
    // the test. The mask keeps the owner, group and other bits.
    const int ownerGroupOther = 0xF077; // without the bits of the user running the test
    QCOMPARE(int(QFileInfo(name).permissions()) & ownerGroupOther, int(permissions) & ownerGroupOther);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("出力.csv")});

    // A folder that is not there: the open says why, and nothing is made.
    TkxReplacingFile nowhere(folder + QStringLiteral("/missing/x.csv"));
    QVERIFY(!nowhere.open(QIODevice::WriteOnly));
    QVERIFY(!nowhere.errorString().isEmpty());

    // A link is written through: it stays a link, the file it names is replaced.
    const QString link = folder + QStringLiteral("/link.csv");
    QVERIFY(QFile::link(name, link));
    TkxReplacingFile through(link);
    QVERIFY(through.open(QIODevice::WriteOnly));
    QCOMPARE(through.write("through"), qint64(7));
    QVERIFY(through.commit());
    QVERIFY(QFileInfo(link).isSymLink());
    // Closed and opened again by name, because the handle from before would still refer to the
    // file that has been replaced.
    read.close();
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), QByteArray("through"));
}

void tst_FileHelpers::replacedFileIsPrivateWhileWritten_data()
{
    QTest::addColumn<int>("oldMode"); // 0: no old file
    QTest::addColumn<bool>("background"); // SaveFileNow, else TkxReplacingFile
    QTest::newRow("private file replaced") << 0600 << false;
    QTest::newRow("shared file replaced") << 0644 << false;
    QTest::newRow("new file") << 0 << false;
    QTest::newRow("private file saved in the background") << 0600 << true;
}

// What is written over a private file is private from the first byte: the
// work file is 0600 while it is written, and takes the old file's mode (or a
// new file's) only as it takes its place.
void tst_FileHelpers::replacedFileIsPrivateWhileWritten()
{
    QFETCH(int, oldMode);
    QFETCH(bool, background);
    // The mode and the flag are both part of the folder name, since two rows share the mode 0600
    // and must not find each other's files.
    const QString folder = m_dir.filePath(QStringLiteral("private%1%2").arg(oldMode).arg(background));
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/out.csv");
    if (oldMode) {
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Set explicitly, because the mode of a newly created file depends on the umask of whoever
        // runs the test.
        QVERIFY(::chmod(QFile::encodeName(name).constData(), mode_t(oldMode)) == 0);
    }
    // The old file's mode is expected to carry over; without an old file, it is the mode an
    // ordinary new file would get.
    const mode_t expected = oldMode ? mode_t(oldMode) : NewFileMode();
    if (background) {
        // The bytes pass through the work file; the saved file is checked.
        const TkxFileSaved saved = SaveFileNow({name, QByteArray("secret"), {}});
        QVERIFY2(saved.Saved, qPrintable(saved.Error));
    } else {
        TkxReplacingFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("secret"), qint64(6));
        // Pushes the buffered bytes out, so that the mode is read while the work file really holds
        // the content.
        QVERIFY(file.flush());
        // Work files are hidden names beside the target, which is how this one is found without
        // knowing its random part. Exactly one must exist before the commit and none after it.
        const QStringList work = hiddenNames(folder);
        QCOMPARE(work.size(), 1);
        QCOMPARE(modeOf(folder + QLatin1Char('/') + work.first()), mode_t(0600));
        QVERIFY(file.commit());
    }
    QCOMPARE(modeOf(name), expected);
    QCOMPARE(hiddenNames(folder), QStringList());
}

void tst_FileHelpers::deadRunsWorkFilesGoLiveOnesStay_data()
{
    QTest::addColumn<int>("by"); // 0 a replaced output, 1 a background save, 2 the start, 3 a document
    QTest::newRow("replaced output") << 0;
    QTest::newRow("background save") << 1;
    QTest::newRow("start of the program") << 2;
    QTest::newRow("document written") << 3;
}

// A work file of a program ended by a kill (its process gone, or its id given
// to another process since) goes before the next write into its folder, and
// at start in the program's own folders; one of a program still running stays.
void tst_FileHelpers::deadRunsWorkFilesGoLiveOnesStay()
{
    QFETCH(int, by);
    const qint64 deadPid = kxtest::endedProcessId();
    const qint64 pid = QCoreApplication::applicationPid();
    // A process id can be given out again, so a work file's owner is identified by id and start
    // time together.
    const qint64 started = ProcessStartTime(pid);
    QVERIFY(deadPid > 0 && started > 0);
    // Builds a work file name: a dot, the target's name, "kx" with the process id, the start time,
    // and a random part. It must follow the format the program uses, or the clean-up would not
    // recognise the files.
    const auto work = [](qint64 id, qint64 start, const char *random) {
        return QStringLiteral(".out.csv.kx%1.%2-%3").arg(id).arg(start).arg(QLatin1String(random));
    };
    // Two kinds of dead owner: a process that has ended, where the start time no longer matters,
    // and this process's own id with a start time one lower, as if an earlier process had held the
    // id.
    const QStringList dead{work(deadPid, 4711, "a1b2c3"), work(pid, started - 1, "q9r8s7")};
    // Two names that must stay: one that belongs to this running process, and one without the id
    // part, which does not say who owns it and may come from another program.
    QStringList kept{work(pid, started, "live01"), QStringLiteral(".out.csv.a1b2c3~")};
    kept.sort();

    const QString folder = m_dir.filePath(QStringLiteral("dead%1").arg(by));
    QVERIFY(QDir().mkpath(folder));
    // The files are placed before the write under test, so the clean-up has to happen as part of
    // that operation.
    for (const QString &name : dead + kept) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half an output");
    }
    const QString name = folder + QStringLiteral("/out.csv");
    if (by == 0) {
        TkxReplacingFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("whole"), qint64(5));
        QVERIFY(file.commit());
    } else if (by == 1) {
        const TkxFileSaved saved = SaveFileNow({name, QByteArray("whole"), {}});
        QVERIFY2(saved.Saved, qPrintable(saved.Error));
    } else if (by == 3) {
        TKxDocElement content;
        content.Name = QStringLiteral("COMMAND");
        content.Set(QStringLiteral("SQL"), QStringLiteral("select 1"));
        QString error;
        // Folder, name and extension are put together to out.csv, so the document lands on the
        // same target as in the other cases. It is read back to show that the clean-up did not
        // harm the write.
        QVERIFY2(WriteKxDoc(folder, QStringLiteral("out"), QStringLiteral(".csv"), content, &error), qPrintable(error));
        const TKxDocFile read = ReadKxDoc(name, QStringLiteral("COMMAND"));
        QVERIFY(read.Content);
        QCOMPARE(read.Content->Text(QStringLiteral("SQL")), QStringLiteral("select 1"));
    } else {
        const QString savedTempDir = AppOption.TempDir;
        // The start-up clean-up takes no folder argument but works on the program's own folders,
        // so the temporary folder is pointed at the test's folder for the call and then put back.
        AppOption.TempDir = folder + QLatin1Char('/');
        RemoveDeadOwnWorkFiles();
        AppOption.TempDir = savedTempDir;
    }
    // The exact comparison covers both directions: dead files are gone, the two others remain, and
    // the operation left no work file of its own.
    QCOMPARE(hiddenNames(folder), kept);
}

void tst_FileHelpers::iniFileReadsWhatItWrites()
{
    const QString file = m_dir.filePath(QStringLiteral("grid.ini"));
    {
        TkxIniFile ini(file, TkxEncoding(TkxEncodingKind::Ansi));
        ini.WriteString(QStringLiteral("Columns"), QStringLiteral("名前"), QStringLiteral("120"));
        ini.WriteInteger(QStringLiteral("Columns"), QStringLiteral("id"), 40);
        // The value has outer blanks and an equals sign inside. Both must survive, so a line may
        // be split at its first equals sign only and the value must not be trimmed.
        ini.WriteString(QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral(" spaced = value "));
        ini.UpdateFile();
    }
    // Replaced whole: no temporary file is left beside it.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("grid.ini*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("grid.ini")});
    // Sections are written in the order they were made.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = TkxEncoding(TkxEncodingKind::Ansi).decode(written.readAll());
    QVERIFY2(text.startsWith(QStringLiteral("[Columns]\r\n")) && text.contains(QStringLiteral("\r\n[Other]\r\n")),
             qPrintable(text));
    const TkxIniFile ini(file, TkxEncoding(TkxEncodingKind::Ansi));
    // Sections and keys are found without regard to case, but are listed in the spelling and order
    // in which they were written.
    QCOMPARE(ini.ReadSection(QStringLiteral("columns")), (QStringList{QStringLiteral("名前"), QStringLiteral("id")}));
    QCOMPARE(ini.ReadInteger(QStringLiteral("COLUMNS"), QStringLiteral("ID"), 0), 40);
    QCOMPARE(ini.ReadString(QStringLiteral("Other"), QStringLiteral("k")), QStringLiteral(" spaced = value "));
    QCOMPARE(ini.ReadString(QStringLiteral("Other"), QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    // A byte-order mark in the file wins over the encoding asked for.
    const QString bom = m_dir.filePath(QStringLiteral("bom.ini"));
    QFile f(bom);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file starts with the UTF-8 mark and is opened as ANSI below. Read as code page 932, the
    // three bytes E5 90 8D would not give the expected character. The lines end in a bare LF,
    // which has to be accepted besides CR LF.
    f.write(QByteArray("\xEF\xBB\xBF[A]\nk=\xE5\x90\x8D\n"));
    f.close();
    QCOMPARE(TkxIniFile(bom, TkxEncoding(TkxEncodingKind::Ansi)).ReadString(QStringLiteral("A"), QStringLiteral("k")),
             QStringLiteral("名"));
}

// An ini file of 80,000 keys in one section and 40,000 sections (it once took
// 18 s while every key was looked up in a row: bench_growth measures how
// reading grows) reads whole, a repeated key keeping its later value, and
// takes a deletion.
void tst_FileHelpers::largeIniFileReadsWhole()
{
    const QString file = m_dir.filePath(QStringLiteral("large.ini"));
    {
        QByteArray text = "[Big]\r\n";
        for (int i = 0; i < 80000; ++i)
            text += "Key" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\r\n";
        // Differs in case from Key7 written above, so it must be taken as the same key: the value
        // changes and the section still counts 80,000 keys.
        text += "key7=again\r\n";  // a repeated key: the later value wins
        for (int i = 0; i < 40000; ++i)
            text += "[S" + QByteArray::number(i) + "]\r\nk=" + QByteArray::number(i) + "\r\n";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    TkxIniFile ini(file, TkxEncoding(TkxEncodingKind::Utf8));
    QCOMPARE(ini.ReadSection(QStringLiteral("big")).size(), 80000);
    QCOMPARE(ini.ReadString(QStringLiteral("BIG"), QStringLiteral("KEY7")), QStringLiteral("again"));
    // Section and key are asked for in the other case, from the middle of the 40,000 sections, so
    // that look-up is tested away from the ends.
    QCOMPARE(ini.ReadString(QStringLiteral("s19999"), QStringLiteral("K")), QStringLiteral("19999"));
    // The deleted key is near the front, so the many keys after it move up. Key39999 is read
    // afterwards to show that look-up still finds the right value for a key behind the gap.
    ini.DeleteKey(QStringLiteral("Big"), QStringLiteral("key5"));
    QCOMPARE(ini.ReadString(QStringLiteral("Big"), QStringLiteral("Key5"), QStringLiteral("gone")), QStringLiteral("gone"));
    QCOMPARE(ini.ReadSection(QStringLiteral("Big")).size(), 79999);
    QCOMPARE(ini.ReadString(QStringLiteral("Big"), QStringLiteral("Key39999")), QStringLiteral("v39999"));
}

QTEST_MAIN(tst_FileHelpers)
#include "tst_filehelpers.moc"
