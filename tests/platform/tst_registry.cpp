// The registry layer and its settings file: typed reads and writes, keys and
// their order, and the file's durability (atomic replace, damaged or unreadable
// file, several writers on one file, several processes at once).
#include "platform/registry/registry.h"
#include "platform/registry/settingsstore.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kRoot = QStringLiteral("\\Software\\Brellwick\\KXP24R");

// Counts the store's reports of a damaged or unreadable file.
struct ProblemCounter
{
    QStringList messages;
    ProblemCounter()
    {
        TkxSettingsStore::setProblemHandler([this](const QString &m) { messages << m; });
    }
    ~ProblemCounter() { TkxSettingsStore::setProblemHandler(nullptr); }
};

TkxRegValue dwordValue(const QString &name, quint32 v)
{
    TkxRegValue r;
    r.name = name;
    r.type = TRegDataType::rdInteger;
    r.dword = v;
    return r;
}

TkxRegValue stringValue(const QString &name, const QString &text)
{
    TkxRegValue r;
    r.name = name;
    r.type = TRegDataType::rdString;
    r.text = text;
    return r;
}

// Whether a key exists, as a window finds out: by opening it.
bool keyExists(TRegistry &reg, const QString &key)
{
    const bool found = reg.OpenKeyReadOnly(key);
    reg.CloseKey();
    return found;
}

// The settings as the program's next start finds them: the user's store read
// afresh from its file. The store follows KX_SETTINGS_FILE; pointed elsewhere
// for a moment, the store of the file writes what it holds and goes. True
// once it has gone.
bool readAfresh(const kxtest::TempSettings &tmp)
{
    const std::weak_ptr<TkxSettingsStore> held = TkxSettingsStore::userStore();
    {
        const QString away = QDir(tmp.root()).filePath(QStringLiteral("away.kxreg"));
        kxtest::ScopedEnv moved("KX_SETTINGS_FILE", QFile::encodeName(away));
        TkxSettingsStore::userStore();
    }
    return held.expired();
}

// Child mode: KX_TST_REGISTRY_WRITER=<n> writes kWrites values, one write each.
constexpr int kWrites = 25;
int runWriterChild(int n)
{
    TRegistry reg;
    for (int i = 0; i < kWrites; ++i) {
        if (!reg.OpenKey(kRoot + QStringLiteral("\\WRITERS"), true))
            return 2;
        reg.WriteInteger(QStringLiteral("w%1_%2").arg(n).arg(i), i);
        reg.CloseKey();
        try {
            TkxSettingsStore::userStore()->Flush();  // waits while another child holds the lock
        } catch (const ERegistryException &) {
            return 3;  // the lock was not taken in time
        }
    }
    return 0;
}

