// Editing commands of the editor: comment toggle, indents, inserting text,
// the rectangular paste and the box clipboard, row marks, tokens and words
// under a point, the point queries, the text without the selection, the Alt-key
// mode switch, selection drag, the edit-control requests, a text read from a
// file, the selection copied into a buffer and the row list saved.
#include "editor/editortest.h"

#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"
#include "editor/editorutils.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

namespace {

using editortest::Editor;

}  // namespace

class TestEditorCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { EditorInitialize(); }
    void commentToggle();
    void commentRules_data();
    void commentRules();
    void tabIndent_data();
    void tabIndent();
    void blankIndent();
    void insertText();
    void pasteAtAWrappedRowStart();
    void pastedBreaksUndoAndRedoExactly_data();
    void pastedBreaksUndoAndRedoExactly();
    void undoUnderWrapRules_data();
    void undoUnderWrapRules();
    void boxSelectionArithmetic_data();
    void boxSelectionArithmetic();
    void boxPaste();
    void clipboardMarker();
    void rowMarks();
    void tokensAtPoint_data();
    void tokensAtPoint();
    void bracketTokensAndPhrases();
    void pointQueries_data();
    void pointQueries();
    void textWithoutSelection();
    void altKeyModeSwitch();
    void dragSelection();
    void editRequests();
    void linesFromFile_data();
    void linesFromFile();
    void selTextIntoBuffer_data();
    void selTextIntoBuffer();
    void rowListSaved();
};

void TestEditorCommands::commentToggle()
{
    Editor t(QStringLiteral("a\r\n\r\n  b\r\nc\r\n"));
    t.select(0, 0, 3, 0);  // ends at column 0 of row 3: that row is left out
    t.e.SelCommentOut();
    QCOMPARE(t.text(), QStringLiteral("--a\r\n--\r\n--  b\r\nc\r\n"));
    QVERIFY(t.e.Selected());
    t.e.SelCommentOut();
    QCOMPARE(t.text(), QStringLiteral("a\r\n\r\n  b\r\nc\r\n"));
    t.e.CleanSelection();
    t.e.SetRowCol(2, 1);  // no selection: the caret row
    t.e.SelCommentOut();
    QCOMPARE(t.text(), QStringLiteral("a\r\n\r\n--  b\r\nc\r\n"));
    QVERIFY(!t.e.Selected());
    t.e.Undo();
    QCOMPARE(t.text(), QStringLiteral("a\r\n\r\n  b\r\nc\r\n"));
}

void TestEditorCommands::commentRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Rows of the wrapped text at 20 cells: a whole short line, a long wrapped
    // line, and a short line whose width plus the tab width reaches the limit.
    QTest::newRow("mixed rows comment all") << "--a\r\nb\r\n" << "----a\r\n--b\r\n";
    QTest::newRow("all commented uncomment") << "--a\r\n  --b\r\n" << "a\r\n  b\r\n";
}

void TestEditorCommands::commentRules()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Editor t(text);
    t.select(0, 0, 1, 5);
    t.e.SelCommentOut();
    QCOMPARE(t.text(), expected);

    // With word wrap on, wrapped lines and lines too wide are left alone.
    Editor w(QString(30, QLatin1Char('x')) + QStringLiteral("\r\n") + QString(16, QLatin1Char('y'))
             + QStringLiteral("\r\nz\r\n"));
    w.e.WrapOption()->SetWrapByte(20);
    w.e.SetWordWrap(true);
    QCOMPARE(w.e.ListCount(), 4);
    w.select(0, 0, 3, 1);
    w.e.SelCommentOut();
    QCOMPARE(w.text(), QString(30, QLatin1Char('x')) + QStringLiteral("\r\n") + QString(16, QLatin1Char('y'))
                           + QStringLiteral("\r\n--z\r\n"));
    w.e.CleanSelection();
    w.e.SetRowCol(2, 0);
    w.e.SelTabIndent();
    QCOMPARE(w.e.ListString(2), QString(16, QLatin1Char('y')));
}

