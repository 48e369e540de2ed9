/*
 * Casts one film to one UPnP renderer and follows it until it ends. Start finds the TV's services,
 * opens a relay and probes the source; the TV is then asked for its types, stopped if it already
 * took a film, given the relay's address and told to play. From there a poll about once a second
 * reads state and position, and LastChange events add to it. Each step runs from the reply to the
 * one before, so they share Impl's fields, and the generation counter drops answers meant for an
 * earlier cast.
 */
#include <libgssdp/gssdp.h>
#include <libgupnp-av/gupnp-av.h>

#include <cmath>
#include <set>

#include "cast/internal.h"
#include "cast/relay.h"
#include "cast/upnp_rules.h"

namespace cast {
namespace {

constexpr const char* kAVTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr const char* kConnectionManager = "urn:schemas-upnp-org:service:ConnectionManager:1";
// Where the relay listens first, so that a firewall can be told; the next few when it is taken.
constexpr unsigned kRelayPort = 49380;
// Refused prints this number for each timeout, so a call with another deadline must not report
// through Refused.
constexpr unsigned kAnswerSeconds = 10;
// A position read gets less: three that fail in a row mean the TV is gone, within ten seconds.
constexpr unsigned kPollAnswerSeconds = 3;
// Also bounds how long the done callback of Session::Stop waits for a silent TV.
constexpr unsigned kStopAnswerSeconds = 3;
// A TV that has the film but whose position does not move in this time does not play it.
constexpr unsigned kStartSeconds = 20;

// What a reply learns about a failed call. A failure with code 0 means no usable answer came,
// while a code above 0 means the TV is there and said no; the poll counts only the first kind as
// lost contact.
struct CallError {
  bool failed = false;
  bool timed_out = false;
  int code = 0;  // the TV's UPnP error code, 0 when the call itself failed
  std::string description;
};

// The format attribute sits on a separate declaration because GCC does not accept it in this place
// on a definition.
std::string Printf(const char* format, ...) G_GNUC_PRINTF(1, 2);
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string result = text;
  g_free(text);
  return result;
}

// Turns a failure into the message shown to the user. The timeout is tested first because such a
// call also carries a cancellation text, which would tell the user nothing. Code 716 without a
// description gives "错误 716：没有说明".
std::string Refused(const CallError& error) {
  if (error.timed_out) return Printf("电视在 %u 秒内没有回应", kAnswerSeconds);
  if (error.code > 0)
    return Printf("电视拒绝了投屏（错误 %d：%s）", error.code,
                  error.description.empty() ? "没有说明" : error.description.c_str());
  return "无法连接电视：" + error.description;
}

// Builds the DIDL-Lite metadata sent beside the address: one video item with one resource, whose
// protocol info names the MIME type. Offer calls it again for each type it tries, as a TV may
// judge the film by this text alone.
std::string Didl(const Media& media, const std::string& url, const std::string& mime) {
  GUPnPDIDLLiteWriter* writer = gupnp_didl_lite_writer_new(nullptr);
  GUPnPDIDLLiteItem* item = gupnp_didl_lite_writer_add_item(writer);
  GUPnPDIDLLiteObject* object = GUPNP_DIDL_LITE_OBJECT(item);
  gupnp_didl_lite_object_set_id(object, "tivora-cast");
  gupnp_didl_lite_object_set_parent_id(object, "-1");
  gupnp_didl_lite_object_set_restricted(object, TRUE);
  gupnp_didl_lite_object_set_title(object, media.title.empty() ? "影片" : media.title.c_str());
  gupnp_didl_lite_object_set_upnp_class(object, "object.item.videoItem");
  GUPnPDIDLLiteResource* resource = gupnp_didl_lite_object_add_resource(object);
  gupnp_didl_lite_resource_set_uri(resource, url.c_str());
  GUPnPProtocolInfo* info = gupnp_protocol_info_new();
  gupnp_protocol_info_set_protocol(info, "http-get");
  gupnp_protocol_info_set_network(info, "*");
  gupnp_protocol_info_set_mime_type(info, mime.c_str());
  gupnp_protocol_info_set_dlna_flags(
      info, static_cast<GUPnPDLNAFlags>(GUPNP_DLNA_FLAGS_STREAMING_TRANSFER_MODE |
                                        GUPNP_DLNA_FLAGS_BACKGROUND_TRANSFER_MODE |
                                        GUPNP_DLNA_FLAGS_CONNECTION_STALL | GUPNP_DLNA_FLAGS_DLNA_V15));
  gupnp_didl_lite_resource_set_protocol_info(resource, info);
  char* text = gupnp_didl_lite_writer_get_string(writer);
  std::string didl = text ? text : "";
  g_free(text);
  // The writer calls above hand out references of their own, so each object is released here as
  // well as the writer.
  g_object_unref(info);
  g_object_unref(resource);
  g_object_unref(item);
  g_object_unref(writer);
  return didl;
}

}  // namespace

