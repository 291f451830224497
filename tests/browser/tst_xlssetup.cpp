// The report definition editor through its public operations, offscreen with
// the scripted presenter: what it writes, what it proposes and offers, its
// checks in order, renames, and the questions before changes are dropped.
#include "browser/fxlssetup.h"

#include "documenteditortest.h"

#include "controls/kxcombobox.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "support/twinpresenter.h"
#include "core/kxdoc.h"
#include "core/kxregistry.h"
#include "core/settingskeys.h"
#include "core/reportdefinitions.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "support/kxtestsupport.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using kxtest::namedPart;

// Looks the editor's parts up once by object name, so a test can drive them without access to the
// form's members. The pointers are borrowed from the editor and are valid only while it lives, so
// a Controls must not be used after its editor is destroyed.
struct Controls
{
    explicit Controls(const QWidget &w)
        : tabReport(namedPart<QTabBar>(w, "tabReport")), txtName(namedPart<TkxStrEdit>(w, "txtName")),
          txtXlsFile(namedPart<TkxStrEdit>(w, "txtXlsFile")), txtBodyTop(namedPart<TkxNumEdit>(w, "txtBodyTop")),
          txtBodyCount(namedPart<TkxNumEdit>(w, "txtBodyCount")), cmbDataType(namedPart<TkxComboBox>(w, "cmbDataType")),
          rdoOutputType(namedPart<QGroupBox>(w, "rdoOutputType")), rdoOutputType1(namedPart<QRadioButton>(w, "rdoOutputType1")),
          grids{namedPart<TkxStringGrid>(w, "grdHeaderCol"), namedPart<TkxStringGrid>(w, "grdBodyCol1"),
                namedPart<TkxStringGrid>(w, "grdBodyCol2")},
          actOk(namedPart<QAction>(w, "actOk")), actAdd(namedPart<QAction>(w, "actAdd")),
          actDelete(namedPart<QAction>(w, "actDelete")), actRefresh(namedPart<QAction>(w, "actRefresh")),
          actExit(namedPart<QAction>(w, "actExit")), actBody1Up(namedPart<QAction>(w, "actBody1Up")),
          actBody1Down(namedPart<QAction>(w, "actBody1Down"))
    {
    }
    QTabBar *tabReport;
    TkxStrEdit *txtName;
    TkxStrEdit *txtXlsFile;
    TkxNumEdit *txtBodyTop;
    TkxNumEdit *txtBodyCount;
    TkxComboBox *cmbDataType;
    QGroupBox *rdoOutputType;
    QRadioButton *rdoOutputType1;
    // Index 0 is the heading grid, 1 and 2 the two detail grids. The data rows of offeredItems
    // pass this index directly, so the order must stay.
    TkxStringGrid *grids[3];
    QAction *actOk;
    QAction *actAdd;
    QAction *actDelete;
    QAction *actRefresh;
    QAction *actExit;
    QAction *actBody1Up;
    QAction *actBody1Down;
};

// Repeats the whole lookup on each call, which suits one-off access such as ui(*editor).txtName;
// tests that touch many parts keep the returned Controls instead.
Controls ui(const QWidget &w)
{
    return Controls(w);
}

// The tab texts from left to right. The tests compare them with the definition names, one tab to a
// definition, so the order counts as well.
QStringList tabs(const QWidget &editor)
{
    QStringList names;
    for (int i = 0; i < ui(editor).tabReport->count(); ++i)
        names << ui(editor).tabReport->tabText(i);
    return names;
}

// Types a row into the grid's last (empty) row, as the user would.
void typeRow(TkxStringGrid *grid, const QString &row, const QString &col, const QString &item)
{
    // Taken once, before the first edit: filling the last row makes the grid append a new empty
    // one, so asking again for each cell could spread one entry over two rows.
    const int r = grid->RowCount() - 1;
    grid->SetEditText(2, r, item);
    grid->SetEditText(0, r, row);
    grid->SetEditText(1, r, col);
}

// Each row below the fixed ones as its cells joined by '|'. The empty row kept at the end for
// typing is included and reads "||", which is why the expected lists end with it.
QStringList rowsOf(const TkxStringGrid *grid)
{
    QStringList rows;
    for (int r = grid->FixedRows(); r < grid->RowCount(); ++r)
        rows << grid->Rows(r).join(QLatin1Char('|'));
    return rows;
}

