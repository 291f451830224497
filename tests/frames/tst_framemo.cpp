// The editor frame hosted in a definition window on the test cluster: the
// palette's object tree, insertion and drops into the memo, the reference
// search, the conversion rules, Save As, the font size and the palette.
#include "support/child.h"
#include "support/editorfocus.h"
#include "support/loadwait.h"
#include "support/windowfixture.h"

#include "browser/frmobject.h"
#include "browser/frmschemaselect.h"
#include "browser/kxforms.h"
#include "browser/objectopener.h"
#include "controls/kxcodeassist.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/editorsettings.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "editor/editorscreenstrings.h"
#include "editor/editorutils.h"
#include "frames/framemo.h"
#include "support/heldsession.h"
#include "support/schemaselectanswer.h"
#include "support/kxtestsupport.h"
#include "support/openrecorder.h"
#include "support/tctlprobe.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QMimeData>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBox>
#include <QtTest>

namespace {

// A control of the frame, by the name its form gives it.
template <class T>
T *part(const TfraMemo *frame, const char *name)
{
    // The tests use the result without a null check, so the name has to match the object name of a
    // control in the frame.
    return kxtest::child<T>(frame, QLatin1String(name));
}

// A definition window with the name fields that Save As reads.
class HostForm : public TkxForm
{
    Q_OBJECT
public:
    // The two line edits stay hidden: they exist only so that the frame can find them by object
    // name. The default type 0 is for callers that do not care about the object type.
    explicit HostForm(QWidget *owner, int objType = 0) : TkxForm(owner)
    {
        SetObjType(objType);
        auto *schema = new QLineEdit(this);
        schema->setObjectName(QStringLiteral("cmbSchema"));
        auto *name = new QLineEdit(this);
        name->setObjectName(QStringLiteral("txtName"));
        schema->hide();
        name->hide();
        // The form is the frame's Qt parent and deletes it, so nothing else may delete the frame.
        frame = new TfraMemo(this);
        resize(1000, 600);
        frame->resize(1000, 600);
    }
    // Finds the edits by the object names given in the constructor. Both lookups are dereferenced
    // at once, so those names must stay in step with the ones here.
    void setNames(const QString &schema, const QString &name)
    {
        findChild<QLineEdit *>(QStringLiteral("cmbSchema"))->setText(schema);
        findChild<QLineEdit *>(QStringLiteral("txtName"))->setText(name);
    }
    // Valid only as long as the form lives.
    TfraMemo *frame;
};

} // namespace

// Each test gets its own login, host form and frame from init, and cleanup takes them down again.
// What the tests share are the two schemas made once in initTestCase, which they only read.
class tst_framemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void treeOpensOnLoginSchema();
    void treeInsertsNames();
    void partitionedTableShowsColumns();
    void insertAtCaretAndOverSelection();
    void dropsAtPointAndFillsGap();
    void foreignDragRefused();
    void enterAndUndoFromTree();
    void opensDefinitions();
    void referenceSearch();
    void convertsMemoText();
    void userRules();
    void saveAs();
    void fontSizeAndPalette();
    void codeAssistAndShowDataWithoutForm();
    void configuredSchemasAskedBehindAnotherStatement();

private:
    // Waits until the frame has read what it asked for (a tree level, a search).
    [[nodiscard]] bool settled() const;
    // The tst_fm node below the database node, or null when the tree is empty.
    TkxTreeNode *schemaNode() const;
    // A node such as TABLE below tst_fm. Most callers dereference it directly, so they count on
    // the tree that init built.
    TkxTreeNode *kindNode(const QString &kind) const;
    // The point in viewport coordinates that falls into the given memo cell, both counted from 0.
    QPoint cellPoint(int row, int col) const;
    // Plays a drag from source onto a memo cell; accepted, when given, receives the answer to the
    // drag enter.
    void dropFrom(QWidget *source, int row, int col, bool *accepted = nullptr);

    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    // A guarded pointer, because fontSizeAndPalette deletes the host itself and cleanup must then
    // find null.
    QPointer<HostForm> m_host;
    // Owned by the host. It is left dangling when a test deletes the host, until cleanup clears
    // it.
    TfraMemo *m_frame = nullptr;
};

// The first drop removes schemas left by a run that broke off, which would make CREATE SCHEMA
// fail. The columns gone and dropme are dropped on purpose: PostgreSQL keeps a catalog row for a
// dropped column under a name containing pg.dropped, so a query that does not filter them would
// show them. The table written with three quotation marks on each side is really named "x",
// quotation marks included.
void tst_framemo::initTestCase()
{
    EditorInitialize();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_fm CASCADE; DROP SCHEMA IF EXISTS tst_fm_s CASCADE;"
        "CREATE SCHEMA tst_fm; CREATE SCHEMA tst_fm_s;"
        "CREATE TABLE tst_fm.t1 (c1 int, gone int, c2 text); ALTER TABLE tst_fm.t1 DROP COLUMN gone;"
        "CREATE TABLE tst_fm.t2 (id int);"
        "CREATE TABLE tst_fm.\"\"\"x\"\"\" (a int);"
        "CREATE TABLE tst_fm.orders (order_no int, dropme int, ordered_at date);"
        "ALTER TABLE tst_fm.orders DROP COLUMN dropme;"
        "CREATE VIEW tst_fm.v_orders AS SELECT order_no FROM tst_fm.orders;"
        "CREATE TABLE tst_fm_s.t (a int);"
        "CREATE TABLE tst_fm_s.tp (p1 int, \"P2\" text) PARTITION BY LIST (p1);"
        "CREATE FUNCTION tst_fm.f() RETURNS int LANGUAGE sql AS 'SELECT 1';"
        "GRANT USAGE ON SCHEMA tst_fm, tst_fm_s TO %1;"
        "GRANT SELECT ON ALL TABLES IN SCHEMA tst_fm, tst_fm_s TO %1;")
                            .arg(kxtest::dbParams().user));
}

