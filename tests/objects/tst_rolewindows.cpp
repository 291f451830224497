// The group-role, login-user and schema windows offscreen on the test cluster,
// driven through their public methods with the scripted presenter: roles,
// users and schemas with names that need quoting created, changed, re-created
// and dropped, and read back from the catalogs; a typed password reaching
// neither the preview nor the execution log; the logon user's rights.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcheckbox.h"
#include "controls/kxchecklistbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "objects/frmrole.h"
#include "objects/frmschema.h"
#include "objects/frmuser.h"
#include "objects/objectswindows.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"
#include "support/tctlprobe.h"

#include <QDateEdit>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPointer>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtTest>

namespace {

// The blank, the double quotes and the non-ASCII letters make this unusable as a bare identifier,
// so statements take it through QuoteRawName and catalog lookups take it through QuoteLiteral.
const QString Schema = QStringLiteral("tst_rolewin \"S\" 日本");
const QString Group = QStringLiteral("tst_rolewin Group");
const QString Member = QStringLiteral("tst_rolewin member");
const QString Login = QStringLiteral("tst_rolewin 利用者 a\"b"); // a login user the tests change
// The tests pick these by position, so the order matters: 0 to 2 are the rows of roleLifecycle, 3
// is the user of userPasswordStaysOnTheClient, and 4 and 5 are the group role and the user of
// compileReadsBehindAnotherWindow. "grant" is there as an SQL key word, which is a valid role name
// once quoted.
const QStringList Made{QStringLiteral("tst_rolewin MiXed"), QStringLiteral("tst_rolewin a\"b 日本"),
                       QStringLiteral("grant"), QStringLiteral("tst_rolewin U\"ser"),
                       QStringLiteral("tst_rolewin Kept \"r\""), QStringLiteral("tst_rolewin Pw \"u\"")};

// Builds one DROP statement per role, the three shared ones included. IF EXISTS lets the same text
// run before the roles are created and again at the end, when the tests have already dropped some
// of them.
QString dropRoles()
{
    QString sql;
    for (const QString &name : Made + QStringList{Group, Member, Login})
        sql += QStringLiteral("DROP ROLE IF EXISTS %1;").arg(QuoteRawName(name));
    return sql;
}

// Drops a role a test made, whatever it still holds; nothing when it is gone.
void dropRole(const QString &name)
{
    // DROP OWNED goes first because PostgreSQL refuses to drop a role that still holds privileges
    // or owns objects. It has no IF EXISTS form, so a role already gone raises an error, which is
    // swallowed. Nothing may escape here anyway, since the tests call this from scope guards,
    // whose destructors must not throw.
    try {
        kxtest::execAsSuper(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1;").arg(QuoteRawName(name)));
    } catch (const std::exception &) {
    }
}

QString super(const QString &sql)
{
    return kxtest::superScalar(sql);
}

// Compares the whole text and returns the first matching row, or -1 when there is none. Tests use
// -1 both as a failed lookup and as the expected answer after a privilege has been revoked.
int itemOf(const QListWidget *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            return i;
    return -1;
}

// A definition session whose execution dialogs also keep their logs.
struct LoggedSession : kxtest::DefinitionSession
{
    QStringList logs;
    LoggedSession()
    {
        // The dialogs stay open until their log is taken.
        AppOption.CloseDDL = false;
        // The hook captures this, so a LoggedSession has to stay where it was constructed; the
        // tests keep it as a local variable.
        closer.beforeClose = [this](TfrmDDLExec &d) { logs << kxtest::memoLines(&d, QStringLiteral("txtLog")); };
    }
};

// Everything the preview and the execution log showed.
QString shownText(const LoggedSession &s)
{
    // Logs and previews become one text with a line break between entries, so one search covers
    // both. A text split over two lines is not found as a whole, which is why the password tests
    // look for short pieces.
    QStringList all = s.logs;
    for (const QStringList &preview : s.previews)
        all << preview;
    return all.join(QLatin1Char('\n'));
}

// Whether the user logs on with the password.
bool logsOn(const QString &name, const QString &password)
{
    // Tries a real logon through the logon window, because the stored verifier cannot be turned
    // back into a password to compare. No window means the logon did not succeed; a window that
    // did open is closed again at once.
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmObject *user = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"), name,
                                         password, clYellow);
    if (!user)
        return false;
    user->close();
    return true;
}

// Whether the window is still reading (or revoking, or writing its source
// history).
bool busy(const TkxForm &w)
{
    // The source history is asked about first, for whatever form is passed in. Role and user
    // windows then have three further states in which they work, the schema window has its load,
    // and a form of another kind counts as idle.
    if (CompileHistoryReading(w))
        return true;
    if (auto *role = qobject_cast<const TkxRoleFormBase *>(&w))
        return role->DefineLoading() || role->Revoking() || role->Compiling();
    if (auto *schema = qobject_cast<const TfrmSchema *>(&w))
        return schema->DefineLoading();
    return false;
}

// The window once its load has ended (null when it closed meanwhile).
template <class W>
W *opened(W *window)
{
    // Returns the pointer in its own type, so a window can be constructed, waited for and assigned
    // in one expression. Callers check the result before they touch the window, because a window
    // that closed during its load comes back as null.
    return kxtest::waitWhile(window, [](const W &w) { return busy(w); });
}

// Compile, then the reload it starts.
void compile(TkxForm *w)
{
    // An EAbort out of Compile is swallowed here, so the tests judge a refused compile by the
    // messages, the previews and Modified() and not by an exception.
    try {
        w->Compile();
    } catch (const EAbort &) {
    }
    // The guard turns null if the window is deleted during the wait, which then ends at once. When
    // the wait times out, QVERIFY records the failure and leaves this helper alone; the calling
    // test goes on to its next line.
    QPointer<TkxForm> guard(w);
    QVERIFY(QTest::qWaitFor([&] { return !guard || !busy(*guard); }, kxtest::WaitLimitMs));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot ending in _data supplies the
// rows for the test of the same name. The tests share Schema, Group, Member and Login and leave
// some of them changed: several give Login a new password, for instance. A new test should
// therefore set up the state it needs and not count on what initTestCase created.
class TestRoleWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void roleLifecycle_data();
    void roleLifecycle();
    void userPasswordStaysOnTheClient();
    void userSourceWithoutPasswordRefused();
    void userSourcePasswordForms_data();
    void userSourcePasswordForms();
    void userExpiryAndLimit();
    void logonRightsEnableOwnPassword();
    void revokeObjectPrivilege();
    void schemaLifecycle();
    void schemaSourceDropRolledBack();
    void openedByCodeAndScriptsMatchTheSourcePage();
    void connectionWithoutUserNameOpensEveryWindow();
    void objectOfAnotherKindNotOpened();
    void doubleClicksOpenEachOthersWindows();
    void loadWaitsBehindAnotherWindow_data();
    void loadWaitsBehindAnotherWindow();
    void revokeWaitsBehindAnotherWindow();
    void compileReadsBehindAnotherWindow_data();
    void compileReadsBehindAnotherWindow();
};

// Without a database nothing is set up here, and each test then stops at its own KX_REQUIRE_DB.
void TestRoleWindows::initTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    RegisterObjectsWindows();
    // The table t gives the privilege tests an object to grant on and keeps a plain DROP SCHEMA
    // from succeeding. In the role SQL the drops come before the creates, so that roles left
    // behind by an interrupted run do not make CREATE ROLE fail.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1.t (a int);").arg(QuoteRawName(Schema)),
        dropRoles()
            + QStringLiteral("CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 LOGIN; CREATE ROLE %3 LOGIN PASSWORD 'old';")
                  .arg(QuoteRawName(Group), QuoteRawName(Member), QuoteRawName(Login)));
}

