// The data grids' item model, data link and selected-record list against the
// test cluster, through a bare host that records what the pieces ask of it.
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/tplatprobe.h"

#include "controls/kxgridcolumns.h"
#include "controls/kxgriddatalink.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks column and row items, the field map and the selected-record list against a small database
// table. Host plays the grid: it owns one of each piece, answers their questions about fonts,
// colours and flags from plain members, and counts the notifications they send. LinkedSource ties
// the host's link to an open query, after which items find their fields by name and closing the
// query reaches the host as callbacks. Tests with data create host, query and LinkedSource in that
// order, so the data source is destroyed before the query and the host.
class Host : public IKxDBGridHost
{
public:
    // The pieces receive the host while it is still being built, so they may keep the pointer but
    // can rely only on members declared before them.
    Host() : link(this), columns(this), rows(this), selected(this) {}

    QFont GridFont() const override { return font; }
    QFont GridTitleFont() const override { return titleFont; }
    QColor GridColor() const override { return Qt::white; }
    QColor GridFixedColor() const override { return Qt::lightGray; }
    bool GridReadOnly() const override { return readOnly; }
    bool ShowsTitles() const override { return titles; }
    bool LayingOutFromDataSet() const override { return false; }
    // The interface wants a mutable link from a const method, where the member itself is const;
    // the cast bridges the two.
    TGridDataLink *DataLink() const override { return const_cast<TGridDataLink *>(&link); }
    void ItemChanged(TGridItem *) override { ++itemChanges; }
    void ItemsChanged() override { ++layouts; }
    void BeginLayout() override { columns.BeginUpdate(); }
    void EndLayout() override { columns.EndUpdate(); }
    // The way a closed data set reaches the selection: the list empties itself when told that the
    // link is no longer active.
    void LinkActiveChanged(bool active) override { selected.LinkActive(active); }
    void DataSetChanged() override {}
    void EditingChanged() override {}
    void RecordChanged(TkxField *) override {}
    void LayoutChangedByDataSet() override {}
    void UpdateData() override { ++updates; }
    void FieldsFreed(bool) override
    {
        // Items hold on to the field they found. They must let go before the fields are gone, or
        // the next caption or width would read a dangling pointer.
        for (int i = 0; i < columns.Count(); ++i)
            columns.Item(i)->ForgetField();
    }
    void InvalidateCurrentRecord() override { ++rowRepaints; }
    void InvalidateGrid() override { ++gridRepaints; }

    QFont font{QStringLiteral("DejaVu Sans"), 9};
    QFont titleFont{QStringLiteral("DejaVu Sans"), 9};
    // Tests flip these two flags while columns exist; items ask the host at each read, so the new
    // value shows at once.
    bool readOnly = false;
    bool titles = true;
    int itemChanges = 0, layouts = 0, updates = 0, rowRepaints = 0, gridRepaints = 0;
    // Keep the pieces below the fonts, flags and counters: members are built in declaration order,
    // so those are ready if a piece calls back early, and are still there while the pieces are
    // destroyed.
    TGridDataLink link;
    TDBGridColumns columns;
    TDBGridRows rows;
    TBookmarkList selected;
};

// The host's data link on a query, through a data source of its own.
struct LinkedSource
{
    TkxDataSource source;
    LinkedSource(Host &host, TkxQuery *query)
    {
        // The query comes in already open, so the link finds its fields as soon as it is attached.
        source.setDataSet(query);
        host.link.setDataSource(&source);
    }
};

} // namespace

class TestGridColumns : public QObject
{
    Q_OBJECT

    std::unique_ptr<TkxConnection> m_conn;

