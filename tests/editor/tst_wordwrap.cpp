// Word wrap of the screen-row list: the cutting rules, rewrapping the whole
// text with its row marks, and the wrap settings.
#include "editor/editorhighlighter.h"
#include "editor/editorscreenstrings.h"

#include <QtTest>

namespace {

// The smallest client the list can work for: it keeps the caret's row and column as plain values
// and reports a fixed screen size. A test sets `top`, `full` and `highlighter` directly; the
// highlighter is null unless a test is about scanner states.
class Owner : public IEditorScreenClient
{
public:
    int ClientRow() const override { return row; }
    void SetClientRow(int r) override { row = r; }
    int ClientCol() const override { return col; }
    void SetClientCol(int c) override { col = c; }
    THighlighter *ActiveHighlighter() const override { return highlighter; }
    void SetRowColFromCharIndex(int, int) override {}
    int ScreenHeight() const override { return 40; }  // four rows of ten pixels
    int RowHeight() const override { return 10; }
    int ClientTopRow() const override { return top; }
    bool InitBracketsFull() const override { return full; }
    int row = 0, col = 0, top = 0;
    bool full = false;
    THighlighter *highlighter = nullptr;
};

// Every row's text, attribute and scanner start state.
QStringList states(const TEditorScreenStrings &l)
{
    QStringList out;
    for (int i = 0; i < l.Count(); ++i) {
        const TRowAttributeData d = l.RowData(i);
        // The row text is filled in first, and later arg calls would also replace a percent sign
        // followed by a digit inside it, so the test texts must not contain one.
        out << QStringLiteral("%1|%2|%3 %4 %5 %6 %7 %8 %9 %10")
                   .arg(l.Get(i)).arg(int(d.RowAttribute)).arg(int(d.PrevRowAttribute)).arg(d.BracketIndex)
                   .arg(d.ElementIndex).arg(d.WrappedByte).arg(d.Remain).arg(d.StartToken.unicode())
                   .arg(d.PrevToken.unicode()).arg(d.DataStr);
    }
    return out;
}

// Lines that wrap at 20 inside comments, strings, words and block comments,
// wide characters and tabs, and lines that stay whole between them.
QString mixedText()
{
    // The last line has no line break, so the text ends in a row of type raEof.
    return QStringLiteral(
        "select a, b from t -- a comment that wraps over rows\r\n"
        "where x = 'a string that is cut by the wrap' and y = 1\r\n"
        "short\r\n"
        "/* a block comment opened here and cut\r\n"
        "still inside */ select 1\r\n"
        "update accounts set balance_of_the_account = 2\r\n"
        "\t\tindented\twith\ttabs and more words\r\n"
        "漢字の行が折り返されるところ、。長い行です\r\n"
        "x\r\n"
        "-- ends with a comment that is long enough to wrap\r\n"
        "last");
}

// Ties a new list to its client for the length of a test. The owner is a member, so it still
// exists when the destructor's body takes it off the list.
struct Wrapped
{
    Wrapped()
    {
        list = TEditorScreenStrings::New();
        list->AddClient(&owner);
    }
    ~Wrapped() { list->RemoveClient(&owner); }
    // Rows as "text|" (wrapped) or "text" (line end).
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < list->Count(); ++i)
            out << list->Get(i) + (list->GetRows(i) == raWrapped ? QStringLiteral("|") : QString());
        return out;
    }
    // A wrap at 20 bytes with the rules named in `options` ("wordbreak",
    // "followret", "punct", "leading").
    void setWrapOptions(const QString &options)
    {
        // All four rules are set on every call, so a rule that is not named is switched off
        // whatever it was before. 20 is also the smallest width the option accepts.
        TEditorWrapOption *o = list->WrapOption();
        o->SetWrapByte(20);
        o->SetWordBreak(options.contains(QLatin1String("wordbreak")));
        o->SetFollowRetMark(options.contains(QLatin1String("followret")));
        o->SetFollowPunctuation(options.contains(QLatin1String("punct")));
        o->SetLeading(options.contains(QLatin1String("leading")));
    }
    Owner owner;
    TEditorScreenStrings *list;
};

}  // namespace