// Child mode: KX_TST_REGISTRY_REWRITER writes a large value again and again,
// saying each number once it is in the file, until it is killed.
int runRewriterChild()
{
    TRegistry reg;
    const QString filler(200000, QLatin1Char('x'));  // a write that takes a while
    for (int i = 1;; ++i) {
        if (!reg.OpenKey(kRoot, true))
            return 2;
        reg.WriteString(QStringLiteral("Filler"), filler + QString::number(i));
        reg.WriteInteger(QStringLiteral("Count"), i);
        reg.CloseKey();
        TkxSettingsStore::userStore()->Flush();
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

// Child mode: KX_TST_REGISTRY_QUITTER makes changes and ends at once, the way
// the program ends: a write asked for and a key made by a read, never asked.
int runQuitterChild()
{
    TRegistry reg;
    if (!reg.OpenKey(kRoot + QStringLiteral("\\QUIT"), true))
        return 2;
    reg.WriteInteger(QStringLiteral("Asked"), 1);
    reg.CloseKey();
    if (!reg.OpenKey(kRoot + QStringLiteral("\\READ"), true))
        return 2;
    (void)reg.ReadString(QStringLiteral("Nothing"));
    reg.CloseKey();
    return 0;
}

// Gives a reader of the named pipe at path an empty file, once one opens it.
void answerPipe(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd >= 0)
        ::close(fd);
}

// Child mode: KX_TST_REGISTRY_LOCKER takes the settings file's lock, says so
// and keeps it until it is killed.
int runLockerChild()
{
    QLockFile lock(TkxSettingsStore::defaultFilePath() + QStringLiteral(".lock"));
    if (!lock.tryLock(0))
        return 2;
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

class tst_Registry : public QObject
{
    Q_OBJECT

private slots:
    void typedValuesRoundTrip();
    void readsRaiseOnMissingOrMistyped_data();
    void readsRaiseOnMissingOrMistyped();
    void keysOpenCreateDeleteAndOrder();
    void relativeAndReadOnlyKeys();
    void writesSurviveInANewStore();
    void readingAKeyAsksForNoWrite();
    void writeHeldByTheDiskLeavesTheCallerFree();
    void bracketReachesTheFileWhole();
    void pendingChangesAreWrittenAtTheEnd();
    void killedWhileWritingLeavesAWholeFile();
    void damagedFileIsSetAsideOnce_data();
    void damagedFileIsSetAsideOnce();
    void unreadableFileIsNeverOverwritten();
    void zeroByteFileIsAnEmptyStore();
    void keyDepthHasOneLimitForWriterAndReader();
    void keyOfManyValuesSurvivesASave();
    void saveFailureToldOnceWithItsReason();
    void lockHeldByAnotherDefersTheSave();
    void lockHeldThroughoutIsToldAsLocked();
    void failureMadeGoodIsNotTold();
    void lockWithoutALiveOwnerIsTakenOver_data();
    void lockWithoutALiveOwnerIsTakenOver();
    void twoWritersKeepEachOthersChanges();
    void unchangedValueDoesNotUndoOtherWriter();
    void deletionsMergeAndConflictingChangesKeepTheLast();
    void concurrentProcessesLoseNothing();
    void storeFollowsSettingsFileVariable();
};

void tst_Registry::typedValuesRoundTrip()
{
    kxtest::TempSettings tmp;
    TRegistry reg;
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("日本語 \"quoted\" \\ back"));
    reg.WriteInteger(QStringLiteral("Int"), -5);
    reg.WriteBool(QStringLiteral("Bool"), true);
    reg.WriteFloat(QStringLiteral("Float"), 2.5);
    reg.WriteDateTime(QStringLiteral("When"), 45000.75);
    reg.WriteBinaryData(QStringLiteral("Bin"), QByteArray("\x00\x01\xff", 3));
    reg.CloseKey();

    QVERIFY(readAfresh(tmp));
    TRegistry again;
    QVERIFY(again.OpenKey(kRoot, false));
    QCOMPARE(again.ReadString(QStringLiteral("text")), QStringLiteral("日本語 \"quoted\" \\ back"));  // names ignore case
    QCOMPARE(again.ReadInteger(QStringLiteral("Int")), -5);
    QCOMPARE(again.ReadBool(QStringLiteral("Bool")), true);
    QCOMPARE(again.ReadDateTime(QStringLiteral("Float")), 2.5);  // both are eight bytes of a double
    QCOMPARE(again.ReadDateTime(QStringLiteral("When")), 45000.75);
    QCOMPARE(again.ReadBinaryData(QStringLiteral("When")).size(), 8);
    QCOMPARE(again.ReadBinaryData(QStringLiteral("Bin")), QByteArray("\x00\x01\xff", 3));
    QCOMPARE(again.GetDataType(QStringLiteral("Int")), TRegDataType::rdInteger);
    QCOMPARE(again.GetValueNames(),
             QStringList({"Text", "Int", "Bool", "Float", "When", "Bin"}));  // order written
    // Any non-zero DWORD reads as true.
    again.WriteInteger(QStringLiteral("Bool"), 42);
    QCOMPARE(again.ReadBool(QStringLiteral("Bool")), true);
}

void tst_Registry::readsRaiseOnMissingOrMistyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");  // 0 integer, 1 date-time, 2 string
    QTest::addColumn<bool>("raises");
    QTest::newRow("missing integer") << "Nope" << 0 << true;
    QTest::newRow("string read as integer") << "Text" << 0 << true;
    QTest::newRow("integer read as string") << "Int" << 2 << true;
    QTest::newRow("binary of 4 bytes read as date-time") << "Short" << 1 << true;
    QTest::newRow("integer read as date-time") << "Int" << 1 << true;
    QTest::newRow("missing string reads empty") << "Nope" << 2 << false;
    QTest::newRow("expand string reads as string") << "Expand" << 2 << false;
}

void tst_Registry::readsRaiseOnMissingOrMistyped()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(bool, raises);
    kxtest::TempSettings tmp;
    TRegistry reg;
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
    reg.WriteInteger(QStringLiteral("Int"), 12);
    reg.WriteBinaryData(QStringLiteral("Short"), QByteArray(4, 'x'));
    TkxRegValue expand;  // a type only older files hold
    expand.name = QStringLiteral("Expand");
    expand.type = TRegDataType::rdExpandString;
    expand.text = QStringLiteral("%HOME%");
    QVERIFY(reg.Store()->setValue(kRoot, expand));
    bool raised = false;
    try {
        if (kind == 0)
            (void)reg.ReadInteger(name);
        else if (kind == 1)
            (void)reg.ReadDateTime(name);
        else
            (void)reg.ReadString(name);
    } catch (const ERegistryException &) {
        raised = true;
    }
    QCOMPARE(raised, raises);
}

