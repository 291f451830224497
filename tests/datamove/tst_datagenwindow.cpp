// The generator window offscreen on the test cluster: reached through the
// tool-window opener, the rules it offers per column, the parent mode chosen
// from a one-column foreign key, mode switches and the count fields.
#include "browser/definitionwindowtest.h"

#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "core/asyncload.h"
#include "core/backgroundrun.h"
#include "core/startup.h"
#include "datamove/datagensettings.h"
#include "datamove/datamovewindows.h"
#include "datamove/frmdatagenerate.h"
#include "frames/rdata.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/db/kxfield.h"
#include "platform/rtl/datetime.h"
#include "support/child.h"
#include "support/editorservicesscope.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/savedoptions.h"
#include "support/windowwait.h"
#include "support/twintoolwindow.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QCheckBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QCalendarWidget>
#include <QtTest>

namespace {

const QString Schema = QStringLiteral("tst_genwin \"S\" 日本");
const QString Table = QStringLiteral("子 \"Order\" x");
// "%1" in a name stays a part of the name in every statement built with it.
const QString RunTable = QStringLiteral("Run \"T\" 表 %1");
const QString View = QStringLiteral("select \"v\" 表");

// Column name → the rule the list shows, in the list's current order.
QMap<QString, QString> shownRules(const TfrmDataGenerate &w)
{
    // The list's text columns used in these tests are 0 for the name, 3 for the rule and 4 for the
    // summary of its parameters. Keying the map by name makes the result independent of the sort
    // order.
    const auto *list = kxtest::child<QTreeWidget>(w, "lstColumn");
    QMap<QString, QString> rules;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rules.insert(list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(3));
    return rules;
}

// The run log's lines joined by line feeds.
QString logText(const TfrmDataGenerate &w)
{
    auto *log = kxtest::child<TkxMemo>(w, "txtLog");
    QStringList lines;
    for (int i = 0; i < log->Lines()->Count(); ++i)
        lines << log->Lines()->Get(i);
    return lines.join(QLatin1Char('\n'));
}

// The status line's Escape hint.
QLabel *escapeHint(const TfrmDataGenerate &w)
{
    // The label is recognized by its wording, so a change of that text has to be made here as
    // well.
    for (QLabel *label : kxtest::child<QStatusBar>(w, "stsDatagen")->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("[ESC]キーを押すと処理を中断"))
            return label;
    return nullptr;
}

// The button of a mode: "normal", "update", anything else the child mode.
QRadioButton *modeButton(const TfrmDataGenerate *w, const QString &mode)
{
    return kxtest::child<QRadioButton>(w, mode == QLatin1String("normal")   ? "rdoNormal"
                                          : mode == QLatin1String("update") ? "rdoUpdate"
                                                                            : "rdoMaster");
}

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// The read of a list that drops down is running.
bool listReading(const TkxComboBox &combo)
{
    // The load state is looked up as a child of the combo box. A list without one counts as not
    // reading.
    const auto *state = combo.findChild<TkxLoadState *>();
    return state && state->Running();
}

// Drops a list down as the user does, which fills it once its read is in,
// and closes it again.
QStringList droppedDown(TkxComboBox *combo)
{
    // Opening the list starts the read, which goes on after the list has closed again, so the
    // items are taken once it has ended. If it doesn't end, the marker text makes the caller's
    // comparison fail with a readable reason.
    combo->showPopup();
    combo->hidePopup();
    if (!kxtest::waitWhile(combo, listReading))
        return {QStringLiteral("<still reading>")};
    QStringList items = comboItems(combo);
    // Sorted so that the tests don't depend on the order in which the catalog returns names;
    // callers sort their expected lists too.
    items.sort();
    return items;
}

// Saves settings of 100000 rows in the normal mode with the list a, b, c on
// the column note, and the rules `more`.
bool saveNoteList(const QString &path, const QVector<TColParams> &more = {})
{
    TColParams note;
    note.ColumnName = QStringLiteral("note");
    note.SetType = stIn;
    note.Variable = QStringList{"a", "b", "c"};
    datagen::TGenSettings saved;
    saved.Mode = 0;
    saved.Count = QStringLiteral("100000");
    // The note column comes first and the further rules after it. damagedSettingsReported relies
    // on this order when it cuts the file inside the second column. The result is false both when
    // no settings file can be built and when writing it fails.
    const auto file = datagen::SettingsFile(path, saved, QVector<TColParams>{note} + more);
    return file && SaveFileNow(*file).Saved;
}

// The documents folder, where a run saves its settings, moved to `folder`
// for the scope.
class DocumentsIn
{
public:
    // The old folder is copied before the new one is assigned, and the destructor puts it back
    // even when a failed check leaves the test early.
    explicit DocumentsIn(const QString &folder) : m_saved(AppDataDir) { AppDataDir = folder; }
    ~DocumentsIn() { AppDataDir = m_saved; }

private:
    const QString m_saved;
};

// Another session's transaction, holding the run table locked unless told
// not to, until release() or the end of the scope.
class RunTableLock
{
public:
    explicit RunTableLock(bool lock = true)
    {
        // The transaction is begun in both cases, so that release() has one to commit. LOCK TABLE
        // without a mode takes the ACCESS EXCLUSIVE lock, which makes even a plain SELECT on the
        // table wait.
        m_session->ExecSQL(QStringLiteral("BEGIN"));
        if (lock)
            m_session->ExecSQL(QStringLiteral("LOCK TABLE %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));
    }
    ~RunTableLock() { release(); }
    void release()
    {
        // The flag makes a second call harmless: tests release the lock themselves, and the
        // destructor calls this again.
        if (m_open)
            m_session->ExecSQL(QStringLiteral("COMMIT"));
        m_open = false;
    }
    // The statement counting the sessions whose statement, beginning with
    // `start`, waits for this transaction.
    QString waitingCount(const QString &start) const
    {
        // pg_blocking_pids names the sessions a backend waits for, so a wait caused by some other
        // program's lock isn't counted. The text in `start` goes into the LIKE pattern as it is
        // and must hold no quote or wildcard.
        return QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE %1 = ANY(pg_blocking_pids(pid))"
                              " AND query LIKE '%2%'")
            .arg(m_pid)
            .arg(start);
    }

private:
    // The session has to be declared before the pid, because members are initialized in this order
    // and the pid is asked from the session.
    const std::unique_ptr<TkxConnection> m_session = kxtest::openSuperConnection();
    const int m_pid = kxtest::backendPid(*m_session);
    bool m_open = true;
};

} // namespace

class TestDataGenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rulesPerMode_data();
    void rulesPerMode();
    void offeredRules_data();
    void offeredRules();
    void nullRatio();
    void countsStayPositive();
    void lastSettingsOffered();
    void damagedSettingsReported();
    void ruleEditor_data();
    void ruleEditor();
    void pickersShowTheProgramsFormats_data();
    void pickersShowTheProgramsFormats();
    void inputRefused_data();
    void inputRefused();
    void dropDownsFillFromTheCatalog();
    void readsBehindAHeldSession_data();
    void readsBehindAHeldSession();
    void logTakesTheEditorSettings();
    void runOnItsOwnConnection();
    void runStoppedByEscape_data();
    void runStoppedByEscape();
    void failedBatchAsksTheUser_data();
    void failedBatchAsksTheUser();
    void testRunLeavesNoCopy_data();
    void testRunLeavesNoCopy();
    void closingDuringTheTestRollsItBack();
    void testEndTold_data();
    void testEndTold();

private:
    // Opens the window through the tool-window opener and returns it once its first read is in, or
    // null if no generator window came. Each test checks the result, and works on a window of its
    // own.
    TfrmDataGenerate *open(const QString &table = Table);
    qint64 runTableRows();
    TfrmDataGenerate *openRunTable(const QString &rows);
    QString scalar(const QString &sql);
    // The logged-on owner is shared by the tests, and its session's connection serves their
    // windows. Both pointers start as null, so the deletes in cleanupTestCase do no harm if
    // initTestCase stopped before setting them.
    TfrmObject *m_owner = nullptr;
    kxtest::TempSettings *m_settings = nullptr;
};

