// The privilege window offscreen on the test cluster: objects with hostile
// names selected in a connection window's list, the enabled marks, a grant
// executed, a listed row revoked, and the messages of the scripted presenter.
#include "analysis/analysistestlist.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxchecklistbox.h"
#include "controls/kxlistview.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "editor/editorutils.h"
#include "objects/frmgrant.h"
#include "objects/objectswindows.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QDialog>
#include <QLineEdit>
#include <QtTest>

namespace {

// Schema and role differ from those of tst_grantstatements.cpp, so that the two programs do not
// drop each other's objects on the same cluster.
const QString Schema = QStringLiteral("tst_grantwin a.b");
const QString Grantee = QStringLiteral("tst_grantwin G\"r");

QString qualified(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

bool superTrue(const QString &sql)
{
    return kxtest::superScalar(sql) == QLatin1String("t");
}

// The window once its statements and its read have ended (null when it
// closed meanwhile).
TfrmGrant *loaded(TfrmGrant *w)
{
    // The window can be deleted while the event loop turns, so it is watched through a QPointer;
    // the wait then ends at once and the caller gets null. A null argument comes straight back as
    // null, which openWindow relies on.
    const QPointer<TfrmGrant> window = w;
    static_cast<void>(kxtest::WaitWhile([&] { return window && (window->Running() || window->Loading()); }));
    return window;
}

// The row of a grantee in the window's list of users; -1 when not listed.
int granteeRow(TfrmGrant *w, const QString &name)
{
    auto *users = kxtest::child<TkxListView>(w, "lstUser");
    for (int row = 0; row < users->ItemCount(); ++row)
        if (users->Caption(row) == name)
            return row;
    return -1;
}

// Clicks a grantee in the list of users, as the user picks one.
void selectGrantee(TfrmGrant *w, const QString &name)
{
    // Sends a real click to the viewport instead of setting the selection, so the window reacts as
    // it does to a user. The name has to be listed, and the row is scrolled into view first
    // because a click outside the visible part would miss it.
    auto *users = kxtest::child<TkxListView>(w, "lstUser");
    const QModelIndex index = users->model()->index(granteeRow(w, name), 0);
    users->scrollTo(index);
    QTest::mouseClick(users->viewport(), Qt::LeftButton, {}, users->visualRect(index).center());
}

// The place of a privilege among the window's privileges.
int privilege(const char *keyword)
{
    // The index found here addresses the items of the check list as well, which holds the
    // privileges in the same order. An unknown keyword gives -1, which is no valid item.
    const auto &privileges = GrantWindowPrivileges();
    for (int i = 0; i < GrantPrivilegeCount; ++i)
        if (privileges[i].Keyword == QLatin1String(keyword))
            return i;
    return -1;
}

} // namespace

// Every test gets a fresh connection window from init and loses it in cleanup, but the schema, the
// role and whatever was granted stay for the next test. The first test counts the rows of
// untouched ACLs, so it has to stay ahead of those that grant.
class TestGrantWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void marksOfATableAViewAndAFunction();
    void executeGrantsAndRevokesARow();
    void publicHasNoGrantOption();
    void nothingChangedSaysSo();
    void refusedQuestionKeepsTheMarks();
    void onlyComingBackFromAnotherWindowReloads();
    void readWaitsBehindAnotherWindow();
    void grantAndRevokeBehindAnotherWindow();
    void orderedSetAggregate();

private:
    TfrmGrant *openWindow(const QList<std::pair<QString, int>> &items);

    // Made anew in init and destroyed in cleanup; form, main and presenter are valid only in
    // between.
    std::unique_ptr<kxtest::WindowFixture<kxtest::DefinitionSession>> m_fx;
};

