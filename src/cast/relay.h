// The small HTTP server a TV fetches the film from: it fetches from the portal as the page would
// (Referer, cookies, the viewer's user agent) and answers only the chosen TV, only under the cast's
// secret path, only while the cast lives.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cast/cast.h"

namespace cast {

// What a fetch from the portal got, for the film's first look and for every request the TV makes.
struct UpstreamAnswer {
  unsigned status = 0;  // HTTP status; 0: no answer (message says why)
  std::string content_type;
  std::string message;  // the error, when status is 0
  std::string url;      // the portal's address asked for
};

class Relay {
 public:
  // tv_address: the only peer answered. The port is tried first, then the next few, then any.
  Relay(const Media& media, std::string tv_address);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Listens on local_address (the interface that reaches the TV); false with a message if it cannot.
  bool Listen(const std::string& local_address, unsigned port, std::string* error);
  // Fetches the film's headers once, before the TV is asked: what it is, whether the portal lets it.
  void Probe(std::function<void(const UpstreamAnswer&)> done);
  // Stops listening and cuts every transfer; every later request is refused.
  void Close();

  // The address the TV gets for the film.
  std::string film_url() const;
  unsigned port() const;

  // A portal answer that is no film: a status of 400 and above (but 416, a range past the end), or
  // no answer at all.
  std::function<void(const UpstreamAnswer&)> upstream_failed;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace cast
