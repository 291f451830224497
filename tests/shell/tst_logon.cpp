// The logon dialog and its saved profiles: profile storage with passwords in
// the libpq password file, the port check, and logons against the test
// cluster (success, a wrong password that re-opens the dialog, a time-out).
#include "shell/colorboxex.h"
#include "shell/frmlogon.h"
#include "shell/logonprofiles.h"
#include "shell/pgpassfile.h"

#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "support/twinpresenter.h"
#include "support/twinmodal.h"
#include "core/kxregistry.h"
#include "core/passwordscramble.h"
#include "core/startup.h"
#include "platform/rtl/colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <optional>

using kxtest::child;

namespace {

// Parent key of everything these tests store: its own values hold the last logon's fields and the
// "Sort" list, and each subkey, such as DB000, holds one profile.
const QString KeyDatabase = QStringLiteral("\\Software\\Brellwick\\KXP24R\\DATABASE");

// Settings, home folder and password file private to one test function.
struct Sandbox
{
    // The member order matters. passFile is built from settings.root(), so settings must come
    // first, and both old values are read before the constructor body changes the environment.
    kxtest::TempSettings settings;
    QByteArray oldPassFile = qgetenv("PGPASSFILE");
    QByteArray oldPassword = qgetenv("PGPASSWORD");
    QString passFile = settings.root() + QStringLiteral("/pgpass");
    // libpq reads both variables from the environment. An inherited PGPASSWORD would supply a
    // password where a test means to have none. The password file is only named here, not created,
    // so a test can tell whether the dialog wrote one.
    Sandbox()
    {
        qputenv("PGPASSFILE", passFile.toLocal8Bit());
        qunsetenv("PGPASSWORD");
    }
    ~Sandbox()
    {
        restore("PGPASSFILE", oldPassFile);
        restore("PGPASSWORD", oldPassword);
    }
    // A null array means the variable was not set at all. It is then removed again, because a
    // variable set to an empty string is a different state.
    static void restore(const char *name, const QByteArray &old)
    {
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
    // A file that does not exist reads as empty text here. A test that checks what the text lacks
    // has to check first that there is any.
    QByteArray passFileText() const
    {
        QFile f(passFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

QString regString(const QString &key, const QString &name)
{
    TkxRegistry reg;
    if (!reg.OpenKey(key, false))
        return QStringLiteral("<no key>");
    const QString v = reg.ValueExists(name) ? reg.ReadString(name) : QStringLiteral("<none>");
    reg.CloseKey();
    return v;
}

bool keyExists(const QString &key)
{
    // Opens with false, where writeProfile passes true to create the key. A creating open would
    // make the answer true for any name and leave the key behind.
    TkxRegistry reg;
    const bool ok = reg.OpenKey(key, false);
    reg.CloseKey();
    return ok;
}

// Writes a profile straight into the registry, past the dialog. Host, port and database are fixed
// as h, 5432 and db, so a password file entry for it must use the same three. The password
// argument lands in the registry value, where only the legacy tests want one. A failed QVERIFY
// leaves this helper but not the test that called it.
void writeProfile(const QString &name, const QString &user, const QString &password = QString())
{
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(KeyDatabase + "\\" + name, true));
    reg.WriteString("UserID", user);
    reg.WriteString("Host", "h");
    reg.WriteString("Database", "db");
    reg.WriteString("Schema", "public");
    reg.WriteString("Port", "5432");
    reg.WriteString("Comment", "c " + name);
    reg.WriteString("Password", password);
    // All three colour bytes are equal, so the value compares the same whichever of red and blue
    // is stored first.
    reg.WriteInteger("BackgroundColor", 0xDCDCDC);
    reg.CloseKey();
}

QList<TfrmObject *> connectionWindows()
{
    QList<TfrmObject *> r;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *f = qobject_cast<TfrmObject *>(w))
            r << f;
    return r;
}

// The superuser's password, read before a sandbox hides PGPASSWORD.
const QByteArray SuperPassword = qgetenv("PGPASSWORD");

// Runs the callable with the superuser's password in PGPASSWORD, for connections opened during the
// call. The result is computed before the guard puts the sandbox's state back, and the guard also
// runs when the callable throws.
template <class Run>
auto asSuper(Run run)
{
    const QByteArray hidden = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", SuperPassword);
    const auto restore = qScopeGuard([&] {
        if (hidden.isNull())
            qunsetenv("PGPASSWORD");
        else
            qputenv("PGPASSWORD", hidden);
    });
    return run();
}

void execAsSuper(const QString &sql)
{
    asSuper([&] { kxtest::execAsSuper(sql); });
}

// Goes over a list taken beforehand, so closing windows does not disturb the loop. Deletions
// queued with deleteLater wait for an event loop, so they are sent by hand; otherwise a closed
// window could still be counted by connectionWindows().
void closeConnectionWindows()
{
    for (TfrmObject *f : connectionWindows())
        f->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// TfrmLogon::ShowWindow with its logon run to the end: whether a connection
// window was created.
bool showAndLogOn(const QString &host, const QString &port, const QString &db, const QString &schema,
                  const QString &user, const QString &password, bool autoPass)
{
    // The optional tells "not finished" from "finished without a window". It is shared with the
    // callback, which may still arrive after this function has given up waiting and returned.
    auto created = std::make_shared<std::optional<bool>>();
    TfrmLogon::ShowWindow(host, port, db, schema, user, password, autoPass,
                          [created](bool c) { *created = c; });
    // A time-out is waited for: the login time-out is 15 seconds.
    if (!QTest::qWaitFor([&] { return created->has_value(); }, 90000))
        return false;
    // Clears what the logon queued for deletion, so that the caller counts only the windows that
    // remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return **created;
}

} // namespace

// Qt Test runs init() before and cleanup() after every test function, and again for each row of a
// _data function. Each run therefore starts with fresh settings, an empty message list and a
// dialog answer that fails the test.
class TestLogon : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saveNewProfileKeepsPasswordInFile();
    void profileListLooksUpTheLocalInstallation();
    void saveWithoutCheckboxStoresNoPassword();
    void matchingProfileFillsPasswordAndColour();
    void newProfileFillsGap();
    void deleteRemovesOnlyOwnLine();
    void legacyPasswordMigrates();
    void legacyPasswordWithLineBreakStaysBehind();
    void portRange_data();
    void portRange();
    void okNeedsValues();
    void logonWithPassword();
    void wrongPasswordReopensWithTypedValues();
    void wrongPasswordKeepsWhatElseWasTyped();
    void commandLineUsesProfilePassword();
    void timeoutEndsQuietly();
    void sortReadWithAnyLineEnd_data();
    void sortReadWithAnyLineEnd();
    void passwordKeepsItsBlanks_data();
    void passwordKeepsItsBlanks();
    void formCarriesTheControlNames();
    void logonHoldsNoOtherWindow_data();
    void logonHoldsNoOtherWindow();

private:
    // The scope holds a pointer to the presenter and so must go first. cleanup() resets in that
    // order, and destruction in reverse order of declaration does the same.
    std::unique_ptr<Sandbox> m_box;
    std::unique_ptr<TkxScriptedPresenter> m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
};

void TestLogon::init()
{
    m_box = std::make_unique<Sandbox>();
    m_presenter = std::make_unique<TkxScriptedPresenter>();
    m_scope = std::make_unique<TkxPresenterScope>(m_presenter.get());
    // Made once and kept for the test functions that follow. A connection left open by one test
    // would show up in the count another one checks, which is one reason why cleanup() closes the
    // windows.
    if (!ConnectionManager)
        ConnectionManager = new TkxConnectionManager;
    // The default answer for tests that expect no dialog; the others replace it with their own.
    // qFail records the failure but does not end the run, so Rejected is returned to let the logon
    // finish.
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
}

// Windows close first, while the presenter and the private settings still exist. The modal runner
// is then dropped, because the tests' answers capture local variables by reference and those are
// gone by now.
void TestLogon::cleanup()
{
    closeConnectionWindows();
    SetModalRunner({});
    m_scope.reset();
    m_presenter.reset();
    m_box.reset();
}

void TestLogon::saveNewProfileKeepsPasswordInFile()
{
    TfrmLogon dlg(nullptr);
    // Colon and backslash are the two characters the password file escapes with a backslash, so
    // p:w\x has to be written as p\:w\\x.
    dlg.FillFields("DBHost", "5432", "sales", "public", "scott", "p:w\\x");
    child<QLineEdit>(dlg, "txtComment")->setText("main");
    child<QCheckBox>(dlg, "chkSave")->setChecked(true);
    dlg.SaveProfiles(true, true);

    QCOMPARE(regString(KeyDatabase, "UserID"), QStringLiteral("scott"));
    QCOMPARE(regString(KeyDatabase, "Sort"), QString()); // no row yet when the list was empty
    QCOMPARE(regString(KeyDatabase + "\\DB000", "Password"), QString());
    QCOMPARE(regString(KeyDatabase + "\\DB000", "Comment"), QStringLiteral("main"));
    // Without this check the next one would also pass on a missing file.
    QVERIFY(!m_box->passFileText().isEmpty());
    QVERIFY(!m_box->passFileText().contains("p:w"));  // escaped

    // A second dialog reads everything back from storage. The registry value is blank, so the
    // password can only come from the file, with its escapes undone.
    TfrmLogon again(nullptr);
    again.LoadProfileList();
    QCOMPARE(child<QTreeWidget>(again, "lstUserID")->topLevelItemCount(), 1);
    QCOMPARE(again.RowProfile(0).Password, QStringLiteral("p:w\\x"));
    QCOMPARE(again.RowProfile(0).KeyName, QStringLiteral("DB000"));
}

// The local installation is looked up as the list is read, once: the dump and
// restore windows take their programs from its bin folder.
void TestLogon::profileListLooksUpTheLocalInstallation()
{
    // An empty file named pg_dump in a bin folder stands for an installation. With PATH reduced to
    // that folder, the result must be the folder above bin, with a trailing slash.
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("pg/bin"));
    QVERIFY(QDir().mkpath(bin));
    QFile tool(bin + QStringLiteral("/pg_dump"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.close();
    // The execute bit lets the empty file pass for a program in a search of PATH.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // PgHomeDir is a global: left alone, it would carry the path of a deleted temporary folder
    // into later tests.
    const auto restore = qScopeGuard([&path] {
        qputenv("PATH", path);
        PgHomeDir.clear();
    });
    PgHomeDir.clear();
    qputenv("PATH", bin.toLocal8Bit());
    TfrmLogon dlg(nullptr);
    dlg.LoadProfileList();
    QCOMPARE(PgHomeDir, dir.filePath(QStringLiteral("pg/")));
    // With PATH empty the program can no longer be found there, so the unchanged value must be the
    // one kept from the first load.
    qputenv("PATH", QByteArray());
    dlg.LoadProfileList();
    QCOMPARE(PgHomeDir, dir.filePath(QStringLiteral("pg/")));
}

void TestLogon::saveWithoutCheckboxStoresNoPassword()
{
    // The saved profile belongs to another user, so scott's fields match no profile and saving
    // would need a new key. With the box unticked only the last logon's fields and the order are
    // written: no DB001 and no password file.
    writeProfile("DB000", "other");
    TfrmLogon dlg(nullptr);
    dlg.FillFields("h", "5432", "db", "public", "scott", "secret");
    dlg.LoadProfileList();
    dlg.SaveProfiles(true, child<QCheckBox>(dlg, "chkSave")->isChecked());
    QCOMPARE(regString(KeyDatabase, "UserID"), QStringLiteral("scott"));
    QCOMPARE(regString(KeyDatabase, "Sort"), QStringLiteral("DB000"));
    QVERIFY(!keyExists(KeyDatabase + "\\DB001"));
    QVERIFY(!QFile::exists(m_box->passFile));
}

// The fields are filled before the list is loaded, because loading is what compares them with the
// profiles. On a match the profile's password replaces the one already in the field, so "typed"
// becomes "fromfile".
void TestLogon::matchingProfileFillsPasswordAndColour()
{
    writeProfile("DB000", "scott");
    TPgPassFile file;
    QVERIFY(file.Load());
    // No separate save follows, so the test counts on the line being on disk once Store returns:
    // the dialog reads the file itself.
    file.Store("h", "5432", "db", "scott", "fromfile");
    TfrmLogon dlg(nullptr);
    // Server and port match ignoring case; the user must match exactly.
    dlg.FillFields("H", "5432", "db", "public", "scott", "typed");
    dlg.LoadProfileList();
    QCOMPARE(child<QLineEdit>(dlg, "txtPassword")->text(), QStringLiteral("fromfile"));
    QCOMPARE(child<QLineEdit>(dlg, "txtComment")->text(), QStringLiteral("c DB000"));
    QCOMPARE(int(child<TColorBoxEx>(dlg, "cbxPersonalColor")->Selected()), 0xDCDCDC);

    // Scott is not scott, so no profile matches and the field keeps what was typed.
    TfrmLogon other(nullptr);
    other.FillFields("h", "5432", "db", "public", "Scott", "typed");
    other.LoadProfileList();
    QCOMPARE(child<QLineEdit>(other, "txtPassword")->text(), QStringLiteral("typed"));
}

void TestLogon::newProfileFillsGap()
{
    // The names leave DB001 free between them, and the new profile must take it instead of DB003.
    writeProfile("DB000", "a");
    writeProfile("DB002", "b");
    TfrmLogon dlg(nullptr);
    dlg.FillFields("h2", "5432", "db", "public", "c", "pw");
    dlg.LoadProfileList();
    child<QCheckBox>(dlg, "chkSave")->setChecked(true);
    dlg.SaveProfiles(true, true);
    QCOMPARE(regString(KeyDatabase + "\\DB001", "UserID"), QStringLiteral("c"));
    // Sort names only the rows that were listed when the profile was saved, so DB001 is absent.
    // The next load puts keys that Sort does not name after the others, which makes it row 2.
    QCOMPARE(regString(KeyDatabase, "Sort"), QStringLiteral("DB000\nDB002"));
    TfrmLogon again(nullptr);
    again.LoadProfileList();
    // A new profile joins the end of the display order.
    QCOMPARE(again.RowProfile(2).KeyName, QStringLiteral("DB001"));
}

// Both profiles take their password from the file, one from a line written by hand and one from a
// line written by Store. After both are deleted, the file must equal the hand-written text byte
// for byte.
void TestLogon::deleteRemovesOnlyOwnLine()
{
    const QByteArray hand = "h:5432:db:hand:handpw\n";
    {
        // The inner block closes the file and so flushes it before Load reads it.
        QFile f(m_box->passFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(hand);
    }
    writeProfile("DB000", "hand");
    writeProfile("DB001", "own");
    TPgPassFile file;
    QVERIFY(file.Load());
    file.Store("h", "5432", "db", "own", "ownpw");

    TfrmLogon dlg(nullptr);
    dlg.LoadProfileList();
    QCOMPARE(dlg.RowProfile(0).Password, QStringLiteral("handpw"));
    for (int i = 0; i < 2; ++i) {
        // Row 0 both times: once the first profile is gone, the second has moved up to its place.
        child<QTreeWidget>(dlg, "lstUserID")->topLevelItem(0)->setSelected(true);
        dlg.actDelExecute();
    }
    QCOMPARE(child<QTreeWidget>(dlg, "lstUserID")->topLevelItemCount(), 0);
    QVERIFY(!keyExists(KeyDatabase + "\\DB000"));
    QVERIFY(!keyExists(KeyDatabase + "\\DB001"));
    QCOMPARE(m_box->passFileText(), hand);
}

void TestLogon::legacyPasswordMigrates()
{
    // The scrambled password sits in the registry value, with no password file yet. Loading must
    // decode it, and the next save must put it into the file and blank the value.
    writeProfile("DB000", "old", QString::fromLatin1(EncodePassword("oldpw")));
    TfrmLogon dlg(nullptr);
    dlg.LoadProfileList();
    QCOMPARE(dlg.RowProfile(0).Password, QStringLiteral("oldpw"));
    // Neither flag is set, as when nothing is to be registered, and the password must move all the
    // same.
    dlg.SaveProfiles(false, false);
    QCOMPARE(regString(KeyDatabase + "\\DB000", "Password"), QString());
    TPgPassFile file;
    QVERIFY(file.Load());
    QCOMPARE(file.Lookup("h", "5432", "db", "old"), QStringLiteral("oldpw"));
}

// A scrambled password with a line break cannot go into the password file:
// it stays where it was, the other profiles' passwords still move, and the
// logon's save reports nothing.
void TestLogon::legacyPasswordWithLineBreakStaysBehind()
{
    const QString odd = QString::fromLatin1(EncodePassword("p\nw"));
    writeProfile("DB000", "odd", odd);
    writeProfile("DB001", "old", QString::fromLatin1(EncodePassword("oldpw")));
    TfrmLogon dlg(nullptr);
    dlg.LoadProfileList();
    // An exception leaving a test function would end the whole program. Caught here, it becomes an
    // ordinary failure with its text.
    try {
        dlg.SaveProfiles(false, false);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // The value must still be the same scrambled text: blanking it here would lose the password,
    // since the file holds no entry for it.
    QCOMPARE(regString(KeyDatabase + "\\DB000", "Password"), odd);
    QCOMPARE(regString(KeyDatabase + "\\DB001", "Password"), QString());
    TPgPassFile file;
    QVERIFY(file.Load());
    QCOMPARE(file.Lookup("h", "5432", "db", "old"), QStringLiteral("oldpw"));
    QVERIFY(!file.HasEntry("h", "5432", "db", "odd"));
}

// The values on both sides of each limit. A TCP port has 16 bits, so 65535 is the highest, and 0
// names no port to connect to.
void TestLogon::portRange_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("65536") << "65536" << false;
}

void TestLogon::portRange()
{
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    TfrmLogon dlg(nullptr);
    // The schema is left empty on purpose: the accepted rows also show that it is optional.
    dlg.FillFields("h", port, "db", "", "u", "pw");
    dlg.actOkExecute();
    // A new QDialog's result is 0, which is Rejected, so a refused port shows as a result that did
    // not change. The dialog was not opened through ShowWindow, and no server is needed.
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(m_presenter->messages.size(), accepted ? 0 : 1);
    if (!accepted)
        QCOMPARE(m_presenter->messages.first().text, QStringLiteral("ポートの範囲は1～65535です。"));
}

void TestLogon::okNeedsValues()
{
    TfrmLogon dlg(nullptr);
    dlg.FillFields("h", "5432", "db", "", "u", "");
    // The test calls UpdateActions itself after each change, as no event loop runs here to do it.
    dlg.UpdateActions();
    QVERIFY(!child<QAction>(dlg, "actOk")->isEnabled()); // no password from anywhere
    // With the password field empty, the environment's password counts and is also what
    // EffectivePassword returns.
    qputenv("PGPASSWORD", "env");
    dlg.UpdateActions();
    QVERIFY(child<QAction>(dlg, "actOk")->isEnabled());
    QCOMPARE(dlg.EffectivePassword(), QStringLiteral("env"));
    // Removed so that the typed password alone fills that need. The last check then fails for the
    // empty database and for nothing else.
    qunsetenv("PGPASSWORD");
    child<QLineEdit>(dlg, "txtPassword")->setText("pw");
    child<QLineEdit>(dlg, "txtDatabase")->clear();
    dlg.UpdateActions();
    QVERIFY(!child<QAction>(dlg, "actOk")->isEnabled());
}

void TestLogon::logonWithPassword()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    // Plays the user: it fills the fields, ticks the box, presses OK and returns the dialog's
    // result in place of a modal run.
    kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &dlg) -> int {
        dlg.FillFields(p.host, QString::number(p.port), p.database, "public", p.user, p.password);
        child<QCheckBox>(dlg, "chkSave")->setChecked(true);
        dlg.actOkExecute();
        return dlg.result();
    });
    // No values and no automatic logon, so the dialog has to supply everything.
    QVERIFY(showAndLogOn("", "", "", "", "", "", false));
    QCOMPARE(m_presenter->messages.size(), 0);
    QCOMPARE(connectionWindows().size(), 1);
    // The profile was saved with its password in the password file only.
    QCOMPARE(regString(KeyDatabase + "\\DB000", "Password"), QString());
    // Loaded anew from disk, so the lookup sees what the logon saved and not a copy in memory.
    TPgPassFile file;
    QVERIFY(file.Load());
    QCOMPARE(file.Lookup(p.host, QString::number(p.port), p.database, p.user), p.password);
}

void TestLogon::wrongPasswordReopensWithTypedValues()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    QStringList seen;
    kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &dlg) -> int {
        // Starts afresh on every showing, so the list holds the six fields of the last one.
        seen.clear();
        for (const char *name : {"txtHost", "txtPort", "txtDatabase", "txtSchema", "txtUserID", "txtPassword"})
            seen << child<QLineEdit>(dlg, name)->text();
        return QDialog::Rejected;
    });
    // With the last argument true, the given values are tried before any dialog appears. The
    // answer above therefore runs only after the server has refused them. No profile is saved, so
    // nothing replaces the typed password.
    QVERIFY(!showAndLogOn(p.host, QString::number(p.port), p.database, "public", p.user,
                                   "wrong-password", true));
    QCOMPARE(m_presenter->messages.size(), 1);
    // The message shown to the user must not repeat the password.
    QVERIFY(!m_presenter->messages.first().text.contains("wrong-password"));
    QCOMPARE(seen, QStringList({p.host, QString::number(p.port), p.database, "public", p.user,
                                "wrong-password"}));
}