// Kept in a shared_ptr so that Call can hold a weak pointer and tell, when an answer arrives,
// whether the session still exists. A Reply gets a null action whenever its error says failed.
struct Session::Impl : std::enable_shared_from_this<Session::Impl> {
  using Reply = std::function<void(GUPnPServiceProxyAction*, const CallError&)>;

  Session& owner;
  // Must outlive the session, as the destructor still calls Unwatch on it.
  Finder& finder;
  Renderer renderer;
  // Zero while not registered with the finder, which is how Bind knows it has work to do.
  int watch = 0;
  // Null until FindServices has run. The other two may stay null on a TV without those services:
  // no rendering means no volume, no connection means the TV's types are unknown.
  GUPnPServiceProxy* transport = nullptr;
  GUPnPServiceProxy* rendering = nullptr;
  GUPnPServiceProxy* connection = nullptr;
  GUPnPLastChangeParser* parser = gupnp_last_change_parser_new();
  std::unique_ptr<Relay> relay;
  Media media;
  Status status;
  double position = 0;
  double duration = 0;
  unsigned generation = 0;  // one per Start; answers to an earlier one are dropped
  // Source ids, zero when not running. LastChanged also takes a non-zero poll as the sign that the
  // TV has answered Play.
  guint poll = 0;
  guint start_clock = 0;
  // True from a poll's first call until its second is answered, so polls never overlap.
  bool reading = false;
  int failed_reads = 0;
  bool tv_began = false;  // the TV has said PLAYING or TRANSITIONING since Play
  bool confirming = false;
  // The film's start position still has to be sought; set again when the TV refuses the seek.
  bool pending_seek = false;
  int seek_tries = 0;
  unsigned seek_epoch = 0;  // a seek of ours makes the position jump: no proof of play
  unsigned play_epoch = 0;  // a Play or Pause of ours: a state read or heard before it is out of date
  // A position with the monotonic time, in microseconds, at which it arrived. Two readings can be
  // compared only if their epochs match.
  struct Reading {
    double position;
    gint64 at;
    unsigned epoch;
  };
  std::optional<Reading> last;
  // The TV has accepted an address in this session. It stays true across films and decides whether
  // a Stop is worth sending.
  bool ever_started = false;
  bool volume_asked = false;
  // Calls under way that the destructor must cancel; those made with always set are left out.
  std::set<GCancellable*> calls;

  Impl(Session& owner, Finder& finder, std::string id) : owner(owner), finder(finder) {
    renderer.id = std::move(id);
  }

  ~Impl() {
    StopClocks();
    // By now the weak pointers have expired, so the cancelled calls free themselves without
    // running their replies.
    for (GCancellable* call : std::set<GCancellable*>(calls)) g_cancellable_cancel(call);
    if (watch) finder.impl_->Unwatch(watch);
    for (GUPnPServiceProxy* proxy : {transport, rendering}) {
      if (!proxy) continue;
      // The handler was registered with a raw this pointer, so it must go before the object does,
      // even if something else keeps the proxy alive.
      gupnp_service_proxy_remove_notify(proxy, "LastChange", &Impl::LastChanged, this);
      gupnp_service_proxy_set_subscribed(proxy, FALSE);
    }
    for (GUPnPServiceProxy* proxy : {transport, rendering, connection})
      if (proxy) g_object_unref(proxy);
    g_object_unref(parser);
    if (relay) relay->Close();
  }

  // Runs from the constructor and again from each Start, but registers only once. When the TV
  // disappears, an active cast fails without a Stop, as there is nothing left to send it to.
  void Bind() {
    if (watch) return;
    watch = finder.impl_->Watch([this](const std::string& id) {
      if (id != renderer.id) return;
      if (Active()) Fail("电视已离开网络", false);
    });
    for (const Renderer& known : finder.Renderers())
      if (known.id == renderer.id) renderer = known;
  }

  // A cast in one of these states can still fail or end; late reports from the relay or the finder
  // are ignored in the others.
  bool Active() const {
    return status.state == State::Connecting || status.state == State::Playing ||
           status.state == State::Paused;
  }

  // The single place where the state changes. The message and by_tv fall back to their defaults
  // each time, so an old error never clings to a new state, and the callback comes last so that it
  // sees the finished status.
  void Emit(State state, std::string message = {}, bool by_tv = false) {
    status.state = state;
    status.message = std::move(message);
    status.by_tv = by_tv;
    status.position = position;
    if (owner.state_changed) owner.state_changed(status);
  }