void tst_Registry::keysOpenCreateDeleteAndOrder()
{
    kxtest::TempSettings tmp;
    TRegistry reg;
    QVERIFY(!reg.OpenKey(kRoot + QStringLiteral("\\GUI"), false));  // missing, not created
    QVERIFY(!keyExists(reg, kRoot + QStringLiteral("\\GUI")));
    QVERIFY(reg.OpenKey(kRoot + QStringLiteral("\\GUI\\Main"), true));  // parents created too
    reg.CloseKey();
    for (const char *k : {"zeta", "Alpha", "beta", "GUI2", "_under"}) {
        QVERIFY(reg.OpenKey(kRoot + QStringLiteral("\\GUI\\") + QLatin1String(k), true));
        reg.CloseKey();
    }
    QVERIFY(reg.OpenKey(kRoot + QStringLiteral("\\gui"), false));  // names ignore case
    // Registry order: names compared as text, without case.
    QCOMPARE(reg.GetKeyNames(), QStringList({"Alpha", "beta", "GUI2", "Main", "zeta", "_under"}));
    QVERIFY(reg.HasSubKeys());
    reg.CloseKey();

    QVERIFY(reg.OpenKey(kRoot + QStringLiteral("\\GUI\\Main\\Deep"), true));
    reg.WriteInteger(QStringLiteral("X"), 1);
    reg.CloseKey();
    QVERIFY(reg.DeleteKey(kRoot + QStringLiteral("\\GUI\\MAIN")));  // with everything below it
    QVERIFY(!keyExists(reg, kRoot + QStringLiteral("\\GUI\\Main\\Deep")));
    QVERIFY(!reg.DeleteKey(kRoot + QStringLiteral("\\GUI\\Main")));
    QVERIFY(keyExists(reg, kRoot + QStringLiteral("\\GUI\\Alpha")));
    QVERIFY(!reg.DeleteKey(QStringLiteral("\\")));  // the root itself is never deleted
}

void tst_Registry::relativeAndReadOnlyKeys()
{
    kxtest::TempSettings tmp;
    TRegistry reg;
    QVERIFY(reg.OpenKey(kRoot, true));
    QVERIFY(reg.OpenKey(QStringLiteral("EDITOR\\SEARCH"), true));  // relative to the open key
    reg.WriteString(QStringLiteral("History0"), QStringLiteral("select"));
    QVERIFY(!reg.OpenKey(QStringLiteral("missing"), false));
    // A failed open leaves the open key as it was.
    reg.WriteString(QStringLiteral("History9"), QStringLiteral("kept"));
    reg.CloseKey();
    QCOMPARE(reg.Store()->valueNames(kRoot + QStringLiteral("\\EDITOR\\SEARCH")),
             QStringList({"History0", "History9"}));
    QVERIFY(reg.OpenKeyReadOnly(kRoot + QStringLiteral("\\EDITOR\\SEARCH")));
    QCOMPARE(reg.ReadString(QStringLiteral("History0")), QStringLiteral("select"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteString(QStringLiteral("History1"), QStringLiteral("x")));
    QVERIFY(!reg.DeleteKey(QStringLiteral("\\Software")));
    reg.CloseKey();
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteInteger(QStringLiteral("NoKeyOpen"), 1));
}

void tst_Registry::writesSurviveInANewStore()
{
    kxtest::TempSettings tmp;
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(kRoot + QStringLiteral("\\GUI\\MAIN"), true));
        reg.WriteInteger(QStringLiteral("Top"), 10);
        reg.CloseKey();  // closing a key asks for the file's write
        TkxSettingsStore::WaitForAllWrites();
    }
    QVERIFY(QFile::exists(tmp.settingsFile()));
    QCOMPARE(QFile::permissions(tmp.settingsFile()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // No temporary or lock file is left beside it.
    QCOMPARE(QDir(QFileInfo(tmp.settingsFile()).absolutePath())
                 .entryList({QStringLiteral("settings.kxreg*")}, QDir::Files),
             QStringList({"settings.kxreg"}));
    TkxSettingsStore other(tmp.settingsFile());
    QCOMPARE(other.value(kRoot + QStringLiteral("\\GUI\\MAIN"), QStringLiteral("Top"))->dword, 10u);
}

void tst_Registry::readingAKeyAsksForNoWrite()
{
    kxtest::TempSettings tmp;
    const auto store = TkxSettingsStore::userStore();
    TRegistry reg;
    QVERIFY(reg.OpenKey(kRoot + QStringLiteral("\\GUI\\DDLEXEC"), true));  // made for the read
    QCOMPARE(reg.ReadString(QStringLiteral("Left")), QString());
    reg.CloseKey();
    TkxSettingsStore::WaitForAllWrites();  // a write asked for would be in the file now
    QVERIFY(!QFile::exists(tmp.settingsFile()));
    QVERIFY(store->isDirty());  // the key goes with the next write
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteInteger(QStringLiteral("X"), 1);
    reg.CloseKey();
    TkxSettingsStore::WaitForAllWrites();
    QVERIFY(!store->isDirty());
    TkxSettingsStore disk(tmp.settingsFile());
    QVERIFY(disk.keyExists(kRoot + QStringLiteral("\\GUI\\DDLEXEC")));
    QCOMPARE(disk.value(kRoot, QStringLiteral("X"))->dword, 1u);
}

// A disk that stands still holds the file's writer, not the thread that
// changed the settings: the file is a named pipe here, whose re-read under
// the lock waits until the test answers it.
void tst_Registry::writeHeldByTheDiskLeavesTheCallerFree()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    const QString path = tmp.settingsFile();
    const auto store = TkxSettingsStore::userStore();  // read before the pipe is there
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteInteger(QStringLiteral("A"), 1);

    // Should the close wait for the file, this answers the pipe after the
    // usual limit, so the test ends and fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    bool answeredByWatchdog = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::milliseconds(kxtest::WaitLimitMs), [&] { return returned; }))
            return;
        answeredByWatchdog = true;
        lock.unlock();
        answerPipe(path);
    });
    reg.CloseKey();
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    watchdog.join();
    QVERIFY(!answeredByWatchdog);
    QVERIFY(store->isDirty());  // nobody has answered the pipe yet
    QVERIFY(reg.OpenKey(kRoot, false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("A")), 1);  // read as written meanwhile
    reg.CloseKey();
    answerPipe(path);
    TkxSettingsStore::WaitForAllWrites();
    QVERIFY(!store->isDirty());
    QCoreApplication::processEvents();  // where a problem would be told
    QVERIFY(problems.messages.isEmpty());
    QVERIFY(QFileInfo(path).isFile());  // replaced by a whole file
    QCOMPARE(TkxSettingsStore(path).value(kRoot, QStringLiteral("A"))->dword, 1u);
}

