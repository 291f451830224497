// The transposed grid offscreen over data sets of the test cluster: layout
// (rows and columns exchanged, title column width, shared record-column
// width), the key table, mouse selection with its differences from the
// record grid, the wheel, editing through the shared editor, and the copy.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "controls/datagridtest.h"

#include "controls/kxdbgridh.h"
#include "controls/kxstringgrid.h"
#include "core/uihelpers.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"

#include <QClipboard>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

using namespace datagridtest;

class TestDbGridH : public QObject
{
    Q_OBJECT

    std::unique_ptr<TkxConnection> m_conn;

    // A grid showing a query, wide enough for five records.
    struct Fixture : datagridtest::GridOnQuery<TkxDBGridH>
    {
        Fixture(TkxConnection *conn, const QString &sql, bool editable = true) : GridOnQuery(conn, sql, editable)
        {
            show(grid.verticalHeader()->width() + 5 * grid.DefaultColWidth() + 2 * grid.frameWidth()
                     + grid.verticalScrollBar()->sizeHint().width() + 10,
                 300);
        }
    };

    static void click(TkxDBGridH &g, int record, int dataRow, Qt::KeyboardModifiers m = Qt::NoModifier,
                      Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(g.viewport(), b, m, g.GetCellRect(record, dataRow).center());
    }

    static void clickIndicator(TkxDBGridH &g, int record, Qt::KeyboardModifiers m = Qt::NoModifier,
                               Qt::MouseButton b = Qt::LeftButton, int y = 5)
    {
        const QRect r = g.GetCellRect(record, 0);
        QTest::mouseClick(g.horizontalHeader()->viewport(), b, m, QPoint(r.center().x(), y));
    }

