// The object comparison window driven offscreen over two schemas of hostile
// names: the refused choices, a run, opening either side of a row, the list
// written out, and a run behind another window's statement.
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/child.h"

#include "analysis/analysiswindows.h"
#include "analysis/fcompare.h"
#include "analysistestlist.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "editor/editorutils.h"
#include "objects/objectswindows.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "relations/relationswindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace kxanalysis;

namespace {
// Raw names, as the controls take and show them. The first holds double quotes, a blank and
// Japanese, the second a blank and capitals, so SQL text must get them through QuoteRawName.
const QString kSchema1 = QStringLiteral("Cw \"1\" 比較");
const QString kSchema2 = QStringLiteral("Cw Two");

// Builds a script that makes one schema for the comparison. "F n"(int4) has the same body in both
// schemas, while "F n"(text) and the table name carry the body word. With "one" and "two" the run
// therefore has one equal row, one different row and one row found on a single side for each
// schema. The word goes unescaped into a literal and a quoted identifier, so it must hold no
// quotes of either kind.
QString fixture(const QString &schema, const QString &body)
{
    // Both arguments are filled in by a single arg call, so a percent sign inside a schema name
    // could not be taken for a further placeholder. The closing RESET lets two of these scripts
    // run one after the other in the same call.
    return QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; SET search_path = %1;"
                          "CREATE FUNCTION \"F n\"(int4) RETURNS text LANGUAGE sql AS $$SELECT 'same'$$;"
                          "CREATE FUNCTION \"F n\"(text) RETURNS text LANGUAGE sql AS $$SELECT '%2'$$;"
                          "CREATE TABLE \"%2 only\" (a int); RESET search_path;")
        .arg(QuoteRawName(schema), body);
}

// Finds a row by name and first extra text, because the name alone does not tell the two "F n"
// overloads apart: their extra text is "int4" or "text". A table is looked up with QString(),
// which compares equal to an empty cell. Gives null when no row matches.
QTreeWidgetItem *rowOf(TfrmComp *w, const QString &name, const QString &extra1)
{
    QTreeWidget *list = kxtest::child<QTreeWidget>(w, "lstComp");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(TfrmComp::colName) == name
            && list->topLevelItem(i)->text(TfrmComp::colExtra1) == extra1)
            return list->topLevelItem(i);
    return nullptr;
}

// Starts a run and lets it end (it ends from the event loop).
bool run(TfrmComp *w)
{
    // The click returns while the comparison may still be going on, so results and messages may be
    // read after the wait has ended, not straight after the click. The returned value tells
    // whether Running() became false in time.
    w->btnExecClick();
    return kxtest::WaitWhile([w] { return w->Running(); });
}

// The rows of the two schemas' run, each as name|extra|result.
QStringList rowTexts(TfrmComp *w)
{
    // The rows are taken in the order shown, so comparing two such lists also checks the sorting.
    QStringList rows;
    for (int i = 0; i < kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItem(i);
        rows << QStringList{row->text(TfrmComp::colName), row->text(TfrmComp::colExtra1),
                            row->text(TfrmComp::colResult)}
                    .join(QLatin1Char('|'));
    }
    return rows;
}

// The texts of the open source editors.
QStringList openSources()
{
    // Looks through the widgets of the whole application, whichever window they belong to. Callers
    // therefore count the editors before an action and compare the difference.
    QStringList texts;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *memo = qobject_cast<TkxMemo *>(widget); memo && memo->objectName() == QStringLiteral("txtSQL"))
            texts << memo->Lines()->ToStringList().join(QLatin1Char('\n'));
    return texts;
}
} // namespace

// The two schemas are made once and only read by the tests, so the tests don't depend on each
// other's order. Each test opens its own logon and comparison window, but CompOption and AppOption
// are shared by the whole process and keep what an earlier test left in them.
class tst_comparewindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runOpenAndOutput();
    void typedSchemaReplacesAllAndAMissingOneIsNamed();
    void runWaitsItsTurnWithoutHoldingOtherWindows();
};