void TestEditorCommands::tabIndent_data()
{
    QTest::addColumn<bool>("soft");
    QTest::addColumn<bool>("indent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("soft indent") << true << true << "a\r\n  b\r\n" << "    a\r\n      b\r\n";
    QTest::newRow("soft unindent keeps three blanks, takes four of six")
        << true << false << "   a\r\n      b\r\n" << "   a\r\n  b\r\n";
    QTest::newRow("soft unindent leaves a tab") << true << false << "\ta\r\n" << "\ta\r\n";
    QTest::newRow("hard indent") << false << true << "a\r\nb\r\n" << "\ta\r\n\tb\r\n";
    QTest::newRow("hard unindent") << false << false << "\ta\r\n  b\r\n" << "a\r\n  b\r\n";
}

void TestEditorCommands::tabIndent()
{
    QFETCH(bool, soft);
    QFETCH(bool, indent);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Editor t(text);
    t.e.Caret()->SoftTab = soft;
    t.e.Caret()->SetTabSpaceCount(4);
    t.select(0, 0, 1, 1);
    if (indent)
        t.e.SelTabIndent();
    else
        t.e.SelTabUnIndent();
    QCOMPARE(t.text(), expected);
    QVERIFY(t.e.Selected());
    QCOMPARE(t.e.SelDrawPosition().Sr, 0);
    QCOMPARE(t.e.SelDrawPosition().Er, 1);
}

void TestEditorCommands::blankIndent()
{
    Editor t(QStringLiteral("\tab\r\n  cd\r\nef\r\n"));
    t.e.Caret()->SetTabSpaceCount(4);
    t.e.SelIndent();  // nothing without a selection
    QCOMPARE(t.text(), QStringLiteral("\tab\r\n  cd\r\nef\r\n"));
    t.select(0, 5, 2, 1);
    t.e.SelIndent();
    QCOMPARE(t.text(), QStringLiteral("     ab\r\n   cd\r\n ef\r\n"));
    // The ends stay on the same characters: after "a" and after "e".
    QCOMPARE(t.e.SelDrawPosition().Sc, 6);
    QCOMPARE(t.e.Col(), 2);
    t.e.SelUnIndent();
    t.e.SelUnIndent();
    QCOMPARE(t.text(), QStringLiteral("   ab\r\n cd\r\nef\r\n"));

    // A box indents from its left column; a row without a blank there is
    // not unindented.
    Editor b(QStringLiteral("ab  cd\r\nef gh\r\nijkl\r\n"));
    b.e.KeyDownAltKey = true;
    b.select(0, 2, 2, 3);
    b.e.SelIndent();
    QCOMPARE(b.text(), QStringLiteral("ab   cd\r\nef  gh\r\nij kl\r\n"));
    QCOMPARE(b.e.SelectionMode(), smBox);  // the kept selection is still the box
    b.e.SelUnIndent();
    QCOMPARE(b.text(), QStringLiteral("ab  cd\r\nef gh\r\nijkl\r\n"));
    b.e.SelUnIndent();
    QCOMPARE(b.text(), QStringLiteral("ab cd\r\nefgh\r\nijkl\r\n"));
}

void TestEditorCommands::insertText()
{
    Editor t(QStringLiteral("ab\r\ncd"));
    t.e.SetRowCol(0, 4);  // two cells beyond the row end
    t.e.PutStringToLine(QStringLiteral("X"));
    QCOMPARE(t.text(), QStringLiteral("ab  X\r\ncd"));
    t.select(0, 1, 1, 1);
    t.e.SetSelTextBuf(QStringLiteral("1\r\n2"));
    QCOMPARE(t.text(), QStringLiteral("a1\r\n2d"));
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(1, 1));
    t.e.SetReadOnly(true);
    t.e.SetSelTextBuf(QStringLiteral("zz"));
    QCOMPARE(t.text(), QStringLiteral("a1\r\n2d"));
    t.e.SetReadOnly(false);
    t.select(0, 0, 0, 1);
    t.e.SetSelTextBuf(QString());  // empty text deletes the selection
    QCOMPARE(t.text(), QStringLiteral("1\r\n2d"));
    QCOMPARE(t.e.GetLineNumberCount(), 2);
    QCOMPARE(t.e.GetTextLen(), 5);
    t.e.Clear();
    QCOMPARE(t.e.GetLineNumberCount(), 1);
}

void TestEditorCommands::pasteAtAWrappedRowStart()
{
    // At 20 cells the first wide character does not fit the first row.
    const QString as(19, QLatin1Char('a'));
    Editor t(as + QStringLiteral("あいう"));
    t.e.WrapOption()->SetWrapByte(20);
    t.e.SetWordWrap(true);
    QCOMPARE(t.e.ListString(1), QStringLiteral("あいう"));
    t.e.SetRowCol(1, 0);
    t.e.SetSelTextBuf(QStringLiteral("\r\n"));
    QCOMPARE(t.text(), as + QStringLiteral("\r\nあいう"));
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(0, 1));
}

