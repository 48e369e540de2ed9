/*
 * Plays a UPnP media renderer from generated XML files and a few members held in memory. The
 * constructor writes the device and service descriptions to a temporary folder, has GUPnP serve
 * them, and connects the action handlers before it announces the device. An incoming action goes
 * through Invoked to Answer, which records commands in calls_, changes the state and returns the
 * action to GUPnP. Play, Pause and Stop go through SetState, which also sends a LastChange event
 * through Notify. All of this runs from the default main loop, so a test has to keep that loop
 * turning to get an answer.
 */
#include "fake_renderer.h"

#include <glib/gstdio.h>
#include <libgupnp/gupnp.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

// Each string is both the serviceType in desc.xml and the key the constructor looks the service up
// by, so the two uses have to match exactly.
constexpr const char* kAVTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr const char* kConnectionManager = "urn:schemas-upnp-org:service:ConnectionManager:1";

// One argument of an action. The variable it names gives the argument its data type, so that name
// has to be in the Variable list passed to the same Scpd call.
struct Argument {
  const char* name;
  bool out;
  const char* variable;
};
// The arguments keep this order in the description.
struct Action {
  const char* name;
  std::vector<Argument> arguments;
};
// A state variable with its UPnP data type. Entries that leave evented out get sendEvents "no";
// those that set it can be sent to subscribers.
struct Variable {
  const char* name;
  const char* type;
  bool evented = false;
};

// Builds a service description by plain concatenation. Nothing is escaped here, so names and types
// have to be free of XML special characters, as the literals passed below are.
std::string Scpd(const std::vector<Action>& actions, const std::vector<Variable>& variables) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
      "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>";
  for (const Action& action : actions) {
    xml += "<action><name>" + std::string(action.name) + "</name><argumentList>";
    for (const Argument& argument : action.arguments)
      xml += "<argument><name>" + std::string(argument.name) + "</name><direction>" +
             (argument.out ? "out" : "in") + "</direction><relatedStateVariable>" + argument.variable +
             "</relatedStateVariable></argument>";
    xml += "</argumentList></action>";
  }
  xml += "</actionList><serviceStateTable>";
  for (const Variable& variable : variables)
    xml += "<stateVariable sendEvents=\"" + std::string(variable.evented ? "yes" : "no") + "\"><name>" +
           variable.name + "</name><dataType>" + variable.type + "</dataType></stateVariable>";
  return xml + "</serviceStateTable></scpd>\n";
}

// LastChange is the one evented variable: a new TransportState reaches subscribers as XML inside
// it, put together in Notify, and not as an event of its own.
std::string TransportScpd() {
  // Every AVTransport action starts with this argument, but Answer does not read it: whatever
  // instance a caller names, it reaches the same single film.
  const Argument id{"InstanceID", false, "A_ARG_TYPE_InstanceID"};
  return Scpd(
      {
          {"SetAVTransportURI",
           {id,
            {"CurrentURI", false, "AVTransportURI"},
            {"CurrentURIMetaData", false, "AVTransportURIMetaData"}}},
          {"Play", {id, {"Speed", false, "TransportPlaySpeed"}}},
          {"Pause", {id}},
          {"Stop", {id}},
          {"Seek", {id, {"Unit", false, "A_ARG_TYPE_SeekMode"}, {"Target", false, "A_ARG_TYPE_SeekTarget"}}},
          {"GetPositionInfo",
           {id,
            {"Track", true, "CurrentTrack"},
            {"TrackDuration", true, "CurrentTrackDuration"},
            {"TrackMetaData", true, "CurrentTrackMetaData"},
            {"TrackURI", true, "CurrentTrackURI"},
            {"RelTime", true, "RelativeTimePosition"},
            {"AbsTime", true, "AbsoluteTimePosition"},
            {"RelCount", true, "RelativeCounterPosition"},
            {"AbsCount", true, "AbsoluteCounterPosition"}}},
          {"GetTransportInfo",
           {id,
            {"CurrentTransportState", true, "TransportState"},
            {"CurrentTransportStatus", true, "TransportStatus"},
            {"CurrentSpeed", true, "TransportPlaySpeed"}}},
          {"GetMediaInfo",
           {id,
            {"NrTracks", true, "NumberOfTracks"},
            {"MediaDuration", true, "CurrentMediaDuration"},
            {"CurrentURI", true, "AVTransportURI"},
            {"CurrentURIMetaData", true, "AVTransportURIMetaData"},
            {"NextURI", true, "NextAVTransportURI"},
            {"NextURIMetaData", true, "NextAVTransportURIMetaData"},
            {"PlayMedium", true, "PlaybackStorageMedium"},
            {"RecordMedium", true, "RecordStorageMedium"},
            {"WriteStatus", true, "RecordMediumWriteStatus"}}},
      },
      {{"LastChange", "string", true},      {"A_ARG_TYPE_InstanceID", "ui4"},
       {"AVTransportURI", "string"},        {"AVTransportURIMetaData", "string"},
       {"NextAVTransportURI", "string"},    {"NextAVTransportURIMetaData", "string"},
       {"TransportPlaySpeed", "string"},    {"A_ARG_TYPE_SeekMode", "string"},
       {"A_ARG_TYPE_SeekTarget", "string"}, {"CurrentTrack", "ui4"},
       {"NumberOfTracks", "ui4"},           {"CurrentTrackDuration", "string"},
       {"CurrentMediaDuration", "string"},  {"CurrentTrackMetaData", "string"},
       {"CurrentTrackURI", "string"},       {"RelativeTimePosition", "string"},
       {"AbsoluteTimePosition", "string"},  {"RelativeCounterPosition", "i4"},
       {"AbsoluteCounterPosition", "i4"},   {"TransportState", "string"},
       {"TransportStatus", "string"},       {"PlaybackStorageMedium", "string"},
       {"RecordStorageMedium", "string"},   {"RecordMediumWriteStatus", "string"}});
}

