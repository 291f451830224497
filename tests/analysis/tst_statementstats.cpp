// The statement statistics on the test cluster, all in this one program: a
// reset clears the statistics of the whole cluster. Each case looks for its
// own marker statements.
#include "analysis/analysiswindows.h"
#include "analysis/fsqlcatch.h"
#include "analysis/fsqlcrud.h"
#include "analysis/statementstats.h"
#include "analysis/tableaccess.h"
#include "browser/browsertestwindow.h"
#include "browser/kxopenwindows.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/child.h"
#include "support/towintasktab.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace kxanalysis;

namespace {
// A main window with a superuser's connection window on "public" and a
// presenter that answers the windows' messages.
struct Scene
{
    // The order of the members counts: they are built from top to bottom and destroyed in reverse.
    // The settings are in place before the windows exist, and the presenter outlives the scope
    // that points to it.
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope{&presenter};
    BrowserTestWindow main;
    // The pointer turns null if the window is closed or deleted, so the cases check it before use.
    QPointer<TfrmObject> form;

    Scene()
    {
        main.show();
        const kxtest::DbParams p = kxtest::dbParams();
        form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"), p.superUser,
                                 p.superPassword, clYellow);
    }
};
} // namespace

// The order of the cases matters, and Qt Test runs them as declared. The first ones read the two
// statements that initTestCase() recorded, then resetAsSuperuserOnly() clears them. The window
// cases after it record statements of their own.
class tst_statementstats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchAndUserFilter_data();
    void searchAndUserFilter();
    void refersToTable_data();
    void refersToTable();
    void recordedStatementsByExactUser();
    void resetAsSuperuserOnly();
    void windowListsFindsAndResets();
    void accessWindowMarksTables();

private:
    QStringList markersFound(const QString &find, const QString &user);
    // Two connections with different roles, so that the same kind of statement is recorded once
    // for each of them and the filter by user has something to separate.
    std::unique_ptr<TkxConnection> m_super;
    std::unique_ptr<TkxConnection> m_user;
    QString m_marker;
    QString m_table;
};

void tst_statementstats::initTestCase()
{
    EditorInitialize();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    m_super = kxtest::openSuperConnection();
    m_user = kxtest::openUserConnection();
    QVERIFY(CheckStatStatements(*m_super));
    // The process number keeps this run's statements apart from those that earlier runs left in
    // the statistics.
    m_marker = QStringLiteral("kx_stat_marker_%1").arg(QCoreApplication::applicationPid());
    // The statistics key a statement by its parsed form, not its text: a
    // marker only in an alias shares its entry (and the text first seen) with
    // every other test's "SELECT 1 AS …". A table of this run's own makes the
    // entries this run's.
    m_table = QStringLiteral("public.kx_stat_table_%1").arg(QCoreApplication::applicationPid());
    // A process number can come round again, hence the DROP first. The table belongs to the
    // superuser, so the ordinary user needs the GRANT to read it.
    kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (a int); GRANT SELECT ON %1 TO %2;")
                            .arg(m_table, kxtest::dbParams().user));
    // The alias ends the statement, so whatever follows the marker in the recorded text is the
    // suffix: "super" here and "user" in the next one.
    m_super->ExecSQL(QStringLiteral("SELECT count(*) FROM %1 AS %2_super").arg(m_table, m_marker));
    m_user->ExecSQL(QStringLiteral("SELECT count(*) FROM %1 AS %2_user").arg(m_table, m_marker));
}

void tst_statementstats::cleanupTestCase()
{
    // The name is still empty if initTestCase() ended before it made the table.
    if (!m_table.isEmpty())
        kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS %1").arg(m_table));
}

// Gives one text per recorded marker statement, made of its suffix and its role. A statement
// ending in "AS kx_stat_marker_77_super" and run by the role admin becomes "super admin". A time
// of another form is added to the text, so the comparison in the caller fails and shows the value.
QStringList tst_statementstats::markersFound(const QString &find, const QString &user)
{
    QStringList found;
    for (const StatementStat &s :
         ReadStatementStats(*m_super, m_super->ServerVersionNo(), kxtest::dbParams().database, find, user)) {
        if (!s.query.contains(m_marker))
            continue;
        // The time has six decimals whatever the server sent.
        const bool sixDecimals = QRegularExpression(QStringLiteral("^\\d+\\.\\d{6}$")).match(s.seconds).hasMatch();
        // The extra 1 steps over the underscore between the marker and the suffix.
        found << s.query.mid(s.query.indexOf(m_marker) + m_marker.size() + 1) + QLatin1Char(' ') + s.user
                + (sixDecimals ? QString() : QStringLiteral(" time ") + s.seconds);
    }
    found.sort();
    return found;
}

