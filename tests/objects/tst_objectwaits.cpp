// The index, trigger, policy, sequence and aggregate windows read their
// object without waiting for the session: opened or reloaded while another
// window's statement holds the session, each returns at once and shows its
// busy state, other windows take their typing, Escape in the window stops
// only its own read, and once the session is free the window shows what it
// shows when nothing else runs. The sequence window's pick lists and the
// delete command of the definition windows do not wait either.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "controls/kxlistbox.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxcombobox.h"
#include "controls/kxcheckbox.h"
#include "controls/kxstredit.h"
#include "core/kxoption.h"
#include "core/asyncload.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "objects/frmaggregate.h"
#include "objects/frmindex.h"
#include "objects/frmpolicy.h"
#include "objects/frmschema.h"
#include "objects/frmseq.h"
#include "objects/frmsource.h"
#include "objects/frmsynonym.h"
#include "objects/frmtrigger.h"
#include "objects/objectswindows.h"
#include "platform/db/kxconnection.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/runasuser.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <functional>

namespace {

const QString Schema = QStringLiteral("tst_objwait \"S\"");
const QString Table = QStringLiteral("T t");
const QString DropSchema = QStringLiteral("tst_objwait drop");

// One window kind: how it opens, whether its read runs, and what it shows.
struct WindowCase
{
    std::function<TkxDefinitionForm *(TfrmObject *)> open;
    std::function<bool(QWidget *)> loading;
    std::function<QString(QWidget *)> shown;
};

template <class W>
WindowCase windowCase(std::function<W *(TfrmObject *)> open, std::function<QString(W *)> shown)
{
    return {[open](TfrmObject *conn) { return open(conn); },
            [](QWidget *w) { return static_cast<W *>(w)->DefineLoading(); },
            [shown](QWidget *w) { return shown(static_cast<W *>(w)); }};
}

QString lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n'));
}

QString items(const TkxListBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts.join(QLatin1Char(','));
}

