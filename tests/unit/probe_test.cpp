#include "platform/probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <giomm/init.h>
#include <glibmm/init.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ProbeTarget;

class Socket {
 public:
  Socket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listener on 127.0.0.1 with a free port.
int Listen(const Socket& socket, int backlog) {
  sockaddr_in address = Loopback(0);
  EXPECT_EQ(bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(socket.fd(), backlog), 0);
  socklen_t length = sizeof address;
  getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::string Url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

class ProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Gio::init(); }
};

TEST(ProbeTargetOf, TakesHostAndPortOfTheAddress) {
  struct Case {
    const char* url;
    std::optional<ProbeTarget> target;
  } cases[] = {
      {"http://www.tivora.example/", ProbeTarget{"http", "www.tivora.example", 80}},
      {"https://www.tivora.example/a/b?c=d", ProbeTarget{"https", "www.tivora.example", 443}},
      {"HTTP://Portal.Example:8080", ProbeTarget{"http", "Portal.Example", 8080}},
      {"http://user:pw@127.0.0.1:81/", ProbeTarget{"http", "127.0.0.1", 81}},
      {"http://[::1]:8000/", ProbeTarget{"http", "::1", 8000}},
      {"https://[::1]/", ProbeTarget{"https", "::1", 443}},
      // Nothing a probe could try.
      {"ftp://www.tivora.example/", std::nullopt},
      {"www.tivora.example", std::nullopt},
      {"http:///path", std::nullopt},
      {"http://host:0/", std::nullopt},
      {"http://host:70000/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ProbeTargetOf(c.url), c.target) << c.url;
}

TEST_F(ProbeTest, ReachableOnlyWhenTheConnectionOpens) {
  Socket listener;
  const int open_port = Listen(listener, 8);
  int closed_port;
  {
    Socket gone;
    closed_port = Listen(gone, 1);
  }
  auto probe = platform::CreateSocketProbe(5s);
  EXPECT_TRUE(probe->IsReachable(Url(open_port)));
  EXPECT_FALSE(probe->IsReachable(Url(closed_port)));
  // Every call is a fresh attempt.
  EXPECT_TRUE(probe->IsReachable(Url(open_port)));
  EXPECT_FALSE(probe->IsReachable("ftp://127.0.0.1/"));
}

TEST_F(ProbeTest, TheConnectionIsMadeOffTheMainThreadAndAnsweredOnIt) {
  Socket listener;
  const int port = Listen(listener, 8);
  const auto main_thread = std::this_thread::get_id();
  std::optional<bool> opened;
  std::thread::id answered_on;
  platform::SocketClientConnector()(ProbeTarget{"http", "127.0.0.1", static_cast<std::uint16_t>(port)},
                                    Gio::Cancellable::create(), [&](bool result) {
                                      opened = result;
                                      answered_on = std::this_thread::get_id();
                                    });
  EXPECT_FALSE(opened) << "answered before the main loop ran";
  auto context = Glib::MainContext::get_default();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!opened && std::chrono::steady_clock::now() < deadline) context->iteration(false);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened);
  EXPECT_EQ(answered_on, main_thread);

  // Begun early, then asked for: the same answer.
  auto probe = platform::CreateSocketProbe(5s);
  probe->Begin(Url(port));
  EXPECT_TRUE(probe->IsReachable(Url(port)));
}

