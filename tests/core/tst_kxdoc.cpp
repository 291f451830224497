// The program's document files as the editors write them: every written
// document reads back equal (hostile texts, Japanese, empty items, any
// locale), names that are no plain file name are refused, names match
// ignoring letter case, and a killed save leaves a readable file.
#include "core/kxdoc.h"
#include "core/reportdefinitions.h"
#include "core/reservewords.h"
#include "core/usercommands.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// QTest keeps column values through the metatype system, so both structs must be declared before
// addColumn and QFETCH can take them.
Q_DECLARE_METATYPE(TUserCommand)
Q_DECLARE_METATYPE(TReportDefinition)

namespace {

// Hidden files are listed too, so a temporary file left by a save would show up in the
// comparisons. The order is by name, and a folder that does not exist gives an empty list.
QStringList filesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Puts raw bytes on disk without the save functions, so a test can use contents and file names
// that those would not write. Missing parent folders are made first. A failed open is recorded as
// a failure but returns from this helper alone.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The child's loop: saves a large command again and again until killed.
int writeForever(const QString &folder)
{
    TUserCommand command;
    // The text has 4 << 20 = 4194304 characters plus CR LF. Its size makes each write last long
    // enough for the kill to land inside one, and the parent test checks the same length
    // afterwards.
    command.SQL = QString(4 << 20, QLatin1Char('x')) + QStringLiteral("\r\n");
    // Seq counts up from 1, so the parent can tell these documents from its own, which has 0. The
    // loop ends by itself only when a save fails.
    for (int seq = 1;; ++seq) {
        command.Seq = seq;
        if (!SaveUserCommand(folder, QStringLiteral("BIG"), command))
            return 1;
    }
}

} // namespace

// Each test works in its own temporary folder and goes through the public save and load functions,
// so the tests share no files. What they do share is the default locale of the process and the
// report headings.
class tst_KxDoc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FillReportHeadings(); }
    // The default locale belongs to the whole process. This runs after every data row, also when a
    // check has returned early, so a German row cannot affect the next one.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void frameReadSafely_data();
    void frameReadSafely();
    void commandsReadBack_data();
    void commandsReadBack();
    void refusedTexts_data();
    void refusedTexts();
    void documentNames_data();
    void documentNames();
    void namesIgnoreLetterCase();
    void reportDefinitionsReadBack_data();
    void reportDefinitionsReadBack();
    void reportFileLayout();
    void reportTokens_data();
    void reportTokens();
    void reportItemsPerKind();
    void killedSaveLeavesReadableFile();
};

// The sql column is what the command holds after the load. For the refused rows it is empty, since
// the command starts out default constructed and must not pick up a text.
void tst_KxDoc::frameReadSafely_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("sql");
    const QByteArray command = "<USERCMD SEQ=\"1\" SQL=\"x\"/>";
    QTest::newRow("1.5 under a German locale")
        << "de_DE" << "<KXDOC KXDOC-VERSION=\"1.5\">" + command + "</KXDOC>" << int(TKxDocStatus::Read) << "x";
    QTest::newRow("1.5 under a Japanese locale")
        << "ja_JP" << "<KXDOC KXDOC-VERSION=\"1.5\">" + command + "</KXDOC>" << int(TKxDocStatus::Read) << "x";
    // A German locale takes the comma as decimal sign, so a reader that followed the locale would
    // accept this version.
    QTest::newRow("1,5 is no number") << "de_DE" << "<KXDOC KXDOC-VERSION=\"1,5\">" + command + "</KXDOC>"
                                      << int(TKxDocStatus::Version) << "";
    // The text uses the entity, so leaving it unresolved makes the whole document unreadable
    // rather than giving an empty SQL. In the next row the DTD is merely named and nothing depends
    // on it, so the command is still read.
    QTest::newRow("external entity is not fetched")
        << "C"
        << QByteArray("<!DOCTYPE KXDOC [<!ENTITY ext SYSTEM \"file://") + QFile::encodeName(QDir::rootPath())
               + "etc/hostname\">]><KXDOC KXDOC-VERSION=\"2\"><USERCMD SQL=\"&ext;\"/></KXDOC>"
        << int(TKxDocStatus::NotXml) << "";
    QTest::newRow("external DTD is not fetched")
        << "C" << "<!DOCTYPE KXDOC SYSTEM \"http://127.0.0.1:9/kxdoc.dtd\"><KXDOC KXDOC-VERSION=\"2\">" + command + "</KXDOC>"
        << int(TKxDocStatus::Read) << "x";
}