void TestDataGenWindow::initTestCase()
{
    KX_REQUIRE_DB();
    m_settings = new kxtest::TempSettings;
    // The child table is built for the rule choices. It has a one-column foreign key, a column
    // "select" that the parent has too, a nullable varchar, a NOT NULL integer and a jsonb column
    // that gets no rule. The run table has no foreign key and serves the tests that generate rows.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1.\"Parent\" (\"ID\" integer PRIMARY KEY, \"select\" text);"
                               "CREATE TABLE %1.%2 (\"Id\" integer PRIMARY KEY, \"parent id\" integer NOT NULL"
                               " REFERENCES %1.\"Parent\", \"select\" text, note varchar(10), qty integer NOT NULL,"
                               " doc jsonb);"
                               "CREATE TABLE %1.%3 (\"Id\" integer PRIMARY KEY, \"Name\" varchar(20), qty integer NOT NULL);"
                               "CREATE VIEW %1.%4 AS SELECT 1 AS \"Col A\";")
                    .arg(QuoteName(Schema), QuoteName(Table), QuoteName(RunTable), QuoteName(View)));
    // The generator has to be registered before open() can reach it by its tool-window kind;
    // cleanupTestCase takes the opener away again.
    RegisterDatamoveWindows();
    m_owner = kxtest::logon(Schema);
    QVERIFY(m_owner);
}

void TestDataGenWindow::cleanupTestCase()
{
    // The owner goes before the schema is dropped, so that its session no longer works on the
    // tables. The temporary settings go last.
    kxtest::SetToolWindowOpener(TToolWindow::DataGenerate, {});
    delete m_owner;
    kxtest::dropScratchSchema(Schema);
    delete m_settings;
}

TfrmDataGenerate *TestDataGenWindow::open(const QString &table)
{
    TToolWindowArgs args;
    args.Schema = Schema;
    args.ObjectName = table;
    // The cast gives null when the opener returned nothing or another kind of window, and
    // waitLoaded is then not called.
    auto *w = qobject_cast<TfrmDataGenerate *>(OpenToolWindow(m_owner, TToolWindow::DataGenerate, args));
    return w ? kxtest::waitLoaded(w) : nullptr;
}

void TestDataGenWindow::rulesPerMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("rules");  // Id, parent id, select, note, qty, doc

    // In the parent mode the foreign key column and the column named like one of the parent's take
    // parent values. In the normal mode these give way: "parent id" is NOT NULL and needs a
    // sequence, while the nullable "select" may stay unset.
    QTest::newRow("parent mode, as opened") << "master"
                                            << QStringList{"連番", "親テーブル値", "親テーブル値", "乱数値(文字)", "乱数値(数値)", ""};
    QTest::newRow("normal: parent values give way") << "normal"
                                                    << QStringList{"連番", "連番", "未指定", "乱数値(文字)", "乱数値(数値)", ""};
    // The update mode also unsets "parent id", and the next case checks that going on to the
    // normal mode brings the sequences back. The jsonb column has an empty rule in each mode.
    QTest::newRow("update: the key is not set") << "update"
                                                << QStringList{"未指定", "未指定", "未指定", "乱数値(文字)", "乱数値(数値)", ""};
    QTest::newRow("update, then normal") << "update,normal"
                                         << QStringList{"連番", "連番", "未指定", "乱数値(文字)", "乱数値(数値)", ""};
}

void TestDataGenWindow::rulesPerMode()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, rules);

    TfrmDataGenerate *w = open();
    QVERIFY(w);
    // Nothing has been clicked yet: the window chose the parent mode itself from the foreign key.
    QVERIFY(kxtest::child<QRadioButton>(w, "rdoMaster")->isChecked());
    QCOMPARE(w->ParentColumns(), (QStringList{"ID", "select"}));
    // Sorted by a title click, rows still reach their own column.
    kxtest::child<QTreeWidget>(w, "lstColumn")->sortByColumn(0, Qt::DescendingOrder);
    // The modes are clicked one after the other, so "update,normal" tests what the first switch
    // leaves behind for the second.
    for (const QString &m : mode.split(QLatin1Char(','))) {
        modeButton(w, m)->click();
    }
    // The checks follow the last mode: the row count belongs to the normal mode, the parent table
    // to the parent mode.
    QCOMPARE(kxtest::child<QLineEdit>(w, "txtCount")->isEnabled(), mode.endsWith(QLatin1String("normal")));
    QCOMPARE(kxtest::child<QComboBox>(w, "cmbMasterTable")->isEnabled(), mode == QLatin1String("master"));
    const QStringList names{"Id", "parent id", "select", "note", "qty", "doc"};
    const QMap<QString, QString> shown = shownRules(*w);
    QStringList got;
    // The marker tells a column absent from the list apart from one that is shown with an empty
    // rule.
    for (const QString &n : names)
        got.append(shown.value(n, QStringLiteral("<missing>")));
    QCOMPARE(got, rules);
    w->close();
}

// Selects the row of a column, wherever sorting has put it.
static void selectColumn(TfrmDataGenerate &w, const QString &name)
{
    const QList<QTreeWidgetItem *> items = kxtest::child<QTreeWidget>(w, "lstColumn")->findItems(name, Qt::MatchExactly, 0);
    // A failed comparison leaves just this helper, not the test that called it; the failure is
    // recorded all the same.
    QCOMPARE(items.size(), 1);
    kxtest::child<QTreeWidget>(w, "lstColumn")->setCurrentItem(items.first());
}