// The texts of a drop-down's items.
QStringList texts(const TkxComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The index, trigger and policy of the table, made afresh.
QString tableObjectsSQL()
{
    const QString s = QuoteName(Schema);
    const QString t = s + QLatin1Char('.') + QuoteName(Table);
    return QStringLiteral("DROP INDEX IF EXISTS %1.\"Ix b\";"
                          "CREATE INDEX \"Ix b\" ON %2 (b DESC, id);"
                          "DROP TRIGGER IF EXISTS \"Trg\" ON %2;"
                          "CREATE TRIGGER \"Trg\" BEFORE INSERT OR UPDATE OF b ON %2 FOR EACH ROW EXECUTE FUNCTION %1.f();"
                          "DROP POLICY IF EXISTS \"Pol\" ON %2;"
                          "CREATE POLICY \"Pol\" ON %2 FOR UPDATE USING (id > 0) WITH CHECK (b <> '');")
        .arg(s, t);
}

WindowCase caseOf(const QString &kind)
{
    if (kind == QLatin1String("index"))
        return windowCase<TfrmIndex>(
            [](TfrmObject *conn) { return new TfrmIndex(conn, Schema, QStringLiteral("Ix b"), omDefine); },
            [](TfrmIndex *w) {
                QStringList create;
                w->GetSourceCreate(create);
                return lines(create) + QLatin1Char('|') + items(kxtest::child<TkxListBox>(w, "lstTabCol"));
            });
    if (kind == QLatin1String("trigger"))
        return windowCase<TfrmTrigger>(
            [](TfrmObject *conn) { return new TfrmTrigger(conn, Schema, QStringLiteral("Trg"), omDefine, Table); },
            [](TfrmTrigger *w) { return lines(w->GetSourceCreate()); });
    if (kind == QLatin1String("policy"))
        return windowCase<TfrmPolicy>(
            [](TfrmObject *conn) { return new TfrmPolicy(conn, Schema, QStringLiteral("Pol"), omDefine, Table); },
            [](TfrmPolicy *w) {
                QStringList create;
                w->GetSourceCreate(create);
                return lines(create);
            });
    if (kind == QLatin1String("sequence"))
        return windowCase<TfrmSeq>([](TfrmObject *conn) { return new TfrmSeq(conn, Schema, QStringLiteral("Sq"), omDefine); },
                                   [](TfrmSeq *w) {
                                       return QStringList{kxtest::child<TkxNumEdit>(w, "txtLastNo")->text(), kxtest::child<TkxNumEdit>(w, "txtInc")->text(), kxtest::child<TkxNumEdit>(w, "txtMax")->text(),
                                                          kxtest::child<TkxNumEdit>(w, "txtCache")->text(), kxtest::child<TkxComboBox>(w, "cmbTable")->currentText(),
                                                          kxtest::child<TkxComboBox>(w, "cmbColumn")->currentText()}
                                           .join(QLatin1Char('|'));
                                   });
    const qint64 oid = kxtest::superScalar(QStringLiteral("SELECT '%1.\"Total\"(integer)'::regprocedure::oid::int8")
                                               .arg(QuoteName(Schema)))
                           .toLongLong();
    return windowCase<TfrmAggregate>(
        [oid](TfrmObject *conn) {
            return new TfrmAggregate(conn, Schema, QStringLiteral("Total"), omDefine, oid);
        },
        [](TfrmAggregate *w) { return lines(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList()) + w->windowTitle(); });
}

// What each test here stands on: a connection window of the test user, its
// session, and a third window whose typing the checks watch.
struct WaitFixture : kxtest::WindowFixture<kxtest::DefinitionSession>
{
    TfrmObject *conn = logon();
    TkxConnection *session = conn ? conn->Session().Connection() : nullptr;
    QLineEdit third;

    WaitFixture() { third.show(); }
};

// A definition window's compile of its source page, the text edited from
// `from` to `to`, sent behind another window's statement: Escape leaves
// `valueSql` reading `before` and says nothing, else it reads `after` and
// the window says so.
template <class W>
void checkSourceCompileBehind(WaitFixture &fixture, QPointer<W> &w, const QString &from, const QString &to,
                              const QString &valueSql, const QString &before, const QString &after)
{
    QVERIFY(kxtest::waitWhile(w, &TkxDefinitionForm::DefineLoading));
    const QString done = QStringLiteral("コンパイルは正常に終了しました。");
    kxtest::CheckLoadBehindHeldSession(
        *fixture.session,
        [&] {
            QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
            lines.replaceInStrings(from, to);
            kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
            w->Compile();
        },
        [&] { return w && w->Compiling(); }, w, {&fixture.third},
        [&] {
            QCOMPARE(kxtest::superScalar(valueSql), before);
            QVERIFY(!fixture.messages().contains(done));
        },
        [&] {
            QCOMPARE(kxtest::superScalar(valueSql), after);
            QCOMPARE(fixture.messages(), QStringList{done});
        });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!fixture.session->InTransaction());
}

// A compile of the window on the table's trigger or policy, once it has read
// its object, sent behind another window's statement with the DDL preview
// off: `edit` changes the window, `compiling` tells the compile runs.
// Escape leaves `storedSql` reading what it read before and `cancelled`
// holds, else `done` holds; each run ends once the window has read its
// object again. The window is still there and its session free at the end.
template <class W>
void checkTableObjectCompileBehind(WaitFixture &fixture, QPointer<W> &w, const QString &storedSql,
                                   const std::function<void()> &edit, const std::function<bool()> &compiling,
                                   const std::function<void()> &cancelled,
                                   const std::function<void(const QString &before)> &done)
{
    AppOption.ShowDDL = false; // the fixture's session restores the options
    QVERIFY(kxtest::waitWhile(w, &TkxDefinitionForm::DefineLoading));
    const QString before = kxtest::superScalar(storedSql);
    kxtest::CheckLoadBehindHeldSession(
        *fixture.session,
        [&] {
            edit();
            w->Compile();
        },
        compiling, w, {&fixture.third},
        [&] {
            QCOMPARE(kxtest::superScalar(storedSql), before);
            cancelled();
        },
        [&] { done(before); },
        [&] { QVERIFY(kxtest::WaitWhile([&] { return w && (compiling() || w->DefineLoading()); })); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w);
    QVERIFY(!fixture.session->InTransaction());
}

} // namespace

class TestObjectWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsBehindAnotherWindow_data();
    void readsBehindAnotherWindow();
    void pickListsBehindAnotherWindow();
    void namePickListsBehindAnotherWindow_data();
    void namePickListsBehindAnotherWindow();
    void deleteBehindAnotherWindow_data();
    void deleteBehindAnotherWindow();
    void triggerNameChecksBehindAnotherWindow_data();
    void triggerNameChecksBehindAnotherWindow();
    void triggerCompileBehindAnotherWindow();
    void sourceCompileBehindAnotherWindow();
    void aggregateCompileBehindAnotherWindow();
    void sequenceRecreateBehindAnotherWindow();
    void policyCompileBehindAnotherWindow();
};

void TestObjectWaits::initTestCase()
{
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    const QString s = QuoteName(Schema);
    const QString t = s + QLatin1Char('.') + QuoteName(Table);
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %2 (id int, b text);"
                       "CREATE FUNCTION %1.f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                       "CREATE SEQUENCE %1.\"Sq\" INCREMENT 5 CACHE 3 OWNED BY %2.id;"
                       "SELECT nextval('%1.\"Sq\"');"
                       "CREATE AGGREGATE %1.\"Total\"(integer) (SFUNC = int4pl, STYPE = integer, INITCOND = '0');"
                       "CREATE FUNCTION %1.\"Src\"(integer) RETURNS integer LANGUAGE sql AS 'SELECT 1';")
                .arg(s, t)
            + tableObjectsSQL());
}

void TestObjectWaits::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
    kxtest::dropScratchSchema(DropSchema);
}

void TestObjectWaits::readsBehindAnotherWindow_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"index", "trigger", "policy", "sequence", "aggregate"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestObjectWaits::readsBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const WindowCase window = caseOf(kind);

    // What the window shows when its read waits for nobody.
    QPointer<TkxDefinitionForm> w = window.open(fixture.conn);
    QVERIFY(w);
    QVERIFY(kxtest::WaitWhile([&] { return w && window.loading(w); }));
    QVERIFY(w);
    const QString expected = window.shown(w);
    QVERIFY(!expected.isEmpty());
    kxtest::closeWindow(w);

    // Opened behind another window's statement.
    {
        kxtest::HeldSession held(*fixture.session);
        w = window.open(fixture.conn);
        QVERIFY(w);
        QVERIFY(held.gate.closed());
        QVERIFY(window.loading(w));
        QVERIFY(kxtest::TypingArrives(&fixture.third));
        held.gate.open();
        QVERIFY(kxtest::WaitWhile([&] { return w && window.loading(w); }));
        QVERIFY(w);
        QCOMPARE(window.shown(w), expected);
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }

    // Reloaded behind it: Escape keeps what the window showed.
    kxtest::CheckLoadBehindHeldSession(
        *fixture.session, [&] { w->Reload(); }, [&] { return w && window.loading(w); }, w, {&fixture.third},
        [&] { QCOMPARE(window.shown(w), expected); }, [&] { QCOMPARE(window.shown(w), expected); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w);
    QVERIFY(!w->Modified());
    QCOMPARE(fixture.messages(), QStringList());
    kxtest::closeWindow(w);
}

