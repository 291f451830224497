// The program's document files as the menus read them: the KXDOC frame, the
// order and keys of the user-command menu, the tags of the report menu, and
// the statement a user command runs for one object.
#include "core/kxdoc.h"
#include "core/reservewords.h"
#include "core/usercommands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Entries = QList<TUserCommandEntry>;
using Reports = QList<TReportMenuEntry>;

namespace {

// A KXDOC file; version null for none.
QString docText(const char *version, const QString &content)
{
    // A null version leaves the attribute out altogether, which is a different case from an
    // attribute with a bad value such as "x".
    const QString root = version ? QStringLiteral("<KXDOC KXDOC-VERSION=\"%1\">").arg(QLatin1String(version))
                                 : QStringLiteral("<KXDOC>");
    // The content goes in as it is, without escaping, so a row can pass broken XML on purpose and
    // callers must escape attribute values themselves.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + root + content + QStringLiteral("</KXDOC>");
}

// Creates the folder if needed and replaces an existing file. The bytes are UTF-8, as the XML
// declaration in docText says, and the file is closed when the function returns, before a test
// reads it.
void writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The shortcut is written in decimal: 0x4053 appears in the file as 16467.
QString command(int seq, int shortcut = 0)
{
    return QStringLiteral("<USERCMD SEQ=\"%1\" SHORTCUT=\"%2\" SQL=\"select 1\"/>").arg(seq).arg(shortcut);
}

} // namespace

// Each test builds its files in a temporary folder of its own, so what one writes cannot turn up
// in the menu lists of another.
class tst_UserCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FillReportHeadings(); }

    void documentFrame_data();
    void documentFrame();
    void commandMenuOrder_data();
    void commandMenuOrder();
    void commandKeysAndRefusedFiles();
    void reportTags();
    void placeholders_data();
    void placeholders();
};

void tst_UserCommands::documentFrame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("seq"); // of the first USERCMD; empty for none
    const QString two = QStringLiteral("<USERCMD SEQ=\"2\"/>");
    // Versions 1.5 and 2 are read and 3 is refused. A missing version or one that is no number
    // counts as a wrong version, not as broken XML.
    QTest::newRow("version 1.5") << docText("1.5", two) << int(TKxDocStatus::Read) << "2";
    QTest::newRow("version 2") << docText("2", two) << int(TKxDocStatus::Read) << "2";
    QTest::newRow("version 3") << docText("3", two) << int(TKxDocStatus::Version) << "";
    QTest::newRow("no version") << docText(nullptr, two) << int(TKxDocStatus::Version) << "";
    QTest::newRow("version not a number") << docText("x", two) << int(TKxDocStatus::Version) << "";
    QTest::newRow("other root") << QStringLiteral("<DOC KXDOC-VERSION=\"2\">") + two + QStringLiteral("</DOC>")
                                << int(TKxDocStatus::Version) << "";
    QTest::newRow("not XML") << QStringLiteral("select 1;") << int(TKxDocStatus::NotXml) << "";
    // The USERCMD is complete before the unclosed X spoils the document, yet the whole file is
    // refused and no content is handed out.
    QTest::newRow("broken after the content") << docText("2", two + QStringLiteral("<X>")) << int(TKxDocStatus::NotXml)
                                              << "";
    // The expected 2 shows that the first USERCMD directly under the root counts: not the 8 nested
    // in XLSDEF, not the 9 of XLSDEF itself and not the later 3.
    QTest::newRow("other elements first, second content ignored")
        << docText("2", QStringLiteral("<XLSDEF SEQ=\"9\"><USERCMD SEQ=\"8\"/></XLSDEF>") + two
                            + QStringLiteral("<USERCMD SEQ=\"3\"/>"))
        << int(TKxDocStatus::Read) << "2";
    QTest::newRow("no content") << docText("2", QString()) << int(TKxDocStatus::Read) << "";
}

void tst_UserCommands::documentFrame()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, seq);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cmd"));
    writeFile(path, text);
    const TKxDocFile doc = ReadKxDoc(path, QStringLiteral("USERCMD"));
    QCOMPARE(int(doc.Status), status);
    // Content is tested before use because a refused file has none; the empty string stands for
    // that case.
    QCOMPARE(doc.Content ? doc.Content->Text(QStringLiteral("SEQ")) : QString(), seq);
    QCOMPARE(int(ReadKxDoc(dir.filePath(QStringLiteral("missing.cmd")), QStringLiteral("USERCMD")).Status),
             int(TKxDocStatus::Missing));
}