  void StopClocks() {
    if (poll) g_source_remove(poll);
    if (start_clock) g_source_remove(start_clock);
    // Zeroed because GLib complains when a source id is removed twice.
    poll = start_clock = 0;
  }

  // Ends the cast on a fault: the TV is told to stop (its answer no longer matters), the relay closes.
  void Fail(std::string message, bool stop_tv = true) {
    // Raised first so that CastCall replies still under way do nothing. The Stop below goes
    // through plain Call and is not tied to the generation.
    ++generation;
    StopClocks();
    // Callers pass false for stop_tv where the TV is out of reach or has not taken this film.
    if (stop_tv && transport && ever_started)
      Call(transport, gupnp_service_proxy_action_new("Stop", "InstanceID", G_TYPE_UINT, 0, nullptr),
           kStopAnswerSeconds, [](GUPnPServiceProxyAction*, const CallError&) {});
    if (relay) relay->Close();
    Emit(State::Failed, std::move(message));
  }

  // Sends no Stop, as the TV has stopped by itself; by_tv lets the owner tell this from an end it
  // asked for.
  void EndedByTv() {
    ++generation;
    StopClocks();
    if (relay) relay->Close();
    Emit(State::Ended, {}, true);
  }

  // One SOAP call with its own deadline; the reply runs only while this session lives.
  // always: the reply runs even once the session is gone (the program's last Stop), with the proxy
  // kept alive for it.
  void Call(GUPnPServiceProxy* proxy, GUPnPServiceProxyAction* action, unsigned seconds, Reply reply,
            bool always = false) {
    // Everything one call needs until its answer. The completion callback below deletes it, and
    // that callback runs after a timeout or cancellation too.
    struct Pending {
      std::weak_ptr<Impl> session;
      GUPnPServiceProxyAction* action;
      Reply reply;
      GCancellable* cancellable;
      guint clock;
      bool timed_out;
      bool always;
      GUPnPServiceProxy* proxy;
    };
    // The caller's reference to the action passes to this record and is dropped once the answer
    // has been handled.
    auto* pending = new Pending{weak_from_this(),
                                action,
                                std::move(reply),
                                g_cancellable_new(),
                                0,
                                false,
                                always,
                                GUPNP_SERVICE_PROXY(g_object_ref(proxy))};
    // Left out for an always call, since the destructor would otherwise cancel the very Stop that
    // has to outlive it.
    if (!always) calls.insert(pending->cancellable);
    pending->clock = g_timeout_add_seconds(
        seconds,
        +[](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          // The source ends with this return, so its id is cleared to keep the completion callback
          // from removing it again. Only the cancel happens here; clean-up is left to that
          // callback.
          pending->clock = 0;
          pending->timed_out = true;
          g_cancellable_cancel(pending->cancellable);
          return G_SOURCE_REMOVE;
        },
        pending);
    gupnp_service_proxy_call_action_async(
        proxy, action, pending->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          if (pending->clock) g_source_remove(pending->clock);
          GError* error = nullptr;
          GUPnPServiceProxyAction* action =
              gupnp_service_proxy_call_action_finish(GUPNP_SERVICE_PROXY(source), result, &error);
          // A fault the TV answered with comes out of the answer.
          if (action && !error) gupnp_service_proxy_action_get_result(action, &error, nullptr);
          // The locked pointer keeps the session alive while the reply runs, even if the reply
          // makes its owner let go of it.
          auto session = pending->session.lock();
          // A deadline and the destructor both end a call by cancelling it, and timed_out tells
          // them apart: a timeout is reported to the reply, a cancellation by the destructor is
          // not.
          bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !pending->timed_out;
          if (session) session->calls.erase(pending->cancellable);
          if ((session || pending->always) && !cancelled) {
            CallError failure;
            if (error) {
              failure.failed = true;
              failure.timed_out = pending->timed_out;
              // Only codes of this domain come from the TV. A network error's number belongs to
              // another list and would be mistaken for a UPnP error.
              failure.code = error->domain == GUPNP_CONTROL_ERROR ? error->code : 0;
              failure.description = error->message ? error->message : "";
            }
            pending->reply(failure.failed ? nullptr : pending->action, failure);
          }
          g_clear_error(&error);
          gupnp_service_proxy_action_unref(pending->action);
          g_object_unref(pending->proxy);
          g_object_unref(pending->cancellable);
          delete pending;
        },
        pending);
  }

  // A call of the running cast: answers to a cast that has since been switched or ended are dropped.
  void CastCall(GUPnPServiceProxy* proxy, GUPnPServiceProxyAction* action, unsigned seconds, Reply reply) {
    // The generation is taken when the call is sent. If it was 4 and a new Start has made it 5,
    // the answer is dropped. A raw this is enough here because Call runs such a reply only while
    // the session lives.
    unsigned mine = generation;
    Call(proxy, action, seconds,
         [this, mine, reply = std::move(reply)](GUPnPServiceProxyAction* a, const CallError& e) {
           if (mine == generation) reply(a, e);
         });
  }

  bool FindServices() {
    // The proxies are looked up once and then serve each later film of this session.
    if (transport) return true;
    GUPnPDeviceProxy* device = finder.impl_->Proxy(renderer.id);
    if (!device) return false;
    GUPnPDeviceInfo* info = GUPNP_DEVICE_INFO(device);
    transport = GUPNP_SERVICE_PROXY(gupnp_device_info_get_service(info, kAVTransport));
    rendering = GUPNP_SERVICE_PROXY(gupnp_device_info_get_service(info, kRenderingControl));
    connection = GUPNP_SERVICE_PROXY(gupnp_device_info_get_service(info, kConnectionManager));
    if (!transport) return false;
    // ConnectionManager is asked only once per film, so it needs no event subscription.
    for (GUPnPServiceProxy* proxy : {transport, rendering}) {
      if (!proxy) continue;
      gupnp_service_proxy_add_notify(proxy, "LastChange", G_TYPE_STRING, &Impl::LastChanged, this);
      gupnp_service_proxy_set_subscribed(proxy, TRUE);
    }
    return true;
  }

  // Resets what belonged to the last film, then opens and probes the relay. The TV hears nothing
  // until the probe succeeds, so a dead source never interrupts what it is showing.
  void Start(const Media& film) {
    Bind();
    ++generation;
    StopClocks();
    media = film;
    // Set before the Connecting report, so that the owner sees the start position at once instead
    // of zero.
    position = film.start_position;
    duration = 0;
    last.reset();
    tv_began = false;
    // This and reading must be cleared by hand: the replies that would clear them belong to the
    // old generation and are dropped. If reading stayed true, the new film would never be polled.
    confirming = false;
    failed_reads = 0;
    reading = false;
    // The old relay is closed before the new one tries the same first port.
    if (relay) relay->Close();
    relay.reset();
    Emit(State::Connecting);
    if (!FindServices()) return Fail("找不到这台电视，或它不能播放影片", false);
    if (!g_str_has_prefix(film.url.c_str(), "http://") && !g_str_has_prefix(film.url.c_str(), "https://"))
      return Fail("这部影片的地址不能交给电视", false);
    GUPnPContext* context = gupnp_service_info_get_context(GUPNP_SERVICE_INFO(transport));
    // The address of the network interface the TV was found on, so one that the TV can reach.
    const char* local = gssdp_client_get_host_ip(GSSDP_CLIENT(context));
    relay = std::make_unique<Relay>(media, renderer.host);
    std::string error;
    if (!local || !relay->Listen(local, kRelayPort, &error)) return Fail("无法开启投屏中转：" + error, false);
    relay->upstream_failed = [this](const UpstreamAnswer& answer) { StreamFailed(answer); };
    // The probe is not a CastCall, so it has to compare the generation itself.
    unsigned mine = generation;
    relay->Probe([this, mine](const UpstreamAnswer& answer) {
      if (mine != generation) return;
      // Status 0 means that no HTTP answer came at all, so there is only a message to show.
      if (answer.status == 0) return Fail("无法取得片源：" + answer.message, false);
      if (!SOUP_STATUS_IS_SUCCESSFUL(answer.status))
        return Fail(Printf("网站拒绝了片源（HTTP %u）", answer.status), false);
      Probed(answer);
    });
  }

  // Called by the relay while the film runs. Fail is used with its default here, so the TV is told
  // to stop if it has taken an address.
  void StreamFailed(const UpstreamAnswer& answer) {
    if (!Active()) return;
    if (answer.status == 0) return Fail("片源中断：" + answer.message);
    if (answer.status == 403 || answer.status == 404 || answer.status == 410)
      return Fail(Printf("片源地址已失效（网站回应 HTTP %u）", answer.status));
    Fail(Printf("片源无法播放（网站回应 HTTP %u）", answer.status));
  }

  // Settles which MIME types to try before the film is offered. The answer is copied into the
  // lambda, which may run only after GetProtocolInfo has come back.
  void Probed(const UpstreamAnswer& answer) {
    auto offer = [this, answer](std::vector<std::string> tv_types) {
      std::vector<std::string> mimes = MimeCandidates(media.kind, answer.content_type, answer.url, tv_types);
      if (ever_started) {
        // Some TVs take a new address only once stopped; a refusal here changes nothing.
        CastCall(transport, gupnp_service_proxy_action_new("Stop", "InstanceID", G_TYPE_UINT, 0, nullptr),
                 kAnswerSeconds, [this, mimes](GUPnPServiceProxyAction*, const CallError& e) {
                   // A timeout is different from a refusal: it ends the cast, as a TV that does
                   // not answer Stop would hold up each later step too.
                   if (e.timed_out) return Fail(Refused(e));
                   Offer(mimes, 0);
                 });
      } else {
        Offer(mimes, 0);
      }
    };
    // Without this service the candidates are worked out from the source alone.
    if (!connection) return offer({});
    CastCall(
        connection, gupnp_service_proxy_action_new("GetProtocolInfo", nullptr), kAnswerSeconds,
        [this, offer](GUPnPServiceProxyAction* action, const CallError& e) {
          // Other failures go on with an empty list, since the list only helps to choose a type.
          if (e.timed_out) return Fail(Refused(e));
          std::vector<std::string> types;
          char* sink = nullptr;
          if (action)
            gupnp_service_proxy_action_get_result(action, nullptr, "Sink", G_TYPE_STRING, &sink, nullptr);
          // Sink is a comma-separated list of protocol infos. From "http-get:*:video/mp4:*" the
          // third field, video/mp4, is kept. A missing Sink becomes an empty string, which splits
          // into no entries.
          gchar** entries = g_strsplit(sink ? sink : "", ",", -1);
          for (gchar** entry = entries; *entry; ++entry) {
            // Entries are trimmed in place first, and one that cannot be parsed is skipped without
            // losing the rest.
            if (GUPnPProtocolInfo* info = gupnp_protocol_info_new_from_string(g_strstrip(*entry), nullptr)) {
              if (const char* mime = gupnp_protocol_info_get_mime_type(info)) types.push_back(mime);
              g_object_unref(info);
            }
          }
          g_strfreev(entries);
          g_free(sink);
          offer(types);
        });
  }

  // Offers the film under one MIME type and moves to the next if the TV objects to it. The index
  // must be below the size of the list. With three candidates, a 714 at index 0 leads to index 1,
  // while the same answer at index 2 fails the cast.
  void Offer(std::vector<std::string> mimes, std::size_t index) {
    std::string url = relay->film_url();
    std::string didl = Didl(media, url, mimes[index]);
    CastCall(transport,
             gupnp_service_proxy_action_new("SetAVTransportURI", "InstanceID", G_TYPE_UINT, 0, "CurrentURI",
                                            G_TYPE_STRING, url.c_str(), "CurrentURIMetaData", G_TYPE_STRING,
                                            didl.c_str(), nullptr),
             kAnswerSeconds, [this, mimes, index](GUPnPServiceProxyAction*, const CallError& e) {
               if (e.failed && (e.code == 714 || e.code == 716) && index + 1 < mimes.size())
                 return Offer(mimes, index + 1);
               if (e.failed) return Fail(Refused(e), false);
               // Set only once an address was accepted; from here on, Fail and Stop also tell the
               // TV to stop.
               ever_started = true;
               Play();
             });
  }

  // The poll and the start deadline begin only when Play has been answered, so the time spent on
  // the earlier steps does not count against the TV.
  void Play() {
    CastCall(transport,
             gupnp_service_proxy_action_new("Play", "InstanceID", G_TYPE_UINT, 0, "Speed", G_TYPE_STRING, "1",
                                            nullptr),
             kAnswerSeconds, [this](GUPnPServiceProxyAction*, const CallError& e) {
               if (e.failed) return Fail(Refused(e));
               // A start within the first second is not worth a seek: 0.5 gives false, 90 gives
               // true.
               pending_seek = media.start_position >= 1;
               seek_tries = 0;
               poll = g_timeout_add(1000, &Impl::Tick, this);
               start_clock = g_timeout_add_seconds(kStartSeconds, &Impl::StartTimedOut, this);
               if (!volume_asked) AskVolume();
               // Reads at once, as the first tick is a second away.
               Read();
             });
  }

  static gboolean StartTimedOut(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Cleared before Fail, whose StopClocks would otherwise remove the source that is running now.
    self->start_clock = 0;
    // A film that was paused while still connecting has left this state and is not failed.
    if (self->status.state == State::Connecting) self->Fail("电视没有播放这部影片");
    return G_SOURCE_REMOVE;
  }

  static gboolean Tick(gpointer data) {
    static_cast<Impl*>(data)->Read();
    return G_SOURCE_CONTINUE;
  }

  // Asks once per session unless the TV was too slow. It uses plain Call because the volume
  // belongs to the TV, so the answer stays useful after a change of film.
  void AskVolume() {
    volume_asked = true;
    if (!rendering) {
      if (owner.volume_changed) owner.volume_changed(false, 0);
      return;
    }
    Call(rendering,
         gupnp_service_proxy_action_new("GetVolume", "InstanceID", G_TYPE_UINT, 0, "Channel", G_TYPE_STRING,
                                        "Master", nullptr),
         kAnswerSeconds, [this](GUPnPServiceProxyAction* action, const CallError& e) {
           guint level = 0;
           bool known = action && gupnp_service_proxy_action_get_result(action, nullptr, "CurrentVolume",
                                                                        G_TYPE_UINT, &level, nullptr);
           volume_asked = known || !e.timed_out;  // a TV that was slow is asked again at the next film
           if (owner.volume_changed)
             owner.volume_changed(known, known ? static_cast<int>(std::min(level, 100u)) : 0);
         });
  }

  // The TV's state and position, about once a second; events only make the bar quicker.
  void Read() {
    // A read may take longer than a tick, as it makes two calls of up to three seconds each; the
    // ticks in between do nothing.
    if (reading) return;
    reading = true;
    // Remembered so that a state asked for before a Pause or Play of ours is not taken for its
    // result.
    const unsigned epoch = play_epoch;
    CastCall(transport,
             gupnp_service_proxy_action_new("GetTransportInfo", "InstanceID", G_TYPE_UINT, 0, nullptr),
             kPollAnswerSeconds, [this, epoch](GUPnPServiceProxyAction* action, const CallError& e) {
               // Only silence counts as a failed read. A TV that answers with an error code is
               // still there, so the read goes on to the position with an empty state.
               if (e.failed && !e.code) {
                 reading = false;
                 return ReadFailed();
               }
               char* state = nullptr;
               if (action)
                 gupnp_service_proxy_action_get_result(action, nullptr, "CurrentTransportState",
                                                       G_TYPE_STRING, &state, nullptr);
               std::string transport_state = state ? state : "";
               g_free(state);
               ReadPosition(epoch == play_epoch ? transport_state : "");
             });
  }

  // Second half of a read. It takes the epoch anew, so together with the check in Read the whole
  // span from the first question to the last answer is covered.
  void ReadPosition(std::string transport_state) {
    CastCall(
        transport, gupnp_service_proxy_action_new("GetPositionInfo", "InstanceID", G_TYPE_UINT, 0, nullptr),
        kPollAnswerSeconds,
        [this, transport_state, epoch = play_epoch](GUPnPServiceProxyAction* action, const CallError& e) {
          reading = false;
          if (e.failed && !e.code) return ReadFailed();
          // Cleared only after both calls got through, so a TV that answers just the first still
          // counts as failing.
          failed_reads = 0;
          char* rel = nullptr;
          char* length = nullptr;
          if (action)
            gupnp_service_proxy_action_get_result(action, nullptr, "RelTime", G_TYPE_STRING, &rel,
                                                  "TrackDuration", G_TYPE_STRING, &length, nullptr);
          std::optional<double> at = ParseUpnpTime(rel ? rel : "");
          std::optional<double> total = ParseUpnpTime(length ? length : "");
          g_free(rel);
          g_free(length);
          // A missing or zero length keeps the last known duration.
          if (total && *total > 0) duration = *total;
          // The position goes first, so a film that has just proved to be playing leaves
          // Connecting before the state is judged.
          if (at) Moved(*at);
          if (!transport_state.empty() && epoch == play_epoch) TransportState(transport_state);
        });
  }

  void ReadFailed() {
    if (++failed_reads >= 3) Fail("与电视失去联系", false);
  }

  // Takes a position and decides whether it proves playback: more than 0.2 s forward, but at most
  // 3 s more than the time that passed. From 10 to 11 after one second counts; from 10 to 60 is a
  // jump and does not. The first reading, or the first after a seek, has nothing to be compared
  // with.
  void Moved(double at) {
    gint64 now = g_get_monotonic_time();
    bool moving = false;
    if (last && last->epoch == seek_epoch) {
      double elapsed = (now - last->at) / 1e6;
      moving = at > last->position + 0.2 && at - last->position <= elapsed + 3;
    }
    last = Reading{at, now, seek_epoch};
    position = at;
    if (owner.position_changed) owner.position_changed(position, duration);
    if (moving && status.state == State::Connecting) {
      if (start_clock) g_source_remove(start_clock);
      start_clock = 0;
      Emit(State::Playing);
    }
    // Where the page was: only once the film plays, as TVs ignore a seek before (gmediarender
    // answers it and stays at the start).
    if (moving && pending_seek && seek_tries < 3) {
      // Counted and lowered before the call, so the next reading does not send a second seek while
      // this one waits. A refusal raises the flag again, up to three tries in all.
      ++seek_tries;
      pending_seek = false;
      SeekTo(media.start_position, [this](bool ok) {
        if (!ok) pending_seek = true;
      });
    }
  }

  // Applies a state that is known to be current. PLAYING does not end Connecting, because TVs may
  // claim it while nothing moves; only Moved does that.
  void TransportState(const std::string& state) {
    if (state == "PLAYING" || state == "TRANSITIONING") tv_began = true;
    if (state == "PLAYING" && status.state == State::Paused) Emit(State::Playing);  // the TV's own remote
    if (state == "PAUSED_PLAYBACK" && status.state == State::Playing) Emit(State::Paused);
    // A STOPPED before the TV began is left over from before our Play and is ignored. Afterwards
    // it means failure while connecting and a normal end once the film has played.
    if ((state == "STOPPED" || state == "NO_MEDIA_PRESENT") && tv_began) {
      if (status.state == State::Connecting)
        Fail("电视没有播放这部影片");
      else if (status.state == State::Playing || status.state == State::Paused)
        EndedByTv();
    }
  }

  // Events come in the order they arrive, not the order the TV lived them: a STOPPED it sent while
  // taking the new address, or before our Play, can come after a read that saw it play, and a
  // PAUSED_PLAYBACK from before our Play after its answer. Only a read sent after the event, and
  // answered with no Play or Pause of ours in between, says whether it still holds.
  void StateHeard(const std::string& state) {
    // Only states that would end the cast or flip it between playing and paused need confirming.
    // Others, such as TRANSITIONING, pass straight through, at most setting tv_began.
    const bool changes = state == "STOPPED" || state == "NO_MEDIA_PRESENT" ||
                         (state == "PLAYING" && status.state == State::Paused) ||
                         (state == "PAUSED_PLAYBACK" && status.state == State::Playing);
    if (!changes) return TransportState(state);
    if (confirming) return;  // a later one is caught by the next poll, a second away
    confirming = true;
    const unsigned epoch = play_epoch;
    CastCall(transport,
             gupnp_service_proxy_action_new("GetTransportInfo", "InstanceID", G_TYPE_UINT, 0, nullptr),
             kPollAnswerSeconds, [this, epoch](GUPnPServiceProxyAction* action, const CallError&) {
               confirming = false;
               char* now = nullptr;
               if (action)
                 gupnp_service_proxy_action_get_result(action, nullptr, "CurrentTransportState",
                                                       G_TYPE_STRING, &now, nullptr);
               std::string confirmed = now ? now : "";
               g_free(now);
               // Unanswered: the poll goes on asking and counts what fails.
               if (!confirmed.empty() && Active() && epoch == play_epoch) TransportState(confirmed);
             });
  }

  void SeekTo(double seconds, std::function<void(bool)> done) {
    // Raised here and again on the answer, since a position read in between may lie on either side
    // of the jump. If the epoch goes from 4 to 5 to 6, readings taken at 4, 5 and 6 are never
    // compared with each other.
    ++seek_epoch;
    std::string target = UpnpTime(seconds);
    CastCall(transport,
             gupnp_service_proxy_action_new("Seek", "InstanceID", G_TYPE_UINT, 0, "Unit", G_TYPE_STRING,
                                            "REL_TIME", "Target", G_TYPE_STRING, target.c_str(), nullptr),
             kAnswerSeconds, [this, done](GUPnPServiceProxyAction*, const CallError& e) {
               // A timeout ends the cast, while a refusal is only passed to done, which may be
               // empty.
               if (e.timed_out) return Fail(Refused(e));
               ++seek_epoch;
               if (done) done(!e.failed);
             });
  }

  // One handler for both services, told apart by the proxy. States count only while the poll runs,
  // so events from the set-up steps are not taken for the film's.
  static void LastChanged(GUPnPServiceProxy* proxy, const char*, GValue* value, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* xml = g_value_get_string(value);
    if (!xml) return;
    if (proxy == self->transport) {
      char* state = nullptr;
      if (gupnp_last_change_parser_parse_last_change(self->parser, 0, xml, nullptr, "TransportState",
                                                     G_TYPE_STRING, &state, nullptr) &&
          state && self->Active() && self->poll)
        self->StateHeard(state);
      g_free(state);
    } else if (proxy == self->rendering) {
      // The starting value marks an event without a volume, as LastChange carries only what
      // changed.
      guint level = G_MAXUINT;
      if (gupnp_last_change_parser_parse_last_change(self->parser, 0, xml, nullptr, "Volume", G_TYPE_UINT,
                                                     &level, nullptr) &&
          level != G_MAXUINT && self->owner.volume_changed)
        self->owner.volume_changed(true, static_cast<int>(std::min(level, 100u)));
    }
  }
};

