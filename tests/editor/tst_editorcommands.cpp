// Editing commands of the editor: comment toggle, indents, inserting text,
// the rectangular paste and the box clipboard, row marks and selection drag.
#include "editor/editortest.h"
#include "support/tctleditorprobe.h"

#include "editor/editorcontrol.h"
#include "editor/editorutils.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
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
    void dragSelection();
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
    QCOMPARE(kxtest::rowMarks(t.e, 3), TRowMarks(0));
    QCOMPARE(kxtest::rowMarks(t.e, 150), RowMark(rm1));
    QCOMPARE(kxtest::rowMarks(t.e, 6), RowMark(rm12));
    t.e.DeleteRowMark(150, rm1);
    QCOMPARE(kxtest::rowMarks(t.e, 150), TRowMarks(0));
    QCOMPARE(kxtest::rowMarks(t.e, 5), RowMark(rm12));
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

QTEST_MAIN(TestEditorCommands)
#include "tst_editorcommands.moc"
