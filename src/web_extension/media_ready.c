// Loaded by WebKit into every web process. WebKit sets GStreamer up only when a page first makes
// a <video>, on the web process's main thread, and that set-up reads the plugin registry (tens of
// milliseconds) or, with none yet, scans every plugin (most of a second). Started here, it runs
// beside the page's request and parsing; should the page get there first, WebKit's own call waits
// on GStreamer's lock for this one to end instead of starting a second.
#include <gst/gst.h>
#include <webkit2/webkit-web-extension.h>

#include "loop_seeks.h"
#include "media_timestamps.h"

static gpointer ReadyGStreamer(gpointer unused) {
  (void)unused;
  if (!gst_init_check(NULL, NULL, NULL)) return NULL;
  MendNegativeMediaTimestamps();
  MendLoopSeeks();
  return NULL;
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  (void)extension;
  GThread* thread = g_thread_try_new("media-ready", ReadyGStreamer, NULL, NULL);
  if (thread) g_thread_unref(thread);
}