// The owning table's and column's lists of the sequence window and the
// trigger window's function list fill without waiting for the session;
// Escape leaves a list as it was (still empty).
void TestObjectWaits::pickListsBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    QPointer<TfrmSeq> w = new TfrmSeq(fixture.conn, Schema, QStringLiteral("Sq"), omDefine);
    QVERIFY(kxtest::waitWhile(w, &TkxDefinitionForm::DefineLoading));
    for (const auto &[box, expected] : {std::pair{kxtest::child<TkxComboBox>(w, "cmbTable"), QStringList{Table}},
                                        std::pair{kxtest::child<TkxComboBox>(w, "cmbColumn"), QStringList{"id", "b"}}}) {
        kxtest::CheckLoadBehindHeldSession(
            *fixture.session,
            [box = box] { box->OnDropDown(box); },
            [&] { return w->PickListLoading(); }, w, {&fixture.third}, [&, box = box] { QCOMPARE(box->count(), 0); },
            [&, box = box, expected = expected] { QCOMPARE(texts(box), expected); });
        if (QTest::currentTestFailed())
            return;
    }
    kxtest::closeWindow(w);

    QPointer<TfrmTrigger> trigger = new TfrmTrigger(fixture.conn, Schema, QStringLiteral("Trg"), omDefine, Table);
    QVERIFY(kxtest::waitWhile(trigger, &TkxDefinitionForm::DefineLoading));
    kxtest::CheckLoadBehindHeldSession(
        *fixture.session, [&] { trigger->cmbFncNmDropDown(); }, [&] { return trigger->PickListLoading(); }, trigger,
        {&fixture.third}, [&] { QCOMPARE(kxtest::child<TkxComboBox>(trigger, "cmbFncNm")->count(), 0); },
        [&] { QCOMPARE(texts(kxtest::child<TkxComboBox>(trigger, "cmbFncNm")), QStringList{"f"}); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fixture.messages(), QStringList());
    kxtest::closeWindow(trigger);
}

void TestObjectWaits::namePickListsBehindAnotherWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("expected"); // empty: the schemas, the test's among them
    const QStringList table{Table};
    QTest::newRow("index schema") << "index" << "cmbSchema" << QStringList();
    QTest::newRow("index table") << "index" << "cmbTableName" << table;
    QTest::newRow("policy schema") << "policy" << "cmbSchema" << QStringList();
    QTest::newRow("policy table") << "policy" << "cmbTableName" << table;
    QTest::newRow("trigger schema") << "trigger" << "cmbSchema" << QStringList();
    QTest::newRow("trigger table") << "trigger" << "cmbTableName" << table;
    QTest::newRow("trigger referenced table") << "trigger" << "cmbRefTblNm" << table;
    QTest::newRow("synonym target") << "synonym" << "cmbTableName" << table;
}

// The schema and table lists of the index, policy, trigger and synonym
// windows fill without waiting for the session; Escape leaves a list as it
// was (empty).
void TestObjectWaits::namePickListsBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QStringList, expected);
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    QPointer<TkxDefinitionForm> w;
    if (window == QLatin1String("synonym")) {
        // Opened as on the server variant; the list is read as on this server.
        fixture.conn->Session().SetAdvancedServer(true);
        auto *synonym = new TfrmSynonym(fixture.conn, Schema, QString(), omDefine);
        fixture.conn->Session().SetAdvancedServer(false);
        kxtest::child<TkxComboBox>(synonym, "cmbTableOwner")->setText(Schema);
        kxtest::child<TkxComboBox>(synonym, "cmbType")->setCurrentIndex(kxtest::child<TkxComboBox>(synonym, "cmbType")->findText(QStringLiteral("TABLE")));
        w = synonym;
    } else if (window == QLatin1String("trigger")) {
        auto *trigger = new TfrmTrigger(fixture.conn, Schema, QString(), omDefine, Table);
        QVERIFY(kxtest::WaitWhile([&] { return trigger->DefineLoading(); }));
        // A referenced table is asked of a constraint trigger only.
        kxtest::child<TkxCheckBox>(trigger, "chkConstraint")->setChecked(true);
        kxtest::child<TkxComboBox>(trigger, "cmbRefSkm")->setText(Schema);
        w = trigger;
    } else {
        w = caseOf(window).open(fixture.conn);
    }
    QVERIFY(w);
    QVERIFY(kxtest::WaitWhile([&] {
        return w && (window == QLatin1String("synonym") ? static_cast<TfrmSynonym *>(w.data())->DefineLoading()
                                                         : caseOf(window).loading(w));
    }));
    auto *list = w->findChild<TkxComboBox *>(box);
    QVERIFY(list);
    if (window == QLatin1String("trigger") && box == QLatin1String("cmbSchema"))
        list->setText(Schema);
    list->clear();
    const auto loading = [list] {
        for (const TkxLoadState *state : list->findChildren<TkxLoadState *>(Qt::FindDirectChildrenOnly))
            if (state->Running())
                return true;
        return false;
    };
    kxtest::CheckLoadBehindHeldSession(
        *fixture.session, [list] { list->OnDropDown(list); }, loading, list, {&fixture.third},
        [&] { QCOMPARE(list->count(), 0); },
        [&] {
            if (expected.isEmpty())
                QVERIFY(texts(list).contains(Schema));
            else
                QCOMPARE(texts(list), expected);
        });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fixture.messages(), QStringList());
    kxtest::closeWindow(w);
}

