// The SQL template library and its browser: the shipped files, groups and
// titles, references followed depth first and once, the upper-case filter
// that keeps top-level nodes, the first of two equal titles, the version list,
// and the browser's tree and preview.
#include "support/child.h"
#include "support/kxtestsupport.h"

#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "editor/editorutils.h"
#include "sqlwindow/ftmplate.h"
#include "sqlwindow/templatetext.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Checks the template library first on bare lines and then through its window. The library tests
// parse a list of lines into nodes and compare captions, levels and joined texts; the shipped
// files take the same path after being read from the source tree that KX_TEST_SOURCE_DIR leads to.
// The browser test writes its own small template files to a temporary folder and drives the
// window's child widgets by object name. Settings and folder are made anew before each test and
// dropped after it, so no test sees what another left.
class tst_templates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shippedFilesParse();
    void groupsReferencesAndTitles();
    void filterKeepsTopLevelNodes();
    void browserTreeAndPreview();

private:
    void write(const QString &name, const QStringList &lines)
    {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Starts with the three bytes of the UTF-8 mark and ends each line, the last included,
        // with CR LF.
        f.write("\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }
    TkxTemplateLibrary library(const QStringList &lines)
    {
        TkxTemplateLibrary lib;
        lib.SetLines(lines);
        return lib;
    }
    // Returns the first node of that caption when several share it. A missing one ends the whole
    // run, so no return is needed after the loop.
    const TkxTemplateLibrary::Node &node(const TkxTemplateLibrary &lib, const QString &caption)
    {
        for (const TkxTemplateLibrary::Node &n : lib.Nodes())
            if (n.caption == caption)
                return n;
        qFatal("no node %s", qPrintable(caption));
    }

    std::unique_ptr<kxtest::TempSettings> m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_templates::initTestCase()
{
    EditorInitialize();
}

void tst_templates::init()
{
    m_settings = std::make_unique<kxtest::TempSettings>();
    m_dir = std::make_unique<QTemporaryDir>();
}

void tst_templates::cleanup()
{
    m_dir.reset();
    m_settings.reset();
}

void tst_templates::shippedFilesParse()
{
    const QString folder = qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/../../src/sqlwindow/templates");
    const QStringList versions = TkxTemplateLibrary::Versions(folder);
    QVERIFY(versions.contains(QStringLiteral("PG14")) && versions.contains(QStringLiteral("PG15")));
    // The list runs upward with the newest version last, an order the browser test also counts on
    // when it picks index 0 for PG15.
    QCOMPARE(versions.constLast(), QStringLiteral("PG16"));
    // Takes whatever stands between a "<" and the next ">" on a line. A shipped line holding the
    // operator "<>" would thus give an empty title and fail the check below, as would "a < b and c
    // > d", which gives " b and c ".
    static const QRegularExpression reference(QStringLiteral("<([^>]*)>"));
    for (const QString &version : versions) {
        TkxTemplateLibrary lib = library(TkxTemplateLibrary::ReadFile(folder + QLatin1Char('/') + version + ".tpl"));
        QStringList titles;
        int groups = 0;
        for (const TkxTemplateLibrary::Node &n : lib.Nodes()) {
            groups += n.group;
            if (!n.group) {
                // References go by title alone, so a repeated title within one version would leave
                // its second template out of reach.
                QVERIFY2(!n.caption.isEmpty() && !titles.contains(n.caption), qPrintable(version + n.caption));
                // Level 1 is a template under a group; one at level 0 would show no text.
                QCOMPARE(n.level, 1);
                titles << n.caption;
            }
        }
        // A lower bound, so that a version may gain groups without a change here.
        QVERIFY(groups >= 6);
        QVERIFY(lib.Lines().constFirst().startsWith(QStringLiteral("%%%クエリ"))); // the mark was read as one
        // A second pass, once all titles are gathered, since a reference may name a template
        // further down the file.
        for (const QString &line : lib.Lines())
            for (const QRegularExpressionMatch &m : reference.globalMatch(line))
                QVERIFY2(titles.contains(m.captured(1)), qPrintable(version + m.captured(1)));
    }
}

void tst_templates::groupsReferencesAndTitles()
{
    TkxTemplateLibrary lib = library({
        QStringLiteral("%%%Basics"),
        QStringLiteral("【 SELECT 】 plain"),
        QStringLiteral("SELECT a FROM t; -- see <JOIN> and <SELECT> and <nothing> and a < b"),
        QStringLiteral("【 JOIN 】"),
        QStringLiteral("SELECT * FROM a JOIN b USING (id); -- <SELECT>"),
        QStringLiteral("%%%Other"),
        QStringLiteral("【 SELECT 】 the second of that title"),
        QStringLiteral("SELECT 2;"),
        QStringLiteral("【 no end"),
    });
    // Two groups and four templates: the line without its closing bracket still opens a node, at
    // index 5.
    QCOMPARE(lib.Nodes().size(), 6);
    QVERIFY(node(lib, QStringLiteral("Basics")).group);
    // Its own lines, then JOIN's (which names SELECT again: shown once).
    QCOMPARE(lib.GetTemplateText(lib.Nodes().at(1)),
             (QStringList{"【 SELECT 】 plain", "SELECT a FROM t; -- see <JOIN> and <SELECT> and <nothing> and a < b",
                          "【 JOIN 】", "SELECT * FROM a JOIN b USING (id); -- <SELECT>"}));
    // The second SELECT shows the first.
    QCOMPARE(lib.GetTemplateText(lib.Nodes().at(4)), lib.GetTemplateText(lib.Nodes().at(1)));
    QCOMPARE(lib.Nodes().at(5).caption, QString()); // no " 】": an empty title
    // A group has no text of its own, and those of its templates are not gathered for it.
    QVERIFY(lib.GetTemplateText(lib.Nodes().at(0)).isEmpty());
}

void tst_templates::filterKeepsTopLevelNodes()
{
    // The first template stands before any "%%%" line and so lands at level 0.
    TkxTemplateLibrary lib = library({
        QStringLiteral("【 loose 】"),
        QStringLiteral("select 1"),
        QStringLiteral("%%%Group"),
        QStringLiteral("【 upper 】"),
        QStringLiteral("SELECT 1;"),
        QStringLiteral("【 lower 】"),
        QStringLiteral("select 2;"),
        QStringLiteral("%%%Empty after filtering"),
        QStringLiteral("【 other 】"),
        QStringLiteral("UPDATE t SET a = 1;"),
    });
    QCOMPARE(lib.Nodes().at(0).level, 0);
    QVERIFY(lib.GetTemplateText(lib.Nodes().at(0)).isEmpty()); // a top-level template shows nothing
    QStringList kept;
    // The blanks around the word do not count: "SELECT 1;" matches though nothing precedes it on
    // its line.
    for (const TkxTemplateLibrary::Node &n : lib.Filtered(QStringLiteral(" SELECT ")))
        kept << n.caption;
    // "loose" stays although its text is in lower case, and the last group stays although its only
    // template is dropped.
    QCOMPARE(kept, (QStringList{"loose", "Group", "upper", "Empty after filtering"}));
}

void tst_templates::browserTreeAndPreview()
{
    write(QStringLiteral("PG15.tpl"), {QStringLiteral("%%%Old"), QStringLiteral("【 OLD 】"), QStringLiteral("SELECT 15;")});
    write(QStringLiteral("PG16.tpl"),
          {QStringLiteral("%%%Basics"), QStringLiteral("【 SELECT 】"), QStringLiteral("SELECT a FROM t;"),
           QStringLiteral("【 update 】"), QStringLiteral("update t set a = 1;")});
    // The word is passed with blanks and in lower case; the find box below shows it trimmed and in
    // upper case.
    QPointer<TfrmTemplate> w = TfrmTemplate::ShowWindow(QStringLiteral("  select "), m_dir->path());
    QVERIFY(w);
    auto *versions = kxtest::child<TkxComboBox>(w, "cmbVersion");
    auto *list = kxtest::child<QTreeWidget>(w, "lstTemplate");
    QCOMPARE(versions->count(), 2);
    QCOMPARE(versions->currentText(), QStringLiteral("PG16"));
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtFind")->text(), QStringLiteral("SELECT"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QTreeWidgetItem *group = list->topLevelItem(0);
    QCOMPARE(group->text(0), QStringLiteral("Basics"));
    QCOMPARE(group->childCount(), 1); // "update" holds the word in lower case only
    // The first match is selected on opening, which is what fills the preview without a click.
    QCOMPARE(list->currentItem(), group->child(0));
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtSQL")->Lines()->Text().trimmed(), QStringLiteral("【 SELECT 】\r\nSELECT a FROM t;"));
    QVERIFY(kxtest::child<TkxMemo>(w, "txtSQL")->ReadOnly());

    // Leaving the find box changed rebuilds the tree; the group alone empties the preview.
    kxtest::child<TkxStrEdit>(w, "txtFind")->setFocus();
    // The box must really hold the focus first, or moving it to the list would not count as
    // leaving the box.
    QTRY_VERIFY(kxtest::child<TkxStrEdit>(w, "txtFind")->hasFocus());
    kxtest::child<TkxStrEdit>(w, "txtFind")->setText(QString());
    list->setFocus();
    // With an empty word nothing is filtered, so "update" comes back beside "SELECT".
    QTRY_COMPARE(list->topLevelItem(0)->childCount(), 2);
    list->setCurrentItem(list->topLevelItem(0));
    QTRY_VERIFY(kxtest::child<TkxMemo>(w, "txtSQL")->Lines()->Text().trimmed().isEmpty());

    // Another version loads its own file.
    versions->setCurrentIndex(0);
    w->LoadTemplateFile();
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Old"));
    w->close();
    // Closing also destroys the window, though perhaps only once events run; the guarded pointer
    // turns null when that has happened.
    QTRY_VERIFY(!w);
}

QTEST_MAIN(tst_templates)
#include "tst_templates.moc"
