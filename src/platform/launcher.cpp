#include "platform/launcher.h"

namespace platform {

namespace {

// Placeholder until the desktop launcher lands.
class DesktopLauncher final : public Launcher {
 public:
  void Open(const std::string&) override {}
};

}  // namespace

std::unique_ptr<Launcher> CreateDesktopLauncher() { return std::make_unique<DesktopLauncher>(); }

}  // namespace platform
