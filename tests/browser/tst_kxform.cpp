// The window base class without a database: task tabs, the close question,
// window sizes, window lookup, messages, key handling and owned windows.
#include "browsertestwindow.h"

#include "browser/kxforms.h"
#include "browser/kxmessages.h"
#include "support/twinpresenter.h"
#include "controls/kxmemo.h"
#include "core/catalogloadturns.h"
#include "core/catalogread.h"
#include "core/kxregistry.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "platform/rtl/kxexception.h"
#include "support/kxtestsupport.h"
#include "support/towintasktab.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

// A definition window as the later windows write them.
class SampleForm : public TkxForm
{
    Q_OBJECT
public:
    // Opens the window in a fixed order: the title first because the duplicate check compares it,
    // then the task tab, and the showing last. A duplicate aborts before it has a tab, so there is
    // no tab to take back. With captionFirst the type and caption are set before the tab exists,
    // and the base class has to keep them until CreateTaskButton.
    SampleForm(QWidget *owner, const QString &caption, bool failCompile = false, bool captionFirst = false)
        : TkxForm(owner), m_failCompile(failCompile)
    {
        setWindowTitle(caption);
        // Abort throws EAbort out of the constructor, so the new expression releases the
        // half-built object and the caller gets no pointer.
        if (FindWindow<SampleForm>(windowTitle(), true))
            Abort();
        if (captionFirst) {
            SetObjType(otIndex);
            SetTaskCaption(caption);
        }
        CreateTaskButton();
        if (!captionFirst)
            SetTaskCaption(caption);
        ShowWindow();
    }
    // Plays the possible courses of a compile. It throws when refused, keeps the end for later,
    // reports Stored, or, with m_failCompile, returns without calling the end at all. In that last
    // case the end is dropped unused, which the base class counts as Failed.
    void StartCompile(const TkxCompileEnd &end) override
    {
        // Counted before the refusal, so a refused compile still shows as one attempt.
        ++compiles;
        if (refuseCompile)
            Abort(); // a field's check refused it, after its message
        if (keepEnd) {
            pending = end; // its statements are on their way
            return;
        }
        if (!m_failCompile) {
            SetModified(false);
            end(TkxCompileResult::Stored);
        }
    }
    void Reload() override { ++reloads; }
    void DBChange() override { ++dbChanges; }
    // The key is the same for every SampleForm whatever its caption, so one window's saved size is
    // the next one's starting size.
    void LoadWindowSize() override { LoadWindowSizeFrom(QStringLiteral("SAMPLE")); }
    void SaveWindowSize() override
    {
        ++sizeSaves;
        SaveWindowSizeTo(QStringLiteral("SAMPLE"));
    }

    // Checked before keepEnd, so with both set the compile is refused and `pending` stays as it
    // was.
    bool refuseCompile = false;
    // The compile goes on after the call: its end is kept in `pending`.
    bool keepEnd = false;
    // While a copy is held here the compile counts as running. Assigning an empty TkxCompileEnd
    // drops that copy.
    TkxCompileEnd pending;
    int compiles = 0;
    int reloads = 0;
    int dbChanges = 0;
    int sizeSaves = 0;

private:
    bool m_failCompile;
};

// Adds nothing but a type of its own, so that the lookup by class can be tried from base to
// subclass and the other way round. Q_OBJECT gives it the separate meta-object which that lookup
// compares.
class DerivedForm : public SampleForm
{
    Q_OBJECT
public:
    using SampleForm::SampleForm;
};

class PagedForm : public TkxForm
{
    Q_OBJECT
public:
    // Builds pages titled "0", "1" and so on, and shows the window without a task button or
    // caption, since the key tests need only the tab widget.
    PagedForm(QWidget *owner, int pageCount) : TkxForm(owner)
    {
        pages = new QTabWidget(this);
        for (int i = 0; i < pageCount; ++i)
            pages->addTab(new QWidget(pages), QString::number(i));
        ShowWindow();
    }
    QTabWidget *pages;
};

// A control that counts the key presses that reach it.
class KeyRecorder : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting the event stops Qt from passing it on to the parent widgets. A count that
        // stays at 0 after a key was sent therefore means the key was taken before it reached this
        // control.
        ++keys;
        event->accept();
    }
};

} // namespace

