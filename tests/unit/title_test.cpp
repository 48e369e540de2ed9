#include "app/title.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationTitle, FollowsTheFileNameRule) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/tivora", "Tivora"},    {"/opt/x/TIVORA.bin", "Tivora"},       {"tivora", "Tivora"},
      {"/a.b/viewer.tar.gz", "Viewer"},  // folder dots do not count; cut at the first dot
      {"/usr/bin/.hidden", ""},          // nothing before the first dot
      {"/usr/bin/MyApp2", "Myapp2"},    {"/usr/bin/影视Player", "影视player"},  // multi-byte letters stay as
                                                                                // they are
  };
  for (const auto& c : cases) EXPECT_EQ(app::ApplicationTitleFromPath(c.path), c.title) << c.path;
}

TEST(ErrorReportText, AddsAFullStopOnlyWhenMissing) {
  EXPECT_EQ(app::ErrorReportText("没有可以前进的页面"), "没有可以前进的页面.");
  EXPECT_EQ(app::ErrorReportText("Access denied"), "Access denied.");
  EXPECT_EQ(app::ErrorReportText("Done."), "Done.");
  EXPECT_EQ(app::ErrorReportText("完成。"), "完成。");
}

}  // namespace
