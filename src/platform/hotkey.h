#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>

namespace platform {

// The hotkey message as the window's handler receives it.
inline constexpr std::uint32_t WM_HOTKEY = 0x0312;
inline constexpr std::uint32_t MOD_CONTROL = 0x0002;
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

std::unique_ptr<HotKey> CreateX11HotKey();

}  // namespace platform
