// The windows of this library, registered with the connection window's
// opener and script output at start-up.
#pragma once

// Registers every definition window of the library (called once by the
// program after the core library is initialised).
void RegisterObjectsWindows();