Session::Session(Finder& finder, std::string renderer_id)
    : impl_(std::make_shared<Impl>(*this, finder, std::move(renderer_id))) {
  // Bound at once, so that renderer() has the TV's details before Start if the finder already
  // knows it.
  impl_->Bind();
}

// Destruction sends no Stop; a TV that should fall silent needs a call to Stop first.
Session::~Session() = default;

const Renderer& Session::renderer() const { return impl_->renderer; }

void Session::Start(const Media& media) { impl_->Start(media); }

// Reports Paused only after the TV has agreed; a refusal leaves the state as it was.
void Session::Pause() {
  Impl& s = *impl_;
  if (s.status.state != State::Playing && s.status.state != State::Connecting) return;
  ++s.play_epoch;
  s.CastCall(s.transport, gupnp_service_proxy_action_new("Pause", "InstanceID", G_TYPE_UINT, 0, nullptr),
             kAnswerSeconds, [&s](GUPnPServiceProxyAction*, const CallError& e) {
               // Raised a second time because a read sent while the Pause was under way may have
               // seen either state.
               ++s.play_epoch;
               if (e.timed_out) return s.Fail(Refused(e));
               if (!e.failed && s.Active()) s.Emit(State::Paused);
             });
}

void Session::Resume() {
  Impl& s = *impl_;
  if (s.status.state != State::Paused) return;
  ++s.play_epoch;
  s.CastCall(s.transport,
             gupnp_service_proxy_action_new("Play", "InstanceID", G_TYPE_UINT, 0, "Speed", G_TYPE_STRING, "1",
                                            nullptr),
             kAnswerSeconds, [&s](GUPnPServiceProxyAction*, const CallError& e) {
               ++s.play_epoch;
               if (e.timed_out) return s.Fail(Refused(e));
               // The state is checked again because the TV's own report may already have switched
               // it to Playing.
               if (!e.failed && s.status.state == State::Paused) s.Emit(State::Playing);
             });
}

