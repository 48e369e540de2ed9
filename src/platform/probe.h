#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

// Whether the host of an http(s) address accepts a connection.
class ConnectivityProbe {
 public:
  virtual ~ConnectivityProbe() = default;
  // Answers within the probe's time-out; never throws for an unreachable host.
  virtual bool IsReachable(const std::string& url) = 0;
};

std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout);

}  // namespace platform
