// The connection selector of the statement statistics, table access and
// index adviser windows: a window moved to another connection shows that
// connection's data, names it in its caption and task tab, and closes with
// the connection it is on, not with the one it was opened on.
#include "analysis/analysiswindows.h"
#include "analysis/fadviser.h"
#include "analysis/fsqlcatch.h"
#include "analysis/fsqlcrud.h"
#include "browser/browsertestwindow.h"
#include "browser/connectioncombo.h"
#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"
#include "browser/toolwindowopener.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/recparam.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/logonwindow.h"
#include "support/child.h"
#include "support/towintasktab.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

namespace {
enum class Kind { Catch, Access, Adviser };

bool running(QWidget *w, Kind kind)
{
    if (kind == Kind::Adviser)
        return static_cast<TfrmIndexAdviser *>(w)->Running();
    return static_cast<TkxStatementListForm *>(w)->Running();
}
} // namespace

class tst_analysisselector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void selectorMovesTheWindow_data();
    void selectorMovesTheWindow();

private:
    void recordOtherStatement();
    template <class Shows> bool showsRecorded(QWidget *w, Kind k, Shows shows);

    QString m_otherDb;
};

// The statement only the second connection's database records.
void tst_analysisselector::recordOtherStatement()
{
    auto c = kxtest::openSuperConnection();
    c->Params().setValue(QStringLiteral("Database"), m_otherDb);
    c->Close();
    c->Open();
    c->ExecSQL(QStringLiteral("SELECT count(*) FROM kx_other_only WHERE a > 0"));
}

// The statement statistics are the whole server's, which another test
// program may reset meanwhile: until the window shows the other database's
// statement, it is recorded again and the window reloads (a few times).
template <class Shows> bool tst_analysisselector::showsRecorded(QWidget *w, Kind k, Shows shows)
{
    for (int attempt = 0; attempt < 5 && !shows(); ++attempt) {
        recordOtherStatement();
        static_cast<TkxStatementListForm *>(w)->Reload();
        if (!QTest::qWaitFor([&] { return !running(w, k); }, 30000))
            return false;
    }
    return shows();
}

void tst_analysisselector::initTestCase()
{
    EditorInitialize();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    // A database of this run's own whose table and recorded statement only
    // the second connection can show.
    m_otherDb = QStringLiteral("kx_anasel_%1").arg(QCoreApplication::applicationPid());
    kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS ") + m_otherDb);
    kxtest::execAsSuper(QStringLiteral("CREATE DATABASE ") + m_otherDb);
    auto c = kxtest::openSuperConnection();
    c->Params().setValue(QStringLiteral("Database"), m_otherDb);
    c->Close();
    c->Open();
    c->ExecSQL(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements;"
                              "CREATE TABLE public.kx_other_only (a int);"
                              "CREATE INDEX kx_other_only_a ON public.kx_other_only (a);"));
    recordOtherStatement();
}

void tst_analysisselector::cleanupTestCase()
{
    if (!m_otherDb.isEmpty())
        kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_otherDb));
}

void tst_analysisselector::selectorMovesTheWindow_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("title");
    QTest::newRow("statement statistics") << int(Kind::Catch) << int(TToolWindow::SQLCatch) << "SQLキャッチ";
    QTest::newRow("table access") << int(Kind::Access) << int(TToolWindow::SQLCRUD) << "テーブルアクセス表";
    QTest::newRow("index adviser") << int(Kind::Adviser) << int(TToolWindow::IndexAdviser) << "インデックスアドバイザ";
}

