#include "net/web_address.h"

#include <glib.h>

#include <string>

namespace net {

namespace {

// A '%' that starts no escape written as one ("100%" in a query), as browsers take it.
std::string BarePercentsEscaped(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool escape = text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
                        g_ascii_isxdigit(text[i + 2]);
    result += text[i] == '%' && !escape ? "%25" : std::string(1, text[i]);
  }
  return result;
}

}  // namespace

std::optional<WebAddress> ParseWebAddress(const std::string& text) {
  // Kept encoded: a query in the page's own encoding (GBK's "%D6%D0") is no UTF-8, and need not be.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) uri = g_uri_parse(BarePercentsEscaped(text).c_str(), G_URI_FLAGS_ENCODED, nullptr);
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
  // A host is a name or a literal, never an escape.
  if (default_port == 0 || address.host.empty() || address.host.find('%') != std::string::npos)
    return std::nullopt;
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
