#pragma once

// The parts of the desktop portal's GlobalShortcuts protocol that need no bus: the object paths the
// portal gives its requests and sessions, the trigger text, and reading its answers and signals.
#include <glibmm/variant.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::portal {

inline constexpr char kBusName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kObjectPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
inline constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// Request answers: 0 success, 1 the user cancelled, 2 anything else.
inline constexpr std::uint32_t kResponseSuccess = 0;

// The path of the request object the portal makes for a call carrying `token` as its handle_token;
// `unique_name` is the caller's own bus name (":1.42").
std::string RequestPath(std::string_view unique_name, std::string_view token);
// The same for a session made with `token` as its session_handle_token.
std::string SessionPath(std::string_view unique_name, std::string_view token);

// A token that is a valid object path element and unique within this process.
std::string NextToken();

// The key in the portal's trigger syntax ("CTRL+F1"); empty for a key it cannot name.
std::string TriggerOf(std::uint32_t modifiers, std::uint32_t vk);

// A Request's Response signal: (u response, a{sv} results).
struct Response {
  std::uint32_t code = 0;
  Glib::VariantBase results;  // a{sv}
};
std::optional<Response> ParseResponse(const Glib::VariantContainerBase& parameters);

// The session handle in CreateSession's results; the portal sends a string, some an object path.
std::optional<std::string> SessionHandleOf(const Glib::VariantBase& results);

// Whether BindShortcuts' results list the shortcut as bound.
bool BindsShortcut(const Glib::VariantBase& results, std::string_view shortcut_id);

// The Activated signal: (o session_handle, s shortcut_id, t timestamp, a{sv} options).
struct Activation {
  std::string session;
  std::string shortcut;
};
std::optional<Activation> ParseActivated(const Glib::VariantContainerBase& parameters);

}  // namespace platform::portal
