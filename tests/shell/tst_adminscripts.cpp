// The script output of the administration lists (the user list's login
// users, group roles and schemas, the tablespace list and the database-link
// list) on the test cluster, under the script options that shape its files:
// one file or a file per object, a folder per kind, grants in the script, in
// a folder or collected, files replaced or appended to, and the output
// encoding. Every byte of every file written is held in a golden record
// (data/adminscripts.txt; KX_WRITE_GOLDEN=1 writes it). The output reads
// behind another window's statement without waiting for it.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/linkcatalog.h"

#include "admin/adminwindows.h"
#include "admin/frmdblinklist.h"
#include "admin/fstorage.h"
#include "admin/fuserlist.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxlistview.h"
#include "core/encodings.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "frames/adminloops.h"
#include "objects/objectswindows.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"

#include <QAction>
#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString User1 = QStringLiteral("tst_adminscripts U\"1\" 表");
const QString User2 = QStringLiteral("tst_adminscripts u2");
const QString Role = QStringLiteral("tst_adminscripts R 日本");
const QString Schema1 = QStringLiteral("tst_adminscripts S\"1\"");
const QString Schema2 = QStringLiteral("tst_adminscripts s2");
const QString Space = QStringLiteral("tst_adminscripts T \"s\" 表");
const QString LinkSchema = QStringLiteral("tst_adminscripts links");
const QString Link = QStringLiteral("Far a\"b 表");

enum class TList { Users, Roles, Schemas, Tablespaces, Links };

// Drops what the test makes (a tablespace on its own: not in a transaction).
void cleanUp()
{
    kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning;"
                                       "DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;"
                                       "DROP SCHEMA IF EXISTS %3 CASCADE;")
                            .arg(QuoteName(Schema1), QuoteName(Schema2), QuoteName(LinkSchema)));
    kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(Space)));
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS %3;")
                            .arg(QuoteName(User1), QuoteName(User2), QuoteName(Role)));
}

// A file's bytes as lines of text, split after each line feed: printable
// ASCII as it is, every other byte (and the backslash) as \xNN.
QStringList byteLines(const QByteArray &bytes)
{
    QStringList lines;
    QString line;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f && b != '\\')
            line += QLatin1Char(c);
        else
            line += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        if (b == '\n') {
            lines << line;
            line.clear();
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Every file under `folder`, by its path there, with its bytes; the texts
// that differ from one cluster or run to the next (the tablespace's folder,
// the test users' names) are put as markers in the file's encoding.
QStringList folderRecord(const QString &folder, const QList<QPair<QString, QString>> &markers, int encoding)
{
    QStringList paths;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        paths << QDir(folder).relativeFilePath(it.next());
    paths.sort();
    const TkxEncoding code = TkxEncoding::fromOption(encoding);
    QStringList record;
    for (const QString &path : std::as_const(paths)) {
        QFile file(QDir(folder).filePath(path));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("cannot read ") + path};
        QByteArray bytes = file.readAll();
        for (const auto &[text, marker] : markers)
            bytes.replace(code.encode(text), code.encode(marker));
        record << QStringLiteral("== ") + path << byteLines(bytes);
    }
    return record;
}

struct TVariant
{
    bool oneScript = false;
    bool dir = false;
    bool sameName = true;
    bool grant = false;
    int grantMode = 0;
    int encoding = 2;
    int runs = 1;          // a second run writes over or after the first
    QByteArray seed;       // one-file mode: what the file holds before
};

} // namespace

Q_DECLARE_METATYPE(TList)
Q_DECLARE_METATYPE(TVariant)

class tst_adminscripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void outputIsTheRecord_data();
    void outputIsTheRecord();
    void outputBehindAHeldSession_data();
    void outputBehindAHeldSession();

private:
    // The list window of `list`, loaded, with the test's items selected; its
    // list in `view`.
    TkxAdminForm *openList(TList list, TkxListView *&view);
    // Starts the list's script output into `out` (a folder, or the file of
    // one-file mode); false when the window has no script command.
    bool startScript(TkxAdminForm *w, const QString &out);
    // ... and waits for its end.
    bool runScript(TkxAdminForm *w, const QString &out);
    // The record of the files under `folder`, written in that encoding.
    QStringList outputRecord(const QString &folder, int encoding) const;

    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<kxtest::SavedOptions> m_options;
    QTemporaryDir m_space;
};