void tst_statementstats::searchAndUserFilter_data()
{
    QTest::addColumn<bool>("upperCase");
    QTest::addColumn<QString>("user"); // "super" / "user" / "(全て)"
    QTest::addColumn<QStringList>("found");
    QTest::newRow("upper-case search, all users") << true << kAllUsers << QStringList{"super", "user"};
    QTest::newRow("user filter") << false << "user" << QStringList{"user"};
    QTest::newRow("empty user is every user") << false << "" << QStringList{"super", "user"};
}

void tst_statementstats::searchAndUserFilter()
{
    QFETCH(bool, upperCase);
    QFETCH(QString, user);
    QFETCH(QStringList, found);
    const kxtest::DbParams p = kxtest::dbParams();
    // Just the word "user" is replaced by a role. The text for all users and the empty text go
    // through unchanged, as they are the cases under test.
    const QString role = user == QLatin1String("user") ? p.user : user;
    QStringList expected;
    for (const QString &f : found)
        expected << f + QLatin1Char(' ') + (f == QLatin1String("super") ? p.superUser : p.user);
    // The recorded marker is in lower case, so the search with toUpper() finds it only if case is
    // ignored.
    QCOMPARE(markersFound(upperCase ? m_marker.toUpper() : m_marker, role), expected);
}

void tst_statementstats::refersToTable_data()
{
    QTest::addColumn<QString>("statement");
    // The marks come in the order C, R, U, D, which stand for INSERT, SELECT, UPDATE and DELETE
    // somewhere in the statement.
    QTest::addColumn<QString>("marks"); // empty: no row for the table "Orders"
    QTest::newRow("blank before and after") << "select * from orders where a = 1" << "R";
    QTest::newRow("schema and line break") << "DELETE FROM public.orders\nWHERE a = 1" << "D";
    QTest::newRow("schema and CR LF") << "DELETE FROM public.orders\r\nWHERE a = 1" << "D";
    // Both words occur in the statement, so the table gets both marks, although orders is merely
    // read here.
    QTest::newRow("line break before") << "UPDATE x SET a = (SELECT 1 FROM\norders )" << "RU";
    // The quotes count as the end of the name just as a blank does, and the case is ignored within
    // quotes too.
    QTest::newRow("quoted") << "INSERT INTO \"ORDERS\"(a) SELECT 1" << "CR";
    QTest::newRow("at the end") << "SELECT * FROM orders" << "R";
    // A semicolon or a comma directly after the name does not count as its end, so these two
    // statements give no row.
    QTest::newRow("semicolon after it only") << "SELECT * FROM orders;" << "";
    QTest::newRow("comma after it only") << "SELECT * FROM orders,x" << "";
    QTest::newRow("longer name") << "SELECT * FROM orders_old " << "";
    // The table is named, but a row needs at least one of the four words as well.
    QTest::newRow("no C/R/U/D word") << "TRUNCATE orders " << "";
    // The words are looked for as plain text: "updated_at" contains "update" and adds the U to the
    // R of SELECT.
    QTest::newRow("substring marks too") << "SELECT updated_at FROM orders " << "RU";
}

void tst_statementstats::refersToTable()
{
    QFETCH(QString, statement);
    QFETCH(QString, marks);
    const QList<TableAccessRow> rows = TableAccessRows({QStringLiteral("Orders")}, {statement});
    QString got;
    if (!rows.isEmpty()) {
        // One table and one statement can give at most one row, with all its marks together.
        QCOMPARE(rows.size(), 1);
        const TableAccessRow &r = rows.first();
        got = QString(r.create ? "C" : "") + (r.read ? "R" : "") + (r.update ? "U" : "") + (r.remove ? "D" : "");
        // The statement is handed on as it came, with its case and line breaks, whatever was done
        // to it for the search.
        QCOMPARE(r.statement, statement);
    }
    QCOMPARE(got, marks);
}

void tst_statementstats::recordedStatementsByExactUser()
{
    const kxtest::DbParams p = kxtest::dbParams();
    auto found = [&](const QString &user) {
        QStringList out;
        // The list holds the statements of the whole database for that user, so those without this
        // run's marker are passed over.
        for (const QString &s : ReadRecordedStatements(*m_super, p.database, user))
            if (s.contains(m_marker))
                out << s.mid(s.indexOf(m_marker) + m_marker.size() + 1);
        out.sort();
        return out;
    };
    QCOMPARE(found(kAllUsers), (QStringList{"super", "user"}));
    // The role is compared without regard to case.
    QCOMPARE(found(p.user.toUpper()), QStringList{"user"});
    // For a role named abc this asks for "ab_". In a LIKE pattern the underscore would match the
    // c, so an empty result shows that the name is compared as it is. The "%" below does the same
    // for a pattern that matches everything.
    QCOMPARE(found(p.user.left(p.user.size() - 1) + QLatin1Char('_')), QStringList{});
    QCOMPARE(found(QStringLiteral("%")), QStringList{});
}