// Tests that open a main window create TempSettings first and BrowserTestWindow second. Locals are
// destroyed in reverse order, so the window and whatever it still writes go before the temporary
// settings do. Keep that order in new tests.
class TestKxForm : public QObject
{
    Q_OBJECT

private slots:
    void taskTabCaption_data();
    void taskTabCaption();
    void taskTabFollowsCaption();
    void everyTaskBarShowsTheOpenWindows();
    void closeQuestion_data();
    void closeWaitsForTheCompilesEnd_data();
    void closeWaitsForTheCompilesEnd();
    void compileEndsOnce();
    void closeQuestion();
    void windowSizeIsKept();
    void findWindowRules();
    void openTwiceBringsFirstToFront();
    void messagesReachWindows();
    void ctrlPageKeys();
    void altOnAMemoFlipsItsNextSelection();
    void ownedWindowsGoWithOwner();
    void windowWithoutConnection();
    void schemaPrefix_data();
    void schemaPrefix();
    void formIdsAreUnique();
    void waitingLoadOfAGoneWindowIsUnwoundAfterItsOwnDestructorAndNeverEnds();
};

void TestKxForm::taskTabCaption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Sixteen characters still fit. From seventeen on, the first fourteen are kept and an ellipsis
    // is added: "abcdefghijklmnopq" becomes "abcdefghijklmn…". The Japanese row has eighteen
    // characters and is cut at the same place, so characters are counted and not display width.
    QTest::newRow("16 whole") << "abcdefghijklmnop" << "abcdefghijklmnop";
    QTest::newRow("17 cut") << "abcdefghijklmnopq" << QStringLiteral("abcdefghijklmn…");
    QTest::newRow("japanese") << QStringLiteral("テーブル定義ウィンドウの長い名前です")
                              << QStringLiteral("テーブル定義ウィンドウの長い…");
}

void TestKxForm::taskTabCaption()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TaskTabCaption(text), expected);
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    auto *form = new SampleForm(&main, QStringLiteral("caption"));
    // The same expected text is checked in three places: the plain function, the form's own
    // caption and the text on the tab bar.
    form->SetTaskCaption(text);
    QCOMPARE(form->TaskCaption(), expected);
    QCOMPARE(kxtest::taskTabText(form->FormID()), expected);
    // A window without a task tab reads an empty caption.
    TkxForm untabbed(&main);
    untabbed.SetTaskCaption(text);
    QCOMPARE(untabbed.TaskCaption(), QString());
}

void TestKxForm::taskTabFollowsCaption()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    auto *form = new SampleForm(&main, QStringLiteral("first"));
    const int tab = TaskTabIndex(form->FormID(), true);
    QVERIFY(tab >= 0);
    QCOMPARE(main.tabs->tabToolTip(tab), QStringLiteral("first"));
    form->setWindowTitle(QStringLiteral("second"));
    // The tooltip follows the window title by itself, while the tab's text is set separately
    // through SetTaskCaption.
    QCOMPARE(main.tabs->tabToolTip(tab), QStringLiteral("second"));
    // Deleting the subwindow deletes the form inside it, and the tab must be gone at once, with no
    // turn of the event loop in between.
    delete form->SubWindow();
    QCOMPARE(main.tabs->count(), 0);
    // A window that names its tab and sets its type before the tab exists
    // (after a load that may fail) still gets both.
    auto *late = new SampleForm(&main, QStringLiteral("late"), false, true);
    const int lateTab = TaskTabIndex(late->FormID(), true);
    QCOMPARE(main.tabs->tabText(lateTab), QStringLiteral("late"));
    QVERIFY(!main.tabs->tabIcon(lateTab).isNull());
}

