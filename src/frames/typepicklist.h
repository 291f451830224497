// A grid's pick list of the server's type names, read without a local wait.
#pragma once

#include <QStringList>

#include <functional>

class TkxConnection;
class TkxLoadState;
class TkxStringGrid;

// Starts reading the type names for `grid`'s column `typeCol` unless a read
// runs already (`state`, made on first use, owned by the grid): the grid
// shows its busy look and Escape there ends this read only. `take` gets the
// names; the list then drops down if the user asked for it in the type cell
// and has not typed since. A failure is shown, a read stopped with Escape is
// not.
void ReadTypePickList(TkxLoadState *&state, TkxConnection *connection, TkxStringGrid *grid, int typeCol,
                      std::function<void(const QStringList &)> take);
