// The generator window offscreen on the test cluster: reached through the
// tool-window opener, the rules it offers per column, the parent mode chosen
// from a one-column foreign key, mode switches and the count fields.
#include "browser/definitionwindowtest.h"

#include "browser/toolwindowopener.h"
#include "core/startup.h"
#include "datamove/datagensettings.h"
#include "datamove/datamovewindows.h"
#include "datamove/frmdatagenerate.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString Schema = QStringLiteral("tst_genwin \"S\" 日本");
const QString Table = QStringLiteral("子 \"Order\" x");

// Column name → the rule the list shows, in the list's current order.
QMap<QString, QString> shownRules(const TfrmDataGenerate &w)
{
    QMap<QString, QString> rules;
    for (int i = 0; i < w.lstColumn->topLevelItemCount(); ++i)
        rules.insert(w.lstColumn->topLevelItem(i)->text(0), w.lstColumn->topLevelItem(i)->text(3));
    return rules;
}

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

private:
    TfrmDataGenerate *open();
    TfrmObject *m_owner = nullptr;
    kxtest::TempSettings *m_settings = nullptr;
};

void TestDataGenWindow::initTestCase()
{
    KX_REQUIRE_DB();
    m_settings = new kxtest::TempSettings;
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1.\"Parent\" (\"ID\" integer PRIMARY KEY, \"select\" text);"
                               "CREATE TABLE %1.%2 (\"Id\" integer PRIMARY KEY, \"parent id\" integer NOT NULL"
                               " REFERENCES %1.\"Parent\", \"select\" text, note varchar(10), qty integer NOT NULL,"
                               " doc jsonb);")
                    .arg(QuoteName(Schema), QuoteName(Table)));
    RegisterDatamoveWindows();
    m_owner = kxtest::logon(Schema);
    QVERIFY(m_owner);
}

void TestDataGenWindow::cleanupTestCase()
{
    RegisterToolWindow(TToolWindow::DataGenerate, {});
    delete m_owner;
    kxtest::dropScratchSchema(Schema);
    delete m_settings;
}

TfrmDataGenerate *TestDataGenWindow::open()
{
    TToolWindowArgs args;
    args.Schema = Schema;
    args.ObjectName = Table;
    return qobject_cast<TfrmDataGenerate *>(OpenToolWindow(m_owner, TToolWindow::DataGenerate, args));
}

void TestDataGenWindow::rulesPerMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("rules");  // Id, parent id, select, note, qty, doc

    QTest::newRow("parent mode, as opened") << "master"
                                            << QStringList{"連番", "親テーブル値", "親テーブル値", "乱数値(文字)", "乱数値(数値)", ""};
    QTest::newRow("normal: parent values give way") << "normal"
                                                    << QStringList{"連番", "連番", "未指定", "乱数値(文字)", "乱数値(数値)", ""};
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
    QVERIFY(w->rdoMaster->isChecked());
    QCOMPARE(w->ParentColumns(), (QStringList{"ID", "select"}));
    // Sorted by a title click, rows still reach their own column.
    w->lstColumn->sortByColumn(0, Qt::DescendingOrder);
    for (const QString &m : mode.split(QLatin1Char(','))) {
        QRadioButton *button = m == QLatin1String("normal") ? w->rdoNormal
                               : m == QLatin1String("update") ? w->rdoUpdate
                                                              : w->rdoMaster;
        button->click();
    }
    QCOMPARE(w->txtCount->isEnabled(), mode.endsWith(QLatin1String("normal")));
    QCOMPARE(w->cmbMasterTable->isEnabled(), mode == QLatin1String("master"));
    const QStringList names{"Id", "parent id", "select", "note", "qty", "doc"};
    const QMap<QString, QString> shown = shownRules(*w);
    QStringList got;
    for (const QString &n : names)
        got.append(shown.value(n, QStringLiteral("<missing>")));
    QCOMPARE(got, rules);
    w->close();
}

