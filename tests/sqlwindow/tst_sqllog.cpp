// The history list dialog: one row per index entry (date and first five
// lines, empty for a missing file), the preview, Select, Exit and the close
// box, deleting and moving entries in the list only, and find.
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/encodings.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/sqlhistory.h"
#include "core/startup.h"
#include "sqlwindow/frmsqllog.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Replaces the shared history with four known entries in a temporary folder for the length of one
// test. The member list copies SQLLogList before the constructor body overwrites it, and the
// destructor puts that copy back. Everything that reads the history, ReadSqlLog() included, must
// run while the scope is alive.
struct HistoryScope : kxtest::SavedOptions
{
    kxtest::TempSettings settings;
    QTemporaryDir dir;
    QStringList list = SQLLogList.toStringList();
    HistoryScope()
    {
        // File names are appended directly to TempDir, so it has to end with a slash.
        AppOption.TempDir = dir.path() + QLatin1Char('/');
        AppOption.Encoding = 2;
        const TkxEncoding utf8(TkxEncodingKind::Utf8);
        // Six lines, one more than a row of the list shows, with an indented and an empty one
        // among them to fix how the lines are joined.
        WriteSqlHistoryEntry(AppOption.TempDir + "SQLLOG1.SQL",
                             {"SELECT a", "  FROM t", "", "WHERE x = 1", "ORDER BY a", "LIMIT 5"}, utf8, true);
        WriteSqlHistoryEntry(AppOption.TempDir + "SQLLOG3.SQL", {"update t set x = 2"}, utf8, true);
        WriteSqlHistoryEntry(AppOption.TempDir + "SQLLOG4.SQL", {"values (1) -- select later"}, utf8, true);
        // SQLLOG2.SQL is listed but missing.
        SQLLogList.Assign({"SQLLOG1.SQL", "SQLLOG2.SQL", "SQLLOG3.SQL", "SQLLOG4.SQL"});
        WriteSqlHistoryIndex(AppOption.TempDir + "SQLLOG.IDX", SQLLogList.toStringList(), utf8, true);
    }
    ~HistoryScope() { SQLLogList.Assign(list); }
};

// Runs ShowWindow with the dialog driven by `drive`.
int showDriven(const std::function<void(TfrmSQLLog &)> &drive)
{
    // In place of a modal loop, the runner hands the dialog to drive and returns the result that
    // drive left in it. ShowWindow then turns this into the chosen row or -1. The cast relies on
    // ShowWindow running no other kind of dialog.
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto &dialog = static_cast<TfrmSQLLog &>(d);
        drive(dialog);
        return d.result();
    });
    return TfrmSQLLog::ShowWindow(nullptr);
}

void selectRows(QListWidget *list, const QList<int> &rows)
{
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
    // Moves the current row without giving up the rows just selected. An empty list has no first
    // element to take.
    if (!rows.isEmpty())
        list->setCurrentRow(rows.first(), QItemSelectionModel::Current);
}

} // namespace

class TestSqlLog : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndPreview();
    void closingChoices_data();
    void closingChoices();
    void deleteAndMove();
    void find();
};

void TestSqlLog::rowsAndPreview()
{
    HistoryScope scope;
    QStringList rows;
    QStringList previews;
    const int chosen = showDriven([&](TfrmSQLLog &dialog) {
        auto *list = kxtest::child<QListWidget>(dialog, "lstSQL");
        // Makes each row current in turn, since the preview follows the current row, and copies
        // the texts out so that they can be compared once the dialog is done.
        for (int i = 0; i < list->count(); ++i) {
            rows << list->item(i)->text();
            list->setCurrentRow(i);
            previews << kxtest::child<TkxMemo>(dialog, "txtSQL")->Lines()->GetTextStr();
        }
        list->setCurrentRow(2);
        dialog.btnSelectClick();
    });
    QCOMPARE(chosen, 2);
    QCOMPARE(rows.size(), 4);
    // The first five lines are joined with single spaces: the indent of FROM makes three spaces,
    // the empty line leaves two before WHERE, and LIMIT 5, the sixth line, is left out.
    QVERIFY2(rows[0].endsWith(QStringLiteral("    SELECT a   FROM t  WHERE x = 1 ORDER BY a")), qPrintable(rows[0]));
    // The date is what stands before the first gap of four spaces. The pattern below takes it with
    // or without a time.
    const QString date = rows[0].left(rows[0].indexOf(QStringLiteral("    ")));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}( \\d{1,2}:\\d{2}:\\d{2})?$")).match(date).hasMatch(),
             qPrintable(date));
    // An entry whose file is missing keeps its row, so positions still match SQLLogList, but it
    // has neither date nor text.
    QCOMPARE(rows[1], QString());
    QVERIFY(rows[2].endsWith(QStringLiteral("    update t set x = 2")));
    // Unlike the row, the preview holds all six lines as written, each ended by CR LF.
    QCOMPARE(previews[0], QStringLiteral("SELECT a\r\n  FROM t\r\n\r\nWHERE x = 1\r\nORDER BY a\r\nLIMIT 5\r\n"));
    QCOMPARE(previews[1], QString());
    QCOMPARE(previews[2], QStringLiteral("update t set x = 2\r\n"));
    // The number from ShowWindow is a position in the history counted from 0, and ReadSqlLog()
    // takes it as it is.
    QCOMPARE(ReadSqlLog(chosen), QStringLiteral("update t set x = 2\r\n"));
}

// The column how picks the branch in closingChoices(). Row 1 is current in every case but the
// last, so choosing gives 1, even though that entry's file is missing, and leaving gives -1.
void TestSqlLog::closingChoices_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("select") << 0 << 1;
    QTest::newRow("double click") << 1 << 1;
    QTest::newRow("exit") << 2 << -1;
    QTest::newRow("close box with an item selected") << 3 << -1;
    QTest::newRow("select without a current item keeps it open, then closed") << 4 << -1;
}

