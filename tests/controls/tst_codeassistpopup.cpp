// The completion pop-up on a real editor against the test cluster: the
// request on Ctrl+Space and ".", typing while the list is open (keys and
// input-method text reach both the list and the editor), acceptance with its
// quoting, paging, closing and the remembered size.
#include "controls/kxcodeassist.h"
#include "controls/kxmacrolist.h"
#include "core/codeassist.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "support/editorfocus.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"
#include "support/tctlprobe.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {
const QString kSchema = QStringLiteral("tst_cap");

void typeIme(QWidget *w, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(w, &commit);
}
} // namespace

class tst_codeassistpopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typingNarrowsAndEnterInsertsTheReservedWord();
    void insertText_data();
    void insertText();
    void keywordAndStarRowsGoInAsTheyAre();
    void acceptedHostileNameRuns();
    void nothingInCommentOrLiteralOfEarlierLines();
    void acceptingWithDotTypesItAndAsksAgain();
    void wordAroundTheCaretIsReplaced();
    void singleCandidateGoesInAtOnce();
    void rowsArePagedIn();
    void closingKeys();
    void editorResized_data();
    void editorResized();
    void inputMethodTextFiltersTheList();
    void sizeIsRememberedAndNothingWhileOpen();
    void optionOffShowsNothing();
    void macroReplaysThroughThePopup();

private:
    void typeText(const QString &text) { QTest::keyClicks(m_editor.get(), text); }
    // The editor's window active and the editor focused, as they stay on
    // the desktop while a pop-up comes and goes (the offscreen platform
    // activates the pop-up and leaves nothing active when it goes).
    void focusEditor() const
    {
        QApplication::setActiveWindow(m_editor.get());
        m_editor->setFocus();
    }
    // The request of the editor has had its answer (the pop-up opens only
    // in a focused editor).
    bool answered() const
    {
        focusEditor();
        return QTest::qWaitFor([this] { return !kxtest::codeAssistWaiting(m_editor.get()); }, kxtest::WaitLimitMs);
    }
    // Ctrl+Space, then the answer.
    bool ask()
    {
        focusEditor();
        QTest::keyClick(m_editor.get(), Qt::Key_Space, Qt::ControlModifier);
        return answered();
    }
    TkxCodeAssist *popup() const { return CodeAssistOf(m_editor.get()); }
    QStringList rows() const
    {
        QStringList out;
        if (TkxCodeAssist *p = popup())
            for (int i = 0; i < p->RowCount(); ++i)
                out << p->RowCaption(i);
        return out;
    }
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<TkxConnection> m_conn;
    std::unique_ptr<TEditor> m_editor;
    kxtest::KeepEditorFocus m_keepFocus;
};

void tst_codeassistpopup::initTestCase()
{
    EditorInitialize();
    qApp->installEventFilter(&m_keepFocus);
    if (!kxtest::haveDatabase())
        return;
    QString many;
    for (int i = 0; i < 250; ++i)
        many += QStringLiteral("CREATE SEQUENCE tst_cap.zz%1;").arg(i, 3, 10, QLatin1Char('0'));
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_cap CASCADE; CREATE SCHEMA tst_cap;"
                                       "CREATE TABLE tst_cap.emp (id int PRIMARY KEY, ename text, \"MixedCase\" int);"
                                       "CREATE TABLE tst_cap.\"MyTable\" (x int);"
                                       "CREATE TABLE tst_cap.dept (deptno int);")
                        + many);
    m_conn = kxtest::openSuperConnection();
}

void tst_codeassistpopup::cleanupTestCase()
{
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_cap CASCADE"));
}

void tst_codeassistpopup::init()
{
    KX_REQUIRE_DB();
    AppOption.CodeAssist = true;
    ReserveWordList.Clear();
    ReserveWordList.Add(QStringLiteral("SELECT"));
    ReserveWordList.Add(QStringLiteral("SELF"));
    m_editor = std::make_unique<TEditor>();
    m_editor->resize(600, 300);
    m_editor->show();
    focusEditor();
    m_editor->SetReserveWordList(ReserveWordList.toStringList());
    m_editor->CodeAssistCallOfDot = true;
    m_editor->OnCodeAssist = [this](TEditor *e, const QPoint &at) {
        ShowCodeAssist(e, nullptr, m_conn.get(), kSchema, 150000, false, at.x(), at.y(),
                       [](std::exception_ptr error) { std::rethrow_exception(error); });
    };
}