// The writes made in an update bracket reach the file together, also when
// writes asked for before it are still queued behind one the writer is busy
// with (held here at its re-read of the file, a named pipe, under the lock):
// the queued one does not take the bracket half made.
void tst_Registry::bracketReachesTheFileWhole()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    const QString path = tmp.settingsFile();
    TkxSettingsStore store(path);
    QVERIFY(store.setValue(QString(), dwordValue(QStringLiteral("A"), 0)));
    QVERIFY(store.setValue(QString(), dwordValue(QStringLiteral("B"), 0)));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    store.flushIfIdle();
    // The pipe opens for writing once the writer, its view taken, reads it.
    int pipe = -1;
    const auto opened = [&] {
        if (pipe < 0)
            pipe = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        return pipe >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opened(), kxtest::WaitLimitMs);
    store.flushIfIdle(); // queued behind the write held
    store.beginUpdate();
    QVERIFY(store.setValue(QString(), dwordValue(QStringLiteral("A"), 1)));
    ::close(pipe); // the held write reads an empty file and goes on
    TkxSettingsStore::WaitForAllWrites();
    const auto onDisk = [&](const QString &name) {
        const std::optional<TkxRegValue> v = TkxSettingsStore(path).value(QString(), name);
        return v ? int(v->dword) : -1;
    };
    QCOMPARE(onDisk(QStringLiteral("A")), 0);
    QCOMPARE(onDisk(QStringLiteral("B")), 0);
    QVERIFY(store.setValue(QString(), dwordValue(QStringLiteral("B"), 1)));
    store.endUpdate();
    TkxSettingsStore::WaitForAllWrites();
    QCOMPARE(onDisk(QStringLiteral("A")), 1);
    QCOMPARE(onDisk(QStringLiteral("B")), 1);
    QVERIFY(problems.messages.isEmpty());
}

void tst_Registry::pendingChangesAreWrittenAtTheEnd()
{
    kxtest::TempSettings tmp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KX_TST_REGISTRY_QUITTER"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    TkxSettingsStore disk(tmp.settingsFile());
    QCOMPARE(disk.value(kRoot + QStringLiteral("\\QUIT"), QStringLiteral("Asked"))->dword, 1u);
    QVERIFY(disk.keyExists(kRoot + QStringLiteral("\\READ")));
}

void tst_Registry::killedWhileWritingLeavesAWholeFile()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KX_TST_REGISTRY_REWRITER"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(30000));
    // Killed once a few writes are in, most likely in the middle of the next.
    int written = 0;
    QByteArray out;
    while (written < 3) {
        QVERIFY(child.waitForReadyRead(60000));
        out += child.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            written = std::max(written, lines[i].toInt());
    }
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    const TkxSettingsStore disk(tmp.settingsFile());
    QVERIFY(problems.messages.isEmpty());  // nothing damaged to set aside
    const std::optional<TkxRegValue> count = disk.value(kRoot, QStringLiteral("Count"));
    QVERIFY(count);
    QVERIFY(int(count->dword) >= written);
    QCOMPARE(disk.value(kRoot, QStringLiteral("Filler"))->text,
             QString(200000, QLatin1Char('x')) + QString::number(count->dword));  // of one write
    // What the killed writer left beside the file (its work file, its lock)
    // goes with the next write.
    TkxSettingsStore next(tmp.settingsFile());
    QVERIFY(next.setValue(QString(), dwordValue(QStringLiteral("After"), 1)));
    next.Flush();
    QCOMPARE(QDir(tmp.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.kxreg")});
}

void tst_Registry::damagedFileIsSetAsideOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut off") << QByteArray("{\"format\":\"kestrix-settings\",\"root\":{\"name\":\"\",\"ke");
    QTest::newRow("not a settings file") << QByteArray("{\"hello\":1}");
    QTest::newRow("binary junk") << QByteArray("\x00\xff\x13\x37garbage", 11);
    QTest::newRow("value of unknown type")
        << QByteArray("{\"format\":\"kestrix-settings\",\"root\":{\"name\":\"\",\"values\":"
                      "[{\"name\":\"A\",\"type\":\"qword\",\"data\":1}]}}");
    QTest::newRow("dword out of range")
        << QByteArray("{\"format\":\"kestrix-settings\",\"root\":{\"name\":\"\",\"values\":"
                      "[{\"name\":\"A\",\"type\":\"dword\",\"data\":-1}]}}");
}

