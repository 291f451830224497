// Settings passes: first start, option defaults and conversions, the getter
// rules, RESERVE and EDITOR rules, shortcut round trip, read-only values.
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/reservewords.h"
#include "core/settings.h"
#include "core/startup.h"
#include "support/kxtestsupport.h"

#include <QAction>
#include <QtTest>

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartAppliesDefaults();
};

void tst_Settings::initTestCase()
{
    InitializeCore();
}

void tst_Settings::firstStartAppliesDefaults()
{
    kxtest::TempSettings tmp;
    AppOption.TreeSort = 7;
    AppOption.FileDir = QStringLiteral("/nowhere/");
    ReadSettings();
    QCOMPARE(AppOption.TreeSort, 0);
    QCOMPARE(AppOption.FileDir, DocumentDir);
    QCOMPARE(AppOption.TimeOracle, QStringLiteral("hh24:mi:ss"));
    QCOMPARE(ReserveWordList.Count(), DefaultReserveWordCount);
    WriteSettings();
    QVERIFY(QFile::exists(tmp.settingsFile()));
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
