// What the definition frames share: the wait cursor around catalog reads and
// the connection of the window a frame belongs to.
#pragma once

#include <QApplication>
#include <QCursor>

class TkxConnection;
class TkxForm;
class TfrmObject;

namespace kxframes {

// Shows the wait cursor for as long as it lives (restored on every exit).
class TWaitCursorScope
{
public:
    explicit TWaitCursorScope(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(shape); }
    ~TWaitCursorScope() { QApplication::restoreOverrideCursor(); }
    TWaitCursorScope(const TWaitCursorScope &) = delete;
    TWaitCursorScope &operator=(const TWaitCursorScope &) = delete;
};

// The connection window of the frame's owner; raises when the owner is bound
// to none.
TfrmObject &OwnerConnectionWindow(const TkxForm *owner);
TkxConnection *OwnerConnection(const TkxForm *owner);

} // namespace kxframes