// The dialog that opens again after a failed logon keeps the comment, the
// colour and the choice to save the profile, and the password typed over a
// saved profile's: retyping the password and connecting saves what was meant.
void TestLogon::wrongPasswordKeepsWhatElseWasTyped()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    // Saves a matching profile with the right password and the comment "stored". If the second
    // dialog took its values from the profile again, both would come back and the comparisons
    // would fail.
    TfrmLogon seed(nullptr);
    seed.FillFields(p.host, QString::number(p.port), p.database, "public", p.user, p.password);
    child<QLineEdit>(seed, "txtComment")->setText("stored");
    seed.SaveProfiles(true, true);

    int shown = 0;
    QString comment, password;
    int color = 0;
    bool save = false;
    kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &dlg) -> int {
        if (++shown == 1) {
            // Overwrites what the matching profile filled in, so that the logon fails although the
            // right password is on file.
            child<QLineEdit>(dlg, "txtPassword")->setText("typed-wrong");
            // Quotes and text outside ASCII must survive the way from the failed dialog into the
            // next one.
            child<QLineEdit>(dlg, "txtComment")->setText("本番 \"main\"");
            child<TColorBoxEx>(dlg, "cbxPersonalColor")->SetSelected(TColor(0xDCDCDC));
            child<QCheckBox>(dlg, "chkSave")->setChecked(true);
            dlg.actOkExecute();
            return dlg.result();
        }
        password = child<QLineEdit>(dlg, "txtPassword")->text();
        comment = child<QLineEdit>(dlg, "txtComment")->text();
        color = int(child<TColorBoxEx>(dlg, "cbxPersonalColor")->Selected());
        save = child<QCheckBox>(dlg, "chkSave")->isChecked();
        return QDialog::Rejected;
    });
    QVERIFY(!showAndLogOn(p.host, QString::number(p.port), p.database, "public", p.user, "", false));
    // Two showings mean exactly one attempt: the typed one, then the dialog that follows its
    // failure.
    QCOMPARE(shown, 2);
    QCOMPARE(m_presenter->messages.size(), 1);
    QCOMPARE(password, QStringLiteral("typed-wrong"));
    QCOMPARE(comment, QStringLiteral("本番 \"main\""));
    QCOMPARE(color, 0xDCDCDC);
    QVERIFY(save);
}

