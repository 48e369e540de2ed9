#include "net/web_address.h"

#include <glib.h>

namespace net {

std::optional<WebAddress> ParseWebAddress(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  WebAddress address;
  const char* scheme = g_uri_get_scheme(uri);  // lower case already
  const char* host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  if (scheme) address.scheme = scheme;
  if (host) address.host = host;
  g_uri_unref(uri);

  int default_port = 0;
  if (address.scheme == "http") default_port = 80;
  if (address.scheme == "https") default_port = 443;
  if (default_port == 0 || address.host.empty()) return std::nullopt;
  if (port == -1) {
    address.port = static_cast<std::uint16_t>(default_port);
  } else if (port > 0 && port <= 65535) {
    address.port = static_cast<std::uint16_t>(port);
  } else {
    return std::nullopt;
  }
  return address;
}

bool SameHost(const WebAddress& a, const WebAddress& b) {
  return g_ascii_strcasecmp(a.host.c_str(), b.host.c_str()) == 0;
}

}  // namespace net