void tst_framemo::cleanupTestCase()
{
    // Without a database initTestCase created nothing, so there is nothing to drop.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_fm CASCADE; DROP SCHEMA IF EXISTS tst_fm_s CASCADE;"));
}

// The order matters: the logon gives the form that the host needs as its owner, and the frame is
// asked for its data last, once the host is typed as a table window and visible. The login schema
// is tst_fm, which decides what the tree shows first and which names go unqualified.
void tst_framemo::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>(kxtest::MainWindow::Hidden);
    AppOption.UseLowerName = true;
    AppOption.UserFirst = true;
    m_fx->logon(QStringLiteral("tst_fm"));
    QVERIFY(m_fx->form);
    m_host = new HostForm(m_fx->form, otTable);
    m_frame = m_host->frame;
    m_host->show();
    m_frame->ShowData();
}

// The host goes before the fixture, since the fixture's form is its owner. Deleting is harmless
// when a test has already removed the host, as the guarded pointer is null then.
void tst_framemo::cleanup()
{
    delete m_host.data();
    m_frame = nullptr;
    m_fx.reset();
}

bool tst_framemo::settled() const
{
    // Looks at m_frame only, so loads of a second frame made inside a test are not waited for. The
    // tests wrap the result in QVERIFY, which stops them before they look at a level that has not
    // arrived.
    return kxtest::WaitWhile([this] { return kxtest::LoadsRunning(m_frame); });
}

// Searches afresh on each call, so it also gives the current node after BuildObjectTree has been
// run.
TkxTreeNode *tst_framemo::schemaNode() const
{
    TkxTreeNode *root = part<TkxTreeView>(m_frame, "trvObject")->TopItem(0);
    return root ? kxtest::childNamed(root, QStringLiteral("tst_fm")) : nullptr;
}

TkxTreeNode *tst_framemo::kindNode(const QString &kind) const
{
    TkxTreeNode *schema = schemaNode();
    return schema ? kxtest::childNamed(schema, kind) : nullptr;
}

// Goes one pixel into the cell from the left and half a row down, which keeps the point clear of
// the cell borders. With a left margin of 4, cells 8 wide and no scrolling, column 8 gives x = 4 +
// 64 + 1 = 69. Nothing is clamped, so a row below the last line or a column past the end of a line
// can be aimed at too.
QPoint tst_framemo::cellPoint(int row, int col) const
{
    TkxMemo *memo = m_frame->Memo();
    return QPoint(memo->LeftMargin() + (col - memo->TopCol()) * memo->ColWidth() + 1,
                  memo->TopMargin() + (row - memo->TopRow()) * memo->RowHeight() + memo->RowHeight() / 2);
}

