#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace net {

// An http or https address that names a host: what goes to a web browser, or is connected to.
struct WebAddress {
  std::string scheme;      // "http" or "https"
  std::string host;        // as written, without the brackets of an IPv6 literal
  std::uint16_t port = 0;  // as written, or the scheme's own (80, 443)

  bool operator==(const WebAddress&) const = default;
};

// Nothing for anything else: another scheme, no host, a port out of range, a relative or malformed
// address. Every part of the program that tells a web address from a file asks this one.
std::optional<WebAddress> ParseWebAddress(const std::string& text);

// Host names are compared without regard to case.
bool SameHost(const WebAddress& a, const WebAddress& b);

}  // namespace net