void TestDataGenWindow::offeredRules_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("nullRatio");

    // A key must be unique and not NULL, so neither "未指定" nor a random rule is offered for it.
    // Parent values appear in the parent mode.
    QTest::newRow("key in the parent mode") << "master" << "Id"
                                            << QStringList{"連番", "固定値", "リンクテーブル値", "親テーブル値"} << false;
    QTest::newRow("nullable varchar") << "normal" << "note"
                                      << QStringList{"未指定", "連番", "乱数値(文字)", "選択値", "固定値", "テンプレート",
                                                     "リンクテーブル値"}
                                      << true;
    // Compared with the nullable varchar above, NOT NULL takes away "未指定" and the NULL ratio, and
    // the integer type brings random numbers in place of random text.
    QTest::newRow("not null integer") << "normal" << "qty"
                                      << QStringList{"連番", "乱数値(数値)", "選択値", "固定値", "テンプレート", "リンクテーブル値"}
                                      << false;
    // In the update mode the key finds the rows to change and is not set itself.
    QTest::newRow("key in the update mode") << "update" << "Id" << QStringList{"未指定"} << false;
    QTest::newRow("unhandled type") << "normal" << "doc" << QStringList() << false;
}

void TestDataGenWindow::offeredRules()
{
    QFETCH(QString, mode);
    QFETCH(QString, column);
    QFETCH(QStringList, offered);
    QFETCH(bool, nullRatio);

    TfrmDataGenerate *w = open();
    QVERIFY(w);
    // The mode comes before the column, since the rules offered depend on both.
    modeButton(w, mode)->click();
    selectColumn(*w, column);
    QCOMPARE(comboItems(kxtest::child<QComboBox>(w, "cmbSetType")), offered);
    QCOMPARE(kxtest::child<QSpinBox>(w, "updNull")->isEnabled(), nullRatio);
    w->close();
}

void TestDataGenWindow::nullRatio()
{
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    auto *columns = kxtest::child<QTreeWidget>(w, "lstColumn");
    auto *nulls = kxtest::child<QSpinBox>(w, "updNull");
    // With the list sorted, the checks below also show that the edit reaches the row selected,
    // wherever it stands.
    columns->sortByColumn(0, Qt::AscendingOrder);
    selectColumn(*w, QStringLiteral("note"));
    nulls->setValue(10);
    QCOMPARE(columns->currentItem()->text(4), QStringLiteral("英字のみ NULL10%"));
    // A fixed value takes no NULLs.
    auto *setType = kxtest::child<QComboBox>(w, "cmbSetType");
    const int fixed = setType->findText(QStringLiteral("固定値"));
    // Setting the index from code does not emit activated(), which Qt sends for a choice by the
    // user. The signal is emitted by hand so that the window reacts; the other tests that choose a
    // rule do the same.
    setType->setCurrentIndex(fixed);
    emit setType->activated(fixed);
    QVERIFY(!nulls->isEnabled());
    QCOMPARE(columns->currentItem()->text(3), QStringLiteral("固定値"));
    QCOMPARE(columns->currentItem()->text(4), QString());
    // The display alone could hide a ratio of 10 that is still stored, so the parameters a run
    // would use are checked too.
    for (const TColParams &c : w->Table().ColParams)
        if (c.ColumnName == QLatin1String("note"))
            QCOMPARE(c.NullPar, 0);
    w->close();
}

void TestDataGenWindow::countsStayPositive()
{
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    auto *count = kxtest::child<QLineEdit>(w, "txtCount");
    auto *countTo = kxtest::child<QLineEdit>(w, "txtCountTo");
    // The row count can be typed into in the normal mode only, and this table opens in the parent
    // mode.
    kxtest::child<QRadioButton>(w, "rdoNormal")->click();
    // Typed keys and setText() reach the field on different ways, as setText() does not ask a
    // validator. The minus sign must be dropped on both: "-5" becomes "5" and "-12" becomes "12".
    QTest::keyClicks(count, QStringLiteral("-5"));
    QCOMPARE(count->text(), QStringLiteral("5"));
    countTo->setText(QStringLiteral("-12"));
    QCOMPARE(countTo->text(), QStringLiteral("12"));
    w->close();
}

void TestDataGenWindow::lastSettingsOffered()
{
    const DocumentsIn documents(m_settings->root());
    // The path is made from AppDataDir, so the folder has to be switched before the settings are
    // saved and before the window looks for them.
    QVERIFY(saveNoteList(datagen::SettingsPath(AppDataDir, Table)));

    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // The answer is queued before the window opens, because the question comes while open() is
    // still waiting for it.
    presenter.answer(IDYES);
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    QCOMPARE(kxtest::messageTexts(presenter), QStringList{"前回の設定値を読み込みますか？"});
    // The saved mode wins over the parent mode, which the foreign key would have chosen.
    QVERIFY(kxtest::child<QRadioButton>(w, "rdoNormal")->isChecked());
    QCOMPARE(kxtest::child<QLineEdit>(w, "txtCount")->text(), QStringLiteral("100000"));
    const QTreeWidgetItem *row = kxtest::child<QTreeWidget>(w, "lstColumn")->findItems(QStringLiteral("note"), Qt::MatchExactly, 0).value(0);
    QVERIFY(row);
    QCOMPARE(row->text(3), QStringLiteral("選択値"));
    QCOMPARE(row->text(4), QStringLiteral("a,b,c"));
    w->close();
}

