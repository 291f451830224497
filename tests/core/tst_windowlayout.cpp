// The stored layout of a window kind: only what the key holds comes back,
// only what is set is written, and a window's own scope leaves the settings
// code's open key alone.
#include "core/kxregistry.h"
#include "core/settingskeys.h"
#include "core/windowlayout.h"
#include "support/kxtestsupport.h"

#include <QtTest>

// Stores window layouts in a temporary settings store and checks what is left of them there. One
// test takes a layout through Write into its Gui key, adds a value of the wrong type by hand and
// takes it back through Read; the other calls Write while AppRegistry has another key open. Both
// create their TempSettings before touching the registry, so the order of those lines matters.
class TestWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void onlyStoredValuesReadBack();
    void windowScopeLeavesTheSettingsKeyOpen();
};

void TestWindowLayout::onlyStoredValuesReadBack()
{
    kxtest::TempSettings settings;
    TkxWindowLayout missing;
    QVERIFY(!missing.Read(QStringLiteral("TSTLAYOUT"), false));

    TkxWindowLayout written;
    written.Width = 640;
    // Zero is a real stored value: it must come back as 0 and not as an unset optional.
    written.Height = 0;
    QVERIFY(written.Write(QStringLiteral("TSTLAYOUT")));
    {
        TkxRegistry registry;
        QVERIFY(registry.OpenKey(kxkeys::Gui(QStringLiteral("TSTLAYOUT")), false));
        // Read has to leave TreeWidth unset here and still return true for the rest of the key.
        registry.WriteString(kxkeys::TreeWidth, QStringLiteral("wide")); // of another type
        registry.CloseKey();
    }
    TkxWindowLayout read;
    QVERIFY(read.Read(QStringLiteral("TSTLAYOUT"), false));
    QCOMPARE(read.Width, std::optional<int>(640));
    QCOMPARE(read.Height, std::optional<int>(0));
    QVERIFY(!read.WindowState);
    QVERIFY(!read.Left);
    QVERIFY(!read.TreeWidth);
}

void TestWindowLayout::windowScopeLeavesTheSettingsKeyOpen()
{
    kxtest::TempSettings settings;
    QVERIFY(AppRegistry.OpenKey(kxkeys::Area(QStringLiteral("TSTAREA")), true));
    TkxWindowLayout layout;
    layout.Width = 300;
    QVERIFY(layout.Write(QStringLiteral("TSTLAYOUT")));
    // If Write had moved or closed AppRegistry's key, this value would end up under TSTLAYOUT or
    // nowhere.
    AppRegistry.WriteInteger(QStringLiteral("Outer"), 7);
    AppRegistry.CloseKey();
    TkxRegistry registry;
    QVERIFY(registry.OpenKey(kxkeys::Area(QStringLiteral("TSTAREA")), false));
    QCOMPARE(registry.GetInteger(QStringLiteral("Outer"), 0), 7);
    registry.CloseKey();
    QVERIFY(registry.OpenKey(kxkeys::Gui(QStringLiteral("TSTLAYOUT")), false));
    QVERIFY(!registry.ValueExists(QStringLiteral("Outer")));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