// The version is a C-locale number; nothing outside the file is read.
void tst_KxDoc::frameReadSafely()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, text);
    QFETCH(int, status);
    QFETCH(QString, sql);
    // The locale has to be in force before the load, because it is the parsing of the version that
    // is under test.
    QLocale::setDefault(QLocale(locale));
    QTemporaryDir dir;
    writeText(dir.filePath(QStringLiteral("a.cmd")), text);
    TUserCommand command;
    // The status travels as int, so the enum needs no metatype declaration of its own.
    QCOMPARE(int(LoadUserCommand(dir.path(), QStringLiteral("a"), command)), status);
    QCOMPARE(command.SQL, sql);
}

// Seq is the first value of each command and SQL the last. The three flags are true, false, true
// in the probe and the reverse in the hostile row, so each is tried both ways and two neighbours
// swapped would be noticed.
void tst_KxDoc::commandsReadBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TUserCommand>("command");
    const TUserCommand probe{5, 16449, true, false, true, QStringLiteral("SELECT 1\r\nFROM dual\r\n")};
    QTest::newRow("probe") << "C" << "CMD1" << probe;
    QTest::newRow("probe, German locale") << "de_DE" << "CMD1" << probe;
    // SQL is stored as an XML attribute. A parser turns literal tabs and line breaks in attributes
    // into blanks, so they survive only when written as character references. The quotes, the
    // ampersands and the angle brackets have to be escaped as well.
    QTest::newRow("hostile text, Japanese locale")
        << "ja_JP" << "コメント設定"
        << TUserCommand{-3, 0, false, true, false,
                        QStringLiteral("COMMENT ON TABLE &OWNER.&NAME IS '\"<x>\" & ]]> \t日本語'\r\n\r\n  -- 末尾\r\n")};
    // The lone LF and the lone CR must come back as they are, not as CR LF. The point in the name
    // must not be taken for an extension: the file is a.b.cmd.
    QTest::newRow("line feeds alone, no line break at the end")
        << "C" << "a.b" << TUserCommand{0, 0, false, false, false, QStringLiteral("a\nb\rc")};
    QTest::newRow("empty") << "C" << "E" << TUserCommand{};
    // Two UTF-16 units that form one character are valid XML; each half alone is refused further
    // down.
    QTest::newRow("surrogate pair") << "C" << "x" << TUserCommand{1, 0, false, false, false, QStringLiteral("𠮷\r\n")};
}

void tst_KxDoc::commandsReadBack()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);
    QFETCH(TUserCommand, command);
    QLocale::setDefault(QLocale(locale));
    QTemporaryDir dir;
    // The folder does not exist yet, so the save has to create it.
    const QString folder = dir.filePath(QStringLiteral("USERCMD"));
    QString error;
    QVERIFY2(SaveUserCommand(folder, name, command, &error), qPrintable(error));
    TUserCommand read;
    QCOMPARE(int(LoadUserCommand(folder, name, read)), int(TKxDocStatus::Read));
    QCOMPARE(read, command);
    // The document also carries its own name as an attribute, which must equal the name it was
    // saved under, whatever characters that has.
    QCOMPARE(ReadKxDoc(QDir(folder).filePath(name + QStringLiteral(".cmd")), QStringLiteral("USERCMD"))
                 .Content->Text(QStringLiteral("NAME")),
             name);
    // Exactly one file may remain, so a temporary file left by the save would fail here.
    QCOMPARE(filesOf(folder), QStringList{name + QStringLiteral(".cmd")});
}

void tst_KxDoc::refusedTexts_data()
{
    QTest::addColumn<QString>("sql");
    // The NUL is added as a QChar because a literal converted from a plain C string would end at
    // it.
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    QTest::newRow("control character") << QStringLiteral("a\x01");
    // 0xD842 and 0xDFB7 are the two halves of the character in the surrogate pair row: U+20BB7
    // less 0x10000 is 0x10BB7, whose upper ten bits are 0x42 and lower ten 0x3B7.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD842));
    QTest::newRow("lone low surrogate") << QString(QChar(0xDFB7)) + QStringLiteral("a");
}