// The drop is sent whatever the drag enter answered, so a test that cares about the answer has to
// pass accepted.
void tst_framemo::dropFrom(QWidget *source, int row, int col, bool *accepted)
{
    // The events hold only a plain pointer to the data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> data(m_frame->CreateDragData(source));
    QWidget *target = m_frame->Memo()->viewport();
    const QPoint at = cellPoint(row, col);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (accepted)
        *accepted = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void tst_framemo::treeOpensOnLoginSchema()
{
    TkxTreeView *tree = part<TkxTreeView>(m_frame, "trvObject");
    // The single top node stands for the database; schemas, kinds, objects and columns follow
    // below it.
    QCOMPARE(tree->TopCount(), 1);
    QCOMPARE(tree->TopItem(0)->Text(), kxtest::dbParams().database);
    QCOMPARE(tree->TopItem(0)->Count(), 1); // "ログインスキーマ" is the first choice
    TkxTreeNode *schema = schemaNode();
    QVERIFY(schema);
    // A node's image index is its object type, and the login schema has a type of its own,
    // different from otSchema.
    QCOMPARE(schema->ImageIndex(), int(otLoginSchema));
    QVERIFY(schema->Expanded());
    QStringList kinds;
    for (int i = 0; i < schema->Count(); ++i)
        kinds << schema->Item(i)->Text();
    QCOMPARE(kinds, QStringList({"TABLE", "VIEW", "MATERIALIZED VIEW", "PROCEDURE", "FUNCTION", "AGGREGATE"}));
    // Entry 0 shows all schemas, 1 the login schema and 2 the configured ones. Other tests choose
    // by these numbers.
    QCOMPARE(part<QComboBox>(m_frame, "cmbTree")->currentIndex(), 1);

    // Levels load on expansion: objects in name order, then user columns only.
    TkxTreeNode *tables = kindNode(QStringLiteral("TABLE"));
    QCOMPARE(tables->Count(), 1); // the placeholder
    tables->setExpanded(true);
    QVERIFY(settled());
    QStringList names;
    for (int i = 0; i < tables->Count(); ++i)
        names << tables->Item(i)->Text();
    // The name with quotation marks comes first because that character sorts before the letters.
    // Item(2) below relies on this order to be t1.
    QCOMPARE(names, QStringList({"\"x\"", "orders", "t1", "t2"}));
    TkxTreeNode *t1 = tables->Item(2);
    t1->setExpanded(true);
    QVERIFY(settled());
    // The table was created with three columns; the dropped one must not be counted.
    QCOMPARE(t1->Count(), 2);
    QCOMPARE(t1->Item(0)->Text(), QStringLiteral("c1"));
    QCOMPARE(t1->Item(1)->Text(), QStringLiteral("c2"));
    QCOMPARE(t1->Item(1)->ImageIndex(), int(otColumn));

    TkxTreeNode *functions = kindNode(QStringLiteral("FUNCTION"));
    functions->setExpanded(true);
    QVERIFY(settled());
    QCOMPARE(functions->Count(), 1);
    QVERIFY(functions->Item(0)->Data().toLongLong() > 0); // the oid
    TkxTreeNode *aggregates = kindNode(QStringLiteral("AGGREGATE"));
    aggregates->setExpanded(true);
    QVERIFY(settled());
    // An empty level ends with no children at all, so the placeholder has to go even when nothing
    // was read.
    QCOMPARE(aggregates->Count(), 0);

    // All schemas: the login schema first, another schema with the plain image.
    part<QComboBox>(m_frame, "cmbTree")->setCurrentIndex(0);
    // The rebuild is called by hand: setting the index from code does not emit activated, the
    // signal a user's choice gives.
    m_frame->BuildObjectTree();
    QVERIFY(settled());
    TkxTreeNode *root = tree->TopItem(0);
    // More than the two schemas of this test, so at least one other schema is listed as well.
    QVERIFY(root->Count() > 2);
    QCOMPARE(root->Item(0)->Text(), QStringLiteral("tst_fm"));
    TkxTreeNode *other = kxtest::childNamed(root, QStringLiteral("tst_fm_s"));
    QVERIFY(other);
    QCOMPARE(other->ImageIndex(), int(otSchema));

    // Configured schemas without a stored choice: the database node alone.
    part<QComboBox>(m_frame, "cmbTree")->setCurrentIndex(2);
    m_frame->BuildObjectTree();
    QVERIFY(settled());
    QCOMPARE(tree->TopItem(0)->Count(), 0);
}

// PostgreSQL gives a partitioned table a relation kind of its own, apart from ordinary tables. A
// query that asks only for ordinary tables would miss it, both in the list of tables and when its
// columns are read.
void tst_framemo::partitionedTableShowsColumns()
{
    part<QComboBox>(m_frame, "cmbTree")->setCurrentIndex(0);
    m_frame->BuildObjectTree();
    QVERIFY(settled());
    TkxTreeNode *schema = kxtest::childNamed(part<TkxTreeView>(m_frame, "trvObject")->TopItem(0), QStringLiteral("tst_fm_s"));
    QVERIFY(schema);
    schema->setExpanded(true);
    TkxTreeNode *tables = kxtest::childNamed(schema, QStringLiteral("TABLE"));
    QVERIFY(tables);
    tables->setExpanded(true);
    QVERIFY(settled());
    TkxTreeNode *pt = kxtest::childNamed(tables, QStringLiteral("tp"));
    QVERIFY(pt);
    pt->setExpanded(true);
    QVERIFY(settled());
    QCOMPARE(pt->Count(), 2);
    QCOMPARE(pt->Item(0)->Text(), QStringLiteral("p1"));
    // Created as a quoted identifier, so the capital letter has to survive.
    QCOMPARE(pt->Item(1)->Text(), QStringLiteral("P2"));
}

// Selected nodes become quoted names: tables are joined with commas, a table is followed by its
// selected columns, and the schema is put in front only when it is not the login schema.
void tst_framemo::treeInsertsNames()
{
    TkxTreeNode *tables = kindNode(QStringLiteral("TABLE"));
    tables->setExpanded(true);
    QVERIFY(settled());
    TkxTreeNode *t1 = kxtest::childNamed(tables, QStringLiteral("t1"));
    TkxTreeNode *t2 = kxtest::childNamed(tables, QStringLiteral("t2"));
    part<TkxTreeView>(m_frame, "trvObject")->clearSelection();
    // Selected in the opposite order to the tree, to show that the text follows the tree and not
    // the order of selection.
    t2->setSelected(true);
    t1->setSelected(true);
    QCOMPARE(m_frame->GetTreeSelectionText(), QStringLiteral("\"t1\", \"t2\""));

    part<TkxTreeView>(m_frame, "trvObject")->clearSelection();
    t1->setExpanded(true);
    QVERIFY(settled());
    t1->setSelected(true);
    t1->Item(0)->setSelected(true);
    t1->Item(1)->setSelected(true);
    // Between the table and its first column stands a blank, with commas only between the columns.
    QCOMPARE(m_frame->GetTreeSelectionText(), QStringLiteral("\"t1\" \"c1\", \"c2\""));

    // A table named "x" (with the quotes) is not the table x.
    part<TkxTreeView>(m_frame, "trvObject")->clearSelection();
    // Item 0 is the table whose name contains quotation marks, as it sorts first.
    tables->Item(0)->setSelected(true);
    // The two quotation marks of the name are doubled and an outer pair is added, which makes
    // three on each side.
    QCOMPARE(m_frame->GetTreeSelectionText(), QStringLiteral("\"\"\"x\"\"\""));

    // A table of another schema is qualified.
    part<QComboBox>(m_frame, "cmbTree")->setCurrentIndex(0);
    // Nodes fetched before this rebuild are not used after it; the ones needed are looked up
    // again.
    m_frame->BuildObjectTree();
    QVERIFY(settled());
    TkxTreeNode *other =
            kxtest::childNamed(part<TkxTreeView>(m_frame, "trvObject")->TopItem(0), QStringLiteral("tst_fm_s"));
    other->setExpanded(true);
    QVERIFY(settled());
    TkxTreeNode *otherTables = kxtest::childNamed(other, QStringLiteral("TABLE"));
    otherTables->setExpanded(true);
    QVERIFY(settled());
    part<TkxTreeView>(m_frame, "trvObject")->clearSelection();
    // The first table of tst_fm_s is t, which sorts before tp.
    otherTables->Item(0)->setSelected(true);
    QCOMPARE(m_frame->GetTreeSelectionText(), QStringLiteral("\"tst_fm_s\".\"t\""));
    QVERIFY(part<QAction>(m_frame, "actInsertNodeText")->isEnabled());
    part<QAction>(m_frame, "actInsertNodeText")->trigger();
    // The memo was empty, so the inserted text is the whole first line.
    QCOMPARE(m_frame->Memo()->Lines()->Strings(0), QStringLiteral("\"tst_fm_s\".\"t\""));
}

void tst_framemo::insertAtCaretAndOverSelection()
{
    TkxMemo *memo = m_frame->Memo();
    memo->Lines()->SetText(QStringLiteral("SELECT * FROM \r\nWHERE"));
    // Column 14 is the end of the first line, just behind the blank after FROM.
    memo->SetRowCol(0, 14);
    m_frame->InsertTextIntoMemo(QStringLiteral("\"t1\", \"t2\""));
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("SELECT * FROM \"t1\", \"t2\""));
    QCOMPARE(memo->Row(), 0);
    // The caret started at 14 and the inserted text is 10 characters long, so it ends at 24.
    QCOMPARE(memo->Col(), 24);

    // After an accented letter the caret still lands right after the text.
    memo->Lines()->SetText(QStringLiteral("café "));
    memo->SetRowCol(0, 5);
    m_frame->InsertTextIntoMemo(QStringLiteral("\"t\""));
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("café \"t\""));
    // The expected column comes from the memo's own measure, so the check holds however many cells
    // the memo gives the accented letter.
    QCOMPARE(memo->Col(), memo->ExpandTabLength(QStringLiteral("café \"t\"")));

    // A selection is replaced.
    memo->Lines()->SetText(QStringLiteral("SELECT xx FROM t"));
    // Offset 7 is just behind "SELECT ", and the length of 2 covers exactly xx.
    memo->SetSelStart(7);
    memo->SetSelLength(2);
    QVERIFY(memo->Selected());
    m_frame->InsertTextIntoMemo(QStringLiteral("\"c1\""));
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("SELECT \"c1\" FROM t"));

    // The frame's display width counts a tab as the memo's tab width.
    QCOMPARE(m_frame->StrByteLength(QStringLiteral("\ta全")), memo->Caret()->TabSpaceCount() + 3);
}