// Puts a definition on disk without the editor. Start row 3 and line count 4 both pass the
// editor's checks, so a test can load it, change one thing and save. closeQuestion relies on the 3
// to see that nothing was saved, and tabChangeQuestion on XlsFile staying empty.
void writeDefinition(const QString &name, const QString &kind, const QList<TReportItem> &header = {})
{
    TReportDefinition def;
    def.Kind = kind;
    def.BodyTop = 3;
    def.BodyCount = 4;
    def.Header = header;
    QVERIFY(WriteReportDefinition(ReportDefinitionFolder(), name, def));
}

// The kind at index 1 of cmbDataType. Its text is also the name proposed for a new definition, so
// it serves as expected tab text and file name too.
const QString tableKind = QStringLiteral("テーブル定義");

} // namespace

// Qt Test runs initTestCase once and init before each test function and each of its data rows; a
// slot ending in _data supplies the rows for the test of that name. Tests share nothing but the
// folder, the settings and the presenter held here.
class TestXlsSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstDefinitionInAnEmptyFolder();
    void proposedName_data();
    void proposedName();
    void kindChangeClearsTheGrids();
    void offeredItems_data();
    void offeredItems();
    void checksInOrder_data();
    void checksInOrder();
    void rename_data();
    void rename();
    void rowCommands();
    void openCellEditIsSaved_data();
    void openCellEditIsSaved();
    void tabChangeQuestion_data();
    void tabChangeQuestion();
    void closeQuestion_data();
    void closeQuestion();
    void brokenFilesSayWhy();
    void formFileBrowse();
    void windowSettingsKept();

private:
    std::unique_ptr<TfrmXLSSetup> openEditor();

    kxtest::TempSettings m_settings;
    kxtest::DocumentFolder m_folder;
    // Refers to the presenter inside m_folder, so answers queued here are the ones the editor
    // gets, and its messages are read back from the same object.
    TkxScriptedPresenter &m_presenter = m_folder.presenter;
};

void TestXlsSetup::initTestCase()
{
    m_folder.setUp();
}

void TestXlsSetup::init()
{
    // Tests count on starting with no definitions and no recorded messages: tabChangeQuestion, for
    // one, expects exactly one message in each of its three rows.
    m_folder.reset();
}

std::unique_ptr<TfrmXLSSetup> TestXlsSetup::openEditor()
{
    // Shown before loading because later checks on focus and isVisible need a window that is
    // really open. The list is read here, so a test has to write its definition files before
    // calling this.
    auto editor = std::make_unique<TfrmXLSSetup>();
    editor->show();
    editor->LoadReportList();
    return editor;
}

