// The typed settings of the key table against the files earlier versions
// wrote: each composed key path and value name is checked against its literal
// spelling both ways, and the value types keep their stored form.
#include "core/kxregistry.h"
#include "core/settingskeys.h"
#include "support/kxtestsupport.h"

#include <QtTest>

#include <functional>

namespace {

// One setting, its literal place in the file and a value other than its default.
struct Row
{
    // Becomes the QTest row name, so a failure points at the setting by this text.
    const char *tag;
    QString key;
    QString name;
    QVariant sample;
    // The two closures hide the value type behind QVariant, which lets settings of int, bool,
    // text, list and bytes share one list.
    std::function<void(const QVariant &)> write;
    std::function<QVariant()> read;
};

// T is deduced from both the sample and the setting, so a sample of another type does not compile.
// A bool setting, for instance, needs true and not 1.
template <typename T>
Row row(const char *tag, const char *key, const char *name, const T &sample, const TkxSetting<T> &setting)
{
    // The lambdas copy the setting because the one passed in is a temporary that ends with the
    // call. QVERIFY inside a lambda returns from that lambda only: a failed Write is recorded, and
    // the test body then carries on.
    return {tag,
            QStringLiteral("\\Software\\Brellwick\\KXP24R\\") + QString::fromUtf8(key),
            QString::fromUtf8(name),
            QVariant::fromValue(sample),
            [setting](const QVariant &v) { QVERIFY(setting.Write(v.value<T>())); },
            [setting] { return QVariant::fromValue(setting.Read()); }};
}

// Places are spelled out as literals and not taken from the key constants, so that a changed
// constant or a changed way of composing a name fails here.
QList<Row> rows()
{
    using namespace kxsettings;
    // Numbers become part of the name or of the key: type TABLE with column 3 gives the value
    // TABLE3, rule 12 gives the key USER_RULE12, and colour index 2 gives the letter C, counting
    // from A at 0. The samples differ from the defaults passed beside them, such as 77 against 10,
    // so a read that falls back is noticed.
    return {
        row("object tree mode", "OBJECTTREE\\db one", "Disp", 2, ObjectTreeDisplay(QStringLiteral("db one"))),
        row("object tree schemas", "OBJECTTREE\\db one", "Schema", QStringList{QStringLiteral("a"), QStringLiteral("B c")},
            ObjectTreeSchemas(QStringLiteral("db one"))),
        row("object list width", "GUI\\OBJECT", "TABLE3", 77, ObjectListWidth(QStringLiteral("TABLE"), 3, 10)),
        row("main bar rectangle", "GUI\\MAIN", "pnlDBRect", QByteArray(16, '\x05'), MainBarRect(QStringLiteral("pnlDB"))),
        row("main bar floating", "GUI\\MAIN", "pnlToolFloat", true, MainBarFloat(QStringLiteral("pnlTool"))),
        row("work-space size", "GUI\\MAIN", "WorkSpaceSize", 90, MainWorkSpaceSize()),
        row("news time", "", "NewKxInfoTime", QByteArray(8, '\x01'), NewKxInfoTime()),
        row("report setup column", "GUI\\XLSSETUP", "Head2", 51, XlsSetupColumn(QStringLiteral("Head"), 2, 10)),
        row("import dialog column", "GUI\\CONNECTION", "Col4", 33, ConnectionImportColumn(4, 10)),
        row("custom colour", "COLORS", "Color_C", QStringLiteral("ColorC=00FF00"), CustomColor(2, QString())),
        row("performance increments", "GUI\\PERFORM", "Inc", true, PerformIncrements()),
        row("script runner filter", "EXECSCRIPT", "LastDialogFilterIndex", 3, ExecScriptFilterIndex()),
        row("table list views", "GUI\\TABLELIST", "ShowMview", true, TableListShows(QStringLiteral("Mview"), false)),
        row("editor palette", "EDITOR", "ShowToolPallete", false, EditorShowToolPalette()),
        row("user rule text", "EDITOR\\USER_RULE12", "After2", QStringLiteral("x"),
            UserRuleText(12, QStringLiteral("After2"))),
    };
}

// Reads past the accessor with the plain getter for the sample's type; the sample's value plays no
// part.
QVariant readRaw(const TkxRegistry &reg, const QString &name, const QVariant &like)
{
    switch (like.typeId()) {
    case QMetaType::Int: return reg.ReadInteger(name);
    case QMetaType::Bool: return reg.ReadBool(name);
    case QMetaType::QByteArray: return reg.ReadBinaryData(name);
    case QMetaType::QStringList: return QVariant(reg.ReadString(name)); // compared as the stored text
    default: return reg.ReadString(name);
    }
}

void writeRaw(TkxRegistry &reg, const QString &name, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int: reg.WriteInteger(name, value.toInt()); break;
    case QMetaType::Bool: reg.WriteBool(name, value.toBool()); break;
    case QMetaType::QByteArray: reg.WriteBinaryData(name, value.toByteArray()); break;
    // The last line gets its line end too: the list a, B c is stored as "a\r\nB c\r\n".
    case QMetaType::QStringList: reg.WriteString(name, value.toStringList().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")); break;
    default: reg.WriteString(name, value.toString());
    }
}

// What the file holds for a value written by the accessor.
QVariant storedForm(const QVariant &sample)
{
    // Must build the same text as writeRaw does for a list, since both stand for the one stored
    // form.
    if (sample.typeId() == QMetaType::QStringList)
        return sample.toStringList().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return sample;
}

} // namespace

