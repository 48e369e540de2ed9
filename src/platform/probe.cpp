#include "platform/probe.h"

#include <gio/gio.h>
#include <glibmm/main.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ProbeAnswer::Arrived() const {
  std::int64_t unknown = 0;
  arrival_->compare_exchange_strong(unknown, SteadyNow());
}

void ProbeAnswer::operator()(bool opened) const {
  Arrived();
  if (take_) take_(opened);
}

namespace {

class SocketProbe final : public ConnectivityProbe {
 public:
  SocketProbe(std::chrono::milliseconds timeout, Connector connector)
      : timeout_(std::max<std::chrono::milliseconds::rep>(1, timeout.count())),
        connector_(std::move(connector)) {}

  ~SocketProbe() override {
    if (pending_) pending_->Finish();
  }

  bool IsReachable(const std::string& url) override {
    std::shared_ptr<Attempt> attempt = TakePending(url);
    if (!attempt) attempt = Start(url);
    if (!attempt) return false;
    // Cancel() ends this wait at once, answering unreachable.
    waiting_ = attempt;
    try {
      auto context = Glib::MainContext::get_default();
      while (!attempt->answered && !attempt->timed_out) context->iteration(true);
    } catch (...) {
      // Whatever broke the wait, the host was not seen to answer.
      attempt->answered = false;
    }
    waiting_ = nullptr;
    attempt->Finish();
    return attempt->answered && attempt->reachable;
  }

  void Begin(const std::string& url) override {
    if (pending_) pending_->Finish();
    pending_ = Start(url);
  }

  void Cancel() override {
    if (waiting_) waiting_->Abandon();
    if (pending_) pending_->Abandon();
  }

 private:
  // Shared with the callbacks, which may run after the wait for it has ended.
  struct Attempt {
    std::string url;
    bool answered = false;
    bool reachable = false;
    bool timed_out = false;
    std::int64_t deadline = 0;  // steady-clock nanoseconds
    // Marked by the connector, on its worker thread, when the outcome is known.
    std::shared_ptr<std::atomic<std::int64_t>> arrival = std::make_shared<std::atomic<std::int64_t>>(0);
    Glib::RefPtr<Gio::Cancellable> cancellable = Gio::Cancellable::create();
    sigc::connection timer;

    bool ArrivedInTime() const {
      const std::int64_t at = arrival->load();
      return at != 0 && at <= deadline;
    }

    void Abandon() {
      timed_out = true;
      cancellable->cancel();
    }
    void Finish() {
      timer.disconnect();
      if (!answered) cancellable->cancel();
    }
  };

  std::shared_ptr<Attempt> TakePending(const std::string& url) {
    if (!pending_) return nullptr;
    std::shared_ptr<Attempt> attempt = std::move(pending_);
    if (attempt->url == url) return attempt;
    attempt->Finish();
    return nullptr;
  }

  // Nothing for an address the probe cannot try.
  std::shared_ptr<Attempt> Start(const std::string& url) {
    const auto target = ProbeTargetOf(url);
    if (!target) return nullptr;
    auto attempt = std::make_shared<Attempt>();
    attempt->url = url;
    attempt->deadline = SteadyNow() + std::chrono::nanoseconds(std::chrono::milliseconds(timeout_)).count();
    attempt->timer = Glib::signal_timeout().connect(
        [attempt] {
          // An answer that came in time may still be on its way through the main loop: the loop
          // may have been busy past the time-out, and then runs this first.
          if (!attempt->ArrivedInTime()) attempt->Abandon();
          return false;
        },
        static_cast<unsigned>(timeout_));
    try {
      auto take = [attempt](bool opened) {
        // An answer after the time-out or a cancel does not count.
        if (attempt->answered || attempt->timed_out) return;
        if (!attempt->ArrivedInTime()) return attempt->Abandon();
        attempt->answered = true;
        attempt->reachable = opened;
      };
      connector_(*target, attempt->cancellable, ProbeAnswer(take, attempt->arrival));
    } catch (...) {
      // A connector that fails outright has not reached the host.
      if (!attempt->timed_out) attempt->answered = true;
      attempt->reachable = false;
    }
    return attempt;
  }

  std::chrono::milliseconds::rep timeout_;
  Connector connector_;
  std::shared_ptr<Attempt> pending_;
  std::shared_ptr<Attempt> waiting_;
};

// One connection attempt on a worker thread; what it answers reaches the main loop.
struct ConnectJob {
  ProbeTarget target;
  ProbeAnswer done;
};

void ConnectOnWorker(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
  const auto* job = static_cast<const ConnectJob*>(data);
  // The scheme lets the proxy resolver pick the proxy the desktop has for http or https.
  auto* address = static_cast<GSocketConnectable*>(
      g_object_new(G_TYPE_NETWORK_ADDRESS, "hostname", job->target.host.c_str(), "port",
                   guint(job->target.port), "scheme", job->target.scheme.c_str(), nullptr));
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* connection = g_socket_client_connect(client, address, cancellable, nullptr);
  const bool opened = connection != nullptr;
  job->done.Arrived();
  if (connection) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(client);
  g_object_unref(address);
  g_task_return_boolean(task, opened);
}

}  // namespace

std::optional<ProbeTarget> ProbeTargetOf(const std::string& url) { return net::ParseWebAddress(url); }

Connector SocketClientConnector() {
  return [](const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>& cancellable, ProbeAnswer done) {
    GTask* task = g_task_new(
        nullptr, cancellable->gobj(),
        [](GObject*, GAsyncResult* result, gpointer) {
          auto* job = static_cast<ConnectJob*>(g_task_get_task_data(G_TASK(result)));
          // Unresolvable, refused, cancelled: not reachable.
          const bool opened = g_task_propagate_boolean(G_TASK(result), nullptr);
          // Released here, on the main thread, whichever thread drops the task last.
          const ProbeAnswer answer = std::move(job->done);
          answer(opened);
        },
        nullptr);
    g_task_set_task_data(task, new ConnectJob{target, std::move(done)},
                         [](gpointer job) { delete static_cast<ConnectJob*>(job); });
    g_task_run_in_thread(task, ConnectOnWorker);
    g_object_unref(task);
  };
}

std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout) {
  return CreateSocketProbe(timeout, SocketClientConnector());
}

std::unique_ptr<ConnectivityProbe> CreateSocketProbe(std::chrono::milliseconds timeout, Connector connector) {
  return std::make_unique<SocketProbe>(timeout, std::move(connector));
}

}  // namespace platform