void TestGrantWindow::initTestCase()
{
    // Both calls come before the early return below and before any window is opened.
    EditorInitialize();
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    // The index is named without its schema because CREATE INDEX accepts none; it lands in the
    // schema of its table. The aggregate takes a numeric directly and a text through ORDER BY, the
    // form that orderedSetAggregate needs.
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1 (a int); CREATE VIEW %2 AS SELECT 1 AS a;"
                       "CREATE FUNCTION %3(x numeric(10,2)) RETURNS int LANGUAGE sql AS 'SELECT 1';"
                       "CREATE INDEX \"idx 1\" ON %1 (a);"
                       "CREATE AGGREGATE %4(numeric ORDER BY text) (SFUNC = array_append, STYPE = text[]);")
            .arg(qualified("Mixed Case"), qualified("表"), qualified("select"), qualified("Agg \"o\"")),
        QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 NOLOGIN;").arg(QuoteName(Grantee)));
}

void TestGrantWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1;").arg(QuoteName(Grantee)));
}

void TestGrantWindow::init()
{
    // Skipping in init skips the test about to run, so the tests need no check of their own.
    // cleanup still follows and finds an empty m_fx, which reset() accepts.
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    m_fx = std::make_unique<kxtest::WindowFixture<kxtest::DefinitionSession>>();
    m_fx->logon(Schema);
    QVERIFY(m_fx->form);
    kxtest::showSchemaObjects(m_fx->form, Schema);
}

void TestGrantWindow::cleanup()
{
    m_fx.reset();
}

TfrmGrant *TestGrantWindow::openWindow(const QList<std::pair<QString, int>> &items)
{
    // A result that is not empty means that the selection could not be made as asked; the null
    // window then fails the caller's QVERIFY.
    if (!kxtest::selectObjects(m_fx->form, items).isEmpty())
        return nullptr;
    return loaded(qobject_cast<TfrmGrant *>(OpenToolWindow(m_fx->form, TToolWindow::Grant, {})));
}

void TestGrantWindow::marksOfATableAViewAndAFunction()
{
    TfrmGrant *w = openWindow({{"Mixed Case", otTable}, {"表", otView}, {"select", otFunction}});
    QVERIFY(w);
    QCOMPARE(w->Objects().size(), 3);
    for (const char *k : {"DELETE", "INSERT", "REFERENCES", "SELECT", "TRIGGER", "TRUNCATE", "UPDATE", "EXECUTE"}) {
        QVERIFY2(kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledL(privilege(k)), k);
        QVERIFY2(kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledR(privilege(k)), k);
    }
    // None of the three kinds has USAGE, so it is the one privilege tested as disabled.
    QVERIFY(!kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledL(privilege("USAGE")));
    // Null ACLs: the owner's seven rows on each relation, EXECUTE of owner and PUBLIC.
    int publicRows = 0;
    // The comparison yields 0 or 1, so the sum is the number of rows listed for PUBLIC.
    for (int row = 0; row < kxtest::child<TkxListView>(w, "lstGrant")->ItemCount(); ++row)
        publicRows += kxtest::child<TkxListView>(w, "lstGrant")->Caption(row) == QLatin1String("public");
    QCOMPARE(publicRows, 1);
    // Works only while the three ACLs are null: seven default rows for the table, seven for the
    // view, and for the function one each for owner and PUBLIC, 16 in all.
    QCOMPARE(kxtest::child<TkxListView>(w, "lstGrant")->ItemCount(), 7 + 7 + 2);
    // The owner holds the relation privileges on two of three objects.
    selectGrantee(w, kxtest::dbParams().user);
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("SELECT")), cbGrayed);
    kxtest::closeWindow(w);

    // An index alone: nothing to read, nothing enabled.
    w = openWindow({{"idx 1", otIndex}});
    QVERIFY(w);
    for (int i = 0; i < GrantPrivilegeCount; ++i)
        QVERIFY(!kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledL(i));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstGrant")->ItemCount(), 0);
    kxtest::closeWindow(w);
}

