// The tablespace window offscreen on the test cluster: a tablespace with a
// hostile name created in a temporary folder with a group-role owner, its
// options and grants, a relocation that keeps them, the stored-objects page,
// a move and the drop of a tablespace that still holds a table.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "controls/frmddlexec.h"
#include "controls/kxchecklistbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/uihelpers.h"
#include "editor/editorutils.h"
#include "frames/definitionrun.h"
#include "objects/frmmovetbs.h"
#include "objects/frmtbs.h"
#include "objects/objectswindows.h"
#include "objects/tablespacestatements.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"
#include "support/tctlprobe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>


namespace {

// The stored-object list of the window's own page: the source page's frame
// has a list of the same name.
TkxListView *storedObjects(const QObject *w)
{
    return kxtest::child<TkxListView>(kxtest::child<QWidget>(w, "tabContents"), "lstObject");
}

const QString Space = QStringLiteral("tst_tbswin Mixed \"q\" 表");
const QString Group = QStringLiteral("tst_tbswin select");
const QString Grantee = QStringLiteral("tst_tbswin G r");
const QString Schema = QStringLiteral("tst_tbswin a.b");
const QString HeldSpace = QStringLiteral("tst_tbswin held");

// The window once its command and its load have ended (null when it closed
// meanwhile).
TfrmTBS *loaded(TfrmTBS *w)
{
    return kxtest::waitWhile(
        w, [](const TfrmTBS &t) { return t.CommandRunning() || CompileHistoryReading(t) || t.DefineLoading(); });
}

int roleRow(TkxCheckListBox *list, const QString &role)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == role)
            return i;
    return -1;
}

} // namespace

class TestTablespaceWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void createRelocateAndDrop();
    void refusedCreateEndsTheRun();
    void storedObjectsDropAndEscape();
    void loadWaitsBehindAnotherWindow();
    void ordinaryUserSeesNoTotal();
    void storedObjectCommandsBehindAnotherWindow();

private:
    std::unique_ptr<kxtest::WindowFixture<kxtest::DefinitionSession>> m_fx;
    QTemporaryDir m_first;
    QTemporaryDir m_second;
    QTemporaryDir m_third;
};

void TestTablespaceWindow::initTestCase()
{
    EditorInitialize();
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    QVERIFY(kxtest::giveFolderToServer(m_first.path()));
    QVERIFY(kxtest::giveFolderToServer(m_second.path()));
    QVERIFY(kxtest::giveFolderToServer(m_third.path()));
    kxtest::dropScratchSchema(Schema);
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;"
                                       "CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN; CREATE SCHEMA %3;")
                            .arg(QuoteName(Group), QuoteName(Grantee), QuoteName(Schema)));
}

void TestTablespaceWindow::cleanupTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    kxtest::dropScratchSchema(Schema);
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(HeldSpace)));
    kxtest::execAsSuper(
        QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;").arg(QuoteName(Group), QuoteName(Grantee)));
}

void TestTablespaceWindow::init()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    m_fx = std::make_unique<kxtest::WindowFixture<kxtest::DefinitionSession>>();
    m_fx->superLogon();
    QVERIFY(m_fx->form);
}

void TestTablespaceWindow::cleanup()
{
    m_fx.reset();
}

