// Registers the administration windows with the tool-window opener: server
// information, session, lock, wait-event monitors and performance statistics.
#pragma once

void RegisterAdminWindows();
