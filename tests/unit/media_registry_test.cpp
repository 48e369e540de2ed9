/*
 * Checks how the GStreamer plugin registry is located and when it is taken to be out of date.
 * MediaPluginFolders and MediaRegistryFile derive paths from environment settings and default
 * folders, and MediaRegistryLooksStale compares the registry's time of change with that of the
 * folders. Settings come through a lookup function, so the real environment is left alone; the
 * time checks use files with back-dated changes.
 */
#include "platform/media_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;
using platform::MediaPluginFolders;
using platform::MediaRegistryFile;
using platform::MediaRegistryLooksStale;

namespace {

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep runs going on at the same time apart; what an earlier
    // process with the same id left behind is cleared next.
    root_ = fs::temp_directory_path() / ("media-registry-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file or folder whose last change lies `age` in the past.
  fs::path Made(const std::string& name, std::chrono::seconds age, bool folder = false) {
    const fs::path path = root_ / name;
    fs::create_directories(path.parent_path());
    if (folder)
      fs::create_directories(path);
    else
      std::ofstream(path) << "x";
    // Set last, because creating or writing the file stamps it with the present time.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  }

  fs::path root_;
};

// The map moves into the returned function, so the pointers it hands out last as long as that
// function or a copy does. An unset name gives null, as getenv does.
platform::EnvironmentLookup Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

using namespace std::chrono_literals;

// The registry is 50 seconds old: folders changed 100 seconds ago are older and leave it valid,
// while one changed 10 seconds ago makes it stale.
TEST_F(Scratch, StaleWhenMissingOrOlderThanAPluginFolder) {
  const fs::path plugins = Made("plugins", 100s, true);
  const fs::path user_plugins = Made("user-plugins", 100s, true);
  const fs::path upgraded = Made("upgraded", 10s, true);
  const fs::path registry = Made("registry.x86_64.bin", 50s);

  EXPECT_TRUE(MediaRegistryLooksStale(root_ / "none.bin", {plugins}));
  // A missing registry is stale even with no folders to compare against.
  EXPECT_TRUE(MediaRegistryLooksStale(root_ / "none.bin", {}));
  EXPECT_FALSE(MediaRegistryLooksStale(registry, {plugins, user_plugins}));
  EXPECT_TRUE(MediaRegistryLooksStale(registry, {plugins, upgraded}));
  // A plugin folder that does not exist has nothing to scan.
  EXPECT_FALSE(MediaRegistryLooksStale(registry, {plugins, root_ / "absent"}));
}

TEST_F(Scratch, RegistryIsGStreamersSettingElseTheNewestInTheCache) {
  // The setting with the version in its name wins over the general one.
  EXPECT_EQ(MediaRegistryFile(Env({{"GST_REGISTRY_1_0", "/a.bin"}, {"GST_REGISTRY", "/b.bin"}}), root_),
            "/a.bin");
  EXPECT_EQ(MediaRegistryFile(Env({{"GST_REGISTRY", "/b.bin"}}), root_), "/b.bin");

  // None yet: a path that does not exist, so the registry counts as missing.
  EXPECT_FALSE(fs::exists(MediaRegistryFile(Env({}), root_)));

  Made("gstreamer-1.0/registry.i686.bin", 100s);
  const fs::path newest = Made("gstreamer-1.0/registry.x86_64.bin", 10s);
  // This file and the next are newer than the expected one, so choosing by time alone would fail:
  // the name has to begin with registry. and end in .bin.
  Made("gstreamer-1.0/registry.x86_64.bin.tmpAB12", 1s);
  Made("gstreamer-1.0/other.bin", 1s);
  EXPECT_EQ(MediaRegistryFile(Env({}), root_), newest);
}

// An extra path goes in front of the two default folders, but a system path replaces both of them.
// The empty part in "/sys1::/sys2" is dropped, and order counts in the comparison.
TEST(MediaPluginFoldersTest, GStreamersSettingsElseTheUsersAndTheSystems) {
  const fs::path data = "/home/u/.local/share";
  const fs::path system = "/usr/lib/gst";
  const struct {
    std::map<std::string, std::string> env;
    std::vector<fs::path> folders;
  } cases[] = {
      {{}, {data / "gstreamer-1.0/plugins", system}},
      {{{"GST_PLUGIN_PATH", "/extra:/more"}}, {"/extra", "/more", data / "gstreamer-1.0/plugins", system}},
      {{{"GST_PLUGIN_PATH_1_0", "/first"}, {"GST_PLUGIN_PATH", "/ignored"}},
       {"/first", data / "gstreamer-1.0/plugins", system}},
      {{{"GST_PLUGIN_SYSTEM_PATH", "/sys1::/sys2"}}, {"/sys1", "/sys2"}},
      {{{"GST_PLUGIN_SYSTEM_PATH_1_0", "/only"}, {"GST_PLUGIN_SYSTEM_PATH", "/ignored"}}, {"/only"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaPluginFolders(Env(c.env), data, system), c.folders);
}

}  // namespace
