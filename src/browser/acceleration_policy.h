#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace browser {

// The kernel driver behind each DRM render node of the machine (/dev/dri/renderD*), as sysfs
// names it; an empty name where sysfs cannot tell. No render node gives an empty list.
inline std::vector<std::string> RenderNodeDrivers(
    const std::filesystem::path& sys_class_drm = "/sys/class/drm") {
  std::vector<std::string> drivers;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sys_class_drm, error)) {
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    std::error_code unreadable;
    const auto driver = std::filesystem::read_symlink(entry.path() / "device" / "driver", unreadable);
    drivers.push_back(unreadable ? "" : driver.filename().string());
  }
  std::sort(drivers.begin(), drivers.end());
  return drivers;
}

// Whether the web view should composite on the GPU. Without a render node, or with only virtual
// ones that have no 3D engine, Mesa draws in software: compositing then costs memory, CPU while a
// video plays and time to the first page, and buys nothing. An unknown driver gets the benefit of
// the doubt.
inline bool ShouldAccelerate(const std::vector<std::string>& render_node_drivers) {
  static const char* const kWithout3D[] = {"vgem", "vkms"};
  return std::any_of(render_node_drivers.begin(), render_node_drivers.end(), [](const std::string& driver) {
    return std::none_of(std::begin(kWithout3D), std::end(kWithout3D),
                        [&](const char* software) { return driver == software; });
  });
}

}  // namespace browser
