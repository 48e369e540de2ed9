#pragma once

#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The hotkey message as the window's handler receives it.
inline constexpr std::uint32_t WM_HOTKEY = 0x0312;
inline constexpr std::uint32_t MOD_ALT = 0x0001;
inline constexpr std::uint32_t MOD_CONTROL = 0x0002;
inline constexpr std::uint32_t MOD_SHIFT = 0x0004;
inline constexpr std::uint32_t MOD_WIN = 0x0008;
inline constexpr std::uint32_t VK_F1 = 0x70;

struct TMessage {
  std::uint32_t Msg = 0;
  std::int32_t WParam = 0;  // the hotkey id
  std::int32_t LParam = 0;  // low 16 bits: modifier flags; high 16 bits: virtual-key code
  std::int32_t Result = 0;
};

inline std::int32_t MakeHotKeyLParam(std::uint32_t modifiers, std::uint32_t vk) {
  return static_cast<std::int32_t>((vk << 16) | (modifiers & 0xFFFF));
}

// A system-wide hotkey. Registration failures are silent.
class HotKey {
 public:
  virtual ~HotKey() = default;
  // Returns the registration's id; the key may still be unregistered when another client holds it.
  virtual int Register(std::uint32_t modifiers, std::uint32_t vk) = 0;
  virtual void Unregister(int id) = 0;
  // Raised on the GUI thread for each press of a registered key, auto-repeat included.
  sigc::signal<void(TMessage&)>& signal_hotkey() { return hotkey_; }

 protected:
  sigc::signal<void(TMessage&)> hotkey_;
};

// How the desktop lists a key it binds for the program (the portal shows these to the user).
struct ShortcutLabel {
  std::string id;           // stable across runs: the desktop keeps the user's choice under it
  std::string description;  // interface text
};

// A passive grab on the X server; silent without an X11 display.
std::unique_ptr<HotKey> CreateX11HotKey();

// A shortcut bound through the desktop portal's GlobalShortcuts interface, for Wayland sessions.
// Binding runs in the background and gives up silently (no portal, a refusal, no answer within
// `answer_limit`, which leaves the user time to answer the desktop's question).
std::unique_ptr<HotKey> CreatePortalHotKey(ShortcutLabel label,
                                           std::chrono::milliseconds answer_limit = std::chrono::minutes(2));

// The one that fits the display GDK opened: the portal on Wayland, the X11 grab otherwise
// (XWayland included, where GDK runs on X11).
std::unique_ptr<HotKey> CreateSystemHotKey(ShortcutLabel label);

}  // namespace platform
