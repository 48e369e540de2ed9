#include "platform/media_registry.h"

#include <glib.h>
#include <gst/gst.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "config.h"

namespace platform {
namespace fs = std::filesystem;

fs::path MediaRegistryFile(const EnvironmentLookup& env, const fs::path& cache_folder) {
  for (const char* name : {"GST_REGISTRY_1_0", "GST_REGISTRY"}) {
    const char* value = env(name);
    if (value && *value) return value;
  }
  const fs::path folder = cache_folder / "gstreamer-1.0";
  fs::path newest = folder / "registry.bin";
  fs::file_time_type newest_time = fs::file_time_type::min();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("registry.", 0) != 0 || entry.path().extension() != ".bin") continue;
    std::error_code unreadable;
    const auto time = fs::last_write_time(entry.path(), unreadable);
    if (!unreadable && time > newest_time) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest;
}

std::vector<fs::path> MediaPluginFolders(const EnvironmentLookup& env, const fs::path& data_folder,
                                         const fs::path& system_folder) {
  std::vector<fs::path> folders;
  auto add_list = [&](const char* first, const char* second) {
    const char* value = env(first);
    if (!value) value = env(second);
    if (!value) return false;
    gchar** parts = g_strsplit(value, G_SEARCHPATH_SEPARATOR_S, -1);
    for (gchar** part = parts; *part; ++part)
      if (**part) folders.emplace_back(*part);
    g_strfreev(parts);
    return true;
  };
  add_list("GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH");
  if (!add_list("GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH")) {
    folders.push_back(data_folder / "gstreamer-1.0" / "plugins");
    folders.push_back(system_folder);
  }
  return folders;
}

bool MediaRegistryLooksStale(const fs::path& registry, const std::vector<fs::path>& plugin_folders) {
  std::error_code error;
  const auto written = fs::last_write_time(registry, error);
  if (error) return true;
  for (const auto& folder : plugin_folders) {
    std::error_code missing;
    const auto changed = fs::last_write_time(folder, missing);
    if (!missing && changed > written) return true;
  }
  return false;
}

void StartMediaRegistryBuild() {
  // Only a hint of when building is worth it: GStreamer itself checks every plugin file when it
  // loads the registry, in this child and in the web process alike, so a registry this misses as
  // stale is still rebuilt before use, only not ahead of time.
  const EnvironmentLookup env = [](const char* name) { return g_getenv(name); };
  if (!MediaRegistryLooksStale(MediaRegistryFile(env, g_get_user_cache_dir()),
                               MediaPluginFolders(env, g_get_user_data_dir(), config::MediaPluginsFolder)))
    return;
  // Forked, not executed again: the program's own start costs ~50 ms of processor before main. The
  // child touches nothing but GLib and GStreamer; at this point the only other thread is the one
  // WebKit's allocator starts while its library loads, and the child never allocates through it.
  const pid_t child = fork();
  if (child == 0) {
    gst_init_check(nullptr, nullptr, nullptr);
    _exit(0);
  }
  if (child > 0)
    g_child_watch_add(
        child, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
}

}  // namespace platform