// A settings file cut short inside a column's element is reported with its
// name and left as it is; the columns keep their first rules.
void TestDataGenWindow::damagedSettingsReported()
{
    const DocumentsIn documents(m_settings->root());
    TColParams qty;
    qty.ColumnName = QStringLiteral("qty");
    qty.SetType = stVar;
    qty.Variable = QStringList{"5"};
    const QString path = datagen::SettingsPath(AppDataDir, Table);
    QVERIFY(saveNoteList(path, {qty}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // The cut falls two bytes behind the name "qty", with the note column complete before it. A
    // reader that applied columns as it met them would already have changed note, which the checks
    // below rule out.
    text.truncate(text.indexOf("qty") + 5);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    const QStringList messages = kxtest::messageTexts(presenter);
    // The question comes first, then the report of the failed read.
    QCOMPARE(messages.size(), 2);
    QVERIFY(messages.at(1).startsWith(QStringLiteral("前回の設定値を読み込めませんでした。")));
    QVERIFY(messages.at(1).contains(QDir::toNativeSeparators(path)));
    const QMap<QString, QString> rules = shownRules(*w);
    QCOMPARE(rules.value(QStringLiteral("note")), QStringLiteral("乱数値(文字)"));
    QCOMPARE(rules.value(QStringLiteral("qty")), QStringLiteral("乱数値(数値)"));
    // The row count stored in the file must not be taken over either.
    QVERIFY(kxtest::child<QLineEdit>(w, "txtCount")->text() != QLatin1String("100000"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes are compared with the shortened text, so a window that rewrote or repaired the
    // file would fail here.
    QCOMPARE(file.readAll(), text);
    w->close();
}

void TestDataGenWindow::ruleEditor_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QStringList>("edits");  // control=value, in order
    QTest::addColumn<QString>("summary");    // the row's パラメータ
    QTest::addColumn<QStringList>("variable");

    // The edits are made in this order, and the summary shows their joint result: prefix, start,
    // step and NULL ratio.
    QTest::newRow("sequence with prefix and NULLs")
        << "note" << "連番" << QStringList{"txtNumFrom=1", "txtMarume=1", "chkPrefix=1", "txtPrefix=A", "updNull=10"}
        << "A + 1～(1) NULL10%" << QStringList();
    // Each entry fills the next row of the grid. The empty last one appears neither in the summary
    // nor in the stored list.
    QTest::newRow("value list without its empty last row")
        << "note" << "選択値" << QStringList{"grdIn=a", "grdIn=b", "grdIn=c", "grdIn="} << "a,b,c" << QStringList{"a", "b", "c"};
    // The summary joins the two lines with a blank, while the stored value keeps them as two
    // entries.
    QTest::newRow("fixed value of two lines")
        << "note" << "固定値" << QStringList{"txtVariable='x'\n|| 'y'"} << "'x' || 'y'" << QStringList{"'x'", "|| 'y'"};
    // The spin box holds 150 down to its maximum of 100.
    QTest::newRow("NULL ratio above 100") << "note" << "乱数値(文字)" << QStringList{"updNull=150"} << "英字のみ NULL100%"
                                          << QStringList();
}

void TestDataGenWindow::ruleEditor()
{
    QFETCH(QString, column);
    QFETCH(QString, rule);
    QFETCH(QStringList, edits);
    QFETCH(QString, summary);
    QFETCH(QStringList, variable);

    TfrmDataGenerate *w = open();
    QVERIFY(w);
    auto *columns = kxtest::child<QTreeWidget>(w, "lstColumn");
    auto *setType = kxtest::child<QComboBox>(w, "cmbSetType");
    kxtest::child<QRadioButton>(w, "rdoNormal")->click();
    selectColumn(*w, column);
    const int index = setType->findText(rule);
    QVERIFY(index >= 0);
    setType->setCurrentIndex(index);
    emit setType->activated(index);
    // Counts the grid edits, as the entries name the grid but not the row.
    int gridRow = 0;
    for (const QString &edit : edits) {
        const QString name = edit.section(QLatin1Char('='), 0, 0);
        // Cut at the first "=" only: a value may hold further ones, and "grdIn=" gives an empty
        // value.
        const QString value = edit.section(QLatin1Char('='), 1);
        QWidget *control = w->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        // The chosen rule must have made the control available; setting a disabled one from code
        // would pass without notice.
        QVERIFY(control->isEnabled());
        // Text is typed key by key, which adds to what the field holds, so the expected summaries
        // count on fields that start empty. The other kinds of control are set as a whole.
        if (auto *line = qobject_cast<QLineEdit *>(control))
            QTest::keyClicks(line, value);
        else if (auto *box = qobject_cast<QCheckBox *>(control))
            box->setChecked(value == QLatin1String("1"));
        else if (auto *spin = qobject_cast<QSpinBox *>(control))
            spin->setValue(value.toInt());
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            memo->setPlainText(value);
        else if (auto *grid = qobject_cast<QTableWidget *>(control))
            grid->setItem(gridRow++, 0, new QTableWidgetItem(value));
    }
    QCOMPARE(columns->currentItem()->text(3), rule);
    QCOMPARE(columns->currentItem()->text(4), summary);
    // The stored lines are compared as well, since the summary alone doesn't show where one line
    // ends.
    for (const TColParams &c : w->Table().ColParams)
        if (c.ColumnName == column)
            QCOMPARE(c.Variable, variable);
    w->close();
}

void TestDataGenWindow::pickersShowTheProgramsFormats_data()
{
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("timeText");
    QTest::newRow("the defaults") << "yyyy/MM/dd" << "HH:mm:ss" << "2026/12/17" << "09:05:00";
    // The program writes minutes as "nn", which Qt's own formats don't know, and the quoted words
    // must come out as they are. "H" gives 9 without a leading zero.
    QTest::newRow("Japanese words, minutes as nn") << "yyyy'年'M'月'd'日'" << "H:nn" << "2026年12月17日" << "9:05";
}

void TestDataGenWindow::pickersShowTheProgramsFormats()
{
    QFETCH(QString, dateFormat);
    QFETCH(QString, timeFormat);
    QFETCH(QString, dateText);
    QFETCH(QString, timeText);
    const TFormatSettings saved = FormatSettings();
    // The format settings are global, so the guard restores them even when a check leaves the test
    // early.
    const auto restore = qScopeGuard([&] { FormatSettings() = saved; });
    // Set before the window opens, so that its fields are created under these formats.
    FormatSettings().ShortDateFormat = FormatSettings().LongDateFormat = dateFormat;
    FormatSettings().ShortTimeFormat = FormatSettings().LongTimeFormat = timeFormat;
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    for (const char *name : {"dtpFromDate", "dtpToDate", "dtpFromDt", "dtpToDt"}) {
        auto *date = kxtest::child<QDateEdit>(w, name);
        date->setDate(QDate(2026, 12, 17));
        QCOMPARE(date->text(), dateText);
        // The calendar that drops down names months and days in Japanese.
        const QLocale calendar = date->calendarWidget()->locale();
        QCOMPARE(calendar.standaloneMonthName(12), QStringLiteral("12月"));
        QCOMPARE(calendar.dayName(1, QLocale::ShortFormat), QStringLiteral("月"));
    }
    for (const char *name : {"dtpFromTime", "dtpToTime", "dtpFromTm", "dtpToTm"}) {
        auto *time = kxtest::child<QTimeEdit>(w, name);
        time->setTime(QTime(9, 5));
        QCOMPARE(time->text(), timeText);
    }
    w->close();
}

// The parent and link lists are read from the catalog as they drop down,
// keeping what was typed; the parent list offers tables, the link list views too.
void TestDataGenWindow::dropDownsFillFromTheCatalog()
{
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    auto *setType = kxtest::child<QComboBox>(w, "cmbSetType");
    // The other two tables of the schema stand in the parent list beside "Parent", the child table
    // included. The view is expected in the link list alone.
    QStringList tables{"Parent", Table, RunTable};
    QStringList withView = tables + QStringList{View};
    tables.sort();
    withView.sort();

    auto *parentSchema = kxtest::child<TkxComboBox>(w, "cmbMasterSchema");
    auto *parentTable = kxtest::child<TkxComboBox>(w, "cmbMasterTable");
    QVERIFY(droppedDown(parentSchema).contains(Schema));
    // Filling the list must not replace the schema or the table that was already shown.
    QCOMPARE(parentSchema->currentText(), Schema);
    QCOMPARE(droppedDown(parentTable), tables);
    QCOMPARE(parentTable->currentText(), QStringLiteral("Parent"));
    const int run = parentTable->findText(RunTable);
    parentTable->setCurrentIndex(run);
    emit parentTable->activated(run);
    // Choosing another parent starts a read of its columns, so the wait comes before the check.
    QVERIFY(kxtest::waitLoaded(w));
    QCOMPARE(w->ParentColumns(), (QStringList{"Id", "Name", "qty"}));

    kxtest::child<QRadioButton>(w, "rdoNormal")->click();
    selectColumn(*w, QStringLiteral("note"));
    const int link = setType->findText(QStringLiteral("リンクテーブル値"));
    QVERIFY(link >= 0);
    setType->setCurrentIndex(link);
    emit setType->activated(link);
    auto *linkOwner = w->findChild<TkxComboBox *>(QStringLiteral("cmbLinkOwner"));
    auto *linkTable = w->findChild<TkxComboBox *>(QStringLiteral("cmbLinkTable"));
    auto *linkColumn = w->findChild<TkxComboBox *>(QStringLiteral("cmbLinkColumn"));
    QVERIFY(linkOwner && linkTable && linkColumn);
    // The link rule starts with the schema of the table itself.
    QCOMPARE(linkOwner->currentText(), Schema);
    QVERIFY(droppedDown(linkOwner).contains(Schema));
    QCOMPARE(droppedDown(linkTable), withView);
    const struct { QString table; QStringList columns; } cases[] = {
        {View, {"Col A"}},
        {Table, QStringList{"Id", "parent id", "select", "note", "qty", "doc"}},
    };
    for (const auto &c : cases) {
        // The table name is typed, not chosen from the list, and the column list has to follow the
        // typed text when it drops down.
        linkTable->setEditText(c.table);
        QStringList expected = c.columns;
        expected.sort();
        QCOMPARE(droppedDown(linkColumn), expected);
    }
    w->close();
}

// The window's reads wait for a session another window's statement holds
// without holding anything else: the opening read of the table, a list that
// drops down and the search path a run starts from; Escape ends only the
// window's own read (and the run it would start). The test run (with the
// check of a fixed value before it) waits in the window too, Escape ending
// it with nothing shown.
void TestDataGenWindow::readsBehindAHeldSession_data()
{
    // The three columns choose among four kinds of read. With neither opening nor run set and no
    // test named, the case is the parent schema list.
    QTest::addColumn<bool>("opening");
    QTest::addColumn<bool>("run");
    QTest::addColumn<QString>("test"); // a test run; "fixed": with a fixed value to check first
    QTest::newRow("opening") << true << false << QString();
    QTest::newRow("parent schema list") << false << false << QString();
    QTest::newRow("search path of a run") << false << true << QString();
    QTest::newRow("test run") << false << false << QStringLiteral("test");
    QTest::newRow("test run checking a fixed value") << false << false << QStringLiteral("fixed");
}

void TestDataGenWindow::readsBehindAHeldSession()
{
    QFETCH(bool, opening);
    QFETCH(bool, run);
    QFETCH(QString, test);
    const bool testing = !test.isEmpty();
    // A run saves its settings: in this test's folder.
    const DocumentsIn documents(run || testing ? m_settings->root() : AppDataDir);
    QLineEdit other; // another window
    other.show();
    // When the opening itself is tested, the window doesn't exist yet and start() creates it. The
    // QPointer turns null once a window has gone, which settle() waits for.
    QPointer<TfrmDataGenerate> w = opening ? nullptr : run || testing ? openRunTable(QStringLiteral("700")) : open();
    QVERIFY(opening || w);
    TkxComboBox *list = w ? kxtest::child<TkxComboBox>(w, "cmbMasterSchema") : nullptr;
    // Emptied so that a count of 0 after Escape proves that nothing was filled in, and a filled
    // list proves a fresh read.
    if (list && !run && !testing)
        list->clear();
    if (testing) {
        kxtest::child<QLineEdit>(w, "txtRecord")->setText(QStringLiteral("30"));
        if (test == QLatin1String("fixed")) {
            selectColumn(*w, QStringLiteral("Name"));
            auto *setType = kxtest::child<QComboBox>(w, "cmbSetType");
            const int fixed = setType->findText(QStringLiteral("固定値"));
            setType->setCurrentIndex(fixed);
            emit setType->activated(fixed);
            w->findChild<QPlainTextEdit *>(QStringLiteral("txtVariable"))->setPlainText(QStringLiteral("'****'"));
        }
    }
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // Begins the read under test. It is called twice in a case, as the two questions expected at
    // the end show, so it queues its own answer each time. For a run it also empties the table, so
    // that earlier rows can't disturb the keys or the count of 700.
    const auto start = [&] {
        if (run) {
            kxtest::execAsSuper(QStringLiteral("TRUNCATE %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));
            presenter.answer(IDYES);
            kxtest::child<QToolButton>(w, "btnExec")->click();
        } else if (testing) {
            presenter.answer(IDYES);
            kxtest::child<QToolButton>(w, "btnTest")->click();
        } else if (opening) {
            TToolWindowArgs args;
            args.Schema = Schema;
            args.ObjectName = Table;
            w = qobject_cast<TfrmDataGenerate *>(OpenToolWindow(m_owner, TToolWindow::DataGenerate, args));
            QVERIFY(w);
        } else {
            list->showPopup();
            list->hidePopup();
        }
    };
    // Counted on a connection of its own: the window's session is held.
    const auto storedRows = [] {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));
    };
    // Each kind of read has its own sign of being under way. The window is checked for null first,
    // since in the opening case it can be absent.
    const auto loading = [&] {
        return run ? w && w->Running() : testing ? w && w->Testing() : opening ? w && w->Loading() : listReading(*list);
    };
    TkxConnection *session = m_owner->Session().Connection();
    // After Escape nothing may be left behind: no result and no open transaction for a test, no
    // row for a run, an empty column list for the opening and an empty combo box for the list.
    const auto cancelled = [&] {
        QVERIFY(w);
        if (testing) {
            QVERIFY(!kxtest::child<TfraData>(w, "fraData")->Query()->Active());
            QVERIFY(!session->InTransactionAsAnswered());
        } else if (run)
            QCOMPARE(storedRows(), QStringLiteral("0"));
        else if (opening)
            QCOMPARE(kxtest::child<QTreeWidget>(w, "lstColumn")->topLevelItemCount(), 0);
        else
            QCOMPARE(list->count(), 0);
    };
    // A second attempt, not cancelled, has to deliver the full result: 30 rows for a test, 700 for
    // a run, and the six columns with their parent for the opening.
    const auto done = [&] {
        QVERIFY(w);
        if (testing) {
            QCOMPARE(kxtest::child<TfraData>(w, "fraData")->Query()->RecordCount(), 30);
            if (test == QLatin1String("fixed"))
                QCOMPARE(kxtest::child<TfraData>(w, "fraData")->Query()->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("****"));
        } else if (run) {
            QCOMPARE(storedRows(), QStringLiteral("700"));
        } else if (opening) {
            QCOMPARE(kxtest::child<QTreeWidget>(w, "lstColumn")->topLevelItemCount(), 6);
            QVERIFY(kxtest::child<QRadioButton>(w, "rdoMaster")->isChecked());
            QCOMPARE(w->ParentColumns(), (QStringList{"ID", "select"}));
        } else {
            QVERIFY(comboItems(list).contains(Schema));
        }
    };
    const auto settle = [&] {
        if (opening && w) {
            // Closed and gone before the next start, which opens a window of its own.
            w->close();
            QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
        }
        // The copy went with the test's transaction.
        if (testing) {
            QVERIFY(!session->InTransaction());
            // Temporary tables are listed with relkind 'r' as well, so a copy left behind would
            // raise the count to 2. The one expected is the run table itself.
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relkind = 'r' AND relname LIKE 'Run%'")),
                     QStringLiteral("1"));
        }
    };
    kxtest::CheckLoadBehindHeldSession(*m_owner->Session().Connection(), start, loading,
                                       [&]() -> QWidget * {
                                           return opening || run || testing ? static_cast<QWidget *>(w.data()) : list;
                                       },
                                       {&other}, cancelled,
                                       done, settle);
    // A question for each of the two starts. The cancelled one must add no message of its own.
    const QStringList asked = run       ? QStringList(2, QStringLiteral("データを生成します。よろしいですか？"))
                              : testing ? QStringList(2, QStringLiteral("データ生成のテストを行い、生成されるデータを表示します。\r\n"
                                                                        "(実際にテーブルにはデータは生成されません。)よろしいですか？"))
                                        : QStringList();
    QCOMPARE(kxtest::messageTexts(presenter), asked);
    if (w)
        w->close();
}

// The run log is the program's memo with the editor settings, read-only.
void TestDataGenWindow::logTakesTheEditorSettings()
{
    TkxMemoProp prop;
    TkxEditorServicesScope services(&prop);
    // The size differs from a usual default, so the log can't show it by chance.
    prop.SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 17));
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    auto *log = qobject_cast<TkxMemo *>(w->findChild<QWidget *>(QStringLiteral("txtLog")));
    QVERIFY(log);
    QCOMPARE(log->font().pointSize(), 17);
    QVERIFY(log->ReadOnly());
    w->close();
}

