// Registers the administration windows with the tool-window opener: server
// information, session, lock, wait-event monitors, performance statistics and the load test.
#pragma once

void RegisterAdminWindows();
