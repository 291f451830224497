// The find and replace dialogs: what Execute hands back for each button, the
// stored option boxes and histories, and the remembered position.
#include "editor/replacedialog.h"
#include "editor/searchdialog.h"
#include "platform/registry/registry.h"
#include "support/kxtestsupport.h"
#include "support/twinmodal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// Gives the marker "<missing>" both when the key cannot be opened and when it lacks the value, so
// a test can tell a value that was never written from one stored as an empty string.
QString readText(const QString &key, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name))
        return QStringLiteral("<missing>");
    return reg.ReadString(name);
}

// These three look a control up by its object name and type. findChild gives null when there is no
// match and the callers use the result unchecked, so the names here must follow the dialogs'
// object names.
QCheckBox *box(QDialog &d, const char *name) { return d.findChild<QCheckBox *>(QLatin1String(name)); }
QComboBox *combo(QDialog &d, const char *name) { return d.findChild<QComboBox *>(QLatin1String(name)); }
QPushButton *button(QDialog &d, const char *name) { return d.findChild<QPushButton *>(QLatin1String(name)); }

}  // namespace

// Each test registers a function that plays the user on the dialog's named controls, then calls
// the static Execute and checks its result, its reference arguments and what was written to the
// registry. QtTest calls init and cleanup around every test function and every data row, so no
// test starts with the boxes, history or position stored by another. Within one test the settings
// stay, and several tests open the dialog repeatedly to see what the opening before left behind.
class TestSearchDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_settings = std::make_unique<kxtest::TempSettings>(); }
    void cleanup()
    {
        // Some answers capture locals of their test by reference, and those are gone once the test
        // has returned, so the runner is emptied before the next test starts.
        SetModalRunner({});
        m_settings.reset();
    }
    void findButtons();
    void cancelKeepsEverything();
    void emptyText();
    void history();
    void position();
    void replaceButtons_data();
    void replaceButtons();
    void textsFitTheirControls_data();
    void textsFitTheirControls();

private:
    std::unique_ptr<kxtest::TempSettings> m_settings;
};

void TestSearchDialogs::findButtons()
{
    QString text = QStringLiteral("old");
    // The three bits meet different ends: sfrMatchCase is dropped because its box stays unticked,
    // while sfrNoMatchZenkaku and sfrWholeFile come back in the result below.
    TSearchOptions options = sfrMatchCase | sfrNoMatchZenkaku | sfrWholeFile;
    bool notFound = false, research = false;
    // QVERIFY cannot be used in a function that returns a value, so a failed check inside an
    // answer returns Rejected. Execute then gives false and the QVERIFY around it fails.
    kxtest::SetDialogAnswer<TfrmEditSearch>([](TfrmEditSearch &d) {
        // The boxes show the stored settings (none yet), not the caller's bits.
        if (box(d, "chkMatchCase")->isChecked() || d.windowTitle() != QStringLiteral("検索"))
            return int(QDialog::Rejected);
        if (combo(d, "cmbSearch")->currentText() != QStringLiteral("old"))
            return int(QDialog::Rejected);
        combo(d, "cmbSearch")->setEditText(QStringLiteral("needle"));
        box(d, "chkWholeWord")->setChecked(true);
        box(d, "chkIncludeCRLF")->setChecked(true);
        box(d, "chkResearch")->setChecked(true);
        // click() runs the button's handler before it returns, so result() on the next line
        // already holds the code the dialog was closed with.
        button(d, "btnFindPrev")->click();
        return d.result();
    });
    QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    QCOMPARE(text, QStringLiteral("needle"));
    // sfrIncludeSpace is expected although the answer ticked only chkIncludeCRLF, and sfrDown is
    // absent because the search goes to the previous match.
    QCOMPARE(options, TSearchOptions(sfrWholeWord | sfrIncludeCRLF | sfrIncludeSpace | sfrNoMatchZenkaku | sfrWholeFile));
    QVERIFY(!notFound);
    QVERIFY(research);
    // The next opening shows the stored boxes; Find Next searches downward.
    kxtest::SetDialogAnswer<TfrmEditSearch>([](TfrmEditSearch &d) {
        if (!box(d, "chkWholeWord")->isChecked() || !box(d, "chkResearch")->isChecked())
            return int(QDialog::Rejected);
        button(d, "btnFindNext")->click();
        return d.result();
    });
    QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    QVERIFY(options & sfrDown);
    const QString key = QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR\\SEARCH\\Options");
    // An unticked box is written as "0" and not left out, so both states can be read back from the
    // stored text.
    QCOMPARE(readText(key, QStringLiteral("WholeWord")), QStringLiteral("1"));
    QCOMPARE(readText(key, QStringLiteral("MatchCase")), QStringLiteral("0"));
}