void tst_framemo::dropsAtPointAndFillsGap()
{
    TkxMemo *memo = m_frame->Memo();
    TkxTreeNode *tables = kindNode(QStringLiteral("TABLE"));
    tables->setExpanded(true);
    QVERIFY(settled());
    part<TkxTreeView>(m_frame, "trvObject")->clearSelection();
    kxtest::childNamed(tables, QStringLiteral("t1"))->setSelected(true);
    kxtest::childNamed(tables, QStringLiteral("t2"))->setSelected(true);
    // NoUpdate makes t2 the current node without touching the selection. The first drop needs both
    // nodes selected, and the check after it needs to know which one has the focus.
    part<TkxTreeView>(m_frame, "trvObject")
            ->setCurrentItem(kxtest::childNamed(tables, QStringLiteral("t2")), 0, QItemSelectionModel::NoUpdate);

    // Beyond the end of a line with an accented letter: the gap is measured by
    // the memo's cells (four), not by the byte rule (five).
    memo->Lines()->SetText(QStringLiteral("café\r\nx"));
    bool accepted = false;
    dropFrom(part<TkxTreeView>(m_frame, "trvObject"), 0, 8, &accepted);
    QVERIFY(accepted);
    // The line fills four cells and the drop is at column 8, so four blanks go in between.
    // Counting the accented letter as two bytes would give only three.
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("café    \"t1\", \"t2\""));
    QCOMPARE(memo->Row(), 0);
    // The drop column plus the 10 characters of the inserted text.
    QCOMPARE(memo->Col(), 8 + 10);
    // After a drop from the tree only its focused node stays selected.
    QCOMPARE(part<TkxTreeView>(m_frame, "trvObject")->selectedItems().size(), 1);
    QCOMPARE(part<TkxTreeView>(m_frame, "trvObject")->selectedItems().first()->text(0), QStringLiteral("t2"));

    // Inside a line, and on a row below the last line (made first).
    memo->Lines()->SetText(QStringLiteral("ab"));
    // Only t2 is still selected after the first drop, so from here on each drop inserts a single
    // name.
    dropFrom(part<TkxTreeView>(m_frame, "trvObject"), 0, 1);
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("a\"t2\"b"));
    dropFrom(part<TkxTreeView>(m_frame, "trvObject"), 2, 2);
    // The memo had one line and the drop was on row 2, so rows 1 and 2 were added. Row 2 then got
    // two blanks to reach column 2.
    QCOMPARE(memo->Lines()->Count(), 3);
    QCOMPARE(memo->Lines()->Strings(2), QStringLiteral("  \"t2\""));

    // Inside the selection: the selection is replaced.
    memo->Lines()->SetText(QStringLiteral("SELECT abcdef FROM"));
    // The selection covers columns 7 to 12, and the drop at column 9 falls inside it. All of
    // abcdef goes, not just the part behind the drop point.
    memo->SetSelStart(7);
    memo->SetSelLength(6);
    dropFrom(part<TkxTreeView>(m_frame, "trvObject"), 0, 9);
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("SELECT \"t2\" FROM"));
}

void tst_framemo::foreignDragRefused()
{
    TkxMemo *memo = m_frame->Memo();
    memo->Lines()->SetText(QStringLiteral("keep"));
    kindNode(QStringLiteral("TABLE"))->setSelected(true);

    // Another frame's tree, and plain text from elsewhere.
    HostForm other(m_fx->form);
    other.frame->ShowData();
    // The data is of the frame's own kind, made by the same method as in dropFrom. Only its origin
    // in another frame sets it apart.
    std::unique_ptr<QMimeData> data(other.frame->CreateDragData(part<TkxTreeView>(other.frame, "trvObject")));
    const QPoint at = cellPoint(0, 1);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    // In a real drag no drop would follow a refused enter. It is sent all the same, so that the
    // drop handler has to refuse by itself.
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &drop);
    QMimeData text;
    text.setText(QStringLiteral("DROP TABLE t1"));
    QDropEvent textDrop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &textDrop);
    QCOMPARE(memo->Lines()->Text(), QStringLiteral("keep"));
}