void TestKxForm::everyTaskBarShowsTheOpenWindows()
{
    // A second bar bound later sees the same tabs as the main window's, and
    // neither reports a change the program made as a user's choice.
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    auto *first = new SampleForm(&main, QStringLiteral("TABLE - a"));
    QTabBar other;
    // Bound when one window is already open, so the bar has to take over that existing tab as well
    // as follow later changes.
    BindTaskBar(&other);
    int choices = 0;
    // QTabBar emits currentChanged for changes made in code too, so the count stays 0 only if the
    // signal is held back during updates. Connecting after the binding leaves the first filling of
    // the bar out of the count.
    for (QTabBar *bar : {main.tabs, &other})
        QObject::connect(bar, &QTabBar::currentChanged, bar, [&choices] { ++choices; });
    // Turns a bar into a list with text, tooltip and form id for each tab, then the current index.
    // One comparison thus covers order, captions, ids and selection.
    const auto tabsOf = [](QTabBar *bar) {
        QStringList tabs;
        for (int i = 0; i < bar->count(); ++i)
            tabs << QStringLiteral("%1|%2|%3").arg(bar->tabText(i), bar->tabToolTip(i), bar->tabData(i).toString());
        return tabs << QString::number(bar->currentIndex());
    };
    auto *second = new SampleForm(&main, QStringLiteral("VIEW - b"));
    QCOMPARE(tabsOf(&other), tabsOf(main.tabs));
    QCOMPARE(other.currentIndex(), 1);
    second->SetTaskCaption(QStringLiteral("renamed"));
    main.mdi->setActiveSubWindow(first->SubWindow());
    QCOMPARE(tabsOf(&other), tabsOf(main.tabs));
    QCOMPARE(other.tabText(1), QStringLiteral("renamed"));
    QCOMPARE(other.currentIndex(), 0);
    // With the first window gone, the second one's tab moves from index 1 to 0 and must still
    // carry its own form id.
    delete first->SubWindow();
    QCOMPARE(tabsOf(&other), tabsOf(main.tabs));
    QCOMPARE(other.count(), 1);
    QCOMPARE(other.tabData(0).toInt(), second->FormID());
    QCOMPARE(choices, 0);
}

void TestKxForm::closeQuestion_data()
{
    QTest::addColumn<bool>("modified");
    // 0 means that no answer is scripted, because no question is expected. The compiles column is
    // compared only in rows where the window stays, since a closed form can no longer be read.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("failCompile");
    QTest::addColumn<bool>("refuseCompile");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("compiles");
    QTest::newRow("unmodified closes without asking") << false << 0 << false << false << true << 0;
    QTest::newRow("yes compiles and closes") << true << IDYES << false << false << true << 1;
    QTest::newRow("yes with failing compile stays") << true << IDYES << true << false << false << 1;
    // The refusal is checked first in StartCompile, so failCompile has no effect in this row. The
    // row above ends by dropping the end, this one by an exception.
    QTest::newRow("yes with a refused compile stays") << true << IDYES << true << true << false << 1;
    QTest::newRow("no closes without compiling") << true << IDNO << false << false << true << 0;
    QTest::newRow("cancel stays") << true << IDCANCEL << false << false << false << 0;
}

void TestKxForm::closeQuestion()
{
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, failCompile);
    QFETCH(bool, refuseCompile);
    QFETCH(bool, closes);
    QFETCH(int, compiles);
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    if (answer)
        presenter.answer(answer);
    // Guarded pointers, because a successful close deletes both the form and its subwindow.
    QPointer<SampleForm> form = new SampleForm(&main, QStringLiteral("question"), failCompile);
    form->refuseCompile = refuseCompile;
    form->SetModified(modified);
    QPointer<QMdiSubWindow> sub = form->SubWindow();
    QCOMPARE(sub->close(), closes);
    QCOMPARE(presenter.messages.size(), modified ? 1 : 0);
    if (modified) {
        QCOMPARE(presenter.messages.first().text, QStringLiteral("情報が変更されています。コンパイルしますか？"));
        QCOMPARE(presenter.messages.first().flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    }
    // Deferred deletions normally wait for the event loop to be reached again. Sending them here
    // by hand lets the next line tell a closed window from one that stayed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(form.isNull(), closes);
    if (!closes) {
        QCOMPARE(form->compiles, compiles);
        QCOMPARE(form->sizeSaves, 0); // a refused close keeps the old size
    }
}

void TestKxForm::closeWaitsForTheCompilesEnd_data()
{
    QTest::addColumn<int>("result"); // -1: every copy of the end dropped
    QTest::addColumn<bool>("closes");
    QTest::newRow("stored: the window goes") << int(TkxCompileResult::Stored) << true;
    QTest::newRow("refused: the window stays") << int(TkxCompileResult::Refused) << false;
    QTest::newRow("failed: the window stays") << int(TkxCompileResult::Failed) << false;
    QTest::newRow("the end dropped: failed, the window stays") << -1 << false;
}