void tst_analysisselector::selectorMovesTheWindow()
{
    QFETCH(int, kind);
    QFETCH(int, tool);
    QFETCH(QString, title);
    const Kind k = Kind(kind);
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope{&presenter};
    BrowserTestWindow main;
    main.show();
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> first = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                     QStringLiteral("public"), p.superUser, p.superPassword, clYellow);
    QPointer<TfrmObject> other = kxtest::LogonWindow(p.host, QString::number(p.port), m_otherDb,
                                                     QStringLiteral("public"), p.superUser, p.superPassword, clAqua);
    QVERIFY(first && other);
    QPointer<QWidget> w = OpenToolWindow(first, TToolWindow(tool), {});
    QVERIFY(w);
    auto *form = qobject_cast<TkxForm *>(w);
    QVERIFY(form);
    QTRY_VERIFY_WITH_TIMEOUT(!running(w, k), 30000);
    // Its tool-bar buttons are all of the common width at least.
    auto *bar = w->findChild<QToolBar *>(QStringLiteral("tolCmd"));
    QVERIFY(bar);
    for (QAction *action : bar->actions())
        QTRY_VERIFY_WITH_TIMEOUT(bar->widgetForAction(action)->width() >= 78, 30000);

    // The selector lists both connections and shows the window's own.
    auto *combo = w->findChild<QComboBox *>(QStringLiteral("cmbDBName"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), GetItemIndexHasSessionID(combo, first->SessionID()));
    const QString otherText = k == Kind::Adviser ? ConnectionIdentityText(*other->Session().Connection(), 2)
                                                 : other->IdentityText();
    const int index = GetItemIndexHasSessionID(combo, other->SessionID());
    QCOMPARE(combo->itemText(index), otherText);

    combo->setCurrentIndex(index);
    emit combo->activated(index);
    QCOMPARE(form->OwnerForm(), other.data());
    QCOMPARE(w->windowTitle(), title + QStringLiteral(" - ") + other->IdentityText());
    QCOMPARE(kxtest::taskTabText(form->FormID()),
             TaskTabCaption(ConnectionIdentityText(*other->Session().Connection(), 0, true)));
    QCOMPARE(combo->toolTip(), otherText);

    // What the window shows is the other database's.
    switch (k) {
    case Kind::Catch: {
        QTRY_VERIFY_WITH_TIMEOUT(!running(w, k), 30000);
        QTreeWidget *list = static_cast<TfrmSQLCatch *>(form)->List();
        QVERIFY(showsRecorded(w, k, [list] {
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(5).contains(QStringLiteral("kx_other_only")))
                    return true;
            return false;
        }));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            QCOMPARE(list->topLevelItem(i)->text(1), m_otherDb);
        break;
    }
    case Kind::Access: {
        auto *access = static_cast<TfrmSQLCRUD *>(form);
        QTRY_VERIFY_WITH_TIMEOUT(!running(w, k), 30000);
        QCOMPARE(kxtest::child<QListWidget>(access, "lstTable")->count(), 2); // "*" and the one table
        QCOMPARE(kxtest::child<QListWidget>(access, "lstTable")->item(1)->text(), QStringLiteral("kx_other_only"));
        access->Reload();
        QTRY_VERIFY_WITH_TIMEOUT(!running(w, k), 30000);
        QVERIFY(showsRecorded(w, k, [access] { return access->List()->topLevelItemCount() > 0; }));
        QCOMPARE(access->List()->topLevelItem(0)->text(0), QStringLiteral("kx_other_only"));
        break;
    }
    case Kind::Adviser: {
        auto *adviser = static_cast<TfrmIndexAdviser *>(form);
        AppOption.SQLBuf = 0; // no statement history written
        adviser->SetStatement(QStringLiteral("SELECT * FROM kx_other_only WHERE a = 1"));
        adviser->actExecExecute();
        QTRY_VERIFY_WITH_TIMEOUT(!running(w, k), 30000);
        QCOMPARE(kxtest::child<QTreeWidget>(adviser, "lstIndex")->topLevelItemCount(), 1);
        QCOMPARE(kxtest::child<QTreeWidget>(adviser, "lstIndex")->topLevelItem(0)->child(0)->text(0), QStringLiteral("kx_other_only_a"));
        break;
    }
    }
    QVERIFY2(presenter.messages.isEmpty(), qPrintable(presenter.messages.value(0).text));

    // The connection it was opened on goes: the window stays, on the other.
    first->close();
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 1, 30000);
    QVERIFY(w);
    QCOMPARE(combo->currentIndex(), 0);
    // Its own connection goes: so does the window.
    other->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QVERIFY(presenter.messages.isEmpty());
}

QTEST_MAIN(tst_analysisselector)
#include "tst_analysisselector.moc"
