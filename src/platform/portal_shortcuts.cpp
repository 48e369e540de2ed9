/*
 * Converts between the program's values and what the desktop portal sends and expects, without
 * touching the bus. A token from NextToken goes into a call's options and also into RequestPath,
 * so the caller can subscribe to the answer's path before the call goes out. The answer then
 * passes through ParseResponse, whose results dictionary SessionHandleOf or BindsShortcut reads.
 * Each reader checks the GVariant type before it unpacks, and reports a null or mistyped value as
 * no result. The token counter is the one piece of state kept between calls.
 */
#include "platform/portal_shortcuts.h"

#include <atomic>

#include "platform/hotkey.h"

namespace platform::portal {

namespace {

// The portal names a caller's objects after its unique name without the colon, dots as underscores.
std::string PathElementOf(std::string_view unique_name) {
  // ":1.42" becomes "1_42"; a name without the colon is taken as it stands.
  if (!unique_name.empty() && unique_name.front() == ':') unique_name.remove_prefix(1);
  std::string element(unique_name);
  for (char& c : element)
    if (c == '.') c = '_';
  return element;
}

std::string KeyNameOf(std::uint32_t vk) {
  // Covers F1 to F24: VK_F1 + 23 gives 23 + 1, so "F24".
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return "F" + std::to_string(vk - VK_F1 + 1);
  if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
  // Letters by their key symbol's name, which is lower case.
  if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk - 'A' + 'a'));
  return {};
}

// GLib represents a GVariantType by its type string, so the cast is enough; the text must be a
// valid type string.
const GVariantType* Type(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

}  // namespace

std::string RequestPath(std::string_view unique_name, std::string_view token) {
  return std::string(kObjectPath) + "/request/" + PathElementOf(unique_name) + "/" + std::string(token);
}

std::string SessionPath(std::string_view unique_name, std::string_view token) {
  return std::string(kObjectPath) + "/session/" + PathElementOf(unique_name) + "/" + std::string(token);
}

std::string NextToken() {
  // Raised before use, so the first token ends in 1; atomic, so threads calling at once get
  // different numbers.
  static std::atomic<unsigned> counter{0};
  return "tivora" + std::to_string(++counter);
}

std::string TriggerOf(std::uint32_t modifiers, std::uint32_t vk) {
  const std::string key = KeyNameOf(vk);
  // Modifiers alone make no trigger. Control and Alt with 'B' give "CTRL+ALT+b".
  if (key.empty()) return {};
  std::string trigger;
  if (modifiers & MOD_CONTROL) trigger += "CTRL+";
  if (modifiers & MOD_ALT) trigger += "ALT+";
  if (modifiers & MOD_SHIFT) trigger += "SHIFT+";
  if (modifiers & MOD_WIN) trigger += "LOGO+";
  return trigger + key;
}

std::optional<Response> ParseResponse(const Glib::VariantContainerBase& parameters) {
  GVariant* tuple = const_cast<GVariant*>(parameters.gobj());
  if (!tuple || !g_variant_is_of_type(tuple, Type("(ua{sv})"))) return std::nullopt;
  Response response;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(tuple, "(u@a{sv})", &code, &results);
  response.code = code;
  response.results = Glib::VariantBase(results);  // takes the reference
  return response;
}

std::optional<std::string> SessionHandleOf(const Glib::VariantBase& results) {
  GVariant* dict = const_cast<GVariant*>(results.gobj());
  if (!dict || !g_variant_is_of_type(dict, Type("a{sv}"))) return std::nullopt;
  // No expected type is passed, because the lookup would return null for whichever of the two
  // accepted types was not named.
  GVariant* value = g_variant_lookup_value(dict, "session_handle", nullptr);
  if (!value) return std::nullopt;
  std::optional<std::string> handle;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    const char* text = g_variant_get_string(value, nullptr);
    // The handle later goes into an "o" argument, which must be a valid object path. The text
    // belongs to `value`, so it is copied before the unref.
    if (g_variant_is_object_path(text)) handle = text;
  }
  g_variant_unref(value);
  return handle;
}

bool BindsShortcut(const Glib::VariantBase& results, std::string_view shortcut_id) {
  GVariant* dict = const_cast<GVariant*>(results.gobj());
  if (!dict || !g_variant_is_of_type(dict, Type("a{sv}"))) return false;
  GVariant* shortcuts = g_variant_lookup_value(dict, "shortcuts", Type("a(sa{sv})"));
  if (!shortcuts) return false;
  bool bound = false;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  // Borrowed from the list through "&s", so it is compared before the list is released; the null
  // skips the properties, leaving nothing to free when the loop stops early.
  const char* id = nullptr;
  while (!bound && g_variant_iter_next(&iter, "(&s@a{sv})", &id, nullptr)) bound = shortcut_id == id;
  g_variant_unref(shortcuts);
  return bound;
}

std::optional<Activation> ParseActivated(const Glib::VariantContainerBase& parameters) {
  GVariant* tuple = const_cast<GVariant*>(parameters.gobj());
  if (!tuple || !g_variant_is_of_type(tuple, Type("(osta{sv})"))) return std::nullopt;
  const char* session = nullptr;
  const char* shortcut = nullptr;
  // Both strings point into the tuple and Activation copies them; the timestamp and options are
  // skipped.
  g_variant_get(tuple, "(&o&st@a{sv})", &session, &shortcut, nullptr, nullptr);
  return Activation{session, shortcut};
}

}  // namespace platform::portal