void TestGrantWindow::executeGrantsAndRevokesARow()
{
    TfrmGrant *w = openWindow({{"Mixed Case", otTable}, {"表", otView}, {"select", otFunction}});
    QVERIFY(w);
    selectGrantee(w, Grantee);
    kxtest::child<TkxCheckListBox>(w, "chkGrant")->ToggleL(privilege("EXECUTE"));
    kxtest::child<TkxCheckListBox>(w, "chkGrant")->ToggleR(privilege("SELECT")); // ticks its left mark too
    QVERIFY(w->Modified());
    // The answer has to be there before Compile() asks its question, since the scripted presenter
    // stands in for the user.
    m_fx->presenter.answer(IDYES);
    w->Compile();
    QVERIFY(loaded(w));
    QVERIFY(m_fx->messages().contains(QStringLiteral("権限を付与しました。")));
    // The cast to regproc finds the function by name without its arguments, which works only as
    // long as the name is not overloaded in the schema.
    const QString fn = kxtest::superScalar(QStringLiteral("SELECT %1::regproc::oid").arg(QuoteLiteral(qualified("select"))));
    QVERIFY(superTrue(QStringLiteral("SELECT has_function_privilege(%1, %2, 'EXECUTE')")
                          .arg(QuoteLiteral(Grantee), fn)));
    QVERIFY(superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT WITH GRANT OPTION')")
                          .arg(QuoteLiteral(Grantee), QuoteLiteral(qualified("Mixed Case")))));
    // After the change the window has read the privileges again and taken them as the new starting
    // point, so nothing counts as edited any more.
    QVERIFY(!w->Modified());
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("SELECT")), cbGrayed); // not on the function

    // Revoke the grantee's SELECT row of the table, with CASCADE.
    kxtest::child<TkxListView>(w, "lstGrant")->clearSelection();
    // A row is told apart by grantee, privilege and object together, since the grantee now has a
    // SELECT row for the table and one for the view. Column 1 holds the grant option.
    int found = -1;
    for (int row = 0; row < kxtest::child<TkxListView>(w, "lstGrant")->ItemCount(); ++row)
        if (kxtest::child<TkxListView>(w, "lstGrant")->Caption(row) == Grantee && kxtest::child<TkxListView>(w, "lstGrant")->SubItem(row, 0) == QLatin1String("SELECT")
            && kxtest::child<TkxListView>(w, "lstGrant")->SubItem(row, 2).contains(QStringLiteral("Mixed Case")))
            found = row;
    QVERIFY(found >= 0);
    QCOMPARE(kxtest::child<TkxListView>(w, "lstGrant")->SubItem(found, 1), QStringLiteral("YES"));
    kxtest::child<TkxListView>(w, "lstGrant")->setItemSelected(found, true);
    // The extra value answers the option in the question, here CASCADE; the other revokes of this
    // file pass false.
    m_fx->presenter.answer(IDYES, {true});
    w->popRevokeClick();
    QVERIFY(loaded(w));
    QVERIFY(m_fx->messages().contains(QStringLiteral("権限を取り消しました。")));
    QVERIFY(!superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT')")
                           .arg(QuoteLiteral(Grantee), QuoteLiteral(qualified("Mixed Case")))));
    // Only the selected row may be revoked: the view's SELECT, granted in the same step, has to
    // remain.
    QVERIFY(superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT')")
                          .arg(QuoteLiteral(Grantee), QuoteLiteral(qualified("表")))));
    kxtest::closeWindow(w);
}

void TestGrantWindow::publicHasNoGrantOption()
{
    TfrmGrant *w = openWindow({{"Mixed Case", otTable}});
    QVERIFY(w);
    selectGrantee(w, QStringLiteral("public"));
    QVERIFY(kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledL(privilege("SELECT")));
    // PostgreSQL allows grant options to roles only, not to PUBLIC, so the right marks are off
    // while the left ones can be used.
    QVERIFY(!kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledR(privilege("SELECT")));
    w->FormActivate(); // a reload keeps them off
    QVERIFY(loaded(w));
    QVERIFY(!kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledR(privilege("SELECT")));
    // The counter-check: choosing a role switches the right marks on again, so they were off
    // because of PUBLIC and not because of the table.
    selectGrantee(w, Grantee);
    QVERIFY(kxtest::child<TkxCheckListBox>(w, "chkGrant")->ItemEnabledR(privilege("SELECT")));
    kxtest::closeWindow(w);
}

