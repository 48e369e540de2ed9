// Casting a film to a TV over DLNA (UPnP AV MediaRenderer): finding the TVs, handing one the film
// through a relay of our own, and staying its remote control. GLib's main loop drives everything;
// every callback runs on the thread that runs the default main context. No GTK here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cast {

// A MediaRenderer found on the network.
struct Renderer {
  std::string id;             // its UDN, stable across searches
  std::string friendly_name;  // as the TV calls itself, any language
  std::string model;          // model name (or the maker's, when the TV gives no model)
  std::string host;           // the TV's IP address, as its description came from
};

struct FinderOptions {
  // Network interfaces to search on; empty: every interface that is up, loopback included (a TV is
  // never on loopback, but a renderer on this machine is, as in tests).
  std::vector<std::string> interfaces;
  // Seconds before Searching() turns false and search_finished is called, however many were found.
  unsigned search_seconds = 10;
};

// Looks for MediaRenderers on every interface (SSDP through GUPnP's context manager, IPv4). Nothing
// goes on the network before Start().
class Finder {
 public:
  explicit Finder(FinderOptions options = {});
  ~Finder();
  Finder(const Finder&) = delete;
  Finder& operator=(const Finder&) = delete;

  // Starts searching; renderers already known stay known. Calling it again is Rescan().
  void Start();
  // Leaves the network: every known renderer is forgotten (renderer_removed is not called).
  void Stop();
  // Searches again now, and restarts the search_seconds clock.
  void Rescan();

  bool Running() const;
  // True from Start()/Rescan() until search_seconds have passed.
  bool Searching() const;
  std::vector<Renderer> Renderers() const;

  std::function<void(const Renderer&)> renderer_added;
  std::function<void(const std::string& id)> renderer_removed;
  // search_seconds after Start()/Rescan(); the chooser says "none found" when Renderers() is empty.
  std::function<void()> search_finished;

  struct Impl;

 private:
  friend class Session;
  std::unique_ptr<Impl> impl_;
};

// The film to cast, as the page's player loads it.
struct Media {
  enum class Kind { Unknown, Hls, Mp4, Flv, Dash, Webm };

  std::string url;            // http(s) only: never blob: or data:
  std::string referer;        // the page's address
  std::string cookie;         // the Cookie header the page would send to url ("a=1; b=2"); empty: none
  std::string user_agent;     // the viewer's
  std::string title;          // the page's title, the TV shows it
  double start_position = 0;  // seconds into the film where the TV starts
  Kind kind = Kind::Unknown;  // a hint; the stream's own Content-Type decides when it says more
};

enum class State {
  Idle,        // not started, or after Stop()
  Connecting,  // the TV has been asked; not yet seen playing
  Playing,     // the TV's position has moved
  Paused,
  Ended,   // by_tv: the TV stopped it (its remote) or the film ended there
  Failed,  // message says why, in Chinese
};

struct Status {
  State state = State::Idle;
  bool by_tv = false;   // Ended: the TV ended it, not Stop()
  double position = 0;  // Ended, Failed: the TV's last known position, where the page goes on
  std::string message;  // Failed: e.g. "电视拒绝了投屏（错误 714：…）", "电视在 10 秒内没有回应"
};

// One cast to one TV. Start() again switches the same TV to another film. Destroying it stops the
// relay but leaves the TV alone: call Stop() first to stop the TV's film.
class Session {
 public:
  // renderer_id: a Renderer::id the finder knows. The finder must outlive the session.
  Session(Finder& finder, std::string renderer_id);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Renderer& renderer() const;

  void Start(const Media& media);
  void Pause();
  void Resume();
  void Seek(double seconds);
  void SetVolume(int level);  // 0-100; ignored where volume_available said no
  // Stops the TV's film and the relay; status becomes Ended (by_tv false). done runs once the TV has
  // answered, or after 3 s without an answer (for the program's end); may be empty.
  void Stop(std::function<void()> done = {});

  Status status() const;
  double position() const;
  double duration() const;
  // The address the TV was given (the relay's); empty before Start().
  std::string relay_url() const;

  std::function<void(const Status&)> state_changed;
  std::function<void(double position, double duration)> position_changed;  // seconds; duration 0: unknown
  std::function<void(bool available, int level)> volume_changed;           // level 0-100

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace cast
