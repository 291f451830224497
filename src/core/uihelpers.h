// Small services that windows call around their controls: committing the
// focused control's pending edit, giving a new control the program-wide display
// settings, selecting a combo-box item by its text, and polling the Escape key
// inside long loops.
#pragma once

#include "platform/rtl/colors.h"

#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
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

// For long loops: lets pending paint and timer events run and tells whether
// the user pressed Escape since the last call. Other user input that arrives
// meanwhile is held and delivered after the loop. False when no window of the
// program is active.
bool IsEscKeyDown();