// No tabs, reset fields, Add and Delete off; filled and registered it is the
// first definition, its items in list order.
void TestXlsSetup::firstDefinitionInAnEmptyFolder()
{
    auto editor = openEditor();
    Controls c = ui(*editor);
    QVERIFY(tabs(*editor).isEmpty());
    QVERIFY(!c.actAdd->isEnabled());
    QVERIFY(!c.actDelete->isEnabled());
    QCOMPARE(c.txtName->text(), QString());
    QCOMPARE(c.txtBodyTop->text(), QStringLiteral("0"));
    QCOMPARE(c.cmbDataType->currentIndex(), -1);

    // Choosing a kind while the name is empty fills in a proposed name, here the kind's own text
    // because the folder holds no definition.
    c.cmbDataType->setCurrentIndex(1);
    QCOMPARE(c.txtName->text(), tableKind);
    QVERIFY(c.actOk->isEnabled());
    c.txtXlsFile->setText(QStringLiteral("/forms/table.xlsx"));
    c.txtBodyTop->setText(QStringLiteral("8"));
    c.txtBodyCount->setText(QStringLiteral("20"));
    c.rdoOutputType1->setChecked(true);
    typeRow(c.grids[0], "1", "2", QStringLiteral("スキーマ"));
    typeRow(c.grids[0], "1", "4", QStringLiteral("テーブル名"));
    typeRow(c.grids[0], "9", "9", QString()); // no item: not written
    typeRow(c.grids[1], "1", "1", QStringLiteral("連番"));
    typeRow(c.grids[1], "1", "2", QStringLiteral("カラム名"));
    typeRow(c.grids[1], "1", "3", QStringLiteral("データ型"));
    typeRow(c.grids[2], "1", "2", QStringLiteral("制約・索引名"));
    // One fixed title row, the three rows typed and the empty one at the end make 5. The row
    // without an item still counts in the grid; it is left out only when the definition is
    // written.
    QCOMPARE(c.grids[0]->RowCount(), 4 + 1);
    c.actOk->trigger();
    QVERIFY(m_presenter.messages.isEmpty());
    QCOMPARE(tabs(*editor), QStringList{tableKind});
    QVERIFY(!editor->FChanged);

    // Reads the document itself rather than going through ReadReportDefinition, so that the
    // element names and their order are checked, not just that writing and reading agree.
    const TKxDocFile doc = ReadKxDoc(ReportDefinitionFolder() + tableKind + QStringLiteral(".def"), QStringLiteral("XLSDEF"));
    QStringList children;
    for (const TKxDocElement &child : doc.Content->Children)
        children << child.Name + QLatin1Char(':') + child.Text(QStringLiteral("NAME"));
    // Seven rows were typed and six are expected, since 9|9 had no item. The item texts are stored
    // as fixed names, スキーマ as SCHEMA, and the second detail grid gets its own element BODY2.
    QCOMPARE(children, (QStringList{"HEADER:SCHEMA", "HEADER:TABLENAME", "BODY:SEQ", "BODY:COLUMNNAME", "BODY:DTYPE",
                                    "BODY2:CONSTNAME"}));
    QCOMPARE(doc.Content->Text(QStringLiteral("OUTPUTTYPE")), QStringLiteral("1"));

    // Shown again as written.
    auto again = openEditor();
    Controls a = ui(*again);
    QCOMPARE(a.txtName->text(), tableKind);
    QCOMPARE(a.cmbDataType->currentText(), tableKind);
    QCOMPARE(a.txtXlsFile->text(), QStringLiteral("/forms/table.xlsx"));
    QCOMPARE(a.txtBodyCount->text(), QStringLiteral("20"));
    QVERIFY(a.rdoOutputType1->isChecked());
    QCOMPARE(rowsOf(a.grids[0]), (QStringList{"1|2|スキーマ", "1|4|テーブル名", "||"}));
    QCOMPARE(rowsOf(a.grids[2]), (QStringList{"1|2|制約・索引名", "||"}));
    // Filling the fields from a file must not count as an edit, or closing an untouched definition
    // would ask whether to save it.
    QVERIFY(!again->FChanged);
    QVERIFY(a.actAdd->isEnabled());
    QVERIFY(a.actDelete->isEnabled());
}

void TestXlsSetup::proposedName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("proposed");
    // A free name is proposed bare; otherwise the first free number from 1 is appended. With the
    // bare name and 1 both taken the proposal is 2.
    QTest::newRow("free") << QStringList{"x"} << tableKind;
    QTest::newRow("taken") << QStringList{tableKind} << tableKind + "1";
    QTest::newRow("taken, and 1") << QStringList{tableKind, tableKind + "1"} << tableKind + "2";
}

void TestXlsSetup::proposedName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, proposed);
    for (const QString &name : existing)
        writeDefinition(name, tableKind);
    auto editor = openEditor();
    // Starts a new definition with an empty name. That matters because a name already present is
    // kept when the kind changes, as kindChangeClearsTheGrids shows with v.
    editor->actAddExecute();
    QCOMPARE(ui(*editor).txtName->text(), QString());
    ui(*editor).cmbDataType->setCurrentIndex(1);
    QCOMPARE(ui(*editor).txtName->text(), proposed);
}

void TestXlsSetup::kindChangeClearsTheGrids()
{
    writeDefinition(QStringLiteral("v"), QStringLiteral("ビュー定義"), {{QStringLiteral("ビュー名"), 1, 1}});
    auto editor = openEditor();
    Controls c = ui(*editor);
    QCOMPARE(rowsOf(c.grids[0]), (QStringList{"1|1|ビュー名", "||"}));
    QVERIFY(c.rdoOutputType->isEnabled());
    // From a view (index 2) to the object list (index 0). The offered items differ by kind, so the
    // rows entered for the old one are dropped, and the output type choice is switched off.
    c.cmbDataType->setCurrentIndex(0);
    QCOMPARE(rowsOf(c.grids[0]), QStringList{"||"});
    QVERIFY(editor->FChanged);
    QVERIFY(!c.rdoOutputType->isEnabled());
    QCOMPARE(c.txtName->text(), QStringLiteral("v"));
}

