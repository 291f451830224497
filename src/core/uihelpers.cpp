/*
 * Applies shared display settings to controls, commits pending edits, wraps the colour dialog and
 * polls Escape inside long loops. The Escape part carries the state: a TkxEscapeWatch enters a
 * list when built and leaves it when destroyed, Pressed runs events through a short-lived
 * EscKeyPoll, and StopLoopsIn marks the watches it concerns. These share ownership of the
 * follow-up, so the last one to go posts it. The lists have no lock, which ties this code to the
 * user-interface thread.
 */
#include "core/uihelpers.h"

#include "core/editorservices.h"
#include "core/editorsettings.h"
#include "core/settingskeys.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "editor/editorcontrol.h"
#include "editor/editorprop.h"
#include "platform/rtl/inputholder.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <memory>
#include <vector>

namespace uihelpers_cpp {

std::vector<TControlOptionsHandler> &handlers()
{
    // Built on the first call, so a handler registered during another file's static initialisation
    // still finds a live list.
    static std::vector<TControlOptionsHandler> list;
    return list;
}

// Installed on the application while a watch lets events run: records
// Escape aimed at the watched window and holds its other input for later.
class EscKeyPoll : public TkxInputHolder
{
public:
    explicit EscKeyPoll(const QWidget *window) : m_window(window) {}
    bool escapePressed = false;

    void run()
    {
        // The events must run between Hold and Release, since the watched window's input is kept
        // back only in that span.
        Hold();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        Release();
    }

protected:
    bool Holds(const QWidget *target) const override { return BelongsTo(m_window, target); }
    bool EscapePressed(const QWidget *) override
    {
        escapePressed = true;
        return true;
    }

private:
    const QWidget *m_window;
};

// What runs once every loop a stop was asked of has ended: posted when the
// last watch holding it goes.
struct AfterLoops
{
    // Stays empty until StopLoopsIn has found a watch; an empty one makes the destructor post
    // nothing.
    std::function<void()> then;
    ~AfterLoops()
    {
        // Queued rather than called, because this runs while a watch is being destroyed and the
        // function around its loop may still be unwinding. At shutdown there may be no application
        // object left to post to.
        if (then && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(then), Qt::QueuedConnection);
    }
};

// The watches alive, innermost last (user-interface thread only).
std::vector<TkxEscapeWatch *> &watches()
{
    static std::vector<TkxEscapeWatch *> list;
    return list;
}

} // namespace uihelpers_cpp

struct TkxEscapeWatch::TState
{
    // Turns null by itself when the widget is destroyed; hadWindow then tells a window that went
    // from one that never was.
    QPointer<const QWidget> window;
    bool hadWindow = false;
    bool stopAsked = false;
    // One entry for each stop request, so several requests can wait for the same loop.
    std::vector<std::shared_ptr<uihelpers_cpp::AfterLoops>> after;
};

TkxEscapeWatch::TkxEscapeWatch(const QWidget *inside) : d(std::make_unique<TState>())
{
    const QWidget *window = inside;
    for (; window; window = window->parentWidget())
        if (window->isWindow() || qobject_cast<const QMdiSubWindow *>(window))
            break;
    if (!inside)
        window = TkxInputHolder::WaitingWindow();
    d->window = window;
    d->hadWindow = window != nullptr;
    uihelpers_cpp::watches().push_back(this);
}

TkxEscapeWatch::~TkxEscapeWatch()
{
    auto &list = uihelpers_cpp::watches();
    // Erased by value, so watches may be destroyed in any order. The shared follow-ups are
    // released after this body, when d goes, by which time the watch is off the list.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool TkxEscapeWatch::Pressed()
{
    // A stop request stays set: every later call answers true at once, without running events.
    if (d->stopAsked)
        return true;
    if (!d->hadWindow)
        return false;
    // The window went under the loop: nothing is left to work for.
    if (!d->window)
        return true;
    // A new poll starts with escapePressed false, so one press is reported by one call and not
    // repeated by the next.
    uihelpers_cpp::EscKeyPoll poll(d->window);
    poll.run();
    // stopAsked is read again because the events just run may have called StopLoopsIn, for
    // instance from the closing of the window.
    return poll.escapePressed || d->stopAsked;
}

bool TkxEscapeWatch::StopLoopsIn(const QList<const QWidget *> &windows, std::function<void()> then)
{
    auto after = std::make_shared<uihelpers_cpp::AfterLoops>();
    bool any = false;
    for (TkxEscapeWatch *watch : uihelpers_cpp::watches()) {
        const QWidget *watched = watch->d->window;
        // A watch whose window has gone needs no request, as its next Pressed answers true anyway.
        if (!watched)
            continue;
        const bool concerned = std::any_of(windows.cbegin(), windows.cend(), [watched](const QWidget *w) {
            // Matches the same widget, one inside it or one around it, so naming a main window
            // also reaches a loop in one of its MDI sub-windows.
            return w && (w == watched || w->isAncestorOf(watched) || watched->isAncestorOf(w));
        });
        if (!concerned)
            continue;
        any = true;
        watch->d->stopAsked = true;
        watch->d->after.push_back(after);
    }
    // Filled only when a watch shares it; otherwise the local pointer would post the follow-up on
    // return although the answer is false. With two watches concerned, destroying the first posts
    // nothing and destroying the second posts it.
    if (any)
        after->then = std::move(then);
    return any;
}

void ExitActiveControl()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // An open cell editor of a list or grid commits its value.
    for (QWidget *w = focus->parentWidget(); w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            if (view->indexWidget(view->currentIndex()) == focus || focus->parentWidget() == view->viewport()) {
                // Called by name because commitData is a protected slot of the view.
                QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget *, focus));
            }
            // Only the nearest enclosing view is considered; a view further out does not own this
            // editor.
            break;
        }
    }
    // The control's own leaving handling, then the focus is given back.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    // sendEvent delivers at once, so the leaving handling has finished before FocusIn follows and
    // before the caller goes on. The application's real focus widget is not changed by either
    // event.
    QCoreApplication::sendEvent(focus, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(focus, &in);
}