void TestTablespaceWindow::createRelocateAndDrop()
{
    auto *w = loaded(new TfrmTBS(m_fx->form, QString(), omDefine));
    QVERIFY(w);
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtDir")->text(), QStringLiteral("/"));
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbOwner")->currentText(), kxtest::dbParams().superUser);
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    QVERIFY(!pagObject->isTabVisible(2));

    // A name without a directory is refused.
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(Space);
    kxtest::child<TkxStrEdit>(w, "txtDir")->setText(QString());
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(m_fx->messages().last(), QStringLiteral("ディレクトリを入力して下さい。"));

    // A group role owns it; options that are and are not plain numbers.
    kxtest::child<TkxStrEdit>(w, "txtDir")->setText(m_first.path());
    SelectComboItem(kxtest::child<TkxComboBox>(w, "cmbOwner"), Group);
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbOwner")->currentText(), Group);
    kxtest::child<TkxStringGrid>(w, "grdTbsOption")->setCells(1, 1, QStringLiteral("1.1"));
    kxtest::child<TkxStringGrid>(w, "grdTbsOption")->setCells(1, 2, QStringLiteral("1e0"));
    const int role = roleRow(kxtest::child<TkxCheckListBox>(w, "chkRole"), Grantee);
    QVERIFY(role >= 0);
    kxtest::child<TkxCheckListBox>(w, "chkRole")->ToggleR(role);
    w->Compile();
    QVERIFY(loaded(w));
    QVERIFY(!w->IsNew());
    // Every statement went through the execution dialog, the CREATE among them.
    const QList<TfrmDDLExec::TBlockResult> blocks = TfrmDDLExec::BlockResults();
    QVERIFY(blocks.size() >= 3);
    for (const TfrmDDLExec::TBlockResult &block : blocks)
        QVERIFY2(block.Error.isNull(), qPrintable(block.Error));
    TkxTablespaceDefinition def;
    QVERIFY(ReadTablespace(m_fx->form->Session(), Space, def));
    QCOMPARE(def.Owner, Group);
    QCOMPARE(def.Options, (QStringList{"1.1", "1e0"}));
    QCOMPARE(TablespaceGrantOf(def.Grants, Grantee), (TkxTablespaceGrant{Grantee, true, true}));
    QCOMPARE(kxtest::child<TkxCheckListBox>(w, "chkRole")->CheckedR(role), true);

    // The script holds the stored options.
    const QStringList script = BuildObjectScript(*m_fx->form, TkxScriptRequest{otTablespace, {}, Space});
    QVERIFY2(script.join('\n').contains("seq_page_cost = '1e0'"), qPrintable(script.join('\n')));

    // A relocation is always shown first and keeps options, grants and comment.
    kxtest::execAsSuper(QStringLiteral("COMMENT ON TABLESPACE %1 IS 'kept'").arg(QuoteName(Space)));
    w->Reload();
    QVERIFY(loaded(w));
    AppOption.ShowDDL = false;
    m_fx->previews.clear();
    kxtest::child<TkxStrEdit>(w, "txtDir")->setText(m_second.path());
    w->Compile();
    QVERIFY(loaded(w));
    QCOMPARE(m_fx->previews.size(), 1);
    const QString shown = m_fx->previews.first().join('\n');
    QVERIFY2(shown.startsWith("DROP TABLESPACE"), qPrintable(shown));
    QVERIFY2(shown.contains("GRANT CREATE ON TABLESPACE") && shown.contains("COMMENT ON TABLESPACE"), qPrintable(shown));
    QVERIFY(ReadTablespace(m_fx->form->Session(), Space, def));
    QCOMPARE(def.Location, m_second.path());
    QCOMPARE(def.Options, (QStringList{"1.1", "1e0"}));
    QCOMPARE(def.Comment, QStringLiteral("kept"));
    QCOMPARE(TablespaceGrantOf(def.Grants, Grantee), (TkxTablespaceGrant{Grantee, true, true}));

    // Stored objects: a table of the tablespace and its TOAST relations.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1.\"Mixed Case\" (a text) TABLESPACE %2;"
                                       "CREATE VIEW %1.v AS SELECT 1 AS a;")
                            .arg(QuoteName(Schema), QuoteName(Space)));
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentIndex(2);
    QVERIFY(loaded(w));
    QCOMPARE(pagObject->currentWidget(), kxtest::child<QWidget>(w, "tabContents"));
    QCOMPARE(storedObjects(w)->ItemCount(), 3);
    // The total follows the list.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::child<QLabel>(w, "lblAllUseSize")->text().isEmpty(), 30000);
    QVERIFY(kxtest::child<QLabel>(w, "lblAllUseSize")->text() != QStringLiteral("(非表示)"));

    // Same target: refused with the two-line message.
    {
        TkxModalRunnerScope runner([this](QDialog &d) {
            auto &dialog = static_cast<TfrmMoveTBS &>(d);
            kxtest::child<QComboBox>(&dialog, "cmbTarget")->setCurrentText(Space);
            kxtest::child<QCheckBox>(&dialog, "chkTable")->setChecked(true);
            return int(QDialog::Accepted);
        });
        w->actMoveTBSExecute();
        QVERIFY(loaded(w));
    }
    QCOMPARE(m_fx->messages().last(),
             QStringLiteral("移動元と移動先が同じです。\n別のテーブルスペースを選択してください。"));

    // The tablespace still holds the table: the server's error is shown and the window stays.
    m_fx->presenter.answer(IDYES);
    w->actDeleteExecute();
    // The DROP is sent without a local wait.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Deleting(), 30000);
    QVERIFY(ReadTablespace(m_fx->form->Session(), Space, def));
    QCOMPARE(m_fx->presenter.messages.last().icon, TkxMessageIcon::Stop);

    // Moving the tables away empties it.
    {
        TkxModalRunnerScope runner([](QDialog &d) {
            auto &dialog = static_cast<TfrmMoveTBS &>(d);
            kxtest::child<QComboBox>(&dialog, "cmbTarget")->setCurrentText(QStringLiteral("pg_default"));
            kxtest::child<QCheckBox>(&dialog, "chkTable")->setChecked(true);
            kxtest::child<QCheckBox>(&dialog, "chkIndex")->setChecked(true);
            return int(QDialog::Accepted);
        });
        w->actMoveTBSExecute();
        QVERIFY(loaded(w));
    }
    QCOMPARE(m_fx->messages().last(), QStringLiteral("オブジェクトを移動しました。"));
    QCOMPARE(storedObjects(w)->ItemCount(), 0);
    m_fx->presenter.answer(IDYES);
    const QPointer<TfrmTBS> deleted(w);
    w->actDeleteExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!deleted || !deleted->Deleting(), 30000);
    QVERIFY(!ReadTablespace(m_fx->form->Session(), Space, def));
    QCOMPARE(m_fx->messages().last(), QStringLiteral("オブジェクトが削除されました。"));
}