// Tests the same cutting of lines from several sides: while a text is loaded, when word wrap is
// switched on or off, when a row is edited and when the width changes. Most tests build a Wrapped,
// set the options, load a text and compare rows(), where a trailing bar marks a row that goes on
// in the next one. The comparisons between two ways of reaching the same rows need no expected
// rows of their own, so they can use a long mixed text.
class TestWordWrap : public QObject
{
    Q_OBJECT

private slots:
    void cutting_data();
    void cutting();
    void wrapOnAndOffKeepsMarks();
    void editsRewrapTheLine();
    void wrapByteClamps();
    void loadingWrappedEqualsRewrapping_data();
    void loadingWrappedEqualsRewrapping();
    void switchingKeepsScannerStates_data();
    void switchingKeepsScannerStates();
};

void TestWordWrap::cutting_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("rows");
    const QString a45(45, QLatin1Char('a'));
    // 45 letters at a width of 20 give 20, 20 and 5.
    QTest::newRow("plain 45") << "" << a45
                              << QStringList({QString(20, 'a') + "|", QString(20, 'a') + "|", QString(5, 'a')});
    // There is no place to break in the letters, so each cut falls at 20 div 3 = 6. After five
    // cuts 45 - 30 = 15 letters are left, which fit in one row.
    QTest::newRow("word break falls back to w div 3")
        << "wordbreak" << a45
        << QStringList({"aaaaaa|", "aaaaaa|", "aaaaaa|", "aaaaaa|", "aaaaaa|", QString(15, 'a')});
    // The blank stays at the end of the row it closes, and the second row starts with the word.
    QTest::newRow("word break at a blank")
        << "wordbreak" << "aaaaaaaaaa bbbbbbbbbbbbbbbbbb"
        << QStringList({"aaaaaaaaaa |", "bbbbbbbbbbbbbbbbbb"});
    // A full row is cut even when nothing follows, which leaves an empty last row. With
    // "followret" in the next case the line break stays with the full row and the empty one does
    // not arise.
    QTest::newRow("exactly the width") << "" << QString(20, 'a') << QStringList({QString(20, 'a') + "|", ""});
    QTest::newRow("exactly the width, break follows")
        << "followret" << QString(20, 'a') << QStringList({QString(20, 'a')});
    // After 19 letters one cell is free, but the character needs two, so the row ends at 19.
    QTest::newRow("wide char moves whole")
        << "" << QString(19, 'a') + QStringLiteral("漢b")
        << QStringList({QString(19, 'a') + "|", QStringLiteral("漢b")});
    // A character outside the basic plane is two units: the cut never falls
    // between them, wherever the width ends in its cells.
    QTest::newRow("narrow pair at the width moves whole")
        << "" << QString(19, 'a') + QStringLiteral("😀b")
        << QStringList({QString(19, 'a') + "|", QStringLiteral("😀b")});
    QTest::newRow("wide pair across the width moves whole")
        << "" << QString(18, 'a') + QStringLiteral("𠮷b")
        << QStringList({QString(18, 'a') + "|", QStringLiteral("𠮷b")});
    QTest::newRow("wide pair's second unit at the width moves whole")
        << "" << QString(17, 'a') + QStringLiteral("𠮷b")
        << QStringList({QString(17, 'a') + "|", QStringLiteral("𠮷b")});
    // The first row breaks before the pair. The rest has no place to break and is cut at 6 cells:
    // the pair takes four of them and two b's the others.
    QTest::newRow("pair with word break")
        << "wordbreak" << QStringLiteral("aaaaaaaaaaaaaaaaaa𠮷bbbbbbbbbbbbbbbbbbb")
        << QStringList({QString(18, 'a') + "|", QStringLiteral("𠮷bb|"), QString(17, 'b')});
    // The full stop stays on the full row, beyond the width, so that the next row does not start
    // with it.
    QTest::newRow("punctuation hangs")
        << "punct" << QString(20, 'a') + QStringLiteral("。b")
        << QStringList({QString(20, 'a') + QStringLiteral("。|"), "b"});
    QTest::newRow("punctuation off")
        << "" << QString(20, 'a') + QStringLiteral("。b")
        << QStringList({QString(20, 'a') + "|", QStringLiteral("。b")});
    // A cut after the "b", at 20, would put the closing mark first in the next row, so the cut
    // moves back by one character and the "b" goes along.
    QTest::newRow("no row starts with a closing mark")
        << "leading" << QString(19, 'a') + QStringLiteral("b」c")
        << QStringList({QString(19, 'a') + "|", QStringLiteral("b」c")});
    // The opening mark would be the 20th character and end the row, so it moves to the next one.
    QTest::newRow("no row ends with an opening mark")
        << "leading" << QString(19, 'a') + QStringLiteral("(bc")
        << QStringList({QString(19, 'a') + "|", QStringLiteral("(bc")});
    QTest::newRow("tab cut keeps the tab with its row")
        << "wordbreak" << QStringLiteral("aaaaaaaaaaaaaa\tbbbbbbbbbbbbbbbbbb")
        << QStringList({QStringLiteral("aaaaaaaaaaaaaa\t|"), QString(18, 'b')});
}

