// Statements of a window's command, sent without a local wait: together as
// one transaction, or one after another.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class TkxConnection;
struct TkxAsyncResult;

// Sends `statements` as one text (simple protocol) on the session's queue:
// the server runs them as one transaction - the first failure undoes the
// ones before it and runs none after it - and no statement of another window
// comes between them. `done` runs from the event loop unless `context` is
// destroyed first; Cancel(context) ends it early, undoing all. Blank
// statements are left out. Inside a transaction block the session already
// has open (manual commit) they run under a savepoint instead, one after the
// other and the other windows' statements held back until it has ended, so
// that a failure undoes them alone and the block stays usable; should
// `context` go first, the savepoint is rolled back. `context` must not be
// null.
void SendInOneTransaction(TkxConnection &connection, QObject *context, const QStringList &statements,
                          std::function<void(const TkxAsyncResult &)> done);

// Sends the statements one after the other, each once the one before has
// run (each commits on its own); the first failure ends the run and `done`
// gets its result, else `done` gets the last one (an empty result at once
// when there are none). Nothing runs once `context` is destroyed.
void SendEach(TkxConnection &connection, QObject *context, const QStringList &statements,
              std::function<void(const TkxAsyncResult &)> done);
