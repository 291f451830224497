// Registers the administration windows with the tool-window opener: server
// information, session, lock, wait-event monitors, performance statistics,
// the database-link list and the load test.
#pragma once

void RegisterAdminWindows();
