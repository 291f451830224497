// The record grid offscreen over data sets of the test cluster: layout and
// drawing (sampled pixels; titles of both grids unclipped), the key table, mouse selection, appending and
// cancelling records, editing and posting, and the clipboard text both ways.
#include "support/gridrecords.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "controls/datagridtest.h"

#include "controls/kxdbgrid.h"
#include "controls/kxdbgridh.h"
#include "controls/kxgridclipboard.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/datetime.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPainter>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

using Lines = std::vector<QStringList>;
Q_DECLARE_METATYPE(Lines)
Q_DECLARE_METATYPE(TImeMode)

using datagridtest::OpenTestSchema;
using datagridtest::DropTestSchema;
using datagridtest::GridOnQuery;
using datagridtest::inkIn;
using datagridtest::press;
using datagridtest::type;
using datagridtest::AutoCommitAtPost;
using datagridtest::storedNames;
using datagridtest::CheckMovePastHeldRecords;
using datagridtest::CheckRecordsInViewArrive;

class TestDbGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<TkxConnection> m_conn;

    // A grid showing a query, sized for ten rows.
    struct Fixture : datagridtest::GridOnQuery<TkxDBGridV>
    {
        Fixture(TkxConnection *conn, const QString &sql, bool editable = true) : GridOnQuery(conn, sql, editable)
        {
            show(420, grid.horizontalHeader()->height() + 10 * grid.DefaultRowHeight() + 2 * grid.frameWidth()
                          + grid.horizontalScrollBar()->sizeHint().height() + 4);
        }
    };

    static void click(TkxDBGridV &g, int dataColumn, int record, Qt::KeyboardModifiers m = Qt::NoModifier,
                      Qt::MouseButton b = Qt::LeftButton)
    {
        const QRect r = g.GetCellRect(dataColumn, record);
        QTest::mouseClick(g.viewport(), b, m, r.center());
    }

    static void clickIndicator(TkxDBGridV &g, int record, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        const QRect r = g.GetCellRect(0, record);
        QTest::mouseClick(g.verticalHeader()->viewport(), Qt::LeftButton, m, QPoint(5, r.center().y()));
    }

    QString stored(const QString &where) { return storedNames(*m_conn, QStringLiteral("tst_dbgrid.t"), where); }

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        m_conn = OpenTestSchema(
            QStringLiteral("tst_dbgrid"),
            QStringLiteral(
                "CREATE TABLE tst_dbgrid.t (id serial PRIMARY KEY, name varchar(20), note text, at timestamp);"
                "INSERT INTO tst_dbgrid.t (id, name, note) SELECT g, 'n' || g, 'note ' || g FROM generate_series(1, 100) g;"
                "SELECT setval('tst_dbgrid.t_id_seq', 1000);"
                "CREATE TABLE tst_dbgrid.p (a text, b text, c text, id serial PRIMARY KEY);"
                "CREATE TABLE tst_dbgrid.few (id int PRIMARY KEY, name text);"
                "CREATE TABLE tst_dbgrid.w (a text CONSTRAINT not_bad CHECK (a <> 'bad'), id int PRIMARY KEY);"));
    }

    void cleanupTestCase() { DropTestSchema(m_conn, QStringLiteral("tst_dbgrid")); }

    void init()
    {
        TkxDBGridV::setWholeRecordMode(false);
    }

    // ------------------------------------------------------------ layout

    void withoutDataSource()
    {
        TkxDBGridV g;
        g.resize(300, 200);
        g.show();
        QCOMPARE(g.Columns().Count(), 1);
        QCOMPARE(g.model()->columnCount(), 1);
        QCOMPARE(g.model()->rowCount(), 1);
        QCOMPARE(g.TitleOffset(), 1);
        QCOMPARE(g.IndicatorOffset(), 1);
        QVERIFY(g.verticalHeader()->isVisible());

        TDBGridOptions o = g.Options();
        o.exclude(dgIndicator);
        o.exclude(dgTitles);
        o.include(dgRowSelect);
        g.setOptions(o);
        QCOMPARE(g.IndicatorOffset(), 0);
        QCOMPARE(g.TitleOffset(), 0);
        QVERIFY(!g.verticalHeader()->isVisible());
        QVERIFY(!g.horizontalHeader()->isVisible());
        QVERIFY(!g.Options().contains(dgEditing));
        QVERIFY(!g.Options().contains(dgAlwaysShowEditor));
    }

    void columnsFollowTheDataSet()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note, at, at::date AS day FROM tst_dbgrid.t ORDER BY id"));
        QCOMPARE(f.grid.Columns().Count(), 5);
        QCOMPARE(f.grid.Columns().State(), TDBGridColumnsState::csDefault);
        QCOMPARE(f.grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
        // A date-time column of width 18 is as wide as the process's formats.
        const TFormatSettings &fs = FormatSettings();
        QCOMPARE(f.query.FieldByName(QStringLiteral("at")).DisplayWidth(),
                 int(fs.ShortDateFormat.size() + 1 + fs.ShortTimeFormat.size()));
        QCOMPARE(f.query.FieldByName(QStringLiteral("day")).DisplayWidth(), 10);
        // Only the rows in view are in the model.
        QCOMPARE(f.grid.model()->rowCount(), f.grid.VisibleRowCount());
        QVERIFY(f.grid.VisibleRowCount() >= 9 && f.grid.VisibleRowCount() <= 11);

        // A hidden field drops its column; customised columns keep theirs.
        f.query.FieldByName(QStringLiteral("note")).setVisible(false);
        f.grid.LayoutChanged();
        QCOMPARE(f.grid.Columns().Count(), 4);
        f.grid.Columns().setState(TDBGridColumnsState::csCustomized);
        QCOMPARE(f.grid.Columns().Count(), 5);
        f.grid.Columns()[1]->setVisible(false);
        QCOMPARE(f.grid.model()->columnCount(), 4);
        QCOMPARE(f.grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("note"));
    }

    // A layout that finds the same columns over the same fields (new widths,
    // say) keeps the model, its header and the cell editor; another set of
    // columns gives a new model.
    void relayoutKeepsTheSameColumns()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"));
        QPointer<TDBGridInplaceEdit> editor = f.grid.InplaceEditor();
        QVERIFY(editor);
        QSignalSpy resets(f.grid.model(), &QAbstractItemModel::modelReset);
        TDBGridColumns &cols = f.grid.Columns();
        cols.BeginUpdate();
        cols[0]->setWidth(33);
        cols[2]->setWidth(77);
        cols.EndUpdate();
        QCOMPARE(resets.count(), 0);
        QVERIFY(editor);
        QCOMPARE(f.grid.InplaceEditor(), editor.data());
        QCOMPARE(f.grid.horizontalHeader()->sectionSize(0), 33);
        QCOMPARE(f.grid.horizontalHeader()->sectionSize(2), 77);
        QCOMPARE(f.grid.model()->rowCount(), f.grid.VisibleRowCount());
        QCOMPARE(f.grid.model()->data(f.grid.model()->index(1, 1)).toString(), QStringLiteral("n2"));

        cols[1]->setVisible(false);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(f.grid.model()->columnCount(), 2);
        QCOMPARE(f.grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("note"));
        // The same statement again: new fields, a new model.
        f.query.Close();
        f.query.Open(QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id DESC"));
        QVERIFY(resets.count() >= 3);
        QCOMPARE(f.grid.model()->columnCount(), 3);
        QCOMPARE(f.grid.model()->data(f.grid.model()->index(0, 1)).toString(), QStringLiteral("n100"));
        QVERIFY(f.grid.InplaceEditor());
        QCOMPARE(f.grid.InplaceEditor()->text(), QStringLiteral("100"));
    }

    // A grid hidden on purpose follows the data set with its columns only;
    // shown again it lays out its view (records in view, the editor) for the
    // data set as it is then, also after record moves alone.
    void hiddenGridLaysOutWhenShown()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        f.grid.setVisible(false);
        f.query.Close();
        f.query.Open(QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"));
        f.query.MoveBy(4);
        QCOMPARE(f.grid.Columns().Count(), 3);
        QCOMPARE(f.grid.Columns()[2]->Field(), &f.query.FieldByName(QStringLiteral("note")));
        QVERIFY(f.grid.ViewOwed());
        QCOMPARE(f.grid.model()->columnCount(), 0);
        QVERIFY(!f.grid.InplaceEditor());
        f.grid.setVisible(true);
        QVERIFY(!f.grid.ViewOwed());
        QCOMPARE(f.grid.model()->columnCount(), 3);
        QCOMPARE(f.grid.model()->rowCount(), f.grid.VisibleRowCount());
        QCOMPARE(kxtest::recordOfRow(f.grid, f.grid.currentIndex().row()), 4);
        QVERIFY(f.grid.InplaceEditor());
        QCOMPARE(f.grid.InplaceEditor()->text(), QStringLiteral("5"));

        f.grid.setVisible(false);
        f.query.Last();
        QVERIFY(f.grid.ViewOwed());
        f.grid.setVisible(true);
        QVERIFY(!f.grid.ViewOwed());
        QCOMPARE(f.grid.InplaceEditor()->text(), QStringLiteral("100"));
        QCOMPARE(f.grid.model()->data(f.grid.currentIndex().siblingAtColumn(1)).toString(), QStringLiteral("n100"));
    }

    // The data set closes and opens another statement while the grid holds
    // its update lock: the layout waits for the deferred-layout event (one
    // for all the changes), which is posted again at the lock's release. A
    // layout that runs meanwhile takes the pending event out of the queue.
    void deferredLayout()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"), false);
        QCOMPARE(f.grid.Columns().Count(), 3);
        struct Counter : QObject
        {
            int delivered = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                delivered += e->type() == TkxCustomDBGrid::DeferredLayoutEvent();
                return false;
            }
        } counter;
        f.grid.installEventFilter(&counter);
        auto deliver = [&] { QCoreApplication::sendPostedEvents(&f.grid, TkxCustomDBGrid::DeferredLayoutEvent()); };

        f.grid.BeginUpdate();
        f.query.Close();
        QVERIFY(f.grid.DeferredLayoutPending());
        f.query.Open(QStringLiteral("SELECT name, id FROM tst_dbgrid.t ORDER BY id"));
        deliver(); // (or delivered in the open's wait already)
        QCOMPARE(counter.delivered, 1);
        QVERIFY(f.grid.DeferredLayoutPending()); // owed until the lock is released
        QCOMPARE(f.grid.Columns().Count(), 3); // the old layout stays while locked
        f.grid.EndUpdate();
        deliver();
        QCOMPARE(counter.delivered, 2);
        QVERIFY(!f.grid.DeferredLayoutPending());
        QCOMPARE(f.grid.Columns().Count(), 2);
        QCOMPARE(f.grid.Columns()[0]->Field(), &f.query.FieldByName(QStringLiteral("name")));
        QCOMPARE(f.grid.model()->data(f.grid.model()->index(0, 1)).toString(), QStringLiteral("1"));

        // Closed with the controls disabled: the event is posted, and the
        // layout that the close asks for removes it again.
        f.query.DisableControls();
        f.query.Close();
        f.query.EnableControls();
        QVERIFY(!f.grid.DeferredLayoutPending());
        QCOMPARE(f.grid.Columns().Count(), 1);
        QCOMPARE(f.grid.FieldCount(), 0);
        deliver();
        QCOMPARE(counter.delivered, 2);

        // One open lays the grid out once: no event is left behind.
        f.query.Open(QStringLiteral("SELECT id FROM tst_dbgrid.t ORDER BY id"));
        QVERIFY(!f.grid.DeferredLayoutPending());
        QCOMPARE(f.grid.Columns().Count(), 1);
        QCOMPARE(f.grid.Columns()[0]->Field(), &f.query.FieldByName(QStringLiteral("id")));
        deliver();
        QCOMPARE(counter.delivered, 2);
    }

    // A title of underscores only: they lie below the baseline, where a title
    // row (record grid) or title column (transposed grid) as high as the
    // title font's line spacing must still show them, at any title font.
    void titlesKeepTheirUnderscores_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        // The program's default data font (its family is substituted here)
        // and the plain sans font, small to large.
        for (const QString &family : {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("Sans Serif")})
            for (int points : {6, 9, 12})
                QTest::addRow("%s %d", qPrintable(family), points) << family << points;
    }

    void titlesKeepTheirUnderscores()
    {
        QFETCH(QString, family);
        QFETCH(int, points);
        const auto inked = [](QHeaderView *h, int section) {
            const QImage img = h->viewport()->grab().toImage();
            const QRect r = h->orientation() == Qt::Horizontal
                                ? QRect(h->sectionViewportPosition(section), 0, h->sectionSize(section), h->height())
                                : QRect(0, h->sectionViewportPosition(section), h->width(), h->sectionSize(section));
            int dark = 0;
            for (int y = r.top() + 1; y < r.bottom(); ++y) // not the section's lines
                for (int x = r.left() + 1; x < r.right(); ++x)
                    dark += qGray(img.pixel(x, y)) < 180 ? 1 : 0; // the button face is lighter
            return dark;
        };
        TkxQuery query;
        query.setConnection(m_conn.get());
        query.Open(QStringLiteral("SELECT 1 AS \"______\", 2 AS n"));
        TkxDataSource source;
        source.setDataSet(&query);
        // The cells in the program's default data font, the titles in the
        // row's font.
        QFont dataFont(QStringLiteral("ＭＳ ゴシック"), 10);
        dataFont.setFixedPitch(true);
        const QFont font(family, points);
        const auto titlesIn = [&font](auto &grid, auto &items) {
            grid.setTitleFont(font);
            for (int i = 0; i < items.Count(); ++i)
                items.Item(i)->Title()->setFont(font);
            grid.LayoutChanged();
        };
        TkxDBGridV records;
        records.setFont(dataFont);
        records.setDataSource(&source);
        titlesIn(records, records.Columns());
        records.resize(300, 200);
        records.show();
        QVERIFY(QTest::qWaitForWindowExposed(&records));
        QVERIFY(inked(records.horizontalHeader(), 0) > 0);
        QVERIFY(inked(records.horizontalHeader(), 1) > 0);
        TkxDBGridH transposed;
        transposed.setFont(dataFont);
        transposed.setDataSource(&source);
        titlesIn(transposed, transposed.Rows());
        transposed.resize(300, 200);
        transposed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&transposed));
        QVERIFY(inked(transposed.verticalHeader(), 0) > 0);
        QVERIFY(inked(transposed.verticalHeader(), 1) > 0);
    }

    // Sampled pixels: the highlight of selected records within the column
    // range, and the indicator glyphs of the current and selected records.
    void drawing()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        click(g, 0, 0);
        clickIndicator(g, 2);             // selects record 3 (whole-record mode)
        QVERIFY(TkxDBGridV::WholeRecordMode());
        click(g, 1, 4, Qt::ControlModifier); // toggles record 5
        QCOMPARE(g.SelectedRows().Count(), 2);
        QCOMPARE(f.id(), 5);

        g.setColStart(2);
        g.setColEnd(2);
        TkxDBGridV::setWholeRecordMode(false);
        g.viewport()->repaint();
        const QImage img = g.viewport()->grab().toImage();
        const QColor hl = g.palette().color(QPalette::Highlight);
        auto px = [&](int col, int rec) {
            const QRect r = g.GetCellRect(col, rec);
            return QColor(img.pixel(r.right() - 2, r.top() + 2));
        };
        QCOMPARE(px(2, 2), hl);          // selected record, in the range
        QVERIFY(px(1, 2) != hl);         // selected record, outside the range
        QVERIFY(px(2, 1) != hl);         // not selected
        TkxDBGridV::setWholeRecordMode(true);
        g.viewport()->repaint();
        const QImage whole = g.viewport()->grab().toImage();
        const QRect r1 = g.GetCellRect(0, 2);
        QCOMPARE(QColor(whole.pixel(r1.right() - 2, r1.top() + 2)), hl);

        QCOMPARE(g.IndicatorGlyph(4), igMultiArrow); // current and selected
        QCOMPARE(g.IndicatorGlyph(2), igMultiDot);
        QCOMPARE(g.IndicatorGlyph(1), igNone);
        g.SelectedRows().Clear();
        QCOMPARE(g.IndicatorGlyph(4), igArrow);
        clickIndicator(g, 2, Qt::ControlModifier);
        click(g, 1, 4, Qt::ControlModifier);
        QCOMPARE(g.IndicatorGlyph(2), igMultiDot);

        QHeaderView *ind = g.verticalHeader();
        ind->viewport()->repaint();
        const QImage glyphs = ind->viewport()->grab().toImage();
        auto glyphPixel = [&](int rec, int gx, int gy) {
            const int y0 = ind->sectionViewportPosition(rec) + (ind->sectionSize(rec) - 11) / 2;
            const int x0 = ind->width() - 6 - 1;
            return QColor(glyphs.pixel(x0 + gx, y0 + gy)) == QColor(Qt::black);
        };
        // Arrow: its base column is black; the dot leaves it blank.
        QCOMPARE(g.IndicatorGlyph(4), igMultiArrow);
        QVERIFY(glyphPixel(2, 2, 5));   // dot centre
        QVERIFY(!glyphPixel(2, 0, 1));
        QVERIFY(!glyphPixel(1, 2, 5));  // no glyph
        g.SelectedRows().Clear();
        ind->viewport()->repaint();
        const QImage arrow = ind->viewport()->grab().toImage();
        const int y0 = ind->sectionViewportPosition(4) + (ind->sectionSize(4) - 11) / 2;
        QCOMPARE(QColor(arrow.pixel(ind->width() - 7, y0 + 1)), QColor(Qt::black));

        f.query.Edit();
        QCOMPARE(g.IndicatorGlyph(4), igEdit);
        f.query.Cancel();
    }

    // ------------------------------------------------------------ keys

    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("expectRecNo");   // -1: visible rows from the start; -2: last shown
        QTest::addColumn<int>("expectColumn");
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 6 << 1;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 4 << 1;
        QTest::newRow("Ctrl+Up: first shown") << int(Qt::Key_Up) << int(Qt::ControlModifier) << 1 << 1;
        QTest::newRow("Ctrl+Down: last shown") << int(Qt::Key_Down) << int(Qt::ControlModifier) << -2 << 1;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0 << -1 << 1;
        QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 5 << 2;
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 5 << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << 5 << 2;
        QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 5 << 0;
        QTest::newRow("End") << int(Qt::Key_End) << 0 << 5 << 2;
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1 << 1;
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 100 << 1;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << 5 << 2;
    }

    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, expectRecNo);
        QFETCH(int, expectColumn);
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"));
        f.query.setRecNo(5);
        f.grid.setSelectedIndex(1);
        press(f.grid, key, Qt::KeyboardModifiers(mods));
        QTRY_VERIFY_WITH_TIMEOUT(!f.grid.ReadingToEnd(), 30000); // Ctrl+End reads the rest first
        if (expectRecNo == -1)
            expectRecNo = 5 + f.grid.VisibleRowCount();
        if (expectRecNo == -2)
            expectRecNo = f.grid.TopRecord() + f.grid.model()->rowCount();
        QCOMPARE(f.query.RecNo(), expectRecNo);
        QCOMPARE(f.grid.SelectedIndex(), expectColumn);
        // The view shows the current record.
        QVERIFY(f.query.RecNo() - 1 >= f.grid.TopRecord());
        QVERIFY(f.query.RecNo() - 1 < f.grid.TopRecord() + f.grid.model()->rowCount());
        QCOMPARE(f.grid.verticalScrollBar()->value(), f.query.RecNo());
    }

    void keySelection()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        click(g, 0, 0);
        QCOMPARE(g.SelectedRows().Count(), 0);
        QCOMPARE(g.ColStart(), 0);
        press(g, Qt::Key_Right);
        QCOMPARE(g.SelectedRows().Count(), 1); // a move selects the current record
        QCOMPARE(g.ColStart(), 1);
        press(g, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(g.ColStart(), 1);
        QCOMPARE(g.ColEnd(), 2);
        press(g, Qt::Key_Backtab, Qt::ShiftModifier); // Shift+Tab resets the range
        QCOMPARE(g.ColStart(), g.ColEnd());
        press(g, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(g.SelectedIndex(), 2);
        QVERIFY(TkxDBGridV::WholeRecordMode());
        QCOMPARE(g.SelectedRows().Count(), 0);

        // Shift+Down twice, then back once.
        press(g, Qt::Key_Down, Qt::ShiftModifier);
        press(g, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 3);
        press(g, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 2);
        QCOMPARE(f.id(), 2);
        press(g, Qt::Key_PageDown);
        QCOMPARE(g.SelectedRows().Count(), 0);
    }

    // ------------------------------------------------------------ mouse

    void mouseSelection()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        click(g, 1, 1);
        QCOMPARE(g.SelectedRows().Count(), 0);
        QCOMPARE(g.ColStart(), 1);
        QCOMPARE(g.ColEnd(), 1);
        QCOMPARE(g.SelectedCell(), QPoint(2, 2));

        click(g, 2, 4, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 4);
        QCOMPARE(g.ColStart(), 1);
        QCOMPARE(g.ColEnd(), 2);
        QCOMPARE(f.id(), 5);

        clickIndicator(g, 3);
        QCOMPARE(g.SelectedRows().Count(), 1);
        QVERIFY(g.SelectedRows().CurrentRowSelected());
        QVERIFY(TkxDBGridV::WholeRecordMode());

        clickIndicator(g, 3, Qt::ControlModifier);
        QCOMPARE(g.SelectedRows().Count(), 0);
        click(g, 0, 6, Qt::ControlModifier);
        QCOMPARE(g.SelectedRows().Count(), 1);
        QVERIFY(TkxDBGridV::WholeRecordMode());

        // A right click on the indicator keeps record and selection.
        const QRect r = g.GetCellRect(0, 1);
        QTest::mouseClick(g.verticalHeader()->viewport(), Qt::RightButton, {}, QPoint(5, r.center().y()));
        QCOMPARE(f.id(), 7);
        QCOMPARE(g.SelectedRows().Count(), 1);
    }

    // ------------------------------------------------------------ records

    // The records of the rows that show in the viewport, top down, each as
    // "record@top of its row".
    static QStringList rowsInView(const TkxDBGridV &g)
    {
        QStringList rows;
        for (int row = 0; row < g.model()->rowCount(); ++row) {
            const QRect r = g.visualRect(g.model()->index(row, 0));
            if (r.intersects(g.viewport()->rect()))
                rows << QStringLiteral("%1@%2").arg(kxtest::recordOfRow(g, row)).arg(r.top());
        }
        return rows;
    }

    // Every record of a result the viewport has room for shows once, from
    // the viewport's top down.
    static QStringList allRows(const TkxDBGridV &g, int records)
    {
        QStringList rows;
        for (int record = 0; record < records; ++record)
            rows << QStringLiteral("%1@%2").arg(record).arg(record * g.DefaultRowHeight());
        return rows;
    }

    void newRecordKeepsEveryRowInView_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cancel");
        QTest::newRow("inserted before the first") << 3 << "insert" << int(Qt::Key_Escape);
        QTest::newRow("appended after the last") << 3 << "append" << int(Qt::Key_Up);
        QTest::newRow("pasted into an empty result") << 0 << "paste" << int(Qt::Key_Escape);
    }

    // Rows never scroll inside the view: while a new record is edited and
    // after it is cancelled, every record shows, with the pointer resting on
    // the grid as well (the item view then answers a scroll bar move with the
    // pending layout at once).
    void newRecordKeepsEveryRowInView()
    {
        QFETCH(int, records);
        QFETCH(QString, start);
        QFETCH(int, cancel);
        kxtest::execAsSuper(QStringLiteral("TRUNCATE tst_dbgrid.few; INSERT INTO tst_dbgrid.few "
                                           "SELECT g, 'n' || g FROM generate_series(1, %1) g").arg(records));
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.few ORDER BY id"));
        TkxDBGridV &g = f.grid;
        const QPoint pointer = QCursor::pos();
        const auto putBack = qScopeGuard([pointer] { QCursor::setPos(pointer); });
        QCursor::setPos(g.viewport()->mapToGlobal(g.viewport()->rect().center()));
        QVERIFY(g.viewport()->rect().contains(g.viewport()->mapFromGlobal(QCursor::pos())));
        QCOMPARE(rowsInView(g), allRows(g, records));
        int added = 1;
        if (start == QLatin1String("paste")) {
            QVERIFY(g.PasteRecords(QStringLiteral("101\ta\r\n102\tb\r\n")));
            QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
            added = 3; // the two pasted and the new empty one
        } else if (start == QLatin1String("append")) {
            f.query.Last();
            press(g, Qt::Key_Down);
        } else {
            press(g, Qt::Key_Insert);
        }
        QCOMPARE(f.query.State(), dsInsert);
        QCOMPARE(rowsInView(g), allRows(g, records + added));
        press(g, cancel);
        QCOMPARE(f.query.State(), dsBrowse);
        QCOMPARE(f.query.RecordCount(), records + added - 1);
        QCOMPARE(rowsInView(g), allRows(g, records + added - 1));
    }

    void appendAndCancel()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t WHERE id <= 3 ORDER BY id"));
        TkxDBGridV &g = f.grid;
        f.query.setRecNo(3);
        press(g, Qt::Key_Down);
        QCOMPARE(f.query.State(), dsInsert);
        QCOMPARE(f.query.RecordCount(), 4);
        QCOMPARE(g.IndicatorGlyph(3), igInsert);
        press(g, Qt::Key_Down); // nothing typed: stays
        QCOMPARE(f.query.RecordCount(), 4);
        press(g, Qt::Key_Up);
        QCOMPARE(f.query.State(), dsBrowse);
        QCOMPARE(f.query.RecordCount(), 3);
        QCOMPARE(f.id(), 3);

        press(g, Qt::Key_Insert);
        QCOMPARE(f.query.State(), dsInsert);
        press(g, Qt::Key_Escape);
        QCOMPARE(f.query.State(), dsBrowse);
        QCOMPARE(f.query.RecordCount(), 3);
    }

    // Typing goes through the editor; Down writes the text to the field and
    // posts it with the auto-commit flag on, which is off again afterwards.
    void editAndPost()
    {
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_dbgrid.t SET name = 'n' || id WHERE id <= 3"));
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t WHERE id <= 3 ORDER BY id"));
        TkxDBGridV &g = f.grid;
        click(g, 1, 0);
        QVERIFY(g.InplaceEditor());
        QCOMPARE(g.InplaceEditor()->text(), QStringLiteral("n1"));
        const AutoCommitAtPost autoCommitAtPost(f.query, *m_conn);
        type(g.InplaceEditor(), QStringLiteral("新しい"));
        QCOMPARE(f.query.State(), dsEdit);
        QCOMPARE(g.IndicatorGlyph(0), igEdit);
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(f.query.State(), dsBrowse);
        QCOMPARE(f.id(), 2);
        QVERIFY(autoCommitAtPost.on);
        QVERIFY(!m_conn->AutoCommit());
        QCOMPARE(stored(QStringLiteral("id = 1")), QStringLiteral("新しい"));

        // Escape drops typed text; the field keeps its value.
        type(g.InplaceEditor(), QStringLiteral("zzz"));
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Escape);
        QCOMPARE(g.InplaceEditor()->text(), QStringLiteral("n2"));
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Up);
        QCOMPARE(stored(QStringLiteral("id = 2")), QStringLiteral("n2"));

        // Right inside the text moves the caret; with all of it selected it moves on.
        g.InplaceEditor()->setCursorPosition(0);
        g.InplaceEditor()->deselect();
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Right);
        QCOMPARE(g.SelectedIndex(), 1);
        g.InplaceEditor()->selectAll();
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Right);
        QCOMPARE(g.SelectedIndex(), 1); // the last column: stays
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Left);
        QCOMPARE(g.SelectedIndex(), 0);

        // A read-only result refuses typing.
        Fixture ro(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t WHERE id <= 3 ORDER BY id"), false);
        click(ro.grid, 1, 0);
        type(ro.grid.InplaceEditor(), QStringLiteral("x"));
        QCOMPARE(ro.query.State(), dsBrowse);
        QCOMPARE(ro.grid.InplaceEditor()->text(), QStringLiteral("新しい"));
    }

    // A key the editor leaves to the grid (Shift before a capital, Ctrl
    // alone) keeps the caret where End or Home put it: the capital typed
    // next goes there instead of replacing the cell's whole text.
    void shiftBeforeACapitalKeepsTheText()
    {
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_dbgrid.t SET name = 'n' || id WHERE id <= 3"));
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t WHERE id <= 3 ORDER BY id"));
        TkxDBGridV &g = f.grid;
        click(g, 1, 0);
        QLineEdit *e = g.InplaceEditor();
        auto capital = [e](char c) {
            QTest::keyPress(e, Qt::Key_Shift, Qt::ShiftModifier);
            QTest::keyClick(e, c, Qt::ShiftModifier);
            QTest::keyRelease(e, Qt::Key_Shift);
        };
        QTest::keyClick(e, Qt::Key_End);
        capital('X');
        QCOMPARE(e->text(), QStringLiteral("n1X"));
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyPress(e, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyRelease(e, Qt::Key_Control);
        capital('Y');
        QCOMPARE(e->text(), QStringLiteral("Yn1X"));
        QTest::keyClick(e, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(stored(QStringLiteral("id = 1")), QStringLiteral("Yn1X"));
    }

    // A pick list offers its items; accepting one makes it the field's text.
    // An ellipsis button runs OnEditButtonClick and nothing else.
    void pickListAndEditButton()
    {
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_dbgrid.t SET name = 'n' || id, note = 'note ' || id WHERE id <= 3"));
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t WHERE id <= 3 ORDER BY id"));
        TkxDBGridV &g = f.grid;
        g.Columns().setState(TDBGridColumnsState::csCustomized);
        g.Columns()[1]->setPickList({QStringLiteral("赤"), QStringLiteral("青")});
        g.Columns()[2]->setButtonStyle(cbsEllipsis);
        int buttonClicks = 0;
        g.OnEditButtonClick = [&] { ++buttonClicks; };
        click(g, 1, 0);
        QCOMPARE(g.InplaceEditor()->Style(), TDBGridInplaceEdit::esPickList);
        QVERIFY(g.InplaceEditor()->Button()->isVisible());
        g.InplaceEditor()->CloseUp(QStringLiteral("青"));
        QCOMPARE(f.query.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("青"));
        press(g, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(stored(QStringLiteral("id = 1")), QStringLiteral("青"));

        click(g, 2, 0);
        QCOMPARE(g.InplaceEditor()->Style(), TDBGridInplaceEdit::esEllipsis);
        g.InplaceEditor()->Button()->click();
        QCOMPARE(buttonClicks, 1);
        click(g, 0, 0);
        QCOMPARE(g.InplaceEditor()->Style(), TDBGridInplaceEdit::esSimple);
    }

    // A double click on a cell runs OnDblClick (the frame opens the value's
    // editor there) also where the always-shown editor covers the cell: on
    // the current cell, and on another one, whose editor takes the second press.
    void doubleClickOnTheEditorRunsOnDblClick()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t WHERE id <= 3 ORDER BY id"));
        TkxDBGridV &g = f.grid;
        QStringList clicked;
        g.OnDblClick = [&] { clicked << g.SelectedField()->FieldName() + QString::number(f.id()); };
        click(g, 1, 0);
        QVERIFY(g.InplaceEditor());
        QTest::mouseDClick(g.InplaceEditor(), Qt::LeftButton, {}, g.InplaceEditor()->rect().center());
        QCOMPARE(clicked, QStringList{QStringLiteral("name1")});
        const QRect other = g.GetCellRect(2, 1);
        QTest::mousePress(g.viewport(), Qt::LeftButton, {}, other.center());
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, other.center());
        QVERIFY(g.InplaceEditor());
        QTest::mouseDClick(g.InplaceEditor(), Qt::LeftButton, {}, g.InplaceEditor()->rect().center());
        QCOMPARE(clicked, (QStringList{QStringLiteral("name1"), QStringLiteral("note2")}));
    }

    // ------------------------------------------------------------ input method

    // The editor takes the column's input method; a column without one brings
    // back what the grid had when it was first shown.
    void inputMethodPerColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<TImeMode>("gridMode");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("hints");
        QTest::newRow("disabled column") << 1 << imDisable << false << int(Qt::ImhNone);
        QTest::newRow("half-width alphabet column") << 2 << imSAlpha << true << int(Qt::ImhPreferLatin);
        QTest::newRow("hiragana column: no hint on this platform") << 3 << imHira << true << int(Qt::ImhNone);
        // The name is the column's; the mode, not set there, stays the grid's.
        QTest::newRow("column of its own name only") << 4 << imKata << true << int(Qt::ImhNone);
        QTest::newRow("column without one: the grid's first values") << 0 << imDontCare << true << int(Qt::ImhNone);
    }

    void inputMethodPerColumn()
    {
        QFETCH(int, column);
        QFETCH(TImeMode, gridMode);
        QFETCH(bool, enabled);
        QFETCH(int, hints);
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note, id AS k, name AS m FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        g.Columns().setState(TDBGridColumnsState::csCustomized);
        g.Columns()[1]->setImeMode(imDisable);
        g.Columns()[2]->setImeMode(imSAlpha);
        g.Columns()[3]->setImeMode(imHira);
        g.Columns()[4]->setImeName(QStringLiteral("Japanese"));
        g.setImeMode(imKata); // after the grid was shown: not what a column falls back to
        click(g, column == 0 ? 1 : 0, 0);
        click(g, column, 0);
        QCOMPARE(g.ImeMode(), gridMode);
        QCOMPARE(g.ImeName(), column == 4 ? QStringLiteral("Japanese") : QString());
        QVERIFY(g.InplaceEditor());
        QCOMPARE(g.InplaceEditor()->testAttribute(Qt::WA_InputMethodEnabled), enabled);
        QCOMPARE(int(g.InplaceEditor()->inputMethodHints()), hints);
    }

    void inputMethodFollowsTheFocus()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        QLineEdit other;
        other.show();
        g.Columns().setState(TDBGridColumnsState::csCustomized);
        g.Columns()[1]->setImeMode(imSAlpha);
        click(g, 1, 0);
        QCOMPARE(int(g.inputMethodHints()), int(Qt::ImhPreferLatin));
        // Away from the grid and its editor: the platform's default input method.
        other.activateWindow();
        other.setFocus();
        QTRY_VERIFY(other.hasFocus());
        QCOMPARE(int(g.inputMethodHints()), int(Qt::ImhNone));
        QCOMPARE(g.ImeMode(), imSAlpha);
        // Back into the grid from outside: the current column's again.
        g.setImeMode(imDontCare);
        g.activateWindow();
        g.setFocus();
        QTRY_VERIFY(g.hasFocus() || g.InplaceEditor()->hasFocus());
        QCOMPARE(g.ImeMode(), imSAlpha);
    }

    // Qt focuses a cell editor it finds open at a cell that becomes current;
    // the grid does so only while the keyboard is in the grid (a re-run that
    // finds its editor still open must not pull the keyboard out of the SQL
    // editor).
    void currentCellWithOpenEditorKeepsTheFocus()
    {
        struct Grid : TkxDBGridV
        {
            using TkxDBGridV::edit;
        };
        TkxQuery query;
        query.setConnection(m_conn.get());
        query.Open(QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        TkxDataSource source;
        source.setDataSet(&query);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit(&window);
        auto *grid = new Grid;
        Grid &g = *grid;
        layout->addWidget(other);
        layout->addWidget(grid);
        g.setDataSource(&source);
        window.resize(420, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(g.InplaceEditor());
        const QModelIndex cell = g.currentIndex();
        QVERIFY(g.isPersistentEditorOpen(cell));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        g.edit(cell, QAbstractItemView::CurrentChanged, nullptr);
        QVERIFY(other->hasFocus());
        g.setFocus();
        QTRY_VERIFY(g.hasFocus());
        g.edit(cell, QAbstractItemView::CurrentChanged, nullptr);
        QVERIFY(g.InplaceEditor()->hasFocus());
    }

    void compositionOpensTheEditor()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        TDBGridOptions o = g.Options();
        o.exclude(dgAlwaysShowEditor);
        g.setOptions(o);
        click(g, 1, 0);
        g.setEditorMode(false);
        QVERIFY(!g.EditorMode());
        QInputMethodEvent preedit(QStringLiteral("にほん"), {});
        QApplication::sendEvent(&g, &preedit);
        QVERIFY(g.EditorMode());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(g.InplaceEditor(), &commit);
        QVERIFY(g.InplaceEditor()->text().contains(QStringLiteral("日本")));
    }

    // ------------------------------------------------------------ drawing hooks

    void drawDataCellRunsForAutomaticColumns()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        QSet<QString> seen;
        int columnCalls = 0;
        QImage cell;
        g.OnDrawDataCell = [&](QPainter *p, const QRect &r, TkxField *field, bool highlighted) {
            seen.insert(field->FieldName() + QLatin1Char('@') + QString::number(g.DrawingRecord()));
            if (field->FieldName() == QStringLiteral("name") && g.DrawingRecord() == 1) {
                p->fillRect(r, Qt::white);
                field->setAlignment(Qt::AlignRight);
                g.DefaultDrawDataCell(p, r, field, highlighted);
                field->setAlignment(Qt::AlignLeft);
            }
        };
        g.OnDrawColumnCell = [&](QPainter *, const QRect &, int, TColumn *, bool) {
            ++columnCalls;
            QVERIFY(g.DrawingRecord() >= 0);
        };
        g.viewport()->repaint();
        const QImage img = g.viewport()->grab().toImage();
        QVERIFY(seen.contains(QStringLiteral("id@0")));
        QVERIFY(seen.contains(QStringLiteral("name@9")));
        QVERIFY(columnCalls > 0);
        QCOMPARE(g.DrawingRecord(), -1);
        // "n2" written right-aligned by the default drawing: ink in the right
        // half of the cell, none in the left half.
        const QRect r = g.GetCellRect(1, 1);
        auto inkIn = [&](int x0, int x1) {
            for (int x = x0; x < x1; ++x)
                for (int y = r.top() + 1; y < r.bottom(); ++y)
                    if (qGray(img.pixel(x, y)) < 128)
                        return true;
            return false;
        };
        QVERIFY(inkIn(r.center().x(), r.right() - 1));
        QVERIFY(!inkIn(r.left() + 1, r.center().x() - 10));

        // Customised columns: only the column hook runs.
        g.Columns().setState(TDBGridColumnsState::csCustomized);
        seen.clear();
        columnCalls = 0;
        g.viewport()->grab();
        QVERIFY(seen.isEmpty());
        QVERIFY(columnCalls > 0);
    }

    // A column hook's default drawing writes the column's field text of the
    // record being drawn, with the column's font and alignment.
    void defaultDrawColumnCellWritesTheFieldText()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        g.Columns().setState(TDBGridColumnsState::csCustomized);
        g.Columns()[1]->setAlignment(Qt::AlignRight);
        QImage hooked;
        g.OnDrawColumnCell = [&](QPainter *, const QRect &r, int dataColumn, TColumn *column, bool highlighted) {
            if (dataColumn == 1 && g.DrawingRecord() == 1)
                hooked = datagridtest::paintedCell(r.size(), [&](QPainter &p, const QRect &cell) {
                    g.DefaultDrawColumnCell(&p, cell, dataColumn, column, highlighted);
                });
        };
        g.viewport()->grab();
        QCOMPARE(hooked, datagridtest::paintedCell(hooked.size(), [&](QPainter &p, const QRect &cell) {
                     g.DrawCellText(&p, cell, g.Columns()[1], false, QStringLiteral("n2"));
                 }));
        QVERIFY(datagridtest::inkIn(hooked, hooked.width() / 2, hooked.width()));
        QVERIFY(!datagridtest::inkIn(hooked, 0, hooked.width() / 2 - 10));
    }

    // A cell the drawing hooks say they paint whole gets no default text
    // under it (here no hook paints it: it stays empty); the others keep it.
    void coveredCellsGetNoDefaultText()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"), false);
        TkxDBGridV &g = f.grid;
        QSet<int> asked;
        g.CoversCell = [&](int record, TGridItem *item) {
            asked.insert(record);
            return record == 1 && item->FieldName() == QStringLiteral("name");
        };
        g.viewport()->repaint();
        const QImage img = g.viewport()->grab().toImage();
        auto inked = [&](int dataColumn, int record) {
            const QRect r = g.GetCellRect(dataColumn, record);
            for (int x = r.left() + 1; x < r.right(); ++x)
                for (int y = r.top() + 1; y < r.bottom(); ++y)
                    if (qGray(img.pixel(x, y)) < 128)
                        return true;
            return false;
        };
        QVERIFY(!inked(1, 1));
        QVERIFY(inked(1, 2));
        QVERIFY(inked(0, 1));
        QVERIFY(asked.contains(0) && asked.contains(9));
    }

    // The first paint in a font writes the cells through the text layout; once
    // the font is learnt they go as glyphs: the page looks the same, titles,
    // right-aligned numbers and the highlighted current record included.
    void cellTextSameOnceFontLearnt()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note, id * 1.5 AS amount FROM tst_dbgrid.t ORDER BY id"),
                  false);
        TkxDBGridV &g = f.grid;
        QFont font = g.font();
        font.setPointSizeF(10.25); // a size no other test draws in
        g.setFont(font);
        g.setTitleFont(font);
        g.LayoutChanged();
        click(g, 1, 3);
        const QImage first = g.grab().toImage();
        QCoreApplication::processEvents();
        const QImage second = g.grab().toImage();
        QCOMPARE(second, first);
    }

    // The indicator column's sections: the pixels of a raised edge stroked
    // as lines (light top and left, dark bottom and right) over the fixed
    // colour, with the record's glyph.
    void indicatorSectionsAsStrokedEdges()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"), false);
        TkxDBGridV &g = f.grid;
        QHeaderView *ind = g.verticalHeader();
        ind->viewport()->repaint();
        const QImage actual = ind->viewport()->grab().toImage();
        QImage expected = actual;
        expected.fill(Qt::red);
        {
            QPainter p(&expected);
            p.fillRect(expected.rect(), ind->viewport()->palette().brush(ind->viewport()->backgroundRole()));
            const QPalette &pal = ind->palette();
            for (int row = 0; row < ind->count(); ++row) {
                const QRect r(0, ind->sectionViewportPosition(row), ind->viewport()->width(), ind->sectionSize(row));
                p.fillRect(r, g.FixedColor());
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(pal.color(QPalette::Dark));
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
                const TIndicatorGlyph glyph = g.IndicatorGlyph(row);
                if (glyph != igNone) {
                    const QPixmap pm = TkxDBGridV::IndicatorPixmap(glyph);
                    p.drawPixmap(r.right() - pm.width(), r.top() + (r.height() - pm.height()) / 2, pm);
                }
            }
        }
        QCOMPARE(actual, expected);
    }

    // The grid fills its lines itself: the same pixels as the table view's
    // own solid-pen lines (a second grid drawn with them), whole or in part.
    void gridLinesAsTableViewDrawsThem_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("scrollX");
        QTest::addColumn<bool>("headers");
        QTest::newRow("page") << 420 << 0 << true;
        QTest::newRow("scrolled sideways") << 150 << 37 << true;
        QTest::newRow("no titles, no indicator") << 420 << 0 << false;
    }

    void gridLinesAsTableViewDrawsThem()
    {
        QFETCH(int, width);
        QFETCH(int, scrollX);
        QFETCH(bool, headers);
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"), false);
        TkxDBGridV reference;
        reference.setGridStyle(Qt::SolidLine);
        for (TkxDBGridV *g : {&f.grid, &reference}) {
            TDBGridOptions o = f.grid.Options();
            if (!headers) {
                o.exclude(dgTitles);
                o.exclude(dgIndicator);
            }
            g->setOptions(o);
            g->setDataSource(&f.source);
            g->resize(width, f.grid.height());
            g->show();
            g->horizontalScrollBar()->setValue(scrollX);
        }
        QCOMPARE(f.grid.viewport()->grab().toImage(), reference.viewport()->grab().toImage());
        const QRegion part = QRegion(3, 5, 60, 30) + QRegion(40, 50, 9, 70);
        QImage mine(f.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QImage theirs = mine;
        mine.fill(Qt::red);
        theirs.fill(Qt::red);
        f.grid.viewport()->render(&mine, {}, part);
        reference.viewport()->render(&theirs, {}, part);
        QCOMPARE(mine, theirs);
    }

    // A cell whose colour the viewport's background already shows is not
    // filled again: the same cells as a grid filling every cell over a red
    // background (alternate rows keep their fill).
    void cellsOverViewportBackground_data()
    {
        QTest::addColumn<bool>("alternate");
        QTest::newRow("plain") << false;
        QTest::newRow("alternate rows") << true;
    }

    void cellsOverViewportBackground()
    {
        QFETCH(bool, alternate);
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgrid.t ORDER BY id"), false);
        f.grid.clearFocus();
        TkxDBGridV reference;
        QPalette red = reference.viewport()->palette();
        red.setColor(QPalette::Base, Qt::red);
        reference.viewport()->setPalette(red);
        reference.setColor(f.grid.Color());
        TDBGridOptions o = f.grid.Options();
        o.exclude(dgAlwaysShowEditor); // an editor in the red viewport would be red
        for (TkxDBGridV *g : {&f.grid, &reference}) {
            g->setAlternatingRowColors(alternate);
            g->setOptions(o);
            g->setDataSource(&f.source);
            g->resize(f.grid.size());
            g->show();
        }
        const QRect cells(0, 0, f.grid.horizontalHeader()->length(), f.grid.verticalHeader()->length());
        QCOMPARE(f.grid.viewport()->grab(cells).toImage(), reference.viewport()->grab(cells).toImage());
    }

    // The frame, copied from the edges kept of its first drawing: the pixels
    // the style draws on a table view's frame of the same size, before and
    // after a resize (another frame), on this grid and on a second one; with
    // both scroll bars, the corner between them too.
    void frameAsStyleDrawsIt_data()
    {
        QTest::addColumn<bool>("bothBars");
        QTest::newRow("one scroll bar") << false;
        QTest::newRow("both scroll bars") << true;
    }

    void frameAsStyleDrawsIt()
    {
        QFETCH(bool, bothBars);
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"), false);
        f.grid.clearFocus();
        TkxDBGridV second;
        second.setDataSource(&f.source);
        QTableView reference;
        QStandardItemModel model(100, 1);
        reference.setModel(&model);
        const Qt::ScrollBarPolicy policy = bothBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        for (QAbstractScrollArea *w : {static_cast<QAbstractScrollArea *>(&f.grid), static_cast<QAbstractScrollArea *>(&second),
                                       static_cast<QAbstractScrollArea *>(&reference)}) {
            w->setHorizontalScrollBarPolicy(policy);
            w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        const int fw = reference.frameWidth();
        QVERIFY(fw > 0);
        QCOMPARE(f.grid.frameWidth(), fw);
        // The frame and the corner: everything else inside painted over.
        const auto edges = [fw](QAbstractScrollArea &w) {
            QImage img = w.grab().toImage();
            QRegion inside(QRect(QPoint(0, 0), w.size()).adjusted(fw, fw, -fw, -fw));
            if (w.horizontalScrollBar()->isVisible() && w.verticalScrollBar()->isVisible())
                inside -= QRect(QPoint(w.verticalScrollBar()->parentWidget()->x(), w.horizontalScrollBar()->parentWidget()->y()),
                                QSize(w.verticalScrollBar()->width(), w.horizontalScrollBar()->height()));
            QPainter p(&img);
            for (const QRect &r : inside)
                p.fillRect(r, Qt::green);
            return img;
        };
        for (const QSize size : {f.grid.size(), f.grid.size() + QSize(37, 11)}) {
            for (QWidget *w : {static_cast<QWidget *>(&f.grid), static_cast<QWidget *>(&second), static_cast<QWidget *>(&reference)}) {
                w->resize(size);
                w->show();
            }
            QCOMPARE(f.grid.horizontalScrollBar()->isVisible(), bothBars);
            QCOMPARE(reference.horizontalScrollBar()->isVisible(), bothBars);
            const QImage expected = edges(reference);
            QCOMPARE(edges(f.grid), expected);
            QCOMPARE(edges(second), expected);
        }
    }

    // Title backgrounds reach the style in a palette kept from paint to paint
    // (the style keeps drawn sections by the palette's cache key): the same
    // key on every paint of a section, with the title's colour.
    void titleBackgroundPaletteKept()
    {
        struct Recorder : QProxyStyle
        {
            using QProxyStyle::QProxyStyle;
            mutable std::vector<std::pair<qint64, QColor>> seen;
            void drawControl(ControlElement e, const QStyleOption *o, QPainter *p, const QWidget *w) const override
            {
                if (e == CE_Header)
                    seen.emplace_back(o->palette.cacheKey(), o->palette.color(QPalette::Button));
                QProxyStyle::drawControl(e, o, p, w);
            }
        };
        Recorder style(QApplication::style()->name());
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"), false);
        f.grid.Columns()[1]->Title()->setColor(QColor(0x40, 0xc0, 0x80));
        QWidget *titles = f.grid.horizontalHeader()->viewport();
        f.grid.horizontalHeader()->setStyle(&style);
        titles->grab();
        const auto first = style.seen;
        style.seen.clear();
        titles->grab();
        QCOMPARE(first.size(), size_t(2));
        QVERIFY(style.seen == first);
        QCOMPARE(first[0].second, f.grid.palette().color(QPalette::Button));
        QCOMPARE(first[1].second, QColor(0x40, 0xc0, 0x80));
        f.grid.horizontalHeader()->setStyle(nullptr);
    }

    // ------------------------------------------------------------ timed scroll

    // Holding the button and leaving the rows below (above) moves to the
    // record after the last shown (before the first shown), step by step on
    // a timer, until the button is released.
    void timedScroll()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t ORDER BY id"));
        TkxDBGridV &g = f.grid;
        const int shown = g.VisibleRowCount();
        QVERIFY(shown >= 5);
        const QRect cell = g.GetCellRect(1, 2);
        QTest::mousePress(g.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(f.id(), 3);
        QTest::mouseMove(g.viewport(), QPoint(cell.center().x(), g.viewport()->height() + 20));
        QTRY_VERIFY(g.TopRecord() >= 2);
        QVERIFY(f.id() >= shown + 2);
        QCOMPARE(f.id(), g.TopRecord() + shown); // the last shown
        QTest::mouseMove(g.viewport(), QPoint(cell.center().x(), -20));
        const int top = g.TopRecord();
        QTRY_VERIFY(g.TopRecord() < top);
        QCOMPARE(f.id(), g.TopRecord() + 1); // the first shown
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), -20));
        // A step the released button left running would have come.
        const int stopped = g.TopRecord();
        QVERIFY(kxtest::passTimer(TkxCustomDBGrid::TimedScrollInterval));
        QCOMPARE(g.TopRecord(), stopped);
        // Inside the rows nothing scrolls.
        QTest::mousePress(g.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseMove(g.viewport(), cell.center() + QPoint(0, 3));
        const int still = g.TopRecord();
        QVERIFY(kxtest::passTimer(TkxCustomDBGrid::TimedScrollInterval));
        QCOMPARE(g.TopRecord(), still);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The move to the last record reads the rest of a result that waits at
    // the server without a local wait: the key returns at once with the grid
    // reading, another window takes its typing, Escape stops only this read
    // (the records read stay, the last of them current, the session free),
    // and without it the last record comes once the server sends it. Should
    // a local wait begin, the gate opens, so the checks fail, not hang.
    void lastRecordReadWithoutALocalWait_data()
    {
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("Ctrl+End") << false;
        QTest::newRow("scroll bar to its end") << true;
    }

    void lastRecordReadWithoutALocalWait()
    {
        QFETCH(bool, scrollBar);
        QWidget other;
        auto *edit = new QLineEdit(&other);
        other.show();
        for (const bool escape : {true, false}) {
            kxtest::ServerGate gate;
            Fixture f(m_conn.get(),
                      QStringLiteral("SELECT g AS id FROM generate_series(1, 3000) g WHERE g < 2500 OR ")
                          + gate.condition(),
                      false);
            QVERIFY(!f.query.FetchedAll());
            QList<int> told; // the progress: the records held, then -1 at the end
            f.grid.OnReadProgress = [&told](int records) { told << records; };
            const auto opener = kxtest::whenTrue([this] { return m_conn->Waiting(); }, [&gate] { gate.open(); });
            if (scrollBar)
                f.grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            else
                press(f.grid, Qt::Key_End, Qt::ControlModifier);
            QVERIFY(gate.closed());
            QVERIFY(f.grid.ReadingToEnd());
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("ab"));
            QCOMPARE(edit->text(), QStringLiteral("ab"));
            // Held at the gate, the progress comes to the records the read
            // holds, not the count told before its rows came.
            QTRY_VERIFY_WITH_TIMEOUT(told.last() == f.query.RecordCount() && told.last() > told.first(), 30000);
            if (escape) {
                press(f.grid, Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!f.grid.ReadingToEnd(), 30000);
                QVERIFY(gate.closed());
                QVERIFY(f.query.FetchedAll());
                QVERIFY(f.query.RecordCount() < 2500);
                QCOMPARE(f.query.RecNo(), f.query.RecordCount());
                QCOMPARE(f.id(), f.query.RecordCount());
                QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
                gate.open();
            } else {
                gate.open();
                QTRY_VERIFY_WITH_TIMEOUT(!f.grid.ReadingToEnd(), 30000);
                QCOMPARE(f.query.RecordCount(), 3000);
                QCOMPARE(f.query.RecNo(), 3000);
                QCOMPARE(f.id(), 3000);
            }
            QVERIFY(f.query.RecNo() - 1 >= f.grid.TopRecord());
            QCOMPARE(f.grid.verticalScrollBar()->value(), f.query.RecNo());
            QVERIFY(told.size() >= 2);
            QVERIFY(told.first() > 0);
            QCOMPARE(told.last(), -1);
            QVERIFY(!f.query.ControlsDisabled());
        }
    }

    // Moves past the records held read the next ones without a local wait.
    void movePastHeldRecordsWithoutALocalWait_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("PageDown") << int(Qt::Key_PageDown);
        QTest::newRow("scroll bar line down") << int(QAbstractSlider::SliderSingleStepAdd);
        QTest::newRow("scroll bar page down") << int(QAbstractSlider::SliderPageStepAdd);
    }

    void movePastHeldRecordsWithoutALocalWait()
    {
        QFETCH(int, action);
        CheckMovePastHeldRecords<Fixture, TkxDBGridV>(*m_conn, [action](TkxDBGridV &g) {
            const int rows = g.VisibleRowCount();
            const int line = g.TopRecord() + rows + 1;
            switch (action) {
            case Qt::Key_Down: press(g, Qt::Key_Down); return 51;
            case Qt::Key_PageDown: press(g, Qt::Key_PageDown); return 50 + rows;
            case QAbstractSlider::SliderSingleStepAdd: g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return line;
            default: g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); return 50 + rows;
            }
        });
    }

    // Moving off an edited record posts it without a local wait: the grid is
    // busy and refuses a further move, another window takes its typing,
    // Escape cancels only that post (the record stays edited, on its
    // values), and once the post is in, the move it was made by follows.
    void postOnLeavingARecordWithoutALocalWait()
    {
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_dbgrid.t SET name = 'n' || id WHERE id <= 4"));
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t WHERE id <= 4 ORDER BY id"));
        TkxDBGridV &g = f.grid;
        QWidget other;
        auto *edit = new QLineEdit(&other);
        other.show();
        click(g, 1, 0);
        const auto checker = kxtest::openSuperConnection();
        auto storedName = [&] {
            return checker->ExecSQLScalar(QStringLiteral("SELECT name FROM tst_dbgrid.t WHERE id = 1")).toString();
        };
        kxtest::CheckLoadBehindHeldSession(
            *m_conn,
            [&] {
                g.InplaceEditor()->selectAll();
                type(g.InplaceEditor(), QStringLiteral("held"));
                press(*g.InplaceEditor(), Qt::Key_Down);
                press(*g.InplaceEditor(), Qt::Key_Down); // refused while the post runs
                press(g, Qt::Key_Down);
            },
            [&] { return g.EditRunning(); }, g.InplaceEditor(), {edit},
            [&] {
                QCOMPARE(f.query.State(), dsEdit);
                QCOMPARE(f.id(), 1);
                QCOMPARE(f.query.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("held"));
                QCOMPARE(storedName(), QStringLiteral("n1"));
            },
            [&] {
                QCOMPARE(f.query.State(), dsBrowse);
                QCOMPARE(f.id(), 2);
                QCOMPARE(storedName(), QStringLiteral("held"));
            });
    }

    // A post the server refuses leaves the record edited where it is, with
    // the server's message shown.
    void refusedPostKeepsTheRecordEdited()
    {
        kxtest::execAsSuper(QStringLiteral("DROP TRIGGER IF EXISTS held ON tst_dbgrid.w; TRUNCATE tst_dbgrid.w;"
                                           "INSERT INTO tst_dbgrid.w VALUES ('a', 1), ('b', 2)"));
        TkxScriptedPresenter presenter;
        TkxPresenterScope scope(&presenter);
        Fixture f(m_conn.get(), QStringLiteral("SELECT a, id FROM tst_dbgrid.w ORDER BY id"));
        TkxDBGridV &g = f.grid;
        click(g, 0, 0);
        type(g.InplaceEditor(), QStringLiteral("bad"));
        press(*g.InplaceEditor(), Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(presenter.messages.size(), 1);
        QVERIFY2(presenter.messages.at(0).text.contains(QStringLiteral("not_bad")), qPrintable(presenter.messages.at(0).text));
        QCOMPARE(f.query.State(), dsEdit);
        QCOMPARE(f.id(), 1);
        QCOMPARE(f.query.FieldByName(QStringLiteral("a")).AsString(), QStringLiteral("bad"));
        QCOMPARE(g.IndicatorGlyph(0), igEdit);
        // Mended, the record goes on the next move.
        g.InplaceEditor()->selectAll();
        type(g.InplaceEditor(), QStringLiteral("good"));
        press(*g.InplaceEditor(), Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(f.id(), 2);
        QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT a FROM tst_dbgrid.w WHERE id = 1")).toString(),
                 QStringLiteral("good"));
        QCOMPARE(presenter.messages.size(), 1);
    }

    void pasteAndDeleteStopBetweenRecords_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("escape");
        QTest::newRow("paste, Escape at the second record") << true << true;
        QTest::newRow("paste to the end") << true << false;
        QTest::newRow("delete, Escape at the second record") << false << true;
        QTest::newRow("delete to the end") << false << false;
    }

    // Paste and delete write one record after the other without a local
    // wait, here held at the server on the second one: the grid is busy,
    // another window takes its typing; Escape stops there, the records
    // written before staying written.
    void pasteAndDeleteStopBetweenRecords()
    {
        QFETCH(bool, paste);
        QFETCH(bool, escape);
        kxtest::ServerGate gate;
        kxtest::execAsSuper(
            QStringLiteral("TRUNCATE tst_dbgrid.w; DROP TRIGGER IF EXISTS held ON tst_dbgrid.w;%1"
                           "CREATE OR REPLACE FUNCTION tst_dbgrid.held() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF coalesce(NEW.a, OLD.a) = 'second' THEN PERFORM 1 WHERE %2; END IF; "
                           "RETURN coalesce(NEW, OLD); END $$;"
                           "CREATE TRIGGER held BEFORE %3 ON tst_dbgrid.w FOR EACH ROW EXECUTE FUNCTION tst_dbgrid.held();")
                .arg(paste ? QString() : QStringLiteral("INSERT INTO tst_dbgrid.w VALUES ('first', 1), ('second', 2), ('third', 3);"),
                     gate.condition(), paste ? QStringLiteral("INSERT") : QStringLiteral("DELETE")));
        Fixture f(m_conn.get(), QStringLiteral("SELECT a, id FROM tst_dbgrid.w ORDER BY id"));
        TkxDBGridV &g = f.grid;
        const auto checker = kxtest::openSuperConnection();
        auto storedRows = [&] {
            return checker->ExecSQLScalar(QStringLiteral("SELECT string_agg(a, '|' ORDER BY id) FROM tst_dbgrid.w")).toString();
        };
        QWidget other;
        auto *edit = new QLineEdit(&other);
        other.show();
        // A local wait would open the gate (and fail the checks below).
        const auto opener = kxtest::whenTrue([this] { return m_conn->Waiting(); }, [&gate] { gate.open(); });
        if (paste) {
            click(g, 0, 0);
            QVERIFY(g.PasteRecords(QStringLiteral("first\t1\r\nsecond\t2\r\nthird\t3\r\n")));
        } else {
            f.grid.ConfirmDelete = [](const QString &) { return true; };
            clickIndicator(g, 0);
            click(g, 0, 2, Qt::ShiftModifier);
            QCOMPARE(g.SelectedRows().Count(), 3);
            press(g, Qt::Key_Delete, Qt::ControlModifier);
        }
        QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
        QVERIFY(g.EditRunning());
        QVERIFY(kxtest::TypingArrives(edit));
        press(g, Qt::Key_Up); // refused
        QCOMPARE(storedRows(), paste ? QStringLiteral("first") : QStringLiteral("first|second"));
        if (escape) {
            press(g, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
            QVERIFY(gate.closed());
            gate.open();
        } else {
            gate.open();
            QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        }
        if (paste) {
            QCOMPARE(storedRows(), escape ? QStringLiteral("first") : QStringLiteral("first|second|third"));
            QCOMPARE(f.query.State(), dsInsert);
            // Stopped: the second record stays new with its values; else one empty record follows.
            QCOMPARE(f.query.FieldByName(QStringLiteral("a")).AsString(), escape ? QStringLiteral("second") : QString());
            QCOMPARE(f.query.RecordCount(), escape ? 2 : 4);
        } else {
            QCOMPARE(storedRows(), escape ? QStringLiteral("first|second") : QString());
            QCOMPARE(f.query.RecordCount(), escape ? 2 : 0);
            QCOMPARE(g.SelectedRows().Count(), escape ? 2 : 0);
        }
        QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    }

    // A grid grown past the records held asks for the rest without a local wait.
    void recordsInViewComeWithoutALocalWait()
    {
        CheckRecordsInViewArrive<Fixture, TkxDBGridV>(
            *m_conn,
            [](TkxDBGridV &g) { g.resize(420, g.horizontalHeader()->height() + 150 * g.DefaultRowHeight()); },
            [](const TkxDBGridV &g) { return g.model()->rowCount(); }, &TkxDBGridV::VisibleRowCount,
            &TkxDBGridV::TopRecord);
    }

    void deleteAsks()
    {
        kxtest::execAsSuper(QStringLiteral("INSERT INTO tst_dbgrid.t (id, name) VALUES (201, 'a'), (202, 'b'), (203, 'c') ON CONFLICT DO NOTHING"));
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgrid.t WHERE id > 200 ORDER BY id"));
        QStringList asked;
        bool answer = false;
        f.grid.ConfirmDelete = [&](const QString &q) {
            asked << q;
            return answer;
        };
        press(f.grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(asked.value(0), QStringLiteral("レコードを削除しますか？"));
        QCOMPARE(f.query.RecordCount(), 3);
        clickIndicator(f.grid, 0);
        click(f.grid, 0, 2, Qt::ShiftModifier);
        answer = true;
        press(f.grid, Qt::Key_Delete, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!f.grid.EditRunning(), 30000);
        QCOMPARE(asked.value(1), QStringLiteral("選択されたレコードをすべて削除してよいですか？"));
        QCOMPARE(f.query.RecordCount(), 0);
        QCOMPARE(stored(QStringLiteral("id > 200")), QString());
    }

    // ------------------------------------------------------------ clipboard

    void clipboardValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("copied");
        QTest::newRow("plain") << "abc " << "abc ";
        QTest::newRow("CR LF") << "a\r\nb" << "\"a\nb\"";
        QTest::newRow("lone CR") << "a\rb" << "\"a\nb\"";
        QTest::newRow("quote only") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("tab") << "a\tb" << "\"a\tb\"";
        QTest::newRow("empty") << "" << "";
    }

    void clipboardValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, copied);
        QCOMPARE(KxGridClipboardValue(value), copied);
    }

    void parsePaste_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("two words, no line end") << "a\tb" << Lines{{"a", "b"}};
        QTest::newRow("two lines") << "a\tb\r\nc\td\r\n" << Lines{{"a", "b"}, {"c", "d"}};
        QTest::newRow("quoted line break") << "\"x\ny\"\tz\r\n" << Lines{{"x\ny", "z"}};
        QTest::newRow("quote and TAB inside") << "\"a\"\"\tb\"\tc" << Lines{{"a\"\tb", "c"}};
        QTest::newRow("doubled quote then line end") << "\"a\"\"\r\nb\"\r\n" << Lines{{"a\"\r\nb"}};
        QTest::newRow("text after closing quote dropped") << "\"a\"xx\tb" << Lines{{"a", "b"}};
        QTest::newRow("empty values") << "\t\r\n" << Lines{{"", ""}};
        QTest::newRow("never closed") << "\"abc\tdef" << Lines{{"abc\tdef"}};
    }

    void parsePaste()
    {
        QFETCH(QString, text);
        QFETCH(Lines, lines);
        QCOMPARE(KxGridParsePaste(text), lines);
    }

    void pasteDecides()
    {
        QVERIFY(KxGridPasteMakesRecords(QStringLiteral("a\tb")));
        QVERIFY(KxGridPasteMakesRecords(QStringLiteral("a\r\nb")));
        QVERIFY(!KxGridPasteMakesRecords(QStringLiteral("a\nb")));
        QVERIFY(!KxGridPasteMakesRecords(QStringLiteral("word")));
    }

    // Copy of selected records and a paste of the same text make the same
    // values, quotes, TAB and line breaks included.
    void copyAndPasteBack()
    {
        kxtest::execAsSuper(QStringLiteral(
            "TRUNCATE tst_dbgrid.p; SELECT setval('tst_dbgrid.p_id_seq', 100); INSERT INTO tst_dbgrid.p (a, b, c, id) VALUES "
            "('x', E'two\\r\\nlines', 'q\"t', 1), (NULL, E'tab\\there', '', 2), ('z', 'plain', E'\"\\t\"', 3)"));
        Fixture f(m_conn.get(), QStringLiteral("SELECT a, b, c, id FROM tst_dbgrid.p ORDER BY id"));
        TkxDBGridV &g = f.grid;

        // No selection: the current cell, raw.
        click(g, 1, 0);
        g.CopyToClipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two\r\nlines"));

        clickIndicator(g, 0);
        QCOMPARE(g.SelectionText(), QStringLiteral("x\t\"two\nlines\"\t\"q\"\"t\"\t1"));
        click(g, 0, 2, Qt::ShiftModifier);
        TkxDBGridV::setWholeRecordMode(false);
        g.setColStart(1);
        g.setColEnd(2);
        QCOMPARE(g.SelectionText(), QStringLiteral("\"two\nlines\"\t\"q\"\"t\"\r\n"
                                                   "\"tab\there\"\t\r\n"
                                                   "plain\t\"\"\"\t\"\"\"\r\n"));
        g.setColEnd(1);
        QCOMPARE(g.SelectionText().count(QLatin1Char('\t')), 1); // the one inside a value
        QCOMPARE(f.id(), 3); // copy goes back to the current record

        // Paste the three records back as new ones (the key column last gets new values).
        TkxDBGridV::setWholeRecordMode(true);
        const QString copied = g.SelectionText().replace(QRegularExpression(QStringLiteral("\t[0-9]+\r\n")), QStringLiteral("\r\n"));
        click(g, 0, 0);
        QVERIFY(g.CanEditModify());
        QVERIFY(g.PasteRecords(copied));
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(f.query.State(), dsInsert); // one empty record remains
        f.query.Cancel();
        const QString got = m_conn->ExecSQLScalar(QStringLiteral(
            "SELECT string_agg(coalesce(a, '∅') || '|' || b || '|' || c, ';' ORDER BY id) FROM tst_dbgrid.p WHERE id > 3")).toString();
        QCOMPARE(got, QStringLiteral("x|two\nlines|q\"t;|tab\there|;z|plain|\"\t\""));
        QVERIFY(!g.PasteRecords(QStringLiteral("single")));
    }
};

QTEST_MAIN(TestDbGrid)
#include "tst_dbgrid.moc"
