// Import of the connection profiles other versions saved in their own roots
// of the settings store: what is listed (and with which colours), what the
// import writes (names after "Sort" and the existing keys, passwords only in
// the password file), and the logon dialog's command that runs it.
#include "support/twinpresenter.h"
#include "core/kxregistry.h"
#include "platform/rtl/modaldialog.h"
#include "core/passwordscramble.h"
#include "core/startup.h"
#include "platform/rtl/colors.h"
#include "shell/frmconnection.h"
#include "shell/frmlogon.h"
#include "shell/pgpassfile.h"
#include "shell/profileimport.h"
#include "support/child.h"
#include "support/kxtestsupport.h"

#include <QAction>
#include <QFile>
#include <QTreeWidget>
#include <QtTest>

using kxtest::child;

namespace {

// Saves one profile below the given version root. `values` follows the order of `names` below:
// user, host, database, schema, port, comment. A shorter list leaves the remaining values empty.
// The password goes through EncodePassword as Latin-1, so characters outside Latin-1 cannot be
// used here.
void writeProfile(const QString &root, const QString &name, const QStringList &values, const QString &password,
                  int fore, int back)
{
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brellwick\\") + root + QStringLiteral("\\DATABASE\\") + name, true));
    const char *names[] = {"UserID", "Host", "Database", "Schema", "Port", "Comment"};
    for (int i = 0; i < 6; ++i)
        reg.WriteString(QLatin1String(names[i]), values.value(i));
    reg.WriteString(QStringLiteral("Password"), QString::fromLatin1(EncodePassword(password.toLatin1())));
    reg.WriteInteger(QStringLiteral("ForegroundColor"), fore);
    reg.WriteInteger(QStringLiteral("BackgroundColor"), back);
    reg.CloseKey();
}

// Other versions' profiles, and this version's list: "Sort" names DB000 and
// a key DB001 exists outside it.
void writeFixture()
{
    // The colours given here differ from those the listing test expects for KXP23, which shows
    // that stored colours are ignored for that version.
    writeProfile(QStringLiteral("KXP23"), QStringLiteral("DB000"),
                 {"alice", "db1.example", "sales", "public", "5432", "古い版"}, QStringLiteral("s3cret-23"), 255, 0xE0FFFF);
    writeProfile(QStringLiteral("KXP24"), QStringLiteral("DB007"),
                 {"bob", "db2.example", "stock", "app", "5433", ""}, QStringLiteral("pw-24"), 0xFFFFFF, 0xDDA0DD);
    // The same account as DB001 of KXP24R below, under another key and with a password. It is
    // listed like the others, and ImportProfiles has to recognise it as a duplicate.
    writeProfile(QStringLiteral("KXP24"), QStringLiteral("DB008"),
                 {"carol", "db3.example", "hr", "public", "5432", ""}, QStringLiteral("pw-dup"), 0, 0);
    writeProfile(QStringLiteral("KXP24R"), QStringLiteral("DB001"),
                 {"carol", "db3.example", "hr", "public", "5432", ""}, QString(), 0, 0);
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(kxkeys::Database(), true));
    // "Sort" names DB000, for which no key exists. A new name must avoid both this entry and the
    // key DB001.
    reg.WriteString(QStringLiteral("Sort"), QStringLiteral("DB000"));
    reg.CloseKey();
}

// Returns the settings file as it is on disk. The Flush comes first because values just written
// may still be only in memory. A file that cannot be opened gives an empty string, so a caller
// checking that some text is absent should also check that other text is present.
QString settingsText(const kxtest::TempSettings &home)
{
    AppRegistry.Store()->Flush();
    QFile file(home.settingsFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Each test fills the emptied settings store with profiles of other versions, then reads them with
// ReadOtherVersionProfiles and hands them to ImportProfiles, or lets the dialogs do so. The
// results are checked in the store and in the password file.
class tst_ProfileImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void versionNumbers_data();
    void versionNumbers();
    void otherVersionsAreListed();
    void importNamesAfterSortAndKeys();
    void hostileProfilesAreLeftOut_data();
    void hostileProfilesAreLeftOut();
    void nothingToImportSaysSo();
    void logonDialogImports();

private:
    // Made once for the whole run and shared by the tests; init and cleanup reset what is inside
    // it.
    std::unique_ptr<kxtest::TempSettings> m_home;
};

void tst_ProfileImport::initTestCase()
{
    // The temporary settings come before the core and outlive it: cleanupTestCase finalizes the
    // core first and only then drops them.
    m_home = std::make_unique<kxtest::TempSettings>();
    InitializeCore();
}

void tst_ProfileImport::cleanupTestCase()
{
    FinalizeCore();
    m_home.reset();
}

void tst_ProfileImport::init()
{
    // Runs before each test and each data row. The password file lies in the temporary root, and
    // deleting the common root key removes the profiles of all versions, so key names start again
    // from DB000.
    qputenv("PGPASSFILE", QFile::encodeName(m_home->root() + QStringLiteral("/pgpass")));
    TkxRegistry reg;
    reg.DeleteKey(QStringLiteral("\\Software\\Brellwick"));
}

void tst_ProfileImport::cleanup()
{
    QFile::remove(m_home->root() + QStringLiteral("/pgpass"));
}

void tst_ProfileImport::versionNumbers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("number");
    // A name without digits counts as version 1, and a trailing R does not change the number.
    QTest::newRow("stem alone") << "KXP" << 1;
    QTest::newRow("stem R") << "KXPR" << 1;
    QTest::newRow("2R") << "KXP2R" << 2;
    QTest::newRow("23") << "KXP23" << 23;
    QTest::newRow("24R") << "KXP24R" << 24;
}

