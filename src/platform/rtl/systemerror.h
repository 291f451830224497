// The reasons the system gives for a failed call, told in the program's words.
#pragma once

#include <QString>

// Why a call to the system failed (its errno), for the messages that name a
// file the program could not write; 0 (the system gave no reason) says so.
QString SystemErrorText(int code);
