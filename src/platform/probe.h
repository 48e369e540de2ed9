#pragma once

#include <giomm/cancellable.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/web_address.h"

namespace platform {

// Whether the host of an http(s) address accepts a connection.
class ConnectivityProbe {
 public:
  virtual ~ConnectivityProbe() = default;
  // Answers within the probe's time-out; never throws for an unreachable host.
  virtual bool IsReachable(const std::string& url) = 0;
  // Starts the check of `url` now, without waiting; the next IsReachable(url) takes its answer
  // (its time-out counts from here). A check of another address is a fresh attempt.
  virtual void Begin(const std::string& /*url*/) {}
  // Ends a check that is waiting for its answer: it answers unreachable at once.
  virtual void Cancel() {}
};

// Where a probe of an address connects: its host and its port (80 for http, 443 for https).
using ProbeTarget = net::WebAddress;

// Nothing for an address a probe cannot try: not http(s), no host, a bad port.
std::optional<ProbeTarget> ProbeTargetOf(const std::string& url);

// Starts a TCP connection and calls `done` once, with whether it opened. It stops when the
// cancellable is cancelled (and may still call `done` afterwards). Tests put their own in.
using Connector =
    std::function<void(const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>& cancellable,
                       std::function<void(bool)> done)>;

// Connects through GIO's socket client, so the desktop's proxy settings apply. The connection and
// the proxy look-up (which loads the proxy modules) run on a worker thread; `done` is called from
// the main loop.
Connector SocketClientConnector();

// The probe waits for its answer like a blocking call, but keeps the main loop running so the
// windows repaint and the hotkey is served. Holding off the user's input meanwhile is the
// caller's business.
std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout);
std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout, Connector connector);

}  // namespace platform