void tst_ProfileImport::versionNumbers()
{
    QFETCH(QString, key);
    QFETCH(int, number);
    QCOMPARE(ProfileVersionNumber(key), number);
}

void tst_ProfileImport::otherVersionsAreListed()
{
    writeFixture();
    const QList<TVersionProfile> found = ReadOtherVersionProfiles();
    // The fixture writes four profiles: one in KXP23, two in KXP24 and one in KXP24R. The last is
    // left out, which gives 3.
    QCOMPARE(found.size(), 3); // never this version's own
    QCOMPARE(found.at(0).Version, QStringLiteral("KXP23"));
    QCOMPARE(found.at(0).Profile.Password, QStringLiteral("s3cret-23"));
    QCOMPARE(found.at(0).Profile.Comment, QStringLiteral("古い版"));
    QCOMPARE(found.at(0).Profile.ForegroundColor, 0); // 23 kept no colours
    QCOMPARE(found.at(0).Profile.BackgroundColor, int(clBtnFace));
    QCOMPARE(found.at(1).Version, QStringLiteral("KXP24"));
    QCOMPARE(found.at(1).Profile.ForegroundColor, 0xFFFFFF);
    QCOMPARE(found.at(1).Profile.BackgroundColor, 0xDDA0DD);
}

void tst_ProfileImport::importNamesAfterSortAndKeys()
{
    writeFixture();
    QList<TLogonProfile> chosen;
    for (const TVersionProfile &v : ReadOtherVersionProfiles())
        chosen << v.Profile;
    // DB000 is taken by "Sort" and DB001 by its key, so alice becomes DB002 and bob DB003.
    const QStringList written = ImportProfiles(chosen, LogonProfileStore::Load());
    // carol@db3 equals the stored DB001 and is skipped.
    QCOMPARE(written, (QStringList{QStringLiteral("DB002"), QStringLiteral("DB003")}));
    TkxRegistry reg;
    QVERIFY(reg.OpenKeyReadOnly(kxkeys::Database()));
    // New names are appended to "Sort". DB001 was not in it and is not added, and DB000 stays
    // although it has no key.
    QCOMPARE(reg.GetString(QStringLiteral("Sort"), QString()), QStringLiteral("DB000\nDB002\nDB003"));
    reg.CloseKey();
    const QList<TLogonProfile> profiles = LogonProfileStore::Load();
    // The two imported profiles and DB001 are loaded; DB000 has no key and yields none. Names in
    // "Sort" come ahead of DB001, so indexes 0 and 1 are the imported ones.
    QCOMPARE(profiles.size(), 3);
    QCOMPARE(profiles.at(0).KeyName, QStringLiteral("DB002"));
    QCOMPARE(profiles.at(0).UserID, QStringLiteral("alice"));
    QCOMPARE(profiles.at(0).BackgroundColor, int(clBtnFace));
    QCOMPARE(profiles.at(1).BackgroundColor, 0xDDA0DD);
    // The passwords are in the password file, and nowhere in this version's settings.
    QCOMPARE(profiles.at(0).Password, QStringLiteral("s3cret-23"));
    QVERIFY(!profiles.at(0).LegacyPassword);
    TPgPassFile file;
    QVERIFY(file.Load());
    QCOMPARE(file.Lookup(QStringLiteral("db2.example"), QStringLiteral("5433"), QStringLiteral("stock"),
                         QStringLiteral("bob")),
             QStringLiteral("pw-24"));
    for (const QString &name : written) {
        TkxRegistry stored;
        QVERIFY(stored.OpenKeyReadOnly(kxkeys::DatabaseProfile(name)));
        QVERIFY(stored.GetString(QStringLiteral("Password"), QString()).isEmpty());
    }
    const QString settings = settingsText(*m_home);
    // The first check proves that the file was really read, since an empty text would pass the
    // second one too. The KXP23 source profile is still in the store, but its password is there
    // only in encoded form.
    QVERIFY(settings.contains(QStringLiteral("KXP24R")));
    QVERIFY(!settings.contains(QStringLiteral("s3cret-23")));
}