// XML cannot hold them: the save is refused and the old file stays.
void tst_KxDoc::refusedTexts()
{
    QFETCH(QString, sql);
    QTemporaryDir dir;
    QVERIFY(SaveUserCommand(dir.path(), QStringLiteral("C"), TUserCommand{1, 0, false, false, false, QStringLiteral("old")}));
    QString error;
    QVERIFY(!SaveUserCommand(dir.path(), QStringLiteral("C"), TUserCommand{2, 0, false, false, false, sql}, &error));
    QVERIFY(!error.isEmpty());
    // Seq and text would both differ had the second save got through, so the refusal must come
    // before the old file is replaced. The file list then shows that no half-written file stays
    // behind.
    QCOMPARE(ReadUserCommand(dir.path(), QStringLiteral("C"))->SQL, QStringLiteral("old"));
    QCOMPARE(filesOf(dir.path()), QStringList{QStringLiteral("C.cmd")});
}

// A point is refused only at the start of a name; inside it is allowed, as are blanks and Japanese
// characters.
void tst_KxDoc::documentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("plain") << "CMD1" << true;
    QTest::newRow("Japanese, blank, point inside") << "テーブル 定義.v2" << true;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("hidden") << ".hidden" << false;
    QTest::newRow("point") << "." << false;
    QTest::newRow("two points") << ".." << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << false;
}

// Only plain names are written or removed, so nothing lands outside the folder.
void tst_KxDoc::documentNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainDocumentName(name), plain);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("in/USERCMD"));
    // This file lies one level above the document folder, exactly where the name "../x" would
    // lead. It is the target that a save or a removal must not reach.
    writeText(dir.filePath(QStringLiteral("in/x.cmd")), "keep");
    // The save must succeed for just the names that IsPlainDocumentName accepts, so the two cannot
    // drift apart.
    QCOMPARE(SaveUserCommand(folder, name, TUserCommand{0, 0, false, false, false, QStringLiteral("s")}), plain);
    QCOMPARE(RemoveKxDoc(folder, QStringLiteral("../x"), QStringLiteral(".cmd")), false);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("in/x.cmd"))));
    QCOMPARE(filesOf(dir.filePath(QStringLiteral("in"))), QStringList{QStringLiteral("x.cmd")});
    // A refused name leaves no file; should the folder not have been created either, the list is
    // empty all the same.
    QCOMPARE(filesOf(folder).size(), plain ? 1 : 0);
}

// One document per name whatever the case on disk: it is found, replaced
// and removed under any case.
void tst_KxDoc::namesIgnoreLetterCase()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(SaveUserCommand(folder, QStringLiteral("abc"), TUserCommand{1, 0, false, false, false, QStringLiteral("a")}));
    // A second document that must stay untouched while the first is replaced and removed.
    QVERIFY(SaveUserCommand(folder, QStringLiteral("other"), TUserCommand{}));
    // The path has the spelling found on disk, not the one asked for. On a file system that tells
    // case apart, the spelling asked for would name no file.
    QCOMPARE(KxDocPath(folder, QStringLiteral("ABC"), QStringLiteral(".cmd")), QDir(folder).filePath(QStringLiteral("abc.cmd")));
    QCOMPARE(ReadUserCommand(folder, QStringLiteral("Abc"))->Seq, 1);
    // The replacing save takes over the new spelling: abc.cmd has to go, otherwise two files would
    // answer to one name.
    QVERIFY(SaveUserCommand(folder, QStringLiteral("ABC"), TUserCommand{2, 0, false, false, false, QStringLiteral("b")}));
    QCOMPARE(filesOf(folder), (QStringList{QStringLiteral("ABC.cmd"), QStringLiteral("other.cmd")}));
    QCOMPARE(ReadUserCommand(folder, QStringLiteral("abc"))->Seq, 2);
    QVERIFY(RemoveKxDoc(folder, QStringLiteral("aBc"), QStringLiteral(".cmd")));
    QCOMPARE(filesOf(folder), QStringList{QStringLiteral("other.cmd")});

    // An extension in capitals is the kind's all the same.
    writeText(QDir(folder).filePath(QStringLiteral("Q.CMD")), "<KXDOC KXDOC-VERSION=\"2\"><USERCMD SEQ=\"7\"/></KXDOC>");
    // The file has no NAME attribute, so "Q" comes from the file name with its extension cut off
    // in any case. Note that "other" stands before "Q", which a plain comparison of character
    // codes would reverse.
    QCOMPARE(ReadUserCommandList(folder),
             (QList<TUserCommandEntry>{{QStringLiteral("other"), 0, {}}, {QStringLiteral("Q"), 7, {}}}));
}