void TestLogon::commandLineUsesProfilePassword()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    // The counterpart of wrongPasswordReopensWithTypedValues, which saves no profile: here the
    // right password is on file, so the logon must succeed without a dialog. The answer set by
    // init() fails the test if one opens.
    TfrmLogon seed(nullptr);
    seed.FillFields(p.host, QString::number(p.port), p.database, "public", p.user, p.password);
    seed.SaveProfiles(true, true);
    // A wrong password on the command line: the matching profile's wins.
    QVERIFY(showAndLogOn(p.host, QString::number(p.port), p.database, "public", p.user,
                                  "typed-wrong", true));
    QCOMPARE(m_presenter->messages.size(), 0);
}

void TestLogon::timeoutEndsQuietly()
{
    // A listener that never answers: libpq waits for the server's reply until
    // the login time-out.
    QTcpServer silent;
    // Without a port argument the system picks a free one. The connection itself succeeds, as the
    // listener is there, but nothing is ever written to it.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Unlike a wrong password, a time-out must not open the dialog again: init()'s answer is still
    // in place and would fail the test. One message is all the user gets.
    QVERIFY(!showAndLogOn("127.0.0.1", QString::number(silent.serverPort()), "db", "public",
                                   "u", "pw", true));
    QCOMPARE(m_presenter->messages.size(), 1);
    QCOMPARE(m_presenter->messages.first().text, QStringLiteral("タイムアウト時間が過ぎました。"));
}