void TestEditorCommands::pastedBreaksUndoAndRedoExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("LF CR is two breaks") << "abc" << "x\n\r" << "abcx\r\n\r\n";
    QTest::newRow("a lone CR at the end") << "abc" << "x\r" << "abcx\r\n";
    QTest::newRow("two LF") << "abc" << "\n\n" << "abc\r\n\r\n";
    QTest::newRow("before a line break") << "abc\r\nd" << "\r\r" << "abc\r\n\r\n\r\nd";
}

void TestEditorCommands::pastedBreaksUndoAndRedoExactly()
{
    QFETCH(QString, text);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    Editor t(text);
    t.e.SetRowCol(0, 3);
    t.e.SetSelTextBuf(pasted);
    QCOMPARE(t.text(), expected);
    for (int round = 0; round < 2; ++round) {
        t.e.Undo();
        QCOMPARE(t.text(), text);
        t.e.Redo();
        QCOMPARE(t.text(), expected);
    }
}

namespace {

// One edit: the span [At, At + Length) of the text replaced by Text.
struct Edit
{
    int at;
    int length;
    QString text;
};

// Random edits for the text Model: insertions of words, delimiters, tabs,
// wide characters, punctuation and brackets of the wrap rules and line
// breaks, and deletions; a span never splits a CR LF.
Edit randomEdit(std::mt19937 &random, const QString &model)
{
    // Mostly long words, so that rows are cut inside them and the rules
    // move the cuts; now and then a break character, a delimiter or a line break.
    static const QStringList pieces = {QStringLiteral("select"), QStringLiteral("w"), QStringLiteral("wwwwwwwwwwwww"),
                                       QStringLiteral("selectselect"), QStringLiteral("あいう"),
                                       QStringLiteral("\t"), QStringLiteral("("), QStringLiteral(" "),
                                       QStringLiteral("、"), QStringLiteral("。"), QStringLiteral("「"),
                                       QStringLiteral("」"), QStringLiteral("."), QStringLiteral("\r\n")};
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n)(random)); };
    auto inBreak = [&](int i) { return i > 0 && i < model.size() && model[i - 1] == QLatin1Char('\r'); };
    Edit e;
    e.at = pick(int(model.size()));
    if (inBreak(e.at))
        --e.at;
    e.length = pick(3) == 0 ? std::min(pick(12), int(model.size()) - e.at) : 0;
    if (inBreak(e.at + e.length))
        ++e.length;
    const int n = pick(2);
    for (int k = 0; k < n; ++k) {
        const int i = pick(int(pieces.size()) - 1);
        e.text += pieces.at(i == int(pieces.size()) - 1 && pick(3) ? 0 : i); // line breaks are rarer
    }
    return e;
}

}  // namespace

void TestEditorCommands::undoUnderWrapRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<int>("wrapByte");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seed");  // 0: only the listed edits
    QTest::addColumn<QStringList>("edits"); // "at:length:text"
    QTest::newRow("word break, edits in a row")
        << "wordbreak" << 23 << "selectselect" << 0
        << QStringList({"7:0:wwwwwwwwwwwwwwwww", "3:0:select", "22:0:\t", "11:0:("});
    for (int seed = 1; seed <= 3; ++seed) {
        for (const char *rules : {"wordbreak", "leading", "punctuation", "wordbreak,leading,punctuation"})
            QTest::addRow("%s, seed %d", rules, seed)
                << QString::fromLatin1(rules) << 19 + seed * 2 << "selectselectselect「x」、y。あいうwwwwwwwww\r\nz" << seed
                << QStringList();
    }
}

// Every undo step gives back exactly the text before the edit it takes back,
// and every redo step the text after it, whichever wrap rules cut the rows.
void TestEditorCommands::undoUnderWrapRules()
{
    QFETCH(QString, rules);
    QFETCH(int, wrapByte);
    QFETCH(QString, text);
    QFETCH(int, seed);
    QFETCH(QStringList, edits);
    Editor t(text);
    t.e.SetUndoListMax(1000);
    TEditorWrapOption *o = t.e.WrapOption();
    o->SetWrapByte(wrapByte);
    o->SetWordBreak(rules.contains(QLatin1String("wordbreak")));
    o->SetLeading(rules.contains(QLatin1String("leading")));
    o->SetFollowPunctuation(rules.contains(QLatin1String("punctuation")));
    t.e.SetWordWrap(true);

    QStringList history{t.text()};
    std::mt19937 random(seed);
    const int count = seed ? 300 : int(edits.size());
    for (int n = 0; n < count; ++n) {
        Edit e;
        if (seed) {
            e = randomEdit(random, history.last());
        } else {
            const QStringList f = edits.at(n).split(QLatin1Char(':'));
            e = {f.at(0).toInt(), f.at(1).toInt(), f.mid(2).join(QLatin1Char(':'))};
        }
        if (e.length == 0 && e.text.isEmpty())
            continue;
        t.e.SetSelStart(e.at);
        t.e.SetSelLength(e.length);
        t.e.SetSelTextBuf(e.text);
        QString model = history.last();
        model.replace(e.at, e.length, e.text);
        QCOMPARE(t.text(), model);
        history << model;
    }
    for (qsizetype i = history.size() - 2; i >= 0; --i) {
        t.e.Undo();
        QCOMPARE(t.text(), history.at(i));
    }
    QVERIFY(!t.e.CanUndo());
    for (qsizetype i = 1; i < history.size(); ++i) {
        t.e.Redo();
        QCOMPARE(t.text(), history.at(i));
    }
    QVERIFY(!t.e.CanRedo());
}

