#pragma once

#include <giomm/cancellable.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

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

// How a connector answers, once. Arrived() marks the moment the outcome is known, from whichever
// thread learned it; the call with the outcome, from the main loop, hands it over (and marks the
// moment, where Arrived() was not called). The time-out is judged by that moment: an answer that
// came in time counts though the main loop, busy elsewhere, takes it only after the time-out.
class ProbeAnswer {
 public:
  // Any callable that takes the outcome; the moment it is called is the arrival.
  template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&, bool> &&
                                                    !std::is_same_v<std::decay_t<F>, ProbeAnswer>>>
  ProbeAnswer(F take) : take_(std::move(take)), arrival_(std::make_shared<std::atomic<std::int64_t>>(0)) {}
  ProbeAnswer(std::function<void(bool)> take, std::shared_ptr<std::atomic<std::int64_t>> arrival)
      : take_(std::move(take)), arrival_(std::move(arrival)) {}

  void Arrived() const;
  void operator()(bool opened) const;

 private:
  std::function<void(bool)> take_;
  std::shared_ptr<std::atomic<std::int64_t>> arrival_;  // steady-clock nanoseconds, 0 until known
};

// Starts a TCP connection and answers once, with whether it opened. It stops when the
// cancellable is cancelled (and may still answer afterwards). Tests put their own in.
using Connector = std::function<void(const ProbeTarget& target,
                                     const Glib::RefPtr<Gio::Cancellable>& cancellable, ProbeAnswer done)>;

// Connects through GIO's socket client, so the desktop's proxy settings apply. The connection and
// the proxy look-up (which loads the proxy modules) run on a worker thread, which marks the
// answer's arrival; the answer itself is handed over from the main loop.
Connector SocketClientConnector();

// The probe waits for its answer like a blocking call, but keeps the main loop running so the
// windows repaint and the hotkey is served. Holding off the user's input meanwhile is the
// caller's business.
std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout);
std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout, Connector connector);

}  // namespace platform
