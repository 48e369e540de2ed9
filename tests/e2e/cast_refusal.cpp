// What the cast does when the TV refuses, or says what is no longer so: a TV of the test's own (a
// GUPnP device in this process, on the loopback of a network namespace made for the run) refuses the
// way TVs do and gmediarender never does: MIME types it does not know (714, 716), or Play (701); its
// events can come late. The film comes from a portal in this process too.
#include <gtest/gtest.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cast/cast.h"

namespace {

bool RunUntil(const std::function<bool()>& done, int seconds) {
  gint64 end = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

const char* kDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
    <friendlyName>书房电视</friendlyName>
    <manufacturer>Tivora tests</manufacturer>
    <modelName>Refuser</modelName>
    <UDN>uuid:0b5e3c1e-2f4d-4a8e-9c61-7d2a4f0e1b33</UDN>
    <serviceList>
      <service>
        <serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>
        <SCPDURL>/avt.xml</SCPDURL><controlURL>/avt</controlURL><eventSubURL>/avt/event</eventSubURL>
      </service>
      <service>
        <serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>
        <SCPDURL>/cm.xml</SCPDURL><controlURL>/cm</controlURL><eventSubURL>/cm/event</eventSubURL>
      </service>
    </serviceList>
  </device>
</root>)";

// The TV's behaviour for one case.
struct Tv {
  std::string sink;                  // GetProtocolInfo's Sink
  std::set<std::string> refused;     // MIME types SetAVTransportURI refuses
  int refusal = 714;                 // with this code
  int play_error = 0;                // Play refused with this code
  std::vector<std::string> offered;  // MIME types offered, in order
  gint64 playing_since = 0;
  // Once it has answered this many reads with PLAYING, and a moment later, it sends a STOPPED event
  // (0: never): one it sent before, arriving late; or, with stops, as it really stops.
  int stopped_event_after = 0;
  bool stops = false;
};

std::string MimeOf(const std::string& didl) {
  // protocolInfo="http-get:*:MIME:..."
  std::size_t at = didl.find("http-get:*:");
  if (at == std::string::npos) return {};
  at += 11;
  return didl.substr(at, didl.find(':', at) - at);
}

class Refusals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::filesystem::temp_directory_path() / ("tivora-refusal-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tv.xml") << kDescription;
    // GUPnP answers only the actions a service's description lists: gmediarender's own are complete.
    for (const auto& [file, option] :
         {std::pair{"avt.xml", "--dump-transport-scpd"}, std::pair{"cm.xml", "--dump-connmgr-scpd"}}) {
      std::string command = std::string("gmediarender ") + option;
      char* text = nullptr;
      ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &text, nullptr, nullptr, nullptr) && text)
          << command;
      std::ofstream(folder / file) << text;
      g_free(text);
    }
    GError* error = nullptr;
    context = gupnp_context_new_full("lo", nullptr, 0, GSSDP_UDA_VERSION_1_0, &error);
    ASSERT_TRUE(context) << (error ? error->message : "");
    device = gupnp_root_device_new(context, (folder / "tv.xml").c_str(), folder.c_str(), &error);
    ASSERT_TRUE(device) << (error ? error->message : "");
    avt = gupnp_device_info_get_service(GUPNP_DEVICE_INFO(device),
                                        "urn:schemas-upnp-org:service:AVTransport:1");
    GUPnPServiceInfo* cm = gupnp_device_info_get_service(GUPNP_DEVICE_INFO(device),
                                                         "urn:schemas-upnp-org:service:ConnectionManager:1");
    g_signal_connect(cm, "action-invoked::GetProtocolInfo",
                     G_CALLBACK(+[](GUPnPService*, GUPnPServiceAction* action, gpointer) {
                       gupnp_service_action_set(action, "Source", G_TYPE_STRING, "", "Sink", G_TYPE_STRING,
                                                tv.sink.c_str(), nullptr);
                       gupnp_service_action_return_success(action);
                     }),
                     nullptr);
    // A handler without a detail is not seen as one: each action its own.
    for (const char* action :
         {"SetAVTransportURI", "Play", "Stop", "Pause", "Seek", "GetTransportInfo", "GetPositionInfo"})
      g_signal_connect(avt, (std::string("action-invoked::") + action).c_str(),
                       G_CALLBACK(&Refusals::Transport), nullptr);
    gupnp_root_device_set_available(device, TRUE);

    portal = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        portal, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
          bool hls = g_str_has_suffix(path, ".m3u8");
          const char* body = hls ? "#EXTM3U\n#EXTINF:4,\nseg.ts\n#EXT-X-ENDLIST\n" : "film";
          soup_server_message_set_status(message, 200, nullptr);
          soup_server_message_set_response(message, hls ? "application/vnd.apple.mpegurl" : "video/mp4",
                                           SOUP_MEMORY_STATIC, body, strlen(body));
        },
        nullptr, nullptr);
    GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", 0);
    ASSERT_TRUE(soup_server_listen(portal, address, static_cast<SoupServerListenOptions>(0), &error));
    g_object_unref(address);
    GSList* uris = soup_server_get_uris(portal);
    portal_url = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  static void TearDownTestSuite() {
    if (avt) g_object_unref(avt);
    if (portal) g_object_unref(portal);
    if (device) g_object_unref(device);
    if (context) g_object_unref(context);
    std::filesystem::remove_all(folder);
  }

  static void Transport(GUPnPService*, GUPnPServiceAction* action, gpointer) {
    std::string name = gupnp_service_action_get_name(action);
    if (name == "SetAVTransportURI") {
      char* meta = nullptr;
      gupnp_service_action_get(action, "CurrentURIMetaData", G_TYPE_STRING, &meta, nullptr);
      std::string mime = MimeOf(meta ? meta : "");
      g_free(meta);
      offered.push_back(mime);
      if (tv.refused.count(mime)) {
        const char* text = tv.refusal == 716 ? "Resource not found" : "Illegal MIME-type";
        return gupnp_service_action_return_error(action, tv.refusal, text);
      }
    } else if (name == "Play") {
      if (tv.play_error)
        return gupnp_service_action_return_error(action, tv.play_error, "Transition not available");
      playing_since = g_get_monotonic_time();
    } else if (name == "GetTransportInfo") {
      gupnp_service_action_set(action, "CurrentTransportState", G_TYPE_STRING,
                               playing_since ? "PLAYING" : "STOPPED", "CurrentTransportStatus", G_TYPE_STRING,
                               "OK", "CurrentSpeed", G_TYPE_STRING, "1", nullptr);
      if (playing_since && ++playing_reads == tv.stopped_event_after)
        g_timeout_add(
            300,
            +[](gpointer) -> gboolean {
              if (tv.stops) playing_since = 0;
              gupnp_service_notify(
                  GUPNP_SERVICE(avt), "LastChange", G_TYPE_STRING,
                  "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
                  "<TransportState val=\"STOPPED\"/></InstanceID></Event>",
                  nullptr);
              return G_SOURCE_REMOVE;
            },
            nullptr);
    } else if (name == "GetPositionInfo") {
      gint64 at = playing_since ? (g_get_monotonic_time() - playing_since) / G_USEC_PER_SEC : 0;
      char rel[32];
      g_snprintf(rel, sizeof rel, "0:00:%02d", static_cast<int>(at % 60));
      gupnp_service_action_set(action, "RelTime", G_TYPE_STRING, rel, "TrackDuration", G_TYPE_STRING,
                               "0:01:00", nullptr);
    }
    gupnp_service_action_return_success(action);
  }

  static inline std::filesystem::path folder;
  static inline GUPnPContext* context = nullptr;
  static inline GUPnPRootDevice* device = nullptr;
  static inline GUPnPServiceInfo* avt = nullptr;
  static inline SoupServer* portal = nullptr;
  static inline std::string portal_url;
  static inline Tv tv;
  static inline std::vector<std::string> offered;  // MIME types offered, in order
  static inline gint64 playing_since = 0;
  static inline int playing_reads = 0;

  // The TV as the finder sees it, once its first announcements have settled.
  static void FindTheTv(cast::Finder& finder, cast::Renderer* found) {
    finder.Start();
    // A search that crossed the TV's first announcements is asked again, as the chooser's 重新查找 does.
    for (int round = 0; round < 3 && !RunUntil([&] { return !finder.Renderers().empty(); }, 5); ++round)
      finder.Rescan();
    ASSERT_FALSE(finder.Renderers().empty()) << "the TV of the test was not found";
    // GSSDP says byebye before its first alive, as a TV that restarts: let that pass.
    RunUntil([] { return false; }, 2);
    ASSERT_FALSE(finder.Renderers().empty()) << "the TV of the test left";
    *found = finder.Renderers().front();
  }
};