void TestEditorCommands::boxSelectionArithmetic_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("selText");
    QTest::addColumn<QString>("remaining");
    QTest::newRow("plain columns") << "abcdef\r\nghijkl\r\n" << 1 << 3 << "bc\r\nhi\r\n" << "adef\r\ngjkl\r\n";
    // "あ" covers cells 1-2: it starts inside the box and goes whole.
    QTest::newRow("wide character across the right edge")
        << "aあb\r\nabcd\r\n" << 1 << 2 << "あ\r\nb\r\n" << "ab\r\nacd\r\n";
    // The wide character starting left of the box stays.
    QTest::newRow("wide character across the left edge") << "あbc\r\nabcd\r\n" << 1 << 3 << "b\r\nbc\r\n"
                                                         << "あc\r\nad\r\n";
    // The tab covers cells 1-3 (tab width 4): it starts inside the box.
    QTest::newRow("tab inside the box") << "a\tb\r\nabcdef\r\n" << 1 << 2 << "\t\r\nb\r\n" << "ab\r\nacdef\r\n";
}

void TestEditorCommands::boxSelectionArithmetic()
{
    QFETCH(QString, text);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QString, selText);
    QFETCH(QString, remaining);
    Editor t(text);
    t.e.Caret()->SetTabSpaceCount(4);
    t.e.KeyDownAltKey = true;  // the other mode: a box
    // Anchored on the row where the edge column is not inside a wide character.
    if (text.startsWith(QStringLiteral("あ")))
        t.select(1, left, 0, right);
    else
        t.select(0, left, 1, right);
    QCOMPARE(t.e.SelectionMode(), smBox);
    QCOMPARE(t.e.SelText(), selText);
    t.e.DeleteSelection();
    QCOMPARE(t.text(), remaining);
    QCOMPARE(t.e.Row(), 0);
    // After the selection is dropped the next one is a line selection again.
    t.select(0, 0, 1, 1);
    QCOMPARE(t.e.SelectionMode(), smLine);
}

void TestEditorCommands::boxPaste()
{
    Editor t(QStringLiteral("abc\r\nd\r\nefgh"));
    t.e.SetRowCol(0, 2);
    t.e.SetSelTextBox(QStringLiteral("12\r\n34\r\n56\r\n78\r\n"));
    // Short rows are padded, rows past the text are created; the last row
    // keeps the text's missing final line break.
    QCOMPARE(t.text(), QStringLiteral("ab12c\r\nd 34\r\nef56gh\r\n  78"));
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(4, 3));
    t.e.Undo();
    QCOMPARE(t.text(), QStringLiteral("abc\r\nd\r\nefgh"));
    // Over a box selection: the lines go where the box began in each row.
    t.e.KeyDownAltKey = true;
    t.select(0, 1, 1, 2);
    t.e.SetSelTextBox(QStringLiteral("X\r\nY\r\nZ"));
    QCOMPARE(t.text(), QStringLiteral("aXc\r\ndY\r\neZfgh"));
}

