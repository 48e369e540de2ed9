#include "platform/launcher.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <glibmm/spawn.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "net/web_address.h"

namespace platform {

namespace {

// A launch that cannot be made is written to the log; the program shows no box of its own for it.
void ReportFailure(const std::string& target, const std::string& why) {
  g_log("tivora", G_LOG_LEVEL_WARNING, "Cannot open %s: %s", target.c_str(), why.c_str());
}

void OpenWithDefaultHandler(const std::string& uri) {
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  // Asynchronous, so a handler started over D-Bus does not hold up the window.
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          ReportFailure(*uri, error->message);
          g_error_free(error);
        }
      },
      new std::string(uri));
  if (context) g_object_unref(context);
}

class DesktopLauncher final : public Launcher {
 public:
  void Open(const std::string& target) override { Launch(target, Programs::Run); }
  void OpenDocument(const std::string& target) override { Launch(target, Programs::Show); }

 private:
  static void Launch(const std::string& target, Programs programs) {
    try {
      // Only a relative file name needs the current folder, which may have been removed.
      std::filesystem::path current;
      if (!net::ParseWebAddress(target) && std::filesystem::path(target).is_relative()) {
        std::error_code error;
        current = std::filesystem::current_path(error);
        if (error) return ReportFailure(target, "the current folder: " + error.message());
      }
      const LaunchPlan plan = PlanLaunch(target, current, programs);
      switch (plan.how) {
        case LaunchPlan::How::Browser:
        case LaunchPlan::How::DefaultHandler:
          OpenWithDefaultHandler(plan.what);
          break;
        case LaunchPlan::How::Execute:
          // The path is the whole argument vector: no shell ever sees it. Without
          // DO_NOT_REAP_CHILD the child is detached and never waited for.
          Glib::spawn_async("", std::vector<std::string>{plan.what}, Glib::SPAWN_DEFAULT);
          break;
        case LaunchPlan::How::Nothing:
          break;
      }
    } catch (const Glib::Error& error) {
      ReportFailure(target, error.what());
    } catch (const std::exception& error) {
      ReportFailure(target, error.what());
    } catch (...) {
      ReportFailure(target, "unknown error");
    }
  }
};

}  // namespace

std::unique_ptr<Launcher> CreateDesktopLauncher() { return std::make_unique<DesktopLauncher>(); }

FileKind KindOfFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return FileKind::Missing;
  if (!std::filesystem::is_regular_file(status) || access(path.c_str(), X_OK) != 0) return FileKind::Other;
  // A file system that marks every file executable must not make a read-me run: the loader
  // would hand a file without a known header to the shell as a script.
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  const auto got = in.gcount();
  if (got >= 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
    return FileKind::Program;
  if (got >= 2 && head[0] == '#' && head[1] == '!') return FileKind::Program;
  return FileKind::Other;
}

LaunchPlan PlanLaunch(const std::string& target, const std::filesystem::path& current_directory,
                      Programs programs,
                      const std::function<FileKind(const std::filesystem::path&)>& kind_of) {
  if (target.empty()) return {};
  if (net::ParseWebAddress(target)) return {LaunchPlan::How::Browser, target};
  std::filesystem::path path(target);
  if (path.is_relative()) path = current_directory / path;
  switch (kind_of(path)) {
    case FileKind::Missing:
      return {};
    case FileKind::Program:
      if (programs == Programs::Run) return {LaunchPlan::How::Execute, path.string()};
      break;
    case FileKind::Other:
      break;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  LaunchPlan plan{LaunchPlan::How::DefaultHandler, uri};
  g_free(uri);
  return plan;
}

}  // namespace platform
