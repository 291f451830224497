// The generator's settings file: a round trip of every field with line
// breaks, odd numbers and XML characters, the older version, documents it
// refuses, and table and template names that must stay plain file names.
#include "datamove/datagensettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

// Writes the settings file at once, as the generator's window does on a thread of its own.
bool saveSettings(const QString &path, const datagen::TGenSettings &settings, const QVector<TColParams> &columns)
{
    const std::optional<TkxFileSave> file = datagen::SettingsFile(path, settings, columns);
    return file && SaveFileNow(*file).Saved;
}

const QString DateFormat = QStringLiteral("yyyy/MM/dd");
const QString TimeFormat = QStringLiteral("HH:mm:ss");

TColParams named(const QString &name)
{
    TColParams c;
    c.ColumnName = name;
    c.DataType = QStringLiteral("text");
    return c;
}

bool write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

class TestDataGenSettings : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void olderAndRefusedDocuments_data();
    void olderAndRefusedDocuments();
    void cutShortChangesNothing();
    void damagedFileMessageKeepsTheFilesText_data();
    void damagedFileMessageKeepsTheFilesText();
    void pathsStayInside_data();
    void pathsStayInside();
};

void TestDataGenSettings::roundTrip()
{
    QTemporaryDir dir;
    const QString path = datagen::SettingsPath(dir.path(), QStringLiteral("Order \"T\" 表"));
    QVERIFY(!path.isEmpty());

    datagen::TGenSettings settings{1, "100", "S \"x\"", "親", "1", "3", "a = 1\nAND b < '<&>'"};
    QVector<TColParams> columns{named("Id \"k\""), named("note"), named("rest")};
    TColParams &a = columns[0];
    a.SetType = stRandNum;
    a.NullPar = 10;
    a.NumFrom = 1.5;
    a.NumTo = 1e20;
    a.Marume = std::nan("");
    a.StrType = 5;
    a.StrFull = true;
    a.FlgPrefix = true;
    a.StrPrefix = QStringLiteral("A\"<");
    a.StrDigit = QStringLiteral("12");
    a.DateFrom = QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7));
    a.DateTo = QDateTime(QDate(2024, 2, 2), QTime(0, 0));
    a.TemplateName1 = QStringLiteral("姓");
    a.TemplateName2 = QStringLiteral("名");
    a.TemplateSep = QStringLiteral(" ");
    a.LinkOwner = QStringLiteral("o");
    a.LinkTable = QStringLiteral("t");
    a.LinkColumn = QStringLiteral("c");
    TColParams &b = columns[1];
    b.SetType = stIn;
    b.NumTo = -INFINITY;
    b.Variable = QStringList{"first", "", "third line"};
    QVERIFY(saveSettings(path, settings, columns));

    datagen::TGenSettings read;
    QVector<TColParams> back{named("rest"), named("note"), named("Id \"k\"")};
    back[0].SetType = stSeqNum;  // named by the file too: replaced
    QVERIFY(datagen::LoadSettings(path, read, back, DateFormat, TimeFormat));
    QCOMPARE(read, settings);
    const TColParams &ra = back[2];
    QCOMPARE(ra.SetType, stRandNum);
    QCOMPARE(ra.NullPar, 10);
    QCOMPARE(ra.NumFrom, 1.5);
    QCOMPARE(ra.NumTo, 1e20);
    QVERIFY(std::isnan(ra.Marume));
    QCOMPARE(ra.StrType, 5);
    QVERIFY(ra.StrFull && ra.FlgPrefix);
    QCOMPARE(ra.StrPrefix, a.StrPrefix);
    QCOMPARE(ra.StrDigit, a.StrDigit);
    QCOMPARE(ra.DateFrom, a.DateFrom);
    QCOMPARE(ra.DateTo, a.DateTo);
    QCOMPARE(ra.TemplateName1 + ra.TemplateSep + ra.TemplateName2, QStringLiteral("姓 名"));
    QCOMPARE(ra.LinkOwner + ra.LinkTable + ra.LinkColumn, QStringLiteral("otc"));
    QCOMPARE(back[1].Variable, b.Variable);
    QCOMPARE(back[1].NumTo, -INFINITY);
    QCOMPARE(back[0].SetType, stNone);
}

void TestDataGenSettings::olderAndRefusedDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("rule");  // of column c
    QTest::addColumn<QString>("from");

    QTest::newRow("version 1: elements named after columns")
        << QByteArray("<KXDOC KXDOC-VERSION=\"1\"><DATAGEN MODE=\"2\" COUNT=\"5\"><c SETTYPE=\"5\" NUMFROM=\"3\""
                      " DATEFROM=\"2024/01/31 10:00:00\"/></DATAGEN></KXDOC>")
        << true << int(stRandNum) << "2024-01-31T10:00:00";
    QTest::newRow("no version: refused") << QByteArray("<KXDOC><DATAGEN><COL0 NAME=\"c\" SETTYPE=\"5\"/></DATAGEN></KXDOC>")
                                          << false << int(stSeqNum) << "";
    QTest::newRow("a later version: refused")
        << QByteArray("<KXDOC KXDOC-VERSION=\"3\"><DATAGEN><COL0 NAME=\"c\" SETTYPE=\"5\"/></DATAGEN></KXDOC>") << false
        << int(stSeqNum) << "";
    QTest::newRow("rule out of range: none")
        << QByteArray("<KXDOC KXDOC-VERSION=\"2\"><DATAGEN><COL0 NAME=\"c\" SETTYPE=\"15\" NULLPAR=\"20\"/></DATAGEN></KXDOC>")
        << true << int(stNone) << "";
    QTest::newRow("template names that are paths are dropped")
        << QByteArray("<KXDOC KXDOC-VERSION=\"2\"><DATAGEN><COL0 NAME=\"c\" SETTYPE=\"12\" TEMP1=\"../../x\""
                      " TEMP2=\"a/b\"/></DATAGEN></KXDOC>")
        << true << int(stTemplate) << "";
}