// A CREATE the server refuses ends the run in the execution dialog: its
// error in the log, nothing left to continue, no tablespace, the window new.
void TestTablespaceWindow::refusedCreateEndsTheRun()
{
    QPointer<TfrmDDLExec> dialog;
    const kxtest::WhenShown<TfrmDDLExec> shown([&dialog](TfrmDDLExec &d) { dialog = &d; });
    const auto closeDialog = qScopeGuard([&dialog] {
        if (dialog)
            dialog->close();
    });
    auto *w = loaded(new TfrmTBS(m_fx->form, QString(), omDefine));
    QVERIFY(w);
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(Space);
    kxtest::child<TkxStrEdit>(w, "txtDir")->setText(m_first.path() + QStringLiteral("/missing"));
    const int role = roleRow(kxtest::child<TkxCheckListBox>(w, "chkRole"), Grantee);
    QVERIFY(role >= 0);
    kxtest::child<TkxCheckListBox>(w, "chkRole")->ToggleR(role);
    w->Compile();
    QVERIFY(loaded(w));
    QVERIFY(dialog);
    QVERIFY(kxtest::memoLines(dialog, QStringLiteral("txtLog")).contains(QStringLiteral("《エラー》")));
    QVERIFY(!kxtest::child<QPushButton>(dialog, "btnOK")->isEnabled());
    QCOMPARE(TfrmDDLExec::BlockResults().size(), 1);
    TkxTablespaceDefinition def;
    QVERIFY(!ReadTablespace(m_fx->form->Session(), Space, def));
    QVERIFY(w->IsNew());
    kxtest::closeWindow(w);
}

