#include "app/title.h"

#include <glib.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace app {

std::string ApplicationTitleFromPath(const std::string& exe_path) {
  // The kernel marks a program file that was replaced while running; the title stays the file's.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string_view path = exe_path;
  if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  std::string name = std::filesystem::path(path).filename().string();
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.empty()) return name;
  // The first letter stays as it is. ASCII letters only: the bytes of multi-byte characters
  // must stay as they are.
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = g_ascii_tolower(name[i]);
  return name;
}

const std::string& ApplicationTitle() {
  static const std::string title = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ApplicationTitleFromPath(ec ? std::string(g_get_prgname() ? g_get_prgname() : "") : exe.string());
  }();
  return title;
}

std::string ErrorReportText(const std::string& what) {
  if (what.empty()) return ".";
  if (what.back() == '.' || what.ends_with("。")) return what;
  return what + ".";
}

}  // namespace app
