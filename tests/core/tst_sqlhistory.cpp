// SQL history files: the entry-name rule, the writing rule (number choice,
// dropping the oldest, lowered maximum), the file formats in each encoding,
// the index reader's clean-up, numbers another program added, the main
// window's load and save, the program's entries written off the
// user-interface thread (in order, each listed only once its file is there,
// all of them by the end's save), the failure message, a lock another program
// holds (the entries wait without stopping the thread), and a writer process
// killed at random moments or ended between two writes that leaves every file
// whole and the history old or new.
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/sqlhistory.h"
#include "core/startup.h"
#include "platform/rtl/kxexception.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList names(const QList<int> &numbers)
{
    QStringList out;
    for (int n : numbers)
        out << SqlHistoryEntryName(n);
    return out;
}

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A text that shows whether a file holds all of it: numbered first and last
// lines around a body large enough (about 3 MB) that a kill often lands
// while a file is being written.
constexpr int bodyLines = 5000;
constexpr int bodyWidth = 200;

QStringList markedText(int round)
{
    static const QStringList body(bodyLines, QString(bodyWidth, QChar(u'あ')));
    QStringList lines;
    lines.reserve(bodyLines + 2);
    lines << QStringLiteral("BEGIN %1").arg(round);
    lines += body;
    lines << QStringLiteral("END %1").arg(round);
    return lines;
}

bool isWholeMarkedText(const QString &text)
{
    static const QRegularExpression head(QStringLiteral("\\ABEGIN (\\d+)\\r\\n"));
    const QRegularExpressionMatch m = head.match(text);
    if (!m.hasMatch())
        return false;
    const QString tail = QStringLiteral("END %1\r\n").arg(m.captured(1));
    return text.size() == m.capturedLength() + qsizetype(bodyLines) * (bodyWidth + 2) + tail.size() && text.endsWith(tail);
}

// The child process: writes marked texts into the folder until it is killed.
int runHistoryWriter(const QString &folder)
{
    TStringList list;
    TkxSqlHistoryState state;
    for (int round = 1;; ++round)
        AddSqlHistoryEntry(list, state, folder, 3, markedText(round), TkxEncoding(TkxEncodingKind::Utf8), true);
}

struct OptionScope : kxtest::SavedOptions
{
    QStringList list = SQLLogList.toStringList();
    ~OptionScope() { SQLLogList.Assign(list); }
};

// Waits, as a reader of the history does, until every entry stored so far
// is written or dropped.
bool historySettled()
{
    const auto settled = std::make_shared<bool>(false);
    AfterSqlLogWrites(nullptr, [settled] { *settled = true; });
    return QTest::qWaitFor([&] { return *settled; }, 30000);
}

// Whether nothing stored is still to be written: a reader goes on at once.
bool nothingPending()
{
    const auto settled = std::make_shared<bool>(false);
    AfterSqlLogWrites(nullptr, [settled] { *settled = true; });
    return *settled;
}

} // namespace

class TestSqlHistory : public QObject
{
    Q_OBJECT

private slots:
    void entryNames_data();
    void entryNames();
    void writingRule_data();
    void writingRule();
    void entryFormat_data();
    void entryFormat();
    void indexReaderDropsOtherLines();
    void anotherProgramsNumbersAreTaken();
    void mainWindowKeepsTheIndexEncoding();
    void storesLandInOrderOnceWritten();
    void endWritesWhatWasJustStored();
    void failureIsReported();
    void lockHeldElsewhereDefersTheWrite();
    void filesArePrivate();
    void killedWriterLeavesFilesWhole();
    void endingBetweenWritesLeavesOldOrNewHistory_data();
    void endingBetweenWritesLeavesOldOrNewHistory();

private:
    void killedWriterRounds();
};

void TestSqlHistory::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << "SQLLOG1.SQL" << 1;
    QTest::newRow("large") << "SQLLOG200.SQL" << 200;
    QTest::newRow("lower case") << "sqllog17.sql" << 17;
    QTest::newRow("leading zero") << "SQLLOG01.SQL" << 0;
    QTest::newRow("zero") << "SQLLOG0.SQL" << 0;
    QTest::newRow("no number") << "SQLLOG.SQL" << 0;
    QTest::newRow("index") << "SQLLOG.IDX" << 0;
    QTest::newRow("path") << "../SQLLOG1.SQL" << 0;
    QTest::newRow("inner path") << "SQLLOG1/../x.SQL" << 0;
    QTest::newRow("other extension") << "SQLLOG1.SQL.bak" << 0;
    QTest::newRow("sign") << "SQLLOG-1.SQL" << 0;
    QTest::newRow("full-width digit") << "SQLLOG１.SQL" << 0;
}

