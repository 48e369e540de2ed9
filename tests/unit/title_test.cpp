#include "app/title.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationTitle, FollowsTheFileNameRule) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/tivora", "tivora"},  // the first letter keeps its case
      {"/opt/x/TIVORA.bin", "Tivora"},
      {"tivora", "tivora"},
      {"/a.b/Viewer.tar.gz", "Viewer"},  // folder dots do not count; cut at the first dot
      {"/usr/bin/.hidden", ""},          // nothing before the first dot
      {"/usr/bin/MyApp2", "Myapp2"},
      {"/usr/bin/影视Player", "影视player"},    // multi-byte letters stay as they are
      {"/usr/bin/tivora (deleted)", "tivora"},  // replaced on disk while running
      {"/usr/bin/Tivora.old (deleted)", "Tivora"},
      {"/tmp/my (deleted) dir/tivora", "tivora"},  // only the mark at the end is the kernel's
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