// Kinds and headings are stored in the file as tokens, so a round trip maps each heading to its
// token and back. A heading without a token of its own would not come back equal.
void tst_KxDoc::reportDefinitionsReadBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TReportDefinition>("def");
    TReportDefinition table;
    table.XlsFile = QStringLiteral("C:\\帳票\\\"form\" & <1>.xls");
    table.BodyTop = 7;
    table.BodyCount = 30;
    table.OutputType = 1;
    table.Kind = QStringLiteral("テーブル定義");
    table.Header = {{QStringLiteral("スキーマ"), 1, 2}, {QStringLiteral("テーブル名"), 2, 2}};
    table.Body1 = {{QStringLiteral("連番"), 1, 1}, {QStringLiteral("カラム名"), 1, 2}, {QStringLiteral("主キー"), 2, 9}};
    table.Body2 = {{QStringLiteral("制約・索引情報"), 1, 3}};
    QTest::newRow("table definition") << "C" << table;
    QTest::newRow("table definition, Japanese locale") << "ja_JP" << table;
    TReportDefinition list;
    list.Kind = QStringLiteral("オブジェクト一覧");
    list.Body1 = {{QStringLiteral("オブジェクト名"), 1, 1}};
    QTest::newRow("object list, German locale") << "de_DE" << list;
    // An empty kind must stay empty and not turn into the first kind, as an unknown token does.
    QTest::newRow("nothing set") << "C" << TReportDefinition{};
}

void tst_KxDoc::reportDefinitionsReadBack()
{
    QFETCH(QString, locale);
    QFETCH(TReportDefinition, def);
    QLocale::setDefault(QLocale(locale));
    QTemporaryDir dir;
    QString error;
    QVERIFY2(WriteReportDefinition(dir.path(), QStringLiteral("定義"), def, &error), qPrintable(error));
    TReportDefinition read;
    QCOMPARE(int(ReadReportDefinition(dir.path(), QStringLiteral("定義"), read)), int(TKxDocStatus::Read));
    QCOMPARE(read, def);
}

// The children in list order; an item without a heading is not written.
void tst_KxDoc::reportFileLayout()
{
    TReportDefinition def;
    def.Kind = QStringLiteral("テーブル定義");
    // The middle item has a position but no heading: three items go in and two HEADER elements
    // come out.
    def.Header = {{QStringLiteral("スキーマ"), 1, 1}, {QString(), 5, 5}, {QStringLiteral("コメント"), 2, 1}};
    def.Body1 = {{QStringLiteral("連番"), 1, 1}, {QStringLiteral("カラム名"), 1, 2}, {QStringLiteral("データ型"), 1, 3}};
    def.Body2 = {{QStringLiteral("制約・索引名"), 1, 2}};
    QTemporaryDir dir;
    QVERIFY(WriteReportDefinition(dir.path(), QStringLiteral("t"), def));
    const TKxDocFile doc = ReadKxDoc(dir.filePath(QStringLiteral("t.def")), QStringLiteral("XLSDEF"));
    // Each child becomes one text of element and token, such as "BODY:SEQ", so a single comparison
    // covers the number of children, their order and their tokens. The first body list is written
    // as BODY, without a number.
    QStringList children;
    for (const TKxDocElement &child : doc.Content->Children)
        children << child.Name + QLatin1Char(':') + child.Text(QStringLiteral("NAME"));
    QCOMPARE(children, (QStringList{"HEADER:SCHEMA", "HEADER:COMMENT", "BODY:SEQ", "BODY:COLUMNNAME", "BODY:DTYPE",
                                    "BODY2:CONSTNAME"}));
    QStringList attributes;
    for (const auto &a : doc.Content->Attributes)
        attributes << a.first;
    QCOMPARE(attributes, (QStringList{"XLSFILE", "BODYTOP", "BODYCOUNT", "OUTPUTTYPE", "TYPE"}));
    QCOMPARE(doc.Content->Text(QStringLiteral("TYPE")), QStringLiteral("TABLE"));
}

void tst_KxDoc::reportTokens_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("header");
    QTest::newRow("view") << "<XLSDEF TYPE=\"VIEW\"><HEADER NAME=\"VIEWNAME\" ROW=\"1\" COL=\"1\"/></XLSDEF>"
                          << "ビュー定義" << QStringList{"ビュー名"};
    // The kind and the item heading fall back to the same entry, although that entry is not a
    // header item of any kind checked below.
    QTest::newRow("unknown tokens read as the first heading")
        << "<XLSDEF TYPE=\"FOO\"><HEADER NAME=\"BAR\"/></XLSDEF>" << "オブジェクト一覧" << QStringList{"オブジェクト一覧"};
    // A HEADER with an empty NAME and one without NAME both give an item with an empty heading, so
    // two are expected. Reading keeps such items, while writing drops them.
    QTest::newRow("no TYPE, empty NAME, other children ignored")
        << "<XLSDEF><OTHER NAME=\"SCHEMA\"/><HEADER NAME=\"\"/><HEADER/></XLSDEF>" << "" << QStringList{"", ""};
}

