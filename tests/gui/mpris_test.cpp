// The web engine publishes a playing film on the session bus for the desktop's media controls
// (MPRIS). Checked here with the program's own application object around the window.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "gui_fixture.h"

namespace {

using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunUntil;

// The trailing dot keeps the match to names that go on after the MPRIS namespace.
constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";

// Asks the bus daemon for all names and keeps those under kPrefix. A call that fails or takes over
// 2 s also gives an empty list.
std::vector<std::string> MediaPlayers(GDBusConnection* bus) {
  std::vector<std::string> found;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return found;
  GVariantIter* names = nullptr;
  const char* name = nullptr;
  // The iterator is ours to free, but "&s" lends each name from the reply, so the names are copied
  // into strings before the reply is released.
  g_variant_get(reply, "(as)", &names);
  while (g_variant_iter_next(names, "&s", &name))
    if (g_str_has_prefix(name, kPrefix)) found.push_back(name);
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

// Failures come back as marker text in angle brackets, so a failed comparison prints what went
// wrong.
std::string StringProperty(GDBusConnection* bus, const std::string& owner, const char* property) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, owner.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.mpris.MediaPlayer2", property), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return "<no answer>";
  GVariant* value = nullptr;
  // Get wraps its result in a variant; this unpacks the inner value as a new reference, released
  // below.
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr)
                                                                        : "<not a string>";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

class MprisTest : public GuiTest {};

TEST_F(MprisTest, APlayingFilmIsPublishedUnderTheProgramsIdAndName) {
  app::Application application(dialogs);
  PortalServer server;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  // With no player beforehand, the one awaited below must have appeared after the window was made.
  ASSERT_TRUE(MediaPlayers(bus).empty());

  auto form = MakeForm(Services(server.Url("/play/tv1.html")));
  form->show();
  ASSERT_TRUE(RunUntil([&] { return !MediaPlayers(bus).empty(); }, std::chrono::seconds(30)))
      << "no media player on the bus";
  const auto players = MediaPlayers(bus);
  ASSERT_EQ(players.size(), 1u);
  // The last dot demands a further part: "org.mpris.MediaPlayer2.org.tivora.Viewer" alone would
  // fail.
  EXPECT_TRUE(g_str_has_prefix(players[0].c_str(), "org.mpris.MediaPlayer2.org.tivora.Viewer."))
      << players[0];
  EXPECT_EQ(StringProperty(bus, players[0], "Identity"), "Tivora");
  // WebKitGTK 2.50 answers an empty desktop entry whatever the program does; the record says so.
  const std::string desktop_entry = StringProperty(bus, players[0], "DesktopEntry");
  // Recorded and printed only; no expectation rests on it.
  RecordProperty("DesktopEntry", desktop_entry);
  std::printf("MPRIS player %s, DesktopEntry \"%s\"\n", players[0].c_str(), desktop_entry.c_str());

  // The window goes first, while the bus reference, server and application still exist.
  form.reset();
  g_object_unref(bus);
}

}  // namespace