void tst_adminscripts::initTestCase()
{
    RegisterAdminWindows();
    RegisterObjectsWindows();
    KX_REQUIRE_DB();
    QVERIFY(kxtest::giveFolderToServer(m_space.path()));
    const QString user = kxtest::dbParams().user;
    cleanUp();
    kxtest::execAsSuper(
        QStringLiteral("CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 LOGIN CREATEDB; CREATE ROLE %3 LOGIN IN ROLE %1;"
                       "COMMENT ON ROLE %2 IS 'the first ''user''';"
                       "CREATE SCHEMA %4 AUTHORIZATION %2; CREATE SCHEMA %5;"
                       "GRANT USAGE ON SCHEMA %4 TO %1; GRANT CREATE, USAGE ON SCHEMA %5 TO %3;"
                       "CREATE TABLE %4.\"T a\" (a int); GRANT SELECT, UPDATE ON %4.\"T a\" TO %1;"
                       "GRANT INSERT ON %4.\"T a\" TO %3 WITH GRANT OPTION;"
                       "CREATE FUNCTION %5.f(a integer, b text) RETURNS int LANGUAGE sql AS 'SELECT 1';"
                       "REVOKE ALL ON FUNCTION %5.f(integer, text) FROM PUBLIC;"
                       "GRANT EXECUTE ON FUNCTION %5.f(integer, text) TO %1;")
            .arg(QuoteName(Role), QuoteName(User1), QuoteName(User2), QuoteName(Schema1), QuoteName(Schema2)));
    kxtest::execAsSuper(
        QStringLiteral("CREATE TABLESPACE %1 LOCATION %2").arg(QuoteName(Space), QuoteLiteral(m_space.path())));
    kxtest::execAsSuper(QStringLiteral("GRANT CREATE ON TABLESPACE %1 TO %2 WITH GRANT OPTION;"
                                       "COMMENT ON TABLESPACE %1 IS 'space';")
                            .arg(QuoteName(Space), QuoteName(Role)));
    // A stand-in for the server variant's link catalog, first on the links
    // user's search path: two links of one name (public and private) and one
    // of the other kind.
    kxtest::execAsSuper(
        QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION %2; SET ROLE %2;").arg(QuoteName(LinkSchema), QuoteName(user))
        + kxtest::StandInLinkCatalogSQL(
            LinkSchema, {{9101, Link, true, 1, QStringLiteral("pub 'u'"), QStringLiteral("host=h1 dbname=\"d 1\"")},
                         {9102, Link, false, 1, QStringLiteral("priv"), QStringLiteral("host=h2")},
                         {9103, QStringLiteral("oci"), false, 0, QStringLiteral("u"), QStringLiteral("//h3/o")}})
        + QStringLiteral("RESET ROLE;"));
}

void tst_adminscripts::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        cleanUp();
}

void tst_adminscripts::init()
{
    KX_REQUIRE_DB();
    m_options = std::make_unique<kxtest::SavedOptions>();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
}

void tst_adminscripts::cleanup()
{
    m_fx.reset();
    m_options.reset();
}

