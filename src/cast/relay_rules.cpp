#include "cast/relay_rules.h"

namespace cast {

std::string ResolveAddress(const std::string&, const std::string& ref) { return ref; }

std::string RewritePlaylist(std::string_view playlist, const std::string&,
                            const std::function<std::string(const std::string&)>&) {
  return std::string(playlist);
}

bool IsPlaylist(std::string_view, std::string_view) { return false; }

RelayVerdict JudgeRequest(const RelayAccess&, std::string_view, std::string_view) {
  return {Refusal::OtherPath, 0};
}

std::string RelayPath(const std::string& token, std::size_t entry, std::string_view) {
  return "/" + token + "/" + std::to_string(entry) + "/film";
}

}  // namespace cast