void TestKxForm::closeWaitsForTheCompilesEnd()
{
    QFETCH(int, result);
    QFETCH(bool, closes);
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // Just one answer is given, and the message count at the end shows that the second close call
    // asked nothing.
    presenter.answer(IDYES);
    QPointer<SampleForm> form = new SampleForm(&main, QStringLiteral("waits"));
    form->keepEnd = true;
    form->SetModified(true);
    // The spies are objects of their own, so their records can still be read after the form has
    // been deleted.
    QSignalSpy givenUp(form.data(), &TkxForm::CloseGivenUp);
    QSignalSpy ended(form.data(), &TkxForm::CompileEnded);
    QPointer<QMdiSubWindow> sub = form->SubWindow();
    // The close is turned down for now but remembered: ClosesLater() holds until the compile's
    // result arrives and either closes the window or gives the close up.
    QVERIFY(!sub->close()); // the compile has only begun
    QVERIFY(form->Compiling());
    QVERIFY(form->ClosesLater());
    // Asked again meanwhile: no second question, no second compile.
    QVERIFY(!sub->close());
    QCOMPARE(form->compiles, 1);

    // For -1 nobody calls the end. Overwriting the held copy is what finishes the compile, and it
    // must come out as Failed instead of leaving the window waiting.
    if (result < 0)
        form->pending = TkxCompileEnd();
    else
        form->pending(TkxCompileResult(result));
    // Waits with the event loop running, so the result may be reported after the call above has
    // returned.
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 30000);
    QCOMPARE(ended.first().first().value<TkxCompileResult>(),
             result < 0 ? TkxCompileResult::Failed : TkxCompileResult(result));
    if (closes) {
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull() && sub.isNull(), 30000);
        QCOMPARE(givenUp.count(), 0);
    } else {
        QCOMPARE(givenUp.count(), 1);
        // Both states are cleared, so the window can be closed or compiled again, and the unsaved
        // change is still marked.
        QVERIFY(form && !form->ClosesLater() && !form->Compiling());
        QVERIFY(form->Modified());
    }
    QCOMPARE(presenter.messages.size(), 1); // the close question only
}

void TestKxForm::compileEndsOnce()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    QPointer<SampleForm> form = new SampleForm(&main, QStringLiteral("once"));
    form->keepEnd = true;
    QSignalSpy ended(form.data(), &TkxForm::CompileEnded);
    QList<TkxCompileResult> first, joined;
    form->Compile([&](TkxCompileResult r) { first << r; });
    // Asked for while it runs: joins it.
    form->Compile([&](TkxCompileResult r) { joined << r; });
    // Two Compile calls led to a single StartCompile, and both callbacks wait for its one result.
    QCOMPARE(form->compiles, 1);
    // Copied out of the form so that it can be called twice. The first call, Stored, settles the
    // result; the Failed after it must change nothing, and neither must emptying `pending`.
    const TkxCompileEnd end = form->pending;
    end(TkxCompileResult::Stored);
    end(TkxCompileResult::Failed);
    form->pending = TkxCompileEnd();
    QCoreApplication::processEvents();
    QCOMPARE(first, QList<TkxCompileResult>{TkxCompileResult::Stored});
    QCOMPARE(joined, QList<TkxCompileResult>{TkxCompileResult::Stored});
    QCOMPARE(ended.count(), 1);

    // A check that refuses ends it inside the call, before the caller sees
    // the silent abort.
    QList<TkxCompileResult> refused;
    form->refuseCompile = true;
    // keepEnd is still set here, but the refusal comes first, so the compile is over when the
    // exception reaches the caller.
    QVERIFY_THROWS_EXCEPTION(EAbort, form->Compile([&](TkxCompileResult r) { refused << r; }));
    QCOMPARE(refused, QList<TkxCompileResult>{TkxCompileResult::Refused});
    QVERIFY(!form->Compiling());

    // The window goes while its compile runs: the compile ends with it.
    form->refuseCompile = false;
    QList<TkxCompileResult> gone;
    form->Compile([&](TkxCompileResult r) { gone << r; });
    QVERIFY(form->Compiling());
    // This copy outlives the window. Deleting the window already gives the callback Failed, so the
    // later Stored must neither reach it nor touch the deleted form.
    const TkxCompileEnd late = form->pending;
    delete form->SubWindow();
    QVERIFY(form.isNull());
    late(TkxCompileResult::Stored); // an answer after the window has gone
    QCOMPARE(gone, QList<TkxCompileResult>{TkxCompileResult::Failed});
    // Three compiles have ended by now and all the callbacks got their result, but the spy holds
    // two signals.
    QCOMPARE(ended.count(), 2);
}

