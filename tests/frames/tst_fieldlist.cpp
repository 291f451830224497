// Column picker: columns pre-chosen in plain or quoted form, the returned list
// plain and in the chosen order, OK without a choice and Cancel leaving the
// list alone, the version branch of the column query and the stored window
// state. Dialogs are driven through the modal runner.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "frames/frmfieldlist.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <optional>

namespace {

const QString schemaName = QStringLiteral("tst_fl \"S\".x");
const QString tableName = QStringLiteral("T.1");

QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Opens the picker from the connection window and waits until it has
// closed: the list it gave.
QStringList pick(TfrmObject *conn, const QString &table, const QStringList &fields)
{
    std::optional<QStringList> closed;
    TfrmFieldList::ShowWindow(conn, conn, schemaName, table, fields, [&](const QStringList &list) { closed = list; });
    if (!QTest::qWaitFor([&] { return closed.has_value(); }, 30000))
        return {QStringLiteral("(the picker did not close)")};
    return *closed;
}

void selectTexts(QListWidget *list, const QStringList &names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

} // namespace

class TestFieldList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void queryText();
    void chooseAndOrder();
    void unchangedWithoutChoice();
    void windowState();
    void partitionedTableColumns();
    void readsBehindAnotherStatement();
};

void TestFieldList::initTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; GRANT USAGE ON SCHEMA %1 TO %2;"
                                       "CREATE TABLE %1.%3 (id int, \"Col A\" text, x int, dropped int, y int);"
                                       "ALTER TABLE %1.%3 DROP COLUMN dropped;"
                                       "CREATE MATERIALIZED VIEW %1.mv AS SELECT 1 AS m1, 2 AS m2;"
                                       "CREATE TABLE %1.pt (p1 int, \"P2\" text) PARTITION BY LIST (p1);")
                            .arg(QuoteName(schemaName), kxtest::dbParams().user, QuoteName(tableName)));
}

void TestFieldList::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteName(schemaName)));
}

void TestFieldList::queryText()
{
    QVERIFY(!TfrmFieldList::FieldSQL(90299).contains(QLatin1String("'m'")));
    QVERIFY(TfrmFieldList::FieldSQL(90300).contains(QLatin1String("('r', 'v', 't', 'f', 'm')")));
    QVERIFY(TfrmFieldList::FieldSQL(100000).contains(QLatin1String("('r', 'v', 't', 'f', 'm', 'p')")));
    QVERIFY(TfrmFieldList::FieldSQL(90300).contains(QLatin1String("N.nspname = :SCHEMA AND C.relname = :TBLNAME")));
}

void TestFieldList::partitionedTableColumns()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TfrmObject *conn = kxtest::logon();
    QStringList offered;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            offered = texts(kxtest::child<QListWidget>(d, "lstAll"));
            return int(QDialog::Rejected);
        });
        pick(conn, QStringLiteral("pt"), {});
    }
    QCOMPARE(offered, QStringList({"p1", "P2"}));
}