void TestRoleWindows::cleanupTestCase()
{
    // Group still holds privileges on the schema and its table at this point, and PostgreSQL does
    // not drop a role in that state, so the schema has to go before the roles.
    kxtest::dropScratchSchema(Schema, dropRoles());
}

void TestRoleWindows::roleLifecycle_data()
{
    QTest::addColumn<QString>("name");
    // Three rows: a name with upper case, which an unquoted identifier would lose, one with a
    // double quote and non-ASCII letters, and a key word.
    for (const QString &name : Made.mid(0, 3))
        QTest::newRow(name.toUtf8()) << name;
}

// One role goes through creation, a change, a re-creation, a revoke and the final drop in a single
// window. Each stage starts from what the stage before left in the catalogs, so the stages cannot
// be reordered.
void TestRoleWindows::roleLifecycle()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    LoggedSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // Runs on an early return from a failed QVERIFY as well, so a broken run leaves no role for
    // the next one. After a full run the role is gone already and dropRole ignores the error.
    const auto drop = qScopeGuard([&] { dropRole(name); });

    // New: an attribute, a membership with admin option, USAGE on a schema.
    auto *w = opened(new TfrmRole(conn, QString(), omDefine));
    QVERIFY(w);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(name);
    kxtest::child<TkxCheckBox>(w, "chkCreateDB")->setChecked(true);
    // Both row numbers are looked up once and used again after the reloads further down, so the
    // test also relies on the lists keeping their order.
    const int group = itemOf(kxtest::child<TkxCheckListBox>(w, "chkRole"), Group);
    const int usage = itemOf(kxtest::child<TkxCheckListBox>(w, "chkSchema"), Schema + SchemaUsageSuffix);
    QVERIFY(group >= 0 && usage >= 0);
    // The right-hand box of a role row stands for membership with admin option, the left-hand box
    // of a schema row for the plain privilege. Ticking the right one alone has to be enough to
    // make the new role a member.
    kxtest::child<TkxCheckListBox>(w, "chkRole")->ToggleR(group);
    kxtest::child<TkxCheckListBox>(w, "chkSchema")->ToggleL(usage);
    // The edits through the controls have to mark the window as modified by themselves; the test
    // does not call SetModified here.
    QVERIFY(w->Modified());
    compile(w);
    QVERIFY(!w->IsNew());
    // The server writes booleans as "t" and "f", and the scalar is compared in that form.
    QCOMPARE(super(QStringLiteral("SELECT rolcreatedb FROM pg_roles WHERE rolname = %1").arg(QuoteLiteral(name))), "t");
    // Asked three times in this test. The answer "f" says more than that the admin option is
    // missing: there must still be a membership row to read it from.
    const QString adminOption = QStringLiteral("SELECT M.admin_option FROM pg_auth_members M JOIN pg_roles R ON R.oid = M.roleid"
                                               " JOIN pg_roles U ON U.oid = M.member WHERE R.rolname = %1 AND U.rolname = %2")
                                    .arg(QuoteLiteral(Group), QuoteLiteral(name));
    QCOMPARE(super(adminOption), "t");
    QVERIFY(super(QStringLiteral("SELECT has_schema_privilege(%1, %2, 'USAGE')")
                      .arg(QuoteLiteral(name), QuoteLiteral(Schema)))
            == "t");
    // Read back into the reloaded window.
    QVERIFY(kxtest::child<TkxCheckListBox>(w, "chkRole")->CheckedR(group));
    // The row just above the ticked one has to be clear, which shows that no more than the chosen
    // privilege was granted and read back.
    QVERIFY(kxtest::child<TkxCheckListBox>(w, "chkSchema")->CheckedL(usage) && !kxtest::child<TkxCheckListBox>(w, "chkSchema")->CheckedL(usage - 1));
    QVERIFY(!w->Modified());

    // Taking only the admin option away: the membership revoked and granted again.
    s.previews.clear();
    // The previews were emptied just before, so index 0 below is the preview of this compile.
    kxtest::child<TkxCheckListBox>(w, "chkRole")->ToggleR(group);
    compile(w);
    // value(0) gives an empty list when no preview appeared, so the comparison fails cleanly
    // instead of reading past the end. The expected text pins the order too: a GRANT sent before
    // the REVOKE would leave the role without its membership.
    QCOMPARE(s.previews.value(0),
             (QStringList{QStringLiteral("REVOKE %1 FROM %2").arg(QuoteRawName(Group), QuoteRawName(name)), ";",
                          QStringLiteral("GRANT %1 TO %2").arg(QuoteRawName(Group), QuoteRawName(name)), ";"}));
    QCOMPARE(super(adminOption), "f");

    // A re-creation from the source page keeps a member, a setting and a comment.
    kxtest::execAsSuper(QStringLiteral("GRANT %1 TO %2 WITH ADMIN OPTION; ALTER ROLE %1 SET work_mem = '2MB';"
                                       "COMMENT ON ROLE %1 IS 'it''s';")
                            .arg(QuoteRawName(name), QuoteRawName(Member)));
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    // Changing the page starts a read of the source, so the window is waited for again before its
    // memo is looked at.
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(opened(w));
    // Joining with a bar lets one prefix check cover the first three lines and their order: the
    // CREATE ROLE line, NOSUPERUSER, then the CREATEDB set at the start.
    QVERIFY(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().join(QLatin1Char('|')).startsWith(
        QStringLiteral("CREATE ROLE %1|NOSUPERUSER|CREATEDB|").arg(QuoteRawName(name))));
    s.previews.clear();
    compile(w);
    // From the source page the change is a drop followed by a creation. PostgreSQL removes a
    // role's memberships, settings and comment together with the role, so the checks below show
    // that the compile wrote each of them again.
    QCOMPARE(s.previews.value(0).value(0), QStringLiteral("DROP ROLE %1").arg(QuoteRawName(name)));
    QCOMPARE(super(QStringLiteral("SELECT count(*) FROM pg_auth_members M JOIN pg_roles R ON R.oid = M.roleid"
                                  " JOIN pg_roles U ON U.oid = M.member WHERE R.rolname = %1 AND U.rolname = %2"
                                  " AND M.admin_option")
                       .arg(QuoteLiteral(name), QuoteLiteral(Member))),
             "1");
    QCOMPARE(super(QStringLiteral("SELECT array_to_string(S.setconfig, ',') FROM pg_db_role_setting S"
                                  " JOIN pg_roles R ON R.oid = S.setrole WHERE R.rolname = %1")
                       .arg(QuoteLiteral(name))),
             "work_mem=2MB");
    // The comment was set as 'it''s', so the value read back holds a single quote: it was quoted
    // again correctly when the role was re-created.
    QCOMPARE(super(QStringLiteral("SELECT shobj_description(oid, 'pg_authid') FROM pg_roles WHERE rolname = %1")
                       .arg(QuoteLiteral(name))),
             "it's");
    // The role's own membership in Group has to survive as well, still without the admin option
    // taken away earlier.
    QCOMPARE(super(adminOption), "f");

    // Taking the schema privilege away on the definition page; then the role can go.
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabDefine"));
    QVERIFY(opened(w));
    s.previews.clear();
    // The role still holds USAGE on the schema, and DROP ROLE would be refused while it does.
    // Clearing the box and compiling removes that last dependency.
    kxtest::child<TkxCheckListBox>(w, "chkSchema")->ToggleL(usage);
    compile(w);
    QCOMPARE(
        s.previews.value(0),
        (QStringList{QStringLiteral("REVOKE USAGE ON SCHEMA %1 FROM %2").arg(QuoteRawName(Schema), QuoteRawName(name)),
                     ";"}));
    // The answer has to be in place before the delete starts, because the question is asked from
    // inside actDeleteExecute.
    s.presenter.answer(IDYES);
    // The window may be destroyed once the delete is through, so the waits below go through this
    // guarded pointer and treat null as finished.
    QPointer<TfrmRole> deleted(w);
    w->actDeleteExecute();
    // The DROP is sent without a local wait.
    QTRY_VERIFY_WITH_TIMEOUT(!deleted || !deleted->Deleting(), 30000);
    // Reading the catalog makes sense only after Deleting() has ended; before that the DROP may
    // still be on its way.
    QCOMPARE(super(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = %1").arg(QuoteLiteral(name))), "0");
    // The window closes once the command has returned.
    QTRY_VERIFY_WITH_TIMEOUT(!deleted || !deleted->isVisible(), 30000);
    conn->close();
}

// Creates a user with a typed password and then looks for it in each place a statement is shown or
// kept: the preview, the execution log and the source history file. The logon at the end proves
// that the server nevertheless got the right password.
void TestRoleWindows::userPasswordStaysOnTheClient()
{
    KX_REQUIRE_DB();
    const QString name = Made.at(3);
    // The quote inside matters: the clear text is p'w, but as an SQL literal it reads p''w, and
    // both spellings are searched for below.
    const QString password = QStringLiteral("p'w");
    LoggedSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    const auto drop = qScopeGuard([&] { dropRole(name); });
    // The source history after the change, written where the test reads it.
    QTemporaryDir history;
    AppOption.SaveAfterSrc = true;
    AppOption.SaveAfterSrcDialog = false;
    // The temporary path comes without a trailing separator, hence the added slash. The directory
    // is removed when the test ends, so the files have to be read before that.
    AppOption.SaveAfterSrcDir = history.path() + QLatin1Char('/');
    auto *w = opened(new TfrmUser(conn, QString(), omDefine));
    QVERIFY(w);
    // PostgreSQL uses -1 for no connection limit, and a new user starts with it. The expiry date
    // below starts out disabled, as no expiry has been chosen.
    QCOMPARE(kxtest::child<TkxNumEdit>(w, "txtConRest")->text(), QStringLiteral("-1"));
    QVERIFY(!kxtest::child<QDateEdit>(w, "dtpLapseDate")->isEnabled());
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(name);
    kxtest::child<TkxStrEdit>(w, "txtPassword1")->setText(password);
    kxtest::child<TkxStrEdit>(w, "txtPassword2")->setText(password);
    w->SetModified(true);
    compile(w);
    QVERIFY(!w->IsNew());
    // Read from pg_authid, because the view pg_roles shows asterisks in place of the password. The
    // prefix is the one PostgreSQL gives to a stored SCRAM verifier.
    QVERIFY(super(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = %1").arg(QuoteLiteral(name)))
                .startsWith(QLatin1String("SCRAM-SHA-256$")));
    const QString shown = shownText(s);
    // The mask has to be present, and the logs must not be empty. Without these two checks the
    // search for leaks below would also succeed on a run that showed nothing at all.
    QVERIFY(shown.contains(QStringLiteral("PASSWORD '%1'").arg(PasswordMask())));
    QVERIFY(!s.logs.isEmpty());
    // Three things must be missing: the clear text, its quoted spelling and the verifier computed
    // from it. The whole shown text is printed on failure, so the leak can be located.
    QVERIFY2(!shown.contains(QStringLiteral("p'w")) && !shown.contains(QStringLiteral("p''w"))
                 && !shown.contains(QStringLiteral("SCRAM-SHA-256$")),
             qPrintable(shown));
    QStringList written;
    // Subdirectories are searched too, so the test does not depend on how the history arranges its
    // files below the directory.
    for (QDirIterator it(history.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        written << QString::fromUtf8(file.readAll());
    }
    // Exactly one file is expected. It must hold the CREATE USER statement, which rules out an
    // empty file, and no PASSWORD clause, not even a masked one.
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().contains(QStringLiteral("CREATE USER")));
    QVERIFY(!written.first().contains(QStringLiteral("PASSWORD")));
    // The loaded user shows the unchanged marker, not a password.
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtPassword1")->text(), TfrmUser::UnchangedPassword());
    // The marker has to be in both boxes, so that the two still agree when the user is compiled
    // without a new password being typed.
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtPassword2")->text(), TfrmUser::UnchangedPassword());
    kxtest::closeWindow(w);
    conn->close();
    QVERIFY(logsOn(name, password));
}

// The source page cannot show the password, because the server holds no more than a verifier.
// Re-creating the user from that text as it stands would lose the password, so the compile has to
// refuse until a clause is typed in.
void TestRoleWindows::userSourceWithoutPasswordRefused()
{
    KX_REQUIRE_DB();
    LoggedSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // Opened with omSource, the window starts on the source page, and no change of page is needed
    // before the memo is read.
    auto *w = opened(new TfrmUser(conn, Login, omSource));
    QVERIFY(w);
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabSource"));
    QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("PASSWORD")));
    // A line with the word and no literal is no clause either.
    lines.insert(1, QStringLiteral("PASSWORD"));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
    compile(w);
    // The message asks for a password in the form of a PASSWORD clause. It has to come before the
    // preview, and the typed lines and the modified state must survive the refusal so that the
    // user can go on editing.
    QCOMPARE(s.messages().value(0), QStringLiteral("パスワード（PASSWORD句）を入力してください。"));
    QVERIFY(s.previews.isEmpty());
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(), lines);
    QVERIFY(w->Modified());

    // With a clause the user is re-created; the typed text goes as a verifier.
    lines[1] = QStringLiteral("PASSWORD 'n3w''s'");
    // The bare word at index 1 has been replaced by a full clause. Its literal 'n3w''s' stands for
    // n3w's, the password used for the logon below.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    compile(w);
    const QString shown = shownText(s);
    // The search is for n3w alone, which is part of both the clear text and its quoted spelling.
    QVERIFY2(!shown.contains(QStringLiteral("n3w")), qPrintable(shown));
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
    conn->close();
    // From here on Login has this password and no longer the one given by initTestCase.
    QVERIFY(logsOn(Login, QStringLiteral("n3w's")));
}

