// Turns of a catalog load's body on the user-interface thread (see
// RunCatalogLoad in catalogread.h): a window's stop that needs no answer
// from the server, and a long stretch of work handed back to the event loop.
#pragma once

#include <QtGlobal>

class QObject;

// Ends at once every catalog load of `context` (or of an object it owns)
// that waits: the body is unwound from its read and `ended` gets the
// server's cancel error from the event loop, with no wait for the read's
// statement to stop. Beside TkxConnection::Cancel(context), which stops the
// statements themselves.
void StopCatalogLoads(QObject *context);

// In a long loop of a load's body: once the body has held the thread for a
// while since it last went on, the event loop has a turn and the body goes
// on in the next (unless the load ends meanwhile, which unwinds it from
// here). Nothing outside a load.
void CatalogLoadBreathe();

// What the program's catalog loads have done so far: the loads started, and
// the rows of their reads' answers converted (each only once a body reads it).
struct CatalogLoadCounts
{
    quint64 loads = 0;
    quint64 rows = 0;
};
CatalogLoadCounts CatalogLoadCount();