void TestGrantWindow::nothingChangedSaysSo()
{
    TfrmGrant *w = openWindow({{"Mixed Case", otTable}});
    QVERIFY(w);
    selectGrantee(w, Grantee);
    m_fx->presenter.answer(IDYES);
    w->Compile();
    QVERIFY(loaded(w));
    QVERIFY(m_fx->messages().contains(QStringLiteral("変更箇所が見つかりませんでした。")));
    // Even with the question answered by yes beforehand, a run without changes must not report a
    // grant.
    QVERIFY(!m_fx->messages().contains(QStringLiteral("権限を付与しました。")));
    kxtest::closeWindow(w);
}

void TestGrantWindow::refusedQuestionKeepsTheMarks()
{
    TfrmGrant *w = openWindow({{"Mixed Case", otTable}});
    QVERIFY(w);
    selectGrantee(w, Grantee);
    kxtest::child<TkxCheckListBox>(w, "chkGrant")->ToggleL(privilege("UPDATE"));
    m_fx->presenter.answer(IDNO);
    w->Compile();
    QVERIFY(loaded(w));
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("UPDATE")), cbChecked);
    QVERIFY(w->Modified());
    // Asked on the server as well, because the kept mark alone would not show whether a statement
    // had been sent.
    QVERIFY(!superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'UPDATE')")
                           .arg(QuoteLiteral(Grantee), QuoteLiteral(qualified("Mixed Case")))));
    kxtest::closeWindow(w);
}

// A dialog of the window's own giving the focus back keeps an unapplied
// mark; coming back from the connection window reads everything again.
void TestGrantWindow::onlyComingBackFromAnotherWindowReloads()
{
    TfrmGrant *w = openWindow({{"Mixed Case", otTable}});
    QVERIFY(w);
    // Widgets get the focus only in an active window, so without this the focus changes below
    // would not happen and the test would prove nothing.
    m_fx->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    selectGrantee(w, Grantee);
    kxtest::child<TkxListView>(w, "lstUser")->setFocus();
    // Taking the focus may itself start a read, which has to end before the mark is set or it
    // would wipe it.
    QVERIFY(loaded(w));
    // The unapplied mark serves as the probe: a reload puts back the state on the server, where
    // the grantee has no UPDATE, so the mark stays only as long as nothing is read again.
    kxtest::child<TkxCheckListBox>(w, "chkGrant")->ToggleL(privilege("UPDATE"));
    {
        QDialog dialog(w);
        dialog.setModal(true);
        QLineEdit edit(&dialog);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit.setFocus();
        dialog.close();
    }
    m_fx->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    kxtest::child<TkxListView>(w, "lstUser")->setFocus();
    // Looked at right after the focus came back, without waiting, so that a reload just started
    // would be noticed.
    QVERIFY(!w->Loading());
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("UPDATE")), cbChecked);
    // The window's own frame takes the focus for a moment when its tool bar
    // is clicked: that is no coming back either.
    auto *frame = qobject_cast<QWidget *>(w->parentWidget());
    QVERIFY(frame);
    // Four pixels below the upper edge, in the middle, so that the click lands on the frame and
    // not on the window inside it.
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(frame->width() / 2, 4));
    kxtest::child<TkxListView>(w, "lstUser")->setFocus();
    QVERIFY(!w->Loading());
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("UPDATE")), cbChecked);

    // The focus really leaves for the connection window's object list this time, so coming back
    // has to read again, and the unapplied mark is lost.
    kxtest::objectList(m_fx->form)->setFocus();
    kxtest::child<TkxListView>(w, "lstUser")->setFocus();
    QVERIFY(loaded(w));
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("UPDATE")), cbUnchecked);
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
}

