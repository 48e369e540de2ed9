#pragma once

#include <string>

namespace net {

// A number as CSS, scripts and every other machine-read text want it, whatever the desktop's
// locale (printf and std::to_string follow it, and write "412,5" in German or Russian): a dot
// before the fraction, no grouping, never an exponent. `decimals` fixes the places after the dot;
// without it the text is the shortest that reads back as the same number. Not a number, or an
// infinite one, is written as 0: no reader would take "nan" or "inf".
std::string NumberText(double value, int decimals = -1);

}  // namespace net