// Each form of the literal on the source page is masked and replaced whole:
// neither the preview nor the log holds any piece of it, and the user logs on
// with all of it.
void TestRoleWindows::userSourcePasswordForms_data()
{
    // The first column is typed into the source as it stands, the second is the password
    // PostgreSQL reads from it.
    QTest::addColumn<QString>("clause");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("pieces"); // of the clear text, none of which may be shown
    // SQL joins two literals that are separated by a line break, so 'k9q' and '秘密z' make one
    // password. Masking the first line alone would leave the second readable.
    QTest::newRow("continued on the next line") << "PASSWORD 'k9q'\n'秘密z'" << "k9q秘密z" << QStringList{"k9q", "秘密z"};
    // The backslash escapes the quote in the first part, so the literal does not end there. A
    // comment may stand before the continuation, and the second part is still read as an escape
    // string: its \t becomes a tab, giving q8e5'cx7z and a tab.
    QTest::newRow("escape string continued past a comment")
        << "PASSWORD E'q8e5\\'c' -- c\n'x7z\\t'" << "q8e5'cx7z\t" << QStringList{"q8e5", "x7z"};
    // Inside dollar quotes a single quote is an ordinary character and does not end the literal.
    QTest::newRow("dollar quoted") << "PASSWORD $$d0l'l$$" << "d0l'l" << QStringList{"d0l"};
    // Only the full tag $pw$ closes this literal. Of the text t4g$$$pw$ the first two dollar signs
    // belong to the password, which is therefore t4g$$.
    QTest::newRow("dollar quoted with a tag") << "PASSWORD $pw$t4g$$$pw$" << "t4g$$" << QStringList{"t4g"};
    // UESCAPE makes the exclamation mark the escape character, so !0038 is the digit 8 and the
    // password is u8v. Both the typed and the decoded spelling must stay hidden.
    QTest::newRow("Unicode escapes") << "PASSWORD U&'u!0038v' UESCAPE '!'" << "u8v" << QStringList{"u!0038v", "u8v"};
}