void TestSqlHistory::entryNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(SqlHistoryEntryNumber(name), number);
    if (number > 0)
        QCOMPARE(SqlHistoryEntryName(number).toUpper(), name.toUpper());
}

void TestSqlHistory::writingRule_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<int>("written");
    QTest::newRow("empty history") << QList<int>{} << 3 << QList<int>{1} << 1;
    QTest::newRow("full: the oldest number is reused") << QList<int>{3, 2, 1} << 3 << QList<int>{1, 3, 2} << 1;
    QTest::newRow("lowest free number") << QList<int>{3, 1} << 3 << QList<int>{2, 3, 1} << 2;
    QTest::newRow("order need not follow numbers") << QList<int>{1, 3, 2} << 3 << QList<int>{2, 1, 3} << 2;
    QTest::newRow("lowered maximum drops one and reuses") << QList<int>{5, 4, 1, 3, 2} << 3 << QList<int>{2, 5, 4, 1, 3} << 2;
    QTest::newRow("lowered maximum, all numbers listed") << QList<int>{1, 2, 3, 4} << 3 << QList<int>{1, 2, 3} << 0;
    QTest::newRow("history off") << QList<int>{2, 1} << 0 << QList<int>{2, 1} << 0;
}

void TestSqlHistory::writingRule()
{
    QFETCH(QList<int>, before);
    QFETCH(int, maximum);
    QFETCH(QList<int>, after);
    QFETCH(int, written);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("temp/sub"));
    TStringList list(names(before));
    TkxSqlHistoryState state;
    for (const QString &name : list.toStringList())
        state.known.insert(name);
    const QString name = AddSqlHistoryEntry(list, state, folder, maximum, {QStringLiteral("SELECT 1"), QStringLiteral("FROM t")},
                                            TkxEncoding(TkxEncodingKind::Utf8), true);
    QCOMPARE(list.toStringList(), names(after));
    QCOMPARE(name, written > 0 ? SqlHistoryEntryName(written) : QString());
    if (written > 0) {
        QCOMPARE(readAll(QDir(folder).filePath(name)), QByteArray("\xEF\xBB\xBFSELECT 1\r\nFROM t\r\n"));
        QCOMPARE(readAll(QDir(folder).filePath("SQLLOG.IDX")),
                 QByteArray("\xEF\xBB\xBF") + (names(after).join("\r\n") + "\r\n").toLatin1());
    } else {
        QVERIFY(!QFile::exists(QDir(folder).filePath("SQLLOG.IDX")));
    }
}

void TestSqlHistory::entryFormat_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8") << 2 << true << QByteArray("\xEF\xBB\xBF\xE8\xA1\xA8\r\n\r\n");
    QTest::newRow("UTF-8, mark switched off") << 2 << false << QByteArray("\xE8\xA1\xA8\r\n\r\n");
    QTest::newRow("UTF-16 LE") << 3 << true << QByteArray("\xFF\xFE\x68\x88\r\0\n\0\r\0\n\0", 12);
    QTest::newRow("UTF-16 BE") << 4 << true << QByteArray("\xFE\xFF\x88\x68\0\r\0\n\0\r\0\n", 12);
    QTest::newRow("ANSI has no mark") << 0 << true << QByteArray("\x95\x5C\r\n\r\n");
}

void TestSqlHistory::entryFormat()
{
    QFETCH(int, encoding);
    QFETCH(bool, mark);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SQLLOG1.SQL"));
    const TkxEncoding e = TkxEncoding::fromOption(encoding);
    WriteSqlHistoryEntry(file, {QStringLiteral("表"), QString()}, e, mark);
    QCOMPARE(readAll(file), bytes);
    QString text;
    QVERIFY(ReadSqlHistoryEntry(file, e, text));
    QCOMPARE(text, QStringLiteral("表\r\n\r\n"));
    QVERIFY(!ReadSqlHistoryEntry(dir.filePath(QStringLiteral("SQLLOG2.SQL")), e, text));
    QVERIFY(text.isEmpty());
}

