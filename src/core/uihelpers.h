// Small services that windows call around their controls: committing the
// focused control's pending edit, giving a new control the program-wide display
// settings, selecting a combo-box item by its text, and polling the Escape key
// inside long loops.
#pragma once

#include "platform/rtl/colors.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QDropEvent;
class QObject;
class QWidget;
class TEditor;

// Runs the exit handling of the focused control (what it does when it is
// left, e.g. committing a pending edit) without moving the focus.
void ExitActiveControl();

// Gives a control the program-wide display settings: a plain text area the
// editor font, an editor control the shared editor settings. Libraries above
// this one add their controls with RegisterControlOptions; a handler returns
// true when it took the control, and the first that does ends the search.
void ApplyControlOptions(QWidget *control);
// The editor part of it, for handlers of editor classes above this library:
// the shared editor settings (SharedEditorProp), the code-assist options, the
// default free-caret setting from the editor's own caret, Alt flag cleared.
void ApplyEditorOptions(TEditor *editor);
using TControlOptionsHandler = std::function<bool(QWidget *control)>;
void RegisterControlOptions(TControlOptionsHandler handler);

// The colour dialog with its sixteen custom colours kept in the settings
// (COLORS, "Color_A".."Color_P" as "ColorA=BBGGRR"; black when missing), read
// before and written back after the dialog. True with Color set when the user
// confirms; Color unchanged otherwise.
bool ExecuteColorDialog(QWidget *owner, TColor &color);

// Radio buttons as one choice numbered from 0 in the given order.
QButtonGroup *MakeButtonGroup(QObject *owner, const QList<QAbstractButton *> &buttons);
// Checks the button of the number (none for a number out of range).
void SetButtonGroupIndex(QButtonGroup *group, int index);
// The checked button's number; 0 when none is checked.
int ButtonGroupIndex(const QButtonGroup *group);

// Selects the first item equal to Text (case-sensitive), or nothing (-1).
void SelectComboItem(QComboBox *combo, const QString &text);

// Answers a drag or a drop: its proposed action accepted, or the event
// ignored. Gives `accept`.
bool AnswerDrop(QDropEvent *event, bool accept);

// The Escape watch of a long loop that runs on the user-interface thread in
// one window. Each poll lets pending events run; the input of that window
// alone is held back (and delivered once the loop is over, each poll holding
// it again), so no command of the window starts inside its loop, while every
// other window takes its input as usual. Watches nest: a loop that another
// window starts meanwhile watches that window. A window whose loop runs does
// not go under it: its close asks the loop to stop (StopLoopsIn) and comes
// once the loop has ended.
class TkxEscapeWatch
{
public:
    // Watches the window `inside` is in (its MDI sub-window or top-level
    // window); with none given, the window that has the focus.
    explicit TkxEscapeWatch(const QWidget *inside = nullptr);
    ~TkxEscapeWatch();
    TkxEscapeWatch(const TkxEscapeWatch &) = delete;
    TkxEscapeWatch &operator=(const TkxEscapeWatch &) = delete;

    // Lets pending events run and tells whether Escape was pressed in the
    // window since the last poll, or the loop was asked to stop. False,
    // without running events, when there is no window to watch.
    bool Pressed();

    // Asks every loop running in one of `windows` (or in a window inside
    // one, or around one) to stop; `then` runs from the event loop once the
    // last of them has ended. False, `then` dropped, when none runs.
    static bool StopLoopsIn(const QList<const QWidget *> &windows, std::function<void()> then);

private:
    struct TState;
    std::unique_ptr<TState> d;
};

// For long loops: the poll of the innermost Escape watch (see above), or,
// with none, of a watch of the window that has the focus for this poll alone.
bool IsEscKeyDown();