void TestKxForm::windowSizeIsKept()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    {
        auto *form = new SampleForm(&main, QStringLiteral("sized"));
        // The size is set on the subwindow, frame included, and that is the size written on close
        // and given to the next window's subwindow.
        form->SubWindow()->resize(431, 287);
        QVERIFY(form->SubWindow()->close());
    }
    TkxRegistry registry;
    QVERIFY(registry.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\GUI\\SAMPLE"), false));
    // The default of 0 makes a missing value fail the comparison instead of passing unnoticed.
    QCOMPARE(registry.GetInteger(QStringLiteral("Width"), 0), 431);
    QCOMPARE(registry.GetInteger(QStringLiteral("Height"), 0), 287);
    registry.CloseKey();
    // Another caption but the same settings key, so it opens at 431 by 287.
    auto *again = new SampleForm(&main, QStringLiteral("sized again"));
    QCOMPARE(again->SubWindow()->size(), QSize(431, 287));

    // A maximised window does not overwrite the normal size.
    again->SubWindow()->showMaximized();
    QVERIFY(again->SubWindow()->close());
    QVERIFY(registry.OpenKey(QStringLiteral("\\Software\\Brellwick\\KXP24R\\GUI\\SAMPLE"), false));
    QCOMPARE(registry.GetInteger(QStringLiteral("Width"), 0), 431);
}

void TestKxForm::findWindowRules()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    auto *base = new SampleForm(&main, QStringLiteral("TABLE - a"));
    auto *derived = new DerivedForm(&main, QStringLiteral("TABLE - b"));
    QCOMPARE(FindWindow<SampleForm>(QStringLiteral("TABLE - a"), false), base);
    QCOMPARE(FindWindow<SampleForm>(QStringLiteral("TABLE - b"), false), derived); // subclass found
    // The class asked for matches itself and its subclasses, so a search for SampleForm can return
    // a DerivedForm but not the reverse.
    QCOMPARE(FindWindow<DerivedForm>(QStringLiteral("TABLE - a"), false), nullptr); // base is not derived
    QCOMPARE(FindWindow<SampleForm>(QStringLiteral("table - a"), false), nullptr); // case counts
    QCOMPARE(FindWindow<SampleForm>(QStringLiteral("TABLE - "), false), nullptr);  // whole caption
    // Two windows with one caption: the last child is found.
    derived->setWindowTitle(QStringLiteral("TABLE - a"));
    QCOMPARE(FindWindow<SampleForm>(QStringLiteral("TABLE - a"), false), derived);
    QCOMPARE(FindWindow(QWidget::staticMetaObject, QStringLiteral("nothing"), false), nullptr);
}

void TestKxForm::openTwiceBringsFirstToFront()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    auto *first = new SampleForm(&main, QStringLiteral("INDEX - x"));
    auto *other = new SampleForm(&main, QStringLiteral("INDEX - y"));
    // The newest window is in front at this point, so finding the first one active later proves
    // that the failed opening moved it there.
    QCOMPARE(main.mdi->activeSubWindow(), other->SubWindow());
    bool aborted = false;
    try {
        // The pointer is not kept because the constructor is expected to throw. It does so before
        // CreateTaskButton and ShowWindow, which is why two subwindows and two tabs remain.
        new SampleForm(&main, QStringLiteral("INDEX - x"));
    } catch (const EAbort &) {
        aborted = true;
    }
    QVERIFY(aborted);
    QCOMPARE(main.mdi->subWindowList().size(), 2);
    QCOMPARE(main.mdi->activeSubWindow(), first->SubWindow());
    QCOMPARE(main.tabs->count(), 2);
}

void TestKxForm::messagesReachWindows()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    auto *a = new SampleForm(&main, QStringLiteral("a"));
    auto *b = new SampleForm(&main, QStringLiteral("b"));
    // A broadcast calls DBChange on each open child window, whereas SendKxMessage below reaches
    // Reload on the one window named.
    BroadcastToMdiChildren(WM_DBCHANGE);
    QCOMPARE(a->dbChanges, 1);
    QCOMPARE(b->dbChanges, 1);
    SendKxMessage(b, WM_RELOADOBJECT);
    QCOMPARE(a->reloads, 0);
    QCOMPARE(b->reloads, 1);
    RefreshObjectLists(); // only connection windows: none here
    QCOMPARE(b->reloads, 1);
}