    QString stored(const QString &where) { return storedNames(*m_conn, QStringLiteral("tst_dbgridh.t"), where); }

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        m_conn = OpenTestSchema(
            QStringLiteral("tst_dbgridh"),
            QStringLiteral(
                "CREATE TABLE tst_dbgridh.t (id serial PRIMARY KEY, name varchar(20), note text, data bytea);"
                "INSERT INTO tst_dbgridh.t (id, name, note, data) SELECT g, 'n' || g, 'note ' || g, 'x'::bytea FROM generate_series(1, 100) g;"
                "UPDATE tst_dbgridh.t SET name = NULL, note = NULL, data = NULL WHERE id = 2;"
                "SELECT setval('tst_dbgridh.t_id_seq', 1000);"));
    }

    void cleanupTestCase() { DropTestSchema(m_conn, QStringLiteral("tst_dbgridh")); }

    void init()
    {
        TkxDBGridH::setWholeRecordMode(false);
        TkxDBGridV::setWholeRecordMode(false);
        // Moves made outside an input event read the keys held now, which
        // the last synthesized key event set.
        QWidget w;
        QKeyEvent up(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        QApplication::sendEvent(&w, &up);
        QCOMPARE(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
        kxtest::execAsSuper(QStringLiteral("UPDATE tst_dbgridh.t SET name = 'n' || id WHERE id <> 2"));
    }

    // The program's display settings: both data grids take the data font,
    // fixed pitch, the transposed one its record-column width; a definition
    // window's string grid only its editing mode.
    void displayOptions()
    {
        const TkxOption saved = AppOption;
        AppOption.DataFontName = QStringLiteral("Noto Sans Mono CJK JP");
        AppOption.DataFontSize = 13;
        AppOption.DataColWidthH = 5;
        TkxDBGridV v;
        TkxDBGridH h;
        TkxStringGrid s;
        s.setGridMode(geNormal);
        const QFont stringFont = s.font();
        for (QWidget *w : {static_cast<QWidget *>(&v), static_cast<QWidget *>(&h), static_cast<QWidget *>(&s)})
            ApplyControlOptions(w);
        AppOption = saved;
        for (const QFont &f : {v.font(), h.font()}) {
            QCOMPARE(f.family(), QStringLiteral("Noto Sans Mono CJK JP"));
            QCOMPARE(f.pointSize(), 13);
            QVERIFY(f.fixedPitch());
        }
        QCOMPARE(h.DefaultColWidth(), QFontMetrics(h.font()).horizontalAdvance(QStringLiteral("AAAAA")));
        QCOMPARE(s.GridMode(), geAccess);
        QCOMPARE(s.font(), stringFont);
    }

    // ------------------------------------------------------------ layout

    void layout()
    {
        {
            TkxDBGridH g;
            g.resize(300, 200);
            g.show();
            // Without data: one blank record column, no field rows.
            QCOMPARE(g.ColCount(), 2);
            QCOMPARE(g.Rows().Count(), 1);
            QCOMPARE(g.GetColWidth(0), 64);
        }
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t WHERE id <= 2 ORDER BY id"));
        TkxDBGridH &g = f.grid;
        QCOMPARE(g.RowCount(), 4);    // indicator row and three field rows
        QCOMPARE(g.ColCount(), 3);    // title column and one column per record
        QCOMPARE(g.model()->columnCount(), 2);
        QCOMPARE(g.RecordOfColumn(0), 0); // the first record in grid column 1
        QCOMPARE(g.model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("name"));
        QCOMPARE(g.model()->data(g.model()->index(1, 0)).toString(), QStringLiteral("n1"));
        QCOMPARE(g.GetColWidth(0), 64);
        QCOMPARE(g.GetColWidth(1), 64);
        QCOMPARE(g.horizontalHeader()->height(), QFontMetrics(g.TitleFont()).height() + 4);

        // Resizing one record column gives every record column its width.
        g.horizontalHeader()->resizeSection(1, 120);
        QCOMPARE(g.DefaultColWidth(), 120);
        QCOMPARE(g.GetColWidth(1), 120);
        QCOMPARE(g.GetColWidth(2), 120);

        // A long caption widens the title column to its width plus 4.
        const QString caption = QStringLiteral("とても長いフィールドの見出しです");
        f.query.FieldByName(QStringLiteral("note")).setDisplayLabel(caption);
        g.LayoutChanged();
        QCOMPARE(g.GetColWidth(0), QFontMetrics(g.font()).horizontalAdvance(caption) + 4);

        // Customised rows: one stored row per field; a hidden row keeps its
        // grid row but does not show, and no move lands on it.
        g.Rows().setState(TDBGridColumnsState::csCustomized);
        QCOMPARE(g.Rows().Count(), 3);
        QCOMPARE(g.Rows().State(), TDBGridColumnsState::csCustomized);
        g.Rows()[1]->setVisible(false);
        QCOMPARE(g.RowCount(), 4);
        QVERIFY(g.isRowHidden(1));
        g.setSelectedIndex(0);
        press(g, Qt::Key_Down);
        QCOMPARE(g.SelectedIndex(), 2);
        press(g, Qt::Key_Up);
        QCOMPARE(g.SelectedIndex(), 0);
        // Hiding the current row moves to the next one that shows.
        g.Rows()[0]->setVisible(false);
        QCOMPARE(g.SelectedIndex(), 2);

        // One row's colour repaints that row only: no new layout (the
        // editor stays), the height stays.
        TDBGridInplaceEdit *editor = g.InplaceEditor();
        QVERIFY(editor);
        const int height = g.rowHeight(2);
        g.Rows()[2]->setColor(Qt::yellow);
        QCOMPARE(g.InplaceEditor(), editor);
        QCOMPARE(g.rowHeight(2), height);
        QVERIFY(g.Rows()[2]->AssignedValues().contains(cvColor));
    }

    // Hidden on purpose, the grid follows the data set with its field rows
    // only; a record-column width given meanwhile applies when it is shown.
    void hiddenGridLaysOutWhenShown()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        g.setVisible(false);
        f.query.Close();
        f.query.Open(QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        f.query.MoveBy(2);
        g.setDefaultColWidth(90);
        QCOMPARE(g.Rows().Count(), 3);
        QVERIFY(g.ViewOwed());
        QCOMPARE(g.model()->rowCount(), 0);
        QVERIFY(!g.InplaceEditor());
        g.setVisible(true);
        QVERIFY(!g.ViewOwed());
        QCOMPARE(g.RowCount(), 4);
        QVERIFY(g.ColCount() >= 3);
        QCOMPARE(g.DefaultColWidth(), 90);
        QCOMPARE(g.GetColWidth(1), 90);
        QCOMPARE(g.RecordOfColumn(g.currentIndex().column()), 2);
        QVERIFY(g.InplaceEditor());
        QCOMPARE(g.InplaceEditor()->text(), QStringLiteral("3"));
        QCOMPARE(g.model()->data(g.currentIndex().siblingAtRow(1)).toString(), QStringLiteral("n3"));
    }

    // Sampled pixels: the highlight of selected records within the field
    // range, and the indicator glyphs turned for the indicator row.
    void drawing()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        clickIndicator(g, 2);                        // selects record 3
        clickIndicator(g, 4, Qt::ControlModifier);   // and record 5, now current
        QCOMPARE(g.SelectedRows().Count(), 2);
        QCOMPARE(f.id(), 5);
        g.setRowStart(2);
        g.setRowEnd(2);
        TkxDBGridH::setWholeRecordMode(false);
        g.viewport()->repaint();
        const QImage img = g.viewport()->grab().toImage();
        const QColor hl = g.palette().color(QPalette::Highlight);
        auto px = [&](const QImage &from, int rec, int row) {
            const QRect r = g.GetCellRect(rec, row);
            return QColor(from.pixel(r.right() - 2, r.top() + 2));
        };
        QCOMPARE(px(img, 2, 2), hl);   // selected record, in the field range
        QVERIFY(px(img, 2, 1) != hl);  // selected record, outside the range
        QVERIFY(px(img, 1, 2) != hl);  // not selected
        TkxDBGridH::setWholeRecordMode(true);
        g.viewport()->repaint();
        QCOMPARE(px(g.viewport()->grab().toImage(), 2, 0), hl);

        QCOMPARE(g.IndicatorGlyph(4), igMultiArrow);
        QCOMPARE(g.IndicatorGlyph(2), igMultiDot);
        QCOMPARE(g.IndicatorGlyph(1), igNone);
        g.SelectedRows().Clear();
        QCOMPARE(g.IndicatorGlyph(4), igArrow);
        QHeaderView *ind = g.horizontalHeader();
        ind->viewport()->repaint();
        const QImage glyphs = ind->viewport()->grab().toImage();
        // The arrow points down: its top line is wide, the next narrower.
        const int x0 = ind->sectionViewportPosition(4) + 1;
        const int y0 = (ind->height() - 6) / 2;
        auto black = [&](int gx, int gy) { return QColor(glyphs.pixel(x0 + gx, y0 + gy)) == QColor(Qt::black); };
        QVERIFY(black(1, 0));
        QVERIFY(black(9, 0));
        QVERIFY(!black(1, 1));
        QVERIFY(black(5, 4));
        f.query.Edit();
        QCOMPARE(g.IndicatorGlyph(4), igEdit);
        f.query.Cancel();
    }

    // A row hook's default drawing writes the row's field text of the record
    // being drawn, with the row's font and alignment.
    void defaultDrawRowCellWritesTheFieldText()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        g.Rows().setState(TDBGridColumnsState::csCustomized);
        g.Rows()[1]->setAlignment(Qt::AlignRight);
        QImage hooked;
        g.OnDrawRowCell = [&](QPainter *, const QRect &r, int dataRow, TRow *row, bool highlighted) {
            if (dataRow == 1 && g.DrawingRecord() == 2)
                hooked = paintedCell(r.size(), [&](QPainter &p, const QRect &cell) {
                    g.DefaultDrawRowCell(&p, cell, dataRow, row, highlighted);
                });
        };
        g.viewport()->grab();
        QCOMPARE(hooked, paintedCell(hooked.size(), [&](QPainter &p, const QRect &cell) {
                     g.DrawCellText(&p, cell, g.Rows()[1], false, QStringLiteral("n3"));
                 }));
        QVERIFY(inkIn(hooked, hooked.width() / 2, hooked.width()));
    }

    // The grid's row move: the row takes its new place and OnRowMoved tells
    // the old and the new data row; a move outside the rows does nothing.
    void rowMoveFiresOnRowMoved()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        g.Rows().setState(TDBGridColumnsState::csCustomized);
        QList<QPair<int, int>> moves;
        g.OnRowMoved = [&](int from, int to) { moves.append({from, to}); };
        g.MoveRow(0, 2);
        QCOMPARE(g.Rows()[2]->FieldName(), QStringLiteral("id"));
        QCOMPARE(g.Rows()[0]->FieldName(), QStringLiteral("name"));
        g.MoveRow(0, 3);
        g.MoveRow(1, 1);
        QCOMPARE(moves, (QList<QPair<int, int>>{{0, 2}}));
    }

    // The transposed grid grown past the records held asks for the rest
    // without a local wait.
    void recordsInViewComeWithoutALocalWait()
    {
        CheckRecordsInViewArrive<Fixture, TkxDBGridH>(
            *m_conn, [](TkxDBGridH &g) { g.resize(g.verticalHeader()->width() + 150 * g.DefaultColWidth(), 300); },
            [](const TkxDBGridH &g) { return g.model()->columnCount(); }, &TkxDBGridH::VisibleColCount,
            &TkxDBGridH::LeftRecord);
    }

    // Moves past the records held read the next ones without a local wait.
    void movePastHeldRecordsWithoutALocalWait_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Right") << int(Qt::Key_Right);
        QTest::newRow("PageDown") << int(Qt::Key_PageDown);
    }

    void movePastHeldRecordsWithoutALocalWait()
    {
        QFETCH(int, key);
        CheckMovePastHeldRecords<Fixture, TkxDBGridH>(*m_conn, [key](TkxDBGridH &g) {
            const int to = key == Qt::Key_Right ? 51 : 50 + g.VisibleColCount();
            press(g, key);
            return to;
        });
    }

    // ------------------------------------------------------------ keys

    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("expectRecNo"); // -1: a page of columns on; -2: last shown
        QTest::addColumn<int>("expectRow");
        QTest::addColumn<int>("expectSelected");
        QTest::addColumn<bool>("expectWhole");
        // Before each key: record 3, field row 1, record 3 selected.
        QTest::newRow("Right: next record") << int(Qt::Key_Right) << 0 << 4 << 1 << 1 << false;
        QTest::newRow("Left: previous record") << int(Qt::Key_Left) << 0 << 2 << 1 << 1 << false;
        QTest::newRow("Shift+Right extends") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 4 << 1 << 2 << false;
        QTest::newRow("Ctrl+Left: first shown, selection kept") << int(Qt::Key_Left) << int(Qt::ControlModifier) << 1 << 1 << 1 << false;
        QTest::newRow("Ctrl+Right: last shown, selection kept") << int(Qt::Key_Right) << int(Qt::ControlModifier) << -2 << 1 << 1 << false;
        QTest::newRow("PageDown: a page of columns") << int(Qt::Key_PageDown) << 0 << -1 << 1 << 0 << false;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0 << 1 << 1 << 0 << false;
        QTest::newRow("Ctrl+PageDown only clears") << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << 3 << 1 << 0 << false;
        QTest::newRow("Ctrl+PageUp only clears") << int(Qt::Key_PageUp) << int(Qt::ControlModifier) << 3 << 1 << 0 << false;
        QTest::newRow("Down: next field") << int(Qt::Key_Down) << 0 << 3 << 2 << 1 << false;
        QTest::newRow("Up: previous field") << int(Qt::Key_Up) << 0 << 3 << 0 << 1 << false;
        QTest::newRow("Enter: next field") << int(Qt::Key_Return) << 0 << 3 << 2 << 1 << false;
        QTest::newRow("Ctrl+Down: last field, whole record, still selected") << int(Qt::Key_Down) << int(Qt::ControlModifier) << 3 << 2 << 1 << true;
        QTest::newRow("Ctrl+Up: first field, whole record") << int(Qt::Key_Up) << int(Qt::ControlModifier) << 3 << 0 << 1 << true;
        QTest::newRow("Home: first field") << int(Qt::Key_Home) << 0 << 3 << 0 << 1 << false;
        QTest::newRow("End: last field") << int(Qt::Key_End) << 0 << 3 << 2 << 1 << false;
        QTest::newRow("Ctrl+Home: first record") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1 << 1 << 0 << false;
        QTest::newRow("Ctrl+End: last record") << int(Qt::Key_End) << int(Qt::ControlModifier) << 100 << 1 << 0 << false;
        QTest::newRow("Tab: next field") << int(Qt::Key_Tab) << 0 << 3 << 2 << 1 << false;
        QTest::newRow("Shift+Tab: previous field") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 3 << 0 << 1 << false;
    }

    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, expectRecNo);
        QFETCH(int, expectRow);
        QFETCH(int, expectSelected);
        QFETCH(bool, expectWhole);
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        QCOMPARE(g.VisibleColCount(), 5);
        f.query.setRecNo(3);
        g.setSelectedIndex(1);
        QCOMPARE(g.SelectedRows().Count(), 1); // the move to the row selects the record
        press(g, key, Qt::KeyboardModifiers(mods));
        QTRY_VERIFY_WITH_TIMEOUT(!g.ReadingToEnd(), 30000); // Ctrl+End reads the rest first
        if (expectRecNo == -1)
            expectRecNo = 3 + g.VisibleColCount();
        if (expectRecNo == -2)
            expectRecNo = g.LeftRecord() + g.model()->columnCount();
        QCOMPARE(f.query.RecNo(), expectRecNo);
        QCOMPARE(g.SelectedIndex(), expectRow);
        QCOMPARE(g.SelectedRows().Count(), expectSelected);
        QCOMPARE(TkxDBGridH::WholeRecordMode(), expectWhole);
        QVERIFY(!TkxDBGridV::WholeRecordMode()); // the record grids' flag is apart
        // The view shows the current record, and the scroll bar follows it.
        QVERIFY(f.query.RecNo() - 1 >= g.LeftRecord());
        QVERIFY(f.query.RecNo() - 1 < g.LeftRecord() + g.model()->columnCount());
        QCOMPARE(g.horizontalScrollBar()->value(), f.query.RecNo());
    }

    // Shift+Down extends the field range; Tab wraps to the next record; a
    // Shift selection of records runs back towards its anchor.
    void keySelection()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        g.setSelectedIndex(0);
        press(g, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(g.RowStart(), 0);
        QCOMPARE(g.RowEnd(), 1);
        press(g, Qt::Key_Tab);
        press(g, Qt::Key_Tab);
        QCOMPARE(f.id(), 2);
        QCOMPARE(g.SelectedIndex(), 0);
        QCOMPARE(g.RowStart(), 0);
        QCOMPARE(g.RowEnd(), 0);
        press(g, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.id(), 1);
        QCOMPARE(g.SelectedIndex(), 2);

        g.SelectedRows().Clear();
        press(g, Qt::Key_Right, Qt::ShiftModifier);
        press(g, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 3);
        press(g, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 2);
        QCOMPARE(f.id(), 2);
        press(g, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(g.SelectedRows().Count(), 0);
    }

    // ------------------------------------------------------------ mouse

    void mouseSelection()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        click(g, 1, 2);
        QCOMPARE(f.id(), 2);
        QCOMPARE(g.SelectedIndex(), 2);
        QCOMPARE(g.SelectedRows().Count(), 0);
        QCOMPARE(g.RowStart(), 2);
        QCOMPARE(g.RowEnd(), 2);
        QCOMPARE(g.SelectedCell(), QPoint(2, 3));
        QVERIFY(!TkxDBGridH::WholeRecordMode());

        // A plain click on the indicator row selects that record, whole.
        clickIndicator(g, 3);
        QCOMPARE(f.id(), 4);
        QCOMPARE(g.SelectedRows().Count(), 1);
        QVERIFY(g.SelectedRows().CurrentRowSelected());
        QVERIFY(TkxDBGridH::WholeRecordMode());
        QCOMPARE(g.SelectedIndex(), 2); // the field row stays

        // Shift click on the indicator row: the range of record columns.
        clickIndicator(g, 1, Qt::ShiftModifier);
        QCOMPARE(f.id(), 2);
        QCOMPARE(g.SelectedRows().Count(), 3);
        QVERIFY(TkxDBGridH::WholeRecordMode());

        // Shift click on a cell: the range again, whole-record mode off, the
        // field range's moving end at the clicked row.
        click(g, 3, 0, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 3); // records 2 to 4
        QVERIFY(!TkxDBGridH::WholeRecordMode());
        QCOMPARE(g.RowEnd(), 0);

        // Ctrl click on a cell: the move selects the record, the toggle
        // removes it again; whole-record mode comes from the move.
        g.SelectedRows().Clear();
        click(g, 0, 1, Qt::ControlModifier);
        QCOMPARE(f.id(), 1);
        QCOMPARE(g.SelectedRows().Count(), 0);
        QVERIFY(TkxDBGridH::WholeRecordMode());
        // Ctrl click on the indicator row toggles the record.
        clickIndicator(g, 4, Qt::ControlModifier);
        QCOMPARE(g.SelectedRows().Count(), 1);
        clickIndicator(g, 4, Qt::ControlModifier);
        QCOMPARE(g.SelectedRows().Count(), 0);

        // A right click in the top 17 pixels keeps record and selection.
        clickIndicator(g, 2);
        QCOMPARE(f.id(), 3);
        QVERIFY(g.horizontalHeader()->height() >= 17);
        clickIndicator(g, 4, Qt::NoModifier, Qt::RightButton, 16);
        QCOMPARE(f.id(), 3);
        QCOMPARE(g.SelectedRows().Count(), 1);
        // A right click on a cell below them is a press like any other.
        click(g, 4, 1, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(f.id(), 5);
    }

    // The wheel moves between field rows, never between records.
    void wheel()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        f.query.setRecNo(2);
        g.setSelectedIndex(0);
        const QPoint at = g.GetCellRect(1, 0).center();
        auto roll = [&](int dy) {
            QWheelEvent e(at, g.viewport()->mapToGlobal(at), {}, QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(g.viewport(), &e);
        };
        roll(-120);
        QCOMPARE(g.SelectedIndex(), 1);
        roll(-120);
        roll(-120);
        QCOMPARE(g.SelectedIndex(), 2); // the last row: stays
        roll(120);
        QCOMPARE(g.SelectedIndex(), 1);
        QCOMPARE(f.query.RecNo(), 2);
    }

    // ------------------------------------------------------------ editing

    // Typing goes through the shared editor; Enter stores the text and moves
    // to the next field, Right moves to the next record and posts with the
    // auto-commit flag on, which is off again afterwards.
    void editAndPost()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note, data FROM tst_dbgridh.t WHERE id <= 3 ORDER BY id"));
        TkxDBGridH &g = f.grid;
        click(g, 0, 1);
        QVERIFY(g.InplaceEditor());
        QCOMPARE(g.InplaceEditor()->text(), QStringLiteral("n1"));
        const AutoCommitAtPost autoCommitAtPost(f.query, *m_conn);
        type(g.InplaceEditor(), QStringLiteral("縦横"));
        QCOMPARE(f.query.State(), dsEdit);
        QCOMPARE(g.IndicatorGlyph(0), igEdit);
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Return);
        QCOMPARE(g.SelectedIndex(), 2);
        QCOMPARE(f.query.State(), dsEdit);
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(!g.EditRunning(), 30000);
        QCOMPARE(f.query.State(), dsBrowse);
        QCOMPARE(f.id(), 2);
        QVERIFY(autoCommitAtPost.on);
        QVERIFY(!m_conn->AutoCommit());
        QCOMPARE(stored(QStringLiteral("id = 1")), QStringLiteral("縦横"));

        // Null fields give an empty edit text, a BLOB included.
        for (int row = 0; row < 4; ++row) {
            g.setSelectedIndex(row);
            if (row == 0)
                continue;
            QCOMPARE(g.GetEditText(), QString());
            QCOMPARE(g.InplaceEditor()->text(), QString());
        }
        press(g, Qt::Key_Right);
        QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2})+$")).match(g.GetEditText()).hasMatch()); // a BLOB's hexadecimal text
    }

    // ------------------------------------------------------------ clipboard

    // A field row with an input method of its own sets the grid's and the
    // editor's while it is current; the next row without one brings back the
    // grid's values from when it was first shown.
    void inputMethodPerRow()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        g.Rows().setState(TDBGridColumnsState::csCustomized);
        g.Rows()[1]->setImeMode(imDisable);
        g.setImeMode(imHira);
        click(g, 0, 1);
        QCOMPARE(g.ImeMode(), imDisable);
        QVERIFY(!g.InplaceEditor()->testAttribute(Qt::WA_InputMethodEnabled));
        press(g, Qt::Key_Down);
        QCOMPARE(g.ImeMode(), imDontCare);
        QVERIFY(g.InplaceEditor()->testAttribute(Qt::WA_InputMethodEnabled));
    }

    // Holding the button and leaving the record columns to the right (left)
    // moves to the record after the last shown (before the first shown).
    void timedScroll()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t ORDER BY id"));
        TkxDBGridH &g = f.grid;
        const QRect cell = g.GetCellRect(1, 1);
        QTest::mousePress(g.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(f.id(), 2);
        QTest::mouseMove(g.viewport(), QPoint(g.viewport()->width() + 20, cell.center().y()));
        QTRY_VERIFY(g.LeftRecord() >= 2);
        QTest::mouseMove(g.viewport(), QPoint(-20, cell.center().y()));
        const int left = g.LeftRecord();
        QTRY_VERIFY(g.LeftRecord() < left);
        QCOMPARE(f.id(), g.LeftRecord() + 1);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, QPoint(-20, cell.center().y()));
        // A step the released button left running would have come.
        const int stopped = g.LeftRecord();
        QVERIFY(kxtest::passTimer(TkxCustomDBGrid::TimedScrollInterval));
        QCOMPARE(g.LeftRecord(), stopped);
    }

    void copy()
    {
        Fixture f(m_conn.get(), QStringLiteral("SELECT id, name, note FROM tst_dbgridh.t WHERE id IN (1, 3, 4) ORDER BY id"));
        TkxDBGridH &g = f.grid;
        click(g, 0, 0);
        clickIndicator(g, 1, Qt::ShiftModifier);
        QCOMPARE(g.SelectedRows().Count(), 2);
        TkxDBGridH::setWholeRecordMode(false);
        g.setRowStart(0);
        g.setRowEnd(1);
        QCOMPARE(g.SelectionText(), QStringLiteral("1\tn1\r\n3\tn3\r\n"));
        g.setRowStart(2);
        g.setRowEnd(1);
        QCOMPARE(g.SelectionText(), QStringLiteral("n1\tnote 1\r\nn3\tnote 3\r\n"));
        TkxDBGridH::setWholeRecordMode(true);
        g.CopyToClipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1\tn1\tnote 1\r\n3\tn3\tnote 3\r\n"));
        // Without selected records: the current field's text.
        g.setSelectedIndex(2);
        g.SelectedRows().Clear();
        QCOMPARE(g.SelectionText(), QStringLiteral("note 3"));
    }
};

QTEST_MAIN(TestDbGridH)
#include "tst_dbgridh.moc"
