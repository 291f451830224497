// The generator window offscreen on the test cluster: reached through the
// tool-window opener, the rules it offers per column, the parent mode chosen
// from a one-column foreign key, mode switches and the count fields.
#include "browser/definitionwindowtest.h"

#include "browser/toolwindowopener.h"
#include "datamove/datamovewindows.h"
#include "datamove/frmdatagenerate.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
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
    void countsStayPositive();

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

QTEST_MAIN(TestDataGenWindow)
#include "tst_datagenwindow.moc"