TkxAdminForm *tst_adminscripts::openList(TList list, TkxListView *&view)
{
    QStringList items;
    TkxAdminForm *w = nullptr;
    switch (list) {
    case TList::Users:
    case TList::Roles:
    case TList::Schemas: {
        if (!m_fx->superLogon())
            return nullptr;
        auto *users = qobject_cast<TfrmUserList *>(OpenToolWindow(m_fx->form, TToolWindow::UserList, {}));
        if (!kxtest::waitLoaded(users))
            return nullptr;
        const int page = list == TList::Users ? 0 : list == TList::Roles ? 1 : 2;
        kxtest::child<QTabWidget>(users, "pagUsrList")->setCurrentIndex(page);
        w = kxtest::waitLoaded(users);
        items = list == TList::Users ? QStringList{User1, User2}
                : list == TList::Roles ? QStringList{Role}
                                       : QStringList{Schema1, Schema2};
        break;
    }
    case TList::Tablespaces:
        if (!m_fx->superLogon())
            return nullptr;
        w = kxtest::waitLoaded(qobject_cast<TfrmStorage *>(OpenToolWindow(m_fx->form, TToolWindow::Storage, {})));
        items = QStringList{Space};
        break;
    case TList::Links: {
        if (!m_fx->logon(LinkSchema))
            return nullptr;
        m_fx->form->Session().SetAdvancedServer(true);
        auto *links =
            kxtest::waitLoaded(qobject_cast<TfrmDBLinkList *>(OpenToolWindow(m_fx->form, TToolWindow::DBLink, {})));
        if (!links)
            return nullptr;
        kxtest::child<QTabWidget>(links, "pagDBLinkList")->setCurrentWidget(kxtest::child<QWidget>(links, "tabLibpq"));
        w = kxtest::waitLoaded(links);
        items = QStringList{Link};
        break;
    }
    }
    if (!w)
        return nullptr;
    view = w->findChild<TkxListView *>();
    if (!view)
        return nullptr;
    int selected = 0;
    for (int r = 0; r < view->ItemCount(); ++r) {
        view->setItemSelected(r, items.contains(view->Caption(r)));
        selected += items.contains(view->Caption(r)) ? 1 : 0;
    }
    return selected >= items.size() ? w : nullptr;
}

bool tst_adminscripts::startScript(TkxAdminForm *w, const QString &out)
{
    TkxModalRunnerScope runner([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(out);
        return int(QDialog::Accepted);
    });
    auto *action = w->findChild<QAction *>(QStringLiteral("actScript"));
    if (!action)
        return false;
    action->trigger();
    return true;
}

bool tst_adminscripts::runScript(TkxAdminForm *w, const QString &out)
{
    const qsizetype told = m_fx->presenter.messages.size();
    return startScript(w, out)
           && QTest::qWaitFor([&] { return m_fx->presenter.messages.size() > told; }, kxtest::WaitLimitMs)
           && m_fx->presenter.messages.last().text == QStringLiteral("スクリプトが出力されました。");
}

QStringList tst_adminscripts::outputRecord(const QString &folder, int encoding) const
{
    const kxtest::DbParams p = kxtest::dbParams();
    return folderRecord(folder,
                        {{m_space.path(), QStringLiteral("<location>")},
                         {p.superUser, QStringLiteral("<superuser>")},
                         {p.user, QStringLiteral("<user>")}},
                        encoding);
}

void tst_adminscripts::outputIsTheRecord_data()
{
    QTest::addColumn<TList>("list");
    QTest::addColumn<TVariant>("variant");
    const QList<QPair<const char *, TList>> lists{{"users", TList::Users},
                                                  {"roles", TList::Roles},
                                                  {"schemas", TList::Schemas},
                                                  {"tablespaces", TList::Tablespaces},
                                                  {"links", TList::Links}};
    QList<QPair<const char *, TVariant>> variants;
    {
        TVariant v;
        v.oneScript = true;
        v.grant = true;
        variants.append({"one file, grants in it, UTF-8", v});
        // The file begins with a byte-order mark, which stays where it is.
        v.sameName = false;
        v.grantMode = 1;
        v.seed = QByteArray("\xef\xbb\xbf-- old\r\n");
        variants.append({"one file appended to", v});
    }
    {
        TVariant v;
        v.grant = true;
        v.grantMode = 1;
        v.encoding = 0;
        variants.append({"a file each, grants in a folder, ANSI", v});
        v.dir = true;
        v.grantMode = 2;
        v.sameName = false;
        v.encoding = 2;
        v.runs = 2;
        variants.append({"a folder per kind, grants collected, appended to", v});
    }
    {
        TVariant v;
        v.encoding = 3;
        v.runs = 2;
        variants.append({"a file each replaced, UTF-16", v});
    }
    for (const auto &[listName, list] : lists)
        for (const auto &[variantName, variant] : variants)
            QTest::addRow("%s | %s", listName, variantName) << list << variant;
}