void RegisterControlOptions(TControlOptionsHandler handler)
{
    uihelpers_cpp::handlers().push_back(std::move(handler));
}

void ApplyControlOptions(QWidget *control)
{
    if (!control)
        return;
    // Handlers are asked in order of registration and before the built-in cases, so one can take
    // over even a plain text area.
    for (const TControlOptionsHandler &handler : uihelpers_cpp::handlers())
        if (handler(control))
            return;
    TEditorProp *prop = SharedEditorProp();
    if (qobject_cast<QPlainTextEdit *>(control) || qobject_cast<QTextEdit *>(control)) {
        if (prop)
            control->setFont(prop->Font());
        return;
    }
    if (auto *editor = qobject_cast<TEditor *>(control))
        ApplyEditorOptions(editor);
}

void ApplyEditorOptions(TEditor *editor)
{
    if (!editor)
        return;
    if (TEditorProp *prop = SharedEditorProp())
        prop->AssignTo(*editor);
    editor->CodeAssistCallOfDot = CodeAssistOption.CodeAssistCallOfDot;
    editor->CodeAssistDelayShow = CodeAssistOption.CodeAssistDelayShow;
    editor->CodeAssistDelayTime = CodeAssistOption.CodeAssistDelayTime;
    // Read after AssignTo, so the default follows any change the shared settings made to the
    // caret.
    editor->DefaultCaretFreeCaret = editor->Caret()->FreeCaret;
    editor->KeyDownAltKey = false;
}

namespace uihelpers_cpp {

// One custom colour as the settings hold it: "ColorA=BBGGRR".
QString customColorText(int i, TColor color)
{
    // The mask keeps the lower 24 bits and the padding gives six digits: index 2 with colour
    // 0x0000FF becomes "ColorC=0000FF".
    return QStringLiteral("Color") + QChar(u'A' + i) + QLatin1Char('=')
           + QStringLiteral("%1").arg(uint(color) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

TColor customColorValue(const QString &text)
{
    bool ok = false;
    // Without "=" indexOf gives -1, so mid starts at 0 and the whole text is read as hexadecimal.
    // Text that does not parse gives black.
    const uint value = text.mid(text.indexOf(QLatin1Char('=')) + 1).toUInt(&ok, 16);
    return ok ? TColor(value & 0xFFFFFFu) : clBlack;
}

} // namespace uihelpers_cpp

bool ExecuteColorDialog(QWidget *owner, TColor &color)
{
    using namespace uihelpers_cpp;
    // Qt keeps the custom colours for the whole process, not for one dialog, so they are loaded
    // before the dialog is built.
    for (int i = 0; i < 16; ++i) {
        const TColor c = customColorValue(kxsettings::CustomColor(i, customColorText(i, clBlack)).Read());
        QColorDialog::setCustomColor(i, ColorToQColor(c));
    }
    QColorDialog dialog(ColorToQColor(ColorToRGB(color)), owner);
    const bool confirmed = ExecModal(dialog) == QDialog::Accepted;
    {
        // Written before the answer is examined, so custom colours edited in a cancelled dialog
        // are kept too.
        const TkxSettingsWriting writing;
        for (int i = 0; i < 16; ++i)
            kxsettings::CustomColor(i, {}).Write(customColorText(i, QColorToColor(QColorDialog::customColor(i))));
    }
    if (!confirmed || !dialog.selectedColor().isValid())
        return false;
    color = QColorToColor(dialog.selectedColor());
    return true;
}

void SelectComboItem(QComboBox *combo, const QString &text)
{
    if (!combo)
        return;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            return;
        }
    // Without this the earlier selection would remain and pass for the text asked for.
    combo->setCurrentIndex(-1);
}

bool AnswerDrop(QDropEvent *event, bool accept)
{
    if (accept)
        event->acceptProposedAction();
    else
        event->ignore();
    return accept;
}

bool IsEscKeyDown()
{
    if (!uihelpers_cpp::watches().empty())
        return uihelpers_cpp::watches().back()->Pressed();
    // This watch is on the list during its poll, so an IsEscKeyDown called from an event handler
    // joins it and StopLoopsIn can find it. A stop asked meanwhile is answered by this one call.
    TkxEscapeWatch watch;
    return watch.Pressed();
}

QButtonGroup *MakeButtonGroup(QObject *owner, const QList<QAbstractButton *> &buttons)
{
    auto *group = new QButtonGroup(owner);
    // The ids are given explicitly because Qt would otherwise assign negative ones, and the index
    // functions below rely on id equal to list position.
    for (int i = 0; i < buttons.size(); ++i)
        group->addButton(buttons[i], i);
    return group;
}

void SetButtonGroupIndex(QButtonGroup *group, int index)
{
    // An unknown id gives a null button, and the button checked before stays checked.
    if (QAbstractButton *button = group->button(index))
        button->setChecked(true);
}

int ButtonGroupIndex(const QButtonGroup *group)
{
    // checkedId is -1 when nothing is checked, so the caller cannot tell that case from the first
    // button being checked.
    return qMax(0, group->checkedId());
}