void tst_Registry::damagedFileIsSetAsideOnce()
{
    QFETCH(QByteArray, content);
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    {
        QFile f(tmp.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TRegistry reg;
    QVERIFY(!reg.OpenKey(kRoot, false));  // nothing of the damaged file is used
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteInteger(QStringLiteral("TreeSort"), 1);
    reg.CloseKey();
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.CloseKey();
    QCOMPARE(problems.messages.size(), 1);
    const QStringList aside = QDir(tmp.root()).entryList({QStringLiteral("settings.kxreg.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(QDir(tmp.root()).filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);  // the damaged file is kept as it was
    QVERIFY(problems.messages.first().contains(aside.first()));
    // The new file is whole again.
    TkxSettingsStore again(tmp.settingsFile());
    QCOMPARE(again.value(kRoot, QStringLiteral("TreeSort"))->dword, 1u);
}

void tst_Registry::unreadableFileIsNeverOverwritten()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    // A folder in place of the file can be neither read nor moved into a new name
    // when its parent is read-only; simpler and root-proof: make the path a folder.
    QVERIFY(QDir().mkpath(tmp.settingsFile()));
    QFile marker(tmp.settingsFile() + QStringLiteral("/keep"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    TRegistry reg;
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteInteger(QStringLiteral("A"), 1);
    QCOMPARE(reg.ReadInteger(QStringLiteral("A")), 1);  // the program runs on in memory
    reg.CloseKey();
    QCOMPARE(problems.messages.size(), 1);
    // Whatever was at the path is still there (set aside or untouched), never replaced.
    const QStringList entries = QDir(tmp.root()).entryList({QStringLiteral("settings.kxreg*")});
    QVERIFY(!entries.isEmpty());
    bool markerKept = false;
    for (const QString &e : entries)
        markerKept = markerKept || QFile::exists(QDir(tmp.root()).filePath(e) + QStringLiteral("/keep"));
    QVERIFY(markerKept);
}

void tst_Registry::zeroByteFileIsAnEmptyStore()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    {
        QFile f(tmp.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));  // emptied by hand
    }
    TRegistry reg;
    QVERIFY(!reg.OpenKey(kRoot, false));
    QVERIFY(reg.OpenKey(kRoot, true));
    reg.WriteInteger(QStringLiteral("TreeSort"), 1);
    reg.CloseKey();
    QVERIFY(problems.messages.isEmpty());
    QCOMPARE(QDir(tmp.root()).entryList({QStringLiteral("settings.kxreg.damaged-*")}), QStringList());
    TkxSettingsStore again(tmp.settingsFile());
    QCOMPARE(again.value(kRoot, QStringLiteral("TreeSort"))->dword, 1u);
}

void tst_Registry::keyDepthHasOneLimitForWriterAndReader()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    QString deepest;
    for (int i = 0; i < TkxSettingsStore::MaxKeyDepth; ++i)
        deepest += QStringLiteral("\\k%1").arg(i);
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(deepest, true));
        reg.WriteInteger(QStringLiteral("Deep"), 7);
        reg.CloseKey();
        QVERIFY(!reg.OpenKey(deepest + QStringLiteral("\\one-more"), true));
        QVERIFY(!reg.HasOpenKey());
    }
    TkxSettingsStore again(tmp.settingsFile());  // the next start reads what was written
    QCOMPARE(again.value(deepest, QStringLiteral("Deep"))->dword, 7u);
    QVERIFY(problems.messages.isEmpty());
}

// A key of 60,000 values (about 3 MB; it once took a minute while every value
// name was checked against all before it: bench_growth measures how reading
// and saving grow) is read, changed by other cases of its names, saved and
// read back whole.
void tst_Registry::keyOfManyValuesSurvivesASave()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    {
        QByteArray json = "{\"format\":\"kestrix-settings\",\"version\":1,\"root\":{\"name\":\"\",\"values\":[";
        for (int i = 0; i < 60000; ++i)
            json += (i ? "," : "") + QByteArray("{\"name\":\"Word") + QByteArray::number(i)
                    + "\",\"type\":\"dword\",\"data\":" + QByteArray::number(i) + "}";
        json += "]}}";
        QFile f(tmp.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    auto store = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("word12"), 1)));
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("WORD10"), 2)));
    store->Flush();
    QVERIFY(problems.messages.isEmpty());
    QCOMPARE(store->value(QString(), QStringLiteral("WORD59999"))->dword, 59999u);
    TkxSettingsStore again(tmp.settingsFile());
    QCOMPARE(again.valueNames(QString()).size(), 60000);
    QCOMPARE(again.value(QString(), QStringLiteral("Word12"))->dword, 1u);
    QCOMPARE(again.value(QString(), QStringLiteral("Word10"))->dword, 2u);
    QCOMPARE(again.value(QString(), QStringLiteral("Word11"))->dword, 11u);
}

