// Answering the program's dialogs and windows as they come up: modal dialogs
// of one class through the program's modal runner (ExecModal), and windows
// shown without a modal loop as they are shown.
#pragma once

#include "platform/rtl/modaldialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace kxtest {

// A runner that answers the dialogs of class D with `answer` and hands every
// other dialog to `other` (exec() when empty).
template <class D>
TkxModalRunner AnswerDialogs(std::function<int(D &)> answer, TkxModalRunner other = {})
{
    return [answer = std::move(answer), other = std::move(other)](QDialog &dialog) {
        if (auto *d = dynamic_cast<D *>(&dialog))
            return answer(*d);
        return other ? other(dialog) : dialog.exec();
    };
}

// Answers the dialogs of class D from now on, in front of the runner installed
// before; SetModalRunner({}) ends every answer.
template <class D>
void SetDialogAnswer(std::function<int(D &)> answer)
{
    SetModalRunner(AnswerDialogs<D>(std::move(answer), SetModalRunner({})));
}

// Calls `shown` with each window of class W as it is shown (inside show(),
// before the program goes on), for as long as the object lives.
template <class W>
class WhenShown : public QObject
{
public:
    explicit WhenShown(std::function<void(W &)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            if (auto *w = dynamic_cast<W *>(watched))
                m_shown(*w);
        return false;
    }

private:
    std::function<void(W &)> m_shown;
};

} // namespace kxtest