QString TestDataGenWindow::scalar(const QString &sql)
{
    // Uses the session that the windows share. While a test holds that session busy, counts have
    // to go through superScalar, which does not depend on it.
    return m_owner->Session().Connection()->ExecSQLScalar(sql).toString();
}

// The run table's window with the rows to make, without the settings of an
// earlier test: an earlier run's settings, saved on a thread of their own,
// are in the file before it goes (else they could land after the remove and
// the window would ask whether to read them).
TfrmDataGenerate *TestDataGenWindow::openRunTable(const QString &rows)
{
    WaitForFileSaves();
    QFile::remove(datagen::SettingsPath(AppDataDir, RunTable));
    TfrmDataGenerate *w = open(RunTable);
    if (w)
        kxtest::child<QLineEdit>(w, "txtCount")->setText(rows);
    return w;
}

qint64 TestDataGenWindow::runTableRows()
{
    return scalar(QStringLiteral("SELECT count(*) FROM %1.%2").arg(QuoteName(Schema), QuoteName(RunTable))).toLongLong();
}

void TestDataGenWindow::inputRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("field");   // the edit emptied
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    QTest::newRow("no row count") << "normal" << "txtCount" << "作成件数を入力して下さい。" << "txtCount";
    QTest::newRow("no parent table") << "master" << "cmbMasterTable" << "親テーブルを指定して下さい。" << "cmbMasterTable";
    QTest::newRow("no child count") << "master" << "txtCountTo" << "作成件数を入力して下さい。" << "txtCountTo";
    // Back from the update mode a NOT NULL column takes its sequence rule without a step.
    QTest::newRow("a sequence without a step names its column")
        << "update,normal" << "" << "増分値が指定されていません。\r\n(項目名：parent id)" << "lstColumn";
}