void TestFieldList::chooseAndOrder()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    const kxtest::SavedOptions saved;
    AppOption.UseLowerName = true;
    BrowserTestWindow main;
    TfrmObject *conn = kxtest::logon();

    // A quoted name pre-chooses its column; the result is plain, in the chosen
    // order, and a column moved back goes to the end of the other list.
    QStringList fields{QuoteIdentifier(QStringLiteral("Col A")), QStringLiteral("y")};
    QString caption;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            auto &dialog = static_cast<TfrmFieldList &>(d);
            caption = dialog.windowTitle();
            [&] {
                QCOMPARE(texts(kxtest::child<QListWidget>(dialog, "lstSelect")), QStringList({"Col A", "y"}));
                QCOMPARE(texts(kxtest::child<QListWidget>(dialog, "lstAll")), QStringList({"id", "x"}));
                selectTexts(kxtest::child<QListWidget>(dialog, "lstSelect"), {"Col A"});
                dialog.btnDelClick();
                QCOMPARE(texts(kxtest::child<QListWidget>(dialog, "lstAll")), QStringList({"id", "x", "Col A"}));
                selectTexts(kxtest::child<QListWidget>(dialog, "lstAll"), {"x", "Col A"});
                dialog.btnInsClick();
            }();
            return int(QDialog::Accepted);
        });
        fields = pick(conn, tableName, fields);
    }
    QCOMPARE(fields, QStringList({"y", "x", "Col A"}));
    QVERIFY(caption.startsWith(QStringLiteral("項目一覧 - ") + schemaName + QLatin1Char('.') + tableName + " @ "));

    // Materialized views are listed (server 9.3 and later).
    QStringList mv;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            auto &dialog = static_cast<TfrmFieldList &>(d);
            dialog.btnInsAllClick();
            return int(QDialog::Accepted);
        });
        mv = pick(conn, QStringLiteral("mv"), mv);
    }
    QCOMPARE(mv, QStringList({"m1", "m2"}));
}

void TestFieldList::unchangedWithoutChoice()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Every column named: the dialog starts with none chosen; OK without a
    // choice leaves the list as it was.
    const QStringList all{"id", "Col A", "x", "y"};
    QStringList fields = all;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            auto &dialog = static_cast<TfrmFieldList &>(d);
            [&] {
                QVERIFY(texts(kxtest::child<QListWidget>(dialog, "lstSelect")).isEmpty());
                QCOMPARE(texts(kxtest::child<QListWidget>(dialog, "lstAll")), all);
            }();
            return int(QDialog::Accepted);
        });
        fields = pick(conn, tableName, fields);
    }
    QCOMPARE(fields, all);
    // Cancel after moving leaves it too.
    fields = QStringList{"x"};
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            static_cast<TfrmFieldList &>(d).btnInsAllClick();
            return int(QDialog::Rejected);
        });
        fields = pick(conn, tableName, fields);
    }
    QCOMPARE(fields, QStringList({"x"}));
}

void TestFieldList::windowState()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QStringList fields;
    auto open = [&](Qt::WindowState leaveIn) {
        bool maximized = false;
        TkxModalRunnerScope runner([&](QDialog &d) {
            maximized = d.isMaximized();
            d.setWindowState(leaveIn);
            return int(QDialog::Rejected);
        });
        fields = pick(conn, tableName, fields);
        return maximized;
    };
    QVERIFY(!open(Qt::WindowMaximized));
    QVERIFY(open(Qt::WindowMinimized)); // closed maximised: opens maximised
    QVERIFY(!open(Qt::WindowNoState));  // closed minimised: opens normal
}

// The columns are read without a local wait: the caller shows the busy look,
// other windows take typing, Escape there ends the read without the picker,
// and once the session is free the picker opens with them.
void TestFieldList::readsBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QWidget caller;
    caller.show();
    QLineEdit other;
    other.show();
    int opened = 0;
    std::optional<QStringList> closed;
    TkxModalRunnerScope runner([&](QDialog &d) {
        ++opened;
        static_cast<TfrmFieldList &>(d).btnInsAllClick();
        return int(QDialog::Accepted);
    });
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            opened = 0;
            closed.reset();
            TfrmFieldList::ShowWindow(conn, &caller, schemaName, tableName, {},
                                      [&](const QStringList &list) { closed = list; });
            QCOMPARE(opened, 0);
        },
        [&] { return caller.cursor().shape() == Qt::BusyCursor; }, &caller, {&other},
        [&] {
            QCOMPARE(opened, 0);
            QVERIFY(!closed);
        },
        [&] {
            QCOMPARE(opened, 1);
            QVERIFY(closed);
            QCOMPARE(*closed, QStringList({"id", "Col A", "x", "y"}));
        });
}

QTEST_MAIN(TestFieldList)
#include "tst_fieldlist.moc"