void tst_KxDoc::reportTokens()
{
    QFETCH(QString, content);
    QFETCH(QString, kind);
    QFETCH(QStringList, header);
    QTemporaryDir dir;
    writeText(dir.filePath(QStringLiteral("r.def")),
              (QStringLiteral("<KXDOC KXDOC-VERSION=\"2\">") + content + QStringLiteral("</KXDOC>")).toUtf8());
    TReportDefinition def;
    // The file is r.def and is asked for as "R", so report files too are found whatever the letter
    // case.
    QCOMPARE(int(ReadReportDefinition(dir.path(), QStringLiteral("R"), def)), int(TKxDocStatus::Read));
    QCOMPARE(def.Kind, kind);
    QStringList headings;
    for (const TReportItem &item : def.Header)
        headings << item.Heading;
    QCOMPARE(headings, header);
}

// The order of the items is checked as well as their names. A kind without a second body list, and
// an empty kind, give an empty list.
void tst_KxDoc::reportItemsPerKind()
{
    QCOMPARE(ReportKinds(), (QStringList{"オブジェクト一覧", "テーブル定義", "ビュー定義"}));
    QCOMPARE(ReportItems(QStringLiteral("オブジェクト一覧"), TReportList::Header),
             (QStringList{"オブジェクトタイプ", "スキーマ"}));
    QCOMPARE(ReportItems(QStringLiteral("テーブル定義"), TReportList::Body2),
             (QStringList{"連番", "制約・索引名", "制約・索引情報"}));
    QCOMPARE(ReportItems(QStringLiteral("ビュー定義"), TReportList::Header),
             (QStringList{"スキーマ", "コメント", "参照", "被参照", "ビュー名", "DDL文"}));
    QVERIFY(ReportItems(QStringLiteral("ビュー定義"), TReportList::Body2).isEmpty());
    QVERIFY(ReportItems(QStringLiteral("オブジェクト一覧"), TReportList::Body2).isEmpty());
    QVERIFY(ReportItems(QString(), TReportList::Body1).isEmpty());
}

// Whenever the writer dies, the menus find the old or a new document.
void tst_KxDoc::killedSaveLeavesReadableFile()
{
    QTemporaryDir dir;
    // A readable document with Seq 0 is there before the child starts, so reading works from the
    // first poll on and anything from 2 up must come from the child.
    QVERIFY(SaveUserCommand(dir.path(), QStringLiteral("BIG"), TUserCommand{0, 0, false, false, false, QStringLiteral("old")}));
    QProcess writer;
    // The child is this same program; main sees the switch and enters the save loop instead of
    // running tests.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-forever"), dir.path()});
    QVERIFY(writer.waitForStarted());
    // Once a save of the child has landed, the next is under way.
    QTRY_VERIFY_WITH_TIMEOUT(ReadUserCommand(dir.path(), QStringLiteral("BIG")).value_or(TUserCommand{}).Seq >= 2, 30000);
    // The process is ended from outside, so the child gets no chance to finish its write or tidy
    // up.
    writer.kill();
    QVERIFY(writer.waitForFinished(30000));
    const std::optional<TUserCommand> read = ReadUserCommand(dir.path(), QStringLiteral("BIG"));
    QVERIFY(read);
    QVERIFY(read->Seq >= 2);
    // The full 4194306 characters must be there: a file cut off in mid-write would be unreadable
    // or shorter.
    QCOMPARE(read->SQL.size(), (4 << 20) + 2);
    // What counts is the list the program reads, not the folder: a remnant of the interrupted save
    // must not appear there as a second command.
    QCOMPARE(ReadUserCommandList(dir.path()).size(), 1);
}

// Written out instead of QTEST_MAIN because the child's switch must be caught before QTest parses
// the arguments. An application object comes first in either branch; the test needs it to find the
// path of its own program.
int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--write-forever") {
        QCoreApplication app(argc, argv);
        return writeForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    tst_KxDoc test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kxdoc.moc"
