// Copy and paste of a table in the object list with the table window's own
// script: names with blanks, capitals and quotes; the copy gets its key,
// unique key and index under the names given for them, its check
// constraint, and the rows. (Here
// and not with the table window's tests: the index script comes from the
// index window's library.)
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "controls/frmddlexec.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "objects/objectswindows.h"
#include "platform/db/kxquery.h"
#include "relations/relationswindows.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"
#include "support/windowscalar.h"
#include "support/windowwait.h"

#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Builds a scratch table whose names need quoting, copies and pastes it through the object list,
// then compares the result with the server's catalog. Setup registers the window scripts and
// creates the schema; the test fills the global CopyObjectList by the copy command and lets the
// paste command read the new names from queued answers. Those answers must be queued before the
// paste starts, and the catalog can be checked only once the window has finished loading. The
// checks run their queries through the same connection window.
const QString Schema = QStringLiteral("tst_tablepaste");
// The raw name, as the list and the catalog give it. In SQL text the inner quotes are doubled:
// "Ord ""x"" s".
const QString Source = QStringLiteral("Ord \"x\" s");

using kxtest::scalar;

} // namespace

class TestTablePaste : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pasteTableWithKeysIndexAndRows();
};

void TestTablePaste::initTestCase()
{
    // The table's script and its indexes' scripts.
    RegisterRelationsWindows();
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    // The primary key and the unique key are given no names, so the server derives them from the
    // table and column: Ord "x" s_pkey and Ord "x" s_code_key. The test looks them up by exactly
    // these names.
    kxtest::makeScratchSchema(
        QStringLiteral("tst_tablepaste"),
        QStringLiteral("CREATE TABLE tst_tablepaste.\"Ord \"\"x\"\" s\" (id integer PRIMARY KEY, code text UNIQUE, "
                       "note text CONSTRAINT \"note \"\"len\"\"\" CHECK (length(note) < 5));"
                       "CREATE INDEX \"ix \"\"n\"\"\" ON tst_tablepaste.\"Ord \"\"x\"\" s\" (note);"
                       "INSERT INTO tst_tablepaste.\"Ord \"\"x\"\" s\" VALUES (1, 'a', 'x'), (2, 'b', 'y');"));
}

void TestTablePaste::cleanupTestCase()
{
    kxtest::dropScratchSchema(QStringLiteral("tst_tablepaste"));
}

void TestTablePaste::pasteTableWithKeysIndexAndRows()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    const kxtest::SavedOptions saved;
    // A failing check returns from the test early; the guard empties the global list on that way
    // out too.
    const auto restore = qScopeGuard([&] {
        CopyObjectList.clear();
    });
    // Set before the main window and the connection window exist, so both start from these values
    // whatever the options held before.
    AppOption.ShowDDL = false;
    AppOption.CloseDDL = true;
    AppOption.UseLowerName = true;
    AppOption.TreeSort = 0;
    AppOption.ShowLevel1 = true;
    BrowserTestWindow main;
    TfrmObject *form = kxtest::logon(Schema);
    // Declared before the two objects that refer to it, so it is destroyed after them.
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    const kxtest::AutoCloseDialogs closeDialogs(presenter);

    // The schema node: the list shows every kind, the paste goes into it.
    QTreeWidgetItem *root = kxtest::objectTree(form)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == Schema)
            kxtest::objectTree(form)->setCurrentItem(root->child(i));
    QVERIFY(kxtest::showObject(form));
    kxtest::objectList(form)->clearSelection();
    // The kind is compared as well as the caption, so an object of another kind with the same
    // caption is not selected.
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        if (kxtest::objectList(form)->Caption(row) == Source && kxtest::objectList(form)->ImageIndex(row) == otTable)
            kxtest::objectList(form)->setItemSelected(row, true);
    QCOMPARE(kxtest::objectList(form)->SelCount(), 1);
    form->actCopyExecute();
    QCOMPARE(CopyObjectList.size(), 1);

    // The index names are asked in the order of their names.
    const QHash<QString, QString> renames{{QStringLiteral("Ord \"x\" s_pkey"), QStringLiteral("Copy pk")},
                                          {QStringLiteral("Ord \"x\" s_code_key"), QStringLiteral("Copy \"uk\"")},
                                          {QStringLiteral("ix \"n\""), QStringLiteral("Copy ix")}};
    // The order is asked of the server because it depends on the sorting rule: by bytes, "Ord"
    // comes before "ix", while a language's rule can put it after. The names hold blanks and
    // quotes, so a line feed separates them.
    const QStringList order = scalar(form,
                                     QStringLiteral("SELECT string_agg(indexname, E'\\n' ORDER BY indexname) FROM "
                                                    "pg_indexes WHERE schemaname = :S AND tablename = :T"),
                                     {Schema, Source})
                                  .split(QLatin1Char('\n'));
    QCOMPARE(order.size(), 3);
    // Answers are used in the order they are queued: the table's name first, then one for each
    // index.
    presenter.answerInput({true, QStringLiteral("Copy \"t\" s"), {true, true}});
    for (const QString &old : order)
        presenter.answerInput({true, renames.value(old), {}});
    form->actPasteExecute();
    QVERIFY(kxtest::waitLoaded(form)); // the index names are read without a local wait
    // One question for the table's name and three for the indexes. Counted after the wait, as the
    // index questions can come after the command has returned.
    QCOMPARE(presenter.inputs.size(), 4);

    const QString copy = QStringLiteral("Copy \"t\" s");
    // The Japanese text says that something could not be created; on a match the whole message is
    // printed.
    for (const TkxMessageRequest &m : presenter.messages)
        QVERIFY2(!m.text.contains(QStringLiteral("作成できませんでした")), qPrintable(m.text));
    QCOMPARE(scalar(form,
                    QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = :S AND c.relname = :T"),
                    {Schema, copy}),
             QStringLiteral("1"));
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM tst_tablepaste.\"Copy \"\"t\"\" s\"")),
             QStringLiteral("2"));
    // Includes the indexes behind the two keys. The quote sorts before the letters, so Copy "uk"
    // comes first.
    QCOMPARE(scalar(form,
                    QStringLiteral("SELECT string_agg(i.relname, '|' ORDER BY i.relname) FROM pg_index x "
                                   "JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
                                   "JOIN pg_namespace n ON n.oid = t.relnamespace "
                                   "WHERE n.nspname = :S AND t.relname = :T"),
                    {Schema, copy}),
             QStringLiteral("Copy \"uk\"|Copy ix|Copy pk"));
    // The check constraint keeps its source name: constraint names need to be unique only within
    // their table, whereas index names must be unique in the schema.
    QCOMPARE(scalar(form,
                    QStringLiteral("SELECT string_agg(c.conname || ':' || c.contype::text, '|' ORDER BY c.conname) "
                                   "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
                                   "JOIN pg_namespace n ON n.oid = t.relnamespace "
                                   "WHERE n.nspname = :S AND t.relname = :T"),
                    {Schema, copy}),
             QStringLiteral("Copy \"uk\":u|Copy pk:p|note \"len\":c"));
    // The source is untouched.
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = :S AND tablename = :T"),
                    {Schema, Source}),
             QStringLiteral("3"));
    // The copy refuses what the source refuses.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             scalar(form, QStringLiteral("INSERT INTO tst_tablepaste.\"Copy \"\"t\"\" s\" "
                                                         "VALUES (3, 'c', 'too long') RETURNING 1")));
}

QTEST_MAIN(TestTablePaste)
#include "tst_tablepaste.moc"