void TestSearchDialogs::cancelKeepsEverything()
{
    QString text = QStringLiteral("keep");
    TSearchOptions options = sfrDown;
    // notFound starts as true so that a cancelled dialog which reset the flag would be noticed.
    bool notFound = true, research = false;
    kxtest::SetDialogAnswer<TfrmEditSearch>([](TfrmEditSearch &d) {
        combo(d, "cmbSearch")->setEditText(QStringLiteral("other"));
        box(d, "chkMatchCase")->setChecked(true);
        button(d, "btnCancel")->click();
        return d.result();
    });
    QVERIFY(!TfrmEditSearch::Execute(text, options, notFound, research));
    QCOMPARE(text, QStringLiteral("keep"));
    QCOMPARE(options, TSearchOptions(sfrDown));
    QVERIFY(notFound);
    const QString base = QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR\\SEARCH");
    // The settings are new for this test, so a missing value proves that Cancel wrote neither the
    // ticked box nor the typed text.
    QCOMPARE(readText(base + QStringLiteral("\\Options"), QStringLiteral("MatchCase")), QStringLiteral("<missing>"));
    QCOMPARE(readText(base + QStringLiteral("\\SearchItems"), QStringLiteral("Text")), QStringLiteral("<missing>"));
    QVERIFY(readText(base, QStringLiteral("Top")) != QStringLiteral("<missing>"));  // the position only
}

void TestSearchDialogs::emptyText()
{
    bool notFound = false, research = false;
    TSearchOptions options = 0;
    // One answer serves both calls: it empties the edit and presses Find Next. With an empty text
    // from the caller there is nothing to search for and Execute fails; with "given" the caller's
    // text stands in for the empty edit and Execute succeeds.
    auto press = [](TfrmEditSearch &d) {
        combo(d, "cmbSearch")->setEditText(QString());
        button(d, "btnFindNext")->click();
        return d.result();
    };
    kxtest::SetDialogAnswer<TfrmEditSearch>(press);
    QString empty;
    QVERIFY(!TfrmEditSearch::Execute(empty, options, notFound, research));
    QString handed = QStringLiteral("given");
    QVERIFY(TfrmEditSearch::Execute(handed, options, notFound, research));
    QCOMPARE(handed, QStringLiteral("given"));
}