// A profile whose values hold a line break cannot log on and its password
// cannot go into the password file: it is left out, and the profiles after
// it are still imported, each once.
void tst_ProfileImport::hostileProfilesAreLeftOut_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("password");
    QTest::newRow("host") << QStringList{"eve", "db\nhost", "x", "public", "5432", ""} << "pw";
    QTest::newRow("database") << QStringList{"eve", "h", "x\r\ny", "public", "5432", ""} << "pw";
    QTest::newRow("user") << QStringList{"e\nve", "h", "x", "public", "5432", ""} << "pw";
    // Here only the password is bad. TPgPassFile::Store throws on a line break, and that must not
    // end the import before alice's turn.
    QTest::newRow("password") << QStringList{"eve", "h", "x", "public", "5432", ""} << "p\nw";
}

void tst_ProfileImport::hostileProfilesAreLeftOut()
{
    QFETCH(QStringList, values);
    QFETCH(QString, password);
    writeProfile(QStringLiteral("KXP23"), QStringLiteral("DB000"), values, password, 0, 0);
    writeProfile(QStringLiteral("KXP23"), QStringLiteral("DB001"),
                 {"alice", "db1.example", "sales", "public", "5432", ""}, QStringLiteral("s3cret"), 0, 0);
    QList<TLogonProfile> chosen;
    for (const TVersionProfile &v : ReadOtherVersionProfiles())
        chosen << v.Profile;
    // Reading does not filter: both profiles are listed, and it is ImportProfiles that drops the
    // bad one.
    QCOMPARE(chosen.size(), 2);
    QStringList written;
    try {
        written = ImportProfiles(chosen, LogonProfileStore::Load());
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // Nothing is stored for this version yet, so numbering starts at DB000. The profile left out
    // uses up no name.
    QCOMPARE(written, QStringList{QStringLiteral("DB000")});
    const QList<TLogonProfile> profiles = LogonProfileStore::Load();
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles.first().UserID, QStringLiteral("alice"));
    QCOMPARE(profiles.first().Password, QStringLiteral("s3cret"));
}

void tst_ProfileImport::nothingToImportSaysSo()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    int shown = 0;
    // The runner takes the place of the modal loop. It counts the calls, so `shown` staying 0
    // proves that the message came instead of an empty dialog.
    TkxModalRunnerScope runner([&shown](QDialog &) {
        ++shown;
        return int(QDialog::Rejected);
    });
    QVERIFY(!TfrmConnection::ShowWindow({}));
    QCOMPARE(shown, 0);
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("取込可能な接続情報が見つかりません。"));
}

void tst_ProfileImport::logonDialogImports()
{
    writeFixture();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // This runs inside the logon dialog's trigger() below, in place of the import dialog's modal
    // loop. It picks one row, fires the import action and returns the result which that action
    // left in the dialog.
    TkxModalRunnerScope runner([](QDialog &dialog) {
        auto &import = static_cast<TfrmConnection &>(dialog);
        auto *list = import.findChild<QTreeWidget *>(QStringLiteral("lstUserID"));
        list->topLevelItem(1)->setSelected(true); // bob of KXP24
        import.findChild<QAction *>(QStringLiteral("actImport"))->trigger();
        return dialog.result();
    });
    TfrmLogon logon(nullptr);
    logon.LoadProfileList();
    const int before = child<QTreeWidget>(logon, "lstUserID")->topLevelItemCount();
    child<QAction>(logon, "actImport")->trigger();
    // Only the selected row is imported, so the list grows by one although the import dialog
    // offered three profiles.
    QCOMPARE(child<QTreeWidget>(logon, "lstUserID")->topLevelItemCount(), before + 1);
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("接続情報を取り込みました。"));
    QCOMPARE(logon.Profiles().last().UserID, QStringLiteral("bob"));
    // The command first wrote the list's order (DB001 alone), so DB000 is free.
    QCOMPARE(logon.Profiles().last().KeyName, QStringLiteral("DB000"));
}

// The dialogs are widgets, so this test needs a full QApplication.
QTEST_MAIN(tst_ProfileImport)
#include "tst_profileimport.moc"
