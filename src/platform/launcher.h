#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Hands a target to the desktop: an address to the web browser, a file to its default handler,
// an executable file is started. A launch that cannot be made is written to the log; a missing
// file is nothing to open. The window is never told.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void Open(const std::string& target) = 0;
  // The same, except that a file is only ever shown by its handler, never started: for a
  // document such as a read-me, which a program dropped in its place must not turn into a launch.
  virtual void OpenDocument(const std::string& target) = 0;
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

// Whether a program file target may be started.
enum class Programs { Run, Show };

// An http(s) address goes to the browser; any other target is a file name, taken relative to
// `current_directory` unless it is absolute. A program is started only with Programs::Run;
// otherwise it goes to its default handler like any other file.
LaunchPlan PlanLaunch(const std::string& target, const std::filesystem::path& current_directory,
                      Programs programs = Programs::Run,
                      const std::function<FileKind(const std::filesystem::path&)>& kind_of = KindOfFile);

}  // namespace platform
