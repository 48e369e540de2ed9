#pragma once

// Keeps looping films out of segment mode, whose seeks wait on streaming threads that wait on the
// page's main thread. Call once, after gst_init.
void MendLoopSeeks(void);