TEST_F(ProbeTest, ACheckBegunEarlyAnswersTheNextCheckOfItsAddress) {
  struct Call {
    ProbeTarget target;
    Glib::RefPtr<Gio::Cancellable> cancellable;
    std::function<void(bool)> done;
  };
  std::vector<Call> calls;
  // Answers only when the test says so.
  auto connector = [&](const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>& cancellable,
                       std::function<void(bool)> done) {
    calls.push_back({target, cancellable, done});
  };
  const std::string portal = "http://portal.example/", other = "http://other.example/";

  {
    // The answer arrives from the main loop once the check is asked for.
    calls.clear();
    auto probe = platform::CreateSocketProbe(5s, connector);
    probe->Begin(portal);
    ASSERT_EQ(calls.size(), 1u);
    Glib::signal_idle().connect_once([&] { calls[0].done(true); });
    EXPECT_TRUE(probe->IsReachable(portal));
    EXPECT_EQ(calls.size(), 1u) << "connected a second time";
    // Taken once: the next check is a fresh attempt.
    Glib::signal_idle().connect_once([&] { calls[1].done(false); });
    EXPECT_FALSE(probe->IsReachable(portal));
    EXPECT_EQ(calls.size(), 2u);
  }
  {
    // An answer that came before the check was asked for.
    calls.clear();
    auto probe = platform::CreateSocketProbe(5s, connector);
    probe->Begin(portal);
    calls[0].done(true);
    EXPECT_TRUE(probe->IsReachable(portal));
    EXPECT_EQ(calls.size(), 1u);
  }
  {
    // Another address: the early check is stopped, the asked one is tried.
    calls.clear();
    auto probe = platform::CreateSocketProbe(5s, connector);
    probe->Begin(portal);
    Glib::signal_idle().connect_once([&] { calls[1].done(false); });
    EXPECT_FALSE(probe->IsReachable(other));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].target.host, "other.example");
    EXPECT_TRUE(calls[0].cancellable->is_cancelled());
  }
  {
    // Begun again: the earlier attempt is stopped.
    calls.clear();
    auto probe = platform::CreateSocketProbe(5s, connector);
    probe->Begin(portal);
    probe->Begin(portal);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].cancellable->is_cancelled());
    calls[1].done(true);
    EXPECT_TRUE(probe->IsReachable(portal));
  }
  {
    // The program ending while the early check runs: unreachable at once, and nothing connects.
    calls.clear();
    auto probe = platform::CreateSocketProbe(120s, connector);
    probe->Begin(portal);
    probe->Cancel();
    EXPECT_TRUE(calls[0].cancellable->is_cancelled());
    calls[0].done(true);  // too late to count
    const auto asked_at = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe->IsReachable(portal));
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, 60s);
    EXPECT_EQ(calls.size(), 1u);
  }
  {
    // The time-out counts from the start of the check, not from the question.
    calls.clear();
    auto probe = platform::CreateSocketProbe(300ms, connector);
    probe->Begin(portal);
    std::this_thread::sleep_for(400ms);  // the engine starting up, the loop not running
    const auto asked_at = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe->IsReachable(portal));
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, 250ms);
    EXPECT_TRUE(calls[0].cancellable->is_cancelled());
  }
  {
    // An address it cannot probe starts nothing.
    calls.clear();
    auto probe = platform::CreateSocketProbe(5s, connector);
    probe->Begin("file:///etc/passwd");
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(probe->IsReachable("file:///etc/passwd"));
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(ProbeTest, AStalledConnectionEndsAtTheTimeOutWhileTheLoopRuns) {
  // A listener whose accept queue is full drops further connection attempts without answering.
  Socket listener;
  const int port = Listen(listener, 0);
  std::vector<Socket> fillers;
  bool stalled = false;
  for (int i = 0; i < 8 && !stalled; ++i) {
    Socket filler;
    fcntl(filler.fd(), F_SETFL, O_NONBLOCK);
    sockaddr_in address = Loopback(port);
    connect(filler.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{filler.fd(), POLLOUT, 0};
    stalled = poll(&p, 1, 300) == 0;
    fillers.push_back(std::move(filler));
  }
  ASSERT_TRUE(stalled) << "could not fill the listener's queue";

  int ticks = 0;
  auto ticker = Glib::signal_timeout().connect([&] { return ++ticks, true; }, 20);
  auto probe = platform::CreateSocketProbe(400ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe->IsReachable(Url(port)));
  const auto waited = std::chrono::steady_clock::now() - start;
  ticker.disconnect();
  EXPECT_GE(waited, 390ms);  // it really stalled, so the time-out decided
  EXPECT_LT(waited, 10s);    // and it did not hang
  EXPECT_GT(ticks, 0);       // the main loop kept running meanwhile

  // Cancelled while it waits (the program is ending): unreachable at once, long before its
  // time-out; a cancel with no check running is harmless.
  auto patient = platform::CreateSocketProbe(120s);
  patient->Cancel();
  Glib::signal_timeout().connect_once([&] { patient->Cancel(); }, 200);
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_FALSE(patient->IsReachable(Url(port)));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 60s);
}

TEST_F(ProbeTest, AnAnswerIsJudgedByWhenItArrivedNotByWhenTheBusyLoopTookIt) {
  // The portal answers at once, on the worker, while the main thread is busy (a cold web engine
  // on a slow machine) until after the time-out: the timer and the answer then wait in the same
  // turn of the loop, the timer first.
  Socket listener;
  const int port = Listen(listener, 8);
  auto probe = platform::CreateSocketProbe(3s);
  const auto begun = std::chrono::steady_clock::now();
  probe->Begin(Url(port));
  pollfd connected{listener.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&connected, 1, 2500), 1) << "the connection did not open in time";
  std::this_thread::sleep_until(begun + 3500ms);
  EXPECT_TRUE(probe->IsReachable(Url(port)));

  // An answer that arrives after the time-out does not count, though the loop takes it before
  // the timer.
  std::thread late;
  auto slow = platform::CreateSocketProbe(
      200ms, [&](const ProbeTarget&, const Glib::RefPtr<Gio::Cancellable>&, platform::ProbeAnswer done) {
        late = std::thread([done] {
          std::this_thread::sleep_for(400ms);
          done.Arrived();
          // Handed over through the main loop, as the worker's answer is.
          Glib::MainContext::get_default()->invoke([done] {
            done(true);
            return false;
          });
        });
      });
  slow->Begin("http://portal.example/");
  late.join();
  EXPECT_FALSE(slow->IsReachable("http://portal.example/"));
}