void Session::Seek(double seconds) {
  Impl& s = *impl_;
  if (!s.Active() || !s.ever_started) return;
  // The user's choice replaces a start position that has not been sought yet.
  s.pending_seek = false;
  // Shown before the TV answers, so the bar does not jump back. Negative values become 0.
  s.position = std::max(0.0, seconds);
  if (s.owner.position_changed) s.owner.position_changed(s.position, s.duration);
  s.SeekTo(s.position, {});
}

// Clamps first, so 130 is sent as 100 and -5 as 0, and reports the level only when the TV has
// accepted it.
void Session::SetVolume(int level) {
  Impl& s = *impl_;
  if (!s.rendering) return;
  level = std::clamp(level, 0, 100);
  s.Call(s.rendering,
         gupnp_service_proxy_action_new("SetVolume", "InstanceID", G_TYPE_UINT, 0, "Channel", G_TYPE_STRING,
                                        "Master", "DesiredVolume", G_TYPE_UINT, static_cast<guint>(level),
                                        nullptr),
         kAnswerSeconds, [&s, level](GUPnPServiceProxyAction*, const CallError& e) {
           if (!e.failed && s.owner.volume_changed) s.owner.volume_changed(true, level);
         });
}

// The owner hears Ended at once, without waiting for the TV; done follows when the TV has answered
// or the deadline has passed, or immediately if the TV never took a film.
void Session::Stop(std::function<void()> done) {
  Impl& s = *impl_;
  bool was_active = s.Active();
  ++s.generation;
  s.StopClocks();
  if (was_active) s.Emit(State::Ended);
  if (!s.transport || !s.ever_started) {
    if (s.relay) s.relay->Close();
    if (done) done();
    return;
  }
  // Weak, because this reply also runs after the session is gone.
  std::weak_ptr<Impl> alive = impl_;
  s.Call(
      s.transport, gupnp_service_proxy_action_new("Stop", "InstanceID", G_TYPE_UINT, 0, nullptr),
      kStopAnswerSeconds,
      [alive, done](GUPnPServiceProxyAction*, const CallError&) {
        // If a new Start came before the answer, the relay is now the new film's and must stay
        // open, hence the check for an active cast.
        if (auto session = alive.lock(); session && session->relay && !session->Active())
          session->relay->Close();
        if (done) done();
      },
      true);
}

// The position inside status dates from the last state change, whereas position() follows each
// reading.
Status Session::status() const { return impl_->status; }
double Session::position() const { return impl_->position; }
double Session::duration() const { return impl_->duration; }
std::string Session::relay_url() const { return impl_->relay ? impl_->relay->film_url() : std::string(); }

}  // namespace cast