void TestEditorCommands::clipboardMarker()
{
    Editor a(QStringLiteral("abcd\r\nefgh\r\n"));
    Editor b(QStringLiteral("12\r\n34\r\n"));
    a.e.KeyDownAltKey = true;
    a.select(0, 1, 1, 3);
    a.e.CopyToClipboard();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime->hasFormat(BoxClipboardFormat));
    QCOMPARE(mime->text(), QStringLiteral("bc\r\nfg\r\n"));
    QCOMPARE(mime->data(BoxClipboardFormat).size(), 2 * (8 + 1));
    b.e.SetRowCol(0, 1);
    b.e.PasteFromClipboard();
    QCOMPARE(b.text(), QStringLiteral("1bc2\r\n3fg4\r\n"));
    // The same text from another program is running text.
    QApplication::clipboard()->setText(QStringLiteral("bc\r\nfg\r\n"));
    Editor c(QStringLiteral("12\r\n34\r\n"));
    c.e.SetRowCol(0, 1);
    c.e.PasteFromClipboard();
    QCOMPARE(c.text(), QStringLiteral("1bc\r\nfg\r\n2\r\n34\r\n"));
    // Cut and copy without a selection leave the clipboard as it was.
    c.e.WMCopy();
    c.e.WMCut();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc\r\nfg\r\n"));
    c.select(0, 0, 0, 1);
    c.e.SetReadOnly(true);
    c.e.WMCut();
    QCOMPARE(c.text(), QStringLiteral("1bc\r\nfg\r\n2\r\n34\r\n"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc\r\nfg\r\n"));
}

void TestEditorCommands::rowMarks()
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QString::number(i);
    Editor t(lines.join(QStringLiteral("\r\n")));
    t.e.PutRowMark(3, rm1);
    t.e.PutRowMark(150, rm1);  // a numbered mark stands on one row only
    t.e.PutRowMark(5, rm12);
    t.e.PutRowMark(6, rm12);
    QCOMPARE(t.e.ListRowMarks(3), TRowMarks(0));
    QCOMPARE(t.e.ListRowMarks(150), RowMark(rm1));
    QCOMPARE(t.e.ListRowMarks(6), RowMark(rm12));
    t.e.SetRowCol(0, 1);
    t.e.GotoRowMark(rm1);
    QCOMPARE(t.e.Row(), 150);
    QCOMPARE(t.e.TopRow(), 150 - t.e.RowCount() / 2);
    QCOMPARE(t.e.Col(), 1);
    QCOMPARE(t.e.ListRowMarks(-1), TRowMarks(0));
    QCOMPARE(t.e.ListRowMarks(200), TRowMarks(0));
    t.e.DeleteRowMark(150, rm1);
    t.e.SetRowCol(2, 0);
    t.e.GotoRowMark(rm1);  // no row carries it: the caret stays
    QCOMPARE(t.e.Row(), 2);
    t.e.SetRowCol(150, 1);
    t.e.DeleteRow(150);
    QCOMPARE(t.e.ListString(150), QStringLiteral("151"));
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(0, 150));
    t.e.DeleteRow(200);  // outside the rows: nothing
    QCOMPARE(t.e.ListCount(), 199);
}

void TestEditorCommands::tokensAtPoint_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("token");  // of the highlighter's scanner
    QTest::addColumn<QString>("word");  // of the plain scanner
    QTest::newRow("reserved word") << 0 << 2 << "select" << "select";
    QTest::newRow("name") << 0 << 10 << "abc_def" << "abc_def";
    QTest::newRow("symbol") << 0 << 15 << "," << ",";
    QTest::newRow("blank between tokens") << 0 << 7 << "" << "";
    QTest::newRow("beyond the row end") << 0 << 40 << "" << "";
    QTest::newRow("second row") << 1 << 3 << "from" << "from";
    QTest::newRow("below the text") << 3 << 0 << "" << "";
}

void TestEditorCommands::tokensAtPoint()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, token);
    QFETCH(QString, word);
    Editor t(QStringLiteral("select  abc_def, 'x y'\r\nfrom"));
    const QPoint at = t.cell(row, col);
    QCOMPARE(t.e.TokenStringFromPos(at), token);
    QCOMPARE(t.e.TokenFromPos(at) != 0, !token.isEmpty());
    QCOMPARE(t.e.WordFromPos(at), word);
    t.e.SelectTokenFromPos(at);
    QCOMPARE(t.e.SelText(), token);
    t.e.CleanSelection();
    t.e.SelectWordFromPos(at);
    QCOMPARE(t.e.SelText(), word);
    if (row < t.e.ListCount() && col < t.e.ListString(row).size()) {
        // The caret forms ask at the caret's cell.
        t.e.CleanSelection();
        t.e.SetRowCol(row, col);
        QCOMPARE(t.e.TokenStringFromCaret(), token);
        QCOMPARE(t.e.TokenFromCaret(), t.e.TokenFromPos(at));
        QCOMPARE(t.e.WordFromCaret(), word);
        t.e.SelectWordFromCaret();
        QCOMPARE(t.e.SelText(), word);
        t.e.CleanSelection();
        t.e.SetRowCol(row, col);
        t.e.SelectTokenFromCaret();
        QCOMPARE(t.e.SelText(), token);
    }
}

