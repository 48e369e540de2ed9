#pragma once

#include <memory>
#include <string>

namespace platform {

// Hands a target to the desktop: an address to the web browser, a file to its default handler,
// an executable file is started. The outcome is not reported.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void Open(const std::string& target) = 0;
};

std::unique_ptr<Launcher> CreateDesktopLauncher();

}  // namespace platform