void TestObjectWaits::deleteBehindAnotherWindow_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"index", "trigger", "policy", "sequence", "aggregate", "function", "schema"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The delete command sends its DROP behind another window's statement and
// returns at once, other windows taking their typing; Escape in the window
// drops only its DROP (the object stays, nothing is said), and otherwise the
// window closes once the DROP has run.
void TestObjectWaits::deleteBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const QString s = QuoteName(Schema);
    const QString t = s + QLatin1Char('.') + QuoteName(Table);
    // The object made afresh, and a statement giving 1 while it exists.
    QString make = tableObjectsSQL();
    QString present;
    if (kind == QLatin1String("index")) {
        present = QStringLiteral("SELECT count(*) FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                                 "WHERE N.nspname = %1 AND C.relname = 'Ix b'");
    } else if (kind == QLatin1String("trigger")) {
        present = QStringLiteral("SELECT count(*) FROM pg_trigger T JOIN pg_class C ON C.oid = T.tgrelid "
                                 "JOIN pg_namespace N ON N.oid = C.relnamespace "
                                 "WHERE N.nspname = %1 AND C.relname = %2 AND T.tgname = 'Trg'");
    } else if (kind == QLatin1String("policy")) {
        present = QStringLiteral("SELECT count(*) FROM pg_policy P JOIN pg_class C ON C.oid = P.polrelid "
                                 "JOIN pg_namespace N ON N.oid = C.relnamespace "
                                 "WHERE N.nspname = %1 AND C.relname = %2 AND P.polname = 'Pol'");
    } else if (kind == QLatin1String("sequence")) {
        make = QStringLiteral("CREATE SEQUENCE IF NOT EXISTS %1.\"Sq\" INCREMENT 5 CACHE 3 OWNED BY %2.id;").arg(s, t);
        present = QStringLiteral("SELECT count(*) FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                                 "WHERE N.nspname = %1 AND C.relname = 'Sq'");
    } else if (kind == QLatin1String("schema")) {
        make = QStringLiteral("RESET ROLE; CREATE SCHEMA IF NOT EXISTS %1 AUTHORIZATION %2;")
                   .arg(QuoteName(DropSchema), kxtest::dbParams().user);
        present = QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = ") + QuoteLiteral(DropSchema);
    } else {
        make = kind == QLatin1String("aggregate")
                   ? QStringLiteral("CREATE OR REPLACE AGGREGATE %1.\"Total\"(integer) "
                                    "(SFUNC = int4pl, STYPE = integer, INITCOND = '0');")
                   : QStringLiteral("CREATE OR REPLACE FUNCTION %1.\"Fn\"(integer) RETURNS integer "
                                    "LANGUAGE sql AS 'SELECT 1';");
        make = make.arg(s);
        present = QStringLiteral("SELECT count(*) FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace "
                                 "WHERE N.nspname = %1 AND P.proname = '")
                  + (kind == QLatin1String("aggregate") ? QStringLiteral("Total'") : QStringLiteral("Fn'"));
    }
    if (present.contains(QLatin1String("%1")))
        present = present.arg(QuoteLiteral(Schema), QuoteLiteral(Table));
    kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; SET ROLE %1;").arg(kxtest::dbParams().user)
                        + make + QStringLiteral("RESET ROLE;"));
    QCOMPARE(kxtest::superScalar(present), QStringLiteral("1"));

    QPointer<TkxDefinitionForm> w;
    if (kind == QLatin1String("function")) {
        const qint64 oid = kxtest::superScalar(QStringLiteral("SELECT '%1.\"Fn\"(integer)'::regprocedure::oid::int8").arg(s))
                               .toLongLong();
        w = new TfrmSource(fixture.conn, Schema, QStringLiteral("Fn"), otFunction, omDefine, oid);
        QVERIFY(kxtest::WaitWhile([&] { return w && static_cast<TfrmSource *>(w.data())->DefineLoading(); }));
    } else if (kind == QLatin1String("schema")) {
        w = new TfrmSchema(fixture.conn, DropSchema, omDefine);
        QVERIFY(kxtest::WaitWhile([&] { return w && static_cast<TfrmSchema *>(w.data())->DefineLoading(); }));
    } else {
        const WindowCase window = caseOf(kind);
        w = window.open(fixture.conn);
        QVERIFY(kxtest::WaitWhile([&] { return w && window.loading(w); }));
    }
    QVERIFY(w);
    auto *del = w->findChild<QAction *>(QStringLiteral("actDelete"));
    QVERIFY(del && del->isEnabled());

    kxtest::CheckLoadBehindHeldSession(
        *fixture.session,
        [&] {
            fixture.presenter.answer(IDYES, {false});
            del->trigger();
        },
        [&] { return w && w->Deleting(); }, w, {&fixture.third},
        [&] {
            QVERIFY(w);
            QCOMPARE(kxtest::superScalar(present), QStringLiteral("1"));
        },
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
            QCOMPARE(kxtest::superScalar(present), QStringLiteral("0"));
        });
    if (QTest::currentTestFailed())
        return;
    const QString ask = QStringLiteral("オブジェクトを削除しますか？");
    QCOMPARE(fixture.messages(), (QStringList{ask, ask, QStringLiteral("オブジェクトが削除されました。")}));
}

