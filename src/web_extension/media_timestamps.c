// WebKitGTK 2.50 applies a Media Source buffer's timestampOffset to each sample and writes the
// result into the GstBuffer as an unsigned clock time, negative values included. A stream with
// B-frames whose offset brings its first picture to 0, as video.js's HLS engine does, gives its first
// frames a negative decode time, which arrives as some 584 years: the decoder then times every frame
// after them late and the sink drops them all. The sound and the clock run; the picture stays still.
// Such a time is never a real one, so it becomes 0, the clamp WPE WebKit carries for that conversion.
#include "media_timestamps.h"

#include <gst/gst.h>

typedef struct {
  GstTracer parent;
} TivoraTimestampMend;

typedef struct {
  GstTracerClass parent_class;
} TivoraTimestampMendClass;

G_DEFINE_TYPE(TivoraTimestampMend, tivora_timestamp_mend, GST_TYPE_TRACER)

static void tivora_timestamp_mend_class_init(TivoraTimestampMendClass* klass) { (void)klass; }
static void tivora_timestamp_mend_init(TivoraTimestampMend* self) { (void)self; }

// A negative time cast to GstClockTime: the top bit set, and not "no time".
static gboolean CameFromNegative(GstClockTime time) {
  return time != GST_CLOCK_TIME_NONE && (time >> 63) != 0;
}

static void Mend(GstBuffer* buffer) {
  if (CameFromNegative(GST_BUFFER_DTS(buffer))) GST_BUFFER_DTS(buffer) = 0;
  if (CameFromNegative(GST_BUFFER_PTS(buffer))) GST_BUFFER_PTS(buffer) = 0;
}

static void OnPush(GObject* tracer, GstClockTime now, GstPad* pad, GstBuffer* buffer) {
  (void)tracer, (void)now, (void)pad;
  Mend(buffer);
}

static gboolean MendInList(GstBuffer** buffer, guint index, gpointer unused) {
  (void)index, (void)unused;
  Mend(*buffer);
  return TRUE;
}

static void OnPushList(GObject* tracer, GstClockTime now, GstPad* pad, GstBufferList* list) {
  (void)tracer, (void)now, (void)pad;
  gst_buffer_list_foreach(list, MendInList, NULL);
}

void MendNegativeMediaTimestamps(void) {
  // Held by the hooks for the life of the process.
  GstTracer* tracer = g_object_new(tivora_timestamp_mend_get_type(), NULL);
  gst_tracing_register_hook(tracer, "pad-push-pre", G_CALLBACK(OnPush));
  gst_tracing_register_hook(tracer, "pad-push-list-pre", G_CALLBACK(OnPushList));
  gst_object_unref(tracer);
}