void TestRoleWindows::userSourcePasswordForms()
{
    QFETCH(QString, clause);
    QFETCH(QString, password);
    QFETCH(QStringList, pieces);
    KX_REQUIRE_DB();
    LoggedSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    auto *w = opened(new TfrmUser(conn, Login, omSource));
    QVERIFY(w);
    QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    const QStringList clauseLines = clause.split(QLatin1Char('\n'));
    // Inserting from the last line to the first at the same index keeps the clause in order. With
    // two lines, the second goes to index 1 and is pushed to index 2 by the first, so both follow
    // the CREATE line.
    for (qsizetype i = clauseLines.size() - 1; i >= 0; --i)
        lines.insert(1, clauseLines.at(i));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
    compile(w);
    // A clause the compile did not recognise would show up here as a message, printed with the
    // failure.
    QVERIFY2(s.messages().isEmpty(), qPrintable(s.messages().join(QLatin1Char('\n'))));
    QVERIFY(!w->Modified());
    const QString shown = shownText(s);
    QVERIFY(shown.contains(QStringLiteral("PASSWORD '%1'").arg(PasswordMask())));
    for (const QString &piece : pieces)
        QVERIFY2(!shown.contains(piece), qPrintable(shown));
    kxtest::closeWindow(w);
    conn->close();
    // The logon needs the complete password, so a literal cut off at a quote, a line break or a
    // dollar sign fails here even when no piece of it was shown.
    QVERIFY(logsOn(Login, password));
}

// Reads three expiry times into the window, then changes time and limit and checks the statement
// sent as well as the stored values.
void TestRoleWindows::userExpiryAndLimit()
{
    KX_REQUIRE_DB();
    LoggedSession s;
    // A date option of another order changes nothing read or written.
    const TFormatSettings formats = FormatSettings();
    const auto restore = qScopeGuard([&] { FormatSettings() = formats; });
    FormatSettings().ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // The flag says whether the window shows an expiry. Both infinity and the last second of the
    // year 9999 count as none, so the box stays clear and the date disabled.
    const auto cases = {
        qMakePair(QStringLiteral("infinity"), false),
        qMakePair(QStringLiteral("9999-12-31 23:59:59"), false),
        qMakePair(QStringLiteral("2030-01-02 03:04:05"), true),
    };
    for (const auto &[until, shown] : cases) {
        // The limit of 3 is set each time, and the last pass leaves Login valid until 2030-01-02
        // 03:04:05. The second half of the test starts from that state.
        kxtest::execAsSuper(QStringLiteral("ALTER ROLE %1 VALID UNTIL %2 CONNECTION LIMIT 3")
                                .arg(QuoteRawName(Login), QuoteLiteral(until)));
        auto *w = opened(new TfrmUser(conn, Login, omDefine));
        QVERIFY(w);
        QCOMPARE(kxtest::child<TkxCheckBox>(w, "chkPass")->isChecked(), shown);
        QCOMPARE(kxtest::child<QDateEdit>(w, "dtpLapseDate")->isEnabled(), shown);
        if (shown) {
            // The date and the time sit in two controls and are put together for the comparison,
            // so a day and month swapped on reading would be noticed.
            QCOMPARE(QDateTime(kxtest::child<QDateEdit>(w, "dtpLapseDate")->date(), kxtest::child<QTimeEdit>(w, "dtpLapseTime")->time()),
                     QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
            // The display does follow the changed format: 2 January appears as 02/01/2030. The
            // statement checked further down must keep the year first all the same.
            QCOMPARE(kxtest::child<QDateEdit>(w, "dtpLapseDate")->text(), QStringLiteral("02/01/2030"));
        }
        QCOMPARE(kxtest::child<TkxNumEdit>(w, "txtConRest")->text(), QStringLiteral("3"));
        kxtest::closeWindow(w);
    }
    // Moving the time alone writes date and time; "-" stands for -1, "1.5" is refused.
    auto *w = opened(new TfrmUser(conn, Login, omDefine));
    QVERIFY(w);
    kxtest::child<QTimeEdit>(w, "dtpLapseTime")->setTime(QTime(23, 0, 0));
    // A connection limit has to be a whole number, so 1.5 brings a message and no preview. The
    // time changed just before stays in its control and goes out with the next compile.
    kxtest::child<TkxNumEdit>(w, "txtConRest")->setText(QStringLiteral("1.5"));
    compile(w);
    QCOMPARE(s.messages().value(0), QStringLiteral("接続制限数は整数を入力して下さい。"));
    QVERIFY(s.previews.isEmpty());
    kxtest::child<TkxNumEdit>(w, "txtConRest")->setText(QStringLiteral("-"));
    compile(w);
    // The date 2030-01-02 was not touched but is written along with the new time, since VALID
    // UNTIL takes both together. The lone minus sign arrives as -1, which lifts the limit of 3.
    QCOMPARE(s.previews.value(0), (QStringList{QStringLiteral("ALTER USER %1").arg(QuoteRawName(Login)),
                                               QStringLiteral("VALID UNTIL '2030-01-02 23:00:00'"),
                                               QStringLiteral("CONNECTION LIMIT -1"), ";"}));
    // to_char with a fixed pattern makes the answer independent of the server's date style.
    QCOMPARE(super(QStringLiteral("SELECT to_char(rolvaliduntil, 'YYYY-MM-DD HH24:MI:SS') || ' ' || rolconnlimit"
                                  " FROM pg_roles WHERE rolname = %1")
                       .arg(QuoteLiteral(Login))),
             "2030-01-02 23:00:00 -1");
    kxtest::closeWindow(w);
    conn->close();
}

// Logs on as the ordinary test user, not the superuser, and checks which controls that user's
// rights leave open.
void TestRoleWindows::logonRightsEnableOwnPassword()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    const QString self = kxtest::dbParams().user;
    // The same window is opened for the logon user and for someone else. Only the password boxes
    // are expected to differ, as a user may change their own password without further rights.
    const auto cases = {qMakePair(self, true), qMakePair(Login, false)};
    for (const auto &[name, own] : cases) {
        auto *w = opened(new TfrmUser(conn, name, omDefine));
        QVERIFY(w);
        QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtPassword1")->isEnabled(), own);
        QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtPassword2")->isEnabled(), own);
        // The attributes, the expiry and the connection limit must be closed in both cases, the
        // user's own window included. The name of the control is printed if one of them is open.
        for (QWidget *box : std::initializer_list<QWidget *>{kxtest::child<TkxCheckBox>(w, "chkSuperUser"), kxtest::child<TkxCheckBox>(w, "chkCreateDB"), kxtest::child<TkxCheckBox>(w, "chkCreateRole"),
                                                              kxtest::child<TkxCheckBox>(w, "chkSucParRole"), kxtest::child<TkxCheckBox>(w, "chkReplication"), kxtest::child<TkxCheckBox>(w, "chkPass"),
                                                              kxtest::child<TkxNumEdit>(w, "txtConRest")})
            QVERIFY2(!box->isEnabled(), qPrintable(box->objectName()));
        // Memberships and schema privileges stay editable, since they depend on what may be
        // granted and not on the right to change the user.
        QVERIFY(kxtest::child<TkxCheckListBox>(w, "chkRole")->isEnabled() && kxtest::child<TkxCheckListBox>(w, "chkSchema")->isEnabled());
        kxtest::closeWindow(w);
    }
    QVERIFY(s.messages().isEmpty());
    // A new user: the password boxes are closed, and Compile says why
    // nothing can be created instead of asking for a password.
    auto *w = opened(new TfrmUser(conn, QString(), omDefine));
    QVERIFY(w);
    QVERIFY(!kxtest::child<TkxStrEdit>(w, "txtPassword1")->isEnabled());
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(Made.at(0));
    w->SetModified(true);
    compile(w);
    // The message says that the logon user has no right to create users. The whole list is
    // compared, so a second message asking for a password would fail the test too.
    QCOMPARE(s.messages(), QStringList{QStringLiteral("ログインユーザーにはユーザーを作成する権限がありません。")});
    QVERIFY(s.previews.isEmpty());
    QVERIFY(w->IsNew());
    kxtest::closeWindow(w);
    conn->close();
}

