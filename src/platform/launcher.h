#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Hands a target to the desktop: an address to the web browser, a file to its default handler,
// an executable file is started. The outcome is not reported.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void Open(const std::string& target) = 0;
};

std::unique_ptr<Launcher> CreateDesktopLauncher();

// What a file target turns out to be.
enum class FileKind {
  Missing,
  Program,  // an executable regular file the system runs directly: a binary, or a script with "#!"
  Other,    // anything else that exists, the executable bit notwithstanding
};

FileKind KindOfFile(const std::filesystem::path& path);

// How a target is opened.
struct LaunchPlan {
  enum class How { Nothing, Browser, Execute, DefaultHandler };
  How how = How::Nothing;
  std::string what;  // the address or file URI to hand over, or the absolute path to run

  bool operator==(const LaunchPlan&) const = default;
};

// An http(s) address goes to the browser; any other target is a file name, taken relative to
// `current_directory` unless it is absolute.
LaunchPlan PlanLaunch(const std::string& target, const std::filesystem::path& current_directory,
                      const std::function<FileKind(const std::filesystem::path&)>& kind_of = KindOfFile);

}  // namespace platform