void TestSqlHistory::indexReaderDropsOtherLines()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("SQLLOG.IDX"));
    const QString lines = QStringLiteral("SQLLOG2.SQL\r\n../../home/user/.pgpass\r\n\r\nSQLLOG02.SQL\r\n  sqllog7.sql  \r\n"
                                         "notes.txt\r\nSQLLOG2.SQL\r\n/tmp/SQLLOG3.SQL\r\nSQLLOG9.SQL");
    writeBytes(file, TkxEncoding(TkxEncodingKind::Utf16LE).preamble() + TkxEncoding(TkxEncodingKind::Utf16LE).encode(lines));
    TkxSqlHistoryIndex index = ReadSqlHistoryIndex(file);
    QVERIFY(index.exists);
    QCOMPARE(index.entries, (QStringList{"SQLLOG2.SQL", "sqllog7.sql", "SQLLOG9.SQL"}));
    QCOMPARE(index.encoding.kind(), TkxEncodingKind::Utf16LE);
    QVERIFY(index.byteOrderMark);

    writeBytes(file, "SQLLOG4.SQL\nSQLLOG5.SQL\n");
    index = ReadSqlHistoryIndex(file);
    QCOMPARE(index.entries, (QStringList{"SQLLOG4.SQL", "SQLLOG5.SQL"}));
    QCOMPARE(index.encoding.kind(), TkxEncodingKind::Ansi);
    QVERIFY(!index.byteOrderMark);

    index = ReadSqlHistoryIndex(dir.filePath(QStringLiteral("missing.IDX")));
    QVERIFY(!index.exists);
    QVERIFY(index.entries.isEmpty());
}

void TestSqlHistory::anotherProgramsNumbersAreTaken()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const TkxEncoding utf8(TkxEncodingKind::Utf8);
    // Both programs started from the index 2, 1; the other one has since added 3.
    TStringList ours(names({2, 1}));
    TkxSqlHistoryState state;
    state.known = {QStringLiteral("SQLLOG2.SQL"), QStringLiteral("SQLLOG1.SQL")};
    WriteSqlHistoryIndex(QDir(folder).filePath("SQLLOG.IDX"), names({3, 2, 1}), utf8, true);
    WriteSqlHistoryEntry(QDir(folder).filePath("SQLLOG3.SQL"), {QStringLiteral("other program")}, utf8, true);
    QCOMPARE(AddSqlHistoryEntry(ours, state, folder, 5, {QStringLiteral("ours")}, utf8, true), QStringLiteral("SQLLOG4.SQL"));
    QString text;
    QVERIFY(ReadSqlHistoryEntry(QDir(folder).filePath("SQLLOG3.SQL"), utf8, text));
    QCOMPARE(text, QStringLiteral("other program\r\n"));

    // An entry this program deleted from its list is its own: its number is free again.
    ours.Delete(ours.IndexOf(QStringLiteral("SQLLOG2.SQL")));
    QCOMPARE(AddSqlHistoryEntry(ours, state, folder, 5, {QStringLiteral("again")}, utf8, true), QStringLiteral("SQLLOG2.SQL"));
    QCOMPARE(ours.toStringList(), names({2, 4, 1}));
}

void TestSqlHistory::mainWindowKeepsTheIndexEncoding()
{
    kxtest::TempSettings settings;
    OptionScope scope;
    QTemporaryDir dir;
    AppOption.TempDir = dir.filePath(QStringLiteral("work/temp")) + QLatin1Char('/');
    AppOption.Encoding = 2;

    // No index: an empty history, written at exit in the option encoding with its mark.
    SQLLogList.Assign({QStringLiteral("stale")});
    LoadSqlLogList();
    QCOMPARE(SQLLogList.Count(), 0);
    SQLLogList.Add(QStringLiteral("SQLLOG1.SQL"));
    SaveSqlLogList();
    const QString index = AppOption.TempDir + QStringLiteral("SQLLOG.IDX");
    QCOMPARE(readAll(index), QByteArray("\xEF\xBB\xBFSQLLOG1.SQL\r\n"));

    // An index in UTF-16 BE is written back in UTF-16 BE; lines that are no entry names are gone.
    const TkxEncoding be(TkxEncodingKind::Utf16BE);
    writeBytes(index, be.preamble() + be.encode(QStringLiteral("SQLLOG3.SQL\r\nC:\\x.txt\r\nSQLLOG1.SQL\r\n")));
    LoadSqlLogList();
    QCOMPARE(SQLLogList.toStringList(), names({3, 1}));
    SaveSqlLogList();
    QCOMPARE(readAll(index), be.preamble() + be.encode(QStringLiteral("SQLLOG3.SQL\r\nSQLLOG1.SQL\r\n")));

    // Without a mark the index stays without one.
    writeBytes(index, "SQLLOG2.SQL\r\n");
    LoadSqlLogList();
    SaveSqlLogList();
    QCOMPARE(readAll(index), QByteArray("SQLLOG2.SQL\r\n"));

    // A run stores through the same rule and reads back by index.
    AppOption.SQLBuf = 200;
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 'x'")}));
    QTRY_COMPARE_WITH_TIMEOUT(SQLLogList.toStringList(), names({1, 2}), 30000);
    QCOMPARE(ReadSqlLog(0), QStringLiteral("SELECT 'x'\r\n"));
    QCOMPARE(ReadSqlLog(1), QString()); // listed, file missing
    QCOMPARE(ReadSqlLog(2), QString());
}

