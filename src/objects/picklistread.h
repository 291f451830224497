// A pick list of a shown definition window read without a local wait: the
// read (through CatalogRead) waits for its turn on the session, the list
// fills once the answer is in, and nothing happens once the window is gone.
// A read stopped with Escape in the window (TkxConnection::Cancel with the
// window) leaves the list as it was; another failure is shown.
#pragma once

#include <QStringList>

#include <functional>

class QWidget;
class TkxComboBox;
class TkxConnection;

// `running` counts the window's pick-list reads under way.
void ReadPickList(QWidget *window, TkxConnection *connection, TkxComboBox *box,
                  std::function<QStringList(TkxConnection *)> read, int &running);
