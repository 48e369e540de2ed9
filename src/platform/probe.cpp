#include "platform/probe.h"

namespace platform {

namespace {

// Placeholder until the socket probe lands: everything is reachable.
class SocketProbe final : public ConnectivityProbe {
 public:
  explicit SocketProbe(std::chrono::milliseconds) {}
  bool IsReachable(const std::string&) override { return true; }
};

}  // namespace

std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout) {
  return std::make_unique<SocketProbe>(timeout);
}

}  // namespace platform
