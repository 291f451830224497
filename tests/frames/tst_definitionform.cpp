// A definition window's compile runs its statements in one transaction of
// their own: another window's statement sent on the session while they run
// waits for its end and is not rolled back with them.
#include "frames/definitionform.h"

#include "browser/definitionwindowtest.h"
#include "browser/frmobject.h"
#include "core/objecttypes.h"
#include "frames/definitionrun.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/kxtestsupport.h"
#include "support/windowfixture.h"

#include <QToolBar>
#include <QtTest>

namespace {

// Runs a failing compile on a real server and checks that a statement sent meanwhile by another
// window survives the rollback. Both sides insert a word into the table marks of this scratch
// schema, 'form' from the compile and 'other' from the second window. A gate holds the compile's
// first INSERT until the second window sends its own on the same session. The compile's last
// statement then fails, and the table must hold 'other' alone.
const QString Schema = QStringLiteral("tst_definitionform");

// The using line makes runDefinitionCompile callable from the test; the overrides return empty
// values because the test uses neither texts nor a toolbar.
class RunnerForm : public TkxDefinitionForm
{
public:
    explicit RunnerForm(TfrmObject *owner) : TkxDefinitionForm(owner, QStringLiteral("TEST")) {}
    using TkxDefinitionForm::runDefinitionCompile;

protected:
    QString identityText() const override { return QString(); }
    QString definedName() const override { return QString(); }
    QToolBar *commandBar() const override { return nullptr; }
};

} // namespace

class TestDefinitionForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void otherWindowWaitsForTheTransaction();
};

void TestDefinitionForm::initTestCase()
{
    KX_REQUIRE_DB();
    kxtest::makeScratchSchema(Schema, QStringLiteral("CREATE TABLE %1.marks (v text);").arg(Schema));
}

void TestDefinitionForm::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestDefinitionForm::otherWindowWaitsForTheTransaction()
{
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture;
    TfrmObject *connection = fixture.logon(Schema);
    QVERIFY(connection);
    TkxConnection &session = *connection->Session().Connection();
    RunnerForm form(connection);
    QObject otherWindow;
    bool answered = false;
    bool failed = false;
    kxtest::ServerGate gate;
    const auto poll = kxtest::whenWaitedAt(gate, [&] {
        gate.open();
        // The schema name is written out here and in the other SQL texts, so it has to change
        // together with Schema.
        session.sendAsync(QStringLiteral("INSERT INTO tst_definitionform.marks VALUES ('other')"), {}, &otherWindow,
                          [&](const TkxAsyncResult &r) {
                              answered = true;
                              failed = bool(r.error);
                          });
    });
    // The gate's condition makes the INSERT wait inside the open transaction. The division by zero
    // fails after that INSERT has worked, so there is something to roll back.
    const QStringList sql{QStringLiteral("INSERT INTO tst_definitionform.marks SELECT 'form' WHERE ") + gate.condition(),
                          QStringLiteral(";"), QStringLiteral("SELECT 1 / 0")};
    QStringList run = sql;
    TkxCompileTarget target;
    target.Schema = Schema;
    target.Name = QStringLiteral("marks");
    target.ObjectType = otTable;
    bool committed = false;
    form.runDefinitionCompile(run, target, [&] { committed = true; }, [] {}, TkxCompileEnd());
    // Runs the event loop while waiting, so that the asynchronous answers can arrive.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    QVERIFY(!committed);
    // Sent into the aborted transaction, the INSERT would have been refused by the server and
    // failed would be true.
    QVERIFY(!failed);
    TkxQuery q;
    q.setConnection(&session);
    q.setSQL(QStringLiteral("SELECT string_agg(v, ',') FROM tst_definitionform.marks"));
    q.Open();
    // A 'form' in the list would mean the compile was not rolled back; a null result would mean
    // the other INSERT was lost with it.
    QCOMPARE(q.Fields(0).AsString(), QStringLiteral("other"));
    q.Close();
}

QTEST_MAIN(TestDefinitionForm)
#include "tst_definitionform.moc"