void TestXlsSetup::offeredItems_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("none") << -1 << 0 << QStringList{};
    QTest::newRow("object list, heading") << 0 << 0 << QStringList{"オブジェクトタイプ", "スキーマ"};
    QTest::newRow("object list, detail 2") << 0 << 2 << QStringList{};
    QTest::newRow("table, detail 2") << 1 << 2 << QStringList{"連番", "制約・索引名", "制約・索引情報"};
    QTest::newRow("view, detail 2") << 2 << 2 << QStringList{};
    QTest::newRow("view, detail 1") << 2 << 1
                                    << QStringList{"連番", "コメント", "カラム名", "データ型", "長さ", "精度", "必須",
                                                   "デフォルト値", "主キー"};
}

void TestXlsSetup::offeredItems()
{
    QFETCH(int, kind);
    QFETCH(int, grid);
    QFETCH(QStringList, items);
    auto editor = openEditor();
    ui(*editor).cmbDataType->setCurrentIndex(kind);
    QStringList offered;
    // Calls the grid's handler directly, as opening the list in a cell would: column 2 holds the
    // item, row 1 is the first row below the titles.
    ui(*editor).grids[grid]->OnGetPickListitems(2, 1, offered);
    QCOMPARE(offered, items);
}

void TestXlsSetup::checksInOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("header"); // row|col|item
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("cellCol");
    QTest::addColumn<int>("cellRow");
    const QStringList none;
    const QString rowMessage = QStringLiteral("行の指定が無効です。");
    // This row also has an empty name and zero for both numbers, yet only the kind is reported,
    // which fixes the order. Other rows work the same way: a bad heading cell wins over a bad
    // detail cell. A cell of -1, -1 means that the focus goes to a field, not into a grid.
    QTest::newRow("no kind before no name") << -1 << "" << "0" << "0" << none << none << "定義タイプを入力して下さい。"
                                            << "cmbDataType" << -1 << -1;
    QTest::newRow("no name") << 1 << " " << "0" << "0" << none << none << "Excel定義名を入力して下さい。" << "txtName" << -1
                             << -1;
    QTest::newRow("name outside the folder") << 1 << "../x" << "1" << "1" << none << none
                                             << "Excel定義名を入力して下さい。" << "txtName" << -1 << -1;
    QTest::newRow("detail start") << 1 << "d" << "0" << "0" << none << none << rowMessage << "txtBodyTop" << -1 << -1;
    QTest::newRow("detail lines") << 1 << "d" << "1" << "0" << none << none << rowMessage << "txtBodyCount" << -1 << -1;
    QTest::newRow("heading row not a number") << 1 << "d" << "1" << "1" << QStringList{"x|1|スキーマ"}
                                              << QStringList{"0|0|連番"} << rowMessage << "grdHeaderCol" << 0 << 1;
    // The heading row 0|0 has no item and so passes unchecked. The detail row 2|0 has one, and its
    // column 0 is refused: the cell reported is column 1 of grid row 2, the second row entered.
    QTest::newRow("detail column below 1") << 1 << "d" << "1" << "1" << QStringList{"1|1|スキーマ", "0|0|"}
                                           << QStringList{"1|1|連番", "2|0|カラム名"} << "桁の指定が無効です。"
                                           << "grdBodyCol1" << 1 << 2;
    // The existing file is other.def, so OTHER is refused only if names are compared without
    // regard to letter case.
    QTest::newRow("another definition's name") << 1 << "OTHER" << "1" << "1" << none << none
                                               << "同名のExcel定義が既に存在しています。" << "txtName" << -1 << -1;
}

