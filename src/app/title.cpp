#include "app/title.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace app {

std::string ApplicationTitleFromPath(const std::string& exe_path) {
  std::string name = std::filesystem::path(exe_path).filename().string();
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.empty()) return name;
  // ASCII letters only: the bytes of multi-byte characters must stay as they are.
  name[0] = g_ascii_toupper(name[0]);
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
