// Compiled against the core library only: its own header is found, the
// connection window's header (a higher library) must not be.
#include "core/quoting.h"
#include "browser/frmobject.h"
