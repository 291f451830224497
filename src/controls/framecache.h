#pragma once
// Frames of the data grids drawn by the style once per look and kept, process
// wide, as images of their edges: a grid shown again (another result, another
// window of the same size) copies its frame instead of having the style stroke
// it again.

class QFrame;
class QRect;
class QStyleOptionFrame;

namespace kxframecache {

// Paints the frame `option` describes (as QFrame::initStyleOption fills it)
// on `frame` from the kept edges of the same frame drawn before (same style,
// palette, size and state), drawing and keeping them first; a valid `corner`
// (a scroll area's corner between its two scroll bars) is painted by the
// style before the frame, as the scroll area does. Returns false, having
// painted nothing, where the style's frame cannot be kept that way (it draws
// inside the contents, blends, or the frame is not the widget's edge): the
// caller then paints as usual.
bool Paint(QFrame *frame, const QStyleOptionFrame &option, const QRect &corner = {});

} // namespace kxframecache
