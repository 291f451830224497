#pragma once

// Lowers the calling thread's scheduling weight below the user-interface
// thread's, for threads that run many at once (load-test sessions with their
// password handshakes) and would otherwise keep the event loop waiting for a
// processor. Does nothing where the system has no per-thread weight.
void LowerCurrentThreadPriority();