void TestWordWrap::cutting()
{
    QFETCH(QString, options);
    QFETCH(QString, line);
    QFETCH(QStringList, rows);
    Wrapped w;
    w.setWrapOptions(options);
    // Word wrap is on before the text is loaded, so this checks the cutting done while reading.
    w.list->SetWordWrap(true);
    w.list->LoadText(line + QStringLiteral("\r\n"));
    QCOMPARE(w.rows(), rows);
    // WrapCount works out the number of rows from the line alone and must agree with the rows
    // really made. The line break at the end of the loaded text adds no row.
    QCOMPARE(w.list->WrapCount(line), rows.size());
}

void TestWordWrap::wrapOnAndOffKeepsMarks()
{
    Wrapped w;
    w.list->WrapOption()->SetWrapByte(20);
    w.list->LoadText(QString(45, 'x') + QStringLiteral("\r\nshort\r\nend"));
    w.list->SetRowMarks(0, RowMark(rm1));
    w.list->SetRowMarks(2, RowMark(rm4));
    // Leaves something to undo, so that the check after the switch shows the undo steps being
    // dropped.
    w.list->UpdateRows(2, 1, QStringLiteral("end!"));
    QVERIFY(w.list->UndoObj()->CanUndo());
    w.list->SetWordWrap(true);
    QVERIFY(!w.list->UndoObj()->CanUndo());
    QCOMPARE(w.rows(), QStringList({QString(20, 'x') + "|", QString(20, 'x') + "|", QString(5, 'x'), "short", "end!"}));
    QCOMPARE(w.list->GetRows(4), raEof);
    QCOMPARE(w.list->GetRowMarks(0), RowMark(rm1));
    // The 45 letters now take three rows, so the mark of the third line moves from row 2 to row 4,
    // while that of the first line stays on its first row.
    QCOMPARE(w.list->GetRowMarks(4), RowMark(rm4));
    w.list->SetRowMarks(2, RowMark(rm7));
    w.list->SetWordWrap(false);
    QCOMPARE(w.rows(), QStringList({QString(45, 'x'), "short", "end!"}));
    // Row 2 was the last part of the first line. When its three rows become one again, their marks
    // are combined and none is lost.
    QCOMPARE(w.list->GetRowMarks(0), TRowMarks(RowMark(rm1) | RowMark(rm7)));
    QCOMPARE(w.list->GetRows(2), raEof);
}

void TestWordWrap::editsRewrapTheLine()
{
    Wrapped w;
    w.list->WrapOption()->SetWrapByte(20);
    w.list->SetWordWrap(true);
    w.list->LoadText(QString(25, 'x') + QStringLiteral("\r\nnext\r\n"));
    QCOMPARE(w.rows(), QStringList({QString(20, 'x') + "|", QString(5, 'x'), "next"}));
    // Typing at the start of the continuation row pushes the line on.
    w.list->UpdateRows(1, 1, QStringLiteral("yyyyyyyyyyyyyyyyxxxxx\r\n"));
    // The new row has 16 y's and 5 x's, 21 in all, so its last letter goes to a row of its own and
    // "next" moves down.
    QCOMPARE(w.rows(), QStringList({QString(20, 'x') + "|", QStringLiteral("yyyyyyyyyyyyyyyyxxxx|"), "x", "next"}));
    w.list->Undo();
    // One Undo takes back the edit together with the rewrapping it caused.
    QCOMPARE(w.rows(), QStringList({QString(20, 'x') + "|", QString(5, 'x'), "next"}));
    // Emptying the continuation row leaves a line exactly as wide as the wrap:
    // it ends in an empty row.
    w.list->UpdateRows(1, 1, QStringLiteral("\r\n"));
    QCOMPARE(w.rows(), QStringList({QString(20, 'x') + "|", "", "next"}));
}