void tst_framemo::enterAndUndoFromTree()
{
    TkxMemo *memo = m_frame->Memo();
    TkxTreeView *tree = part<TkxTreeView>(m_frame, "trvObject");
    memo->Lines()->SetText(QStringLiteral("x "));
    memo->SetRowCol(0, 2);
    // Leaves the insertion from the tree as the only step that the undo below can take back.
    memo->EmptyUndoBuffer();
    TkxTreeNode *tables = kindNode(QStringLiteral("TABLE"));
    tables->setExpanded(true);
    QVERIFY(settled());
    tree->clearSelection();
    kxtest::childNamed(tables, QStringLiteral("t2"))->setSelected(true);

    // Enter released without its press over the tree inserts nothing.
    QTest::keyRelease(tree, Qt::Key_Return);
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("x "));
    // Press and release are sent apart, as a pair that both reach the tree; the lone release above
    // must not count.
    QTest::keyPress(tree, Qt::Key_Return);
    QTest::keyRelease(tree, Qt::Key_Return);
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("x \"t2\""));

    // Undo and redo are typed with the focus in the tree and still act on the memo, and the focus
    // must not move there.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("x "));
    QTest::keyClick(tree, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("x \"t2\""));
    // The focus widget can be null when the test window is not the active one, and then there is
    // nothing to compare.
    if (QApplication::focusWidget())
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(tree));
}

void tst_framemo::opensDefinitions()
{
    QList<TObjectWindowArgs> opened;
    // Collects the arguments of each table or source window that is asked for, so the test can
    // compare them in order.
    const kxtest::OpenRecorder recorder(opened, {TObjectWindowKind::Table, TObjectWindowKind::Source});
    TkxTreeView *tree = part<TkxTreeView>(m_frame, "trvObject");
    TkxTreeNode *tables = kindNode(QStringLiteral("TABLE"));
    tables->setExpanded(true);
    QVERIFY(settled());
    TkxTreeNode *t1 = kxtest::childNamed(tables, QStringLiteral("t1"));
    t1->setExpanded(true);
    QVERIFY(settled());

    tree->clearSelection();
    tables->setSelected(true);
    // TABLE is a heading and not an object, so it has no definition to open.
    QVERIFY(!part<QAction>(m_frame, "actOpenDefineForTree")->isEnabled());
    tree->clearSelection();
    t1->Item(1)->setSelected(true); // column c2 opens its table
    QVERIFY(part<QAction>(m_frame, "actOpenDefineForTree")->isEnabled());
    part<QAction>(m_frame, "actOpenDefineForTree")->trigger();
    TkxTreeNode *functions = kindNode(QStringLiteral("FUNCTION"));
    functions->setExpanded(true);
    QVERIFY(settled());
    tree->clearSelection();
    functions->Item(0)->setSelected(true);
    part<QAction>(m_frame, "actOpenDefineForTree")->trigger();

    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).ObjectType, int(otTable));
    QCOMPARE(opened.at(0).Schema, QStringLiteral("tst_fm"));
    QCOMPARE(opened.at(0).ObjectName, QStringLiteral("t1"));
    // A table is found by schema and name and carries no oid, hence -1. The function below passes
    // on the oid kept in its tree node.
    QCOMPARE(opened.at(0).OID, qint64(-1));
    QCOMPARE(opened.at(1).ObjectName, QStringLiteral("f"));
    QCOMPARE(opened.at(1).OID, functions->Item(0)->Data().toLongLong());
}

// Each row has the table as its caption, then the matching column or the view that refers to the
// table, then the schema.
void tst_framemo::referenceSearch()
{
    TkxListView *list = part<TkxListView>(m_frame, "lstObject");
    part<TkxStrEdit>(m_frame, "txtListSearch")->setText(QStringLiteral("order"));
    m_frame->SearchReferences();
    QVERIFY(settled());
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < list->ItemCount(); ++i) {
        rows << qMakePair(list->Caption(i), list->SubItem(i, 0));
        QCOMPARE(list->SubItem(i, 1), QStringLiteral("tst_fm"));
        QVERIFY(!list->SubItem(i, 0).contains(QStringLiteral("pg.dropped")));
    }
    QVERIFY(rows.contains(qMakePair(QStringLiteral("orders"), QStringLiteral("order_no"))));
    QVERIFY(rows.contains(qMakePair(QStringLiteral("orders"), QStringLiteral("ordered_at"))));
    QVERIFY(rows.contains(qMakePair(QStringLiteral("orders"), QStringLiteral("v_orders"))));
    // With the three rows found above this makes the result exact. The order_no column of the view
    // itself gives no row, nor does the dropped column of the table.
    QCOMPARE(rows.size(), 3);
    const int view = int(rows.indexOf(qMakePair(QStringLiteral("orders"), QStringLiteral("v_orders"))));
    // The row's own image is that of the parent table, while the first sub-item has the image of
    // the view.
    QCOMPARE(list->ImageIndex(view), int(otTable));
    QCOMPARE(list->Item(view).SubItemImages.value(0), int(otView));

    // The parent objects are inserted, qualified (the schema is not the user's).
    list->setItemSelected(view, true);
    // The tree leaves the schema out for these same tables, because it is the login schema; the
    // list puts it in.
    QCOMPARE(m_frame->GetListSelectionText(), QStringLiteral("\"tst_fm\".\"orders\""));

    // Dropped and system columns never appear; wildcards and text are bound.
    for (const QString &text : {QStringLiteral("pg.dropped"), QStringLiteral("ctid"), QStringLiteral("xmin"),
                                QStringLiteral("x' OR '1'='1")}) {
        // ctid and xmin are system columns that PostgreSQL gives its ordinary tables, so they
        // would turn up here if the search did not leave them out.
        part<TkxStrEdit>(m_frame, "txtListSearch")->setText(text);
        m_frame->SearchReferences();
        QVERIFY(settled());
        QCOMPARE(list->ItemCount(), 0);
    }
    // The last underscore works as a wildcard for one character and matches the o of order_no.
    // Taken literally, this text would find nothing.
    part<TkxStrEdit>(m_frame, "txtListSearch")->setText(QStringLiteral("order_n_"));
    m_frame->SearchReferences();
    QVERIFY(settled());
    QCOMPARE(list->ItemCount(), 1);

    // Enter in the search box searches.
    part<TkxStrEdit>(m_frame, "txtListSearch")->setText(QStringLiteral("ordered"));
    QTest::keyClick(part<TkxStrEdit>(m_frame, "txtListSearch"), Qt::Key_Return);
    QVERIFY(settled());
    QCOMPARE(list->ItemCount(), 1);
    QCOMPARE(list->SubItem(0, 0), QStringLiteral("ordered_at"));

    // The button with the placeholder showing searches everything.
    part<TkxStrEdit>(m_frame, "txtListSearch")->clear();
    // The event is sent directly, so the placeholder appears without the window having to be
    // active.
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(part<TkxStrEdit>(m_frame, "txtListSearch"), &focusOut);
    // The placeholder is real text in the box, so the search has to treat it as an empty entry and
    // not look for it.
    QCOMPARE(part<TkxStrEdit>(m_frame, "txtListSearch")->text(), QStringLiteral("(検索)"));
    QTest::mouseClick(part<QToolButton>(m_frame, "btnListSearch"), Qt::LeftButton);
    QVERIFY(settled());
    // The tables of tst_fm alone have six live columns: two in t1, one in t2, one in "x" and two
    // in orders. Other schemas can add to that, so only a lower limit is checked.
    QVERIFY(list->ItemCount() >= 6); // every column of the tables and the view's row
    QCOMPARE(part<TkxStrEdit>(m_frame, "txtListSearch")->text(), QStringLiteral("(検索)"));

    m_frame->DBChanged();
    QCOMPARE(list->ItemCount(), 0);
}