void TestLogon::sortReadWithAnyLineEnd_data()
{
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("CR LF") << "\r\n";
    QTest::newRow("LF") << "\n";
    QTest::newRow("CR") << "\r";
}

void TestLogon::sortReadWithAnyLineEnd()
{
    QFETCH(QString, lineEnd);
    // The users are named in key order, while Sort below asks for DB002, DB000, DB001. An ignored
    // Sort would give first, second, third and fail the comparison.
    writeProfile("DB000", "first");
    writeProfile("DB001", "second");
    writeProfile("DB002", "third");
    {
        TkxRegistry reg;
        QVERIFY(reg.OpenKey(KeyDatabase, true));
        // The text also ends with a line end, which must not produce an extra, empty profile.
        reg.WriteString("Sort", QStringList{"DB002", "DB000", "DB001"}.join(lineEnd) + lineEnd);
        reg.CloseKey();
    }
    QStringList users;
    for (const TLogonProfile &p : LogonProfileStore::Load())
        users << p.UserID;
    QCOMPARE(users, QStringList({"third", "first", "second"}));
}

void TestLogon::passwordKeepsItsBlanks_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("typed in the dialog") << true;
    QTest::newRow("given on the command line") << false;
}

void TestLogon::passwordKeepsItsBlanks()
{
    KX_REQUIRE_DB();
    QFETCH(bool, dialog);
    const kxtest::DbParams p = kxtest::dbParams();
    const QString role = QStringLiteral("tst_logon_blanks");
    // Two blanks on each side. Trimming at any point on the way would change the password, and the
    // server would refuse the logon.
    const QString password = QStringLiteral("  blanks around  ");
    // Dropping first clears a role left behind by a run that was cut short.
    execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD '%2';")
                            .arg(role, password));
    // Runs however the test ends, closing the role's connections before the role itself is
    // dropped.
    const auto dropRole = qScopeGuard([&] {
        closeConnectionWindows();
        execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1;").arg(role));
    });
    if (dialog) {
        int shown = 0;
        kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &dlg) -> int {
            // Without this, a failed logon would answer the reopened dialog with the same values
            // over and over.
            if (++shown > 1)
                return QDialog::Rejected; // shown again after a failed logon
            dlg.FillFields(p.host, QString::number(p.port), p.database, "public", role, password);
            dlg.actOkExecute();
            return dlg.result();
        });
        QVERIFY(showAndLogOn("", "", "", "", "", "", false));
    } else {
        QVERIFY(showAndLogOn(p.host, QString::number(p.port), p.database, "public", role, password, true));
    }
    QCOMPARE(m_presenter->messages.size(), 0);
    QCOMPARE(connectionWindows().size(), 1);
}

