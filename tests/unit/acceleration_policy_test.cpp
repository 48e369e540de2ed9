#include "browser/acceleration_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using browser::RenderNodeDrivers;
using browser::ShouldAccelerate;

TEST(AccelerationPolicy, OnlyARenderNodeWithA3DEngineEnablesIt) {
  struct Case {
    std::vector<std::string> drivers;
    bool accelerate;
  } cases[] = {
      {{}, false},                  // no render node: Mesa's software renderer
      {{"vgem"}, false},            // virtual, no 3D engine
      {{"vkms"}, false},            //
      {{"vgem", "vkms"}, false},    //
      {{"i915"}, true},             //
      {{"amdgpu"}, true},           //
      {{"nouveau", "i915"}, true},  // hybrid graphics
      {{"vgem", "amdgpu"}, true},   // a real one beside a virtual one
      {{"virtio_gpu"}, true},       // may well have virgl
      {{""}, true},                 // sysfs could not tell
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& d : c.drivers) names += "[" + d + "]";
    EXPECT_EQ(ShouldAccelerate(c.drivers), c.accelerate) << names;
  }
}

class SysfsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("drm-" + std::to_string(getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A node as sysfs shows it: device/driver is a link to the driver's folder, or absent.
  void Node(const std::string& name, const std::string& driver) {
    fs::create_directories(root_ / name / "device");
    if (!driver.empty())
      fs::create_directory_symlink("../../../bus/pci/drivers/" + driver, root_ / name / "device" / "driver");
  }

  fs::path root_;
};

TEST_F(SysfsFixture, ReadsTheDriverOfEveryRenderNodeOnly) {
  Node("card0", "i915");  // the display side of the same GPU: not a render node
  Node("renderD128", "i915");
  Node("renderD129", "vgem");
  Node("renderD130", "");
  Node("card0-HDMI-A-1", "");
  EXPECT_EQ(RenderNodeDrivers(root_), (std::vector<std::string>{"", "i915", "vgem"}));
}

TEST_F(SysfsFixture, NoNodesOrNoSysfsMeansNone) {
  EXPECT_TRUE(RenderNodeDrivers(root_).empty());
  EXPECT_TRUE(RenderNodeDrivers(root_ / "absent").empty());
  EXPECT_FALSE(ShouldAccelerate(RenderNodeDrivers(root_ / "absent")));
}

}  // namespace
