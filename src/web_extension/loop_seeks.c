// WebKitGTK 2.50 plays a film with `loop` in GStreamer's segment mode, entered by seeks that do not
// flush: one from a worker thread as the film starts, one from the page's main thread after each
// turn of the loop. Over HTTP both go wrong. Such a seek holds the pipeline's state lock until the
// source's streaming thread lets go of its stream lock, and that thread waits for room in the queues
// downstream, which the video sink empties only as the main thread paints: for a film larger than
// the queues the seek waits for the whole download, and the main thread's next state change (leaving
// the page, a new video sink for full screen) waits for the lock, paints nothing more, and the web
// process hangs. And the demuxer ends a segment when the download ends, not the film, so the film
// jumps back to the start early. Those seeks are dropped here: the film then ends as any other, and
// WebKit loops it with an ordinary flushing seek from the main thread, as it does for audio.
#include "loop_seeks.h"

#include <gst/gst.h>

typedef struct {
  GstTracer parent;
} TivoraLoopSeekMend;

typedef struct {
  GstTracerClass parent_class;
} TivoraLoopSeekMendClass;

G_DEFINE_TYPE(TivoraLoopSeekMend, tivora_loop_seek_mend, GST_TYPE_TRACER)

static void tivora_loop_seek_mend_class_init(TivoraLoopSeekMendClass* klass) { (void)klass; }
static void tivora_loop_seek_mend_init(TivoraLoopSeekMend* self) { (void)self; }

static GstPadProbeReturn OnUpstreamEvent(GstPad* pad, GstPadProbeInfo* info, gpointer unused) {
  (void)pad, (void)unused;
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return GST_PAD_PROBE_OK;
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if ((flags & GST_SEEK_FLAG_FLUSH) || !(flags & GST_SEEK_FLAG_SEGMENT)) return GST_PAD_PROBE_OK;
  // Dropped, the seek counts as made: WebKit goes on as after one.
  return GST_PAD_PROBE_DROP;
}

static void OnElementNew(GObject* tracer, GstClockTime now, GstElement* element) {
  (void)tracer, (void)now;
  if (!GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)) return;
  GstPad* pad = gst_element_get_static_pad(element, "sink");
  if (!pad) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, OnUpstreamEvent, NULL, NULL);
  gst_object_unref(pad);
}

void MendLoopSeeks(void) {
  // Held by the hook for the life of the process.
  GstTracer* tracer = g_object_new(tivora_loop_seek_mend_get_type(), NULL);
  gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(OnElementNew));
  gst_object_unref(tracer);
}
