/*
 * Tests the reader and writer of the libpq password file against real files on disk. Apart from
 * the line format and the default name, the tests work on a file in a fresh temporary folder.
 * PGPASSFILE names that file before any TPgPassFile is made, so the user's own password file stays
 * out of it. The usual path is to write a hand-made file or none, Load it, Store or Remove an
 * entry, then check the bytes or look a password up. A second TPgPassFile often does the looking
 * up, which shows what reached the disk and not what the first object holds in memory.
 */
#include "shell/pgpassfile.h"

#include "support/kxtestsupport.h"

#include "platform/rtl/kxexception.h"

#include <QCryptographicHash>
#include <QFile>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QtTest>

class TestPgPassFile : public QObject
{
    Q_OBJECT
private slots:
    void splitAndEscape_data();
    void splitAndEscape();
    void defaultFileName();
    void storeCreatesPrivateFile();
    void storeUpdatesOwnLineOnly();
    void handWrittenLinesStay_data();
    void handWrittenLinesStay();
    void handWrittenBytesStay_data();
    void handWrittenBytesStay();
    void lookupFollowsLibpqRules_data();
    void lookupFollowsLibpqRules();
    void libpqReadsStoredPassword();
    void lineBreakInPasswordIsRefused();

private:
    static QByteArray read(const QString &name)
    {
        QFile f(name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The entry lines of the file as libpq reads them: neither empty nor a comment.
    static int entryLines(const QString &name)
    {
        // The comment test looks at the first byte of the untrimmed line, so " #x" would count as
        // an entry. The marker above each of our own lines is a comment and is not counted.
        int n = 0;
        for (const QByteArray &line : read(name).split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                ++n;
        return n;
    }
    static void write(const QString &name, const QByteArray &data)
    {
        // QVERIFY leaves with a plain return when it fails, so this helper has to return void. The
        // QFile destructor closes and flushes the file, so the bytes are on disk before the caller
        // runs Load.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A fresh reader of the file (PGPASSFILE names it) finds `password` in our line for h:1:db:u and
    // removes that line, which leaves the file as the user wrote it.
    static void checkOwnLineComesOut(const QString &name, const QString &db, const QString &password,
                                     const QByteArray &hand)
    {
        TPgPassFile g;
        QVERIFY(g.Load());
        QCOMPARE(g.Lookup("h", "1", db, "u"), password);
        QVERIFY(g.Remove("h", "1", db, "u"));
        // Comparing the whole file, not only its entries, shows that the marker goes together with
        // our line and that no blank line or changed line end stays behind.
        QCOMPARE(read(name), hand);
    }
};

void TestPgPassFile::splitAndEscape_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << QStringList{"h", "5432", "db", "u", "pw"};
    // Colons part the fields and a backslash escapes, so both appear inside fields and at their
    // ends. The user name ends in a backslash right before a separating colon: unescaped, it would
    // make that colon part of the name.
    QTest::newRow("colons and backslashes")
        << QStringList{"h:1", "5432", "d\\b", "u:\\", "p:w\\:x\\"};
    QTest::newRow("empty password") << QStringList{"h", "1", "d", "u", ""};
    QTest::newRow("non-ASCII") << QStringList{"ホスト", "5432", "データ", "ユーザー", "パス:ワード"};
    // The host opens the line, so a bare "#h" would turn the whole entry into a comment.
    // FormatLine has to write it in another form that SplitLine still reads back as "#h".
    QTest::newRow("host that would make a comment") << QStringList{"#h", "1", "d", "u", "pw"};
}

void TestPgPassFile::splitAndEscape()
{
    QFETCH(QStringList, fields);
    const TPgPassEntry e{fields[0], fields[1], fields[2], fields[3], fields[4]};
    const QString line = TPgPassFile::FormatLine(e);
    QCOMPARE(TPgPassFile::SplitLine(line), fields);
    // libpq and the reader skip a line that begins with "#" as a comment.
    QVERIFY(!line.startsWith(QLatin1Char('#')));
}

void TestPgPassFile::defaultFileName()
{
    kxtest::TempSettings settings;
    {
        // The block ends the life of `unset` before `other` sets the same variable, so the two
        // overrides do not nest.
        const kxtest::ScopedEnv unset("PGPASSFILE", QByteArray());
        QCOMPARE(TPgPassFile::DefaultFileName(), settings.root() + "/home/.pgpass");
    }
    const kxtest::ScopedEnv other("PGPASSFILE", "/tmp/other.pgpass");
    QCOMPARE(TPgPassFile::DefaultFileName(), QStringLiteral("/tmp/other.pgpass"));
}

void TestPgPassFile::storeCreatesPrivateFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    TPgPassFile f;
    // The file does not exist yet. Load must treat that as an empty file and succeed, or a first
    // password could not be saved.
    QVERIFY(f.Load());
    f.Store("", "", "db", "u", "secret");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
    // libpq ignores a password file that group or others may access, so the mode has to be 0600
    // from the start. The mask drops the file type bits.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    TPgPassFile g;
    QVERIFY(g.Load());
    // An empty host and port are written as libpq compares them.
    QCOMPARE(g.Lookup("localhost", "5432", "db", "u"), QStringLiteral("secret"));
    QCOMPARE(entryLines(name), 1);
}

void TestPgPassFile::storeUpdatesOwnLineOnly()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    TPgPassFile f;
    QVERIFY(f.Load());
    // "two" replaces "one" in the line for db, and db2 gets a line of its own, so three calls
    // leave two entries.
    f.Store("h", "1", "db", "u", "one");
    f.Store("h", "1", "db", "u", "two");
    f.Store("h", "1", "db2", "u", "three");
    TPgPassFile g;
    QVERIFY(g.Load());
    QCOMPARE(entryLines(name), 2);
    QCOMPARE(g.Lookup("h", "1", "db", "u"), QStringLiteral("two"));
    QVERIFY(g.Remove("h", "1", "db", "u"));
    // Remove tells whether it took a line out: the second call finds none of ours left for db.
    QVERIFY(!g.Remove("h", "1", "db", "u"));
    TPgPassFile k;
    QVERIFY(k.Load());
    QCOMPARE(entryLines(name), 1);
    QVERIFY(!read(name).contains("two"));
    // Each own line has its own marker. With db gone only the marker of db2 may remain; a leftover
    // one would sit above whatever line comes next.
    QCOMPARE(read(name).count(TPgPassFile::OwnMarker.toUtf8()), 1);
}

void TestPgPassFile::handWrittenLinesStay_data()
{
    QTest::addColumn<QByteArray>("hand");
    QTest::newRow("notes and a wildcard line") << QByteArray("# my own notes\n*:*:*:admin:wild\nh:1:db:u:handpw\n");
    QTest::newRow("CR LF line ends") << QByteArray("# notes\r\nh:1:db:u:handpw\r\n");
    QTest::newRow("plain marker above") << TPgPassFile::OwnMarker.toUtf8() + "\nh:1:db:u:handpw\n";
    // This marker carries the first 8 bytes of a SHA-256 digest as 16 hex digits. The digest is
    // that of the line with "oldpw", but the line below says "handpw", so the marker does not fit
    // it and the line counts as hand-written.
    QTest::newRow("marker of another line above")
        << TPgPassFile::OwnMarker.toUtf8() + " ["
               + QCryptographicHash::hash("h:1:db:u:oldpw", QCryptographicHash::Sha256).left(8).toHex()
               + "]\nh:1:db:u:handpw\n";
}

// A hand-written line for h:1:db:u, a marker above it or not: its password
// is found (no CR in it), the line is never removed (before or after the
// same password, which adds nothing), and a new password goes into our own
// line ahead of the hand-written ones, with the file's line ends.
void TestPgPassFile::handWrittenLinesStay()
{
    QFETCH(QByteArray, hand);
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    write(name, hand);
    TPgPassFile f;
    QVERIFY(f.Load());
    QCOMPARE(f.Lookup("h", "1", "db", "u"), QStringLiteral("handpw"));
    QVERIFY(!f.Remove("h", "1", "db", "u"));
    QCOMPARE(read(name), hand);
    f.Store("h", "1", "db", "u", "handpw");
    QCOMPARE(read(name), hand);
    // Had Store taken the hand-written line over as ours, for instance by marking it, this second
    // Remove would delete it.
    QVERIFY(!f.Remove("h", "1", "db", "u"));
    QCOMPARE(read(name), hand);
    f.Store("h", "1", "db", "u", "newpw");
    const QByteArray text = read(name);
    // The first matching line wins, so "newpw" takes effect only from a place above the
    // hand-written line.
    QVERIFY(text.endsWith(hand));
    // In a CR LF file each '\n' has to belong to a "\r\n", and in an LF file none may; a mix fails
    // either way.
    QCOMPARE(text.count("\r\n"), hand.contains("\r\n") ? text.count('\n') : 0);
    checkOwnLineComesOut(name, "db", "newpw", hand);
}

void TestPgPassFile::handWrittenBytesStay_data()
{
    QTest::addColumn<QByteArray>("hand");
    // In UTF-8 the byte E4 opens a three-byte sequence that "s" cannot continue. Decoding the file
    // to text and encoding it again would therefore change the password.
    QTest::newRow("Latin-1 password") << QByteArray("h:1:d:other:p\xE4ss\n");
    QTest::newRow("Shift_JIS comment") << QByteArray("# \x83\x7B\x83\x58\x83\x67\nh:1:d:other:pw\n");
    QTest::newRow("broken UTF-8 in a field") << QByteArray("h\xC3:1:d:other:pw\r\n");
    QTest::newRow("NUL and lone CR") << QByteArray("h:1:d:other:p\0w\rx\n");
    QTest::newRow("no final line end") << QByteArray("h:1:d:other:pw");
    QTest::newRow("CR as the last byte") << QByteArray("h:1:d:other:pw\r");
}

// Saving another account's password rewrites nothing the user wrote.
void TestPgPassFile::handWrittenBytesStay()
{
    QFETCH(QByteArray, hand);
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    write(name, hand);
    TPgPassFile f;
    QVERIFY(f.Load());
    f.Store("h", "1", "d", "u", "secret");
    QVERIFY2(read(name).endsWith(hand), read(name).toPercentEncoding().constData());
    // The first Store adds a line and this one replaces it. Both have to leave the user's bytes as
    // the tail of the file.
    f.Store("h", "1", "d", "u", "changed");
    QVERIFY(read(name).endsWith(hand));
    checkOwnLineComesOut(name, "d", "changed", hand);
}

void TestPgPassFile::lookupFollowsLibpqRules_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("exact") << "h" << "1" << "db" << "u" << "exact";
    QTest::newRow("wildcard database") << "h" << "1" << "other" << "u" << "anydb";
    QTest::newRow("empty host is localhost") << "" << "" << "db" << "u" << "local";
    QTest::newRow("default socket folder is localhost")
        << "/var/run/postgresql" << "5432" << "db" << "u" << "local";
    QTest::newRow("host compared with case") << "H" << "1" << "db" << "u" << "";
    QTest::newRow("no match") << "x" << "1" << "db" << "nobody" << "";
}