class TestSettingAccessors : public QObject
{
    Q_OBJECT

private slots:
    void accessorsUseTheStoredPlaces_data();
    void accessorsUseTheStoredPlaces();
    void missingOrMistypedValuesGiveTheDefault();
};

void TestSettingAccessors::accessorsUseTheStoredPlaces_data()
{
    QTest::addColumn<int>("index");
    // Only the index goes through the data table, because Row holds closures and is not registered
    // as a meta type. The test builds the list again and picks its row by that index, so rows()
    // has to give the same order on each call.
    const QList<Row> all = rows();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).tag) << i;
}

void TestSettingAccessors::accessorsUseTheStoredPlaces()
{
    QFETCH(int, index);
    const Row r = rows().at(index);
    // The news time row has an empty key part, which leaves the root path with a trailing
    // backslash; it is cut off before the key is opened.
    const QString key = r.key.endsWith(QLatin1Char('\\')) ? r.key.chopped(1) : r.key;
    {
        // First direction: the accessor writes and the plain registry reads. The second block has
        // its own TempSettings, so it cannot pass on the value left by this one.
        kxtest::TempSettings settings;
        r.write(r.sample);
        TkxRegistry reg;
        QVERIFY2(reg.OpenKeyReadOnly(key), qPrintable(key));
        QVERIFY2(reg.ValueExists(r.name), qPrintable(r.name));
        QCOMPARE(readRaw(reg, r.name, r.sample), storedForm(r.sample));
    }
    {
        kxtest::TempSettings settings;
        TkxRegistry reg;
        QVERIFY(reg.OpenKey(key, true));
        writeRaw(reg, r.name, r.sample);
        // The key is closed before the accessor reads, since the accessor finds its place without
        // help from this registry object.
        reg.CloseKey();
        QCOMPARE(r.read(), r.sample);
    }
}

void TestSettingAccessors::missingOrMistypedValuesGiveTheDefault()
{
    kxtest::TempSettings settings;
    const TkxSetting<int> width = kxsettings::ObjectListWidth(QStringLiteral("TABLE"), 0, 120);
    QCOMPARE(width.Read(), 120);
    // A read never makes the key: the object list reads its widths while it refreshes.
    TkxRegistry reg;
    QVERIFY(!TkxSettingsStore::userStore()->keyExists(width.Key));

    // Three kinds of mismatch: text where a number belongs, a number where bytes belong, and empty
    // text where a bool belongs.
    QVERIFY(reg.OpenKey(kxkeys::Gui(kxkeys::GuiMain), true));
    reg.WriteString(kxkeys::WorkSpaceSize, QStringLiteral("wide"));
    reg.WriteInteger(QStringLiteral("pnlDBRect"), 4);
    reg.WriteString(kxkeys::TaskBar, QString());
    reg.CloseKey();
    QCOMPARE(kxsettings::MainWorkSpaceSize().Read(), 46);
    // Exists() tells whether the value is there, not whether its type fits: the text "wide" counts
    // although Read() has just given 46.
    QVERIFY(kxsettings::MainWorkSpaceSize().Exists());
    QCOMPARE(kxsettings::MainBarRect(QStringLiteral("pnlDB")).Read(), QByteArray());
    QCOMPARE(kxsettings::MainTaskBar().Read(), true);
    QCOMPARE(kxsettings::ObjectTreeSchemas(QStringLiteral("none")).Read(), QStringList());
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestSettingAccessors)
#include "tst_settingaccessors.moc"