// Revokes a privilege that its holder has passed on to a second role, which PostgreSQL allows only
// with CASCADE, and checks that both roles have lost it.
void TestRoleWindows::revokeObjectPrivilege()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    kxtest::execAsSuper(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2; GRANT SELECT ON %1.t TO %2 WITH GRANT OPTION;"
                                       "GRANT INSERT ON %1.t TO %2;")
                            .arg(QuoteRawName(Schema), QuoteRawName(Group)));
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    auto *w = opened(new TfrmRole(conn, Group, omDefine));
    QVERIFY(w);
    // Starts with a blank so that the name of a privilege can be put in front to give the full
    // text of a row.
    const QString target =
        QStringLiteral(" ON TABLE %1.%2").arg(QuoteRawName(Schema), QuoteRawName(QStringLiteral("t")));
    const int select = itemOf(kxtest::child<QListWidget>(w, "lstObj"), QStringLiteral("SELECT") + target);
    const int insert = itemOf(kxtest::child<QListWidget>(w, "lstObj"), QStringLiteral("INSERT") + target);
    QVERIFY(select >= 0 && insert >= 0);
    // Red marks a privilege held with grant option. SELECT was granted that way and INSERT was
    // not.
    QCOMPARE(kxtest::child<QListWidget>(w, "lstObj")->item(select)->foreground().color(), QColor(Qt::red));
    QVERIFY(kxtest::child<QListWidget>(w, "lstObj")->item(insert)->foreground().color() != QColor(Qt::red));
    // SELECT was passed on: without CASCADE the server refuses.
    kxtest::execAsSuper(QStringLiteral("SET ROLE %1; GRANT SELECT ON %2.t TO %3; RESET ROLE;")
                            .arg(QuoteRawName(Group), QuoteRawName(Schema), QuoteRawName(Member)));
    // The grant made by a role that is not the owner, in the grantee's window.
    auto *grantee = opened(new TfrmUser(conn, Member, omDefine));
    QVERIFY(grantee);
    // Lists the privilege although Group, not the table's owner, granted it.
    QVERIFY(itemOf(kxtest::child<QListWidget>(grantee, "lstObj"), QStringLiteral("SELECT") + target) >= 0);
    kxtest::closeWindow(grantee);
    kxtest::child<QListWidget>(w, "lstObj")->item(select)->setSelected(true);
    // Yes to the question, with its check box ticked to ask for CASCADE.
    s.presenter.answer(IDYES, {true});
    w->popRevokeClick();
    // The revoke is followed by a new read of the list, and busy() covers both, so the rows are
    // looked up again only afterwards.
    QVERIFY(opened(w));
    QCOMPARE(s.messages().last(), QStringLiteral("権限を取り消しました。"));
    QCOMPARE(itemOf(kxtest::child<QListWidget>(w, "lstObj"), QStringLiteral("SELECT") + target), -1);
    QVERIFY(itemOf(kxtest::child<QListWidget>(w, "lstObj"), QStringLiteral("INSERT") + target) >= 0);
    // The function takes the table as text and parses it like an identifier, so the schema name is
    // quoted as an identifier first and the result then as a literal. Member losing SELECT shows
    // that the revoke did cascade.
    QCOMPARE(super(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT')")
                       .arg(QuoteLiteral(Member), QuoteLiteral(QuoteRawName(Schema) + QStringLiteral(".t")))),
             "f");
    kxtest::closeWindow(w);
    conn->close();
}