// The dialog is built from its form: every control under its design name, in
// the designed tab order, with the field limits of the design.
void TestLogon::formCarriesTheControlNames()
{
    TfrmLogon dialog(nullptr);
    const QStringList order{"txtHost", "txtPort", "txtDatabase", "txtSchema", "txtUserID", "txtPassword",
                            "txtComment", "cbxPersonalColor", "chkSave", "lstUserID"};
    for (int i = 0; i < order.size(); ++i) {
        QWidget *w = dialog.findChild<QWidget *>(order.at(i));
        QVERIFY2(w, qPrintable(order.at(i)));
        if (i + 1 < order.size()) {
            // Labels and other widgets that take no focus are part of the chain too, so they are
            // skipped before comparing. The last control has no successor to check, as the chain
            // runs in a circle.
            QWidget *next = w->nextInFocusChain();
            while (next && next->focusPolicy() == Qt::NoFocus)
                next = next->nextInFocusChain();
            QCOMPARE(next ? next->objectName() : QString(), order.at(i + 1));
        }
    }
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ログオン"));
    // Five digits are enough for 65535 but also let 65536 be typed, so the length does not replace
    // the range check.
    QCOMPARE(child<QLineEdit>(dialog, "txtPort")->maxLength(), 5);
    QCOMPARE(child<QLineEdit>(dialog, "txtHost")->maxLength(), 255);
    QCOMPARE(child<QLineEdit>(dialog, "txtPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QTreeWidget>(dialog, "lstUserID")->columnCount(), 6);
    QCOMPARE(child<QCheckBox>(dialog, "chkSave")->text(), QStringLiteral("接続先リストに登録する"));
    // Every control has a name of its own, the list's caption too.
    const auto labels = dialog.findChildren<QLabel *>(QStringLiteral("lblUserID"));
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("ユーザー"));
    auto *listLabel = dialog.findChild<QLabel *>(QStringLiteral("lblUserIDList"));
    QVERIFY(listLabel);
    QCOMPARE(listLabel->text(), QStringLiteral("接続先リスト"));
}

void TestLogon::logonHoldsNoOtherWindow_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape in the dialog abandons it") << true;
    QTest::newRow("the window comes once the server answers") << false;
}