void tst_adminscripts::outputIsTheRecord()
{
    QFETCH(TList, list);
    QFETCH(TVariant, variant);
    ScriptOption.OneScript = variant.oneScript;
    ScriptOption.Dir = variant.dir;
    ScriptOption.SameName = variant.sameName;
    ScriptOption.Grant = variant.grant;
    ScriptOption.GrantMode = variant.grantMode;
    AppOption.Encoding = variant.encoding;
    TkxListView *view = nullptr;
    TkxAdminForm *w = openList(list, view);
    QVERIFY(w);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("out")) + QLatin1Char('/');
    const QString out = variant.oneScript ? folder + QStringLiteral("all.sql") : folder;
    if (!variant.seed.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QFile seed(out);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(variant.seed);
    }
    const QList<int> selected = view->SelectedRows();
    for (int run = 0; run < variant.runs; ++run) {
        for (int r = 0; r < view->ItemCount(); ++r)
            view->setItemSelected(r, selected.contains(r));
        QVERIFY(runScript(w, out));
        QCOMPARE(view->SelCount(), 0);
    }
    const QStringList record = outputRecord(folder, variant.encoding);
    QVERIFY(!record.isEmpty());
    QCOMPARE(record, kxtest::goldenRecord(QStringLiteral("adminscripts.txt"), QTest::currentDataTag(), record));
}

void tst_adminscripts::outputBehindAHeldSession_data()
{
    QTest::addColumn<TList>("list");
    QTest::addColumn<QString>("record");
    const QString oneFile = QStringLiteral(" | one file, grants in it, UTF-8");
    QTest::newRow("users") << TList::Users << QStringLiteral("users") + oneFile;
    QTest::newRow("tablespaces") << TList::Tablespaces << QStringLiteral("tablespaces") + oneFile;
    QTest::newRow("links") << TList::Links << QStringLiteral("links") + oneFile;
}

// The objects' reads wait for a session another window's statement holds
// without holding anything else: Escape in the list ends the output with
// nothing written and the objects still selected; once the session is free
// the output is what it is at once. A delete waits for the output's end.
void tst_adminscripts::outputBehindAHeldSession()
{
    QFETCH(TList, list);
    QFETCH(QString, record);
    if (qEnvironmentVariableIntValue("KX_WRITE_GOLDEN") == 1)
        QSKIP("the record is being written");
    ScriptOption.OneScript = true;
    ScriptOption.SameName = true;
    ScriptOption.Grant = true;
    ScriptOption.GrantMode = 0;
    AppOption.Encoding = 2;
    TkxListView *view = nullptr;
    TkxAdminForm *w = openList(list, view);
    QVERIFY(w);
    const QList<int> selected = view->SelectedRows();
    QLineEdit other; // another window
    other.show();
    std::unique_ptr<QTemporaryDir> root;
    QString folder;
    const auto start = [&] {
        root = std::make_unique<QTemporaryDir>();
        folder = root->filePath(QStringLiteral("out")) + QLatin1Char('/');
        for (int r = 0; r < view->ItemCount(); ++r)
            view->setItemSelected(r, selected.contains(r));
        m_fx->presenter.messages.clear();
        QVERIFY(startScript(w, folder + QStringLiteral("all.sql")));
        // No delete starts on the list meanwhile: nothing is even asked.
        auto *drop = w->findChild<QAction *>(QStringLiteral("actDelete"));
        QVERIFY(drop);
        drop->trigger();
    };
    const auto told = [&] {
        QCOMPARE(kxtest::messageTexts(m_fx->presenter), QStringList{QStringLiteral("スクリプトが出力されました。")});
    };
    kxtest::CheckLoadBehindHeldSession(
        *w->Session()->Connection(), start, [&] { return kxadmin::ScriptLoopRunning(view); }, view, {&other},
        [&] {
            told();
            QCOMPARE(view->SelectedRows(), selected);
            QCOMPARE(outputRecord(folder, 2), QStringList());
        },
        [&] {
            told();
            QCOMPARE(view->SelCount(), 0);
            QCOMPARE(outputRecord(folder, 2), kxtest::goldenRecord(QStringLiteral("adminscripts.txt"), record, {}));
        });
}

QTEST_MAIN(tst_adminscripts)
#include "tst_adminscripts.moc"
