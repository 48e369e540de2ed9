#pragma once

// Keeps timestamps that WebKit turned negative out of the web process's media pipelines.
// Call once, after gst_init.
void MendNegativeMediaTimestamps(void);