void tst_comparewindow::initTestCase()
{
    // The window kinds are registered before any test calls OpenToolWindow or opens a source from
    // the list.
    EditorInitialize();
    RegisterObjectsWindows();
    RegisterRelationsWindows();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(fixture(kSchema1, QStringLiteral("one")) + fixture(kSchema2, QStringLiteral("two")));
}

void tst_comparewindow::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase skipped or failed, so the database has to be asked
    // for again before the drop.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE")
                                .arg(QuoteRawName(kSchema1), QuoteRawName(kSchema2)));
}

void tst_comparewindow::runOpenAndOutput()
{
    kxtest::AnalysisLogon logon(kSchema1);
    QVERIFY(logon.form);
    auto *w = qobject_cast<TfrmComp *>(OpenToolWindow(logon.form, TToolWindow::Compare, {}));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("オブジェクト比較"));
    auto *schema1 = w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema1"));
    auto *schema2 = w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema2"));
    QCOMPARE(schema1->currentText(), kCompareAllSchemas);
    // Side 2 starts out on the same connection window as side 1. In these tests the schemas alone
    // make the two sides different places.
    QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("cmbDBName2"))->currentData().value<QObject *>(),
             static_cast<QObject *>(logon.form.data()));
    QCOMPARE(w->OwnerForm2(), static_cast<IKxConnectionWindow *>(logon.form.data()));
    // The schema list, read without a local wait, offers every schema first.
    schema1->OnDropDown(schema1);
    // The list arrives from the event loop. More than two entries means the entry for all schemas
    // and at least the two made here.
    QTRY_VERIFY_WITH_TIMEOUT(schema1->count() > 2, 30000);
    QCOMPARE(schema1->itemText(0), kCompareAllSchemas);
    QVERIFY(schema1->findText(kSchema1) > 0);
    // Filling the list must not change the choice already shown in the box.
    QCOMPARE(schema1->currentText(), kCompareAllSchemas);

    // Refused choices: no result shown, the same place twice.
    const QStringList checks{"chkEqurl", "chkNotEqurl", "chkOnly1", "chkOnly2"};
    // With all four result kinds switched off there is nothing a run could show. The choice is
    // refused inside the click itself, so the message is checked without waiting for a run.
    for (const QString &name : checks)
        w->findChild<QCheckBox *>(name)->setChecked(false);
    w->btnExecClick();
    QCOMPARE(logon.presenter.messages.last().text, QStringLiteral("表示するオブジェクト条件を指定して下さい。"));
    for (const QString &name : checks)
        w->findChild<QCheckBox *>(name)->setChecked(true);
    // Both sides share the connection window, so giving them the same schema makes them the same
    // place. Here the refusal is checked after the wait, and the list must stay empty.
    schema1->setText(kSchema1);
    schema2->setText(kSchema1);
    QVERIFY(run(w));
    QCOMPARE(logon.presenter.messages.last().text, QStringLiteral("比較先が同一の場所を示しています。"));
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(), 0);

    // A run over two schemas, the check boxes stored.
    CompOption.Only2 = false;
    // Only2 was just set to false while its check box is on. Finding it true after the run shows
    // that the run stored the state of the boxes.
    schema2->setText(kSchema2);
    QVERIFY(run(w));
    QCOMPARE(logon.presenter.messages.last().text, QStringLiteral("オブジェクト比較を終了しました。"));
    QVERIFY(CompOption.Only2);
    // Four rows: "F n" with int4, "F n" with text, "one only" and "two only". Pairing by name
    // alone would not keep the two overloads apart.
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(), 4);
    QCOMPARE(rowOf(w, "F n", "int4")->text(TfrmComp::colResult), kCompareEqual);
    QTreeWidgetItem *differs = rowOf(w, "F n", "text");
    QCOMPARE(differs->text(TfrmComp::colResult), kCompareDifferent);
    QCOMPARE(rowOf(w, "one only", QString())->text(TfrmComp::colResult), kCompareOnly1);
    QTreeWidgetItem *only2 = rowOf(w, "two only", QString());
    // -1 stands in the OID column of the side that lacks the object. OpenSelected has nothing to
    // open for that side.
    QCOMPARE(only2->text(TfrmComp::colOID1), QStringLiteral("-1"));
    // Sorted by name; a click on the header turns the order.
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItem(0)->text(TfrmComp::colName), QStringLiteral("F n"));
    kxtest::child<QTreeWidget>(w, "lstComp")->header()->setSortIndicator(TfrmComp::colName, Qt::DescendingOrder);
    // The sort goes on after the indicator is set, so the rows may be read once Sorting() is
    // false. The count is checked again to show that no row was lost or doubled on the way.
    QVERIFY(kxtest::WaitWhile([w] { return w->Sorting(); }));
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(), 4);
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItem(0)->text(TfrmComp::colName), QStringLiteral("two only"));

    // Side 1 of a row only on side 2 opens nothing; the row is deselected.
    AppOption.OpenMode = omSource;
    // The number of editors already open; the checks below look at the growth from here.
    const int before = openSources().size();
    only2->setSelected(true);
    w->OpenSelected(1);
    QCOMPARE(openSources().size(), before);
    QVERIFY(!only2->isSelected());
    // Both sides of an overload, each by its own OID.
    differs->setSelected(true);
    // 0 asks for both sides, where 1 above asked for side 1. The earlier row was deselected by its
    // own call, so this one handles just the differing overload and adds two editors.
    w->OpenSelected(0);
    QCOMPARE(openSources().size(), before + 2);
    // The source windows read their text without a local wait.
    QTRY_VERIFY_WITH_TIMEOUT(openSources().join(QLatin1Char('\n')).contains(QStringLiteral("SELECT 'one'")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(openSources().join(QLatin1Char('\n')).contains(QStringLiteral("SELECT 'two'")), 30000);

    // Clipboard: no heading, no OIDs; workbook: the six captions.
    AppOption.PasteDialog = false;
    AppOption.PasteColumn = 0;
    w->actCopyExecute();
    const QStringList copied = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QVERIFY(copied.contains(QStringLiteral("F n\t%1\tFUNCTION\tint4\ttext\t内容一致").arg(kSchema1)));
    // Four rows give five pieces, because the text ends with a line break and the split leaves an
    // empty piece behind it.
    QCOMPARE(copied.size(), 5);
    QTemporaryDir dir;
    logon.presenter.answerFile(dir.filePath(QStringLiteral("c.xlsx")));
    w->actExcelExecute();
    // Written in the background: the message says it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!logon.presenter.messages.isEmpty() && logon.presenter.messages.last().text == QStringLiteral("ファイルに出力しました。"), 30000);
    const auto book = kxtest::XlsxFile::Open(dir.filePath(QStringLiteral("c.xlsx")));
    QCOMPARE(book->ActiveSheet()->Cell(1, 6).text, QStringLiteral("比較結果"));
    // An empty seventh heading shows that the OID columns were left out of the workbook.
    QCOMPARE(book->ActiveSheet()->Cell(1, 7).text, QString());
    QCOMPARE(book->ActiveSheet()->Cell(2, 1).text, QStringLiteral("two only")); // in the order shown
}

void tst_comparewindow::typedSchemaReplacesAllAndAMissingOneIsNamed()
{
    kxtest::AnalysisLogon logon(kSchema1);
    QVERIFY(logon.form);
    auto *w = qobject_cast<TfrmComp *>(OpenToolWindow(logon.form, TToolWindow::Compare, {}));
    QVERIFY(w);
    auto *schema1 = w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema1"));
    auto *schema2 = w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema2"));
    QCOMPARE(schema2->currentText(), kCompareAllSchemas);
    // The first key has to replace the entry for all schemas and the following ones have to
    // append. Otherwise the box would hold that entry with the typed text added to it, or just the
    // last letter.
    QTest::keyClicks(schema2, QStringLiteral("no such"));
    QCOMPARE(schema2->currentText(), QStringLiteral("no such"));
    // Text from an input method replaces it as well; a typed name goes on being edited.
    schema1->setText(kCompareAllSchemas);
    // Committed text reaches the line edit as an input method event and not as key presses, so
    // replacing the entry on key presses alone would miss it.
    QInputMethodEvent input;
    input.setCommitString(QStringLiteral("比較"));
    QApplication::sendEvent(schema1->lineEdit(), &input);
    QCOMPARE(schema1->currentText(), QStringLiteral("比較"));
    QTest::keyClicks(schema1, QStringLiteral("x"));
    QCOMPARE(schema1->currentText(), QStringLiteral("比較x"));

    // A schema the place lacks is named instead of a run without rows.
    schema1->setText(kSchema1);
    // Side 2 still holds "no such" from the typing above, so this run is the one with a missing
    // schema on side 2.
    QVERIFY(run(w));
    QCOMPARE(logon.presenter.messages.last().text, QStringLiteral("比較先２のスキーマが存在しません。"));
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(), 0);
    // Now side 1 is the missing one and side 2 exists. The quotes in the name check that it is
    // looked up as a raw name.
    schema1->setText(QStringLiteral("No \"such\" 1"));
    schema2->setText(kSchema2);
    QVERIFY(run(w));
    QCOMPARE(logon.presenter.messages.last().text, QStringLiteral("比較先１のスキーマが存在しません。"));
}

