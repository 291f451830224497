// libpq, loaded on first use. The program calls libpq's functions as usual;
// they are defined by this layer and forward to the library, which is opened
// when the first of them is called (a connection is opened).
#pragma once

#include <QString>

namespace kxpq {

// Opens libpq if it is not open yet. False, with the loader's message in
// *error, when it cannot be opened or lacks a function the program uses.
bool Load(QString *error = nullptr);
// The file of the libpq the program opens (opening it now if it is not
// open); empty when it cannot be opened.
QString LibraryFile();

} // namespace kxpq