void TestObjectWaits::triggerNameChecksBehindAnotherWindow_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("table") << QStringLiteral("table");
    QTest::newRow("function schema") << QStringLiteral("function");
}

// A name typed into the trigger window is checked without waiting for the
// session: the table's kind (a name that is no relation is cleared by the
// rules) and the function's presence in the schema chosen. Escape leaves
// the name as typed.
void TestObjectWaits::triggerNameChecksBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    QFETCH(QString, box);
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    QPointer<TfrmTrigger> w = new TfrmTrigger(fixture.conn, Schema, QString(), omDefine, Table);
    QVERIFY(kxtest::waitWhile(w, &TkxDefinitionForm::DefineLoading));
    const bool table = box == QLatin1String("table");
    TkxComboBox *checked = table ? kxtest::child<TkxComboBox>(w, "cmbTableName") : kxtest::child<TkxComboBox>(w, "cmbFncNm");
    const QString typed = table ? QStringLiteral("no such table") : QStringLiteral("f");
    kxtest::CheckLoadBehindHeldSession(
        *fixture.session,
        [&] {
            checked->setText(typed);
            if (table) {
                emit kxtest::child<TkxComboBox>(w, "cmbTableName")->activated(0);
            } else {
                kxtest::child<TkxComboBox>(w, "cmbFncSkm")->setText(QStringLiteral("pg_catalog"));
                emit kxtest::child<TkxComboBox>(w, "cmbFncSkm")->activated(0);
            }
        },
        [&] {
            return kxtest::LoadRunning(w, QStringLiteral("kxRelationKindLoad"))
                   || kxtest::LoadRunning(w, QStringLiteral("kxFunctionCheckLoad"));
        }, w, {&fixture.third}, [&] { QCOMPARE(checked->currentText(), typed); },
        [&] { QCOMPARE(checked->currentText(), QString()); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fixture.messages(), QStringList());
    kxtest::closeWindow(w);
}

