// What the windows of this library share about their connection: who owns
// them and how a connection is named in their captions and selectors; and
// the files they take from the file manager.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QWidget;
class IKxConnectionWindow;
class TkxForm;

// The owner of a new window: the main window when there is one (the window
// closes with its connection through DBChange), else the given owner.
QWidget *SqlWindowOwner(QWidget *AOwner);
// The identity text of a connection window's session in a style.
QString SessionIdentityText(IKxConnectionWindow *form, int style, bool shortForm);
// A window's answer to a change of the open connections once its connection
// selector has been refilled: the window's connection is selected again
// without signals. When it has gone, the window closes; a run still going
// is stopped first (`stopRun`), and `closeAfterRun` tells the run's end to
// close it.
void KeepConnectionOrClose(TkxForm &form, QComboBox *selector, bool running, bool &closeAfterRun,
                           const std::function<void()> &stopRun);

// Files dropped on a window: a drag that brings URLs is accepted; the local
// files of a drop, when it brings any, go to `take`.
void AcceptUrlDrag(QDragEnterEvent *event);
void TakeDroppedFiles(QDropEvent *event, const std::function<void(const QStringList &)> &take);
