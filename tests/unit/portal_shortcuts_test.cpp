// The desktop portal's GlobalShortcuts protocol without a bus: where the portal puts its request
// and session objects, the trigger text, and what is read from its answers and signals.
#include "platform/portal_shortcuts.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/hotkey.h"

namespace {

namespace portal = platform::portal;

// A value from GVariant's text form, as the portal would send it.
Glib::VariantContainerBase Parsed(const char* text) {
  // g_variant_new_parsed aborts the program on malformed text and reads a % as a placeholder for a
  // further argument, so the text has to be a well-formed constant without one. Its outermost
  // value must be a container, here a tuple, to fit the return type.
  return Glib::VariantContainerBase(g_variant_new_parsed(text));
}

TEST(PortalPaths, FollowTheCallersUniqueNameAndToken) {
  struct Case {
    const char* unique_name;
    const char* token;
    const char* request;
    const char* session;
  };
  // The unique name loses its leading colon and each dot becomes an underscore: ":12.7.3" gives
  // the element "12_7_3". The token is appended unchanged, and request and session differ only in
  // the element before the name.
  const Case cases[] = {
      {":1.42", "tivora1", "/org/freedesktop/portal/desktop/request/1_42/tivora1",
       "/org/freedesktop/portal/desktop/session/1_42/tivora1"},
      {":1.2345", "t", "/org/freedesktop/portal/desktop/request/1_2345/t",
       "/org/freedesktop/portal/desktop/session/1_2345/t"},
      {":12.7.3", "a_b", "/org/freedesktop/portal/desktop/request/12_7_3/a_b",
       "/org/freedesktop/portal/desktop/session/12_7_3/a_b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portal::RequestPath(c.unique_name, c.token), c.request) << c.unique_name;
    EXPECT_EQ(portal::SessionPath(c.unique_name, c.token), c.session) << c.unique_name;
    // D-Bus allows only letters, digits and underscores in a path element, so a colon or dot left
    // in the name would fail here.
    EXPECT_TRUE(g_variant_is_object_path(portal::RequestPath(c.unique_name, c.token).c_str()));
  }
}

TEST(PortalTokens, AreValidPathElementsAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = portal::NextToken();
    // The slash turns the token into a path of its own, so a character such as a dash or dot in it
    // fails the check.
    EXPECT_TRUE(g_variant_is_object_path(("/" + token).c_str())) << token;
    // insert gives false in second when the token is already in the set, so a repeat shows at
    // once.
    EXPECT_TRUE(seen.insert(token).second) << token;
  }
}

TEST(PortalTrigger, NamesTheKeyInThePortalsSyntax) {
  using namespace platform;
  struct Case {
    std::uint32_t modifiers;
    std::uint32_t vk;
    const char* trigger;
  };
  // Modifiers come out in the order CTRL, ALT, SHIFT, LOGO, and a letter's key code in lower case.
  // Function keys count up from VK_F1: plus 11 is F12, plus 23 is F24, the last one named. With an
  // unnameable key the held modifier is dropped too, so the result is empty rather than "CTRL+".
  const Case cases[] = {
      {MOD_CONTROL, VK_F1, "CTRL+F1"},
      {0, VK_F1 + 11, "F12"},
      {MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_WIN, 'K', "CTRL+ALT+SHIFT+LOGO+k"},
      {MOD_ALT, '7', "ALT+7"},
      {MOD_CONTROL, VK_F1 + 23, "CTRL+F24"},
      {MOD_CONTROL, VK_F1 + 24, ""},  // no F25
      {MOD_CONTROL, 0x0D, ""},        // a key it cannot name: no preference at all
  };
  for (const auto& c : cases) EXPECT_EQ(portal::TriggerOf(c.modifiers, c.vk), c.trigger) << c.trigger;
}

TEST(PortalResponse, ReadsTheCodeAndResultsAndRejectsOtherShapes) {
  const auto ok = portal::ParseResponse(
      Parsed("(uint32 0, {'session_handle': <'/org/freedesktop/portal/desktop/session/1_4/s1'>})"));
  // Stops the test on an empty result, since the lines below dereference it.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->code, portal::kResponseSuccess);
  EXPECT_EQ(portal::SessionHandleOf(ok->results), "/org/freedesktop/portal/desktop/session/1_4/s1");

  // An empty dictionary has no entries to infer a type from, so @a{sv} states it. A nonzero code
  // is still a well-formed answer: it parses, but yields no session handle.
  const auto cancelled = portal::ParseResponse(Parsed("(uint32 1, @a{sv} {})"));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->code, 1u);
  EXPECT_FALSE(portal::SessionHandleOf(cancelled->results));