void TestDataGenSettings::olderAndRefusedDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, read);
    QFETCH(int, rule);
    QFETCH(QString, from);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.prm"));
    QVERIFY(write(path, document));
    datagen::TGenSettings settings;
    QVector<TColParams> columns{named("c")};
    columns[0].SetType = stSeqNum;
    QCOMPARE(datagen::LoadSettings(path, settings, columns, DateFormat, TimeFormat), read);
    QCOMPARE(int(columns[0].SetType), rule);
    QCOMPARE(columns[0].DateFrom.toString(Qt::ISODate), from);
    QVERIFY(columns[0].TemplateName1.isEmpty() && columns[0].TemplateName2.isEmpty());
    if (QTest::currentDataTag() == QByteArray("version 1: elements named after columns"))
        QVERIFY(settings.Mode == 2 && settings.Count == QLatin1String("5"));
}

// A file cut anywhere before its root closes is damaged: the reader says why
// and nothing of it is used, the rules already read included.
void TestDataGenSettings::cutShortChangesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.prm"));
    QVector<TColParams> columns{named("a"), named("b")};
    columns[0].SetType = stRandNum;
    columns[1].SetType = stIn;
    columns[1].Variable = QStringList{"x", "y"};
    QVERIFY(saveSettings(path, {1, "7", "s", "t", "1", "2", "w"}, columns));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    const qsizetype end = whole.indexOf("</KXDOC>") + 8;
    QVERIFY(end > 8);

    const QString cut = dir.filePath(QStringLiteral("cut.prm"));
    for (qsizetype size = 0; size < end; ++size) {
        QVERIFY(write(cut, whole.left(size)));
        datagen::TGenSettings settings;
        QVector<TColParams> read{named("a"), named("b")};
        read[1].SetType = stSeqNum;
        QString error = QStringLiteral("unset");
        QVERIFY2(!datagen::LoadSettings(cut, settings, read, DateFormat, TimeFormat, &error), qPrintable(QString::number(size)));
        QVERIFY2(!error.isEmpty() && error != QLatin1String("unset"), qPrintable(QString::number(size)));
        QCOMPARE(settings, datagen::TGenSettings());
        QCOMPARE(read[0].SetType, stNone);
        QCOMPARE(read[1].SetType, stSeqNum);
        QVERIFY(read[1].Variable.isEmpty());
    }
    datagen::TGenSettings settings;
    QVector<TColParams> read{named("a"), named("b")};
    QString error;
    QVERIFY(datagen::LoadSettings(path, settings, read, DateFormat, TimeFormat, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(read[1].Variable, columns[1].Variable);
}

// The reader's message can quote the file; what it quotes is shown as written,
// with the line number after it.
void TestDataGenSettings::damagedFileMessageKeepsTheFilesText_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("encoding name with %1") << QByteArray("<?xml version=\"1.0\" encoding=\"x%1y\"?>\n<KXDOC/>") << "x%1y";
    QTest::newRow("encoding name with %2 and %1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"a%2b%1\"?>\n<KXDOC/>") << "a%2b%1";
}

void TestDataGenSettings::damagedFileMessageKeepsTheFilesText()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, quoted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.prm"));
    QVERIFY(write(path, document));
    datagen::TGenSettings settings;
    QVector<TColParams> columns{named("c")};
    QString error;
    QVERIFY(!datagen::LoadSettings(path, settings, columns, DateFormat, TimeFormat, &error));
    QVERIFY2(error.contains(quoted) && error.endsWith(QStringLiteral(" (1 行目)")), qPrintable(error));
}

void TestDataGenSettings::pathsStayInside_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("slash") << "a/b";
    QTest::newRow("parent") << "..";
    QTest::newRow("backslash") << "..\\x";
    QTest::newRow("plain") << "表 \"x\"";
}

void TestDataGenSettings::pathsStayInside()
{
    QFETCH(QString, table);
    QTemporaryDir dir;
    const QString path = datagen::SettingsPath(dir.path(), table);
    if (table == QLatin1String(".."))
        QVERIFY(path.isEmpty());
    if (path.isEmpty())
        return;
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.filePath(QStringLiteral("DATAGEN"))).absolutePath());
    QVERIFY(saveSettings(path, {}, {named("c")}));
    QVERIFY(QFileInfo::exists(path));
}

QTEST_MAIN(TestDataGenSettings)
#include "tst_datagensettings.moc"
