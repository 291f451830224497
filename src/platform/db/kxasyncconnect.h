// TkxConnection::Open without a local wait.
#pragma once

#include "platform/db/kxconnection.h"

#include <QObject>

#include <exception>
#include <functional>

// Connects like Open(): the connect is driven from the event loop by the
// socket's notifier and holds no input. `done` runs on the connection's
// thread once it has ended, with its failure (null when connected):
// EkxDBError (ekConnection) for a refusal, a time-out or Cancel(), EAbort for
// Close(). Dropped when `context` (or the connection) is destroyed first. An
// open session: `done` runs from the event loop at once.
void KxOpenAsync(TkxConnection &connection, QObject *context, std::function<void(std::exception_ptr)> done);
