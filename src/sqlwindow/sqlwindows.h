// The windows of the SQL window library, registered at start-up.
#pragma once

// Registers the SQL window with the opener of the browser library, and the
// stored-program execution window with the object list's and the work-space
// list's run commands.
void RegisterSqlWindowWindows();