// The first failing check speaks, focuses its control or cell and nothing
// is written.
void TestXlsSetup::checksInOrder()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, top);
    QFETCH(QString, count);
    QFETCH(QStringList, header);
    QFETCH(QStringList, body);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(int, cellCol);
    QFETCH(int, cellRow);
    writeDefinition(QStringLiteral("other"), tableKind);
    auto editor = openEditor();
    editor->actAddExecute();
    Controls c = ui(*editor);
    // The kind comes first because changing it clears the grids and may propose a name; set later,
    // it would undo the values that follow.
    c.cmbDataType->setCurrentIndex(kind);
    c.txtName->setText(name);
    c.txtBodyTop->setText(top);
    c.txtBodyCount->setText(count);
    for (const QString &row : header)
        typeRow(c.grids[0], row.section(u'|', 0, 0), row.section(u'|', 1, 1), row.section(u'|', 2));
    for (const QString &row : body)
        typeRow(c.grids[1], row.section(u'|', 0, 0), row.section(u'|', 1, 1), row.section(u'|', 2));
    c.actOk->trigger();
    QCOMPARE(m_presenter.messages.size(), 1);
    QCOMPARE(m_presenter.messages[0].text, message);
    QCOMPARE(m_presenter.messages[0].flags & MB_ICONMASK, MB_ICONWARNING);
    QCOMPARE(kxtest::focusedPart(*editor), focus);
    // Only the grid rows of the table give a cell; for them focus is the grid's object name, so
    // the same text finds the grid here.
    if (cellRow >= 0) {
        auto *grid = namedPart<TkxStringGrid>(*editor, qPrintable(focus));
        QCOMPARE(grid->Col(), cellCol);
        QCOMPARE(grid->Row(), cellRow);
    }
    QVERIFY(editor->FChanged);
    QCOMPARE(QDir(ReportDefinitionFolder()).entryList(QDir::Files), QStringList{QStringLiteral("other.def")});
    // Looks one level above the definitions as well: the name ../x, had it been accepted, would
    // have put its file there, beside the xlsdef folder.
    QCOMPARE(QDir(AppDataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("xlsdef")});
}

void TestXlsSetup::rename_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QStringList>("files");
    // Where the file system ignores letter case, rep.def and Rep.def are one file, so removing the
    // old name after writing the new one would lose the definition. The name must also not be
    // refused as a duplicate of itself.
    QTest::newRow("letter case only") << "Rep" << QStringList{"Rep.def", "z.def"};
    QTest::newRow("new name") << "neu" << QStringList{"neu.def", "z.def"};
}

// The definition lives on under its new name; the old file goes.
void TestXlsSetup::rename()
{
    QFETCH(QString, newName);
    QFETCH(QStringList, files);
    writeDefinition(QStringLiteral("rep"), tableKind, {{QStringLiteral("スキーマ"), 2, 3}});
    writeDefinition(QStringLiteral("z"), tableKind);
    auto editor = openEditor();
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("rep"));
    ui(*editor).txtName->setText(newName);
    ui(*editor).actOk->trigger();
    QVERIFY(m_presenter.messages.isEmpty());
    QCOMPARE(QDir(ReportDefinitionFolder()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase), files);
    TReportDefinition def;
    QCOMPARE(int(ReadReportDefinition(ReportDefinitionFolder(), newName, def)), int(TKxDocStatus::Read));
    QCOMPARE(def.Header, (QList<TReportItem>{{QStringLiteral("スキーマ"), 2, 3}}));
    QCOMPARE(tabs(*editor), (QStringList{newName, "z"}));
}

void TestXlsSetup::rowCommands()
{
    auto editor = openEditor();
    editor->actAddExecute();
    Controls c = ui(*editor);
    c.cmbDataType->setCurrentIndex(1);
    TkxStringGrid *grid = c.grids[1];
    typeRow(grid, "1", "1", QStringLiteral("連番"));
    typeRow(grid, "1", "2", QStringLiteral("カラム名"));
    // Row 1 is the first below the titles, so there is nothing above to move past and Up must be
    // off.
    grid->setRow(1);
    editor->UpdateActions();
    QVERIFY(!c.actBody1Up->isEnabled());
    QVERIFY(c.actBody1Down->isEnabled());
    c.actBody1Down->trigger();
    QCOMPARE(rowsOf(grid), (QStringList{"1|2|カラム名", "1|1|連番", "||"}));
    QCOMPARE(grid->Row(), 2);
    // The current row moved along to 2. Row 3 exists but is the empty one kept for typing, so Down
    // has nowhere to go.
    QVERIFY(!c.actBody1Down->isEnabled());
    QVERIFY(c.actBody1Up->isEnabled());
    editor->RowAdd(grid);
    QCOMPARE(rowsOf(grid), (QStringList{"1|2|カラム名", "||", "1|1|連番", "||"}));
    // The blank row inserted at 2 goes first; 連番 then moves up into row 2 and is removed by the
    // second call.
    editor->RowDelete(grid);
    editor->RowDelete(grid);
    QCOMPARE(rowsOf(grid), (QStringList{"1|2|カラム名", "||"}));
    grid->setRow(2);
    editor->RowDelete(grid); // the empty last row stays
    QCOMPARE(rowsOf(grid), (QStringList{"1|2|カラム名", "||"}));
}