void TestKxForm::ctrlPageKeys()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    // Sends the event straight to the target, so neither focus nor visibility matters. That is
    // needed further down, where the recorder's page is hidden while the second page is in front.
    // Event filters still run and can take the key first.
    const auto send = [](QWidget *target, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &event);
    };
    auto *single = new PagedForm(&main, 1);
    auto *field = new KeyRecorder(single->pages->widget(0));
    send(field, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(field->keys, 0); // swallowed, nothing moves
    QCOMPARE(single->pages->currentIndex(), 0);
    send(field, Qt::Key_A, Qt::NoModifier);
    QCOMPARE(field->keys, 1); // other keys pass

    auto *three = new PagedForm(&main, 3);
    auto *inner = new KeyRecorder(three->pages->widget(0));
    // The page index goes 0, 1, 0, 0 over the three Ctrl presses. There is no wrap to the last
    // page, and the recorder sees none of the presses, not even the one that moves nothing.
    send(inner, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(three->pages->currentIndex(), 1);
    send(inner, Qt::Key_PageUp, Qt::ControlModifier);
    send(inner, Qt::Key_PageUp, Qt::ControlModifier); // at the first page it stays
    QCOMPARE(three->pages->currentIndex(), 0);
    QCOMPARE(inner->keys, 0);
    send(inner, Qt::Key_PageDown, Qt::NoModifier);
    QCOMPARE(inner->keys, 1);
    QCOMPARE(three->pages->currentIndex(), 0);
}

void TestKxForm::altOnAMemoFlipsItsNextSelection()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    auto *form = new PagedForm(&main, 1);
    auto *memo = new TkxMemo(form->pages->widget(0));
    auto *other = new KeyRecorder(form->pages->widget(0));
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    // Sent first to a control that is not a memo, on the same page: the key arrives there and the
    // memo's flag stays clear. Only Alt on the memo itself sets it.
    QCoreApplication::sendEvent(other, &alt);
    QCOMPARE(other->keys, 1); // passes on
    QVERIFY(!memo->KeyDownAltKey);
    QCoreApplication::sendEvent(memo, &alt);
    QVERIFY(memo->KeyDownAltKey);
}

void TestKxForm::ownedWindowsGoWithOwner()
{
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    auto *parent = new SampleForm(&main, QStringLiteral("parent"));
    // The owner is the parent form and not the main window, which makes a chain of three windows.
    QPointer<SampleForm> child = new SampleForm(parent, QStringLiteral("child"));
    QPointer<SampleForm> grandChild = new SampleForm(child, QStringLiteral("grandchild"));
    // Lists direct ownership only: the grandchild belongs to the child and does not appear.
    QCOMPARE(OwnedWindows(parent), QList<QWidget *>{child.data()});
    // Takes the whole chain along within this one call, including the subwindows and task tabs of
    // the windows below it.
    delete parent->SubWindow();
    QVERIFY(child.isNull());
    QVERIFY(grandChild.isNull());
    QCOMPARE(main.mdi->subWindowList().size(), 0);
    QCOMPARE(main.tabs->count(), 0);
}

void TestKxForm::windowWithoutConnection()
{
    // Owned by the main window while no connection is selected: no binding,
    // a tab without a registry entry; activation only selects the tab.
    kxtest::TempSettings settings;
    BrowserTestWindow main;
    main.show();
    auto *form = new SampleForm(&main, QStringLiteral("alone"));
    QCOMPARE(form->OwnerForm(), nullptr);
    QCOMPARE(main.manager->WindowCount(), 0);
    auto *other = new SampleForm(&main, QStringLiteral("other"));
    QCOMPARE(main.tabs->currentIndex(), TaskTabIndex(other->FormID(), false));
    main.mdi->setActiveSubWindow(form->SubWindow());
    QCOMPARE(main.tabs->currentIndex(), TaskTabIndex(form->FormID(), false));
    // Activating the window has selected its tab, but no connection was picked as a side effect.
    QCOMPARE(main.selector->currentIndex(), -1);
}