void tst_codeassistpopup::cleanup()
{
    m_editor.reset();
    settle();
}

void tst_codeassistpopup::typingNarrowsAndEnterInsertsTheReservedWord()
{
    typeText(QStringLiteral("x sel"));
    QVERIFY(ask());
    QVERIFY(popup());
    QCOMPARE(rows(), (QStringList{QStringLiteral("SELECT"), QStringLiteral("SELF")}));
    QCOMPARE(popup()->List()->headerItem()->text(0), QStringLiteral("オブジェクト名"));
    QCOMPARE(popup()->List()->headerItem()->text(1), QStringLiteral("タイプ"));
    typeText(QStringLiteral("e"));
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("x sele"));
    QCOMPARE(rows(), QStringList{QStringLiteral("SELECT")});
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    QVERIFY(!popup());
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("x SELECT"));
}

void tst_codeassistpopup::insertText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("inserted");
    QTest::newRow("lower case as is") << "t1" << "t1";
    QTest::newRow("upper case quoted") << "MyTable" << "\"MyTable\"";
    QTest::newRow("blank quoted") << "my table" << "\"my table\"";
    QTest::newRow("minus quoted") << "a-b" << "\"a-b\"";
    QTest::newRow("at sign quoted") << "a@b" << "\"a@b\"";
    QTest::newRow("full-width bracket quoted") << "a（b" << "\"a（b\"";
    QTest::newRow("inner quote doubled") << "a\"B" << "\"a\"\"B\"";
    QTest::newRow("japanese as is") << "社員" << "社員";
    // Names that only run quoted, whatever their letter case.
    QTest::newRow("lower-case inner quote") << "a\"b" << "\"a\"\"b\"";
    QTest::newRow("name in quotes is data") << "\"x\"" << "\"\"\"x\"\"\"";
    QTest::newRow("dot") << "a.b" << "\"a.b\"";
    QTest::newRow("semicolon") << "a;b" << "\"a;b\"";
    QTest::newRow("leading digit") << "1st" << "\"1st\"";
    QTest::newRow("keyword") << "order" << "\"order\"";
    QTest::newRow("upper-case keyword") << "SELECT" << "\"SELECT\"";
}

void tst_codeassistpopup::insertText()
{
    QFETCH(QString, name);
    QFETCH(QString, inserted);
    TkxCodeAssist p(m_editor.get(), nullptr, 0, 0);
    p.RWTable = &ReserveWordList;
    QCOMPARE(p.InsertText(name), inserted);
}

void tst_codeassistpopup::keywordAndStarRowsGoInAsTheyAre()
{
    // A keyword and a table named like it, and the "*" of a column list.
    TkxCodeAssist p(m_editor.get(), nullptr, 0, 0);
    p.CaptionList = QStringList{QStringLiteral("SELECT"), QStringLiteral("SELECT"), QStringLiteral("*")};
    p.SubItemList = QStringList{QStringLiteral("KEYWORD"), QStringLiteral("TABLE"), QString()};
    p.ImageList = QList<int>{CodeAssistKeywordImage, 45, -1};
    p.ShowItems();
    QCOMPARE(p.RowInsertText(0), QStringLiteral("SELECT"));
    QCOMPARE(p.RowInsertText(1), QStringLiteral("\"SELECT\""));
    QCOMPARE(p.RowInsertText(2), QStringLiteral("*"));
}

void tst_codeassistpopup::acceptedHostileNameRuns()
{
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE tst_cap.\"qq\"\"x\" (v int); INSERT INTO tst_cap.\"qq\"\"x\" VALUES (7);"));
    typeText(QStringLiteral("select v from qq"));
    QVERIFY(ask());
    QVERIFY(!popup()); // the only candidate went in at once
    const QString sql = m_editor->Lines()->Text();
    QCOMPARE(sql, QStringLiteral("select v from \"qq\"\"x\""));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SET search_path = tst_cap; ") + sql), QStringLiteral("7"));
    kxtest::execAsSuper(QStringLiteral("DROP TABLE tst_cap.\"qq\"\"x\";"));
}

