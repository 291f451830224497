// While the program lets events run inside a wait, user input must not reach
// the window that waits (a click could start a second command in the middle
// of the first). An input holder, installed on the application, keeps key,
// mouse and wheel events aimed at the widgets it holds aside and delivers
// them once it lets them go; Escape aimed at a held widget goes to the
// holder's own handler instead. By default every widget is held; a holder
// that waits for one window holds only that window (Holds, WaitingWindow).
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

class TkxInputHolder : public QObject
{
public:
    // Starts holding input (installs the filter on the application).
    void Hold();
    // Stops holding and posts the held events to their receivers, in order.
    void Release();
    // Posts, in order, the held events whose receivers Holds() no longer
    // holds; the others stay held.
    void ReleaseFreed();

    // The window a wait that starts now belongs to: the MDI sub-window or
    // top-level window (a dialog, a message box) of the focused widget, else
    // the active modal or active window; null when the program has none.
    static QWidget *WaitingWindow();
    // Whether input aimed at `target` belongs to `window`: a widget inside it,
    // or, while `window` is the active MDI sub-window, the frame window's own
    // menus and tool bars outside every sub-window (their commands act on
    // the active one).
    static bool BelongsTo(const QWidget *window, const QWidget *target);
    // Key, mouse button and wheel events: the user's input a wait keeps
    // from its window.
    static bool IsUserInput(QEvent::Type type);

protected:
    // Whether input aimed at `target` is held; every widget by default.
    virtual bool Holds(const QWidget *target) const;
    // An Escape key press aimed at a held widget; true consumes it, false
    // lets it pass on to its receiver.
    virtual bool EscapePressed(const QWidget *target) = 0;
    // Whether a click on a cancel button (a widget whose property
    // "kxCancelsWait" is true) reaches it at once; true by default.
    virtual bool PassesCancelButtons() const { return true; }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};