void TestDataGenWindow::inputRefused()
{
    QFETCH(QString, mode);
    QFETCH(QString, field);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    TfrmDataGenerate *w = open();
    QVERIFY(w);
    w->activateWindow();
    for (const QString &m : mode.split(QLatin1Char(',')))
        modeButton(w, m)->click();
    // The counts are filled in for each case, so that the field emptied below is the one thing to
    // refuse.
    kxtest::child<QLineEdit>(w, "txtCount")->setText(QStringLiteral("10"));
    kxtest::child<QLineEdit>(w, "txtCountFrom")->setText(QStringLiteral("1"));
    kxtest::child<QLineEdit>(w, "txtCountTo")->setText(QStringLiteral("2"));
    if (field.isEmpty())
        ;
    else if (auto *edit = w->findChild<QLineEdit *>(field))
        edit->clear();
    else
        w->findChild<QComboBox *>(field)->setEditText(QString());
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    kxtest::child<QToolButton>(w, "btnExec")->click();
    // No answer is queued, and the complaint is the one message expected: the input is checked
    // before the user is asked to confirm.
    QCOMPARE(kxtest::messageTexts(presenter), QStringList{message});
    QVERIFY(!w->Running());
    QCOMPARE(w->focusWidget() ? w->focusWidget()->objectName() : QString(), focus);
    w->close();
}