// The trigger window's compile (a drop and a create that run as one) is
// sent behind another window's statement: Escape undoes it all and says
// nothing, else the trigger is made anew and the window shows it again.
void TestObjectWaits::triggerCompileBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const QString oidSQL = QStringLiteral("SELECT T.oid FROM pg_trigger T JOIN pg_class C ON C.oid = T.tgrelid "
                                          "JOIN pg_namespace N ON N.oid = C.relnamespace "
                                          "WHERE N.nspname = %1 AND T.tgname = 'Trg'")
                               .arg(QuoteLiteral(Schema));
    QPointer<TfrmTrigger> w = new TfrmTrigger(fixture.conn, Schema, QStringLiteral("Trg"), omDefine, Table);
    const QString done = QStringLiteral("コンパイルは正常に終了しました。");
    checkTableObjectCompileBehind(
        fixture, w, oidSQL,
        [&] {
            kxtest::child<TkxStrEdit>(w, "txtWhen")->setText(QStringLiteral("(new.id > 1)"));
            QVERIFY(w->Modified());
        },
        [&] { return w->Compiling(); },
        [&] {
            QVERIFY(w->Modified());
            QVERIFY(!fixture.messages().contains(done));
        },
        [&](const QString &before) {
            QVERIFY(kxtest::superScalar(oidSQL) != before);
            QCOMPARE(fixture.messages().value(fixture.messages().size() - 1), done);
        });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!w->Modified());
    QVERIFY(kxtest::child<TkxStrEdit>(w, "txtWhen")->text().contains(QLatin1String("new.id > 1")));
    kxtest::closeWindow(w);
    kxtest::execAsSuper(tableObjectsSQL());
}

// The stored program window's compile is sent behind another window's
// statement: Escape leaves the function as it was and says nothing, else
// the new text is in place and the window says so.
void TestObjectWaits::sourceCompileBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const QString call = QStringLiteral("SELECT %1.\"Src\"(1)").arg(QuoteName(Schema));
    const qint64 oid = kxtest::superScalar(QStringLiteral("SELECT '%1.\"Src\"(integer)'::regprocedure::oid::int8")
                                               .arg(QuoteName(Schema)))
                           .toLongLong();
    QPointer<TfrmSource> w = new TfrmSource(fixture.conn, Schema, QStringLiteral("Src"), otFunction, omSource, oid);
    checkSourceCompileBehind(fixture, w, QStringLiteral("SELECT 1"),
                             QStringLiteral("SELECT 2"), call, QStringLiteral("1"), QStringLiteral("2"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w);
    kxtest::closeWindow(w);
}

// The aggregate window's compile on its source page (the kept owner,
// privileges and comment read, then the drop and create as one) is sent
// behind another window's statement: Escape leaves the aggregate as it was
// and says nothing, else the new text is in place, the comment kept, and
// the window closes.
void TestObjectWaits::aggregateCompileBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const QString total = QuoteName(Schema) + QStringLiteral(".\"Kept total\"");
    kxtest::runAsUser(QStringLiteral("CREATE AGGREGATE %1(integer) (SFUNC = int4pl, STYPE = integer, INITCOND = '0');"
                                     "COMMENT ON AGGREGATE %1(integer) IS 'kept'")
                          .arg(total));
    const qint64 oid =
        kxtest::superScalar(QStringLiteral("SELECT '%1(integer)'::regprocedure::oid::int8").arg(total)).toLongLong();
    QPointer<TfrmAggregate> w = new TfrmAggregate(fixture.conn, Schema, QStringLiteral("Kept total"), omSource, oid);
    checkSourceCompileBehind(fixture, w, QStringLiteral("'0'"), QStringLiteral("'5'"),
                             QStringLiteral("SELECT %1(x) || ' ' || obj_description('%1(integer)'::regprocedure, "
                                            "'pg_proc') FROM (VALUES (1)) V(x)")
                                 .arg(total),
                             QStringLiteral("1 kept"), QStringLiteral("6 kept"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 30000);
}