void tst_codeassistpopup::nothingInCommentOrLiteralOfEarlierLines()
{
    // The "." asks; a comment or literal begun on an earlier line holds it.
    typeText(QStringLiteral("/* note"));
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    typeText(QStringLiteral("emp."));
    QVERIFY(answered());
    QVERIFY(!popup());
    m_editor->Clear();
    m_editor->SetRowCol(0, 0);
    typeText(QStringLiteral("select 'a"));
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    typeText(QStringLiteral("emp."));
    QVERIFY(answered());
    QVERIFY(!popup());
    // Inside a routine body over several lines it still works.
    m_editor->Clear();
    m_editor->SetRowCol(0, 0);
    typeText(QStringLiteral("do $$ begin"));
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    typeText(QStringLiteral("perform emp."));
    QVERIFY(answered());
    QVERIFY(popup());
    QCOMPARE(rows().value(1), QStringLiteral("id"));
}

void tst_codeassistpopup::acceptingWithDotTypesItAndAsksAgain()
{
    typeText(QStringLiteral("select * from dep"));
    QVERIFY(ask());
    // "dep" matches the table dept alone: it went in at once.
    QVERIFY(!popup());
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("select * from dept"));
    typeText(QStringLiteral(" d, emp e where e."));
    QVERIFY(answered());
    // The "." asked again: the alias e lists emp's columns.
    QVERIFY(popup());
    QCOMPARE(rows(), (QStringList{QStringLiteral("*"), QStringLiteral("id"), QStringLiteral("ename"),
                                  QStringLiteral("MixedCase")}));
    QCOMPARE(popup()->List()->headerItem()->text(0), QStringLiteral("列名"));
    QCOMPARE(popup()->List()->topLevelItem(1)->text(1), QStringLiteral("int4"));
    typeText(QStringLiteral("m"));
    QCOMPARE(rows(), QStringList{QStringLiteral("MixedCase")});
    typeText(QStringLiteral(","));
    QVERIFY(!popup());
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("select * from dept d, emp e where e.\"MixedCase\","));
}

void tst_codeassistpopup::wordAroundTheCaretIsReplaced()
{
    typeText(QStringLiteral("select dexx + 1"));
    m_editor->SetRowCol(0, 9); // after "de"
    QVERIFY(ask());
    QVERIFY(!popup()); // dept only
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("select dept + 1"));
}

void tst_codeassistpopup::singleCandidateGoesInAtOnce()
{
    typeText(QStringLiteral("My"));
    QVERIFY(ask());
    QVERIFY(!popup());
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("\"MyTable\""));
}

void tst_codeassistpopup::rowsArePagedIn()
{
    typeText(QStringLiteral("zz"));
    QVERIFY(ask());
    QVERIFY(popup());
    QCOMPARE(popup()->RowCount(), 100);
    QCOMPARE(popup()->CaptionListW.size(), 250);
    QTest::keyClick(m_editor.get(), Qt::Key_PageDown);
    QCOMPARE(popup()->RowCount(), 108);
    QTest::keyClick(m_editor.get(), Qt::Key_Down);
    QCOMPARE(popup()->RowCount(), 109);
    QTest::keyClick(m_editor.get(), Qt::Key_End);
    QCOMPARE(popup()->RowCount(), 250);
    QCOMPARE(popup()->CurrentRow(), 249);
    QTest::keyClick(m_editor.get(), Qt::Key_Up);
    QCOMPARE(popup()->CurrentRow(), 248);
    // Navigation stays in the list: the editor's text and caret did not move.
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("zz"));
    QCOMPARE(m_editor->Col(), 2);
    QTest::keyClick(m_editor.get(), Qt::Key_Tab);
    QVERIFY(!popup());
    QVERIFY(m_editor->Lines()->Text().startsWith(QLatin1String("zz248")));
}

void tst_codeassistpopup::closingKeys()
{
    typeText(QStringLiteral("s"));
    QVERIFY(ask());
    QVERIFY(popup());
    QTest::keyClick(m_editor.get(), Qt::Key_Escape);
    settle();
    QVERIFY(!popup());
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("s"));

    // Backspace at the start of the prefix closes the list and reaches the editor.
    QVERIFY(ask());
    QVERIFY(popup());
    QCOMPARE(popup()->findChild<QLineEdit *>(QStringLiteral("Buf"))->text(), QStringLiteral("S"));
    QTest::keyClick(m_editor.get(), Qt::Key_Backspace);
    QVERIFY(popup()); // the prefix lost its character
    QCOMPARE(m_editor->Lines()->Text(), QString());
    QTest::keyClick(m_editor.get(), Qt::Key_Backspace);
    QVERIFY(!popup());

    // A click in the editor closes it too.
    typeText(QStringLiteral("s"));
    QVERIFY(ask());
    QVERIFY(popup());
    QTest::mouseClick(m_editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!popup());
}