void tst_comparewindow::runWaitsItsTurnWithoutHoldingOtherWindows()
{
    kxtest::AnalysisLogon logon(kSchema1);
    QVERIFY(logon.form);
    auto *w = qobject_cast<TfrmComp *>(OpenToolWindow(logon.form, TToolWindow::Compare, {}));
    QVERIFY(w);
    w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema1"))->setText(kSchema1);
    w->findChild<TkxComboBox *>(QStringLiteral("cmbSchema2"))->setText(kSchema2);
    CompOption = TCompOption();
    QVERIFY(run(w));
    // The rows of an undisturbed run, kept as the measure for the run that has to wait.
    const QStringList shown = rowTexts(w);
    QCOMPARE(shown.size(), 4);
    // Emptied so that the check after the stop can tell a run that listed nothing from rows left
    // over from the first run.
    kxtest::child<QTreeWidget>(w, "lstComp")->clear();
    const QString ended = QStringLiteral("オブジェクト比較を終了しました。");

    QLineEdit other; // another window
    other.show();
    qsizetype messages = 0;
    kxtest::CheckLoadBehindHeldSession(
        *logon.form->Session().Connection(),
        [&] {
            // Counted at the start of the run, so that the check after the stop compares with the
            // messages present just before it.
            messages = logon.presenter.messages.size();
            w->btnExecClick();
        },
        [&] { return w->Running(); }, kxtest::child<QTreeWidget>(w, "lstComp"), {&other},
        [&] {
            // Stopped quietly, nothing listed.
            QCOMPARE(logon.presenter.messages.size(), messages);
            QCOMPARE(kxtest::child<QTreeWidget>(w, "lstComp")->topLevelItemCount(), 0);
            // The action must be usable again after a stop, or the comparison could not be started
            // a second time.
            QVERIFY(w->findChild<QAction *>(QStringLiteral("actExec"))->isEnabled());
        },
        [&] {
            QCOMPARE(logon.presenter.messages.last().text, ended);
            QCOMPARE(rowTexts(w), shown);
        });
}

// QTEST_MAIN sets up the QApplication the widgets need. The moc include below it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_comparewindow)
#include "tst_comparewindow.moc"