// The policy window's compile opens its transaction behind another window's
// statement: the BEGIN waits in the queue, the window busy; Escape drops it
// before anything ran, else the execution dialog runs once the session is
// free and the change is committed.
void TestObjectWaits::policyCompileBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const QString qualSQL = QStringLiteral("SELECT pg_get_expr(P.polqual, P.polrelid) FROM pg_policy P "
                                           "JOIN pg_class C ON C.oid = P.polrelid "
                                           "JOIN pg_namespace N ON N.oid = C.relnamespace "
                                           "WHERE N.nspname = %1 AND P.polname = 'Pol'")
                                .arg(QuoteLiteral(Schema));
    QPointer<TfrmPolicy> w = new TfrmPolicy(fixture.conn, Schema, QStringLiteral("Pol"), omDefine, Table);
    checkTableObjectCompileBehind(
        fixture, w, qualSQL, [&] { kxtest::child<TkxMemo>(w, "txtSecurity")->SetLines({QStringLiteral("id > 5")}); },
        [&] { return w && CompileHistoryReading(*w); }, [&] { QVERIFY(!fixture.session->InTransaction()); },
        [&](const QString &) { QCOMPARE(kxtest::superScalar(qualSQL), QStringLiteral("(id > 5)")); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fixture.messages(), QStringList());
    kxtest::closeWindow(w);
    kxtest::execAsSuper(tableObjectsSQL());
}

// The sequence window's re-creation from its source page reads what it keeps
// (owner, comment, privileges) behind another window's statement: Escape
// leaves the sequence as it was and runs nothing, else the new text is in
// place with the comment kept.
void TestObjectWaits::sequenceRecreateBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    WaitFixture fixture;
    QVERIFY(fixture.conn);
    const QString seq = QuoteName(Schema) + QStringLiteral(".\"Kept sq\"");
    kxtest::runAsUser(QStringLiteral("CREATE SEQUENCE %1 INCREMENT 5; COMMENT ON SEQUENCE %1 IS 'kept'").arg(seq));
    const QString valueSql = QStringLiteral("SELECT S.seqincrement || ' ' || obj_description(S.seqrelid, 'pg_class') "
                                            "FROM pg_sequence S WHERE S.seqrelid = to_regclass(%1)")
                                 .arg(QuoteLiteral(seq));
    QPointer<TfrmSeq> w = new TfrmSeq(fixture.conn, Schema, QStringLiteral("Kept sq"), omSource);
    QVERIFY(kxtest::waitWhile(w, &TkxDefinitionForm::DefineLoading));
    kxtest::CheckLoadBehindHeldSession(
        *fixture.conn->Session().Connection(),
        [&] {
            QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
            lines.replaceInStrings(QStringLiteral("INCREMENT 5"), QStringLiteral("INCREMENT 7"));
            kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
            w->Compile();
        },
        [&] { return w && w->Compiling(); }, w, {&fixture.third},
        [&] {
            QCOMPARE(kxtest::superScalar(valueSql), QStringLiteral("5 kept"));
            QVERIFY(fixture.previews.isEmpty());
            QCOMPARE(fixture.messages(), QStringList());
        },
        [&] {
            QCOMPARE(kxtest::superScalar(valueSql), QStringLiteral("7 kept"));
            QCOMPARE(fixture.previews.size(), 1);
        },
        [&] { QVERIFY(kxtest::WaitWhile([&] { return w && w->DefineLoading(); })); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w);
    QVERIFY(!fixture.conn->Session().Connection()->InTransaction());
    kxtest::closeWindow(w);
}

QTEST_MAIN(TestObjectWaits)
#include "tst_objectwaits.moc"