void TestPgPassFile::lookupFollowsLibpqRules()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, db);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    // The order of the lines matters: h:1:db:u matches the first two, and the earlier one gives
    // "exact". Database "other" passes over the first line and gets "anydb" from the second.
    write(name, "h:1:db:u:exact\nh:1:*:u:anydb\nlocalhost:5432:db:u:local\n");
    TPgPassFile f;
    QVERIFY(f.Load());
    // An empty result stands for no match. Host "H" fails the first two lines by case and the
    // third by host and port.
    QCOMPARE(f.Lookup(host, port, db, user), password);
}

// The file we write is one libpq accepts: a connection without a password
// logs on with the stored one.
void TestPgPassFile::libpqReadsStoredPassword()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    write(name, "# hand-written\n*:*:*:nobody:x\n");
    TPgPassFile f;
    QVERIFY(f.Load());
    f.Store(p.host, QString::number(p.port), p.database, p.user, p.password);

    // libpq prefers PGPASSWORD to the password file, so a value from the environment would hide
    // what Store wrote.
    const kxtest::ScopedEnv noPassword("PGPASSWORD", QByteArray());
    const QString conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 connect_timeout=15")
                                 .arg(kxtest::connValue(p.host))
                                 .arg(p.port)
                                 .arg(kxtest::connValue(p.database), kxtest::connValue(p.user));
    PGconn *conn = PQconnectdb(conninfo.toUtf8().constData());
    const bool ok = PQstatus(conn) == CONNECTION_OK;
    // The message belongs to the connection and is gone after PQfinish, so status and text are
    // taken first.
    const QString err = QString::fromUtf8(PQerrorMessage(conn));
    PQfinish(conn);
    QVERIFY2(ok, qPrintable(err));
}

void TestPgPassFile::lineBreakInPasswordIsRefused()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("pgpass");
    const kxtest::ScopedEnv passFile("PGPASSFILE", name.toLocal8Bit());
    write(name, "h:1:db:other:pw\n");
    TPgPassFile f;
    QVERIFY(f.Load());
    // An entry is one line: "first\nsecond" would cut the password short and leave "second" as a
    // line of its own. The word 改行 (line break) in the message tells this refusal from other
    // errors.
    for (const char *password : {"first\nsecond", "first\rsecond"}) {
        bool refused = false;
        try {
            f.Store("h", "1", "db", "u", QString::fromLatin1(password));
        } catch (const Exception &e) {
            refused = e.message().contains(QStringLiteral("改行"));
        }
        QVERIFY2(refused, password);
    }
    // The refusal has to come before anything is written, so the other account's line is unchanged
    // after both attempts.
    QCOMPARE(read(name), QByteArray("h:1:db:other:pw\n"));
}

// No widgets are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestPgPassFile)
#include "tst_pgpassfile.moc"