void TestRoleWindows::schemaLifecycle()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("tst_rolewin Sch \"x\" select");
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // CASCADE is needed because the test puts a table into the schema before deleting it. IF
    // EXISTS covers the normal end, where the schema is gone already.
    const auto drop = qScopeGuard(
        [&] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteRawName(name))); });
    auto *w = opened(new TfrmSchema(conn, QString(), omDefine));
    QVERIFY(w);
    const QString me = kxtest::dbParams().superUser;
    // For a new schema the logon user is offered as the owner, and the CREATE below names that
    // owner explicitly.
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbOwner")->currentText(), me);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(name);
    w->SetModified(true);
    compile(w);
    QCOMPARE(s.previews.value(0), (QStringList{QStringLiteral("CREATE SCHEMA %1").arg(QuoteRawName(name)),
                                               QStringLiteral("AUTHORIZATION %1").arg(QuoteRawName(me)), ";"}));
    // Without an ACL the owner holds both privileges.
    const int ownCreate = itemOf(kxtest::child<TkxCheckListBox>(w, "chkUser"), me + SchemaCreateSuffix);
    // Each role has its CREATE row directly followed by its USAGE row, which is why the next index
    // is checked as well.
    QVERIFY(ownCreate >= 0 && kxtest::child<TkxCheckListBox>(w, "chkUser")->CheckedL(ownCreate) && kxtest::child<TkxCheckListBox>(w, "chkUser")->CheckedL(ownCreate + 1));

    // Owner, PUBLIC USAGE and a grant option in one ALTER.
    s.previews.clear();
    kxtest::child<TkxComboBox>(w, "cmbOwner")->setText(Group);
    kxtest::child<TkxCheckBox>(w, "chkUsage")->setChecked(true);
    const int memberUsage = itemOf(kxtest::child<TkxCheckListBox>(w, "chkUser"), Member + SchemaUsageSuffix);
    // The right-hand box means the privilege with grant option, as in the red rows of the role
    // window.
    kxtest::child<TkxCheckListBox>(w, "chkUser")->ToggleR(memberUsage);
    compile(w);
    // Only the change of owner is compared as text, and it has to come first; the grants that
    // follow are checked through the catalogs.
    QCOMPARE(s.previews.value(0).mid(0, 3), (QStringList{QStringLiteral("ALTER SCHEMA %1").arg(QuoteRawName(name)),
                                                         QStringLiteral("OWNER TO %1").arg(QuoteRawName(Group)), ";"}));
    QCOMPARE(super(QStringLiteral("SELECT R.rolname FROM pg_namespace N JOIN pg_roles R ON R.oid = N.nspowner"
                                  " WHERE nspname = %1")
                       .arg(QuoteLiteral(name))),
             Group);
    QCOMPARE(super(QStringLiteral("SELECT has_schema_privilege('public', %1, 'USAGE')").arg(QuoteLiteral(name))), "t");
    // An ACL entry reads grantee=privileges/grantor, where U is USAGE and the star its grant
    // option. The entry for PUBLIC is =U/ without a star, so this match can come only from a grant
    // to a named role.
    QVERIFY(super(QStringLiteral("SELECT array_to_string(nspacl, ',') FROM pg_namespace WHERE nspname = %1")
                      .arg(QuoteLiteral(name)))
                .contains(QStringLiteral("=U*/")));
    QVERIFY(kxtest::child<TkxCheckBox>(w, "chkCreate")->isEnabled() && kxtest::child<TkxCheckBox>(w, "chkUsage")->isChecked());
    QVERIFY(kxtest::child<TkxCheckListBox>(w, "chkUser")->CheckedR(memberUsage));
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkUser")->item(memberUsage)->foreground().color(), QColor(Qt::red));

    // Nothing changed: said, and reloaded.
    s.previews.clear();
    w->SetModified(true);
    compile(w);
    // The window was flagged as modified without an edit, so comparing it with the stored
    // definition finds nothing to send, and the message says that no change was found.
    QVERIFY(s.previews.isEmpty());
    QCOMPARE(s.messages().last(), QStringLiteral("変更箇所が見つかりませんでした。"));

    // Delete with CASCADE.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1.t (a int);").arg(QuoteRawName(name)));
    // As with the revoke, the ticked check box asks for CASCADE, without which the table just
    // created would block the drop.
    s.presenter.answer(IDYES, {true});
    const QPointer<TfrmSchema> deleted(w);
    w->actDeleteExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!deleted || !deleted->Deleting(), 30000);
    QCOMPARE(super(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = %1").arg(QuoteLiteral(name))),
             "0");
    conn->close();
}

// Compiles an unchanged source page, which drops and creates the schema. The table from
// initTestCase makes the drop fail, so the test shows that a failed re-creation costs nothing.
void TestRoleWindows::schemaSourceDropRolledBack()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    auto *w = opened(new TfrmSchema(conn, Schema, omSource));
    QVERIFY(w);
    QVERIFY(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().value(0).startsWith(QStringLiteral("CREATE SCHEMA ")));
    w->SetModified(true);
    compile(w);
    // The schema holds a table: DROP SCHEMA fails and nothing changes.
    QCOMPARE(super(QStringLiteral("SELECT count(*) FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace"
                                  " WHERE N.nspname = %1 AND C.relname = 't'")
                       .arg(QuoteLiteral(Schema))),
             "1");
    // A failed compile leaves the window modified, so the text is still there to be corrected and
    // sent again.
    QVERIFY(w->Modified());
    kxtest::closeWindow(w);
    conn->close();
}

// The same definition is fetched in two ways, from the source page of a window opened by type code
// and from BuildObjectScript, and both must give the same lines.
void TestRoleWindows::openedByCodeAndScriptsMatchTheSourcePage()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    struct Case
    {
        int code;
        QString name;
    };
    // Login users have two type codes, and both have to lead to the same window and the same
    // script.
    const QList<Case> cases{{otUser, Login}, {otUser2, Login}, {otRole, Group}, {otSchema, Schema}};
    for (const Case &c : cases) {
        TObjectWindowArgs args;
        args.ObjectType = c.code;
        args.ObjectName = c.name;
        args.OpenMode = omSource;
        QWidget *window = OpenObjectWindow(conn, args);
        auto *form = opened(qobject_cast<TkxForm *>(window));
        QVERIFY2(form, qPrintable(QString::number(c.code)));
        // The role and user windows share a base class that holds the memo, while the schema
        // window has its own, hence the two branches. A window of another class leaves this null
        // and fails the check.
        TfraMemo *memo = nullptr;
        if (auto *r = qobject_cast<TkxRoleFormBase *>(form))
            memo = kxtest::child<TfraMemo>(r, "fraMemo");
        else if (auto *sw = qobject_cast<TfrmSchema *>(form))
            memo = kxtest::child<TfraMemo>(sw, "fraMemo");
        QVERIFY(memo);
        TkxScriptRequest request;
        request.ObjectType = c.code;
        request.ObjectName = c.name;
        // Compared as lists, so a difference in line breaks alone would fail as well.
        QCOMPARE(BuildObjectScript(*conn, request), memo->Memo()->Lines()->ToStringList());
        kxtest::closeWindow(form);
    }
    conn->close();
}

void TestRoleWindows::connectionWithoutUserNameOpensEveryWindow()
{
    KX_REQUIRE_DB();
    const kxtest::DbParams p = kxtest::dbParams();
    // Connecting without a user name is done over the local socket here, so without one there is
    // nothing to test.
    if (p.socketDir.isEmpty())
        QSKIP("no local socket of the test cluster");
    kxtest::DefinitionSession s;
    // libpq's default user over the socket: the connection's own user name is empty.
    const QByteArray saved = qgetenv("PGUSER");
    // libpq reads this variable when it connects and no user name is given. It is set for the
    // logon alone and put back right after, before the first check can leave the test.
    qputenv("PGUSER", p.superUser.toUtf8());
    TfrmObject *conn = kxtest::LogonWindow(p.socketDir, QString::number(p.port), p.database, QStringLiteral("public"),
                                         QString(), QString(), clYellow);
    qputenv("PGUSER", saved);
    QVERIFY(conn);
    // Confirms the starting point: with a name stored in the connection, the checks below would
    // prove nothing.
    QVERIFY(conn->Session().Connection()->Params().Values(QStringLiteral("User_Name")).isEmpty());
    auto *role = opened(new TfrmRole(conn, Group, omDefine));
    QVERIFY(role);
    // The box is open only if the window found out who is logged on and that this is a superuser.
    // The user window and the default owner of a new schema are checked for the same reason.
    QVERIFY(kxtest::child<TkxCheckBox>(role, "chkCreateDB")->isEnabled());
    auto *user = opened(new TfrmUser(conn, p.superUser, omDefine));
    QVERIFY(user);
    QVERIFY(kxtest::child<TkxStrEdit>(user, "txtPassword1")->isEnabled());
    auto *schema = opened(new TfrmSchema(conn, QString(), omDefine));
    QVERIFY(schema);
    QCOMPARE(kxtest::child<TkxComboBox>(schema, "cmbOwner")->currentText(), p.superUser);
    QVERIFY(s.messages().isEmpty());
    for (TkxForm *w : std::initializer_list<TkxForm *>{role, user, schema})
        kxtest::closeWindow(w);
    conn->close();
}