void tst_framemo::convertsMemoText()
{
    TkxMemo *memo = m_frame->Memo();
    part<QComboBox>(m_frame, "cmbRule")->setCurrentIndex(0);
    // Called by hand after the index is set; it fills the rule's edits, which the conversions
    // read.
    m_frame->cmbRuleChange();
    QCOMPARE(part<QLineEdit>(m_frame, "txtRowSt")->text(), QStringLiteral("sql = sql + "));
    memo->Lines()->SetText(QStringLiteral("SELECT *\r\nFROM t\r\n"));
    m_frame->ConvertToSource();
    // Each line is wrapped on its own, and this rule puts a blank in front of the text inside the
    // quotation marks. The line break at the end of the memo adds no empty third line.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("sql = sql + \" SELECT *\";\r\nsql = sql + \" FROM t\";\r\n"));
    QCOMPARE(m_fx->presenter.messages.last().text,
             QStringLiteral("エディタの文字列をソース化してクリップボードへ転送しました。"));
    // The source goes to the clipboard only; the memo keeps its text.
    QCOMPARE(memo->Lines()->Text(), QStringLiteral("SELECT *\r\nFROM t\r\n"));

    // Back: a selection from the middle of line 2 to the middle of line 3
    // converts exactly those two lines.
    memo->Lines()->SetText(QStringLiteral("keep\r\nsql = sql + \" a\";\r\nsql = sql + \" b\";\r\nkeep too"));
    memo->SetSelStart(10);
    memo->SetSelLength(18);
    m_frame->ConvertToSQL();
    // The blank that the rule adds inside the quotation marks is not taken off on the way back.
    QCOMPARE(memo->Lines()->Text(), QStringLiteral("keep\r\n a\r\n b\r\nkeep too"));

    // Without a selection the whole text, which is then selected.
    memo->Lines()->SetText(QStringLiteral("sb.Append(\"SELECT 1\");"));
    part<QComboBox>(m_frame, "cmbRule")->setCurrentIndex(1);
    m_frame->cmbRuleChange();
    m_frame->ConvertToSQL();
    QCOMPARE(memo->Lines()->Strings(0), QStringLiteral("SELECT 1"));
    QVERIFY(memo->Selected());

    // The controls' current contents are used, not the stored rule.
    part<QLineEdit>(m_frame, "txtRowSt")->setText(QStringLiteral("q += "));
    // The conversion before has left its result selected; without this the next one would start
    // from a selection.
    memo->CleanSelection();
    m_frame->ConvertToSource();
    // Only the start of the row was edited. The closing bracket and semicolon still come from the
    // rule chosen in the box.
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("q += \"SELECT 1\");")));
}

