// While the program lets events run inside a wait, user input must not reach
// the windows (a click could start a second command in the middle of the
// first). An input holder, installed on the application, keeps key, mouse and
// wheel events aside and delivers them once it is released; Escape goes to
// the holder's own handler instead.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class TkxInputHolder : public QObject
{
public:
    // Starts holding input (installs the filter on the application).
    void Hold();
    // Stops holding and posts the held events to their receivers, in order.
    void Release();

protected:
    // An Escape key press while input is held; true consumes it, false lets
    // it pass on to its receiver.
    virtual bool EscapePressed() = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
};