void TestSqlLog::closingChoices()
{
    QFETCH(int, how);
    QFETCH(int, result);
    HistoryScope scope;
    bool stayedOpen = false;
    const int chosen = showDriven([&](TfrmSQLLog &dialog) {
        auto *list = kxtest::child<QListWidget>(dialog, "lstSQL");
        // The runner does not show the dialog, and the last case needs it visible to tell whether
        // it stayed open.
        dialog.show();
        list->setCurrentRow(how == 4 ? -1 : 1);
        switch (how) {
        case 0: dialog.btnSelectClick(); break;
        // Emits the list's signal directly in place of a real mouse double click.
        case 1: emit list->itemDoubleClicked(list->item(1)); break;
        case 2: dialog.btnExitClick(); break;
        case 3: dialog.close(); break;
        case 4:
            dialog.btnSelectClick();
            // Read before close(), which would hide the dialog in any case.
            stayedOpen = dialog.isVisible();
            dialog.close();
            break;
        }
    });
    QCOMPARE(chosen, result);
    if (how == 4)
        QVERIFY(stayedOpen);
}

void TestSqlLog::deleteAndMove()
{
    HistoryScope scope;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    // The bytes of the index are kept from before the edits, to show at the end that the dialog
    // changed the list in memory and not the file.
    const QByteArray indexBefore = [&] {
        QFile f(AppOption.TempDir + "SQLLOG.IDX");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QStringList afterDelete;
    QStringList afterMoves;
    QString rowAfterDown;
    showDriven([&](TfrmSQLLog &dialog) {
        auto *list = kxtest::child<QListWidget>(dialog, "lstSQL");
        // Deleting rows 0 and 2 together leaves SQLLOG2 and SQLLOG4. Removing row 0 first must not
        // shift the second deletion to another entry.
        selectRows(list, {0, 2});
        dialog.btnDelClick();
        afterDelete = SQLLogList.toStringList();
        // Two rows cannot move together.
        selectRows(list, {0, 1});
        dialog.btnUpClick();
        dialog.btnDownClick();
        QCOMPARE(SQLLogList.toStringList(), afterDelete);
        // One row moves down and stays selected; at the ends nothing moves.
        selectRows(list, {0});
        // SQLLOG2 goes down, giving 4, 2. The second Down is at the end and does nothing, the
        // first Up gives 2, 4 again, and the second Up is at the top. So the final order equals
        // the one after the deletion.
        dialog.btnDownClick();
        rowAfterDown = list->item(1)->text();
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->row(list->selectedItems().first()), 1);
        dialog.btnDownClick();
        dialog.btnUpClick();
        dialog.btnUpClick();
        afterMoves = SQLLogList.toStringList();
        dialog.btnExitClick();
    });
    QCOMPARE(afterDelete, (QStringList{"SQLLOG2.SQL", "SQLLOG4.SQL"}));
    QCOMPARE(afterMoves, (QStringList{"SQLLOG2.SQL", "SQLLOG4.SQL"}));
    QCOMPARE(rowAfterDown, QString()); // the missing entry's empty row went down with it
    // One warning each for Up and Down with two rows selected. The moves at the ends of the list
    // give none.
    QCOMPARE(presenter.messages.size(), 2);
    for (const TkxMessageRequest &m : presenter.messages) {
        QCOMPARE(m.text, QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"));
        QCOMPARE(m.flags & MB_ICONMASK, MB_ICONWARNING);
    }
    // Files and the index file stay until the next write.
    QVERIFY(QFile::exists(AppOption.TempDir + "SQLLOG1.SQL"));
    QFile f(AppOption.TempDir + "SQLLOG.IDX");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), indexBefore);
}

void TestSqlLog::find()
{
    HistoryScope scope;
    QList<int> tags;
    QList<int> tagsAfterBlank;
    showDriven([&](TfrmSQLLog &dialog) {
        auto *list = kxtest::child<QListWidget>(dialog, "lstSQL");
        // A row whose text held the find text shows blue; the others in the list's colour.
        const auto found = [list](int row) {
            // Gives 0 for a row without a colour of its own, 1 for blue and -1 for some other
            // colour, so an unexpected colour cannot pass as unmarked.
            const QVariant colour = list->item(row)->data(Qt::ForegroundRole);
            if (!colour.isValid())
                return 0;
            return colour.value<QBrush>().color() == QColor(Qt::blue) ? 1 : -1;
        };
        auto *find = kxtest::child<TkxStrEdit>(dialog, "txtFind");
        find->setText(QStringLiteral("select"));
        dialog.btnFindClick();
        for (int i = 0; i < list->count(); ++i)
            tags << found(i);
        // A find text of blanks alone starts no new search, and the marks of the last one stay.
        find->setText(QStringLiteral("   "));
        dialog.btnFindClick();
        for (int i = 0; i < list->count(); ++i)
            tagsAfterBlank << found(i);
        // Upper case finds the lower-case update in row 2. Row 0 loses its mark from the first
        // search, so a new search replaces the old marks.
        find->setText(QStringLiteral("UPDATE T"));
        dialog.btnFindClick();
        QCOMPARE(found(0), 0);
        QCOMPARE(found(2), 1);
    });
    // SQLLOG1 and SQLLOG4 hold select in some case; the missing file keeps its mark.
    QCOMPARE(tags, (QList<int>{1, 0, 0, 1}));
    QCOMPARE(tagsAfterBlank, tags);
}

QTEST_MAIN(TestSqlLog)
#include "tst_sqllog.moc"