TEST_F(Refusals, TheTvsRefusalIsToldWithItsCodeAndHlsIsOfferedUnderItsOtherNames) {
  const std::string hls_first = "application/vnd.apple.mpegurl";
  const struct {
    const char* what;
    Tv tv;
    const char* film;
    std::vector<std::string> offered;
    cast::State outcome;
    const char* message;  // in Failed's message
  } cases[] = {
      {"HLS refused under two names, taken under the third",
       {"http-get:*:video/mp4:*", {hls_first, "video/x-mpegurl"}},
       "/a.m3u8",
       {hls_first, "video/x-mpegurl", "application/x-mpegURL"},
       cast::State::Playing,
       ""},
      {"the name the TV lists is offered first",
       {"http-get:*:video/mp4:*,http-get:*:application/x-mpegURL:*", {}},
       "/a.m3u8",
       {"application/x-mpegURL"},
       cast::State::Playing,
       ""},
      {"HLS refused under every name (716)",
       {"", {hls_first, "video/x-mpegurl", "application/x-mpegURL"}, 716},
       "/a.m3u8",
       {hls_first, "video/x-mpegurl", "application/x-mpegURL"},
       cast::State::Failed,
       "电视拒绝了投屏（错误 716：Resource not found）"},
      {"an MP4 refused is not offered again",
       {"", {"video/mp4"}},
       "/a.mp4",
       {"video/mp4"},
       cast::State::Failed,
       "电视拒绝了投屏（错误 714：Illegal MIME-type）"},
      {"Play refused", {"", {}, 714, 701}, "/a.mp4", {"video/mp4"}, cast::State::Failed, "错误 701"},
  };
  cast::Finder finder({{"lo"}, 10});
  cast::Renderer found;
  ASSERT_NO_FATAL_FAILURE(FindTheTv(finder, &found));
  EXPECT_EQ(found.friendly_name, "书房电视");
  EXPECT_EQ(found.model, "Refuser");
  EXPECT_EQ(found.host, "127.0.0.1");
  for (const auto& c : cases) {
    tv = c.tv;
    offered.clear();
    playing_since = 0;
    playing_reads = 0;
    cast::Session session(finder, found.id);
    std::vector<cast::State> states;
    cast::Status last;
    session.state_changed = [&](const cast::Status& s) {
      states.push_back(s.state);
      last = s;
    };
    cast::Media media;
    media.url = portal_url + c.film;
    session.Start(media);
    ASSERT_TRUE(
        RunUntil([&] { return last.state == cast::State::Playing || last.state == cast::State::Failed; }, 15))
        << c.what;
    EXPECT_EQ(last.state, c.outcome) << c.what << ": " << last.message;
    EXPECT_EQ(offered, c.offered) << c.what;
    EXPECT_NE(last.message.find(c.message), std::string::npos) << c.what << ": " << last.message;
    EXPECT_EQ(states.front(), cast::State::Connecting) << c.what;
    bool stopped = false;
    session.Stop([&] { stopped = true; });
    EXPECT_TRUE(RunUntil([&] { return stopped; }, 5)) << c.what;
  }
}