// Opening and reading again queue behind another window's statement on the
// session: the call returns at once, other windows take typing, Escape in the
// window ends only its own read (it keeps what it showed), and once the
// session is free the window shows the grantees and the privileges.
void TestGrantWindow::readWaitsBehindAnotherWindow()
{
    // openWindow is not used because it waits for the read to end, and the read is to be watched
    // while it is stuck behind the held session.
    QVERIFY(kxtest::selectObjects(m_fx->form, {{"Mixed Case", otTable}}).isEmpty());
    TkxConnection &session = *m_fx->form->Session().Connection();
    QLineEdit other;
    other.show();
    QPointer<TfrmGrant> w;
    {
        kxtest::HeldSession held(session);
        w = qobject_cast<TfrmGrant *>(OpenToolWindow(m_fx->form, TToolWindow::Grant, {}));
        QVERIFY(w);
        // The gate still being closed shows that OpenToolWindow returned without waiting for the
        // session.
        QVERIFY(held.gate.closed());
        QVERIFY(w->Loading());
        QCOMPARE(kxtest::child<TkxListView>(w, "lstUser")->ItemCount(), 0);
        QVERIFY(kxtest::TypingArrives(&other));
        held.gate.open();
        QVERIFY(loaded(w));
        // The held statement has to have ended before this block destroys the object that holds
        // the session.
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    }
    // At least the owner's seven rows on the table.
    const int rows = kxtest::child<TkxListView>(w, "lstGrant")->ItemCount();
    // The exact number depends on what earlier tests left in the ACL, so only a lower bound is
    // checked and the number found becomes the measure for the later reads.
    QVERIFY(rows >= 7);
    // Serves both outcomes of the helper below: after Escape the window keeps its old contents,
    // after a full read it shows the same again, and neither may produce a message.
    const auto shown = [&] {
        QVERIFY(w);
        QVERIFY(granteeRow(w, Grantee) >= 0);
        QVERIFY(granteeRow(w, QStringLiteral("public")) >= 0);
        QCOMPARE(kxtest::child<TkxListView>(w, "lstGrant")->ItemCount(), rows);
        QVERIFY(m_fx->messages().isEmpty());
    };
    shown();
    kxtest::CheckLoadBehindHeldSession(
        session, [&] { w->FormActivate(); }, [&] { return w && w->Loading(); }, w, {&other}, shown, shown);
    kxtest::closeWindow(w);
}