void TestDataGenWindow::runOnItsOwnConnection()
{
    const DocumentsIn documents(m_settings->root());
    const kxtest::SavedOptions saved;
    // With 1200 rows and a commit after 500, the log has to show commits at 500, 1000 and 1200,
    // the last one for the remaining 200.
    AppOption.DataGenCommit = 500;
    scalar(QStringLiteral("TRUNCATE %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));

    TfrmDataGenerate *w = openRunTable(QStringLiteral("1200"));
    QVERIFY(w);
    auto *exec = kxtest::child<QToolButton>(w, "btnExec");
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    QSignalSpy ended(w, &TfrmDataGenerate::runEnded);
    exec->click();
    // The click returns while the run is still going on, which shows that it doesn't block the
    // window.
    QVERIFY(w->Running());
    QVERIFY(!exec->isEnabled());
    QVERIFY(ended.wait(30000));
    QVERIFY(!w->Running());
    QVERIFY(exec->isEnabled());
    QCOMPARE(kxtest::messageTexts(presenter), QStringList{"データを生成します。よろしいですか？"});
    QStringList log = logText(*w).split(QLatin1Char('\n'));
    // The elapsed times differ from run to run and are replaced by "T"; the rest of each line is
    // compared exactly.
    for (QString &line : log)
        line.replace(QRegularExpression(QStringLiteral("：[0-9:.]+\\)")), QStringLiteral("：T)"));
    QCOMPARE(log, (QStringList{"SQL 文の生成中...", "データ生成開始", "500 件のデータを確定 (実行時間：T)",
                                "1000 件のデータを確定 (実行時間：T)", "1200 件のデータを確定 (実行時間：T)", QString(),
                                "データ作成処理が終了しました。"}));
    QCOMPARE(runTableRows(), 1200);
    // The settings of the run come back next time (written on a thread of their own).
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(datagen::SettingsPath(AppDataDir, RunTable)), 30000);
    w->close();
}

// Escape stops a run and keeps the window; closing the window stops it too,
// and the window (and a quit waiting for it) goes once the run has ended.
void TestDataGenWindow::runStoppedByEscape_data()
{
    QTest::addColumn<bool>("byClose");
    QTest::newRow("escape") << false;
    QTest::newRow("close") << true;
}

void TestDataGenWindow::runStoppedByEscape()
{
    QFETCH(bool, byClose);
    const kxtest::SavedOptions saved;
    AppOption.DataGenCommit = 0;
    // The table is emptied before the lock is taken, because TRUNCATE from this session would wait
    // for that lock.
    scalar(QStringLiteral("TRUNCATE %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));
    // The run's first batch waits on this lock; Escape stops it there.
    RunTableLock locker;
    const DocumentsIn documents(m_settings->root());

    QPointer<TfrmDataGenerate> w = openRunTable(QStringLiteral("2000"));
    QVERIFY(w);
    auto *exec = kxtest::child<QToolButton>(w, "btnExec");
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    QSignalSpy ended(w.data(), &TfrmDataGenerate::runEnded);
    exec->click();
    // The first batch waits for this lock (not another program's); the
    // window stays free meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(scalar(locker.waitingCount(QStringLiteral("COPY"))) == QLatin1String("1"), 30000);
    QVERIFY(!exec->isEnabled());
    QVERIFY(!escapeHint(*w)->isHidden());
    if (byClose) {
        // The close is refused for the moment, as the run has to end first. The window then goes
        // by itself while the lock is still held, which proves that the batch was cancelled and
        // not just let through.
        QVERIFY(!w->close());
        // What the main window's quit and the connection window's close wait for.
        QVERIFY(w->ClosesLater());
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
        // Released before the rows are counted, since the count would wait for the lock too. The
        // same order holds after Escape.
        locker.release();
        QCOMPARE(runTableRows(), 0);
        return;
    }
    QTest::keyClick(w, Qt::Key_Escape);
    // The run ends with the lock still held: its batch is cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    locker.release();
    QVERIFY(logText(*w).contains(QStringLiteral("処理を中断しました。")));
    QVERIFY(escapeHint(*w)->isHidden());
    QCOMPARE(runTableRows(), 0);
    w->close();
}

// A batch that fails asks whether the run goes on; the answer goes back to
// the run, which waits for it. A window that goes while it asks leaves the
// run to end by itself.
void TestDataGenWindow::failedBatchAsksTheUser_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("windowGoes");
    QTest::addColumn<int>("rows"); // in the table at the end

    QTest::newRow("no") << int(IDNO) << false << 1;
    // The first batch of 500 fails as a whole on its one taken key. The other 500 and 200 rows go
    // in, which makes 701 with the row that was there before.
    QTest::newRow("yes, ignoring the next") << int(IDYES) << false << 1 + 700;
    QTest::newRow("the window goes meanwhile") << int(IDYES) << true << 1;
}

void TestDataGenWindow::failedBatchAsksTheUser()
{
    QFETCH(int, answer);
    QFETCH(bool, windowGoes);
    QFETCH(int, rows);
    const kxtest::SavedOptions saved;
    AppOption.DataGenCommit = 500;
    scalar(QStringLiteral("TRUNCATE %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));
    // The first batch's first key is taken.
    scalar(QStringLiteral("INSERT INTO %1.%2 VALUES (1, 'n', 1)").arg(QuoteName(Schema), QuoteName(RunTable)));
    const DocumentsIn documents(m_settings->root());

    QPointer<TfrmDataGenerate> w = openRunTable(QStringLiteral("1200"));
    QVERIFY(w);
    kxtest::DeletingPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // The first answer confirms the start, the second goes to the question about the failed batch.
    presenter.answer(IDYES);
    presenter.answer(answer, {true});
    QSignalSpy ended(w.data(), &TfrmDataGenerate::runEnded);
    kxtest::child<QToolButton>(w, "btnExec")->click();
    const QString question = QStringLiteral("データ生成中にエラーが発生しました。\r\n処理を継続しますか？");
    if (windowGoes) {
        QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 1, 30000);
        // Handed over once the starting question has been answered, so that the window goes during
        // the question about the error and not before the run.
        presenter.window = w.data();
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
        QCOMPARE(kxtest::messageTexts(presenter).constLast(), question);
        // The run stops at the question and rolls back; no later message.
        QTRY_COMPARE_WITH_TIMEOUT(runTableRows(), qint64(rows), 30000);
        QCOMPARE(presenter.messages.size(), 2);
        return;
    }
    QVERIFY(ended.wait(30000));
    QCOMPARE(kxtest::messageTexts(presenter), (QStringList{"データを生成します。よろしいですか？", question}));
    QCOMPARE(presenter.messages.constLast().icon, TkxMessageIcon::Exclamation);
    QVERIFY2(logText(*w).contains(QStringLiteral("duplicate key")), qPrintable(logText(*w)));
    QCOMPARE(runTableRows(), qint64(rows));
    w->close();
}

void TestDataGenWindow::testRunLeavesNoCopy_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fixedName");  // a fixed value for "Name"; empty: its random rule
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("error");

    // The row count is 100, but a test makes no more than the 30 rows asked for in txtRecord.
    QTest::newRow("normal, capped by the rows shown") << "normal" << QString() << 30 << QString();
    // The table holds 50 rows, of which 30 are copied, changed and shown.
    QTest::newRow("update of the rows copied") << "update" << QStringLiteral("'****'") << 30 << QString();
    // Thirty characters don't fit varchar(20), so the server refuses the insert and its message
    // has to reach the user.
    QTest::newRow("an insert that fails") << "normal" << QStringLiteral("repeat('x', 30)") << 0
                                          << QStringLiteral("character varying(20)");
}

void TestDataGenWindow::testRunLeavesNoCopy()
{
    QFETCH(QString, mode);
    QFETCH(QString, fixedName);
    QFETCH(int, shown);
    QFETCH(QString, error);

    scalar(QStringLiteral("TRUNCATE %1.%2").arg(QuoteName(Schema), QuoteName(RunTable)));
    scalar(QStringLiteral("INSERT INTO %1.%2 SELECT g, 'n', g FROM generate_series(1, 50) g")
               .arg(QuoteName(Schema), QuoteName(RunTable)));
    // Names and quantities in key order as one string, which shows a changed, added or removed row
    // when it is compared again after the test.
    const QString before = scalar(QStringLiteral("SELECT string_agg(\"Name\" || qty, ',' ORDER BY \"Id\") FROM %1.%2")
                                      .arg(QuoteName(Schema), QuoteName(RunTable)));
    const QString tables = QStringLiteral("SELECT count(*) FROM pg_class WHERE relkind = 'r' AND relname LIKE 'Run%'");
    const DocumentsIn documents(m_settings->root());
    TfrmDataGenerate *w = openRunTable(QStringLiteral("100"));
    QVERIFY(w);
    auto *result = kxtest::child<TfraData>(w, "fraData");
    modeButton(w, mode)->click();
    kxtest::child<QLineEdit>(w, "txtRecord")->setText(QStringLiteral("30"));
    if (!fixedName.isEmpty()) {
        selectColumn(*w, QStringLiteral("Name"));
        auto *setType = kxtest::child<QComboBox>(w, "cmbSetType");
        const int fixed = setType->findText(QStringLiteral("固定値"));
        setType->setCurrentIndex(fixed);
        emit setType->activated(fixed);
        w->findChild<QPlainTextEdit *>(QStringLiteral("txtVariable"))->setPlainText(fixedName);
    }
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    QSignalSpy ended(w, &TfrmDataGenerate::runEnded);
    kxtest::child<QToolButton>(w, "btnTest")->click();
    // The signal may have come before this line, and wait() returns true for new signals alone, so
    // the count is looked at first.
    QVERIFY(ended.count() > 0 || ended.wait(30000));
    const QStringList messages = kxtest::messageTexts(presenter);
    QCOMPARE(messages.size(), error.isEmpty() ? 1 : 2);
    if (!error.isEmpty())
        QVERIFY2(messages.last().contains(error), qPrintable(messages.last()));
    auto *shownRows = result->Query();
    // After a failed test the result may never have been opened; that counts as no rows.
    QCOMPARE(shownRows->Active() ? shownRows->RecordCount() : 0, shown);
    if (mode == QLatin1String("update"))
        QCOMPARE(result->Query()->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("****"));
    QCOMPARE(scalar(tables), QStringLiteral("1"));
    QCOMPARE(scalar(QStringLiteral("SELECT string_agg(\"Name\" || qty, ',' ORDER BY \"Id\") FROM %1.%2")
                        .arg(QuoteName(Schema), QuoteName(RunTable))),
             before);
    // The windows share this session, so a transaction left open would swallow the work that
    // follows on it.
    QVERIFY(!m_owner->Session().Connection()->InTransaction());
    w->close();
}

// The window closed while its test's statement waits at the server (the
// table is locked): the window goes at once, and the test's transaction is
// rolled back once that statement has ended, leaving no copy.
void TestDataGenWindow::closingDuringTheTestRollsItBack()
{
    const DocumentsIn documents(m_settings->root());
    RunTableLock locker;
    QPointer<TfrmDataGenerate> w = openRunTable(QStringLiteral("100"));
    QVERIFY(w);
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    kxtest::child<QToolButton>(w, "btnTest")->click();
    // Asked on another connection, because the session under test is busy with the blocked
    // statement.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(locker.waitingCount(QStringLiteral("CREATE TEMPORARY"))),
                              QStringLiteral("1"), 30000);
    QVERIFY(w->Testing());
    w->close();
    // The lock is still held at this point: the window must not wait for its statement to end.
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    locker.release();
    TkxConnection *session = m_owner->Session().Connection();
    // The rollback follows the statement's answer on the session's queue:
    // wait for both, not for the first moment the session is idle.
    QTRY_VERIFY_WITH_TIMEOUT(!session->Busy() && !session->InTransaction(), 30000);
    // The run table alone remains; a copy that outlived the rollback would be counted as a second
    // one.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relkind = 'r' AND relname LIKE 'Run%'")),
             QStringLiteral("1"));
    QCOMPARE(kxtest::messageTexts(presenter).size(), 1); // the question only
}

