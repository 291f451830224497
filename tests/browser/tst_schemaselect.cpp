/*
 * Checks how a choice of schemas travels between the dialog's check boxes, the stored Schema value
 * and the functions that read and write it. Tests seed the value with WriteConfiguredSchemas,
 * drive TfrmProject through accept or reject, and then compare either the parsed list or the raw
 * text. Each test begins with its own TempSettings, before anything is read or written.
 */
#include "browser/frmschemaselect.h"
#include "support/twinpresenter.h"
#include "core/kxregistry.h"
#include "support/kxtestsupport.h"

#include <QListWidget>
#include <QtTest>

// The schema-selection dialog and the per-database Schema value it stores.
class tst_schemaselect : public QObject
{
    Q_OBJECT

private slots:
    void storedAsStringListText();
    void missingValueIsEmpty();
    void databasesKeepTheirOwnChoice();
    void dialogTicksStoredNamesIgnoringCase();
    void okWithNothingTickedWarnsAndStaysOpen();
    void okStoresTickedNamesInBoxOrder();
    void cancelStoresNothing();

private:
    // Reads the stored text without the parsing in ReadConfiguredSchemas, so separators and order
    // can be checked. A key that cannot be opened gives an empty string, the same as an empty
    // value.
    static QString rawValue(const QString &database)
    {
        QString text;
        if (AppRegistry.OpenKey(RegistryRoot + QStringLiteral("\\OBJECTTREE\\") + database, false)) {
            text = AppRegistry.ReadString(QStringLiteral("Schema"));
            AppRegistry.CloseKey();
        }
        return text;
    }
    // Sets every box, so names left out are unticked even if the stored value had ticked them.
    // Matching is exact and case-sensitive, and a name without a box has no effect.
    static void tick(TfrmProject &dialog, const QStringList &names)
    {
        for (int i = 0; i < dialog.chkUserList()->count(); ++i) {
            QListWidgetItem *item = dialog.chkUserList()->item(i);
            item->setCheckState(names.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
        }
    }
};

void tst_schemaselect::storedAsStringListText()
{
    kxtest::TempSettings settings;
    WriteConfiguredSchemas(QStringLiteral("sales"), {QStringLiteral("b"), QStringLiteral("A b"), QStringLiteral("c")});
    // Each name ends with CR LF, the last one included. The given order is kept, and the space in
    // "A b" does not split the name.
    QCOMPARE(rawValue(QStringLiteral("sales")), QStringLiteral("b\r\nA b\r\nc\r\n"));
    QCOMPARE(ReadConfiguredSchemas(QStringLiteral("sales")), (QStringList{"b", "A b", "c"}));
}

void tst_schemaselect::missingValueIsEmpty()
{
    kxtest::TempSettings settings;
    QVERIFY(ReadConfiguredSchemas(QStringLiteral("nowhere")).isEmpty());
    // Reading never creates the key.
    QVERIFY(!TkxSettingsStore::userStore()->keyExists(RegistryRoot + QStringLiteral("\\OBJECTTREE\\nowhere")));
}

void tst_schemaselect::databasesKeepTheirOwnChoice()
{
    kxtest::TempSettings settings;
    WriteConfiguredSchemas(QStringLiteral("one"), {QStringLiteral("a")});
    WriteConfiguredSchemas(QStringLiteral("two"), {QStringLiteral("b")});
    QCOMPARE(ReadConfiguredSchemas(QStringLiteral("one")), QStringList{"a"});
    QCOMPARE(ReadConfiguredSchemas(QStringLiteral("two")), QStringList{"b"});
}

void tst_schemaselect::dialogTicksStoredNamesIgnoringCase()
{
    kxtest::TempSettings settings;
    const QStringList schemas{"app", "pg_catalog", "public", "Sales"};
    {
        TfrmProject fresh(nullptr, QStringLiteral("db"), schemas);
        QCOMPARE(fresh.windowTitle(), QStringLiteral("表示スキーマ設定"));
        QCOMPARE(fresh.chkUserList()->count(), 4);
        QVERIFY(fresh.CheckedSchemas().isEmpty());
    }
    // PUBLIC and sales tick the boxes public and Sales, and the result carries the spelling of the
    // boxes. The third name has no box, so it drops out.
    WriteConfiguredSchemas(QStringLiteral("db"), {QStringLiteral("PUBLIC"), QStringLiteral("sales"),
                                                  QStringLiteral("dropped_meanwhile")});
    TfrmProject dialog(nullptr, QStringLiteral("db"), schemas);
    QCOMPARE(dialog.CheckedSchemas(), (QStringList{"public", "Sales"}));
}

void tst_schemaselect::okWithNothingTickedWarnsAndStaysOpen()
{
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    // Must be in place before accept(), so that the warning lands in presenter.messages where the
    // test can inspect it.
    TkxPresenterScope scope(&presenter);
    TfrmProject dialog(nullptr, QStringLiteral("db"), {QStringLiteral("a"), QStringLiteral("b")});
    dialog.show();
    dialog.accept();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("所属するスキーマを最低一つは選択して下さい。"));
    QCOMPARE(presenter.messages[0].icon, TkxMessageIcon::Exclamation);
    QVERIFY(dialog.isVisible());
    // Rejected is also a QDialog's initial result, so together with the visible window this shows
    // that accept() did not close it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(rawValue(QStringLiteral("db")).isEmpty());
}

void tst_schemaselect::okStoresTickedNamesInBoxOrder()
{
    kxtest::TempSettings settings;
    WriteConfiguredSchemas(QStringLiteral("db"), {QStringLiteral("gone"), QStringLiteral("c")});
    TfrmProject dialog(nullptr, QStringLiteral("db"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The names are given as c, a but stored as a, c, because the order comes from the boxes.
    tick(dialog, {QStringLiteral("c"), QStringLiteral("a")});
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The dropped schema leaves the value at this OK.
    QCOMPARE(rawValue(QStringLiteral("db")), QStringLiteral("a\r\nc\r\n"));
}

void tst_schemaselect::cancelStoresNothing()
{
    kxtest::TempSettings settings;
    WriteConfiguredSchemas(QStringLiteral("db"), {QStringLiteral("a")});
    TfrmProject dialog(nullptr, QStringLiteral("db"), {QStringLiteral("a"), QStringLiteral("b")});
    // Leaves only b ticked, so a stored value of a after reject() proves that the changed ticks
    // were not written.
    tick(dialog, {QStringLiteral("b")});
    dialog.reject();
    QCOMPARE(ReadConfiguredSchemas(QStringLiteral("db")), QStringList{"a"});
}

// QTEST_MAIN supplies main() with the application object the dialogs need. The moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_schemaselect)
#include "tst_schemaselect.moc"