// Selects the row of a column, wherever sorting has put it.
static void selectColumn(TfrmDataGenerate &w, const QString &name)
{
    const QList<QTreeWidgetItem *> items = w.lstColumn->findItems(name, Qt::MatchExactly, 0);
    QCOMPARE(items.size(), 1);
    w.lstColumn->setCurrentItem(items.first());
}

static QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

void TestDataGenWindow::offeredRules_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("nullRatio");

    QTest::newRow("key in the parent mode") << "master" << "Id"
                                            << QStringList{"連番", "固定値", "リンクテーブル値", "親テーブル値"} << false;
    QTest::newRow("nullable varchar") << "normal" << "note"
                                      << QStringList{"未指定", "連番", "乱数値(文字)", "選択値", "固定値", "テンプレート",
                                                     "リンクテーブル値"}
                                      << true;
    QTest::newRow("not null integer") << "normal" << "qty"
                                      << QStringList{"連番", "乱数値(数値)", "選択値", "固定値", "テンプレート", "リンクテーブル値"}
                                      << false;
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
    (mode == QLatin1String("normal") ? w->rdoNormal : mode == QLatin1String("update") ? w->rdoUpdate : w->rdoMaster)->click();
    selectColumn(*w, column);
    QCOMPARE(comboItems(w->cmbSetType), offered);
    QCOMPARE(w->updNull->isEnabled(), nullRatio);
    w->close();
}

void TestDataGenWindow::nullRatio()
{
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    w->lstColumn->sortByColumn(0, Qt::AscendingOrder);
    selectColumn(*w, QStringLiteral("note"));
    w->updNull->setValue(10);
    QCOMPARE(w->lstColumn->currentItem()->text(4), QStringLiteral("英字のみ NULL10%"));
    // A fixed value takes no NULLs.
    const int fixed = w->cmbSetType->findText(QStringLiteral("固定値"));
    w->cmbSetType->setCurrentIndex(fixed);
    emit w->cmbSetType->activated(fixed);
    QVERIFY(!w->updNull->isEnabled());
    QCOMPARE(w->lstColumn->currentItem()->text(3), QStringLiteral("固定値"));
    QCOMPARE(w->lstColumn->currentItem()->text(4), QString());
    for (const TColParams &c : w->Table().Columns)
        if (c.ColumnName == QLatin1String("note"))
            QCOMPARE(c.NullPar, 0);
    w->close();
}

void TestDataGenWindow::countsStayPositive()
{
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    w->rdoNormal->click();
    QTest::keyClicks(w->txtCount, QStringLiteral("-5"));
    QCOMPARE(w->txtCount->text(), QStringLiteral("5"));
    w->txtCountTo->setText(QStringLiteral("-12"));
    QCOMPARE(w->txtCountTo->text(), QStringLiteral("12"));
    w->close();
}

void TestDataGenWindow::lastSettingsOffered()
{
    const QString oldAppData = AppDataDir;
    AppDataDir = m_settings->root();
    const auto restore = qScopeGuard([oldAppData] { AppDataDir = oldAppData; });
    TColParams note;
    note.ColumnName = QStringLiteral("note");
    note.SetType = stIn;
    note.Variable = QStringList{"a", "b", "c"};
    datagen::TGenSettings saved;
    saved.Mode = 0;
    saved.Count = QStringLiteral("100000");
    QVERIFY(datagen::SaveSettings(datagen::SettingsPath(AppDataDir, Table), saved, {note}));

    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    presenter.answer(IDYES);
    TfrmDataGenerate *w = open();
    QVERIFY(w);
    QCOMPARE(kxtest::messageTexts(presenter), QStringList{"前回の設定値を読み込みますか？"});
    QVERIFY(w->rdoNormal->isChecked());
    QCOMPARE(w->txtCount->text(), QStringLiteral("100000"));
    const QTreeWidgetItem *row = w->lstColumn->findItems(QStringLiteral("note"), Qt::MatchExactly, 0).value(0);
    QVERIFY(row);
    QCOMPARE(row->text(3), QStringLiteral("選択値"));
    QCOMPARE(row->text(4), QStringLiteral("a,b,c"));
    w->close();
}

QTEST_MAIN(TestDataGenWindow)
#include "tst_datagenwindow.moc"
