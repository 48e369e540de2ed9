// How the TV's remote control reads and writes what AVTransport speaks. Pure logic.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cast/cast.h"

namespace cast {

// "H+:MM:SS[.F+]" (and "H+:MM:SS.F0/F1") in seconds; nothing for "NOT_IMPLEMENTED" or garbage.
std::optional<double> ParseUpnpTime(std::string_view text);
// Seconds as "H:MM:SS", whole seconds, for Seek's REL_TIME target.
std::string UpnpTime(double seconds);

// The MIME types to offer the TV, the one to try first first. HLS has three names in use and TVs
// refuse the ones they do not know (714, 716): those the TV lists in GetProtocolInfo come first.
// Other films take the portal's Content-Type, or the kind and the address's suffix where that says
// nothing.
std::vector<std::string> MimeCandidates(Media::Kind kind, std::string_view content_type, std::string_view url,
                                        const std::vector<std::string>& tv_types);

// Media::Kind from what the portal says of the stream, the page's hint where it says nothing.
Media::Kind KindOf(Media::Kind hint, std::string_view content_type, std::string_view url);

}  // namespace cast
