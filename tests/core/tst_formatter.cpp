// The SQL formatter against golden files: data/formatter/NAME.sql is the input,
// each NAME.expected (default options) or NAME@Option=value,....expected holds
// the exact output, byte for byte (CR LF and the lone line-end characters
// after carried comments included).
#include "core/sqlformatter.h"
#include "core/tooloptions.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QString dataDir()
{
    return qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/formatter");
}

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

bool applyOption(TFormatOption &o, const QString &name, int value)
{
    int *fields[] = {&o.Indent, &o.ItemReturn, &o.ReservePos, &o.CommaPos, &o.AndPos, &o.ReserveTrans, &o.ItemTrans};
    const char *names[] = {"Indent", "ItemReturn", "ReservePos", "CommaPos", "AndPos", "ReserveTrans", "ItemTrans"};
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(names[i])) {
            *fields[i] = value;
            return true;
        }
    }
    return false;
}

// Shows line ends so that a failing comparison says where they differ.
QString visible(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<CRLF>\n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("<CR>"));
    return s;
}

} // namespace

class tst_Formatter : public QObject
{
    Q_OBJECT

private slots:
    void golden_data();
    void golden();
    void emptyInput();
};

void tst_Formatter::golden_data()
{
    QTest::addColumn<QString>("inputFile");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("expectedFile");

    const QDir dir(dataDir());
    const QStringList expected = dir.entryList({QStringLiteral("*.expected")}, QDir::Files, QDir::Name);
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no golden files in ") + dir.path()));
    for (const QString &file : expected) {
        const QString stem = file.chopped(int(QStringLiteral(".expected").size()));
        const qsizetype at = stem.indexOf(QLatin1Char('@'));
        const QString name = at < 0 ? stem : stem.left(at);
        const QString options = at < 0 ? QString() : stem.mid(at + 1);
        QTest::newRow(qPrintable(stem)) << dir.filePath(name + QStringLiteral(".sql")) << options
                                        << dir.filePath(file);
    }
}

void tst_Formatter::golden()
{
    QFETCH(QString, inputFile);
    QFETCH(QString, options);
    QFETCH(QString, expectedFile);
    QVERIFY2(QFile::exists(inputFile), qPrintable(inputFile));

    TFormatOption o;
    for (const QString &pair : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        QVERIFY2(kv.size() == 2 && applyOption(o, kv[0], kv[1].toInt()), qPrintable(pair));
    }
    const TFormatOption saved = FormatOption;
    FormatOption = o;
    const QString actual = FormatSQL(readFile(inputFile));
    FormatOption = saved;
    QCOMPARE(visible(actual), visible(readFile(expectedFile)));
}

void tst_Formatter::emptyInput()
{
    QCOMPARE(FormatSQL(QString()), QString());
}

QTEST_MAIN(tst_Formatter)
#include "tst_formatter.moc"