// A grant and a revoke are sent behind another window's statement: the
// call returns at once, other windows take typing, Escape in the window
// undoes the statements and says nothing, else the change is made, said,
// and the privileges read again.
void TestGrantWindow::grantAndRevokeBehindAnotherWindow()
{
    TfrmGrant *opened = openWindow({{"Mixed Case", otTable}});
    QVERIFY(opened);
    QPointer<TfrmGrant> w = opened;
    TkxConnection &session = *m_fx->form->Session().Connection();
    QLineEdit other;
    other.show();
    // Asked through superScalar and not on the window's session, which is held while the
    // statements wait.
    const auto granted = [] {
        return superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'UPDATE')")
                             .arg(QuoteLiteral(Grantee), QuoteLiteral(qualified("Mixed Case"))));
    };
    // Counts the messages instead of looking for one, so a change reported twice fails as well.
    const auto said = [&](const QString &text) { return m_fx->messages().count(text); };
    const QString grant = QStringLiteral("権限を付与しました。");
    const QString revoke = QStringLiteral("権限を取り消しました。");
    const auto running = [&] { return w && w->Running(); };
    const auto settle = [&] { QVERIFY(loaded(w)); };

    kxtest::CheckLoadBehindHeldSession(
        session,
        [&] {
            selectGrantee(w, Grantee);
            // This action is performed for the run that is cancelled and for the one that goes
            // through. The mark may still be set the second time, and toggling it then would clear
            // it.
            if (kxtest::child<TkxCheckListBox>(w, "chkGrant")->StateL(privilege("UPDATE")) != cbChecked)
                kxtest::child<TkxCheckListBox>(w, "chkGrant")->ToggleL(privilege("UPDATE"));
            m_fx->presenter.answer(IDYES);
            w->Compile();
        },
        running, w, {&other},
        [&] {
            QVERIFY(!granted());
            QCOMPARE(said(grant), 0);
        },
        [&] {
            QVERIFY(granted());
            QCOMPARE(said(grant), 1);
        },
        settle);
    // A failed check inside the helper or a lambda leaves only that function, so the test has to
    // stop here itself before the revoke builds on a grant that was not made.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!w->Modified());

    kxtest::CheckLoadBehindHeldSession(
        session,
        [&] {
            // Repeated for each run: the selection is emptied and the row looked up anew, since
            // the list may have been refilled in the meantime. With one object in the window,
            // grantee and privilege identify the row.
            kxtest::child<TkxListView>(w, "lstGrant")->clearSelection();
            int found = -1;
            for (int row = 0; row < kxtest::child<TkxListView>(w, "lstGrant")->ItemCount(); ++row)
                if (kxtest::child<TkxListView>(w, "lstGrant")->Caption(row) == Grantee && kxtest::child<TkxListView>(w, "lstGrant")->SubItem(row, 0) == QLatin1String("UPDATE"))
                    found = row;
            QVERIFY(found >= 0);
            kxtest::child<TkxListView>(w, "lstGrant")->setItemSelected(found, true);
            m_fx->presenter.answer(IDYES, {false});
            w->popRevokeClick();
        },
        running, w, {&other},
        [&] {
            // After Escape the privilege must still be there and nothing may have been said; the
            // next lambda expects the opposite once the revoke has run.
            QVERIFY(granted());
            QCOMPARE(said(revoke), 0);
        },
        [&] {
            QVERIFY(!granted());
            QCOMPARE(said(revoke), 1);
        },
        settle);
    if (QTest::currentTestFailed())
        return;
    kxtest::closeWindow(w);
}

// An ordered-set aggregate is named by its argument types: GRANT and REVOKE
// take no ORDER BY.
void TestGrantWindow::orderedSetAggregate()
{
    TfrmGrant *w = openWindow({{"Agg \"o\"", otAggregate}});
    QVERIFY(w);
    // The signature lists the direct and the ordered argument one after the other, (numeric,
    // text), though the aggregate was declared as numeric ORDER BY text.
    const QString held = QStringLiteral("SELECT has_function_privilege(%1, %2, 'EXECUTE WITH GRANT OPTION')")
                             .arg(QuoteLiteral(Grantee),
                                  QuoteLiteral(qualified("Agg \"o\"") + QStringLiteral("(numeric, text)")));
    selectGrantee(w, Grantee);
    // The right mark brings the left one along, so a single toggle asks for EXECUTE with grant
    // option, which is what the query above tests.
    kxtest::child<TkxCheckListBox>(w, "chkGrant")->ToggleR(privilege("EXECUTE"));
    m_fx->presenter.answer(IDYES);
    w->Compile();
    QVERIFY(loaded(w));
    QCOMPARE(m_fx->messages().last(), QStringLiteral("権限を付与しました。"));
    QVERIFY(superTrue(held));

    auto *list = kxtest::child<TkxListView>(w, "lstGrant");
    list->clearSelection();
    // Sets every row explicitly, selected or not, so exactly the grantee's rows are revoked and
    // those of the owner and PUBLIC stay.
    for (int row = 0; row < list->ItemCount(); ++row)
        list->setItemSelected(row, list->Caption(row) == Grantee);
    m_fx->presenter.answer(IDYES, {false});
    w->popRevokeClick();
    QVERIFY(loaded(w));
    QCOMPARE(m_fx->messages().last(), QStringLiteral("権限を取り消しました。"));
    // The same query as after the grant, so both statements must have named the aggregate in a
    // form that the server accepts.
    QVERIFY(!superTrue(held));
    kxtest::closeWindow(w);
}

QTEST_MAIN(TestGrantWindow)
#include "tst_grantwindow.moc"