TEST_F(ProbeTest, FailuresOfTheConnectorAreUnreachable) {
  std::vector<ProbeTarget> asked;
  std::function<void(bool)> late_answer;
  struct Case {
    const char* name;
    platform::Connector connector;
  } cases[] = {
      {"name does not resolve",
       [&](const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>&, std::function<void(bool)> done) {
         asked.push_back(target);
         // As the resolver answers: later, from the main loop.
         Glib::signal_idle().connect_once([done] { done(false); });
       }},
      {"never answers, ignores the cancel",
       [&](const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>&, std::function<void(bool)> done) {
         asked.push_back(target);
         late_answer = done;
       }},
      {"throws",
       [&](const ProbeTarget& target, const Glib::RefPtr<Gio::Cancellable>&,
           std::function<void(bool)>) -> void {
         asked.push_back(target);
         throw std::runtime_error("no");
       }},
  };
  for (auto& c : cases) {
    asked.clear();
    auto probe = platform::CreateSocketProbe(200ms, c.connector);
    EXPECT_NO_THROW(EXPECT_FALSE(probe->IsReachable("https://portal.unresolvable.example:8443/x"))) << c.name;
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0], (ProbeTarget{"https", "portal.unresolvable.example", 8443})) << c.name;
  }
  // An answer after the time-out is harmless.
  ASSERT_TRUE(late_answer);
  late_answer(true);
}

TEST_F(ProbeTest, AnAddressItCannotProbeConnectsNowhere) {
  int calls = 0;
  auto probe = platform::CreateSocketProbe(
      200ms, [&](const ProbeTarget&, const Glib::RefPtr<Gio::Cancellable>&, std::function<void(bool)> done) {
        ++calls;
        done(true);
      });
  EXPECT_FALSE(probe->IsReachable("not an address"));
  EXPECT_FALSE(probe->IsReachable("file:///etc/passwd"));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(probe->IsReachable("http://portal.example/"));
  EXPECT_EQ(calls, 1);
}

}  // namespace