void tst_Registry::saveFailureToldOnceWithItsReason()
{
    kxtest::TempSettings tmp;
    const QString folder = kxtest::unwritableFolder(tmp.root());
    if (folder.isEmpty())
        QSKIP("no folder here refuses new files");
    ProblemCounter problems;
    std::weak_ptr<TkxSettingsStore> held;
    {
        kxtest::ScopedEnv file("KX_SETTINGS_FILE", QFile::encodeName(folder + QStringLiteral("/settings.kxreg")));
        TRegistry reg;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(reg.OpenKey(kRoot, true));
            reg.WriteInteger(QStringLiteral("Try"), i);
            reg.CloseKey();  // each close asks for a save
        }
        const auto store = TkxSettingsStore::userStore();
        held = store;
        TkxSettingsStore::WaitForAllWrites();
        QVERIFY(store->isDirty());  // the changes are kept for a later save
        QTRY_COMPARE_WITH_TIMEOUT(problems.messages.size(), 1, kxtest::WaitLimitMs);
        const QString message = problems.messages.first();
        QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EACCES))), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("ロック")), qPrintable(message));
        QVERIFY_THROWS_EXCEPTION(ERegistryException, store->Flush());
        QCOMPARE(problems.messages.size(), 1);
    }
    // Nothing more to tell as the store goes (the settings move back to the
    // other file, the store writing what it holds once more).
    TkxSettingsStore::userStore();
    QVERIFY(held.expired());
    TkxSettingsStore::WaitForAllWrites();
    QCoreApplication::processEvents();  // where a problem would be told
    QCOMPARE(problems.messages.size(), 1);
}

void tst_Registry::lockHeldByAnotherDefersTheSave()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    QLockFile other(tmp.settingsFile() + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    auto store = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("A"), 1)));
    // Returns at once with the change pending, the writer waiting for the lock.
    store->flushIfIdle();
    QVERIFY(store->isDirty());
    other.unlock();
    QTRY_VERIFY_WITH_TIMEOUT(!store->isDirty(), 30000);
    QVERIFY(problems.messages.isEmpty());
    QCOMPARE(TkxSettingsStore(tmp.settingsFile()).value(QString(), QStringLiteral("A"))->dword, 1u);
}

void tst_Registry::lockHeldThroughoutIsToldAsLocked()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    QLockFile other(tmp.settingsFile() + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    auto store = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    store->setLockWait(100, 2); // a lock held throughout: no need to wait it out at length
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("A"), 1)));
    store->flushIfIdle();
    store->flushIfIdle();
    TkxSettingsStore::WaitForAllWrites();
    QTRY_COMPARE_WITH_TIMEOUT(problems.messages.size(), 1, kxtest::WaitLimitMs);
    QVERIFY(problems.messages.first().contains(QStringLiteral("ロック")));
    other.unlock();
    store->Flush();  // saved once the other lets go
    QVERIFY(!store->isDirty());
    // A new failure after a save that worked is told again.
    QVERIFY(other.tryLock(0));
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("A"), 2)));
    store->flushIfIdle();
    QTRY_COMPARE_WITH_TIMEOUT(problems.messages.size(), 2, 30000);
}

// A failed write that a later one makes good before it has been told (the
// program's last write outlasts the failures before it) is not told: the
// values are in the file.
void tst_Registry::failureMadeGoodIsNotTold()
{
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    QLockFile other(tmp.settingsFile() + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    auto store = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    store->setLockWait(100, 1);
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("A"), 1)));
    store->flushIfIdle();
    TkxSettingsStore::WaitForAllWrites(); // refused: locked, and not told yet
    QVERIFY(store->isDirty());
    other.unlock();
    store->flushIfIdle();
    TkxSettingsStore::WaitForAllWrites();
    QVERIFY(!store->isDirty());
    QCoreApplication::processEvents(); // where the failure would be told
    store->TellProblems();             // and where the program's end tells it
    QCOMPARE(problems.messages, QStringList());
}

