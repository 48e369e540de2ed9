#include "platform/probe.h"

#include <giomm/networkaddress.h>
#include <giomm/socketclient.h>
#include <glibmm/main.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

class SocketProbe final : public ConnectivityProbe {
 public:
  SocketProbe(std::chrono::milliseconds timeout, Connector connector)
      : timeout_(std::max<std::chrono::milliseconds::rep>(1, timeout.count())),
        connector_(std::move(connector)) {}

  bool IsReachable(const std::string& url) override {
    const auto target = ProbeTargetOf(url);
    if (!target) return false;

    // Shared with the callbacks, which may run after this call has returned.
    struct State {
      bool answered = false;
      bool reachable = false;
      bool timed_out = false;
    };
    auto state = std::make_shared<State>();
    auto cancellable = Gio::Cancellable::create();
    // Cancel() ends this wait at once, answering unreachable.
    abandon_ = [state, cancellable] {
      state->timed_out = true;
      cancellable->cancel();
    };
    sigc::connection timer = Glib::signal_timeout().connect(
        [state, cancellable] {
          state->timed_out = true;
          cancellable->cancel();
          return false;
        },
        static_cast<unsigned>(timeout_));
    try {
      connector_(*target, cancellable, [state](bool opened) {
        if (state->answered) return;
        state->answered = true;
        state->reachable = opened;
      });
      auto context = Glib::MainContext::get_default();
      while (!state->answered && !state->timed_out) context->iteration(true);
    } catch (...) {
      // A connector that fails outright has not reached the host.
      state->answered = true;
      state->reachable = false;
    }
    timer.disconnect();
    abandon_ = nullptr;
    if (!state->answered) cancellable->cancel();
    return state->answered && state->reachable;
  }

  void Cancel() override {
    if (abandon_) abandon_();
  }

 private:
  std::chrono::milliseconds::rep timeout_;
  Connector connector_;
  std::function<void()> abandon_;
};

}  // namespace

std::optional<ProbeTarget> ProbeTargetOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  ProbeTarget target;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  if (scheme) {
    gchar* lower = g_ascii_strdown(scheme, -1);
    target.scheme = lower;
    g_free(lower);
  }
  if (host) target.host = host;
  g_uri_unref(uri);

  int default_port = 0;
  if (target.scheme == "http") default_port = 80;
  if (target.scheme == "https") default_port = 443;
  if (default_port == 0 || target.host.empty()) return std::nullopt;
  if (port == -1) {
    target.port = static_cast<std::uint16_t>(default_port);
  } else if (port > 0 && port <= 65535) {
    target.port = static_cast<std::uint16_t>(port);
  } else {
    return std::nullopt;
  }
  return target;
}

Connector SocketClientConnector() {
  return [](const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>& cancellable,
            std::function<void(bool)> done) {
    // The scheme lets the proxy resolver pick the proxy the desktop has for http or https.
    auto* address = static_cast<GNetworkAddress*>(
        g_object_new(G_TYPE_NETWORK_ADDRESS, "hostname", target.host.c_str(), "port", guint(target.port),
                     "scheme", target.scheme.c_str(), nullptr));
    Glib::RefPtr<Gio::NetworkAddress> connectable = Glib::wrap(address);
    auto client = Gio::SocketClient::create();
    client->connect_async(connectable, cancellable,
                          [client, done = std::move(done)](Glib::RefPtr<Gio::AsyncResult>& result) {
                            bool opened = false;
                            try {
                              auto connection = client->connect_finish(result);
                              opened = static_cast<bool>(connection);
                              if (connection) connection->close();
                            } catch (const Glib::Error&) {
                              // Unresolvable, refused, cancelled: not reachable.
                            }
                            done(opened);
                          });
  };
}

std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout) {
  return CreateSocketProbe(timeout, SocketClientConnector());
}

std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout, Connector connector) {
  return std::make_unique<SocketProbe>(timeout, std::move(connector));
}

}  // namespace platform
