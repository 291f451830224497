// The tablespace list: the size texts as a table of cases, and offscreen on
// the test cluster the list of a superuser and of an ordinary user, find and
// refresh, the numeric sort, F2 refused to a user who may not rename, a
// rename in place and the drop of a tablespace that still holds a table.
#include "browser/definitionwindowtest.h"

#include "admin/adminwindows.h"
#include "admin/fstorage.h"
#include "admin/storagestatements.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxlistview.h"
#include "controls/kxstredit.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "editor/editorutils.h"
#include "frames/adminloops.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QComboBox>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>


namespace {

// Drives the tablespace list window on the test cluster and checks its size texts from a table of
// cases. One tablespace holding a table is made before the first test and shared by the rest,
// while the window fixture is new for each test. Qt Test runs the slots in declaration order, and
// the last one renames the tablespace, so tests that look for its first name must come earlier.
// Without a cluster the size texts are still checked.
const QString Space = QStringLiteral("tst_storage Mixed \"q\" 表");
const QString Renamed = QStringLiteral("tst_storage renamed");
const QString Schema = QStringLiteral("tst_storage a.b");

// Compares whole captions, case included, and gives the first match or -1. A row number goes stale
// once the list is sorted or refilled.
int rowOf(TkxListView *list, const QString &caption)
{
    for (int r = 0; r < list->ItemCount(); ++r)
        if (list->Caption(r) == caption)
            return r;
    return -1;
}

} // namespace

class TestStorageWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sizeText_data();
    void sizeText();
    void ordinaryUserSeesNoSizeAndCannotRename();
    void typedFindText_data();
    void typedFindText();
    void superUserFindsSortsRenamesAndDrops();

private:
    TfrmStorage *open(TfrmObject *form);

    std::unique_ptr<kxtest::WindowFixture<kxtest::DefinitionSession>> m_fx;
    QTemporaryDir m_dir;
};

void TestStorageWindow::initTestCase()
{
    EditorInitialize();
    RegisterAdminWindows();
    // Returns instead of skipping: a skip here would make Qt Test skip the whole class, including
    // sizeText, which needs no server.
    if (!kxtest::haveDatabase())
        return;
    QVERIFY(kxtest::giveFolderToServer(m_dir.path()));
    // Clears what a stopped run left. The schema goes first because PostgreSQL refuses to drop a
    // tablespace that still holds a table; both names are tried because the run may have stopped
    // before or after the rename.
    kxtest::dropScratchSchema(Schema);
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Renamed)));
    kxtest::execAsSuper(
        QStringLiteral("CREATE TABLESPACE %1 LOCATION %2").arg(QuoteName(Space), QuoteLiteral(m_dir.path())));
    // Even an empty table has a file in its tablespace, and that is what makes the later drop
    // fail.
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA %1; CREATE TABLE %1.t (a int) TABLESPACE %2")
                            .arg(QuoteName(Schema), QuoteName(Space)));
}

void TestStorageWindow::cleanupTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    kxtest::dropScratchSchema(Schema);
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Renamed)));
}

void TestStorageWindow::init()
{
    m_fx = std::make_unique<kxtest::WindowFixture<kxtest::DefinitionSession>>();
}

void TestStorageWindow::cleanup()
{
    m_fx.reset();
}

TfrmStorage *TestStorageWindow::open(TfrmObject *form)
{
    return kxtest::waitLoaded(qobject_cast<TfrmStorage *>(OpenToolWindow(form, TToolWindow::Storage, {})));
}

void TestStorageWindow::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    QTest::newRow("50 MB") << qint64(52428800) << "MB" << "50.0";
    // 50 MB is about 0.049 GB; a size above zero but under a tenth gets this text, not 0.0.
    QTest::newRow("50 MB in GB") << qint64(52428800) << "GB" << "0.1未満";
    QTest::newRow("50 MB in KB") << qint64(52428800) << "KB" << "51200.0";
    QTest::newRow("50 MB in B") << qint64(52428800) << "B" << "52428800";
    QTest::newRow("empty") << qint64(0) << "MB" << "0";
    QTest::newRow("not a superuser") << qint64(-1) << "MB" << "(非表示)";
    // A tenth of a megabyte is 104857.6 bytes, so 104858 is the first whole count to reach it.
    QTest::newRow("a tenth exactly") << qint64(104858) << "MB" << "0.1";
}

void TestStorageWindow::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(StorageSizeText(bytes, unit), text);
}

void TestStorageWindow::ordinaryUserSeesNoSizeAndCannotRename()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *form = kxtest::logon();
    QVERIFY(form);
    TfrmStorage *w = open(form);
    QVERIFY(w);
    QVERIFY(!w->SuperUser());
    auto *lstTbs = kxtest::child<TkxListView>(w, "lstTbs");
    const int row = rowOf(lstTbs, Space);
    QVERIFY(row >= 0);
    // Sub-items are counted after the caption, so index 2 is column 3, the one ColumnClick(3)
    // sorts in the superuser test.
    QCOMPARE(lstTbs->SubItem(row, 2), QStringLiteral("(非表示)"));
    QVERIFY(!w->StartRename(row));
    QVERIFY(!lstTbs->IsEditingCaption());
}

