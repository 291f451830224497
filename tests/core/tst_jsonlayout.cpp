// The JSON layout of the text editor dialog, as a table of texts.
#include "core/jsonlayout.h"

#include <QtTest>

class TestJsonLayout : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
};

void TestJsonLayout::layout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nested") << "{a:1,b:[1,2]}"
                            << QStringList{"{", "    a: 1,", "    b: [", "        1,", "        2", "    ]", "}"};
    QTest::newRow("blanks outside strings dropped, inside kept")
        << "{ \"k\" : \"a  b\" }" << QStringList{"{", "    \"k\": \"a  b\"", "}"};
    QTest::newRow("escaped quote stays inside the string")
        << "{\"k\":\"say \\\"hi there\\\"\"}" << QStringList{"{", "    \"k\": \"say \\\"hi there\\\"\"", "}"};
    // The JSON here is "a\\" in quotes: the second backslash is itself escaped, so the next quote
    // closes the string and the comma after it breaks the line.
    QTest::newRow("an escaped backslash ends before the quote")
        << "{\"k\":\"a\\\\\",\"m\":1}" << QStringList{"{", "    \"k\": \"a\\\\\",", "    \"m\": 1", "}"};
    // The two surplus closings leave the depth at zero, so the braces after them start at the left
    // edge. The empty first line is the break before the first closing.
    QTest::newRow("more closing than opening never below zero") << "]]{}" << QStringList{"", "]", "]{", "}"};
    QTest::newRow("CR LF removed, lone LF kept") << "{\r\na:\n1}" << QStringList{"{", "    a: \n1", "}"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void TestJsonLayout::layout()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    // Splitting at CR LF alone keeps a lone LF inside its entry.
    QCOMPARE(ShapeJsonText(text).split(QStringLiteral("\r\n")), lines);
}

QTEST_MAIN(TestJsonLayout)
#include "tst_jsonlayout.moc"