// Entries stored in quick succession are written off the user-interface
// thread one after the other: each name joins the list only once its file
// holds the text, in the order stored, and whoever reads back after the
// stores finds them all (unless its window has gone).
void TestSqlHistory::storesLandInOrderOnceWritten()
{
    kxtest::TempSettings settings;
    OptionScope scope;
    QTemporaryDir dir;
    AppOption.TempDir = dir.path() + QLatin1Char('/');
    AppOption.Encoding = 2;
    SQLLogList.Clear();
    SqlHistoryState() = TkxSqlHistoryState();
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    AppOption.SQLBuf = 0;
    QVERIFY(!StoreSqlLog({QStringLiteral("SELECT 0")})); // the history keeps nothing
    QVERIFY(nothingPending());

    AppOption.SQLBuf = 3;
    QStringList onTop;
    SQLLogList.OnChange = [&] { onTop << ReadSqlLog(0); };
    const auto unhook = qScopeGuard([] { SQLLogList.OnChange = {}; });
    QStringList texts;
    for (int i = 1; i <= 5; ++i) {
        texts << QStringLiteral("SELECT %1\r\n").arg(i);
        QVERIFY(StoreSqlLog({QStringLiteral("SELECT %1").arg(i)}));
    }
    QString readBack;
    AfterSqlLogWrites(nullptr, [&] { readBack = ReadSqlLog(0); });
    bool goneWindowCalled = false;
    {
        QObject gone;
        AfterSqlLogWrites(&gone, [&] { goneWindowCalled = true; });
    }
    QVERIFY(historySettled());
    QCOMPARE(onTop, texts);
    // Five entries in three places: the oldest number goes to the newest text.
    QCOMPARE(SQLLogList.toStringList(), names({2, 1, 3}));
    QCOMPARE(ReadSqlLog(0), texts[4]);
    QCOMPARE(ReadSqlLog(1), texts[3]);
    QCOMPARE(ReadSqlLog(2), texts[2]);
    QCOMPARE(readBack, texts[4]);
    QVERIFY(!goneWindowCalled);
    QVERIFY(presenter.messages.isEmpty());
}

// The program's end, right after the stores, finds every entry written and
// listed, the index with them; the entry it took over from its thread is
// not applied a second time.
void TestSqlHistory::endWritesWhatWasJustStored()
{
    kxtest::TempSettings settings;
    OptionScope scope;
    QTemporaryDir dir;
    AppOption.TempDir = dir.path() + QLatin1Char('/');
    AppOption.Encoding = 2;
    AppOption.SQLBuf = 3;
    LoadSqlLogList();
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    for (int i = 1; i <= 4; ++i)
        QVERIFY(StoreSqlLog({QStringLiteral("SELECT %1").arg(i)}));
    SaveSqlLogList();
    QVERIFY(nothingPending());
    QCOMPARE(SQLLogList.toStringList(), names({1, 3, 2}));
    QCOMPARE(ReadSqlHistoryIndex(AppOption.TempDir + QStringLiteral("SQLLOG.IDX")).entries, names({1, 3, 2}));
    QCOMPARE(ReadSqlLog(0), QStringLiteral("SELECT 4\r\n"));
    QCOMPARE(ReadSqlLog(1), QStringLiteral("SELECT 3\r\n"));
    QCOMPARE(ReadSqlLog(2), QStringLiteral("SELECT 2\r\n"));

    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 5")}));
    QVERIFY(historySettled());
    QCOMPARE(SQLLogList.toStringList(), names({2, 1, 3}));
    QVERIFY(presenter.messages.isEmpty());
}

