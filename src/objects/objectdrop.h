// The delete command of a shown definition window without a local wait: the
// DROP statement waits for its turn on the session like any other statement
// and the window shows the busy cursor until it has run, while other windows
// stay free. Once it has run, unless the window is gone, a failure is shown
// (the window stays as it was) or the window says so, is unmodified,
// refreshes the object lists and closes.
#pragma once

#include <QString>

class TkxConnection;
class TkxForm;

void SendObjectDrop(TkxForm *window, TkxConnection *connection, const QString &statement);
