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

static gboolean NeedsMend(GstBuffer* buffer) {
  return CameFromNegative(GST_BUFFER_DTS(buffer)) || CameFromNegative(GST_BUFFER_PTS(buffer));
}

// WebKit keeps the buffers it pushes (its samples hold them): a buffer to mend is made writable,
// a copy of its header where it is shared, and the copy goes on in its place.
static GstBuffer* Mended(GstBuffer* buffer) {
  buffer = gst_buffer_make_writable(buffer);
  if (CameFromNegative(GST_BUFFER_DTS(buffer))) GST_BUFFER_DTS(buffer) = 0;
  if (CameFromNegative(GST_BUFFER_PTS(buffer))) GST_BUFFER_PTS(buffer) = 0;
  return buffer;
}

static gboolean ListNeedsMend(GstBuffer** buffer, guint index, gpointer needs) {
  (void)index;
  if (!NeedsMend(*buffer)) return TRUE;
  *(gboolean*)needs = TRUE;
  return FALSE;
}

static gboolean MendInList(GstBuffer** buffer, guint index, gpointer unused) {
  (void)index, (void)unused;
  if (NeedsMend(*buffer)) *buffer = Mended(*buffer);
  return TRUE;
}

static GstPadProbeReturn OnData(GstPad* pad, GstPadProbeInfo* info, gpointer unused) {
  (void)pad, (void)unused;
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (NeedsMend(buffer)) GST_PAD_PROBE_INFO_DATA(info) = Mended(buffer);
  } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    gboolean needs = FALSE;
    gst_buffer_list_foreach(list, ListNeedsMend, &needs);
    if (needs) {
      list = gst_buffer_list_make_writable(list);
      gst_buffer_list_foreach(list, MendInList, NULL);
      GST_PAD_PROBE_INFO_DATA(info) = list;
    }
  }
  return GST_PAD_PROBE_OK;
}

// The times are made in WebKit's Media Source element; only the pads it pushes them from are watched.
static void OnAddPad(GObject* tracer, GstClockTime now, GstElement* element, GstPad* pad) {
  (void)tracer, (void)now;
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "webkitmediasrc") != 0) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST, OnData, NULL, NULL);
}

void MendNegativeMediaTimestamps(void) {
  // Held by the hook for the life of the process.
  GstTracer* tracer = g_object_new(tivora_timestamp_mend_get_type(), NULL);
  gst_tracing_register_hook(tracer, "element-add-pad", G_CALLBACK(OnAddPad));
  gst_object_unref(tracer);
}