void TestRoleWindows::objectOfAnotherKindNotOpened()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // A login user is no group role, a group role no login user; a schema
    // that is gone. The window tells it once read, and closes.
    const QList<std::function<TkxForm *()>> opens{
        [&] { return new TfrmRole(conn, Login, omDefine); },
        [&] { return new TfrmUser(conn, Group, omDefine); },
        [&] { return new TfrmSchema(conn, QStringLiteral("tst_rolewin gone"), omDefine); },
    };
    // The windows close themselves, so they are held through guarded pointers and a null one
    // counts as closed.
    QList<QPointer<TkxForm>> windows;
    for (const auto &open : opens)
        windows << open();
    // Three equal messages are expected, one per window, saying that the definition could not be
    // read. The wait covers all three loads, which were started without waiting for one another.
    QTRY_COMPARE_WITH_TIMEOUT(s.messages(), QStringList(3, QStringLiteral("定義情報を読み込めませんでした。")),
                              kxtest::WaitLimitMs);
    for (const QPointer<TkxForm> &w : std::as_const(windows))
        QTRY_VERIFY_WITH_TIMEOUT(!w || !w->FrameWidget()->isVisible(), kxtest::WaitLimitMs);
    conn->close();
}

void TestRoleWindows::doubleClicksOpenEachOthersWindows()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    BrowserTestWindow main;
    main.show();
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // Finds the first MDI child of the given class and returns its title. Without such a window
    // the result is empty, and the startsWith checks fail.
    const auto openedTitle = [](const char *className) {
        for (QWidget *w : MdiChildren())
            if (QByteArray(w->metaObject()->className()) == className)
                return w->windowTitle();
        return QString();
    };
    auto *role = opened(new TfrmRole(conn, Group, omDefine));
    QVERIFY(role);
    // The double-click handler works on the current row, so the row is selected first and the
    // handler is then called directly.
    kxtest::child<TkxCheckListBox>(role, "chkSchema")->setCurrentRow(itemOf(kxtest::child<TkxCheckListBox>(role, "chkSchema"), Schema + SchemaUsageSuffix));
    role->chkSchemaDblClick();
    QVERIFY(openedTitle("TfrmSchema").startsWith(QStringLiteral("SCHEMA - ") + Schema));
    // The window opened last is taken to be the last MDI child. If it were of another class the
    // cast would give null.
    auto *schema = opened(qobject_cast<TfrmSchema *>(MdiChildren().last()));
    QVERIFY(schema);
    kxtest::child<TkxCheckListBox>(schema, "chkUser")->setCurrentRow(itemOf(kxtest::child<TkxCheckListBox>(schema, "chkUser"), Login + SchemaCreateSuffix));
    schema->chkUserDblClick();
    QVERIFY(openedTitle("TfrmUser").startsWith(QStringLiteral("USER - ") + Login));
    auto *user = opened(qobject_cast<TfrmUser *>(MdiChildren().last()));
    QVERIFY(user);
    kxtest::child<TkxCheckListBox>(user, "chkRole")->setCurrentRow(itemOf(kxtest::child<TkxCheckListBox>(user, "chkRole"), Group));
    // Counted before the double click, while the role's window from the start of the test is still
    // open.
    const int windows = int(MdiChildren().size());
    // The role's window is open already: it comes to the front, no second one.
    user->chkRoleDblClick();
    QCOMPARE(int(MdiChildren().size()), windows);
    conn->close();
}

void TestRoleWindows::loadWaitsBehindAnotherWindow_data()
{
    QTest::addColumn<int>("kind");
    // One row for each kind of window; the test constructs the matching class from the type code.
    QTest::newRow("group role") << int(otRole);
    QTest::newRow("login user") << int(otUser2);
    QTest::newRow("schema") << int(otSchema);
}

// Opening and reloading queue behind another window's statement on the
// session: the call returns at once, other windows take typing, Escape in the
// window ends only its own read (the window keeps what it showed), and once
// the session is free the window shows the object.
void TestRoleWindows::loadWaitsBehindAnotherWindow()
{
    QFETCH(int, kind);
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    TkxConnection &session = *conn->Session().Connection();
    // A separate top-level field that belongs to no object window. Typing into it shows that the
    // application still handles input during the wait.
    QLineEdit other;
    other.show();
    QPointer<TkxForm> w;
    // Used after the first load, after a cancelled reload and after a finished one, since the
    // window has to look the same in all three cases. A QVERIFY that fails in here leaves the
    // lambda, not the test.
    const auto shown = [&] {
        QVERIFY(w);
        // The list the load fills, and an item it must hold.
        if (auto *schema = qobject_cast<TfrmSchema *>(w.data())) {
            QVERIFY(itemOf(kxtest::child<TkxCheckListBox>(schema, "chkRole"), Group + SchemaCreateSuffix) >= 0);
            QCOMPARE(kxtest::child<TkxComboBox>(schema, "cmbOwner")->currentText(),
                     super(QStringLiteral("SELECT R.rolname FROM pg_namespace N JOIN pg_roles R ON R.oid = N.nspowner"
                                     " WHERE N.nspname = %1")
                               .arg(QuoteLiteral(Schema))));
        } else {
            QVERIFY(itemOf(kxtest::child<TkxCheckListBox>(static_cast<TkxRoleFormBase *>(w.data()), "chkSchema"), Schema + SchemaUsageSuffix) >= 0);
        }
        if (auto *user = qobject_cast<TfrmUser *>(w.data()))
            QCOMPARE(kxtest::child<TkxStrEdit>(user, "txtPassword1")->text(), TfrmUser::UnchangedPassword());
        QVERIFY(!w->Modified());
        QVERIFY(s.messages().isEmpty());
    };
    {
        // The inner block ends the hold on the session before CheckLoadBehindHeldSession takes the
        // same session again.
        kxtest::HeldSession held(session);
        w = kind == otRole     ? static_cast<TkxForm *>(new TfrmRole(conn, Group, omDefine))
            : kind == otUser2 ? static_cast<TkxForm *>(new TfrmUser(conn, Login, omDefine))
                              : new TfrmSchema(conn, Schema, omDefine);
        // The gate is still closed after the constructor has returned, so opening the window did
        // not wait for the session. The window must be reading nonetheless, its statement queued
        // behind the held one.
        QVERIFY(held.gate.closed());
        QVERIFY(busy(*w));
        QVERIFY(kxtest::TypingArrives(&other));
        // From here the held statement can finish, and the queued load gets its turn.
        held.gate.open();
        QVERIFY(opened(w.data()));
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    }
    shown();
    // The arguments are the action to start, the test for whether it is still running, the window,
    // the other widgets that must take typing, and the checks after a cancelled and after a
    // finished run.
    kxtest::CheckLoadBehindHeldSession(
        session, [&] { w->Reload(); }, [&] { return w && busy(*w); }, w, {&other}, shown, shown);
    if (w)
        kxtest::closeWindow(w);
    conn->close();
}