void TestStorageWindow::typedFindText_data()
{
    QTest::addColumn<bool>("upperNames");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("names lowered") << false << "TST_STORAGE" << "tst_storage";
    QTest::newRow("capitals allowed") << true << "tst_storage Mixed" << "tst_storage Mixed";
}

// The find field lowers what is typed unless names may keep capitals; Enter finds.
void TestStorageWindow::typedFindText()
{
    QFETCH(bool, upperNames);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    // With true the typed capitals stay, with false they are lowered, as the two data rows expect.
    // It is set before the window opens.
    AppOption.UseLowerName = upperNames;
    TfrmObject *form = kxtest::superLogon();
    QVERIFY(form);
    TfrmStorage *w = open(form);
    QVERIFY(w);
    auto *txtFind = kxtest::child<TkxStrEdit>(w, "txtFind");
    // Real key events, so the field's own handling of typed characters runs.
    QTest::keyClicks(txtFind, typed);
    QCOMPARE(txtFind->text(), text);
    QTest::keyClick(txtFind, Qt::Key_Return);
    QVERIFY(kxtest::waitLoaded(w));
    auto *lstTbs = kxtest::child<TkxListView>(w, "lstTbs");
    QCOMPARE(lstTbs->ItemCount(), 1);
    QCOMPARE(lstTbs->Caption(0), Space);
}

void TestStorageWindow::superUserFindsSortsRenamesAndDrops()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *form = kxtest::superLogon();
    QVERIFY(form);
    TfrmStorage *w = open(form);
    QVERIFY(w);
    QVERIFY(w->SuperUser());
    auto *lstTbs = kxtest::child<TkxListView>(w, "lstTbs");
    QVERIFY(rowOf(lstTbs, QStringLiteral("pg_default")) >= 0);

    // Find: only what matches; refresh empties the find text.
    auto *txtFind = kxtest::child<TkxStrEdit>(w, "txtFind");
    txtFind->setText(QStringLiteral("tst_storage Mixed"));
    w->actFindExecute();
    QVERIFY(kxtest::waitLoaded(w));
    QCOMPARE(lstTbs->ItemCount(), 1);
    QCOMPARE(txtFind->text(), QStringLiteral("tst_storage Mixed"));
    w->actRefreshExecute();
    QVERIFY(kxtest::waitLoaded(w));
    QVERIFY(txtFind->text().isEmpty());
    // At least three: pg_default and pg_global exist in any PostgreSQL cluster, and the test's own
    // tablespace joins them.
    QVERIFY(lstTbs->ItemCount() >= 3);

    // The size column sorts as numbers, in bytes.
    kxtest::child<QComboBox>(w, "cmbSize")->setCurrentText(QStringLiteral("B"));
    QVERIFY(kxtest::waitLoaded(w));
    // The switch to B matters for the check below: byte sizes are plain digits that toLongLong can
    // read, whereas "50.0" would read as 0 and let any order pass. A text sort would put 1000000
    // before 9000 and fail.
    lstTbs->ColumnClick(3);
    for (int r = 1; r < lstTbs->ItemCount(); ++r)
        QVERIFY(lstTbs->SubItem(r - 1, 2).toLongLong() <= lstTbs->SubItem(r, 2).toLongLong());

    // A tablespace that holds a table is not dropped: the server's message shows.
    int row = rowOf(lstTbs, Space);
    // The row was looked up after the sort; clearing the selection leaves it as the one row to
    // delete.
    lstTbs->clearSelection();
    lstTbs->setItemSelected(row, true);
    m_fx->presenter.answer(IDYES);
    w->actDeleteExecute();
    // The delete runs on after actDeleteExecute returns, so the server and the messages are looked
    // at once its loop has ended.
    QVERIFY(kxtest::waitWhile(lstTbs, [](const TkxListView &list) { return kxadmin::DeleteLoopRunning(&list); }));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_tablespace WHERE spcname = %1")
                                     .arg(QuoteLiteral(Space))),
             QStringLiteral("1"));
    QCOMPARE(m_fx->presenter.messages.last().icon, TkxMessageIcon::Stop);

    // Rename in place.
    QVERIFY(w->StartRename(row));
    QString typed = Renamed;
    lstTbs->OnEdited(lstTbs, row, typed);
    // The new name reaches the list some time after the edit, so the row is searched for again on
    // each try, for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(lstTbs, Renamed) >= 0, 30000);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_tablespace WHERE spcname = %1")
                                     .arg(QuoteLiteral(Renamed))),
             QStringLiteral("1"));
}

QTEST_MAIN(TestStorageWindow)
#include "tst_storagewindow.moc"
