// The comment scanner, the colouring of a listed line and the tab stops, as
// tables of cases.
#include "analysis/commentscan.h"

#include <QtTest>

using kxanalysis::TScanState;
using kxanalysis::TCommentLine;
using kxanalysis::ScanComments;
using kxanalysis::TCommentRun;
using kxanalysis::CommentLineRuns;
using kxanalysis::SpacesToTabStop;

Q_DECLARE_METATYPE(kxanalysis::TScanState)

namespace {
// The listed lines as "number:start state".
QStringList listed(const QString &source)
{
    // The number after the colon is the scan state at the start of the line: the cases below show
    // 0 for code, 1 inside a block comment and 2 after a line that ended in a line comment.
    QStringList out;
    for (const TCommentLine &l : ScanComments(source))
        out.append(QStringLiteral("%1:%2").arg(l.number).arg(int(l.startState)));
    return out;
}

// Runs as text with the comment pieces in brackets.
QString marked(const QList<TCommentRun> &runs)
{
    // Brackets put text and boundaries into one string, so a comment wrongly split in two would
    // show as "][".
    QString out;
    for (const TCommentRun &r : runs)
        out += r.comment ? QLatin1Char('[') + r.text + QLatin1Char(']') : r.text;
    return out;
}
} // namespace

class tst_commentscan : public QObject
{
    Q_OBJECT

private slots:
    void commentLines_data();
    void commentLines();
    void everyProgramStartsInCode();
    void drawing_data();
    void drawing();
    void tabStops_data();
    void tabStops();
};

void tst_commentscan::commentLines_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("statement then line comment, then code")
        << "SELECT 1; -- one\nSELECT 2;" << QStringList{"1:0"};
    QTest::newRow("double hyphen inside a string") << "SELECT '--x';" << QStringList();
    QTest::newRow("inside a quoted identifier") << "SELECT \"a--b\", \"/*\" FROM t;" << QStringList();
    // CR LF counts as one line break; counted as two, the comment lines would be 1, 3 and 5.
    QTest::newRow("block over three lines, CR LF")
        << "a /* one\r\ntwo\r\nthree */ b\r\nc" << QStringList{"1:0", "2:1", "3:1"};
    QTest::newRow("blocks do not nest")
        << "/* a /* b */ c */ 'x\n-- not a comment: inside the string\n'"
        << QStringList{"1:0"};
    QTest::newRow("line comment state ends with its line, CR only")
        << "-- only\rcode 'it''s'" << QStringList{"1:0"};
    QTest::newRow("quote characters inside comments count for nothing")
        << "/* it's */ x\n-- \"a\ny -- c" << QStringList{"1:0", "2:0", "3:2"};
    QTest::newRow("dollar-quoted body scanned as code")
        << "CREATE FUNCTION f() RETURNS int AS $$\nBEGIN -- 日本語のコメント\nRETURN 1;\nEND $$;"
        << QStringList{"2:0"};
    QTest::newRow("opening mark's asterisk is not a closing one")
        << "/*/ still open\nx */ y" << QStringList{"1:0", "2:1"};
}

void tst_commentscan::commentLines()
{
    QFETCH(QString, source);
    QFETCH(QStringList, lines);
    QCOMPARE(listed(source), lines);
}

// Each call scans one program from the code state, and nothing may carry over from the call
// before, so an unclosed string or block is followed here by a fresh source.
void tst_commentscan::everyProgramStartsInCode()
{
    // An unclosed string at the end of one program must not hide the next one's comments.
    QCOMPARE(listed(QStringLiteral("SELECT 'unclosed")), QStringList());
    QCOMPARE(listed(QStringLiteral("x -- next program")), QStringList{QStringLiteral("1:0")});
    QCOMPARE(listed(QStringLiteral("/* unclosed")), QStringList{QStringLiteral("1:0")});
    QCOMPARE(listed(QStringLiteral("code")), QStringList());
}

void tst_commentscan::drawing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("line comment to the end") << "x := 1; -- set 'a' /* b" << 0 << "x := 1; [-- set 'a' /* b]";
    QTest::newRow("middle of a block") << "all green 'x'" << 1 << "[all green 'x']";
    // One line yields three pieces: the rest of the block it starts in, code, and a new line
    // comment.
    QTest::newRow("last line of a block") << "end */ code -- c" << 1 << "[end */] code [-- c]";
    QTest::newRow("opening mark's asterisk skipped") << "a /*/ b" << 0 << "a [/*/ b]";
    QTest::newRow("block within a line") << "a /* b */ 'c' d" << 0 << "a [/* b */] 'c' d";
    QTest::newRow("marks inside a string") << "s := '-- /*'; e" << 0 << "s := '-- /*'; e";
    // With stops every 4 columns the tab after "ab" stands at column 2 and becomes two spaces.
    QTest::newRow("tab expanded") << "ab\t-- c" << 0 << "ab  [-- c]";
}

void tst_commentscan::drawing()
{
    QFETCH(QString, line);
    QFETCH(int, start);
    QFETCH(QString, drawn);
    QCOMPARE(marked(CommentLineRuns(line, TScanState(start), 4)), drawn);
}

void tst_commentscan::tabStops_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("spaces");
    // Two wide characters fill four columns, so the text already ends on a stop and the tab goes a
    // full width on to the next; the result is not 0.
    QTest::newRow("two wide characters") << "日本" << 4 << 4;
    QTest::newRow("three narrow characters") << "abc" << 4 << 1;
    QTest::newRow("half-width katakana are narrow") << "ｱｲ" << 4 << 2;
    QTest::newRow("wide then narrow") << "表a" << 4 << 1;
    // The "a" takes one column, the earlier tab moves on to 4 and "b" ends at 5, which leaves 3 to
    // the stop at 8.
    QTest::newRow("after an earlier tab") << "a\tb" << 4 << 3;
    QTest::newRow("empty") << "" << 8 << 8;
    // The character is a surrogate pair of two QChars but one wide character; taking each half as
    // wide would give 4.
    QTest::newRow("character beyond the basic plane") << QString::fromUcs4(U"\U00020B9F") << 4 << 2;
}

void tst_commentscan::tabStops()
{
    QFETCH(QString, before);
    QFETCH(int, width);
    QFETCH(int, spaces);
    QCOMPARE(SpacesToTabStop(before, width), spaces);
}

QTEST_GUILESS_MAIN(tst_commentscan)
#include "tst_commentscan.moc"
