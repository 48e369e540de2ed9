#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace platform {

// Reads one environment variable; nullptr where it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The plugin registry GStreamer reads: the file its own settings name, else the newest
// registry.<machine>.bin in the user's cache (a path that does not exist when there is none).
std::filesystem::path MediaRegistryFile(const EnvironmentLookup& env,
                                        const std::filesystem::path& cache_folder);

// The folders GStreamer scans for plugins, its own settings first, else the user's and the system's.
std::vector<std::filesystem::path> MediaPluginFolders(const EnvironmentLookup& env,
                                                      const std::filesystem::path& data_folder,
                                                      const std::filesystem::path& system_folder);

// Whether the registry has to be built before a page can play anything: there is none, or a plugin
// folder changed after it was written (a package installed, upgraded or removed plugins since).
bool MediaRegistryLooksStale(const std::filesystem::path& registry,
                             const std::vector<std::filesystem::path>& plugin_folders);

// When the registry looks stale, builds it in a child process that starts at once, while the window
// and the web process start, so that the first video of the first start finds it ready instead of
// scanning every plugin itself. Call first thing in main, before the toolkit or WebKit start.
void StartMediaRegistryBuild();

}  // namespace platform