void TestKxForm::schemaPrefix_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    // Owner 2 leaves the prefix out of scripts, as a later row shows, but has no effect in smShow
    // mode.
    QTest::newRow("shown windows always qualify") << int(smShow) << 2 << "sales" << "sales" << "\"sales\".";
    QTest::newRow("blank schema") << int(smShow) << 0 << "  " << "x" << "";
    QTest::newRow("script owner 0") << int(smText) << 0 << "sales" << "sales" << "\"sales\".";
    // Both names are trimmed before they are compared, so " sales" and "sales " count as the same
    // schema and no prefix is written.
    QTest::newRow("script owner 1 same") << int(smText) << 1 << " sales" << "sales " << "";
    QTest::newRow("script owner 1 other") << int(smText) << 1 << "sales" << "public" << "\"sales\".";
    QTest::newRow("script owner 2") << int(smText) << 2 << "sales" << "public" << "";
    // Quotes inside the name are doubled and the whole is quoted once more: a"b gives "a""b"
    // followed by the dot. A name that already has quotes around it is treated the same way, not
    // taken as quoted.
    QTest::newRow("hostile name") << int(smShow) << 0 << "a\"b" << "" << "\"a\"\"b\".";
    QTest::newRow("name that looks quoted") << int(smShow) << 0 << "\"x\"" << "" << "\"\"\"x\"\"\".";
}

void TestKxForm::schemaPrefix()
{
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(QString, schema);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    kxtest::TempSettings settings;
    const int saved = ScriptOption.Owner;
    ScriptOption.Owner = owner;
    TkxForm form(nullptr, TSourceMode(mode));
    QCOMPARE(form.GetSchemaPrefixEx(schema, base), expected);
    ScriptOption.Owner = saved;
}

void TestKxForm::formIdsAreUnique()
{
    TkxForm a(nullptr), b(nullptr);
    // Task tabs carry this id as their data, and a QVariant without a number reads as 0, so a
    // valid id has to be above 0.
    QVERIFY(a.FormID() > 0);
    QVERIFY(b.FormID() != a.FormID());
}

// A catalog load of a window that goes while its body waits: the body is
// unwound as the window's base goes, after the derived window's own
// destructor (its Qt children are still there), and nothing of the load is
// called afterwards.
void TestKxForm::waitingLoadOfAGoneWindowIsUnwoundAfterItsOwnDestructorAndNeverEnds()
{
    struct Seen
    {
        bool derivedGone = false;
        bool unwound = false;
        bool unwoundAfterDerived = false;
        bool childThere = false;
    };
    // Shared, because the window's destructor and the guard in the load's body write to it while
    // the form is being destroyed, and the test reads it afterwards.
    auto seen = std::make_shared<Seen>();
    class Window : public TkxForm
    {
    public:
        explicit Window(std::shared_ptr<Seen> seen) : TkxForm(nullptr), m_seen(std::move(seen)) {}
        // C++ runs this destructor before the TkxForm one, and QObject deletes the children last
        // of all. The load has to be unwound between those two points, which the flags record.
        ~Window() override { m_seen->derivedGone = true; }

    private:
        std::shared_ptr<Seen> m_seen;
    };
    auto form = std::make_unique<Window>(seen);
    QPointer<QLabel> child = new QLabel(form.get());
    int ended = 0;
    RunCatalogLoad(nullptr, form.get(), [seen, child] {
        // A local object whose destructor notes the moment the body's stack is unwound, whether
        // the body finishes or is broken off.
        struct Guard
        {
            std::shared_ptr<Seen> seen;
            QPointer<QLabel> child;
            ~Guard()
            {
                seen->unwound = true;
                seen->unwoundAfterDerived = seen->derivedGone;
                seen->childThere = !child.isNull();
            }
        } guard{seen, child};
        // Held long enough that the next turn goes to the event loop.
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 20) {
        }
        // The body stops here and RunCatalogLoad returns to the test with the guard still alive.
        CatalogLoadBreathe();
    }, [&ended](std::exception_ptr) { ++ended; });
    QVERIFY(!seen->unwound); // waiting for its turn
    form.reset();
    QVERIFY(seen->unwound);
    QVERIFY(seen->unwoundAfterDerived);
    QVERIFY(seen->childThere);
    // Gives a wrongly queued end the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(ended, 0);
}

// The generated file is included below because the Q_OBJECT classes are defined in this source
// file and not in a header. Without it their meta-objects would be missing.
QTEST_MAIN(TestKxForm)
#include "tst_kxform.moc"
