// Registers the windows of the table and relation library with the object
// opener, so that the connection window opens them by object-type code.
#pragma once

void RegisterRelationsWindows();