// Volume is not evented and SetVolume sends no LastChange, so a control point learns the level by
// asking. Channel is part of both actions, but Answer ignores it: there is one volume for all
// channels.
std::string RenderingScpd() {
  const Argument id{"InstanceID", false, "A_ARG_TYPE_InstanceID"};
  const Argument channel{"Channel", false, "A_ARG_TYPE_Channel"};
  return Scpd({{"GetVolume", {id, channel, {"CurrentVolume", true, "Volume"}}},
               {"SetVolume", {id, channel, {"DesiredVolume", false, "Volume"}}}},
              {{"LastChange", "string", true},
               {"A_ARG_TYPE_InstanceID", "ui4"},
               {"A_ARG_TYPE_Channel", "string"},
               {"Volume", "ui2"}});
}

// These actions concern the whole device, so they take no InstanceID.
std::string ConnectionScpd() {
  return Scpd(
      {{"GetProtocolInfo", {{"Source", true, "SourceProtocolInfo"}, {"Sink", true, "SinkProtocolInfo"}}},
       {"GetCurrentConnectionIDs", {{"ConnectionIDs", true, "CurrentConnectionIDs"}}}},
      {{"SourceProtocolInfo", "string", true},
       {"SinkProtocolInfo", "string", true},
       {"CurrentConnectionIDs", "string", true}});
}

// The name ties the entry to its file: "AVTransport" gives the SCPD path /AVTransport.xml, which
// the constructor writes under that name into the served folder.
std::string ServiceEntry(const char* type, const char* name) {
  const std::string n(name);
  return "<service><serviceType>" + std::string(type) +
         "</serviceType><serviceId>urn:upnp-org:serviceId:" + n + "</serviceId><SCPDURL>/" + n +
         ".xml</SCPDURL><controlURL>/" + n + "/control</controlURL><eventSubURL>/" + n +
         "/event</eventSubURL></service>";
}

