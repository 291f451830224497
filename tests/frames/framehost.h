// A frame as a definition window embeds it: on a plain window of an object
// kind, owned by `owner` (a connection window, or none), new or not. Header
// only, for the tests that link the frames library.
#pragma once

#include "browser/kxforms.h"
#include "support/heldsession.h"
#include "support/loadwait.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace kxtest {

template <class Frame>
struct FrameHost
{
    TkxForm form;
    Frame *frame;
    FrameHost(QWidget *owner, int kind, bool isNew = false) : form(owner)
    {
        form.SetObjType(kind);
        form.SetIsNew(isNew);
        frame = new Frame(&form);
    }

    // Checks a load of the frame behind another window's statement
    // (CheckLoadBehindHeldSession): a load of the frame runs while it waits,
    // Escape at `escapeAt` ends the load, and typing reaches an edit of the
    // frame's own window and a third window meanwhile.
    void checkLoadBehindHeldSession(TkxConnection &connection, const std::function<void()> &start,
                                    QWidget *escapeAt, const std::function<void()> &cancelled,
                                    const std::function<void()> &done)
    {
        auto *ownEdit = new QLineEdit(&form);
        form.show();
        QLineEdit third;
        third.show();
        CheckLoadBehindHeldSession(connection, start, [this] { return LoadsRunning(frame); }, escapeAt, {ownEdit, &third},
                                   cancelled, done);
    }
};

} // namespace kxtest
