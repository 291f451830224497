// The windows of the SQL window library, registered at start-up.
#pragma once

// Registers the SQL window with the opener of the browser library.
void RegisterSqlWindowWindows();