// The revoke command queues behind another window's statement the same way;
// its answer reads the privilege list again.
void TestRoleWindows::revokeWaitsBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    // Only one privilege is looked for here, so the text is the complete row.
    const QString target =
        QStringLiteral("UPDATE ON TABLE %1.%2").arg(QuoteRawName(Schema), QuoteRawName(QStringLiteral("t")));
    const QString grant = QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2; GRANT UPDATE ON %1.t TO %2;")
                              .arg(QuoteRawName(Schema), QuoteRawName(Group));
    kxtest::execAsSuper(grant);
    auto *w = opened(new TfrmRole(conn, Group, omDefine));
    QVERIFY(w);
    QLineEdit other;
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            // This block runs for more than one round, and the list may have been read again in
            // between. The row is therefore looked up and selected afresh, and a new answer is
            // queued each time.
            kxtest::child<QListWidget>(w, "lstObj")->clearSelection();
            const int row = itemOf(kxtest::child<QListWidget>(w, "lstObj"), target);
            QVERIFY(row >= 0);
            kxtest::child<QListWidget>(w, "lstObj")->item(row)->setSelected(true);
            s.presenter.answer(IDYES, {false});
            w->popRevokeClick();
        },
        [&] { return w->Revoking(); }, w, {&other},
        [&] {
            // Cancelled: the server's refusal told, the privilege kept.
            QVERIFY(!s.messages().isEmpty());
            // Asked of the server and not of the list, so a REVOKE that went through in spite of
            // the cancel would be noticed.
            QCOMPARE(super(QStringLiteral("SELECT has_table_privilege(%1, %2, 'UPDATE')")
                               .arg(QuoteLiteral(Group), QuoteLiteral(QuoteRawName(Schema) + QStringLiteral(".t")))),
                     "t");
        },
        [&] {
            QCOMPARE(s.messages().last(), QStringLiteral("権限を取り消しました。"));
            QCOMPARE(super(QStringLiteral("SELECT has_table_privilege(%1, %2, 'UPDATE')")
                               .arg(QuoteLiteral(Group), QuoteLiteral(QuoteRawName(Schema) + QStringLiteral(".t")))),
                     "f");
        },
        [&] { QVERIFY(opened(w)); });
    // The list is checked last, when the re-read that follows the revoke has been waited for.
    QCOMPARE(itemOf(kxtest::child<QListWidget>(w, "lstObj"), target), -1);
    kxtest::closeWindow(w);
    conn->close();
}

void TestRoleWindows::compileReadsBehindAnotherWindow_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("group role re-created from its source page") << int(otRole);
    QTest::newRow("login user's new password") << int(otUser2);
}

// A compile that reads before its preview (what a re-creation keeps, the
// verifier of a typed password) queues behind another window's statement:
// Escape leaves the role as it was and shows nothing; else the change is in
// place (the comment kept through a re-creation).
void TestRoleWindows::compileReadsBehindAnotherWindow()
{
    QFETCH(int, kind);
    KX_REQUIRE_DB();
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::superLogon();
    QVERIFY(conn);
    const bool role = kind == otRole;
    // Each row has a role of its own, so neither touches the Login and Group that the other tests
    // use.
    const QString name = Made.at(role ? 4 : 5);
    // The attribute NOCREATEDB and the comment are given so that there is something to change and
    // something to keep. The user starts with a password, so its verifier can be compared before
    // and after.
    kxtest::execAsSuper(QStringLiteral("CREATE ROLE %1 %2; COMMENT ON ROLE %1 IS 'kept';")
                            .arg(QuoteRawName(name),
                                 role ? QStringLiteral("NOLOGIN NOCREATEDB") : QStringLiteral("LOGIN PASSWORD 'old'")));
    const auto drop = qScopeGuard([&] { dropRole(name); });
    // Puts the three values that matter into one text: the attribute, the verifier and the
    // comment. coalesce is needed because a role without a password has null there, and null would
    // blank the whole text. The group role starts as "false  kept", with two blanks around the
    // empty verifier.
    const QString stateSql = QStringLiteral("SELECT rolcreatedb::text || ' ' || coalesce(rolpassword, '') || ' '"
                                            " || shobj_description(oid, 'pg_authid') FROM pg_authid WHERE rolname = %1")
                                 .arg(QuoteLiteral(name));
    const QString before = super(stateSql);
    // The role is changed through its source text and the user through the password boxes, the two
    // ways in which a compile has to read before it can show its preview.
    QPointer<TkxRoleFormBase> w = role ? static_cast<TkxRoleFormBase *>(opened(new TfrmRole(conn, name, omSource)))
                                       : opened(new TfrmUser(conn, name, omDefine));
    QVERIFY(w);
    QLineEdit other;
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            if (auto *user = qobject_cast<TfrmUser *>(w.data())) {
                kxtest::child<TkxStrEdit>(user, "txtPassword1")->setText(QStringLiteral("n'w"));
                kxtest::child<TkxStrEdit>(user, "txtPassword2")->setText(QStringLiteral("n'w"));
            } else {
                QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
                // Turns NOCREATEDB into CREATEDB in the text, which the check after the finished
                // run sees as a leading "true".
                lines.replaceInStrings(QStringLiteral("NOCREATEDB"), QStringLiteral("CREATEDB"));
                kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
            }
            w->SetModified(true);
            // Compile is called directly and not through the helper above, which would wait for
            // the end while the session is still held.
            w->Compile();
        },
        [&] { return w && w->Compiling(); }, w, {&other},
        [&] {
            // Comparing the whole text covers the verifier as well: a password changed despite the
            // cancel would show here.
            QCOMPARE(super(stateSql), before);
            QVERIFY(s.previews.isEmpty());
            QCOMPARE(s.messages(), QStringList());
        },
        [&] {
            const QString after = super(stateSql);
            QVERIFY(after.endsWith(QStringLiteral(" kept")));
            // For the role the new attribute has to be in place. For the user the verifier must
            // have changed and still be in SCRAM form; it is the only part of the text that this
            // compile alters.
            if (role)
                QVERIFY2(after.startsWith(QStringLiteral("true ")), qPrintable(after));
            else
                QVERIFY(after != before && after.contains(QStringLiteral("SCRAM-SHA-256$")));
            // One preview in all: the cancelled run showed none and the finished run showed its
            // own.
            QCOMPARE(s.previews.size(), 1);
        },
        [&] { QVERIFY(opened(w.data())); });
    if (w)
        kxtest::closeWindow(w);
    conn->close();
}

// Builds the main function with a QApplication, which the windows need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestRoleWindows)
#include "tst_rolewindows.moc"