void TestXlsSetup::openCellEditIsSaved_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("registered") << false;
    QTest::newRow("closed, Yes") << true;
}

// An item just picked, its cell editor still open, is part of the save.
void TestXlsSetup::openCellEditIsSaved()
{
    QFETCH(bool, close);
    writeDefinition(QStringLiteral("a"), tableKind);
    auto editor = openEditor();
    TkxStringGrid *grid = ui(*editor).grids[0];
    typeRow(grid, "1", "1", QStringLiteral("スキーマ"));
    grid->setFocus();
    grid->FocusCell(0, 2);
    grid->ShowEditor();
    QVERIFY(grid->EditorMode());
    // Leaves a 3 in the second row, which has no item and so must not show up in the saved
    // heading. The focus then moves to the item cell of row 1, whose スキーマ is replaced while its
    // position 1, 1 stays.
    grid->InplaceEditor()->setText(QStringLiteral("3"));
    grid->FocusCell(2, 1);
    grid->ShowEditor();
    grid->InplaceEditor()->setText(QStringLiteral("コメント"));
    if (close) {
        m_presenter.answer(IDYES);
        ui(*editor).actExit->trigger();
        QVERIFY(!editor->isVisible());
    } else {
        ui(*editor).actOk->trigger();
    }
    TReportDefinition def;
    ReadReportDefinition(ReportDefinitionFolder(), QStringLiteral("a"), def);
    QCOMPARE(def.Header, (QList<TReportItem>{{QStringLiteral("コメント"), 1, 1}}));
}

void TestXlsSetup::tabChangeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("tab");      // selected afterwards
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("aFile"); // XLSFILE of a afterwards
    QTest::newRow("Cancel keeps the tab and the edits") << IDCANCEL << 0 << "a" << "";
    QTest::newRow("Yes saves and shows the first tab") << IDYES << 0 << "a" << "f.xlsx";
    QTest::newRow("No drops the edits") << IDNO << 1 << "b" << "";
}

void TestXlsSetup::tabChangeQuestion()
{
    QFETCH(int, answer);
    QFETCH(int, tab);
    QFETCH(QString, shown);
    QFETCH(QString, aFile);
    writeDefinition(QStringLiteral("a"), tableKind);
    writeDefinition(QStringLiteral("b"), tableKind);
    auto editor = openEditor();
    Controls c = ui(*editor);
    c.txtXlsFile->setText(QStringLiteral("f.xlsx"));
    // Queued beforehand because the question is asked and answered inside setCurrentIndex, before
    // that call returns.
    m_presenter.answer(answer);
    c.tabReport->setCurrentIndex(1);
    QCOMPARE(m_presenter.messages.size(), 1);
    QCOMPARE(m_presenter.messages[0].text, QStringLiteral("情報が変更されています。保存しますか？"));
    QCOMPARE(c.tabReport->currentIndex(), tab);
    QCOMPARE(c.txtName->text(), shown);
    // Only Cancel leaves unsaved edits: Yes has written them and No has discarded them.
    QCOMPARE(editor->FChanged, answer == IDCANCEL);
    TReportDefinition def;
    ReadReportDefinition(ReportDefinitionFolder(), QStringLiteral("a"), def);
    QCOMPARE(def.XlsFile, aFile);
}

void TestXlsSetup::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("top");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("savedTop");
    QTest::newRow("Cancel") << IDCANCEL << "7" << true << 3;
    QTest::newRow("Yes") << IDYES << "7" << false << 7;
    // Start row 0 fails the check, so the save asked for does not happen: the window stays open
    // and the file keeps its 3.
    QTest::newRow("Yes, refused check") << IDYES << "0" << true << 3;
    QTest::newRow("No") << IDNO << "7" << false << 3;
}

void TestXlsSetup::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(QString, top);
    QFETCH(bool, open);
    QFETCH(int, savedTop);
    writeDefinition(QStringLiteral("a"), tableKind);
    auto editor = openEditor();
    ui(*editor).txtBodyTop->setText(top);
    m_presenter.answer(answer);
    ui(*editor).actExit->trigger();
    // Looks at the first message only, since the refused check adds a warning of its own after the
    // question.
    QCOMPARE(m_presenter.messages[0].text, QStringLiteral("情報が変更されています。保存しますか？"));
    QCOMPARE(editor->isVisible(), open);
    TReportDefinition def;
    ReadReportDefinition(ReportDefinitionFolder(), QStringLiteral("a"), def);
    QCOMPARE(def.BodyTop, savedTop);
}

