#include "platform/hotkey.h"

namespace platform {

namespace {

// Placeholder until the X11 grab lands.
class X11HotKey final : public HotKey {
 public:
  int Register(std::uint32_t, std::uint32_t) override { return 0; }
  void Unregister(int) override {}
};

}  // namespace

std::unique_ptr<HotKey> CreateX11HotKey() { return std::make_unique<X11HotKey>(); }

}  // namespace platform