void tst_Registry::lockWithoutALiveOwnerIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content"); // of the lock file; "killed": a killed owner's own
    QTest::newRow("empty file of an owner killed while creating it") << QByteArray();
    QTest::newRow("unreadable owner") << QByteArray("not a lock\n");
    QTest::newRow("owner killed while holding it") << QByteArray("killed");
}

void tst_Registry::lockWithoutALiveOwnerIsTakenOver()
{
    QFETCH(QByteArray, content);
    kxtest::TempSettings tmp;
    ProblemCounter problems;
    const QString lockPath = tmp.settingsFile() + QStringLiteral(".lock");
    QVERIFY(QDir().mkpath(QFileInfo(lockPath).absolutePath()));
    if (content == "killed") {
        QProcess locker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KX_TST_REGISTRY_LOCKER"), QStringLiteral("1"));
        locker.setProcessEnvironment(env);
        locker.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(locker.waitForStarted(30000));
        while (!locker.readAllStandardOutput().contains("locked"))
            QVERIFY(locker.waitForReadyRead(30000));
        locker.kill();
        QVERIFY(locker.waitForFinished(30000));
    } else {
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        QVERIFY(file.flush());
        // Left a few seconds ago (a file just made may still be being filled),
        // well within the age at which any lock counts as stale.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
    }
    QVERIFY(QFileInfo::exists(lockPath));
    auto store = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    QVERIFY(store->setValue(QString(), dwordValue(QStringLiteral("A"), 1)));
    store->Flush();
    QVERIFY(!store->isDirty());  // saved at once, not deferred
    QVERIFY(problems.messages.isEmpty());
    QVERIFY(!QFileInfo::exists(lockPath));
    QCOMPARE(TkxSettingsStore(tmp.settingsFile()).value(QString(), QStringLiteral("A"))->dword, 1u);
}

void tst_Registry::twoWritersKeepEachOthersChanges()
{
    kxtest::TempSettings tmp;
    {
        TRegistry seed;
        QVERIFY(seed.OpenKey(kRoot, true));
        seed.WriteInteger(QStringLiteral("X"), 0);
        seed.WriteInteger(QStringLiteral("Y"), 0);
        seed.CloseKey();
    }
    // This process's settings stand for one instance (A); a second store of
    // the file, changed as a registry changes it (each change asking for a
    // write), for another running beside it (B).
    auto b = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    TRegistry ra;
    QVERIFY(ra.OpenKey(kRoot + QStringLiteral("\\GUI\\A"), true));
    ra.WriteInteger(QStringLiteral("X"), 1);
    ra.CloseKey();
    QVERIFY(b->createKey(kRoot + QStringLiteral("\\GUI\\B")));
    QVERIFY(b->setValue(kRoot + QStringLiteral("\\GUI\\B"), dwordValue(QStringLiteral("Y"), 2)));
    b->flushIfIdle();
    QVERIFY(ra.OpenKey(kRoot, false));
    ra.WriteInteger(QStringLiteral("X"), 11);
    ra.CloseKey();
    QVERIFY(b->setValue(kRoot, dwordValue(QStringLiteral("Y"), 22)));
    b->flushIfIdle();

    TkxSettingsStore disk(tmp.settingsFile());
    QCOMPARE(disk.value(kRoot, QStringLiteral("X"))->dword, 11u);
    QCOMPARE(disk.value(kRoot, QStringLiteral("Y"))->dword, 22u);
    QCOMPARE(disk.keyNames(kRoot + QStringLiteral("\\GUI")), QStringList({"A", "B"}));
    // Each keeps its own view while it runs.
    QVERIFY(!keyExists(ra, kRoot + QStringLiteral("\\GUI\\B")));
}

void tst_Registry::unchangedValueDoesNotUndoOtherWriter()
{
    // Both instances read X=0 at start; A's user changes it; B exits later and
    // writes back every value it holds, X unchanged.
    kxtest::TempSettings tmp;
    {
        TRegistry seed;
        QVERIFY(seed.OpenKey(kRoot + QStringLiteral("\\RESERVE"), true));
        seed.WriteString(QStringLiteral("SELECT"), QString());
        seed.CloseKey();
        QVERIFY(seed.OpenKey(kRoot, true));
        seed.WriteInteger(QStringLiteral("X"), 0);
        seed.CloseKey();
    }
    // A is a second store of the file, changed as a registry changes it
    // (each change asking for a write); this process's settings are B.
    auto a = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    QVERIFY(a->setValue(kRoot, dwordValue(QStringLiteral("X"), 5)));
    a->flushIfIdle();
    QVERIFY(a->setValue(kRoot + QStringLiteral("\\RESERVE"), stringValue(QStringLiteral("FROM"), QString())));
    a->flushIfIdle();

    const auto b = TkxSettingsStore::userStore();
    TRegistry rb;
    b->beginUpdate();
    QVERIFY(rb.OpenKey(kRoot, false));
    rb.WriteInteger(QStringLiteral("X"), 0);
    rb.CloseKey();
    // The whole-key rewrite of a list: delete, create, write the same words.
    QVERIFY(rb.OpenKey(kRoot, false));
    QVERIFY(rb.DeleteKey(QStringLiteral("RESERVE")));
    QVERIFY(rb.OpenKey(kRoot + QStringLiteral("\\RESERVE"), true));
    rb.WriteString(QStringLiteral("SELECT"), QString());
    rb.CloseKey();
    b->endUpdate();
    TkxSettingsStore::WaitForAllWrites();
    QVERIFY(!b->isDirty());

    TkxSettingsStore disk(tmp.settingsFile());
    QCOMPARE(disk.value(kRoot, QStringLiteral("X"))->dword, 5u);
    QCOMPARE(disk.valueNames(kRoot + QStringLiteral("\\RESERVE")), QStringList({"SELECT", "FROM"}));
}

