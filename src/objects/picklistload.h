// A pick list of a definition window filled without a local wait: its read
// (a loader reading through CatalogRead only) runs on the session's queue,
// the list shows the busy cursor meanwhile and Escape in it stops only that
// read; a later read supersedes an earlier one.
#pragma once

#include <QStringList>

#include <functional>

class TkxComboBox;
class TkxConnection;
class TkxLoadState;

// Refills `box` keeping its text once `read` has given the items. `state`
// is the list's load state (its owner is the box).
void RefillPickListAsync(TkxLoadState *state, TkxComboBox *box, TkxConnection *connection,
                         std::function<QStringList()> read);