void TestWordWrap::wrapByteClamps()
{
    TEditorWrapOption o;
    int changes = 0;
    o.SetOnChange(TNotifyEvent(this, [&](TPersistent *) { ++changes; }));
    o.SetWrapByte(10);
    QCOMPARE(o.WrapByte(), 20);
    o.SetWrapByte(300);
    QCOMPARE(o.WrapByte(), 250);
    o.SetWrapByte(250);
    // 10 and 300 each changed the width, to 20 and 250. Setting 250 again changes nothing and so
    // does not call the handler.
    QCOMPARE(changes, 2);
    o.SetLeadStr(o.LeadStr());
    QCOMPARE(changes, 2);
}

QTEST_MAIN(TestWordWrap)
void TestWordWrap::loadingWrappedEqualsRewrapping_data()
{
    QTest::addColumn<QString>("options");
    QTest::newRow("plain") << "";
    QTest::newRow("word break") << "wordbreak";
    QTest::newRow("all rules") << "wordbreak punct leading followret";
}

// Reading a text with word wrap on cuts its lines as it reads them: the rows
// are those of reading it unwrapped and switching word wrap on.
void TestWordWrap::loadingWrappedEqualsRewrapping()
{
    QFETCH(QString, options);
    // Adds the edge cases of the rules: marks and brackets right behind a full row of 20, and a
    // last line of 60, an exact multiple of the width, with no line break after it.
    const QString text = mixedText() + QStringLiteral("\r\n") + QString(20, QLatin1Char('z')) + QStringLiteral(",a(b)c.d")
        + QStringLiteral("\r\n") + QString(60, QLatin1Char('q'));
    Wrapped loaded, switched;
    loaded.setWrapOptions(options);
    switched.setWrapOptions(options);
    // The two lists differ only in the order of loading and switching, so any difference in their
    // rows comes from there.
    loaded.list->SetWordWrap(true);
    loaded.list->LoadText(text);
    switched.list->LoadText(text);
    switched.list->SetWordWrap(true);
    QCOMPARE(loaded.rows(), switched.rows());
    QCOMPARE(loaded.list->GetRows(loaded.list->Count() - 1), raEof);
    // The text has 13 lines, so more than 20 rows proves that lines were really cut.
    QVERIFY(loaded.list->Count() > 20);
}

void TestWordWrap::switchingKeepsScannerStates_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("top");
    QTest::newRow("whole text") << true << 0;
    QTest::newRow("first screens") << false << 0;
    QTest::newRow("screens further down") << false << 9;
}

// After word wrap is switched on or off every row holds the scanner state
// that a scan of the whole text from the top gives.
void TestWordWrap::switchingKeepsScannerStates()
{
    QFETCH(bool, full);
    QFETCH(int, top);
    // Declared before the Wrapped, so it is destroyed after the list and the owner that points to
    // it.
    std::unique_ptr<TEditorHighlighter> h(THighlighter::New<TEditorHighlighter>());
    h->SetCommenter(QStringLiteral("--"));
    // The comment mark, the quotes and the bracket pair are those used in mixedText, so some rows
    // start in the middle of a comment, a string or a block comment.
    h->SetQuotation(QStringLiteral("'"));
    h->SetDoubleQuotation(QStringLiteral("'"));
    h->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
    h->SetReserveWordList({QStringLiteral("SELECT"), QStringLiteral("FROM"), QStringLiteral("UPDATE")});
    Wrapped w;
    w.owner.highlighter = h.get();
    w.owner.full = full;
    w.owner.top = top;
    w.list->WrapOption()->SetWrapByte(20);
    w.list->LoadText(mixedText());
    // Covers switching on, switching off, and switching on again from rows that were joined
    // before.
    for (const bool on : {true, false, true}) {
        w.list->SetWordWrap(on);
        // The states are copied first because InitBrackets scans again and overwrites them; its
        // result is what the kept ones must equal.
        const QStringList kept = states(*w.list);
        w.list->InitBrackets();
        QCOMPARE(kept, states(*w.list));
    }
    // A changed width rewraps the wrapped lines again.
    w.list->WrapOption()->SetWrapByte(25);
    const QStringList kept = states(*w.list);
    w.list->InitBrackets();
    QCOMPARE(kept, states(*w.list));
}

#include "tst_wordwrap.moc"