// A STOPPED that the TV sent before it played (taking the new address), arriving after a read saw it
// play, is no end: the TV is asked again. Its own stop still ends the cast, as the TV's.
TEST_F(Refusals, ALateStoppedEventIsCheckedWithTheTvAndItsOwnStopEndsTheCast) {
  const struct {
    const char* what;
    int after;  // reads answered PLAYING before the event
    bool stops;
    cast::State outcome;
  } cases[] = {
      {"late STOPPED before the position moved", 1, false, cast::State::Playing},
      {"late STOPPED while it plays", 3, false, cast::State::Playing},
      {"the TV stops", 3, true, cast::State::Ended},
  };
  cast::Finder finder({{"lo"}, 10});
  cast::Renderer found;
  ASSERT_NO_FATAL_FAILURE(FindTheTv(finder, &found));
  for (const auto& c : cases) {
    tv = Tv{};
    tv.stopped_event_after = c.after;
    tv.stops = c.stops;
    offered.clear();
    playing_since = 0;
    playing_reads = 0;
    cast::Session session(finder, found.id);
    std::vector<cast::State> states;
    cast::Status last;
    session.state_changed = [&](const cast::Status& s) {
      states.push_back(s.state);
      last = s;
    };
    cast::Media media;
    media.url = portal_url + "/a.mp4";
    session.Start(media);
    // A few reads after the event, what it did is done.
    RunUntil(
        [&] {
          return playing_reads >= c.after + 3 || last.state == cast::State::Ended ||
                 last.state == cast::State::Failed;
        },
        15);
    EXPECT_EQ(last.state, c.outcome) << c.what << ": " << last.message;
    if (c.outcome == cast::State::Ended) EXPECT_TRUE(last.by_tv) << c.what;
    EXPECT_EQ(std::count(states.begin(), states.end(), cast::State::Playing), 1) << c.what;
    bool stopped = false;
    session.Stop([&] { stopped = true; });
    EXPECT_TRUE(RunUntil([&] { return stopped; }, 5)) << c.what;
  }
}

}  // namespace