void TestEditorCommands::bracketTokensAndPhrases()
{
    // Inside a bracket pair the bracket forms find the whole pair; the others
    // the word in it.
    Editor t {QString()};
    t.e.View()->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
    t.e.Lines()->SetText(QStringLiteral("a /* b c */ d"));
    QCOMPARE(t.e.TokenStringFromPos(t.cell(0, 5)), QStringLiteral("b"));
    QCOMPARE(t.e.TokenStringBracketFromPos(t.cell(0, 5)), QStringLiteral("/* b c */"));
    QVERIFY(t.e.TokenBracketFromPos(t.cell(0, 5)) != t.e.TokenFromPos(t.cell(0, 5)));
    t.e.SelectTokenBracketFromPos(t.cell(0, 5));
    QCOMPARE(t.e.SelText(), QStringLiteral("/* b c */"));
    t.e.CleanSelection();
    t.e.SetRowCol(0, 5);
    QCOMPARE(t.e.TokenStringBracketFromCaret(), QStringLiteral("/* b c */"));
    QCOMPARE(t.e.TokenBracketFromCaret(), t.e.TokenBracketFromPos(t.cell(0, 5)));
    t.e.SelectTokenBracketFromCaret();
    QCOMPARE(t.e.SelText(), QStringLiteral("/* b c */"));

    // The multi-word phrase: words joined by single blanks.
    Editor p(QStringLiteral("drop table  x"));
    p.e.SelectWordFromPosStatsPack(p.cell(0, 1));
    QCOMPARE(p.e.SelText(), QStringLiteral("drop table"));
    p.e.CleanSelection();
    p.e.SetRowCol(0, 12);
    p.e.SelectWordFromCaretStatsPack();
    QCOMPARE(p.e.SelText(), QStringLiteral("x"));
}

void TestEditorCommands::pointQueries_data()
{
    // Screen row, character index in it; logical line, index in it; text offset.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<bool>("onText");
    QTest::addColumn<QPoint>("info");  // GetInfo: (Line, CharIndex)
    QTest::addColumn<QPoint>("strInfo");  // StrInfoFromPos: (Line, CharIndex)
    QTest::addColumn<int>("offset");  // CharFromPos
    QTest::newRow("first row") << 0 << 3 << true << QPoint(0, 3) << QPoint(0, 3) << 3;
    QTest::newRow("wrapped row") << 1 << 2 << true << QPoint(1, 2) << QPoint(0, 22) << 22;
    QTest::newRow("after the line break") << 2 << 1 << true << QPoint(2, 1) << QPoint(1, 1) << 33;
    QTest::newRow("beyond a row end") << 2 << 5 << false << QPoint(2, -1) << QPoint(1, 5) << -1;
    QTest::newRow("below the text") << 3 << 0 << false << QPoint(-1, -1) << QPoint(-1, -1) << -1;
    QTest::newRow("above the text") << -1 << 0 << false << QPoint(-1, -1) << QPoint(-1, -1) << -1;
}