void tst_framemo::userRules()
{
    QComboBox *box = part<QComboBox>(m_frame, "cmbRule");
    QCOMPARE(box->count(), PresetRuleCount);
    // A preset is selected, and presets cannot be deleted.
    QVERIFY(!part<QToolButton>(m_frame, "btnRuleDel")->isEnabled());

    // Sets the answer to the name question first, since the click asks for it, and gives back the
    // text of the message shown last.
    auto add = [&](const QString &name) {
        m_fx->presenter.answerInput({true, name, {}});
        m_frame->btnRuleAddClick();
        return m_fx->presenter.messages.last().text;
    };
    part<QLineEdit>(m_frame, "txtRowSt")->setText(QStringLiteral("s0 "));
    QCOMPARE(add(QStringLiteral(" sp ")), QStringLiteral("ルールを追加しました。"));
    // The name is kept with its blanks, although the check for duplicates below ignores them.
    QCOMPARE(box->currentText(), QStringLiteral(" sp "));
    QVERIFY(part<QToolButton>(m_frame, "btnRuleDel")->isEnabled());
    QCOMPARE(add(QStringLiteral("   ")), QStringLiteral("ルール名の空白は指定できません。"));
    // Compared with the blanks trimmed, sp is the same as the stored name " sp ".
    QCOMPARE(add(QStringLiteral("sp")), QStringLiteral("ルール名【sp】は既に登録されています。"));
    // A user rule may carry a preset's text.
    QCOMPARE(add(QStringLiteral("PHP")), QStringLiteral("ルールを追加しました。"));

    // Update a rule whose name has blanks around it.
    box->setCurrentIndex(PresetRuleCount);
    m_frame->cmbRuleChange();
    part<QLineEdit>(m_frame, "txtRowEd")->setText(QStringLiteral(";;"));
    // The answer to the question that the update asks before it writes.
    m_fx->presenter.answer(IDYES);
    m_frame->btnRuleUpdClick();
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("ルールを更新しました。"));

    // Starts at 2 because " sp " and PHP already fill slots 0 and 1. The loop fills the remaining
    // slots, so each name carries the number of its slot.
    for (int i = 2; i < UserRuleMax; ++i)
        QCOMPARE(add(QStringLiteral("r%1").arg(i)), QStringLiteral("ルールを追加しました。"));
    QCOMPARE(box->count(), PresetRuleCount + UserRuleMax);
    const int inputs = int(m_fx->presenter.inputs.size());
    QCOMPARE(add(QStringLiteral("one too many")), QStringLiteral("ルールの追加は最大30件です。"));
    QCOMPARE(m_fx->presenter.inputs.size(), inputs); // refused before asking
    m_fx->presenter.answerInput({false, QString(), {}}); // unused answer dropped below

    // Stored per slot; a new frame lists each once, also after a second ShowData.
    {
        TkxRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR\\USER_RULE29"), false));
        QCOMPARE(reg.GetString(QStringLiteral("RuleNm"), QString()), QStringLiteral("r29"));
        reg.CloseKey();
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR\\USER_RULE0"), false));
        // The update above was stored too, in slot 0, which belongs to " sp ".
        QCOMPARE(reg.GetString(QStringLiteral("RowEd"), QString()), QStringLiteral(";;"));
    }
    HostForm other(m_fx->form);
    other.frame->ShowData();
    other.frame->ShowData();
    QCOMPARE(part<QComboBox>(other.frame, "cmbRule")->count(), PresetRuleCount + UserRuleMax);
    QCOMPARE(part<QComboBox>(other.frame, "cmbRule")->itemText(PresetRuleCount), QStringLiteral(" sp "));
    // The selected entry is restored (the last one added).
    QCOMPARE(part<QComboBox>(other.frame, "cmbRule")->currentIndex(), PresetRuleCount + UserRuleMax - 1);

    // Delete the rule with blanks around its name; the box goes to its first entry.
    box->setCurrentIndex(PresetRuleCount);
    m_frame->cmbRuleChange();
    m_fx->presenter.answer(IDYES);
    m_frame->btnRuleDelClick();
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("ルールを削除しました。"));
    QCOMPARE(box->count(), PresetRuleCount + UserRuleMax - 1);
    // The entry that was selected is gone, so the box, the edits and the stored index all have to
    // move to the first preset together.
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(part<QLineEdit>(m_frame, "txtRowSt")->text(), QStringLiteral("sql = sql + "));
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR"), false));
    QCOMPARE(reg.GetInteger(QStringLiteral("ItemIndex"), -1), 0);
}

void tst_framemo::saveAs()
{
    TkxMemo *memo = m_frame->Memo();
    // Both name fields are still empty, so the general name is used.
    QCOMPARE(m_frame->DefaultSaveFileName(), QStringLiteral("Script.sql"));
    m_host->setNames(QStringLiteral("public"), QStringLiteral("emp"));
    QCOMPARE(m_frame->DefaultSaveFileName(), QStringLiteral("public.emp.sql"));
    HostForm role(m_fx->form, otRole);
    role.setNames(QStringLiteral("ignored"), QStringLiteral("app"));
    // A role belongs to no schema, so the schema field is left out although it is filled.
    QCOMPARE(role.frame->DefaultSaveFileName(), QStringLiteral("app.sql"));

    QVERIFY(!part<QAction>(m_frame, "actSaveNewFile")->isEnabled());
    memo->Lines()->SetText(QStringLiteral("SELECT 'é';\r\n"));
    m_frame->updateSaveAction();
    QVERIFY(part<QAction>(m_frame, "actSaveNewFile")->isEnabled());
    // Set by hand, so that the cleared flag after the save shows that the save reset it.
    memo->SetModified(true);
    QTemporaryDir dir;
    AppOption.Encoding = 2; // UTF-8
    // The answered name has no extension. With 2 as the second value the file is expected as
    // out.txt below.
    m_fx->presenter.answerFile(dir.filePath(QStringLiteral("out")), 2);
    const int before = int(m_fx->presenter.messages.size());
    part<QAction>(m_frame, "actSaveNewFile")->trigger();
    // The save ends later, through the event loop, and its message is the sign of the end. The
    // file and the modified flag may be looked at only after it.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_fx->presenter.messages.size()), before + 1, 30000);
    QCOMPARE(m_fx->presenter.files.last().fileName, QStringLiteral("public.emp.sql"));
    QCOMPARE(m_fx->presenter.files.last().title, QStringLiteral("名前を付けて保存"));
    QFile file(dir.filePath(QStringLiteral("out.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The accented letter becomes the two bytes C3 A9 in UTF-8.
    QCOMPARE(file.readAll(), QByteArray("SELECT '\xC3\xA9';\r\n")); // no byte-order mark
    QVERIFY(!memo->Modified());
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("ファイルに出力しました。"));

    // A file that cannot be written: the error is shown, the memo stays modified.
    const QString folder = kxtest::unwritableFolder(dir.path());
    // An empty name means that no such folder could be had here, and this part is left out.
    if (!folder.isEmpty()) {
        memo->SetModified(true);
        const int shown = int(m_fx->presenter.messages.size());
        m_fx->presenter.answerFile(folder + QStringLiteral("/x.sql"), 1);
        part<QAction>(m_frame, "actSaveNewFile")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_fx->presenter.messages.size()), shown + 1, 30000);
        QVERIFY(memo->Modified());
        QVERIFY(m_fx->presenter.messages.last().text != QStringLiteral("ファイルに出力しました。"));
    }
}