// Makes text from Options fit for desc.xml, where a bare ampersand or angle bracket in a name
// would leave the XML unparsable. GLib allocates the escaped copy, so it is freed once the string
// holds it.
std::string Escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// Formats seconds as H:MM:SS with the hours unpadded: 2700 becomes 0:45:00. Fractions are cut off,
// not rounded, and a negative value gives 0:00:00.
std::string Clock(double seconds) {
  const long whole = seconds > 0 ? long(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// Reverses Clock and also takes fractional seconds: 00:10:00 gives 600 and 01:02:03.5 gives
// 3723.5. Text without all three fields gives 0, so a Seek to an unreadable target lands at the
// start.
double Seconds(const std::string& clock) {
  unsigned h = 0, m = 0;
  double s = 0;
  if (std::sscanf(clock.c_str(), "%u:%u:%lf", &h, &m, &s) == 3) return h * 3600.0 + m * 60.0 + s;
  return 0;
}

// Reads an input argument as text. GUPnP hands over an allocated string that is freed here; an
// argument the caller left out comes back as an empty string.
std::string Get(GUPnPServiceAction* action, const char* name) {
  gchar* value = nullptr;
  gupnp_service_action_get(action, name, G_TYPE_STRING, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// GUPnP is asked to read it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

FakeRenderer::FakeRenderer(Options options) : options_(std::move(options)) {
  // A fresh UDN for each object keeps two renderers, or one from an earlier test, apart for a
  // control point that knows devices by UDN.
  gchar* uuid = g_uuid_string_random();
  udn_ = std::string("uuid:") + uuid;
  g_free(uuid);
  // GLib replaces the six X characters to make a new folder, so renderers alive at the same time
  // do not share description files.
  gchar* folder = g_dir_make_tmp("tivora-tv-XXXXXX", nullptr);
  if (!folder) throw std::runtime_error("no folder for the TV's description");
  folder_ = folder;
  g_free(folder);
  std::string services =
      ServiceEntry(kAVTransport, "AVTransport") + ServiceEntry(kConnectionManager, "ConnectionManager");
  // Without this entry the service lookup further down finds no RenderingControl and skips it. Its
  // SCPD file is written all the same, but nothing in desc.xml points to it.
  if (options_.volume) services += ServiceEntry(kRenderingControl, "RenderingControl");
  Write(
      folder_ + "/desc.xml",
      "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
      "<minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</"
      "deviceType>"
      "<friendlyName>" +
          Escaped(options_.name) + "</friendlyName><manufacturer>Tivora Tests</manufacturer><modelName>" +
          Escaped(options_.model) + "</modelName><UDN>" + udn_ + "</UDN><serviceList>" + services +
          "</serviceList></device></root>\n");
  Write(folder_ + "/AVTransport.xml", TransportScpd());
  Write(folder_ + "/RenderingControl.xml", RenderingScpd());
  Write(folder_ + "/ConnectionManager.xml", ConnectionScpd());

  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // GUPnP picks the port of its HTTP server itself, and now and then one that is taken.
  for (int attempt = 0; attempt < 5 && !context_; ++attempt) {
    // GLib wants the error pointer to be null on entry, so the failure of the last attempt is
    // cleared first. After five failures the error of the fifth is still there for the exception
    // text.
    g_clear_error(&error);
    context_ = gupnp_context_new_full("lo", loopback, 0, GSSDP_UDA_VERSION_1_0, &error);
  }
  g_object_unref(loopback);
  if (!context_)
    throw std::runtime_error(std::string("no UPnP context on lo: ") + (error ? error->message : ""));
  // The description path is relative to the folder given next to it. A successful attempt above
  // left error null, so it can be reused here.
  device_ = gupnp_root_device_new(context_, "desc.xml", folder_.c_str(), &error);
  if (!device_) throw std::runtime_error(std::string("no TV device: ") + (error ? error->message : ""));
  // Every action name is connected on every service found. A name that a service does not have,
  // such as Play on RenderingControl, is a signal detail that does not fire there.
  for (const char* type : {kAVTransport, kRenderingControl, kConnectionManager}) {
    GUPnPServiceInfo* service = gupnp_device_info_get_service(GUPNP_DEVICE_INFO(device_), type);
    if (!service) continue;
    // The lookup returns a reference of its own, which is kept here until the destructor releases
    // it.
    services_.push_back(service);
    // Borrowed from services_, without a further reference. Notify depends on it, and AVTransport
    // is in the description whatever the options say.
    if (std::string(type) == kAVTransport) transport_ = service;
    // GUPnP answers 401 itself for an action no handler was connected to by name.
    for (const char* action :
         {"SetAVTransportURI", "Play", "Pause", "Stop", "Seek", "GetPositionInfo", "GetTransportInfo",
          "GetMediaInfo", "GetVolume", "SetVolume", "GetProtocolInfo", "GetCurrentConnectionIDs"})
      g_signal_connect(
          service, (std::string("action-invoked::") + action).c_str(),
          G_CALLBACK(+[](GUPnPService* s, GUPnPServiceAction* a, gpointer self) { Invoked(s, a, self); }),
          this);
  }
  // The announcement comes last, so that the handlers are in place before a control point can hear
  // of the device.
  gupnp_root_device_set_available(device_, TRUE);
}

// Takes things down in dependency order: handlers first, because the main loop turns once more
// below and must not call into an object being destroyed, then the device, then the context it
// lives on.
FakeRenderer::~FakeRenderer() {
  for (void* service : services_) {
    // The handlers were connected with this as their data, so one call per service removes all of
    // them.
    g_signal_handlers_disconnect_by_data(service, this);
    g_object_unref(service);
  }
  if (device_) {
    // The byebye goes out from the main loop; a TV switched off says it.
    gupnp_root_device_set_available(device_, FALSE);
    // Turns the loop without blocking, at most 20 times, and stops early once nothing is ready.
    // Other sources of the default context can run here too.
    for (int i = 0; i < 20 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    g_object_unref(device_);
  }
  if (context_) g_object_unref(context_);
  // g_rmdir removes an empty folder and nothing else, so a file newly written by the constructor
  // has to be added to this list as well.
  for (const char* file : {"desc.xml", "AVTransport.xml", "RenderingControl.xml", "ConnectionManager.xml"})
    g_remove((folder_ + "/" + file).c_str());
  g_rmdir(folder_.c_str());
}

// Changes the announcement and nothing more: state, position and recorded calls stay, and a film
// that is playing runs on while the TV is away.
void FakeRenderer::SetAvailable(bool available) { gupnp_root_device_set_available(device_, available); }

// Subscribers get the event as for a Stop action, but calls_ gains no entry, because no control
// point asked for it.
void FakeRenderer::StopFromRemote() { SetState("STOPPED"); }

// The position is computed when asked for; no timer moves it. With position_ at 600 and playback
// begun 5 s ago it returns 605. While moving it is held at the duration, and the state remains
// PLAYING at the end of the film.
double FakeRenderer::Position() const {
  if (!moving_since_) return position_;
  const double moved = position_ + (g_get_monotonic_time() - moving_since_) / 1e6;
  return moved < options_.duration ? moved : options_.duration;
}

// Moves to a new state and tells subscribers. The position is worked out first, while
// moving_since_ still belongs to the old state: playing from 600 and paused after 5 s, position_
// becomes 605 and the clock stops. Setting moving_since_ first would lose those 5 s. A second Play
// while playing loses nothing either.
void FakeRenderer::SetState(const std::string& state) {
  position_ = Position();
  moving_since_ = state == "PLAYING" ? g_get_monotonic_time() : 0;
  // Stopping rewinds, so the next Play starts from the beginning unless a Seek comes in between.
  if (state == "STOPPED") position_ = 0;
  state_ = state;
  Notify(state);
}

void FakeRenderer::SendLateState(const std::string& state) { Notify(state); }

// Wraps the state in the XML that LastChange carries, for instance 0. The text goes in unescaped,
// so it has to be a plain state name such as PLAYING. No member changes, which lets SendLateState
// use it on its own.
void FakeRenderer::Notify(const std::string& state) {
  gupnp_service_notify(GUPNP_SERVICE(transport_), "LastChange", G_TYPE_STRING,
                       ("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
                        "<TransportState val=\"" +
                        state + "\"/></InstanceID></Event>")
                           .c_str(),
                       nullptr);
}

// Static, so that the C signal callback can reach it; the object travels as the user data given
// when connecting.
void FakeRenderer::Invoked(void* service, void* action, void* self) {
  auto* renderer = static_cast<FakeRenderer*>(self);
  const char* type = gupnp_service_info_get_service_type(GUPNP_SERVICE_INFO(service));
  renderer->Answer(type ? type : "", action);
}

// Picks the answer by action name. An action has to be returned exactly once, or the control point
// is left waiting: the two error branches return it themselves and leave, and all others fall
// through to the success at the end.
void FakeRenderer::Answer(const std::string& service, void* untyped) {
  auto* action = static_cast<GUPnPServiceAction*>(untyped);
  const std::string name = gupnp_service_action_get_name(action);
  if (name == "SetAVTransportURI") {
    const std::string uri = Get(action, "CurrentURI");
    // Recorded before the refusal is decided, so Calls() also shows the attempts that were turned
    // down.
    calls_.push_back(name + " " + uri);
    // Zero means accept. A refusal leaves the URI, state and position of the previous film
    // untouched.
    if (options_.refuse)
      return gupnp_service_action_return_error(action, options_.refuse, "Illegal MIME-type");
    uri_ = uri;
    // A new film, not yet played: no event, as a TV that was already stopped sends none.
    position_ = 0;
    moving_since_ = 0;
    state_ = "STOPPED";
  } else if (name == "Play") {
    calls_.push_back(name);
    SetState("PLAYING");
  } else if (name == "Pause") {
    calls_.push_back(name);
    SetState("PAUSED_PLAYBACK");
  } else if (name == "Stop") {
    calls_.push_back(name);
    SetState("STOPPED");
  } else if (name == "Seek") {
    // The unit is recorded but not interpreted: the target is read as a clock time whatever the
    // unit says.
    const std::string unit = Get(action, "Unit"), target = Get(action, "Target");
    calls_.push_back(name + " " + unit + " " + target);
    position_ = Seconds(target);
    // Restarts the clock at the new position. After 30 s of playing, a Seek to 00:10:00 would
    // otherwise report 630 and not 600. A still film stays still, and no event is sent in either
    // case.
    if (moving_since_) moving_since_ = g_get_monotonic_time();
  } else if (name == "GetPositionInfo") {
    // The values are variadic and read by the GType before them, so each must have that exact C
    // type, hence 1u, and the list must end in nullptr. The temporary strings from Clock live
    // until the call has returned.
    gupnp_service_action_set(action, "Track", G_TYPE_UINT, 1u, "TrackDuration", G_TYPE_STRING,
                             Clock(options_.duration).c_str(), "TrackMetaData", G_TYPE_STRING, "", "TrackURI",
                             G_TYPE_STRING, uri_.c_str(), "RelTime", G_TYPE_STRING, Clock(Position()).c_str(),
                             "AbsTime", G_TYPE_STRING, Clock(Position()).c_str(), "RelCount", G_TYPE_INT,
                             2147483647, "AbsCount", G_TYPE_INT, 2147483647, nullptr);
  } else if (name == "GetTransportInfo") {
    gupnp_service_action_set(action, "CurrentTransportState", G_TYPE_STRING, state_.c_str(),
                             "CurrentTransportStatus", G_TYPE_STRING, "OK", "CurrentSpeed", G_TYPE_STRING,
                             "1", nullptr);
  } else if (name == "GetMediaInfo") {
    // The length is the same option that GetPositionInfo reports, so the two answers agree.
    gupnp_service_action_set(action, "NrTracks", G_TYPE_UINT, 1u, "MediaDuration", G_TYPE_STRING,
                             Clock(options_.duration).c_str(), "CurrentURI", G_TYPE_STRING, uri_.c_str(),
                             "CurrentURIMetaData", G_TYPE_STRING, "", "NextURI", G_TYPE_STRING, "",
                             "NextURIMetaData", G_TYPE_STRING, "", "PlayMedium", G_TYPE_STRING, "NETWORK",
                             "RecordMedium", G_TYPE_STRING, "NOT_IMPLEMENTED", "WriteStatus", G_TYPE_STRING,
                             "NOT_IMPLEMENTED", nullptr);
  } else if (name == "GetVolume") {
    gupnp_service_action_set(action, "CurrentVolume", G_TYPE_UINT, guint(volume_), nullptr);
  } else if (name == "SetVolume") {
    // Stays 0 if the argument is missing. The level is stored and recorded as it comes, with no
    // upper limit applied.
    guint level = 0;
    gupnp_service_action_get(action, "DesiredVolume", G_TYPE_UINT, &level, nullptr);
    volume_ = int(level);
    calls_.push_back(name + " " + std::to_string(level));
  } else if (name == "GetProtocolInfo") {
    // Sink is the comma-separated list of formats the TV claims to take. It is not checked against
    // the URI in SetAVTransportURI; refusal depends on the refuse option alone.
    gupnp_service_action_set(action, "Source", G_TYPE_STRING, "", "Sink", G_TYPE_STRING,
                             "http-get:*:video/mp4:*,http-get:*:video/x-flv:*,"
                             "http-get:*:application/vnd.apple.mpegurl:*,http-get:*:application/x-mpegURL:*",
                             nullptr);
  } else if (name == "GetCurrentConnectionIDs") {
    gupnp_service_action_set(action, "ConnectionIDs", G_TYPE_STRING, "0", nullptr);
  } else {
    // Each name connected in the constructor has a branch above, so this one catches a name added
    // there but not here.
    calls_.push_back("unknown " + name);
    return gupnp_service_action_return_error(action, 401, "Invalid Action");
  }
  (void)service;
  // Sends the reply with whatever output values the branch has set.
  gupnp_service_action_return_success(action);
}

}  // namespace testing_support