void TestEditorCommands::pointQueries()
{
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(bool, onText);
    QFETCH(QPoint, info);
    QFETCH(QPoint, strInfo);
    QFETCH(int, offset);
    Editor t(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123\r\nxy"));
    t.e.WrapOption()->SetWrapByte(20);
    t.e.SetWordWrap(true);
    QCOMPARE(t.e.ListCount(), 3);
    TEditorStrInfo got;
    QCOMPARE(t.e.GetInfo(t.cell(row, col), got), onText);
    QCOMPARE(QPoint(got.Line, got.CharIndex), info);
    const TEditorStrInfo s = t.e.StrInfoFromPos(t.cell(row, col));
    QCOMPARE(QPoint(s.Line, s.CharIndex), strInfo);
    QCOMPARE(t.e.CharFromPos(t.cell(row, col)), offset);
    QCOMPARE(t.e.GetTextLen(), 30 + 2 + 2);
}

void TestEditorCommands::textWithoutSelection()
{
    Editor t(QStringLiteral("abcd\r\nefgh\r\nij"));
    TEditorStringList rows;
    t.e.TextWithoutSelection(rows);
    QCOMPARE(rows.Count(), 0);  // nothing selected
    t.select(0, 1, 1, 2);
    t.e.TextWithoutSelection(rows);
    QCOMPARE(rows.Count(), 1);
    QCOMPARE(rows.Get(0), QStringLiteral("agh"));
    QCOMPARE(rows.GetRows(0), raCrlf);
    t.e.CleanSelection();
    t.e.KeyDownAltKey = true;  // a box
    t.select(0, 1, 2, 3);
    t.e.TextWithoutSelection(rows);
    QCOMPARE(rows.Count(), 3);
    QCOMPARE(rows.Get(0), QStringLiteral("ad"));
    QCOMPARE(rows.Get(1), QStringLiteral("eh"));
    QCOMPARE(rows.Get(2), QStringLiteral("i"));
    QCOMPARE(rows.GetRows(2), raEof);
}

void TestEditorCommands::altKeyModeSwitch()
{
    Editor t(QStringLiteral("abc\r\ndef"));
    t.e.Caret()->FreeCaret = false;
    t.e.DefaultCaretFreeCaret = false;
    t.e.ChangingSelectModeAltKey();
    QCOMPARE(t.e.SelectionMode(), smBox);
    QVERIFY(t.e.Caret()->FreeCaret);
    t.e.ChangedSelectModeAltKey();
    QCOMPARE(t.e.SelectionMode(), smLine);
    QVERIFY(!t.e.Caret()->FreeCaret);
    // A selection keeps its mode.
    t.select(0, 0, 0, 2);
    t.e.ChangingSelectModeAltKey();
    QCOMPARE(t.e.SelectionMode(), smLine);
    t.e.CleanSelection();
    // A box default is not switched by the Alt key operations.
    t.e.DefaultSelectMode = smBox;
    t.e.SetSelectionMode(smBox);
    t.e.ChangingSelectModeAltKey();
    QCOMPARE(t.e.SelectionMode(), smBox);
    QVERIFY(!t.e.Caret()->FreeCaret);
}

void TestEditorCommands::dragSelection()
{
    Editor t(QStringLiteral("abc def\r\nxyz\r\n"));
    auto drag = [&](QPoint from, QPoint to, Qt::KeyboardModifiers m) {
        QTest::mousePress(t.e.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(t.e.viewport(), to);  // starts the drag
        QTest::mouseMove(t.e.viewport(), to);  // the caret follows
        QMouseEvent release(QEvent::MouseButtonRelease, to, t.e.viewport()->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, m);
        QApplication::sendEvent(t.e.viewport(), &release);
    };
    t.select(0, 0, 0, 3);  // "abc"
    QVERIFY(t.e.CanSelDrag());
    // Moved behind "xyz": one undo step brings it back.
    drag(t.cell(0, 1), t.cell(1, 3), Qt::NoModifier);
    QCOMPARE(t.text(), QStringLiteral(" def\r\nxyzabc\r\n"));
    QCOMPARE(QPoint(t.e.Col(), t.e.Row()), QPoint(6, 1));
    t.e.Undo();
    QCOMPARE(t.text(), QStringLiteral("abc def\r\nxyz\r\n"));
    // With Ctrl a copy goes to the drop cell and the original stays.
    t.select(0, 4, 0, 7);  // "def"
    drag(t.cell(0, 5), t.cell(1, 0), Qt::ControlModifier);
    QCOMPARE(t.text(), QStringLiteral("abc def\r\ndefxyz\r\n"));
    // Dropped onto itself only the selection goes.
    t.select(0, 0, 0, 3);
    drag(t.cell(0, 0), t.cell(0, 2), Qt::NoModifier);
    QCOMPARE(t.text(), QStringLiteral("abc def\r\ndefxyz\r\n"));
    QVERIFY(!t.e.Selected());
    // Beyond a short row's end the row is filled with blanks.
    t.select(0, 0, 0, 3);
    drag(t.cell(0, 1), t.cell(1, 9), Qt::NoModifier);
    QCOMPARE(t.text(), QStringLiteral(" def\r\ndefxyz   abc\r\n"));
}

void TestEditorCommands::editRequests()
{
    Editor t(QStringLiteral("ab\r\ncde\r\nf"));
    t.e.SetSel(5, 2);
    int s, e;
    t.e.GetSel(s, e);
    QCOMPARE(QPoint(s, e), QPoint(2, 5));
    t.e.SetSel(0, -1);
    QCOMPARE(t.e.SelLength(), 10);
    QCOMPARE(t.e.LineIndex(1), 4);
    QCOMPARE(t.e.LineIndex(t.e.ListCount()), -1);
    QCOMPARE(t.e.LineFromChar(3), 0);  // inside the line break: the row it ends
    QCOMPARE(t.e.LineFromChar(4), 1);
    QCOMPARE(t.e.LineFromChar(100), 2);  // past the end: the last row
    // Without the selection: the caret row.
    t.e.CleanSelection();
    t.e.SetRowCol(1, 1);
    QCOMPARE(t.e.LineIndex(-1), 4);
    QCOMPARE(t.e.LineFromChar(-1), 1);
    QCOMPARE(t.e.LineLength(-1), 3);
    QCOMPARE(t.e.LineLength(9), 1);
    // With one: its first row, and the characters of its rows left unselected.
    t.select(0, 1, 1, 2);
    QCOMPARE(t.e.LineFromChar(-1), 0);
    QCOMPARE(t.e.LineLength(-1), 2);  // "a" and "e"
    QCOMPARE(t.e.PosFromChar(5), QPoint(t.e.LeftMargin() + t.e.ColWidth(), t.e.TopMargin() + t.e.RowHeight()));
    int offset, row;
    QVERIFY(t.e.CharFromPosRequest(t.cell(1, 2), offset, row));
    QCOMPARE(QPoint(offset, row), QPoint(6, 1));
    QVERIFY(t.e.CharFromPosRequest(t.cell(6, 0), offset, row));
    QCOMPARE(row, 6);  // below the text: the row under the point all the same
    QCOMPARE(offset, 10);  // and the text's length, as GetTextLen counts it
    QCOMPARE(t.e.GetTextLen(), 10);
    QVERIFY(!t.e.CharFromPosRequest(QPoint(-1, -1), offset, row));
    t.e.SetReadOnly(true);
    t.e.SetWindowText(QStringLiteral("new"));
    QCOMPARE(t.e.WindowText(), QStringLiteral("ab\r\ncde\r\nf"));
    t.e.SetReadOnly(false);
    t.e.SetWindowText(QStringLiteral("new"));
    QCOMPARE(t.e.WindowText(), QStringLiteral("new"));
}

void TestEditorCommands::linesFromFile_data()
{
    const QString text = QStringLiteral("select 'あ'\r\nfrom t");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray utf16("\xFF\xFE");
    for (QChar c : text)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    QTest::newRow("UTF-16 with its mark") << utf16;
}

void TestEditorCommands::linesFromFile()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.sql"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    Editor t(QStringLiteral("old"));
    t.e.Lines()->LoadFromFile(path);
    QCOMPARE(t.text(), QStringLiteral("select 'あ'\r\nfrom t"));
    QVERIFY_THROWS_EXCEPTION(Exception, t.e.Lines()->LoadFromFile(dir.filePath(QStringLiteral("none.sql"))));
    QCOMPARE(t.text(), QStringLiteral("select 'あ'\r\nfrom t"));
}

void TestEditorCommands::selTextIntoBuffer_data()
{
    QTest::addColumn<int>("bufSize");
    QTest::addColumn<QString>("copied");
    QTest::newRow("no room writes nothing") << 0 << QString();
    QTest::newRow("room for the zero only") << 1 << QString();
    QTest::newRow("cut short") << 4 << QStringLiteral("bc\r");
    QTest::newRow("exactly fits") << 7 << QStringLiteral("bc\r\nあd");
    QTest::newRow("room to spare") << 50 << QStringLiteral("bc\r\nあd");
}

void TestEditorCommands::selTextIntoBuffer()
{
    QFETCH(int, bufSize);
    QFETCH(QString, copied);
    Editor t(QStringLiteral("abc\r\nあde"));
    t.select(0, 1, 1, 3);
    QChar buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), QLatin1Char('#'));
    QCOMPARE(t.e.GetSelTextBuf(buffer, bufSize), copied.size());
    QCOMPARE(QString(buffer, copied.size()), copied);
    QCOMPARE(buffer[copied.size()], bufSize > 0 ? QChar(0) : QLatin1Char('#'));
}

void TestEditorCommands::rowListSaved()
{
    // Every screen row of a wrapped line ends with its own line break.
    Editor t(QString(20, QLatin1Char('a')) + QStringLiteral("bb\r\nあ"));
    t.e.WrapOption()->SetWrapByte(20);
    t.e.SetWordWrap(true);
    const QByteArray rows = (QString(20, QLatin1Char('a')) + QStringLiteral("\r\nbb\r\nあ\r\n")).toUtf8();
    QBuffer stream;
    QVERIFY(stream.open(QIODevice::WriteOnly));
    t.e.ListToStream(stream);
    QCOMPARE(stream.data(), rows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.txt"));
    t.e.ListToFile(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), rows);
    QVERIFY_THROWS_EXCEPTION(Exception, t.e.ListToFile(dir.filePath(QStringLiteral("none/rows.txt"))));
}

QTEST_MAIN(TestEditorCommands)
#include "tst_editorcommands.moc"
