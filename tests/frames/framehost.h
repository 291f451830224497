// A frame as a definition window embeds it: on a plain window of an object
// kind, owned by `owner` (a connection window, or none), new or not. Header
// only, for the tests that link the frames library.
#pragma once

#include "browser/kxforms.h"

#include <QWidget>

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
};

} // namespace kxtest