void TestSearchDialogs::history()
{
    bool notFound = false, research = false;
    TSearchOptions options = 0;
    QString typed;
    QStringList shown;
    kxtest::SetDialogAnswer<TfrmEditSearch>([&](TfrmEditSearch &d) {
        // The list is read before the new text is typed, so `shown` holds the history as the
        // previous Execute left it. A text therefore shows up only at the opening after the one
        // that entered it.
        shown.clear();
        for (int i = 0; i < combo(d, "cmbSearch")->count(); ++i)
            shown << combo(d, "cmbSearch")->itemText(i);
        combo(d, "cmbSearch")->setEditText(typed);
        button(d, "btnFindNext")->click();
        return d.result();
    });
    // The newest entry goes first: the history grows from a to b a to A b a, and the second "a"
    // then moves up and gives a A b.
    for (const char *t : {"a", "b", "A", "a"}) {
        typed = QLatin1String(t);
        QString text;
        QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    }
    // This extra opening is needed only to read the list left by the last "a"; the "x" itself is
    // not looked for.
    typed = QStringLiteral("x");
    QString text;
    QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    // Case matters; the older "a" moved to the top.
    QCOMPARE(shown, (QStringList{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b")}));
    for (int i = 0; i < 40; ++i) {
        typed = QStringLiteral("t%1").arg(i);
        QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    }
    // The last opening types t39 and still sees t38 on top. With the limit of 32 entries the list
    // then runs from t38 down to t7, and everything older has dropped out.
    QCOMPARE(shown.size(), 32);
    QCOMPARE(shown.first(), QStringLiteral("t38"));
    // An entry holding a line break comes back as two entries.
    typed = QStringLiteral("one\ntwo");
    // The first call stores the text with its line break, the second one reads the list again and
    // fills `shown` with the two parts.
    QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    QVERIFY(TfrmEditSearch::Execute(text, options, notFound, research));
    QCOMPARE(shown.mid(0, 2), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

void TestSearchDialogs::position()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect desktop = screen->virtualGeometry();
    QPoint at;
    QSize size;
    kxtest::SetDialogAnswer<TfrmEditSearch>([&](TfrmEditSearch &d) {
        at = d.pos();
        // Takes the larger of the framed and the plain size in each direction, and the expected
        // positions below are worked out from it.
        size = d.frameGeometry().size().expandedTo(d.size());
        return int(QDialog::Rejected);
    });
    QString text;
    TSearchOptions options = 0;
    bool a = false, b = false;
    TfrmEditSearch::Execute(text, options, a, b);
    // With no stored position the dialog is centred on the primary screen: a dialog 300 wide on a
    // screen 800 wide starts at (800 - 300) / 2 = 250.
    QCOMPARE(at, QPoint((screen->geometry().width() - size.width()) / 2,
                        (screen->geometry().height() - size.height()) / 2));
    {
        // The inner block destroys the registry object before the dialog is opened again and reads
        // the values.
        TRegistry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\EDITOR\\SEARCH"), true));
        reg.WriteString(QStringLiteral("Left"), QString::number(desktop.width() + 50));
        reg.WriteString(QStringLiteral("Top"), QStringLiteral("7"));
    }
    TfrmEditSearch::Execute(text, options, a, b);
    // A stored Left beyond the desktop is pulled back until the dialog ends 32 pixels before the
    // right edge, so 400 on a desktop of 1920 gives 1488. Top lies within the desktop and is kept
    // as stored.
    QCOMPARE(at, QPoint(desktop.width() - size.width() - 32, 7));
}

void TestSearchDialogs::replaceButtons_data()
{
    QTest::addColumn<QString>("buttonName");
    // "set" holds the bits that must be on after the button and "cleared" those that must be off.
    // A bit named in neither is not checked through the table, which is why the direction for
    // btnReplace has its own check in the test.
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("cleared");
    QTest::newRow("find next") << "btnFindNext" << int(sfrDown) << int(sfrReplace | sfrReplaceAll);
    QTest::newRow("find previous") << "btnFindPrev" << 0 << int(sfrReplace | sfrReplaceAll | sfrDown);
    QTest::newRow("replace keeps the direction") << "btnReplace" << int(sfrReplace) << int(sfrReplaceAll);
    QTest::newRow("replace all goes downward") << "btnAllReplace" << int(sfrReplaceAll | sfrDown) << int(sfrReplace);
}

void TestSearchDialogs::replaceButtons()
{
    QFETCH(QString, buttonName);
    QFETCH(int, set);
    QFETCH(int, cleared);
    // The two starts carry opposite bits, so a button has to turn bits on and off and cannot pass
    // merely because the caller's options already fitted.
    for (const TSearchOptions start : {TSearchOptions(sfrDown | sfrReplace), TSearchOptions(sfrReplaceAll)}) {
        QString text = QStringLiteral("from"), replacement = QStringLiteral("to");
        TSearchOptions options = start;
        bool notFound = false, research = false;
        kxtest::SetDialogAnswer<TfrmEditReplace>([&](TfrmEditReplace &d) {
            if (d.windowTitle() != QStringLiteral("置換") || combo(d, "cmbReplace")->currentText() != QStringLiteral("to"))
                return int(QDialog::Rejected);
            combo(d, "cmbReplace")->setEditText(QString());  // replacing with nothing
            d.findChild<QPushButton *>(buttonName)->click();
            return d.result();
        });
        QVERIFY(TfrmEditReplace::Execute(text, replacement, options, notFound, research));
        // An empty replacement is a valid answer and replaces the caller's "to", unlike an empty
        // search text, which falls back to the caller's.
        QCOMPARE(replacement, QString());
        // Comparing with the whole mask demands every bit of it; a plain truth test would pass for
        // "replace all" with only one of its two bits on.
        QCOMPARE(int(options & set), set);
        QCOMPARE(int(options & cleared), 0);
        // Neither start holds sfrReplaceConfirm, so the dialog itself must have added it,
        // whichever button was pressed.
        QVERIFY(options & sfrReplaceConfirm);
        if (buttonName == QLatin1String("btnReplace"))
            QCOMPARE(bool(options & sfrDown), bool(start & sfrDown));
    }
}

void TestSearchDialogs::textsFitTheirControls_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("検索") << false;
    QTest::newRow("置換") << true;
}

// At the default font every caption is shown whole, inside its box.
void TestSearchDialogs::textsFitTheirControls()
{
    QFETCH(bool, replace);
    std::unique_ptr<QDialog> dialog;
    if (replace)
        dialog = std::make_unique<TfrmEditReplace>();
    else
        dialog = std::make_unique<TfrmEditSearch>();
    dialog->show();
    // Sizes are compared only after the window is exposed, when the layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QList<QWidget *> texts;
    for (QLabel *w : dialog->findChildren<QLabel *>())
        texts << w;
    for (QAbstractButton *w : dialog->findChildren<QAbstractButton *>())
        texts << w;
    // Without this count the loop below would pass on a dialog in which no labels or buttons were
    // found.
    QVERIFY(texts.size() >= 8);
    for (QWidget *w : texts) {
        QVERIFY2(w->width() >= w->sizeHint().width(),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(w->objectName()).arg(w->width()).arg(w->sizeHint().width())));
        // geometry() is given in the parent's coordinates, so each control is held against its
        // direct parent, which may be a group box.
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
    // The group boxes are held against the dialog's own rectangle, which is right as long as they
    // are its direct children.
    for (QGroupBox *g : dialog->findChildren<QGroupBox *>())
        QVERIFY2(dialog->rect().contains(g->geometry()), qPrintable(g->objectName()));
}

QTEST_MAIN(TestSearchDialogs)
#include "tst_searchdialogs.moc"