void tst_Registry::deletionsMergeAndConflictingChangesKeepTheLast()
{
    kxtest::TempSettings tmp;
    {
        TRegistry seed;
        QVERIFY(seed.OpenKey(kRoot + QStringLiteral("\\EDITOR\\SEARCH"), true));
        seed.WriteString(QStringLiteral("H0"), QStringLiteral("old"));
        seed.CloseKey();
        QVERIFY(seed.OpenKey(kRoot, true));
        seed.WriteInteger(QStringLiteral("Z"), 0);
        seed.CloseKey();
    }
    auto a = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    auto b = std::make_shared<TkxSettingsStore>(tmp.settingsFile());
    QVERIFY(a->deleteKey(kRoot + QStringLiteral("\\EDITOR")));
    TkxRegValue z;
    z.name = QStringLiteral("Z");
    z.type = TRegDataType::rdInteger;
    z.dword = 1;
    QVERIFY(a->setValue(kRoot, z));
    a->Flush();
    z.dword = 2;
    QVERIFY(b->setValue(kRoot, z));
    QVERIFY(b->createKey(kRoot + QStringLiteral("\\GUI")));
    b->Flush();

    TkxSettingsStore disk(tmp.settingsFile());
    QVERIFY(!disk.keyExists(kRoot + QStringLiteral("\\EDITOR")));
    QCOMPARE(disk.value(kRoot, QStringLiteral("Z"))->dword, 2u);  // the later writer's change wins
    QVERIFY(disk.keyExists(kRoot + QStringLiteral("\\GUI")));

    // The file vanished while running: the whole view is written again.
    QVERIFY(QFile::remove(tmp.settingsFile()));
    z.dword = 3;
    QVERIFY(b->setValue(kRoot, z));
    b->Flush();
    TkxSettingsStore rewritten(tmp.settingsFile());
    QVERIFY(rewritten.keyExists(kRoot + QStringLiteral("\\EDITOR\\SEARCH")));  // b never deleted it
    QCOMPARE(rewritten.value(kRoot, QStringLiteral("Z"))->dword, 3u);
}

void tst_Registry::concurrentProcessesLoseNothing()
{
    kxtest::TempSettings tmp;
    QList<QProcess *> children;
    for (int n = 0; n < 4; ++n) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KX_TST_REGISTRY_WRITER"), QString::number(n));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {});
        children << p;
    }
    for (QProcess *p : children) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    qDeleteAll(children);
    TkxSettingsStore disk(tmp.settingsFile());
    QCOMPARE(disk.valueNames(kRoot + QStringLiteral("\\WRITERS")).size(), 4 * kWrites);
}

void tst_Registry::storeFollowsSettingsFileVariable()
{
    QString first;
    {
        kxtest::TempSettings tmp;
        first = tmp.settingsFile();
        QCOMPARE(TkxSettingsStore::defaultFilePath(), first);
        TRegistry reg;
        QVERIFY(reg.OpenKey(kRoot, true));
        reg.WriteInteger(QStringLiteral("One"), 1);
        reg.CloseKey();
    }
    kxtest::TempSettings tmp2;
    TRegistry reg;
    QVERIFY(!reg.OpenKey(kRoot, false));  // a fresh file, nothing of the first
    QVERIFY(!QFileInfo::exists(QFileInfo(first).absolutePath()));  // the old folder is not made again
}

int main(int argc, char *argv[])
{
    const QByteArray writer = qgetenv("KX_TST_REGISTRY_WRITER");
    if (!writer.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runWriterChild(writer.toInt());
    }
    if (!qEnvironmentVariableIsEmpty("KX_TST_REGISTRY_LOCKER")) {
        QCoreApplication app(argc, argv);
        return runLockerChild();
    }
    if (!qEnvironmentVariableIsEmpty("KX_TST_REGISTRY_REWRITER")) {
        QCoreApplication app(argc, argv);
        return runRewriterChild();
    }
    if (!qEnvironmentVariableIsEmpty("KX_TST_REGISTRY_QUITTER")) {
        QCoreApplication app(argc, argv);
        return runQuitterChild();
    }
    QCoreApplication app(argc, argv);
    tst_Registry t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_registry.moc"