  // Each breaks the (ua{sv}) shape differently: a signed code, no results, and a container holding
  // no GVariant at all, whose type must not be asked for.
  EXPECT_FALSE(portal::ParseResponse(Parsed("(int32 0, @a{sv} {})")));
  EXPECT_FALSE(portal::ParseResponse(Parsed("(uint32 0,)")));
  EXPECT_FALSE(portal::ParseResponse(Glib::VariantContainerBase()));
}

// The handle may be typed as a string or as an object path, but a string counts only if its text
// is a valid path.
TEST(PortalSessionHandle, AcceptsAStringOrAnObjectPathThatIsAPath) {
  const struct {
    const char* results;
    std::optional<std::string> handle;
  } cases[] = {
      {"{'session_handle': <'/org/freedesktop/portal/desktop/session/1_4/s1'>}",
       "/org/freedesktop/portal/desktop/session/1_4/s1"},
      {"{'session_handle': <objectpath '/org/freedesktop/portal/desktop/session/1_4/s1'>}",
       "/org/freedesktop/portal/desktop/session/1_4/s1"},
      {"{'session_handle': <'not a path'>}", std::nullopt},
      {"{'session_handle': <uint32 7>}", std::nullopt},
      {"{'shortcuts': <@a(sa{sv}) []>}", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(portal::SessionHandleOf(Glib::VariantBase(g_variant_new_parsed(c.results))), c.handle)
        << c.results;
  // Results that are a tuple instead of a dictionary give no handle, even with a valid path
  // inside.
  EXPECT_FALSE(portal::SessionHandleOf(Glib::VariantBase(g_variant_new_parsed("('/a',)"))));
}

// The identifier must match a whole entry at any position in the list: "boss-key" is found second
// after "other", but not as the start of "boss-key-2". A list of bare strings does not count, as
// its entries lack the (sa{sv}) shape.
TEST(PortalBinding, IsGrantedOnlyWhenTheShortcutIsListed) {
  const struct {
    const char* results;
    bool bound;
  } cases[] = {
      {"{'shortcuts': <[('boss-key', {'description': <'老板键'>, 'trigger_description': <'Ctrl+F1'>})]>}",
       true},
      {"{'shortcuts': <[('other', @a{sv} {}), ('boss-key', @a{sv} {})]>}", true},
      // The user bound nothing, or something else.
      {"{'shortcuts': <@a(sa{sv}) []>}", false},
      {"{'shortcuts': <[('other', @a{sv} {})]>}", false},
      {"{'shortcuts': <[('boss-key-2', @a{sv} {})]>}", false},
      {"@a{sv} {}", false},
      {"{'shortcuts': <['boss-key']>}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(portal::BindsShortcut(Glib::VariantBase(g_variant_new_parsed(c.results)), "boss-key"), c.bound)
        << c.results;
}

// The signal's shape is (osta{sv}): session path, shortcut identifier, timestamp and options.
TEST(PortalActivated, ReadsSessionAndShortcutAndRejectsOtherShapes) {
  const auto activation = portal::ParseActivated(Parsed(
      "(objectpath '/org/freedesktop/portal/desktop/session/1_4/s1', 'boss-key', uint64 1001, @a{sv} {})"));
  ASSERT_TRUE(activation);
  EXPECT_EQ(activation->session, "/org/freedesktop/portal/desktop/session/1_4/s1");
  EXPECT_EQ(activation->shortcut, "boss-key");

  // A session handle sent as a plain string is not the portal's signal.
  EXPECT_FALSE(
      portal::ParseActivated(Parsed("('/org/freedesktop/portal/desktop/session/1_4/s1', 'boss-key', "
                                    "uint64 1, @a{sv} {})")));
  // The first two fields are right, but without the timestamp and options the signal is refused
  // whole.
  EXPECT_FALSE(portal::ParseActivated(Parsed("(objectpath '/s', 'boss-key')")));
  EXPECT_FALSE(portal::ParseActivated(Glib::VariantContainerBase()));
}

}  // namespace