// A logon whose set-up the server keeps waiting holds no other window: the
// dialog stays up, busy, and Escape there abandons the logon, leaving
// nothing behind.
void TestLogon::logonHoldsNoOtherWindow()
{
    KX_REQUIRE_DB();
    QFETCH(bool, escape);
    const kxtest::DbParams p = kxtest::dbParams();
    const QString role = QStringLiteral("tst_logon_gated");
    const QString password = QStringLiteral("gated-pw");
    // The role finds the gate's version() before the server's own, and the
    // set-up asks for the version.
    std::optional<kxtest::ServerGate> held;
    // The optional lets the gate be built inside asSuper, where its connection finds the
    // superuser's password, and still live until the end of the test.
    asSuper([&] { held.emplace(); });
    kxtest::ServerGate &gate = *held;
    // PostgreSQL searches pg_catalog first unless search_path names it, so the role's path lists
    // it after the gate's schema. The function calls pg_catalog.version() by its full name, or it
    // would find itself. Its WHERE condition is where the server waits until the gate opens.
    execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_logon_gate CASCADE; DROP ROLE IF EXISTS %1;"
                               "CREATE ROLE %1 LOGIN PASSWORD '%2';"
                               "CREATE SCHEMA tst_logon_gate; GRANT USAGE ON SCHEMA tst_logon_gate TO PUBLIC;"
                               "CREATE FUNCTION tst_logon_gate.version() RETURNS text LANGUAGE sql"
                               " AS $$ SELECT pg_catalog.version() WHERE %3 $$;"
                               "ALTER ROLE %1 SET search_path = tst_logon_gate, pg_catalog;")
                    .arg(role, password, gate.condition()));
    // Declared after the gate, so it runs while the gate still exists. The gate opens first, or
    // the held session could not end. The role goes last, once pg_stat_activity lists no session
    // of it.
    const auto dropAll = qScopeGuard([&] {
        gate.open();
        closeConnectionWindows();
        execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_logon_gate CASCADE;"));
        // The abandoned session's server process ends once past the gate.
        QTRY_VERIFY_WITH_TIMEOUT(asSuper([&] {
                                     return kxtest::superScalar(
                                         QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1'")
                                             .arg(role));
                                 }) == QLatin1String("0"),
                                 30000);
        execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1;").arg(role));
    });
    QLineEdit other; // another window
    other.show();
    // Becomes null by itself when the dialog is deleted. The answer below uses it to recognise a
    // second showing, and the Escape branch to see that the dialog is gone.
    QPointer<TfrmLogon> dialog;
    kxtest::SetDialogAnswer<TfrmLogon>([&](TfrmLogon &dlg) -> int {
        if (dialog)
            return QDialog::Rejected; // shown again after a failed logon
        dialog = &dlg;
        dlg.FillFields(p.host, QString::number(p.port), p.database, "public", role, password);
        dlg.actOkExecute();
        return dlg.result();
    });
    // showAndLogOn is not used here because it returns only after the logon has ended, and this
    // test has to look at the state in the middle.
    auto created = std::make_shared<std::optional<bool>>();
    TfrmLogon::ShowWindow("", "", "", "", "", "", false, [created](bool c) { *created = c; });
    // Once a session is waiting at the gate, the logon is known to be in its set-up, so the checks
    // that follow do not depend on timing.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    QVERIFY(!created->has_value());
    QVERIFY(dialog && dialog->isVisible() && dialog->LoggingOn());
    // A modal dialog would block input to the other windows; the disabled host field above all
    // shows that the dialog itself is busy.
    QVERIFY(!dialog->isModal());
    QVERIFY(!child<QLineEdit>(*dialog, "txtHost")->isEnabled());
    QVERIFY(kxtest::TypingArrives(&other));
    if (escape) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(created->has_value(), 30000);
        // The gate is still closed, so the logon ended because of Escape and not because the
        // server answered.
        QVERIFY(gate.closed());
        QCOMPARE(**created, false);
        // The dialog's deletion is only queued at this point and has to be sent before the pointer
        // can turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
        QCOMPARE(connectionWindows().size(), 0);
        QCOMPARE(ConnectionManager->ConnectionCount(), 0);
    } else {
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(created->has_value(), 30000);
        QCOMPARE(**created, true);
        QCOMPARE(connectionWindows().size(), 1);
        QCOMPARE(ConnectionManager->ConnectionCount(), 1);
        // The version came through the gate's function, so a positive number shows that the held
        // query was completed.
        QVERIFY(connectionWindows().first()->Session().DBVer() > 0);
    }
    // Holds for both rows: abandoning a logon is not reported as an error.
    QCOMPARE(m_presenter->messages.size(), 0);
}

QTEST_MAIN(TestLogon)
#include "tst_logon.moc"