void tst_UserCommands::commandMenuOrder_data()
{
    QTest::addColumn<QStringList>("files"); // name:seq
    QTest::addColumn<QStringList>("menu");
    // From the name order a, b, c the numbers 2, 1, 1 put a last, while b and c keep their places
    // relative to each other.
    QTest::newRow("b1 a2 c1") << QStringList{"b:1", "a:2", "c:1"} << QStringList{"b", "c", "a"};
    // Exchanging a:2 with c:1 turns a, b, c into c, b, a, and the equal b and a are then left as
    // they are. A stable sort would give c, a, b, so replacing the sort by one changes the menu.
    QTest::newRow("a2 b2 c1: equal numbers lose their name order") << QStringList{"a:2", "b:2", "c:1"}
                                                                   << QStringList{"c", "b", "a"};
    // All numbers are equal, so the name order shows: by character code B and C would come before
    // a.
    QTest::newRow("names ignore letter case") << QStringList{"B:0", "a:0", "C:0"} << QStringList{"a", "B", "C"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void tst_UserCommands::commandMenuOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, menu);
    QTemporaryDir dir;
    for (const QString &file : files) {
        const QStringList parts = file.split(u':');
        writeFile(dir.filePath(parts[0] + QStringLiteral(".cmd")), docText("2", command(parts[1].toInt())));
    }
    QStringList names;
    for (const TUserCommandEntry &e : ReadUserCommandList(dir.path()))
        names << e.Name;
    QCOMPARE(names, menu);
}

// Keys come from the file; a file that cannot be read or is refused is
// listed all the same, without number and key, and its command is none.
void tst_UserCommands::commandKeysAndRefusedFiles()
{
    QTemporaryDir dir;
    // In 0x4053 the low byte 0x53 is the letter S and 0x4000 stands for Ctrl, hence the Ctrl+S
    // expected below.
    writeFile(dir.filePath(QStringLiteral("keyed.cmd")), docText("2", command(5, 0x4053)));
    // This file and the next carry a number and a key of their own, so the test can tell that
    // neither is taken from a refused file.
    writeFile(dir.filePath(QStringLiteral("newer.cmd")), docText("3", command(1, 0x4054)));
    writeFile(dir.filePath(QStringLiteral("unversioned.cmd")), docText(nullptr, command(2, 0x4055)));
    writeFile(dir.filePath(QStringLiteral("text.cmd")), QStringLiteral("DROP TABLE x;"));
    // A hidden file, a file with another ending and a folder named like a command must all stay
    // out of the list.
    writeFile(dir.filePath(QStringLiteral(".hidden.cmd")), docText("2", command(0)));
    writeFile(dir.filePath(QStringLiteral("other.def")), docText("2", command(0)));
    QDir(dir.path()).mkdir(QStringLiteral("folder.cmd"));
    // The refused files count as number 0 and so come before keyed with its 5, although keyed is
    // first by name.
    const Entries expected = {{QStringLiteral("newer"), 0, {}},
                              {QStringLiteral("text"), 0, {}},
                              {QStringLiteral("unversioned"), 0, {}},
                              {QStringLiteral("keyed"), 5, QKeySequence(Qt::CTRL | Qt::Key_S)}};
    QCOMPARE(ReadUserCommandList(dir.path()), expected);
    QVERIFY(ReadUserCommandList(dir.filePath(QStringLiteral("missing"))).isEmpty());

    // The line end is written as character references because an XML reader turns a raw line break
    // in an attribute into a blank. The parsed SQL must hold a plain ampersand and a real CR LF.
    writeFile(dir.filePath(QStringLiteral("full.cmd")),
              docText("2", QStringLiteral("<USERCMD DIALOG=\"1\" SQLWINDOW=\"0\" ERROR=\"1\" SQL=\"select &amp;NAME&#13;&#10;\"/>")));
    const std::optional<TUserCommand> full = ReadUserCommand(dir.path(), QStringLiteral("full"));
    QVERIFY(full);
    QVERIFY(full->Dialog && !full->SQLWindow && full->Error);
    QCOMPARE(full->SQL, QStringLiteral("select &NAME\r\n"));
    // The menu lists the first three of these names, so whoever runs an entry must be ready for no
    // command to come back.
    for (const char *refused : {"newer", "unversioned", "text", "missing"})
        QVERIFY2(!ReadUserCommand(dir.path(), QLatin1String(refused)), refused);
}

void tst_UserCommands::reportTags()
{
    QTemporaryDir dir;
    const auto def = [&dir](const char *name, const char *version, const QString &attributes) {
        writeFile(dir.filePath(QLatin1String(name) + QStringLiteral(".def")),
                  docText(version, QStringLiteral("<XLSDEF %1/>").arg(attributes)));
    };
    // The tags pinned here: TABLE with OUTPUTTYPE 1 gives 2 and VIEW without OUTPUTTYPE gives 1.
    // OBJECT gives 0 even with OUTPUTTYPE 1, as do a missing or unknown TYPE, a missing version
    // and broken XML.
    def("object", "2", QStringLiteral("TYPE=\"OBJECT\" OUTPUTTYPE=\"1\""));
    def("Table", "2", QStringLiteral("TYPE=\"TABLE\" OUTPUTTYPE=\"1\""));
    def("view", "2", QStringLiteral("TYPE=\"VIEW\""));
    def("unversioned", nullptr, QStringLiteral("TYPE=\"TABLE\" OUTPUTTYPE=\"1\""));
    def("untyped", "2", QStringLiteral("OUTPUTTYPE=\"1\""));
    def("unknown", "2", QStringLiteral("TYPE=\"NOSUCH\" OUTPUTTYPE=\"1\""));
    writeFile(dir.filePath(QStringLiteral("broken.def")), QStringLiteral("<XLSDEF"));
    // Every file is listed, refused or not, in name order without regard to case, which puts Table
    // after object.
    const Reports expected = {{QStringLiteral("broken"), 0},      {QStringLiteral("object"), 0},
                              {QStringLiteral("Table"), 2},       {QStringLiteral("unknown"), 0},
                              {QStringLiteral("untyped"), 0},     {QStringLiteral("unversioned"), 0},
                              {QStringLiteral("view"), 1}};
    QCOMPARE(ReadReportMenuList(dir.path()), expected);
}