void tst_statementstats::resetAsSuperuserOnly()
{
    // The ordinary role is refused by the server, and the error has to reach the caller. The next
    // line makes sure that the refused call cleared nothing.
    QVERIFY_THROWS_EXCEPTION(EkxDBError, ResetStatementStats(*m_user));
    QVERIFY(!markersFound(m_marker, kAllUsers).isEmpty());
    ResetStatementStats(*m_super);
    QCOMPARE(markersFound(m_marker, kAllUsers), QStringList{});
}

void tst_statementstats::windowListsFindsAndResets()
{
    // The reset in the case before took away the earlier entries. The second output column gives
    // this statement a parsed form of its own, so its text with the suffix "_window" is the one
    // recorded.
    m_super->ExecSQL(QStringLiteral("SELECT count(*), 2 FROM %1 AS %2_window").arg(m_table, m_marker));
    Scene scene;
    TkxScriptedPresenter &presenter = scene.presenter;
    QPointer<TfrmObject> form = scene.form;
    QVERIFY(form);
    const kxtest::DbParams p = kxtest::dbParams();
    auto *w = qobject_cast<TfrmSQLCatch *>(OpenToolWindow(form, TToolWindow::SQLCatch, {}));
    QVERIFY(w);
    QCOMPARE(kxtest::taskTabText(w->FormID()), kxtest::taskTabText(form->FormID())); // the task tab names the connection
    // The window reads its list in the background as soon as it opens, so the fields are set once
    // that first run is over.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    // Asking again for the same connection brings back the open window instead of making a second
    // one.
    QCOMPARE(OpenToolWindow(form, TToolWindow::SQLCatch, {}), w);
    // Upper case again, now through the window: the search must find the lower-case text.
    kxtest::child<QLineEdit>(w, "txtFind")->setText(m_marker.toUpper() + QStringLiteral("_WINDOW"));
    kxtest::child<QComboBox>(w, "cmbUser")->setEditText(kAllUsers);
    w->Reload();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    // The search text includes the suffix, so one entry is left. Column 0 is the user and column 5
    // the statement.
    QCOMPARE(w->List()->topLevelItemCount(), 1);
    QCOMPARE(w->List()->topLevelItem(0)->text(0), p.superUser);
    QVERIFY(w->List()->topLevelItem(0)->text(5).contains(m_marker + QStringLiteral("_window")));
    // The list written out: the clipboard without a heading, the workbook with the captions.
    AppOption.PasteDialog = false;
    // 1 separates the copied columns with commas; the access window's case below uses 0, which
    // gives tabs.
    AppOption.PasteColumn = 1;
    w->actCopyExecute();
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.startsWith(p.superUser + QLatin1Char(',') + p.database + QLatin1Char(',')), qPrintable(copied));
    // The line ends with CR LF, also after the last row.
    QVERIFY(copied.endsWith(m_marker + QStringLiteral("_window\r\n")));
    QTemporaryDir dir;
    // The answer has to be waiting before the action runs, because the file name is asked for
    // during the action.
    presenter.answerFile(dir.filePath(QStringLiteral("s.xlsx")));
    w->actExcelExecute();
    // Written in the background: the message says it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.messages.isEmpty() && presenter.messages.last().text == QStringLiteral("ファイルに出力しました。"), 30000);
    const auto book = kxtest::XlsxFile::Open(dir.filePath(QStringLiteral("s.xlsx")));
    // Rows and columns count from 1 in the workbook and from 0 in the list. Row 1 holds the
    // captions, so the first entry is in row 2 and its column 5 becomes cell 6.
    QCOMPARE(book->ActiveSheet()->Cell(1, 4).text, QStringLiteral("処理時間(秒)"));
    QCOMPARE(book->ActiveSheet()->Cell(2, 6).text, w->List()->topLevelItem(0)->text(5));
    // The reset below is checked by the number of messages, so the count starts again from zero.
    presenter.messages.clear();

    // Two answers in the order they are needed: yes to the question, then OK to the message that
    // the reset is done. That message is number 1 in the list.
    presenter.answer(IDYES);
    presenter.answer(IDOK);
    w->actSQLClearExecute();
    QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 2, 30000);
    QCOMPARE(presenter.messages.at(1).text, kStatsResetDone);
    // After the reset the window reads its list again by itself; no Reload() is called here.
    QTRY_COMPARE_WITH_TIMEOUT(w->List()->topLevelItemCount(), 0, 30000);
}