// A resize of the editor ends the list only when the caret's row no longer
// stands where the list was put under it (a window laying out a pane below
// its editor leaves the row in place).
void tst_codeassistpopup::editorResized_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("stays");
    QTest::newRow("lower, row still shown") << QSize(600, 120) << true;
    QTest::newRow("larger") << QSize(700, 400) << true;
    QTest::newRow("row cut off") << QSize(600, 4) << false;
}

void tst_codeassistpopup::editorResized()
{
    QFETCH(QSize, size);
    QFETCH(bool, stays);
    typeText(QStringLiteral("s"));
    QVERIFY(ask());
    QVERIFY(popup());
    m_editor->resize(size);
    QTRY_COMPARE(m_editor->size(), size);
    QCOMPARE(bool(popup()), stays);
    m_editor->resize(600, 300);
    QTRY_COMPARE(m_editor->size(), QSize(600, 300));
    QCOMPARE(bool(popup()), stays);
}

void tst_codeassistpopup::inputMethodTextFiltersTheList()
{
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE tst_cap.\"社員\" (a int); CREATE TABLE tst_cap.\"社外\" (b int);"));
    QVERIFY(ask());
    QVERIFY(popup());
    typeIme(m_editor.get(), QStringLiteral("社"));
    QCOMPARE(rows(), (QStringList{QStringLiteral("社員"), QStringLiteral("社外")}));
    typeIme(m_editor.get(), QStringLiteral("員"));
    QCOMPARE(rows(), QStringList{QStringLiteral("社員")});
    QCOMPARE(m_editor->Lines()->Text(), QStringLiteral("社員"));
    QTest::keyClick(m_editor.get(), Qt::Key_Period);
    QVERIFY(answered());
    QCOMPARE(rows(), (QStringList{QStringLiteral("*"), QStringLiteral("a")}));
    kxtest::execAsSuper(QStringLiteral("DROP TABLE tst_cap.\"社員\", tst_cap.\"社外\";"));
}

void tst_codeassistpopup::sizeIsRememberedAndNothingWhileOpen()
{
    QVERIFY(ask());
    TkxCodeAssist *first = popup();
    QVERIFY(first);
    QCOMPARE(first->width(), 256);
    first->resize(320, 180);
    first->List()->setColumnWidth(0, 140);
    QVERIFY(ask());
    QCOMPARE(popup(), first); // a second request does nothing while one is open
    QTest::keyClick(m_editor.get(), Qt::Key_Escape);
    settle();
    QCOMPARE(CodeAssistExtentOf(m_editor.get()).Width, 320);
    QVERIFY(ask());
    QVERIFY(popup());
    QCOMPARE(popup()->size(), QSize(320, 180));
    QCOMPARE(popup()->List()->columnWidth(0), 140);
}

void tst_codeassistpopup::optionOffShowsNothing()
{
    AppOption.CodeAssist = false;
    QVERIFY(ask());
    QVERIFY(!popup());
}

void tst_codeassistpopup::macroReplaysThroughThePopup()
{
    // Keys recorded while the list was open go to the open list again when
    // the macro is replayed.
    TkxMacroList macro;
    SetEditorMacroList(m_editor.get(), &macro);
    // The editor outlives the list (it goes at cleanup) and ends its recording then.
    const auto detach = qScopeGuard([this] { SetEditorMacroList(m_editor.get(), nullptr); });
    const QString start = QStringLiteral("select * from emp e where e.");
    typeText(start);
    QVERIFY(answered());
    QVERIFY(popup());
    macro.BeginMacroRec();
    typeText(QStringLiteral("en"));
    QTest::keyClick(m_editor.get(), Qt::Key_Return);
    macro.EndMacroRec();
    QVERIFY(!popup());
    const QString typed = m_editor->Lines()->Text();
    QCOMPARE(typed, QStringLiteral("select * from emp e where e.ename"));

    m_editor->Clear();
    m_editor->SetRowCol(0, 0);
    typeText(start);
    QVERIFY(answered());
    QVERIFY(popup());
    macro.ExecuteMacro(m_editor.get());
    settle();
    QVERIFY(!popup());
    QCOMPARE(m_editor->Lines()->Text(), typed);
}

QTEST_MAIN(tst_codeassistpopup)
#include "tst_codeassistpopup.moc"