void tst_UserCommands::placeholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("subItems");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("unsafe");
    // The columns of the object's row: &1 and &OWNER take the first, &TYPE the second, while &0
    // and &NAME take the caption.
    const QStringList table = {QStringLiteral("public"), QStringLiteral("TABLE")};
    QTest::newRow("owner and name") << "DROP TABLE &OWNER.&NAME" << "emp" << table << "DROP TABLE public.emp" << false;
    QTest::newRow("lower case, numbered") << "select '&type', &1.&0, &name" << "emp" << table
                                          << "select 'TABLE', public.emp, emp" << false;
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("s%1").arg(i);
    // The longest number has to win: &10 is the tenth column, s9. Matching &1 first would give s0
    // followed by a stray 0.
    QTest::newRow("&10 before &1") << "&10 &1 &3" << "n" << eleven << "s9 s0 s2" << false;
    QTest::newRow("placeholder beyond the columns stays") << "&5" << "n" << table << "&5" << false;
    // The quotes belong to the command's own text. Only inserted values decide the Unsafe flag,
    // and neither Japanese letters nor a blank sets it.
    QTest::newRow("Japanese and blanks are plain values") << "COMMENT ON TABLE \"&OWNER\".\"&NAME\" IS 'x'"
                                                          << "社員 表" << table
                                                          << "COMMENT ON TABLE \"public\".\"社員 表\" IS 'x'" << false;
    const struct
    {
        const char *tag;
        const char *name;
    } hostile[] = {{"semicolon", "x;drop table y"}, {"single quote", "o'k"}, {"double quote", "a\"b"},
                   {"line comment", "a--b"},        {"block comment", "a/*b"}, {"backslash", "a\\b"}};
    // The value is still inserted unchanged and the statement returned in full; Unsafe is the sole
    // sign, so the caller has to look at it.
    for (const auto &h : hostile)
        QTest::newRow(h.tag) << "DROP TABLE &OWNER.&NAME" << QString::fromUtf8(h.name) << table
                             << QStringLiteral("DROP TABLE public.") + QString::fromUtf8(h.name) << true;
    // A value is never read again for placeholders, whichever it holds.
    const QStringList placeholderSchema = {QStringLiteral("s"), QStringLiteral("TABLE")};
    // Replacing one placeholder after another over the whole text could turn the inserted &OWNER
    // into s; a single pass leaves it as it is.
    QTest::newRow("name holds &OWNER") << "COMMENT ON TABLE \"&OWNER\".\"&NAME\" IS 'ph'" << "&OWNER"
                                       << placeholderSchema << "COMMENT ON TABLE \"s\".\"&OWNER\" IS 'ph'" << false;
    QTest::newRow("owner holds &type") << "DROP TABLE &OWNER.&NAME" << "t" << QStringList{"&type", "TABLE"}
                                       << "DROP TABLE &type.t" << false;
    QTest::newRow("name holds &1") << "DROP TABLE &1.&0" << "&1" << placeholderSchema << "DROP TABLE s.&1" << false;
    QTest::newRow("column holds &1") << "&3 &1" << "n" << QStringList{"o", "TABLE", "&1", "x"} << "&1 o" << false;
    // Piece by piece: &NAME gives the caption, &OWNER gives s, the lone ampersand stays, and &name
    // gives the caption again.
    QTest::newRow("name holds &NAME, placeholders side by side")
        << "&NAME&OWNER&&name" << "&NAME" << placeholderSchema << "&NAMEs&&NAME" << false;
    // The second column holds a semicolon, but the command does not use it, so the flag stays
    // false.
    QTest::newRow("unused hostile value") << "DROP TABLE &OWNER.&NAME" << "t" << QStringList{"public", "a;b"}
                                          << "DROP TABLE public.t" << false;
}

void tst_UserCommands::placeholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, caption);
    QFETCH(QStringList, subItems);
    QFETCH(QString, statement);
    QFETCH(bool, unsafe);
    const TCommandStatement result = CommandStatementFor(sql, caption, subItems);
    QCOMPARE(result.SQL, statement);
    QCOMPARE(result.Unsafe, unsafe);
}

// Creates a QCoreApplication without a user interface; a test added here that needs a widget would
// need QTEST_MAIN.
QTEST_GUILESS_MAIN(tst_UserCommands)
#include "tst_usercommands.moc"