// Drops from the default tablespace's page: a view has no DROP of its own
// there, so it stays selected and is counted; a table goes with CASCADE.
void TestTablespaceWindow::storedObjectsDropAndEscape()
{
    // Enough tables of its own that the Escape below always stops the list
    // short, whatever other tests hold in the database meanwhile.
    QString fill;
    for (int i = 0; i < 150; ++i)
        fill += QStringLiteral("CREATE TABLE %1.\"fill %2\" (a int);").arg(QuoteName(Schema)).arg(i);
    kxtest::execAsSuper(fill + QStringLiteral("CREATE TABLE %1.\"Drop Me\" (a int); CREATE VIEW %1.\"Keep View\" AS "
                                              "SELECT * FROM %1.\"Drop Me\";")
                                   .arg(QuoteName(Schema)));
    auto *w = loaded(new TfrmTBS(m_fx->form, QStringLiteral("pg_default"), omDefine));
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentIndex(2);
    QVERIFY(loaded(w));
    const int all = storedObjects(w)->ItemCount();
    QVERIFY(all > 150);
    int table = -1, view = -1;
    for (int r = 0; r < storedObjects(w)->ItemCount(); ++r) {
        if (storedObjects(w)->SubItem(r, 1) != Schema)
            continue;
        if (storedObjects(w)->Caption(r) == QLatin1String("Drop Me"))
            table = r;
        if (storedObjects(w)->Caption(r) == QLatin1String("Keep View"))
            view = r;
    }
    QVERIFY(table >= 0 && view >= 0);
    storedObjects(w)->clearSelection();
    storedObjects(w)->setItemSelected(table, true);
    storedObjects(w)->setItemSelected(view, true);
    AppOption.DelErr = true;
    m_fx->presenter.answer(IDYES, {true, true}); // ignore errors, CASCADE
    w->actDelObjectExecute();
    QVERIFY(loaded(w));
    QCOMPARE(m_fx->messages().last(), QStringLiteral("1 件のオブジェクトを削除できませんでした。"));
    QCOMPARE(storedObjects(w)->SelCount(), 1);
    QCOMPARE(storedObjects(w)->Caption(storedObjects(w)->Selected()), QStringLiteral("Keep View"));
    // CASCADE took the view on the table along.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON "
                                                "n.oid = c.relnamespace WHERE n.nspname = %1 AND c.relname IN "
                                                "('Drop Me', 'Keep View')")
                                     .arg(QuoteLiteral(Schema))),
             QStringLiteral("0"));

    // The page read again: Escape pressed once the list's first row is in
    // (the statement has returned) leaves what was read so far.
    m_fx->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    bool posted = false;
    const QMetaObject::Connection pressEscape =
        connect(storedObjects(w)->model(), &QAbstractItemModel::rowsInserted, this, [&posted] {
            if (!std::exchange(posted, true))
                QCoreApplication::postEvent(QApplication::activeWindow(),
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
    w->LoadContents();
    QVERIFY(loaded(w));
    disconnect(pressEscape);
    QVERIFY(posted);
    QVERIFY(storedObjects(w)->ItemCount() < all - 1);
    qint64 shown = 0;
    for (int r = 0; r < storedObjects(w)->ItemCount(); ++r)
        shown += storedObjects(w)->SubItem(r, 3).remove(QLatin1Char(',')).trimmed().toLongLong();
    QCOMPARE(kxtest::child<QLabel>(w, "lblSelfUseSize")->text().remove(QLatin1Char(',')).trimmed().toLongLong(), shown);
}

void TestTablespaceWindow::ordinaryUserSeesNoTotal()
{
    TfrmObject *user = kxtest::logon();
    QVERIFY(user);
    auto *w = loaded(new TfrmTBS(user, QStringLiteral("pg_default"), omDefine));
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentIndex(2);
    QVERIFY(loaded(w));
    QCOMPARE(kxtest::child<QLabel>(w, "lblAllUseSize")->text(), QStringLiteral("(非表示)"));
    QVERIFY(storedObjects(w)->ItemCount() > 0);
}

// The window's load (its stored objects with it) queues behind another
// window's statement on the session: opening and reloading return at once,
// other windows take typing, Escape in the window ends only its own read (it
// keeps what it showed), and once the session is free the window shows the
// tablespace and its objects.
void TestTablespaceWindow::loadWaitsBehindAnotherWindow()
{
    TkxConnection &session = *m_fx->form->Session().Connection();
    QLineEdit other;
    other.show();
    QPointer<TfrmTBS> w;
    {
        kxtest::HeldSession held(session);
        w = new TfrmTBS(m_fx->form, QStringLiteral("pg_default"), omDefine);
        QVERIFY(held.gate.closed());
        QVERIFY(w->DefineLoading());
        QVERIFY(kxtest::TypingArrives(&other));
        held.gate.open();
        QVERIFY(loaded(w));
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    }
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbOwner")->currentText(), kxtest::dbParams().superUser);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentIndex(2);
    QVERIFY(loaded(w));
    QVERIFY(storedObjects(w)->ItemCount() > 0);
    // Tests running beside this one make and drop tables in the default
    // tablespace, so its objects are counted only as being there.
    const auto shown = [&] {
        QVERIFY(w);
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbOwner")->currentText(), kxtest::dbParams().superUser);
        QVERIFY(storedObjects(w)->ItemCount() > 0);
        QVERIFY(!w->Modified());
        QVERIFY(m_fx->messages().isEmpty());
    };
    kxtest::CheckLoadBehindHeldSession(
        session, [&] { w->Reload(); }, [&] { return w && w->DefineLoading(); }, w, {&other},
        shown, shown);
}

// The stored objects' drop and move are sent behind another window's
// statement: each call returns at once, other windows take typing, Escape in
// the window stops it with the objects where they were, else they are
// dropped or moved and the window says so.
void TestTablespaceWindow::storedObjectCommandsBehindAnotherWindow()
{
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(HeldSpace)));
    kxtest::execAsSuper(
        QStringLiteral("CREATE TABLESPACE %1 LOCATION %2").arg(QuoteName(HeldSpace), QuoteLiteral(m_third.path())));
    const auto tablespaceDrop = qScopeGuard([] {
        kxtest::execAsSuper(
            QStringLiteral("DROP TABLE IF EXISTS %1.\"Held Drop\", %1.\"Held Move\"").arg(QuoteName(Schema)));
        kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(HeldSpace)));
    });
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1.\"Held Drop\" (a int) TABLESPACE %2;"
                                       "CREATE TABLE %1.\"Held Move\" (a int) TABLESPACE %2;")
                            .arg(QuoteName(Schema), QuoteName(HeldSpace)));
    const auto inSpace = [](const QString &table) {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                                  "c.relnamespace JOIN pg_tablespace t ON t.oid = c.reltablespace "
                                                  "WHERE n.nspname = %1 AND c.relname = %2 AND t.spcname = %3")
                                       .arg(QuoteLiteral(Schema), QuoteLiteral(table), QuoteLiteral(HeldSpace)))
               == QLatin1String("1");
    };
    QPointer<TfrmTBS> w = loaded(new TfrmTBS(m_fx->form, HeldSpace, omDefine));
    QVERIFY(w);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentIndex(2);
    QVERIFY(loaded(w));
    const auto listed = [&](const QString &table) {
        for (int r = 0; r < storedObjects(w)->ItemCount(); ++r)
            if (storedObjects(w)->Caption(r) == table)
                return r;
        return -1;
    };
    QVERIFY(listed(QStringLiteral("Held Drop")) >= 0);
    TkxConnection &session = *m_fx->form->Session().Connection();
    QLineEdit other;
    other.show();
    const auto running = [&] { return w && w->CommandRunning(); };
    const auto settle = [&] { QVERIFY(loaded(w)); };

    AppOption.DelErr = false;
    kxtest::CheckLoadBehindHeldSession(
        session,
        [&] {
            storedObjects(w)->clearSelection();
            storedObjects(w)->setItemSelected(listed(QStringLiteral("Held Drop")), true);
            m_fx->presenter.answer(IDYES, {false, false});
            w->actDelObjectExecute();
        },
        running, w, {&other},
        [&] {
            QVERIFY(inSpace(QStringLiteral("Held Drop")));
            QVERIFY(listed(QStringLiteral("Held Drop")) >= 0);
            QCOMPARE(m_fx->messages().last(), QStringLiteral("1 件のオブジェクトを削除できませんでした。"));
        },
        [&] {
            QVERIFY(!inSpace(QStringLiteral("Held Drop")));
            QCOMPARE(listed(QStringLiteral("Held Drop")), -1);
            QCOMPARE(m_fx->messages().last(), QStringLiteral("オブジェクトが削除されました。"));
        },
        settle);
    if (QTest::currentTestFailed())
        return;

    // The move: the list of tablespaces is read first, then the move is
    // sent; the session is held again once the dialog has been answered.
    for (const bool escape : {true, false}) {
        std::optional<kxtest::HeldSession> held;
        TkxModalRunnerScope runner([&](QDialog &d) {
            auto &dialog = static_cast<TfrmMoveTBS &>(d);
            kxtest::child<QComboBox>(&dialog, "cmbTarget")->setCurrentText(QStringLiteral("pg_default"));
            kxtest::child<QCheckBox>(&dialog, "chkTable")->setChecked(true);
            held.emplace(session);
            return int(QDialog::Accepted);
        });
        {
            kxtest::HeldSession listHeld(session);
            w->actMoveTBSExecute();
            QVERIFY(listHeld.gate.closed());
            QVERIFY(running());
            QVERIFY(kxtest::TypingArrives(&other));
            listHeld.gate.open();
            QTRY_VERIFY_WITH_TIMEOUT(held.has_value(), kxtest::WaitLimitMs);
            QTRY_VERIFY_WITH_TIMEOUT(listHeld.ended(), kxtest::WaitLimitMs);
        }
        QVERIFY(held->gate.closed());
        QVERIFY(running());
        QVERIFY(kxtest::TypingArrives(&other));
        if (escape) {
            QTest::keyClick(w, Qt::Key_Escape);
            QVERIFY(kxtest::WaitWhile(running));
            QVERIFY(held->gate.closed());
            QVERIFY(inSpace(QStringLiteral("Held Move")));
            QVERIFY(m_fx->messages().last() != QStringLiteral("オブジェクトを移動しました。"));
            held->gate.open();
        } else {
            held->gate.open();
            QVERIFY(loaded(w));
            QVERIFY(!inSpace(QStringLiteral("Held Move")));
            QCOMPARE(m_fx->messages().last(), QStringLiteral("オブジェクトを移動しました。"));
            QCOMPARE(storedObjects(w)->ItemCount(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(held->ended(), kxtest::WaitLimitMs);
        QVERIFY(loaded(w));
    }
    kxtest::closeWindow(w);
}

QTEST_MAIN(TestTablespaceWindow)
#include "tst_tablespacewindow.moc"