// The Escape hint stands while a test runs and goes with its end; a test
// stopped by Escape before its rows are shown says so on the log page.
void TestDataGenWindow::testEndTold_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("stopped while its copy is made") << true;
    QTest::newRow("to its end") << false;
}

void TestDataGenWindow::testEndTold()
{
    QFETCH(bool, escape);
    // The copy's creation waits on this lock; Escape stops it there.
    RunTableLock locker(escape);
    const DocumentsIn documents(m_settings->root());
    QPointer<TfrmDataGenerate> w = openRunTable(QStringLiteral("100"));
    QVERIFY(w);
    kxtest::child<QLineEdit>(w, "txtRecord")->setText(QStringLiteral("30"));
    QVERIFY(escapeHint(*w)->isHidden());
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    QSignalSpy ended(w.data(), &TfrmDataGenerate::runEnded);
    kxtest::child<QToolButton>(w, "btnTest")->click();
    // The click returns with the test under way, so the hint can be checked without waiting.
    QVERIFY(w->Testing());
    QVERIFY(!escapeHint(*w)->isHidden());
    if (escape) {
        QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(locker.waitingCount(QStringLiteral("CREATE TEMPORARY"))),
                                  QStringLiteral("1"), 30000);
        QTest::keyClick(w, Qt::Key_Escape);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QVERIFY(!w->Testing());
    QVERIFY(escapeHint(*w)->isHidden());
    auto *frame = kxtest::child<TfraData>(w, "fraData");
    // The log and the result take turns: a stopped test shows the log with its one line, a
    // finished test the rows.
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtLog")->isHidden(), !escape);
    QCOMPARE(frame->isHidden(), escape);
    if (escape)
        QCOMPARE(logText(*w), QStringLiteral("処理を中断しました。"));
    else
        QCOMPARE(frame->Query()->RecordCount(), 30);
    QCOMPARE(kxtest::messageTexts(presenter).size(), 1); // the question only
    w->close();
}

QTEST_MAIN(TestDataGenWindow)
#include "tst_datagenwindow.moc"