void tst_framemo::fontSizeAndPalette()
{
    QSpinBox *size = part<QSpinBox>(m_frame, "spnFontSize");
    QWidget *viewport = m_frame->Memo()->viewport();
    // Sends one wheel step with Ctrl held to the memo's viewport; 120 is one notch of a common
    // mouse wheel, and its sign gives the direction.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    size->setValue(12);
    QCOMPARE(m_frame->Memo()->font().pointSize(), 12);
    wheel(120);
    QCOMPARE(size->value(), 13);
    wheel(-120);
    wheel(-120);
    // One step down from 13 to 12 and another to 11.
    QCOMPARE(size->value(), 11);
    size->setValue(50);
    wheel(120);
    // 50 is the upper limit and 6, below, the lower one; a step past either changes nothing.
    QCOMPARE(size->value(), 50);
    size->setValue(6);
    wheel(-120);
    QCOMPARE(size->value(), 6);
    QCOMPARE(m_frame->Memo()->font().pointSize(), 6);

    // The palette: hidden at a narrow width, it comes back 300 wide.
    m_frame->resize(1000, 600);
    QApplication::processEvents();
    part<QSplitter>(m_frame, "splPalette")->setSizes({600, 395});
    m_frame->actHidePaletteExecute();
    // Hiding remembers the current width, so that the palette can come back with it.
    QCOMPARE(m_frame->property("paletteWidth").toInt(), 395);
    m_frame->setProperty("paletteWidth", 60); // narrower than the palette's controls allow here
    QVERIFY(!part<QWidget>(m_frame, "pnlToolPalette")->isVisible());
    QVERIFY(part<QLabel>(m_frame, "pnlPaletteOpen")->isVisible());
    QVERIFY(!m_frame->property("paletteShown").toBool());
    QTest::mouseClick(part<QLabel>(m_frame, "pnlPaletteOpen"), Qt::LeftButton);
    QVERIFY(part<QWidget>(m_frame, "pnlToolPalette")->isVisible());
    // Lets the layout run first; the width is not settled before that.
    QApplication::processEvents();
    QCOMPARE(part<QWidget>(m_frame, "pnlToolPalette")->width(), 300);

    // One open panel; its index is stored when the frame goes.
    part<QToolBox>(m_frame, "ctgToolPalette")->setCurrentIndex(2);
    // The property counts the panels from 1, the tool box from 0.
    QCOMPARE(m_frame->property("palettePanel").toInt(), 3);
    part<QToolBox>(m_frame, "ctgToolPalette")->setCurrentIndex(1);
    QCOMPARE(m_frame->property("palettePanel").toInt(), 2);
    m_frame->actHidePaletteExecute();
    // The frame stores its settings as it goes, so it has to be deleted before the registry is
    // read. m_frame must not be used from here on.
    delete m_host.data();
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR"), false));
    // Stored counted from 1, so 2 is the panel at index 1. The defaults passed here and below
    // differ from the expected values, so a missing entry fails the check.
    QCOMPARE(reg.GetInteger(QStringLiteral("ToolPalleteIndex"), -1), 2);
    QCOMPARE(reg.GetBool(QStringLiteral("ShowToolPallete"), true), false);
}

void tst_framemo::codeAssistAndShowDataWithoutForm()
{
    AppOption.CodeAssist = true;
    CodeAssistOption.CodeAssistDelayShow = false;
    // init has already called this with the options as they were, so it is called again now that
    // they have changed.
    m_frame->ShowData();
    TkxMemo *memo = m_frame->Memo();
    memo->Lines()->SetText(QString());
    memo->setFocus();
    kxtest::KeepEditorFocus keepFocus;
    qApp->installEventFilter(&keepFocus);
    QTest::keyClicks(memo, QStringLiteral("select orders."));
    // The list comes with the answer to the editor's read.
    QTRY_VERIFY_WITH_TIMEOUT(CodeAssistOf(memo) && CodeAssistOf(memo)->RowCount() > 1, 30000);
    TkxCodeAssist *popup = CodeAssistOf(memo);
    // Row 0 is not the first column, which is why the wait above asks for more than one row.
    QCOMPARE(popup->RowCaption(1), QStringLiteral("order_no"));
    QTest::keyClick(memo, Qt::Key_Escape);

    // A frame whose owner is not a definition window stays unbound.
    QWidget plain;
    // Declared after its parent, so it is destroyed first and takes itself off the parent's list
    // of children. The other way round the parent would delete an object on the stack.
    TfraMemo loose(&plain);
    loose.ShowData();
    QVERIFY(!loose.property("bound").toBool());
    QCOMPARE(part<TkxTreeView>(&loose, "trvObject")->TopCount(), 0);
}

// The display choice "設定" reads the schemas for its dialog without a local
// wait; Escape in the frame keeps the choice as it was, without the dialog.
void tst_framemo::configuredSchemasAskedBehindAnotherStatement()
{
    // The reads started by init must be over, because the check below takes any load of the frame
    // as the one it started.
    QVERIFY(settled());
    QComboBox *display = part<QComboBox>(m_frame, "cmbTree");
    const int before = display->currentIndex();
    // Were the entry already 2, the return to the old choice after Escape could not be told from
    // no change.
    QVERIFY(before != 2);
    QLineEdit other;
    other.show();
    int asked = 0;
    TkxModalRunnerScope runner([&](QDialog &d) {
        ++asked;
        return kxtest::AnswerSchemaSelection(d, QStringLiteral("tst_fm_s"));
    });
    kxtest::CheckLoadBehindHeldSession(
        *m_fx->form->Session().Connection(),
        [&] {
            display->setCurrentIndex(2);
            // Setting the index does not emit activated, so the signal of a user's choice is given
            // by hand.
            emit display->activated(2);
        },
        [&] { return kxtest::LoadsRunning(m_frame); }, m_frame, {&other},
        [&] {
            // The given-up read must not have opened the dialog. A failing check in these lambdas
            // returns from the lambda only, not from the test.
            QCOMPARE(asked, 0);
            QCOMPARE(display->currentIndex(), before);
        },
        [&] {
            // The dialog is counted over the whole test, so 1 means that only the read that was
            // allowed to finish opened it.
            QCOMPARE(asked, 1);
            QCOMPARE(display->currentIndex(), 2);
            TkxTreeNode *root = part<TkxTreeView>(m_frame, "trvObject")->TopItem(0);
            QVERIFY(root);
            // Just the schema chosen in the dialog; the login schema is not added to it.
            QCOMPARE(root->Count(), 1);
            QCOMPARE(root->Item(0)->Text(), QStringLiteral("tst_fm_s"));
        });
}

QTEST_MAIN(tst_framemo)
#include "tst_framemo.moc"
