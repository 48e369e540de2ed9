#include "net/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace net {

std::string NumberText(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  // The longest fixed text of a double (some 310 digits before the dot) and the places asked for.
  char text[400];
  const auto written =
      decimals >= 0
          ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::min(decimals, 17))
          : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return written.ec == std::errc() ? std::string(text, written.ptr) : "0";
}

}  // namespace net