void TestXlsSetup::brokenFilesSayWhy()
{
    // Opening a file for writing does not create its folder, and no definition has been written
    // here that would have.
    QDir().mkpath(ReportDefinitionFolder());
    const struct
    {
        const char *name;
        QByteArray content;
        QString message;
    } files[] = {{"a", "not xml", QStringLiteral("指定されたファイルの形式を認識できません。")},
                 {"b", "<DOC KXDOC-VERSION=\"2\"><XLSDEF TYPE=\"TABLE\"/></DOC>",
                  QStringLiteral("このバージョンのファイルには対応していません。")}};
    for (const auto &f : files) {
        QFile file(ReportDefinitionFolder() + QLatin1String(f.name) + QStringLiteral(".def"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(f.content);
    }
    // Built by hand instead of with openEditor, because loading throws when the first definition
    // cannot be read. Both tabs must be there even so, and the second one reports its own reason
    // when selected.
    auto editor = std::make_unique<TfrmXLSSetup>();
    QVERIFY_THROWS_EXCEPTION(std::exception, editor->LoadReportList());
    QCOMPARE(m_presenter.messages.last().text, files[0].message);
    QCOMPARE(tabs(*editor), (QStringList{"a", "b"}));
    QCOMPARE(ui(*editor).txtName->text(), QString());
    ui(*editor).tabReport->setCurrentIndex(1);
    QCOMPARE(m_presenter.messages.last().text, files[1].message);
    QCOMPARE(m_presenter.messages.last().flags & MB_ICONMASK, MB_ICONERROR);
    QCOMPARE(ui(*editor).cmbDataType->currentIndex(), -1);
}

void TestXlsSetup::formFileBrowse()
{
    auto editor = openEditor();
    // The answer has to be waiting before the button is pressed, as the file request is served
    // during the click. The chosen path counts as an edit.
    m_presenter.answerFile(QStringLiteral("/forms/定義.xlsx"));
    editor->btnXLSFileClick();
    QCOMPARE(m_presenter.files.size(), 1);
    QCOMPARE(m_presenter.files[0].title, QStringLiteral("フォームファイルの選択"));
    QCOMPARE(int(m_presenter.files[0].mode), int(TkxFileRequest::Open));
    QVERIFY(m_presenter.files[0].filter.startsWith(QStringLiteral("Excelファイル(*.xlsx)|*.xlsx|")));
    QCOMPARE(ui(*editor).txtXlsFile->text(), QStringLiteral("/forms/定義.xlsx"));
    QVERIFY(editor->FChanged);
}

// Place, size and the grids' column widths under GUI\XLSSETUP.
void TestXlsSetup::windowSettingsKept()
{
    {
        auto editor = openEditor();
        ui(*editor).grids[1]->setColumnWidth(2, 211);
        editor->resize(700, 500);
        editor->SaveWindowSettings();
    }
    TfrmXLSSetup editor;
    // The width before loading is the built-in one, which proves that the 211 seen afterwards
    // comes from the stored settings.
    QCOMPARE(ui(editor).grids[1]->columnWidth(2), 153);
    editor.LoadWindowSettings();
    QCOMPARE(ui(editor).grids[1]->columnWidth(2), 211);
    QCOMPARE(ui(editor).grids[0]->columnWidth(2), 156);
    QCOMPARE(editor.size(), QSize(700, 500));
    TkxRegistry registry;
    QVERIFY(registry.OpenKey(kxkeys::Gui(QStringLiteral("XLSSETUP")), false));
    // The value name is the grid's prefix followed by the column number: BODY1 and column 2 give
    // BODY12, HEADER and column 0 give HEADER0. The fallback 0 differs from both expected widths,
    // so a missing value fails.
    QCOMPARE(registry.GetInteger(QStringLiteral("BODY12"), 0), 211);
    QCOMPARE(registry.GetInteger(QStringLiteral("HEADER0"), 0), 50);
    registry.CloseKey();
}

// Supplies main with an application object, which widgets need. The include after it brings in the
// meta-object code for the Q_OBJECT class defined in this source file; without it the test would
// not link.
QTEST_MAIN(TestXlsSetup)
#include "tst_xlssetup.moc"
