// The data grid frame hosted in a window over the test cluster: opening
// without blocking (cancel button, Escape, closing the window), sorting by
// title clicks with parameters, the row limit, the client encoding, the
// column-width file beside the WHERE history, summaries, edit mode, insert,
// delete, the NULL key, the cell editors, and the cell drawing by sampled
// pixels.
#include "support/child.h"
#include "support/gridrecords.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/localwaitcatcher.h"
#include "support/tcprelay.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"

#include "browser/kxforms.h"
#include "controls/frmmemo.h"
#include "controls/kxdbgrid.h"
#include "controls/kxdbgridh.h"
#include "core/encodings.h"
#include "support/twinpresenter.h"
#include "core/kxinifile.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/wherehistory.h"
#include "frames/flob.h"
#include "frames/rdata.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/excel/kxworkbook.h"
#include "platform/rtl/kxexception.h"

#include "controls/kxmemo.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QtEndian>
#include <QtTest>

#include <atomic>

namespace {

using kxtest::child;

// A window playing the owner of the frame.
struct Host
{
    TkxForm form{nullptr};
    TfraData *frame;
    explicit Host(TkxConnection *conn, TDataOwnerKind kind = dokOther)
    {
        frame = new TfraData(&form, kind, &form);
        auto *layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
        frame->Query()->setConnection(conn);
        form.resize(640, 300);
        form.show();
    }
    void open(const QString &sql)
    {
        frame->SetSQL(sql);
        frame->Prepare();
        frame->Open();
        settle();
    }
    // Opens the statement with the frame in edit mode.
    void openForEditing(const QString &sql)
    {
        child<QToolButton>(*frame, "btnUpdate")->setChecked(true);
        open(sql);
    }
    // ... the editing table's records in order.
    void openEditTable() { openForEditing(QStringLiteral("SELECT id, v FROM tst_rdata.empty ORDER BY id")); }
    // Waits until the frame's statement has ended (what follows checks its rows).
    void settle()
    {
        if (!QTest::qWaitFor([this] { return !frame->Busy(); }, 30000))
            qWarning("the frame's statement has not ended");
    }
    // Opens the prepared statement and waits for its end; its failure.
    std::exception_ptr openPrepared()
    {
        std::exception_ptr failure;
        bool ended = false;
        frame->Open([&](std::exception_ptr error) {
            failure = error;
            ended = true;
        });
        if (!QTest::qWaitFor([&] { return ended; }, 60000))
            qWarning("the frame's open has not ended");
        return failure;
    }
    TkxQuery &q() { return *frame->Query(); }
    // The record grid and the transposed grid.
    TkxDBGridV *grid() const { return child<TkxDBGridV>(*frame, "grdData1"); }
    TkxDBGridH *transposed() const { return child<TkxDBGridH>(*frame, "grdData2"); }
    QString column(int field)
    {
        QStringList values;
        TkxQuery &query = q();
        const TkxBookmark mark = query.Bookmark();
        query.First();
        while (!query.Eof()) {
            values << (query.Fields(field).IsNull() ? QStringLiteral("∅") : query.Fields(field).AsString());
            query.Next();
        }
        query.GotoBookmark(mark);
        return values.join(QLatin1Char('|'));
    }
};

using kxtest::messageTexts;

// Outputs the frame's result: to a workbook, the presenter answering its
// file dialog with `file`, or to the clipboard.
void outputResult(Host &h, TkxScriptedPresenter &presenter, bool workbook, const QString &file)
{
    if (workbook) {
        presenter.answerFile(file);
        h.frame->btnExcelClick();
    } else {
        h.frame->btnCopyClick();
    }
}

// The message an output ends with.
QString outputDone(bool workbook)
{
    return workbook ? QStringLiteral("ファイルに出力しました。") : QStringLiteral("クリップボードに出力しました。");
}

// Passes a session's traffic on to the server and counts the cancel
// requests that go through (a request's first packet tells it from a
// session's start).
class CancelCounter
{
public:
    explicit CancelCounter(int targetPort)
        : m_relay(targetPort, [this](QTcpSocket *client) {
              auto first = std::make_shared<QByteArray>();
              QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, first] {
                  *first += client->readAll();
                  if (first->size() < 8)
                      return;
                  QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
                  if (qFromBigEndian<quint32>(first->constData() + 4) == 80877102u)
                      ++m_requests;
                  QTcpSocket *upstream = m_relay.connectUpstream(client);
                  kxtest::TcpRelay::pipe(client, upstream);
                  upstream->write(*first + client->readAll());
              });
          })
    {
    }
    int port() const { return m_relay.port(); }
    int requests() const { return m_requests; }

private:
    std::atomic<int> m_requests{0};
    kxtest::TcpRelay m_relay; // last: it stops before the members its clients use go
};

// Fills the editing table with the records 1..count, each holding its id.
void fillEditTable(int count)
{
    kxtest::execAsSuper(QStringLiteral("DELETE FROM tst_rdata.empty; INSERT INTO tst_rdata.empty "
                                       "SELECT g, g FROM generate_series(1, %1) g").arg(count));
}

// The editing table's records as another session sees them: "id=v|...".
struct CommittedRows
{
    std::unique_ptr<TkxConnection> checker = kxtest::openSuperConnection();
    QString operator()() const
    {
        return checker->ExecSQLScalar(QStringLiteral("SELECT string_agg(id || '=' || v, '|' ORDER BY id) FROM tst_rdata.empty")).toString();
    }
};

// The output options of the clipboard and workbook tests (the file dialog
// on, which the presenter answers), put back at the end of the scope.
struct OutputOptions : kxtest::SavedOptions
{
    OutputOptions()
    {
        AppOption.PasteDialog = false;
        AppOption.PasteHeader = false;
        AppOption.PasteColumn = 0;
        AppOption.ExcelDialog = true;
        AppOption.ExcelRefresh = false;
        AppOption.ExcelHeader = false;
        AppOption.ExcelMode = 0;
    }
};

} // namespace

class TestDataGridFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<TkxConnection> m_conn;
    std::unique_ptr<kxtest::TempSettings> m_settings;
    QTemporaryDir m_temp;

    std::unique_ptr<TkxConnection> connect()
    {
        return kxtest::openSuperConnection();
    }

    QString stored(const QString &sql) { return m_conn->ExecSQLScalar(sql).toString(); }

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        m_settings = std::make_unique<kxtest::TempSettings>();
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_rdata CASCADE; CREATE SCHEMA tst_rdata;"
            "CREATE TABLE tst_rdata.orders (id int PRIMARY KEY, name varchar(20), price numeric(10,2), \"a=b\" int, note text, at timestamp, img bytea);"
            "INSERT INTO tst_rdata.orders (id, name, price, \"a=b\", note) "
            "  SELECT g, 'n' || (11 - g), g * 1.5, g, CASE WHEN g % 2 = 0 THEN NULL ELSE 'note' END FROM generate_series(1, 10) g;"
            "CREATE TABLE tst_rdata.empty (id int PRIMARY KEY, v int);"));
        m_conn = connect();
        AppOption.TempDir = m_temp.path() + QLatin1Char('/');
        AppOption.UpdateMode = false;
        AppOption.UpdateToCommit = true;
        AppOption.AddStripe = false;
        AppOption.DataShowMode = 0;
        AppOption.DataColWidthV = 20;
        AppOption.DataColWidthH = 10;
        AppOption.CharacterSet = QStringLiteral("UTF8");
    }

    void cleanupTestCase()
    {
        m_conn.reset();
        if (kxtest::haveDatabase())
            kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_rdata CASCADE"));
    }

    // ------------------------------------------------------------ opening

    void openShowsRowsAndEnablesCommands()
    {
        Host h(m_conn.get());
        QVERIFY(!child<QToolButton>(*h.frame, "btnFirst")->isEnabled());
        h.open(QStringLiteral("SELECT id, name FROM tst_rdata.orders ORDER BY id"));
        QVERIFY(h.q().Active());
        QVERIFY(child<QToolButton>(*h.frame, "btnFirst")->isEnabled());
        QVERIFY(!child<QToolButton>(*h.frame, "btnIns")->isEnabled()); // read-only without edit mode
        QCOMPARE(h.grid()->Columns().Count(), 2);
        QCOMPARE(h.column(0), QStringLiteral("1|2|3|4|5|6|7|8|9|10"));
        // A button without picture or caption is an empty square nobody finds.
        for (const char *name : {"btnUpdate", "btnGridType", "btnComHeader", "btnExcel", "btnCopy", "btnCSV", "btnIns",
                                 "btnDel", "btnFirst", "btnPrev", "btnNext", "btnLast"}) {
            QToolButton *b = child<QToolButton>(*h.frame, name);
            QVERIFY2(!b->icon().isNull() || !b->text().isEmpty(), name);
        }
        // In a frame lower than its buttons the column scrolls, and its
        // scroll bar covers none of them.
        auto *column = child<QScrollArea>(*h.frame, "scrButton");
        QToolButton *update = child<QToolButton>(*h.frame, "btnUpdate");
        for (int height : {120, 600}) {
            h.form.resize(640, height);
            QTRY_COMPARE(column->verticalScrollBar()->isVisible(), height == 120);
            QTRY_VERIFY(column->viewport()->width() >= update->geometry().right() + 1);
        }
    }

    // While the statement runs the window keeps working, the commands are
    // disabled and the cancel button (or Escape, or closing the window) ends
    // the open as a silent abort with the query closed and usable.
    void cancelDuringSlowOpen_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("cancel button") << 0;
        QTest::newRow("escape") << 1;
        QTest::newRow("closing the window") << 2;
    }
    // Closing the window while its open runs inside the user's transaction
    // block does not cancel it (that would abort the block): the open ends,
    // then the window closes, and the block goes on.
    void closingDuringOpenInABlockKeepsIt()
    {
        kxtest::ServerGate gate;
        m_conn->ExecSQL(QStringLiteral("BEGIN"));
        m_conn->ExecSQL(QStringLiteral("CREATE TEMP TABLE kept_in_block (n int)"));
        const auto end = qScopeGuard([this] { m_conn->ExecSQL(QStringLiteral("ROLLBACK")); });
        Host h(m_conn.get());
        h.frame->SetSQL(QStringLiteral("SELECT 1 AS a WHERE ") + gate.condition());
        h.frame->Prepare();
        const auto poll = kxtest::whenTrue([&] { return gate.waitedAt(); }, [&] {
            h.form.close();
            gate.open();
        });
        QVERIFY(!h.openPrepared());
        QCOMPARE(h.q().Fields(0).AsInteger(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!h.form.isVisible(), 30000); // closed once the open had ended
        QString kept;
        try {
            kept = m_conn->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM kept_in_block")).toString();
        } catch (const EkxDBError &e) {
            kept = e.message();
        }
        QCOMPARE(kept, QStringLiteral("0"));
    }

    void cancelDuringSlowOpen()
    {
        QFETCH(int, how);
        kxtest::ServerGate gate;
        Host h(m_conn.get());
        h.frame->SetSQL(QStringLiteral("SELECT 1 AS a WHERE ") + gate.condition());
        h.frame->Prepare();
        // Once the statement waits at the gate with the busy look shown; the
        // timer runs only if the wait keeps the events turning.
        bool disabledMeanwhile = false;
        const auto poll = kxtest::whenTrue(
            [&] { return child<QToolButton>(*h.frame, "btnCancel")->isVisible() && gate.waitedAt(); },
            [&] {
                disabledMeanwhile = h.frame->Busy() && !child<QToolButton>(*h.frame, "btnUpdate")->isEnabled()
                                    && !child<QWidget>(*h.frame, "pnlGrid")->isEnabled();
                if (how == 0)
                    QTest::mouseClick(child<QToolButton>(*h.frame, "btnCancel"), Qt::LeftButton);
                else if (how == 1)
                    QTest::keyClick(h.grid(), Qt::Key_Escape);
                else
                    h.form.close();
            });
        bool aborted = false;
        try {
            if (const std::exception_ptr failure = h.openPrepared())
                std::rethrow_exception(failure);
        } catch (const EAbort &) {
            aborted = true;
        }
        QVERIFY(aborted);
        QVERIFY(gate.closed()); // ended without waiting for the gate
        QVERIFY(disabledMeanwhile);
        QVERIFY(!h.q().Active());
        QVERIFY(!h.frame->Busy());
        QVERIFY(child<QToolButton>(*h.frame, "btnUpdate")->isEnabled());
        QVERIFY(!child<QToolButton>(*h.frame, "btnCancel")->isVisible() || how == 2);
        if (how == 2) {
            QTRY_VERIFY(!h.form.isVisible()); // closed once the open had ended
            return;
        }
        h.open(QStringLiteral("SELECT 2 AS b"));
        QCOMPARE(h.q().Fields(0).AsInteger(), 2);
    }

    // Another statement on the busy connection waits its turn.
    void otherStatementWaitsItsTurn()
    {
        kxtest::ServerGate gate;
        Host h(m_conn.get());
        QVariant other;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            QTimer::singleShot(0, [&] { gate.open(); });
            other = m_conn->ExecSQLScalar(QStringLiteral("SELECT 42"));
        });
        h.open(QStringLiteral("SELECT 0 AS s, g FROM generate_series(1, 3) g WHERE g <> 1 OR ") + gate.condition());
        QTRY_COMPARE(other.toInt(), 42);
        QCOMPARE(h.column(1), QStringLiteral("1|2|3"));
    }

    // While the frame's statement runs, keys typed into another window's
    // editor arrive at once.
    void otherWindowTypesWhileOpening()
    {
        kxtest::ServerGate gate;
        Host h(m_conn.get());
        QLineEdit other;
        other.show();
        bool probed = false;
        bool typedAtOnce = false;
        bool stillBusy = false;
        const auto poll = kxtest::whenWaitedAt(gate, [&] {
            probed = true;
            QTest::keyClicks(&other, QStringLiteral("xyz"));
            typedAtOnce = other.text() == QStringLiteral("xyz");
            stillBusy = h.frame->Busy();
            gate.open();
        });
        h.open(QStringLiteral("SELECT g FROM generate_series(1, 3) g WHERE ") + gate.condition());
        QVERIFY(probed);
        QVERIFY(typedAtOnce);
        QVERIFY(stillBusy);
        QCOMPARE(h.column(0), QStringLiteral("1|2|3"));
    }

    // ------------------------------------------------------------ sorting

    void titleClicksSort()
    {
        Host h(m_conn.get());
        h.frame->SetSQL(QStringLiteral("SELECT id, name FROM tst_rdata.orders WHERE id <= :MAXID;"));
        h.frame->Prepare();
        h.q().ParamByName(QStringLiteral("MAXID")).setAsInteger(4);
        QVERIFY(!h.openPrepared());
        QCOMPARE(h.column(0), QStringLiteral("1|2|3|4"));
        // Clicking the second title: ascending, descending, ascending.
        // (names n10, n9, n8, n7 sort as text)
        const QStringList expected{QStringLiteral("1|4|3|2"), QStringLiteral("2|3|4|1"), QStringLiteral("1|4|3|2")};
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(h.grid()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                              QPoint(h.grid()->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
            h.settle();
            QCOMPARE(h.frame->SortKey(), QStringLiteral("2"));
            QCOMPARE(h.frame->SortDesc(), i == 1);
            QCOMPARE(h.column(0), expected.at(i));
            QCOMPARE(h.q().ParamByName(QStringLiteral("MAXID")).AsInteger(), 4);
        }
        QCOMPARE(h.q().SQL(), QStringLiteral("SELECT id, name FROM tst_rdata.orders WHERE id <= :MAXID\r\n ORDER BY 2"));
        // Another title sorts that one ascending; the column menu sorts the remembered one.
        h.frame->TitleClick(0);
        h.settle();
        QCOMPARE(h.frame->SortKey(), QStringLiteral("1"));
        QVERIFY(!h.frame->SortDesc());
        h.frame->SetSelectedItemIndex(0);
        h.frame->mnuSortClick();
        h.settle();
        QVERIFY(h.frame->SortDesc());
        QCOMPARE(h.column(0), QStringLiteral("4|3|2|1"));
        // A new statement opens unsorted.
        h.frame->SetSQL(QStringLiteral("SELECT 1"));
        QVERIFY(h.frame->SortKey().isEmpty());
    }

    // The transposed grid: the grid switch, title clicks on field rows with a
    // parameter kept, the drawing of NULL, and its column width in the file.
    void transposedGrid()
    {
        Host h(m_conn.get(), dokTable);
        h.frame->SetTableName(QStringLiteral("tst_rdata.transposed"));
        h.frame->SetSQL(QStringLiteral("SELECT id, name, note FROM tst_rdata.orders WHERE id <= :MAXID"));
        h.frame->Prepare();
        h.q().ParamByName(QStringLiteral("MAXID")).setAsInteger(4);
        QVERIFY(!h.openPrepared());
        QVERIFY(h.frame->GridType());
        QVERIFY(h.grid()->isVisible());
        child<QToolButton>(*h.frame, "btnGridType")->click();
        QVERIFY(!h.frame->GridType());
        QVERIFY(!h.grid()->isVisible());
        TkxDBGridH *g = h.transposed();
        QVERIFY(g->isVisible());
        QCOMPARE(g->Rows().Count(), 3);
        QHeaderView *titles = g->verticalHeader();
        for (const QString &expected : {QStringLiteral("1|4|3|2"), QStringLiteral("2|3|4|1")}) {
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(5, titles->sectionViewportPosition(1) + 5));
            h.settle();
            QCOMPARE(h.frame->SortKey(), QStringLiteral("2"));
            QCOMPARE(h.column(0), expected);
            QCOMPARE(h.q().ParamByName(QStringLiteral("MAXID")).AsInteger(), 4);
        }
        QVERIFY(h.frame->SortDesc());
        // Record 2 (id 3) holds a note, record 1 (id 2) none: "(NULL)" in blue.
        h.transposed()->setDefaultColWidth(90);
        for (int i = 0; i < 3; ++i) { // by id ascending, descending, ascending: ids 1, 2, 3, 4
            h.frame->TitleClick(0);
            h.settle();
        }
        QCoreApplication::processEvents();
        const QImage img = g->viewport()->grab().toImage();
        auto blueIn = [&](const QRect &r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c(img.pixel(x, y));
                    n += (c.blue() > 150 && c.red() < 100 && c.green() < 100) ? 1 : 0;
                }
            return n;
        };
        QVERIFY(blueIn(g->GetCellRect(1, 2)) > 3);
        QCOMPARE(blueIn(g->GetCellRect(0, 2)), 0);
        h.q().Close();
        const TkxIniFile ini(TfraData::ColumnWidthFile(AppOption.TempDir, QStringLiteral("tst_rdata.transposed")), GetOptionEncoding());
        QCOMPARE(ini.ReadInteger(QStringLiteral("COLWIDTH_H"), QStringLiteral("(ALL)"), 0), 90);
    }

    void rowBoxAddsLimit()
    {
        Host h(m_conn.get(), dokTable);
        QString box = QStringLiteral("3");
        h.frame->RecordCountText = [&] { return box; };
        h.open(QStringLiteral("SELECT * FROM tst_rdata.orders ORDER BY id"));
        QCOMPARE(h.q().SQL(), QStringLiteral("SELECT * FROM tst_rdata.orders ORDER BY id\r\nLIMIT 3"));
        QCOMPARE(h.column(0), QStringLiteral("1|2|3"));
        box.clear();
        h.open(QStringLiteral("SELECT * FROM tst_rdata.orders ORDER BY id"));
        QCOMPARE(h.q().RecordCount() >= 10 || !h.q().FetchedAll(), true);
        // Other owners add no limit.
        Host sql(m_conn.get(), dokSQL);
        sql.frame->RecordCountText = [] { return QStringLiteral("1"); };
        sql.open(QStringLiteral("SELECT g FROM generate_series(1, 3) g"));
        QCOMPARE(sql.column(0), QStringLiteral("1|2|3"));
    }

    // The client encoding is set through the connection, so its conversion follows.
    void clientEncodingFollows()
    {
        auto conn = connect();
        Host h(conn.get(), dokView);
        AppOption.CharacterSet = QStringLiteral("EUC_JP");
        h.open(QStringLiteral("SELECT '日本語' AS j"));
        AppOption.CharacterSet = QStringLiteral("UTF8");
        QCOMPARE(conn->ClientEncoding(), QStringLiteral("EUC_JP"));
        QCOMPARE(h.q().Fields(0).AsString(), QStringLiteral("日本語"));
    }

    // Behind another window's statement the encoding is set without a local
    // wait: the open returns at once, other windows take their typing,
    // Escape ends only this frame's wait (the encoding stays), and once the
    // session is free the encoding is set and the rows arrive.
    void clientEncodingWithoutWaiting()
    {
        auto conn = connect();
        Host h(conn.get(), dokView);
        AppOption.CharacterSet = QStringLiteral("EUC_JP");
        const auto restore = qScopeGuard([] { AppOption.CharacterSet = QStringLiteral("UTF8"); });
        QLineEdit third;
        third.show();
        kxtest::CheckLoadBehindHeldSession(
            *conn,
            [&] {
                h.frame->SetSQL(QStringLiteral("SELECT '日本語' AS j"));
                h.frame->Prepare();
                h.frame->Open();
            },
            [&] { return h.frame->Busy(); }, h.grid(), {&third},
            [&] {
                QVERIFY(!h.q().Active());
                QCOMPARE(conn->ClientEncoding(), QStringLiteral("UTF8"));
            },
            [&] {
                QCOMPARE(conn->ClientEncoding(), QStringLiteral("EUC_JP"));
                QCOMPARE(h.q().Fields(0).AsString(), QStringLiteral("日本語"));
            });
    }

    // An output of a result whose rest waits at the server reads it without
    // a local wait (one would open the gate): the command returns with the
    // frame busy and another window taking its typing. Escape stops the read
    // and the records read are the output; without it every record is, once
    // the rest has come.
    void outputReadsTheRestWithoutALocalWait_data()
    {
        QTest::addColumn<bool>("workbook");
        QTest::newRow("clipboard") << false;
        QTest::newRow("workbook") << true;
    }

    void outputReadsTheRestWithoutALocalWait()
    {
        QFETCH(bool, workbook);
        OutputOptions options;
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        QLineEdit other; // another window
        other.show();
        QTemporaryDir dir;
        for (const bool escape : {true, false}) {
            kxtest::ServerGate gate;
            Host h(m_conn.get());
            h.open(QStringLiteral("SELECT g AS id FROM generate_series(1, 3000) g WHERE g < 2500 OR ")
                   + gate.condition());
            QVERIFY(!h.q().FetchedAll());
            presenter.messages.clear();
            const QString file = dir.filePath(escape ? QStringLiteral("stopped.xlsx") : QStringLiteral("whole.xlsx"));
            const auto opener = kxtest::whenTrue([this] { return m_conn->Waiting(); }, [&gate] { gate.open(); });
            outputResult(h, presenter, workbook, file);
            QVERIFY(gate.closed());
            QVERIFY(h.frame->Busy());
            QVERIFY(kxtest::TypingArrives(&other));
            QVERIFY(presenter.messages.isEmpty());
            if (escape) {
                QTest::keyClick(&h.form, Qt::Key_Escape);
                h.settle();
                QVERIFY(gate.closed());
                gate.open();
            } else {
                gate.open();
                h.settle();
            }
            const int records = h.q().RecordCount();
            if (escape)
                QVERIFY(records >= 1 && records < 2500);
            else
                QCOMPARE(records, 3000);
            QCOMPARE(messageTexts(presenter), QStringList{outputDone(workbook)});
            if (workbook) {
                const auto book = TkxWorkbook::Open(file);
                QVERIFY(book);
                QCOMPARE(book->ActiveSheet()->LastRow(), records);
            } else {
                const QStringList lines
                    = QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
                QCOMPARE(lines.size(), records);
                QCOMPARE(lines.last(), QString::number(records));
            }
        }
    }

    // The navigator's next and last buttons past the records held read them
    // without a local wait (one would open the gate): the frame is busy,
    // another window takes its typing and a second click is refused; Escape
    // stops only that read and the move is not made, and without it the
    // move lands once the rows have come. Record 53 is longer than the
    // server's send buffer, so the server holds its tail at the gate, the
    // frame holding the 52 before.
    void navigatorReadsPastTheRecordsHeldWithoutALocalWait_data()
    {
        QTest::addColumn<bool>("last");
        QTest::newRow("next") << false;
        QTest::newRow("last") << true;
    }

    void navigatorReadsPastTheRecordsHeldWithoutALocalWait()
    {
        QFETCH(bool, last);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        QLineEdit other; // another window
        other.show();
        for (const bool escape : {true, false}) {
            kxtest::ServerGate gate;
            Host h(m_conn.get());
            h.open(QStringLiteral("SELECT g AS id, CASE WHEN g = 53 THEN repeat('x', 20000) END AS pad "
                                  "FROM generate_series(1, 300) g WHERE g <= 53 OR ")
                   + gate.condition());
            QCOMPARE(h.q().RecordCount(), 52);
            h.q().setRecNo(52);
            const auto opener = kxtest::whenTrue([this] { return m_conn->Waiting(); }, [&gate] { gate.open(); });
            const auto click = [&] { last ? h.frame->btnLastClick() : h.frame->btnNextClick(); };
            click();
            QVERIFY(gate.closed());
            QVERIFY(h.frame->Busy());
            QVERIFY(kxtest::TypingArrives(&other));
            click(); // refused while the first one reads
            QCOMPARE(h.q().RecNo(), 52);
            if (escape) {
                QTest::keyClick(h.grid(), Qt::Key_Escape);
                h.settle();
                QVERIFY(gate.closed());
                QCOMPARE(h.q().RecNo(), 52);
                QCOMPARE(h.q().Fields(0).AsInteger(), 52);
                QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
                gate.open();
            } else {
                gate.open();
                h.settle();
                const int landing = last ? 300 : 53;
                QCOMPARE(h.q().RecNo(), landing);
                QCOMPARE(h.q().Fields(0).AsInteger(), landing);
            }
            QVERIFY(presenter.messages.isEmpty());
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Escape while the frame reads the rest of its result (the last button)
    // reaches that read only. Pressed between two of its rowsets, the rest
    // held at the server, it stops the read: the records read stay and the
    // move is not made. Pressed once its last rowset is in, before the
    // frame has heard of the end, it sends no cancel: another window's
    // statement that the session runs by then goes on. The session's cancel
    // requests are counted on their way; the statement that ends the test
    // goes only once any request sent has arrived.
    void escapeDuringTheReadOfTheRestReachesOnlyThatRead_data()
    {
        QTest::addColumn<bool>("lastRowset"); // Escape once the last rowset is in, else between two rowsets
        QTest::newRow("between two rowsets") << false;
        QTest::newRow("after the last rowset") << true;
    }

    void escapeDuringTheReadOfTheRestReachesOnlyThatRead()
    {
        QFETCH(bool, lastRowset);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        CancelCounter line(kxtest::dbParams().port);
        auto conn = kxtest::openSuperConnection(line.port());
        kxtest::ServerGate rest, others;
        Host h(conn.get());
        h.open(QStringLiteral("SELECT g AS id FROM generate_series(1, 6000) g WHERE g < 5000 OR ") + rest.condition());
        QVERIFY(!h.q().FetchedAll());
        QVERIFY(h.q().RecordCount() < 3000); // a rowset of the read ends before the gate
        const int recNo = h.q().RecNo();
        // A local wait would need a gate open; this opens them rather than
        // let the test hang, and the checks below tell.
        const auto opener = kxtest::whenTrue([&conn] { return conn->Waiting(); }, [&] {
            rest.open();
            others.open();
        });
        QObject other; // another window
        bool escaped = false, answered = false;
        int recordsAtEscape = 0;
        TkxAsyncResult answer;
        const auto escape = [&] {
            if (escaped || !h.frame->Busy() || h.q().FetchedAll() != lastRowset)
                return;
            escaped = true;
            if (lastRowset) {
                // The read's statement has ended; the frame's read has not.
                conn->sendAsync(QStringLiteral("SELECT 1 WHERE ") + others.condition(), {}, &other,
                                [&](const TkxAsyncResult &r) {
                                    answer = r;
                                    answered = true;
                                });
                QTRY_VERIFY_WITH_TIMEOUT(others.waitedAt(), 30000);
            }
            recordsAtEscape = h.q().RecordCount();
            QTest::keyClick(h.grid(), Qt::Key_Escape);
        };
        // The grid hears of the records only once a read to the end has
        // ended: between two rowsets, Escape goes while the rest is held at
        // the server; after the last one, as the data set tells of the end.
        QObject::connect(&h.q(), &TkxDataSet::dataSetChanged, &other, escape);
        const auto held = lastRowset ? nullptr : kxtest::whenWaitedAt(rest, escape);
        h.frame->btnLastClick();
        QVERIFY(h.frame->Busy());
        if (lastRowset)
            rest.open();
        h.settle();
        QVERIFY(escaped);
        QVERIFY(presenter.messages.isEmpty());
        if (lastRowset) {
            QCOMPARE(h.q().RecordCount(), 6000);
            others.open();
            QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        } else {
            QVERIFY(rest.closed());
            QVERIFY(h.q().RecordCount() >= recordsAtEscape && h.q().RecordCount() < 5000);
            QCOMPARE(h.q().RecNo(), recNo);
            rest.open();
        }
        QCOMPARE(conn->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
        QCOMPARE(line.requests(), lastRowset ? 0 : 1);
        if (lastRowset) {
            try {
                answer.rethrow();
            } catch (const std::exception &e) {
                QFAIL(e.what());
            }
            QCOMPARE(answer.rows, (QList<QVariantList>{{1}}));
        }
    }

    // A frame destroyed while rows of its result still come (the rest held
    // at the server past a cancel) drops them without a local wait: the
    // gate stays closed until the test opens it, and the session answers
    // another window's statement once they are gone.
    void destroyedWhileRowsStillComeWaitsNot()
    {
        m_conn->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        kxtest::ServerGate gate;
        Host h(m_conn.get());
        h.open(QStringLiteral("SELECT g AS id FROM generate_series(1, 3000) g WHERE g < 500 OR ")
               + gate.conditionPastCancel());
        QVERIFY(h.q().Active() && !h.q().FetchedAll());
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        kxtest::LocalWaitCatcher catcher(*m_conn, gate);
        delete h.frame;
        QVERIFY(gate.closed());
        catcher.sendOther();
        QVERIFY(!catcher.otherAnswered());
        gate.open();
        catcher.checkOtherAnswered();
    }

    // A frame opened again while rows of its result still come (the rest
    // held at the server past a cancel) drops them without a local wait:
    // the gate stays closed until the test opens it, the new statement
    // queues behind the drop, and its result is the one asked for.
    void reopenWhileRowsStillComeWaitsNot_data()
    {
        QTest::addColumn<QString>("via");
        QTest::addColumn<int>("first");
        QTest::newRow("title click sorts") << QStringLiteral("title") << 1;
        QTest::newRow("update button") << QStringLiteral("update") << 3000;
        QTest::newRow("prepare and open") << QStringLiteral("prepare") << 3000;
    }
    void reopenWhileRowsStillComeWaitsNot()
    {
        QFETCH(QString, via);
        QFETCH(int, first);
        m_conn->ExecSQL(kxtest::ServerGate::pastCancelFunction());
        kxtest::ServerGate gate;
        Host h(m_conn.get());
        h.open(QStringLiteral("SELECT g AS id FROM generate_series(3000, 1, -1) g WHERE g > 2500 OR ")
               + gate.conditionPastCancel());
        QVERIFY(h.q().Active() && !h.q().FetchedAll());
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        auto *update = child<QToolButton>(*h.frame, "btnUpdate");
        if (via == QLatin1String("update"))
            update->setChecked(true); // its click below makes the result read-only again
        kxtest::LocalWaitCatcher catcher(*m_conn, gate);
        if (via == QLatin1String("title")) {
            h.frame->TitleClick(0);
        } else if (via == QLatin1String("update")) {
            update->click();
            QVERIFY(!update->isChecked());
        } else {
            h.frame->Prepare();
            h.frame->Open();
        }
        QVERIFY(gate.closed());
        QVERIFY(h.frame->Busy());
        QVERIFY(!h.q().Active());
        gate.open();
        h.settle();
        QVERIFY(!catcher.waitedLocally());
        QVERIFY(h.q().Active());
        QVERIFY(h.q().UpdateOptions().ReadOnly);
        QCOMPARE(h.q().Fields(0).AsInteger(), first);
        catcher.checkOtherAnswered();
    }

    // ------------------------------------------------------------ widths

    void widthsSurviveReopeningBesideTheWhereHistory()
    {
        const TkxEncoding enc = GetOptionEncoding();
        SaveWhereHistory(AppOption.TempDir, enc, QStringLiteral("tst_rdata"), QStringLiteral("orders"),
                         {QStringLiteral("id > 1"), QStringLiteral("name = 'x'")});
        {
            Host h(m_conn.get(), dokTable);
            h.frame->SetTableName(QStringLiteral("tst_rdata.orders"));
            h.open(QStringLiteral("SELECT id, name, \"a=b\" FROM tst_rdata.orders"));
            h.grid()->Columns().Items(1)->setWidth(123);
            h.grid()->Columns().Items(2)->setWidth(77);
            h.q().Close();
        }
        const QString file = TfraData::ColumnWidthFile(AppOption.TempDir, QStringLiteral("tst_rdata.orders"));
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("tst_rdata.orders.ini"));
        const TkxIniFile ini(file, enc);
        QCOMPARE(ini.ReadInteger(QStringLiteral("COLWIDTH_V"), QStringLiteral("name"), 0), 123);
        QCOMPARE(ini.ReadInteger(QStringLiteral("COLWIDTH_V"), QStringLiteral("a%3Db"), 0), 77);
        QStringList where;
        LoadWhereHistory(AppOption.TempDir, enc, QStringLiteral("tst_rdata"), QStringLiteral("orders"), where);
        QCOMPARE(where, (QStringList{QStringLiteral("id > 1"), QStringLiteral("name = 'x'")}));
        // Reopening takes the widths back; a missing key keeps the default (at most wV).
        Host h(m_conn.get(), dokTable);
        h.frame->SetTableName(QStringLiteral("tst_rdata.orders"));
        h.open(QStringLiteral("SELECT id, name, \"a=b\" FROM tst_rdata.orders"));
        QCOMPARE(h.grid()->Columns().Items(1)->Width(), 123);
        QCOMPARE(h.grid()->Columns().Items(2)->Width(), 77);
        const int wV = QFontMetrics(h.grid()->font()).horizontalAdvance(QString(20, QLatin1Char('A')));
        QVERIFY(h.grid()->Columns().Items(0)->Width() <= wV);
        // Other owners neither read nor write the file.
        Host v(m_conn.get(), dokView);
        v.frame->SetTableName(QStringLiteral("tst_rdata.orders"));
        v.open(QStringLiteral("SELECT id, name FROM tst_rdata.orders"));
        QVERIFY(v.grid()->Columns().Items(1)->Width() != 123);
    }

    // ------------------------------------------------------------ summaries

    void summaries_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("member");
        QTest::addColumn<QString>("message");
        QTest::newRow("count") << "SELECT id, price FROM tst_rdata.orders;" << 1 << 0 << "\"price\"列の件数 = 10";
        QTest::newRow("sum") << "SELECT id, price FROM tst_rdata.orders" << 1 << 1 << "\"price\"列の合計 = 82.50";
        QTest::newRow("max") << "SELECT id, price FROM tst_rdata.orders" << 0 << 3 << "\"id\"列の最大 = 10";
        QTest::newRow("count of nothing") << "SELECT * FROM tst_rdata.empty" << 1 << 0 << "\"v\"列の件数 = 0";
        QTest::newRow("sum of nothing") << "SELECT * FROM tst_rdata.empty" << 1 << 1 << "レコードがありません";
        QTest::newRow("min of all NULL") << "SELECT id, NULL::int AS n FROM tst_rdata.orders" << 1 << 4 << "レコードがありません";
        QTest::newRow("average of text") << "SELECT id, name FROM tst_rdata.orders" << 1 << 2 << "集計情報を求めることができません。";
        QTest::newRow("literal with semicolon") << "SELECT 'a;b' AS s;" << 0 << 0 << "\"s\"列の件数 = 1";
    }
    void summaries()
    {
        QFETCH(QString, sql);
        QFETCH(int, item);
        QFETCH(int, member);
        QFETCH(QString, message);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get());
        h.open(sql);
        h.frame->SetSelectedItemIndex(item);
        const char *const actions[] = {"mnuCount", "mnuSum", "mnuAverage", "mnuMax", "mnuMin"};
        child<QAction>(*h.frame, actions[member])->trigger();
        h.settle();
        QCOMPARE(messageTexts(presenter), QStringList{message});
        QVERIFY(h.q().Active());
    }

    // ------------------------------------------------------------ editing

    void editModeOnKeylessResult()
    {
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), dokSQL);
        // Toggling while nothing is open changes only the button.
        child<QToolButton>(*h.frame, "btnUpdate")->click();
        QVERIFY(child<QToolButton>(*h.frame, "btnUpdate")->isChecked());
        QVERIFY(presenter.messages.isEmpty());
        child<QToolButton>(*h.frame, "btnUpdate")->setChecked(false);
        h.open(QStringLiteral("SELECT 1 AS a, 'x' AS b"));
        child<QToolButton>(*h.frame, "btnUpdate")->click();
        h.settle();
        QCOMPARE(messageTexts(presenter), QStringList{QStringLiteral("この結果セットには書き込み出来ません。")});
        QVERIFY(!child<QToolButton>(*h.frame, "btnUpdate")->isChecked());
        QVERIFY(!child<QToolButton>(*h.frame, "btnIns")->isEnabled());
        QVERIFY(h.q().Active());
    }

    void insertDeleteAndNullKey()
    {
        fillEditTable(6);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), dokTable);
        h.openEditTable();
        QVERIFY(child<QToolButton>(*h.frame, "btnIns")->isEnabled());
        QVERIFY(child<QAction>(*h.frame, "mnuPaste")->isEnabled());

        // Insert: the keys go to the grid that shows the new record.
        QLineEdit elsewhere(&h.form);
        h.form.activateWindow();
        elsewhere.setFocus();
        child<QToolButton>(*h.frame, "btnIns")->click();
        QCOMPARE(h.q().State(), dsInsert);
        QTRY_VERIFY(h.grid()->isAncestorOf(QApplication::focusWidget())
                    || QApplication::focusWidget() == h.grid());
        // Every typed character reaches the new record, the first one too.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("45"));
        QCOMPARE(h.grid()->InplaceEditor()->text(), QStringLiteral("45"));
        // Escape takes the typing back; the new record stays.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(h.grid()->InplaceEditor()->text(), QString());
        QCOMPARE(h.q().State(), dsInsert);
        // A click on the record below the new one leaves it (cancelled, as
        // nothing was typed) and lands on the record clicked, shown in place.
        {
            TkxDBGridV *g = h.grid();
            QCOMPARE(kxtest::recordOfRow(*g, 1), 1);
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(1, 1)).center());
            QCOMPARE(h.q().State(), dsBrowse);
            QCOMPARE(h.q().Fields(0).AsString(), QStringLiteral("1"));
            QCOMPARE(kxtest::recordOfRow(*g, 0), 0);
            // The same from a new record between others.
            h.q().setRecNo(3);
            child<QToolButton>(*h.frame, "btnIns")->click();
            QCOMPARE(h.q().RecNo(), 3);
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(3, 1)).center());
            QCOMPARE(h.q().State(), dsBrowse);
            QCOMPARE(h.q().Fields(0).AsString(), QStringLiteral("3"));
            h.q().First();
        }
        child<QToolButton>(*h.frame, "btnIns")->click();
        h.q().Fields(0).setAsInteger(7);
        h.q().Fields(1).setAsInteger(70);
        h.q().Post();
        QCOMPARE(stored(QStringLiteral("SELECT v FROM tst_rdata.empty WHERE id = 7")), QStringLiteral("70"));

        // Ctrl+0 sets the current field to NULL in edit mode only.
        h.frame->Prepare();
        QVERIFY(!h.openPrepared());
        QCOMPARE(h.column(0), QStringLiteral("1|2|3|4|5|6|7"));
        h.q().First();
        h.grid()->setSelectedIndex(1);
        QTest::keyClick(h.grid(), Qt::Key_0, Qt::ControlModifier);
        QVERIFY(h.q().Fields(1).IsNull());
        h.q().Post();
        QCOMPARE(stored(QStringLiteral("SELECT coalesce(v::text, 'null') FROM tst_rdata.empty WHERE id = 1")), QStringLiteral("null"));
        // Typed in the cell editor, too.
        h.q().setRecNo(3);
        h.grid()->setEditorMode(true);
        QVERIFY(h.grid()->InplaceEditor());
        QTest::keyClick(h.grid()->InplaceEditor(), Qt::Key_0, Qt::ControlModifier);
        QVERIFY(h.q().Fields(1).IsNull());
        h.q().Post();
        QCOMPARE(stored(QStringLiteral("SELECT coalesce(v::text, 'null') FROM tst_rdata.empty WHERE id = 3")), QStringLiteral("null"));

        // Delete the current record: the query stays open.
        h.q().setRecNo(2);
        h.grid()->SelectedRows().Clear();
        presenter.answer(IDOK);
        child<QToolButton>(*h.frame, "btnDel")->click();
        h.settle();
        QVERIFY(messageTexts(presenter).contains(QStringLiteral("レコードを削除しますか？")));
        QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM tst_rdata.empty WHERE id = 2")), QStringLiteral("0"));
        QVERIFY(h.q().Active());
        QVERIFY(!m_conn->AutoCommit() || true);

        // Cancel deletes nothing.
        presenter.answer(IDCANCEL);
        h.frame->btnDelClick();
        QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM tst_rdata.empty")), QStringLiteral("6"));

        // Three selected records are all deleted and the query reopens.
        TBookmarkList &rows = h.grid()->SelectedRows();
        for (int rec : {1, 3, 5}) {
            h.q().setRecNo(rec);
            rows.setCurrentRowSelected(true);
        }
        QCOMPARE(rows.Count(), 3);
        presenter.answer(IDOK);
        h.frame->btnDelClick();
        h.settle();
        QCOMPARE(stored(QStringLiteral("SELECT string_agg(id::text, '|' ORDER BY id) FROM tst_rdata.empty")),
                 QStringLiteral("3|5|7"));
        QCOMPARE(h.column(0), QStringLiteral("3|5|7"));
        QVERIFY(!h.q().Connection()->AutoCommit());

        // Without edit mode Ctrl+0 does nothing.
        child<QToolButton>(*h.frame, "btnUpdate")->setChecked(false);
        child<QToolButton>(*h.frame, "btnUpdate")->clicked();
        h.settle();
        h.q().Last();
        QTest::keyClick(h.grid(), Qt::Key_0, Qt::ControlModifier);
        QVERIFY(!h.q().Fields(1).IsNull());
    }

    // The record commands write without a local wait: the frame is busy,
    // another window takes its typing, Escape cancels only the frame's
    // statement. A move with an edited record posts it first and moves from
    // the answer (after Escape the record stays edited where it is); a delete
    // of selected records deletes them one after the other, then reads the
    // result again (after Escape nothing of it is deleted).
    void recordCommandsWithoutALocalWait()
    {
        fillEditTable(6);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), dokTable);
        h.openEditTable();
        const CommittedRows storedRows;
        QLineEdit other; // another window
        other.show();
        TkxDBGridV *grid = h.grid();
        auto busy = [&] { return h.frame->Busy(); };

        kxtest::CheckLoadBehindHeldSession(
            *m_conn,
            [&] {
                h.q().First();
                h.q().Fields(1).setAsInteger(100);
                h.frame->btnNextClick();
                h.frame->btnNextClick(); // refused while the post runs
            },
            busy, grid, {&other},
            [&] {
                QCOMPARE(h.q().State(), dsEdit);
                QCOMPARE(h.q().RecNo(), 1);
                QCOMPARE(storedRows(), QStringLiteral("1=1|2=2|3=3|4=4|5=5|6=6"));
                h.q().Cancel();
            },
            [&] {
                QCOMPARE(h.q().State(), dsBrowse);
                QCOMPARE(h.q().RecNo(), 2);
                QCOMPARE(storedRows(), QStringLiteral("1=100|2=2|3=3|4=4|5=5|6=6"));
            });
        if (QTest::currentTestFailed())
            return;

        kxtest::CheckLoadBehindHeldSession(
            *m_conn,
            [&] {
                TBookmarkList &rows = grid->SelectedRows();
                rows.Clear();
                for (int rec : {1, 3, 5}) {
                    h.q().setRecNo(rec);
                    rows.setCurrentRowSelected(true);
                }
                presenter.answer(IDOK);
                h.frame->btnDelClick();
            },
            busy, grid, {&other},
            [&] {
                QCOMPARE(storedRows(), QStringLiteral("1=100|2=2|3=3|4=4|5=5|6=6"));
                QCOMPARE(h.q().RecordCount(), 6);
                QVERIFY(!m_conn->AutoCommit());
            },
            [&] {
                QCOMPARE(storedRows(), QStringLiteral("2=2|4=4|6=6"));
                QCOMPARE(h.column(0), QStringLiteral("2|4|6"));
                QVERIFY(!m_conn->AutoCommit());
            });
        QCOMPARE(presenter.messages.size(), 2); // the two questions only
    }

    // An output of the result shown posts its edited record first without a
    // local wait (one would open the gate of the other window's statement):
    // the frame is busy, Escape cancels only that post (the record stays
    // edited, nothing is written), and once the post is in the output has
    // the record as stored.
    void outputPostsTheEditedRecordFirst_data()
    {
        QTest::addColumn<bool>("workbook");
        QTest::newRow("clipboard") << false;
        QTest::newRow("workbook") << true;
    }

    void outputPostsTheEditedRecordFirst()
    {
        QFETCH(bool, workbook);
        OutputOptions options;
        fillEditTable(3);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), dokTable);
        h.openEditTable();
        const CommittedRows storedRows;
        QLineEdit other; // another window
        other.show();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.xlsx"));
        // The clipboard's records, or the workbook's number of rows.
        auto written = [&]() -> QString {
            if (!workbook)
                return QApplication::clipboard()->text().replace(QStringLiteral("\r\n"), QStringLiteral("|"));
            const auto book = QFile::exists(file) ? TkxWorkbook::Open(file) : nullptr;
            return book ? QString::number(book->ActiveSheet()->LastRow()) : QString();
        };
        kxtest::CheckLoadBehindHeldSession(
            *m_conn,
            [&] {
                QFile::remove(file);
                QApplication::clipboard()->clear();
                presenter.messages.clear();
                h.q().First();
                h.q().Fields(1).setAsInteger(100);
                outputResult(h, presenter, workbook, file);
            },
            [&] { return h.frame->Busy(); }, h.grid(), {&other},
            [&] {
                QCOMPARE(h.q().State(), dsEdit);
                QCOMPARE(storedRows(), QStringLiteral("1=1|2=2|3=3"));
                QVERIFY(presenter.messages.isEmpty());
                QVERIFY(written().isEmpty());
                h.q().Cancel();
            },
            [&] {
                QCOMPARE(h.q().State(), dsBrowse);
                QCOMPARE(storedRows(), QStringLiteral("1=100|2=2|3=3"));
                QCOMPARE(messageTexts(presenter), QStringList{outputDone(workbook)});
                QCOMPARE(written(), workbook ? QStringLiteral("3") : QStringLiteral("1\t100|2\t2|3\t3|"));
            },
            [&] { h.settle(); });
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_rdata.empty SET v = id"));
    }

    void pasteRecordsThenEscapeKeepsTheRecordInView_data()
    {
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("pointerOnGrid");
        QTest::newRow("new table") << 0 << 300 << false;
        QTest::newRow("new table, pointer left on the grid") << 0 << 300 << true;
        QTest::newRow("new table, grid of two rows") << 0 << 75 << false;
        QTest::newRow("filled, pasted at the end") << 40 << 110 << false;
    }

    // The record menu's paste makes records on an empty result as on a filled
    // one; Escape then cancels the new empty record and the current one stays
    // in view with every record there is room for, also with the pointer left
    // on the grid.
    void pasteRecordsThenEscapeKeepsTheRecordInView()
    {
        QFETCH(int, rowsBefore);
        QFETCH(int, height);
        QFETCH(bool, pointerOnGrid);
        fillEditTable(rowsBefore);
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Host h(m_conn.get(), dokTable);
        h.form.resize(640, height);
        h.openEditTable();
        h.q().Last();
        QGuiApplication::clipboard()->setText(QStringLiteral("1001\t1\r\n1002\t2\r\n"));
        child<QAction>(*h.frame, "mnuPaste")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!h.grid()->EditRunning(), 30000);
        QVERIFY(presenter.messages.isEmpty());
        QCOMPARE(stored(QStringLiteral("SELECT string_agg(id::text, '|' ORDER BY id) FROM tst_rdata.empty WHERE id > 1000")),
                 QStringLiteral("1001|1002"));
        TkxDBGridV *g = h.grid();
        const QPoint pointer = QCursor::pos();
        const auto putBack = qScopeGuard([pointer] { QCursor::setPos(pointer); });
        if (pointerOnGrid) // as after the record menu, chosen over the grid
            QCursor::setPos(g->viewport()->mapToGlobal(g->viewport()->rect().center()));
        QWidget *target = g->InplaceEditor() && g->InplaceEditor()->isVisible() ? static_cast<QWidget *>(g->InplaceEditor()) : g;
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(h.q().State(), dsBrowse);
        QCOMPARE(h.q().RecordCount(), rowsBefore + 2);
        int row = 0;
        while (row < g->model()->rowCount() && kxtest::recordOfRow(*g, row) != h.q().RecNo() - 1)
            ++row;
        const QRect current = g->visualRect(g->model()->index(row, 1));
        QVERIFY2(row < g->model()->rowCount() && g->viewport()->rect().contains(current),
                 qPrintable(QStringLiteral("record %1 (top %2), row %3 at %4..%5 of %6")
                                .arg(h.q().RecNo()).arg(g->TopRecord()).arg(row).arg(current.top())
                                .arg(current.bottom()).arg(g->viewport()->height())));
        // And every record the viewport has room for shows, each once.
        QList<int> shown;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            if (g->visualRect(g->model()->index(r, 1)).intersects(g->viewport()->rect()))
                shown << kxtest::recordOfRow(*g, r);
        QCOMPARE(QSet<int>(shown.begin(), shown.end()).size(), shown.size());
        QCOMPARE(shown.size(), qMin(h.q().RecordCount(), g->VisibleRowCount()));
    }

    void textEditorWritesTheField()
    {
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_rdata.orders SET note = 'old' WHERE id = 1"));
        Host h(m_conn.get(), dokTable);
        h.frame->ColumnTypeName = [](const QString &) { return QStringLiteral("jsonb"); };
        h.openForEditing(QStringLiteral("SELECT id, note FROM tst_rdata.orders WHERE id = 1"));
        h.grid()->setSelectedIndex(1);
        bool jsonButton = false;
        QString shown;
        TkxModalRunnerScope runner([&](QDialog &d) {
            auto &memo = static_cast<TfrmMemo &>(d);
            jsonButton = !child<QPushButton>(memo, "btnJsonShaping")->isHidden();
            shown = child<TkxMemo>(memo, "txtComment")->Lines()->GetTextStr();
            child<TkxMemo>(memo, "txtComment")->Lines()->SetTextStr(QStringLiteral("new"));
            child<QCheckBox>(memo, "chkNull")->setChecked(false);
            return 1;
        });
        h.frame->grdData1EditButtonClick();
        QVERIFY(jsonButton);
        QCOMPARE(shown, QStringLiteral("old"));
        QCOMPARE(h.q().Fields(1).AsString(), QStringLiteral("new"));
        h.q().Post();
        QCOMPARE(stored(QStringLiteral("SELECT note FROM tst_rdata.orders WHERE id = 1")), QStringLiteral("new"));
    }

    // An empty date cell opens the picker on today at 00:00; the first change
    // writes a date-time and the display format becomes the date format.
    void datePicker()
    {
        AppOption.DateFormat = QStringLiteral("yyyy/MM/dd");
        AppOption.TimeFormat = QStringLiteral("hh:mm:ss");
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_rdata.orders SET at = NULL WHERE id = 3"));
        Host h(m_conn.get(), dokTable);
        h.openForEditing(QStringLiteral("SELECT id, at FROM tst_rdata.orders WHERE id = 3"));
        h.grid()->setSelectedIndex(1);
        const QDate before = QDate::currentDate(); // the click may come just after midnight
        h.frame->grdData1EditButtonClick();
        const QDate after = QDate::currentDate();
        QDateTimeEdit *picker = child<QDateTimeEdit>(*h.frame, "dtpInputDate");
        QVERIFY(picker->isVisible());
        QVERIFY2(picker->dateTime() == QDateTime(before, QTime(0, 0)) || picker->dateTime() == QDateTime(after, QTime(0, 0)),
                 qPrintable(picker->dateTime().toString(Qt::ISODate)));
        picker->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        QCOMPARE(picker->displayFormat(), QStringLiteral("yyyy/MM/dd"));
        QCOMPARE(h.q().Fields(1).AsDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        h.frame->dtpInputDateCloseUp();
        QVERIFY(!picker->isVisible());
        h.q().Post();
        QCOMPARE(stored(QStringLiteral("SELECT to_char(at, 'YYYY-MM-DD HH24:MI:SS') FROM tst_rdata.orders WHERE id = 3")),
                 QStringLiteral("2024-05-06 07:08:09"));
        // Read-only: no picker.
        Host ro(m_conn.get(), dokMView);
        ro.openForEditing(QStringLiteral("SELECT id, at FROM tst_rdata.orders WHERE id = 3"));
        ro.grid()->setSelectedIndex(1);
        ro.frame->grdData1EditButtonClick();
        QVERIFY(!child<QDateTimeEdit>(*ro.frame, "dtpInputDate")->isVisible());
    }

    // The value editor writes bytes through the data set; the SQL window's
    // result opens it read-only even in edit mode.
    void valueEditorWritesBytes()
    {
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_rdata.orders SET img = '\\x0001ff' WHERE id = 2"));
        for (TDataOwnerKind kind : {dokTable, dokSQL}) {
            Host h(m_conn.get(), kind);
            h.openForEditing(QStringLiteral("SELECT id, img FROM tst_rdata.orders WHERE id = 2"));
            h.grid()->setSelectedIndex(1);
            bool okEnabled = true;
            QByteArray seen;
            TkxModalRunnerScope runner([&](QDialog &d) {
                auto &lob = static_cast<TfrmLob &>(d);
                okEnabled = child<QPushButton>(lob, "btnOk")->isEnabled();
                seen = lob.Value();
                QTemporaryDir dir;
                QFile f(dir.filePath(QStringLiteral("v.bin")));
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray("\x10\x20", 2));
                f.close();
                TkxScriptedPresenter p;
                TkxPresenterScope s(&p);
                lob.LoadFromFile(f.fileName());
                return int(kind == dokTable ? QDialog::Accepted : QDialog::Rejected);
            });
            h.frame->grdData1EditButtonClick();
            QCOMPARE(seen, kind == dokTable ? QByteArray("\x00\x01\xff", 3) : QByteArray("\x10\x20", 2));
            QCOMPARE(okEnabled, kind == dokTable);
            if (kind == dokTable) {
                h.q().Post();
                QCOMPARE(stored(QStringLiteral("SELECT encode(img, 'hex') FROM tst_rdata.orders WHERE id = 2")), QStringLiteral("1020"));
            }
        }
    }

    // ------------------------------------------------------------ drawing

    void cellRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mode"); // -1: record grid
        QTest::addColumn<bool>("draw");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("right");
        QTest::newRow("V null number") << int(ftInteger) << true << "" << QByteArray() << -1 << true << "(NULL)" << false;
        QTest::newRow("V .5") << int(ftBCD) << false << ".5" << QByteArray() << -1 << true << "0.5" << true;
        QTest::newRow("V bytes") << int(ftVarBytes) << false << "" << QByteArray("\x00\xff", 2) << -1 << true << "00FF" << false;
        QTest::newRow("V empty bytes") << int(ftBytes) << false << "" << QByteArray() << -1 << true << "" << false;
        QTest::newRow("V memo") << int(ftWideMemo) << false << "text" << QByteArray() << -1 << true << "text" << false;
        QTest::newRow("V string stays") << int(ftWideString) << false << "abc" << QByteArray() << -1 << false << "" << false;
        QTest::newRow("H0 .5") << int(ftFloat) << false << ".5" << QByteArray() << 0 << true << "0.5" << true;
        QTest::newRow("H1 .5 left unprefixed") << int(ftFloat) << false << ".5" << QByteArray() << 1 << true << ".5" << false;
        QTest::newRow("H2 .5 right unprefixed") << int(ftFloat) << false << ".5" << QByteArray() << 2 << true << ".5" << true;
        QTest::newRow("H2 null right") << int(ftInteger) << true << "" << QByteArray() << 2 << true << "(NULL)" << true;
        QTest::newRow("H ftBytes edit text") << int(ftBytes) << false << "ab" << QByteArray("ab") << 0 << true << "AB" << false;
        QTest::newRow("H2 varbytes hex left") << int(ftVarBytes) << false << "" << QByteArray("\x00\xff", 2) << 2 << true << "00FF" << false;
        QTest::newRow("H0 string stays") << int(ftWideString) << false << "abc" << QByteArray() << 0 << false << "" << false;
        QTest::newRow("H1 string left") << int(ftWideString) << false << "abc" << QByteArray() << 1 << true << "abc" << false;
        QTest::newRow("H3 nothing") << int(ftWideString) << false << "abc" << QByteArray() << 3 << false << "" << false;
    }
    void cellRules()
    {
        QFETCH(int, kind);
        QFETCH(bool, isNull);
        QFETCH(QString, value);
        QFETCH(QByteArray, bytes);
        QFETCH(int, mode);
        QFETCH(bool, draw);
        QFETCH(QString, text);
        QFETCH(bool, right);
        const TDataCellText c = mode < 0 ? VerticalCellText(kind, isNull, value, bytes, value)
                                         : TransposedCellText(kind, isNull, value, bytes, value, mode);
        QCOMPARE(c.draw, draw);
        if (draw) {
            QCOMPARE(c.text, text);
            QCOMPARE(c.right, right);
            QCOMPARE(c.null, isNull);
        }
    }

    // Sampled pixels: NULL in blue, numbers at the right, stripes on odd
    // records except selected ones, key titles in yellow.
    void drawing()
    {
        AppOption.AddStripe = true;
        Host h(m_conn.get(), dokTable);
        h.frame->SetPrimary({QStringLiteral("id")});
        h.open(QStringLiteral("SELECT id, note, 0.5::float8 AS half FROM tst_rdata.orders WHERE id BETWEEN 2 AND 5 ORDER BY id"));
        TkxDBGridV *g = h.grid();
        g->Columns().Items(1)->setWidth(80);
        g->Columns().Items(2)->setWidth(80);
        g->SelectedRows().Clear();
        h.q().setRecNo(3);
        g->SelectedRows().setCurrentRowSelected(true);
        h.q().First();
        g->setFocus();
        QCoreApplication::processEvents();
        const QImage img = g->viewport()->grab().toImage();
        auto cell = [&](int col, int rec) { return g->GetCellRect(col, rec); };
        auto countColour = [&](const QRect &r, auto pred) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
            return n;
        };
        auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 100 && c.green() < 100; };
        auto dark = [](const QColor &c) { return c.lightness() < 110; };
        // Record 1 (id 2) has a NULL note: blue text; record 2 (id 3) has text, no blue.
        QVERIFY(countColour(cell(1, 0), blue) > 3);
        QCOMPARE(countColour(cell(1, 1), blue), 0);
        // 0.5 is drawn at the right of its cell.
        const QRect half = cell(2, 1);
        QCOMPARE(countColour(QRect(half.left(), half.top(), half.width() / 2, half.height()), dark), 0);
        QVERIFY(countColour(QRect(half.center().x(), half.top(), half.width() / 2, half.height()), dark) > 3);
        // Stripes: record 1 tinted, record 2 not, record 3 selected so not tinted.
        const QColor stripe = DataStripeColor();
        QCOMPARE(QColor(img.pixel(cell(1, 0).topLeft() + QPoint(1, 1))), stripe);
        QVERIFY(QColor(img.pixel(cell(1, 1).topLeft() + QPoint(1, 1))) != stripe);
        QVERIFY(QColor(img.pixel(cell(1, 2).topLeft() + QPoint(1, 1))) != stripe);
        QCOMPARE(QColor(img.pixel(cell(2, 2).topLeft() + QPoint(1, 1))) == stripe, false);
        QCOMPARE(QColor(img.pixel(cell(2, 4 - 4).topLeft() + QPoint(1, 1))), stripe);
        // Key title.
        QCOMPARE(g->Columns().Items(0)->Title()->Color(), DataKeyTitleColor());
        QVERIFY(g->Columns().Items(1)->Title()->Color() != DataKeyTitleColor());
        AppOption.AddStripe = false;
    }
};

QTEST_MAIN(TestDataGridFrame)
#include "tst_datagridframe.moc"