void TestSqlHistory::failureIsReported()
{
    kxtest::TempSettings settings;
    OptionScope scope;
    QTemporaryDir dir;
    const QString locked = kxtest::unwritableFolder(dir.path());
    if (locked.isEmpty())
        QSKIP("no folder refuses new files here");
    AppOption.TempDir = locked + QStringLiteral("/temp/");
    AppOption.SQLBuf = 5;
    SQLLogList.Clear();
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 1")})); // taken: the failure is told once it happens
    QVERIFY(historySettled());
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("ファイルのアクセスに失敗しました。OSの権限を見直してください。"));
    QCOMPARE(presenter.messages[0].flags & MB_ICONMASK, MB_ICONERROR);
    QCOMPARE(SQLLogList.Count(), 0);
}

// Another program holding the history lock does not stop this thread: the
// entries wait, in order, and are written once the lock is free.
void TestSqlHistory::lockHeldElsewhereDefersTheWrite()
{
    kxtest::TempSettings settings;
    OptionScope scope;
    QTemporaryDir dir;
    AppOption.TempDir = dir.path() + QLatin1Char('/');
    AppOption.SQLBuf = 5;
    SQLLogList.Clear();
    SqlHistoryState() = TkxSqlHistoryState();
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    // A lock on an open file of its own conflicts as another program's does.
    const int other = ::open(QFile::encodeName(dir.filePath(QStringLiteral("SQLLOG.IDX.lock"))).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 'first'")}));
    QVERIFY(StoreSqlLog({QStringLiteral("SELECT 'second'")}));
    QCOMPARE(SQLLogList.Count(), 0);
    ::close(other);
    QTRY_COMPARE_WITH_TIMEOUT(SQLLogList.toStringList(), names({2, 1}), 30000);
    QCOMPARE(ReadSqlLog(0), QStringLiteral("SELECT 'second'\r\n"));
    QCOMPARE(ReadSqlLog(1), QStringLiteral("SELECT 'first'\r\n"));
    QVERIFY(presenter.messages.isEmpty());
}

// Entries can hold passwords: neither they nor the index are readable by
// others, whatever the process's file-creation mask.
void TestSqlHistory::filesArePrivate()
{
    QTemporaryDir dir;
    const mode_t mask = ::umask(022);
    TStringList list;
    TkxSqlHistoryState state;
    const QString name = AddSqlHistoryEntry(list, state, dir.path(), 3,
                                            {QStringLiteral("ALTER ROLE u PASSWORD 'secret'")},
                                            TkxEncoding(TkxEncodingKind::Utf8), true);
    ::umask(mask);
    for (const QString &file : {name, QString::fromLatin1(SqlHistoryIndexName)}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(file)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
}

void TestSqlHistory::killedWriterLeavesFilesWhole()
{
    try {
        killedWriterRounds();
    } catch (const Exception &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestSqlHistory::killedWriterRounds()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const TkxEncoding utf8(TkxEncodingKind::Utf8);
    // Sizes of whole entry files: mark, body and the two numbered lines.
    const qint64 base = 3 + qint64(bodyLines) * (bodyWidth * 3 + 2) + 8 + 6;
    const QStringList finalNames = {"SQLLOG.IDX", "SQLLOG.IDX.lock", "SQLLOG1.SQL", "SQLLOG2.SQL", "SQLLOG3.SQL"};
    // Where the system allows, a file being written has no name until it is
    // complete, so the writer cannot be caught in the act from outside: the
    // kills are spread instead over the time one entry takes to write.
    for (int round = 0; round < 15; ++round) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--history-writer"), folder.path()});
        QVERIFY(writer.waitForStarted());
        // Watch the folder as another program would read it.
        const int killAfterMs = 3 + round * 5;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceFirstEntry;
        while (clock.elapsed() < 60000) { // a generous limit for a writer that writes nothing
            for (const QFileInfo &info : folder.entryInfoList(QDir::Files)) {
                if (!info.fileName().endsWith(QLatin1String(".SQL")) || !finalNames.contains(info.fileName()))
                    continue;
                if (!sinceFirstEntry.isValid())
                    sinceFirstEntry.start();
                const qint64 digits = (info.size() - base) / 2;
                QVERIFY2(info.size() > base && (info.size() - base) % 2 == 0 && digits <= 4,
                         qPrintable(QStringLiteral("%1 seen with %2 bytes").arg(info.fileName()).arg(info.size())));
            }
            if (sinceFirstEntry.isValid() && sinceFirstEntry.elapsed() >= killAfterMs)
                break;
            QThread::msleep(1);
        }
        QVERIFY2(sinceFirstEntry.isValid(), "the writer wrote no entry");
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        const QByteArray indexBytes = readAll(folder.filePath("SQLLOG.IDX"));
        if (indexBytes.isEmpty())
            continue; // killed during its first entry
        QVERIFY2(indexBytes.startsWith("\xEF\xBB\xBF")
                     && QRegularExpression(QStringLiteral("\\A(SQLLOG[123]\\.SQL\\r\\n){1,3}\\z"))
                            .match(QString::fromLatin1(indexBytes.mid(3)))
                            .hasMatch(),
                 indexBytes.constData());
        const TkxSqlHistoryIndex index = ReadSqlHistoryIndex(folder.filePath("SQLLOG.IDX"));
        for (const QString &name : index.entries) {
            QString text;
            QVERIFY2(ReadSqlHistoryEntry(folder.filePath(name), utf8, text), qPrintable(name));
            QVERIFY2(isWholeMarkedText(text), qPrintable(name));
        }
        for (int n = 1; n <= 3; ++n) {
            QString text;
            if (ReadSqlHistoryEntry(folder.filePath(SqlHistoryEntryName(n)), utf8, text))
                QVERIFY2(isWholeMarkedText(text), qPrintable(SqlHistoryEntryName(n)));
        }
    }
    // The lock a killed writer left behind does not stop the next write.
    TStringList list;
    TkxSqlHistoryState state;
    QVERIFY(!AddSqlHistoryEntry(list, state, folder.path(), 5, {QStringLiteral("after")}, utf8, true).isEmpty());
}

void TestSqlHistory::endingBetweenWritesLeavesOldOrNewHistory_data()
{
    QTest::addColumn<int>("kept");
    QTest::newRow("full history: the new text cannot be written") << 3;
    QTest::newRow("room left: the index cannot be written") << 2;
}

// The history as another program reads it: each listed name with its text.
using HistoryOnDisk = QList<std::pair<QString, QString>>;

// A write that fails part way (a folder stands where the file goes, which
// stops root too) leaves a history another program reads whole: with a full
// history the oldest entry is unlisted before its file takes the new text.
void TestSqlHistory::endingBetweenWritesLeavesOldOrNewHistory()
{
    QFETCH(int, kept);
    QTemporaryDir dir;
    const TkxEncoding utf8(TkxEncodingKind::Utf8);
    TStringList list;
    TkxSqlHistoryState state;
    for (int i = 1; i <= kept; ++i)
        AddSqlHistoryEntry(list, state, dir.path(), 3, {QStringLiteral("SELECT %1").arg(i)}, utf8, true);
    const auto read = [&] {
        HistoryOnDisk history;
        for (const QString &name : ReadSqlHistoryIndex(dir.filePath("SQLLOG.IDX")).entries) {
            QString text;
            ReadSqlHistoryEntry(dir.filePath(name), utf8, text);
            history.append({name, text});
        }
        return history;
    };
    const HistoryOnDisk before = read();
    const bool full = before.size() == 3;
    const QString blocked = dir.filePath(full ? before.last().first : QStringLiteral("SQLLOG.IDX"));
    QByteArray blockedBytes;
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::ReadOnly));
        blockedBytes = f.readAll();
    }
    QVERIFY(QFile::remove(blocked));
    QVERIFY(QDir().mkdir(blocked));

    QVERIFY_THROWS_EXCEPTION(Exception, AddSqlHistoryEntry(list, state, dir.path(), 3, {QStringLiteral("SELECT new")}, utf8, true));
    if (!full) {
        // The index as it was, for reading.
        QVERIFY(QDir().rmdir(blocked));
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(blockedBytes);
    }
    HistoryOnDisk expected = before;
    if (full)
        expected.removeLast();
    QCOMPARE(read(), expected);
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--history-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runHistoryWriter(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestSqlHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sqlhistory.moc"