void tst_statementstats::accessWindowMarksTables()
{
    // The raw name, as SelectSchema() takes it. The next line writes the same name by hand in its
    // quoted form, with the inner quotes doubled, for the SQL of this case.
    const QString schema = QStringLiteral("Acc \"表\" %1").arg(QCoreApplication::applicationPid());
    const QString q = QStringLiteral("\"Acc \"\"表\"\" %1\"").arg(QCoreApplication::applicationPid());
    // Table names of this run only: the list shows every recorded statement
    // that names a table, other tests' statements included.
    const QString ord = QStringLiteral("ord%1").arg(QCoreApplication::applicationPid());
    // The capital letter makes this name need quotes in SQL, while the one before works without
    // them.
    const QString other = QStringLiteral("Other%1").arg(QCoreApplication::applicationPid());
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
                                       "CREATE TABLE %1.%2 (a int); CREATE TABLE %1.\"%3\" (a int);")
                            .arg(q, ord, other));
    // Left behind, the schema would be the first of every other test's list.
    const auto dropSchema = qScopeGuard([q] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(q)); });
    m_super->ExecSQL(QStringLiteral("SELECT a FROM %1.%2 WHERE a > 0").arg(q, ord));
    // WHERE false leaves the table as it is, but the statement is recorded all the same. It names
    // both tables and contains UPDATE and SELECT, so each table gets the marks R and U from it.
    m_super->ExecSQL(QStringLiteral("UPDATE %1.%2 SET a = (SELECT 1 FROM %1.\"%3\" LIMIT 1) WHERE false").arg(q, ord, other));
    Scene scene;
    TkxScriptedPresenter &presenter = scene.presenter;
    QPointer<TfrmObject> form = scene.form;
    QVERIFY(form);
    const kxtest::DbParams p = kxtest::dbParams();
    auto *w = qobject_cast<TfrmSQLCRUD *>(OpenToolWindow(form, TToolWindow::SQLCRUD, {}));
    QVERIFY(w);
    QCOMPARE(kxtest::taskTabText(w->FormID()), kxtest::taskTabText(form->FormID()));
    // The tool bar keeps its own height however tall the window; the lists take the rest.
    auto *header = w->findChild<QWidget *>(QStringLiteral("pnlHeader"));
    QVERIFY(header);
    w->FrameWidget()->resize(900, 900);
    QTRY_VERIFY(w->height() > 800);
    QTRY_COMPARE(header->height(), header->sizeHint().height());
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    w->SelectSchema(schema);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    // The two tables and the first entry, which acts on them all: unchecking it at the end of this
    // case leaves no table chosen.
    QCOMPARE(kxtest::child<QListWidget>(w, "lstTable")->count(), 3);
    // One text per row: the table, the marks of the four columns run together, and the kind of
    // statement. The UPDATE row of the first table reads "ord77 ** update" for process 77, since
    // the cells for C and D are empty.
    const auto shown = [&] {
        QStringList out;
        for (int i = 0; i < w->List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *it = w->List()->topLevelItem(i);
            out << it->text(0) + QLatin1Char(' ') + it->text(1) + it->text(2) + it->text(3) + it->text(4)
                    + (it->text(5).contains(QStringLiteral("UPDATE")) ? QStringLiteral(" update") : QStringLiteral(" select"));
        }
        out.sort(); // table and statement order follow the collation and the server
        return out;
    };
    // The superuser ran both statements, so the filter on that role must give the same rows as no
    // filter.
    for (const QString &user : {kAllUsers, p.superUser}) {
        kxtest::child<QComboBox>(w, "cmbUser")->setCurrentText(user);
        w->Reload();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
        QCOMPARE(shown(), (QStringList{other + " ** update", ord + " * select", ord + " ** update"}));
    }
    AppOption.PasteDialog = false;
    AppOption.PasteColumn = 0;
    w->actCopyExecute();
    // The CR LF after the last row would give an empty part at the end, which is skipped. Sorting
    // puts the table with the capital letter first.
    QStringList copied = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    copied.sort();
    QCOMPARE(copied.size(), 3);
    // The table, the four marks and the statement, tab-separated.
    QCOMPARE(copied.first().count(QLatin1Char('\t')), 5);
    QVERIFY2(copied.first().startsWith(other + QLatin1Char('\t')) && copied.first().contains(QStringLiteral("\tUPDATE ")),
             qPrintable(copied.first()));
    presenter.messages.clear();
    // The ordinary user ran neither of the two statements, so the list has to become empty.
    kxtest::child<QComboBox>(w, "cmbUser")->setCurrentText(p.user);
    w->Reload();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QCOMPARE(shown(), QStringList{});

    kxtest::child<QListWidget>(w, "lstTable")->item(0)->setCheckState(Qt::Unchecked);
    w->Reload();
    // Without a table there is nothing to read in the background, so the message is there as soon
    // as Reload() returns and no wait is needed.
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, kAccessNoTableMessage);
}

QTEST_MAIN(tst_statementstats)
#include "tst_statementstats.moc"