    // The caller owns the query, which uses the shared connection and so must be gone before
    // cleanupTestCase releases it.
    std::unique_ptr<TkxQuery> open(const QString &sql, bool editable = false)
    {
        auto q = std::make_unique<TkxQuery>();
        q->setConnection(m_conn.get());
        // Set ahead of Open, so that the query is opened with the wanted mode.
        q->UpdateOptions().ReadOnly = !editable;
        q->Open(sql);
        return q;
    }

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        // The schema is dropped first because a run that ended before its cleanup would otherwise
        // make CREATE SCHEMA fail. Ten rows follow, from 1, n1, note 1 to 10, n10, note 10.
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_gridcolumns CASCADE; CREATE SCHEMA tst_gridcolumns;"
            "CREATE TABLE tst_gridcolumns.t (id integer PRIMARY KEY, name varchar(10), note text);"
            "INSERT INTO tst_gridcolumns.t SELECT g, 'n' || g, 'note ' || g FROM generate_series(1, 10) g;"));
        m_conn = kxtest::openSuperConnection();
    }

    void cleanupTestCase()
    {
        // Closed before the drop, since locks still held by this connection could keep DROP SCHEMA
        // waiting.
        m_conn.reset();
        // Qt Test calls the cleanup even when initTestCase skipped, so the database has to be
        // checked again.
        if (kxtest::haveDatabase())
            kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_gridcolumns CASCADE"));
    }

    // Captions follow the field until assigned; an automatic column's caption
    // is the field's label; a column without its field shows the bare name.
    void titleCaptionFollowsField()
    {
        Host h;
        auto q = open(QStringLiteral("SELECT id, name FROM tst_gridcolumns.t ORDER BY id"));
        const LinkedSource src(h, q.get());

        TColumn *stored = h.columns.Add();
        stored->setFieldName(QStringLiteral("name"));
        // Nothing is assigned yet: this is the field's label, which equals the field name until it
        // is set.
        QCOMPARE(stored->Title()->Caption(), QStringLiteral("name"));
        q->FieldByName(QStringLiteral("name")).setDisplayLabel(QStringLiteral("名前"));
        QCOMPARE(stored->Title()->Caption(), QStringLiteral("名前"));
        // An assigned caption stays in the column: the field's label is unchanged below, and
        // cvTitleCaption marks the value as the column's own.
        stored->Title()->setCaption(QStringLiteral("自分の"));
        QCOMPARE(stored->Title()->Caption(), QStringLiteral("自分の"));
        QVERIFY(stored->AssignedValues().contains(cvTitleCaption));
        QCOMPARE(q->FieldByName(QStringLiteral("name")).DisplayLabel(), QStringLiteral("名前"));

        TGridItem *automatic = h.columns.AddAutomatic();
        automatic->setField(&q->FieldByName(QStringLiteral("id")));
        // An automatic column writes the caption through to the field's label and stores nothing
        // itself, hence no cvTitleCaption.
        automatic->Title()->setCaption(QStringLiteral("番号"));
        QCOMPARE(q->FieldByName(QStringLiteral("id")).DisplayLabel(), QStringLiteral("番号"));
        QVERIFY(!automatic->AssignedValues().contains(cvTitleCaption));
        QCOMPARE(automatic->Title()->Caption(), QStringLiteral("番号"));

        TColumn *missing = h.columns.Add();
        missing->setFieldName(QStringLiteral("nosuch"));
        QVERIFY(!missing->Field());
        QCOMPARE(missing->Title()->Caption(), QStringLiteral("nosuch"));

        q->Close();
        QVERIFY(!stored->Field());
        // Drops the assigned caption. With the query closed there is no field to ask for its label
        // either, so the bare field name is left.
        stored->Title()->RestoreDefaults();
        QCOMPARE(stored->Title()->Caption(), QStringLiteral("name"));
    }

    // A sparse map holds -1 for a name the data set lacks, and then the grid
    // no longer shows the default fields; a full map refuses such a name.
    void fieldMap()
    {
        Host h;
        auto q = open(QStringLiteral("SELECT id, name, note FROM tst_gridcolumns.t ORDER BY id"));
        const LinkedSource src(h, q.get());

        h.link.setSparseMap(true);
        for (const char *n : {"note", "nosuch", "id"})
            QVERIFY(h.link.AddMapping(QString::fromLatin1(n)));
        QCOMPARE(h.link.FieldCount(), 3);
        QCOMPARE(h.link.Fields(0)->FieldName(), QStringLiteral("note"));
        QVERIFY(!h.link.Fields(1));
        // Map position and field position differ: entry 2 is id, which is field 0 of the query.
        QCOMPARE(h.link.Fields(2)->Index(), 0);
        // A position past the end gives null, just like an unmatched name, and does not throw.
        QVERIFY(!h.link.Fields(3));
        QVERIFY(!h.link.DefaultFields());

        h.link.ClearMapping();
        h.link.setSparseMap(false);
        QVERIFY(h.link.DefaultFields());
        // The same field may be mapped repeatedly; each call adds an entry.
        for (int i = 0; i < 20; ++i)
            h.link.AddMapping(QStringLiteral("id")); // grows past its first 8 entries
        QCOMPARE(h.link.FieldCount(), 20);
        QVERIFY_THROWS_EXCEPTION(EkxDBError, h.link.AddMapping(QStringLiteral("nosuch")));
    }

    // Default width: display width times the advance of "0", plus 4; with
    // titles at least the caption's width plus 4.
    void defaultWidth()
    {
        Host h;
        // The alias gives a narrow integer field a long caption, so the title decides that
        // column's width.
        auto q = open(QStringLiteral("SELECT name, id AS \"a very long caption for a short column\" FROM tst_gridcolumns.t"));
        const LinkedSource src(h, q.get());
        TkxField &name = q->FieldByName(QStringLiteral("name"));
        name.setDisplayWidth(10);
        TColumn *c = h.columns.Add();
        c->setFieldName(QStringLiteral("name"));
        const QFontMetrics fm(h.font);
        const int digits = 10 * fm.horizontalAdvance(QLatin1Char('0')) + 4;
        const int title = QFontMetrics(h.titleFont).horizontalAdvance(QStringLiteral("name")) + 4;
        QCOMPARE(c->Width(), qMax(digits, title));

        TColumn *wide = h.columns.Add();
        wide->setFieldName(q->Fields(1).FieldName());
        q->Fields(1).setDisplayWidth(2);
        const int caption = QFontMetrics(h.titleFont).horizontalAdvance(q->Fields(1).FieldName()) + 4;
        QCOMPARE(wide->Width(), caption);
        // Without titles the caption no longer counts and the width drops to two digits plus 4.
        h.titles = false;
        QCOMPARE(wide->Width(), 2 * fm.horizontalAdvance(QLatin1Char('0')) + 4);

        // A width equal to the default is not stored; another one is.
        wide->setWidth(wide->DefaultWidth());
        QVERIFY(!wide->AssignedValues().contains(cvWidth));
        wide->setWidth(123);
        QCOMPARE(wide->Width(), 123);
        // Hiding wins over the assigned 123: a hidden column reports -1.
        wide->setVisible(false);
        QCOMPARE(wide->Width(), -1);

        // Without a collection there is no host to supply a font for measuring, so a fixed width
        // is returned.
        TColumn orphan(nullptr);
        QCOMPARE(orphan.Width(), 64);
    }

    void appearanceFallsBackUntilAssigned()
    {
        Host h;
        TColumn *c = h.columns.Add();
        QCOMPARE(c->Color(), QColor(Qt::white));
        QCOMPARE(c->Title()->Color(), QColor(Qt::lightGray));
        QCOMPARE(c->Font(), h.font);
        // Taken just before the two calls, so that only their notifications are counted.
        const int before = h.itemChanges;
        c->setColor(Qt::red);
        c->setColor(Qt::red); // already assigned and equal: no notification
        QCOMPARE(h.itemChanges, before + 1);
        QCOMPARE(c->Color(), QColor(Qt::red));
        h.readOnly = true;
        QVERIFY(c->ReadOnly());
        // An assigned false overrides the host's true; being assigned is what matters, not the
        // value. RestoreDefaults below brings the host's answer back.
        c->setReadOnly(false);
        QVERIFY(!c->ReadOnly());
        c->RestoreDefaults();
        QVERIFY(c->AssignedValues().isEmpty());
        QVERIFY(c->ReadOnly());
    }

    // Rebuilding, the state of the collection, saving and loading (streams
    // and files), and a row that carries no width.
    void collections()
    {
        Host h;
        QCOMPARE(h.columns.State(), TDBGridColumnsState::csDefault);
        auto q = open(QStringLiteral("SELECT id, name, note FROM tst_gridcolumns.t"));
        const LinkedSource src(h, q.get());
        // Automatic columns do not count as customizing, so the state stays csDefault.
        h.columns.AddAutomatic();
        QCOMPARE(h.columns.State(), TDBGridColumnsState::csDefault);
        // Customizing builds one stored column for each field. The result is 3, not 4, so the
        // automatic column did not stay beside them.
        h.columns.setState(TDBGridColumnsState::csCustomized);
        QCOMPARE(h.columns.Count(), 3);
        QCOMPARE(h.columns.State(), TDBGridColumnsState::csCustomized);
        QCOMPARE(h.columns[2]->FieldName(), QStringLiteral("note"));
        h.rows.RebuildRows();
        QCOMPARE(h.rows.Count(), 3);
        QCOMPARE(h.rows.State(), TDBGridColumnsState::csCustomized);

        h.columns[1]->setWidth(77);
        // Tab, quotes and non-ASCII letters have to survive the escaping in the stream.
        h.columns[1]->Title()->setCaption(QStringLiteral("名\t\"前\""));
        h.columns[1]->setPickList({QStringLiteral("a"), QStringLiteral("b")});
        h.columns[2]->setVisible(false);
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        h.columns.SaveToStream(buf);
        // Writing left the position at the end; loading needs it back at the start.
        buf.seek(0);
        // This host has no data source, so what it shows after loading can only come from the
        // stream.
        Host other;
        other.columns.LoadFromStream(buf);
        QCOMPARE(other.columns.Count(), 3);
        QCOMPARE(other.columns[1]->Width(), 77);
        QCOMPARE(other.columns[1]->Title()->Caption(), QStringLiteral("名\t\"前\""));
        QCOMPARE(other.columns[1]->PickList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(!other.columns[2]->Visible());
        // A width that was never assigned must not turn into an assigned one by saving and
        // loading.
        QVERIFY(!other.columns[0]->AssignedValues().contains(cvWidth));

        // The same through a file; a file that cannot be read leaves the
        // collection as it was.
        // A work file left beside it by a killed run goes with the save.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("columns"));
        // The work file's name carries a process id. One of an ended process marks the file as
        // left over.
        const QString dead = dir.filePath(QStringLiteral(".columns.kx%1.4711-a1b2c3").arg(kxtest::endedProcessId()));
        // The temporary QFile closes at the end of the statement and leaves an empty file behind.
        QVERIFY(QFile(dead).open(QIODevice::WriteOnly));
        h.columns.SaveToFile(file);
        // QDir::Hidden is needed because the work file's name starts with a dot and would
        // otherwise escape the listing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("columns")});
        Host third;
        third.columns.LoadFromFile(file);
        QCOMPARE(third.columns.Count(), 3);
        QCOMPARE(third.columns[1]->Width(), 77);
        QVERIFY_THROWS_EXCEPTION(Exception, third.columns.LoadFromFile(dir.filePath(QStringLiteral("none"))));
        QCOMPARE(third.columns.Count(), 3);

        // The source column has an assigned width of 77; the row takes over its caption but not
        // that width.
        h.rows[0]->Assign(*h.columns[1]);
        QVERIFY(!h.rows[0]->AssignedValues().contains(cvWidth));
        QCOMPARE(h.rows[0]->Title()->Caption(), QStringLiteral("名\t\"前\""));
        // Going back to csDefault discards the stored columns.
        h.columns.setState(TDBGridColumnsState::csDefault);
        QCOMPARE(h.columns.Count(), 0);

        QBuffer bad;
        // QBuffer accepts setData only while closed, so the order of these two lines matters.
        bad.setData("not json");
        bad.open(QIODevice::ReadOnly);
        QVERIFY_THROWS_EXCEPTION(Exception, other.columns.LoadFromStream(bad));
        QCOMPARE(other.columns.Count(), 3);

        // A transposed grid's rows stream under a property of their own: a
        // rows stream loads into rows and is refused by columns.
        QBuffer rowsBuf;
        rowsBuf.open(QIODevice::ReadWrite);
        h.rows.SaveToStream(rowsBuf);
        QVERIFY(rowsBuf.data().contains("\"Rows\""));
        rowsBuf.seek(0);
        Host fourth;
        fourth.rows.LoadFromStream(rowsBuf);
        QCOMPARE(fourth.rows.Count(), 3);
        QCOMPARE(fourth.rows[0]->Title()->Caption(), QStringLiteral("名\t\"前\""));
        // The same bytes again, this time for columns: the stream is valid, and only the property
        // name makes the load fail.
        rowsBuf.seek(0);
        QVERIFY_THROWS_EXCEPTION(Exception, other.columns.LoadFromStream(rowsBuf));
        QCOMPARE(other.columns.Count(), 3);
    }

    void bookmarkEntries()
    {
        const QByteArray odd("\x01\x02\x03", 3);
        // The explicit length is required: a plain C string would end at the first zero byte.
        const QByteArray even("\x00\x00\x00\x00\x00\x00\x00\x2a", 8);
        QCOMPARE(TBookmarkList::FromEntry(TBookmarkList::ToEntry(even)), even);
        // Two bytes go into each character of an entry, so 8 bytes become 4 characters.
        QCOMPARE(TBookmarkList::ToEntry(even).size(), 4);
        // Three bytes do not fill whole characters, so the way back may return an extra byte; only
        // the first three are compared.
        QCOMPARE(TBookmarkList::FromEntry(TBookmarkList::ToEntry(odd)).left(3), odd);
    }

    // Selecting keeps record order and one entry per record; deselecting a
    // record that is not selected repaints nothing; a closed data set empties
    // the list and has no current row.
    void selectedRecords()
    {
        // Clearing ids above 10 first keeps the primary key free for the five new rows, which
        // become records 1 to 5 of the query below.
        kxtest::execAsSuper(QStringLiteral("DELETE FROM tst_gridcolumns.t WHERE id > 10;"
                                           "INSERT INTO tst_gridcolumns.t SELECT g, 'd' || g FROM generate_series(11, 15) g"));
        Host h;
        auto q = open(QStringLiteral("SELECT id, name FROM tst_gridcolumns.t WHERE id > 10 ORDER BY id"), true);
        const LinkedSource src(h, q.get());

        // Out of order and with 2 twice: four calls leave three entries, and the repeated one
        // causes no repaint.
        for (int recNo : {4, 2, 2, 5}) {
            q->setRecNo(recNo);
            h.selected.setCurrentRowSelected(true);
        }
        QCOMPARE(h.selected.Count(), 3);
        QCOMPARE(h.rowRepaints, 3);
        // setRecNo counts from 1 and BookmarkAt from 0, so record 2 is BookmarkAt(1), record 4 is
        // BookmarkAt(3) and record 5 is BookmarkAt(4).
        QCOMPARE(h.selected.Items(0), q->BookmarkAt(1));
        QCOMPARE(h.selected.Items(2), q->BookmarkAt(4));
        QCOMPARE(h.selected.IndexOf(q->BookmarkAt(3)), 1);
        q->setRecNo(1);
        QVERIFY(!h.selected.CurrentRowSelected());
        // Record 1 was not selected, so the repaint count must stay at 3.
        h.selected.setCurrentRowSelected(false);
        QCOMPARE(h.rowRepaints, 3);

        q->setRecNo(2);
        h.selected.setCurrentRowSelected(true);
        QCOMPARE(h.selected.Count(), 3);
        q->Close();
        QCOMPARE(h.selected.Count(), 0);
        QVERIFY_THROWS_EXCEPTION(Exception, h.selected.CurrentRowSelected());
    }

    // A range of records joins the selection in record order, once each,
    // around the records already selected, with one repaint of the grid.
    void selectedRecordRanges_data()
    {
        // All record numbers in this table count from 0, and the range includes both ends.
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("empty list") << QList<int>{} << 2 << 5 << QList<int>{2, 3, 4, 5};
        QTest::newRow("after the last entry") << QList<int>{0, 1} << 4 << 6 << QList<int>{0, 1, 4, 5, 6};
        QTest::newRow("before every entry") << QList<int>{8, 9} << 1 << 2 << QList<int>{1, 2, 8, 9};
        // Range 2 to 6 meets 3 and 5 already selected: 2, 4 and 6 are added around them, while 0
        // and 9 outside it stay.
        QTest::newRow("around and over entries") << QList<int>{0, 3, 5, 9} << 2 << 6 << QList<int>{0, 2, 3, 4, 5, 6, 9};
        QTest::newRow("ends on selected records") << QList<int>{2, 4, 6} << 2 << 6 << QList<int>{2, 3, 4, 5, 6};
        // Nothing new is selected here, yet one repaint is still expected.
        QTest::newRow("everything again") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 0 << 9
                                          << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The query has records 0 to 9, so the range 8 to 20 is cut off after 9.
        QTest::newRow("past the held records") << QList<int>{} << 8 << 20 << QList<int>{8, 9};
    }

    void selectedRecordRanges()
    {
        QFETCH(QList<int>, before);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, after);
        Host h;
        auto q = open(QStringLiteral("SELECT g FROM generate_series(1, 10) g"));
        // Moves to the end so that all ten records are held before ranges and bookmarks refer to
        // them.
        q->Last();
        const LinkedSource src(h, q.get());
        for (int record : before) {
            // The table counts from 0, setRecNo from 1.
            q->setRecNo(record + 1);
            h.selected.setCurrentRowSelected(true);
        }
        // Read after the setup, whose own selections must not count towards the one repaint
        // expected.
        const int repaints = h.gridRepaints;

        h.selected.SelectRecords(first, last);
        QCOMPARE(h.gridRepaints, repaints + 1);
        QList<int> records;
        // Turns each bookmark back into its record position, which makes the list comparable with
        // the expected numbers.
        for (int i = 0; i < h.selected.Count(); ++i)
            records << q->IndexOfBookmark(h.selected.Items(i));
        QCOMPARE(records, after);
        // Looking up each record must also give its place in the list, which would fail if entries
        // were merged out of order.
        for (int record : after)
            QCOMPARE(h.selected.IndexOf(q->BookmarkAt(record)), int(after.indexOf(record)));
    }
};

QTEST_MAIN(TestGridColumns)
#include "tst_gridcolumns.moc"
