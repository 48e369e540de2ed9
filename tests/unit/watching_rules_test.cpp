// The rules behind watching in the viewer: where a new window goes, the zoom steps, and the hold
// that keeps a second copy of the program off the first one's web data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "browser/new_window.h"
#include "browser/zoom.h"
#include "platform/web_data.h"

namespace {

using browser::DecideNewWindow;
using browser::NewWindowTarget;

TEST(NewWindow, PortalPagesStayOtherWebSitesGoOutEverythingElseIsRefused) {
  const std::string home = "http://www.tivora.example/";
  const struct {
    const char* url;
    NewWindowTarget expected;
  } cases[] = {
      {"http://www.tivora.example/play/film1.html", NewWindowTarget::MainView},
      {"https://www.tivora.example/login", NewWindowTarget::MainView},  // the scheme does not count
      {"http://www.tivora.example:8080/x", NewWindowTarget::MainView},  // nor the port
      {"HTTP://WWW.Tivora.Example/upper", NewWindowTarget::MainView},   // nor the case
      {"http://user@www.tivora.example/x", NewWindowTarget::MainView},  // nor a user name
      {"http://tivora.example/", NewWindowTarget::DesktopBrowser},      // another host
      {"http://www.tivora.example.evil.test/", NewWindowTarget::DesktopBrowser},
      {"http://www.tivora.example@evil.test/", NewWindowTarget::DesktopBrowser},  // the host is after '@'
      {"https://maker.example/news?id=1#top", NewWindowTarget::DesktopBrowser},
      {"http://127.0.0.1:9/", NewWindowTarget::DesktopBrowser},
      {"ftp://www.tivora.example/file", NewWindowTarget::Refused},
      {"file:///etc/passwd", NewWindowTarget::Refused},
      {"javascript:alert(1)", NewWindowTarget::Refused},
      {"data:text/html,hello", NewWindowTarget::Refused},
      {"mailto:support@tivora.example", NewWindowTarget::Refused},
      {"about:blank", NewWindowTarget::Refused},
      {"/update.exe", NewWindowTarget::Refused},  // never a file for the launcher to run
      {" http://www.tivora.example/", NewWindowTarget::Refused},
      {"http://", NewWindowTarget::Refused},
      {"http:///path-without-host", NewWindowTarget::Refused},
      {"", NewWindowTarget::Refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideNewWindow(c.url, home, true), c.expected) << c.url;
    // Without the user's click, nothing opens anywhere.
    EXPECT_EQ(DecideNewWindow(c.url, home, false), NewWindowTarget::Refused) << c.url;
  }
}

TEST(NewWindow, AHomePageWithoutAWebHostKeepsNothingInTheView) {
  for (const char* home : {"", "about:blank", "file:///home/index.html"}) {
    EXPECT_EQ(DecideNewWindow("http://www.tivora.example/", home, true), NewWindowTarget::DesktopBrowser)
        << home;
    EXPECT_EQ(DecideNewWindow("file:///home/index.html", home, true), NewWindowTarget::Refused) << home;
  }
  EXPECT_EQ(DecideNewWindow("http://127.0.0.1:5000/a", "http://127.0.0.1:4000/", true),
            NewWindowTarget::MainView);
}

TEST(Zoom, StepsUpAndDownAndStopsAtTheEnds) {
  const struct {
    double from;
    int direction;
    double expected;
  } cases[] = {
      {1.0, +1, 1.1}, {1.1, +1, 1.25}, {1.0, -1, 0.9},    {0.9, -1, 0.8},     {3.0, +1, 3.0},
      {0.3, -1, 0.3}, {1.05, +1, 1.1}, {1.05, -1, 1.0},   {1.0999, +1, 1.25}, {7.0, -1, 3.0},
      {0.1, +1, 0.3}, {0.1, -1, 0.3},  {2.5001, -1, 2.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(browser::NextZoomLevel(c.from, c.direction), c.expected) << c.from << " " << c.direction;

  // Up all the way and down all the way again passes every step, the page's own size among them.
  double level = 1.0;
  int ups = 0;
  while (browser::NextZoomLevel(level, +1) != level) level = browser::NextZoomLevel(level, +1), ++ups;
  int downs = 0;
  bool met_one = false;
  while (browser::NextZoomLevel(level, -1) != level) {
    level = browser::NextZoomLevel(level, -1);
    met_one = met_one || level == 1.0;
    ++downs;
  }
  EXPECT_EQ(ups + 1 + 5, int(browser::kZoomSteps.size()));
  EXPECT_EQ(downs + 1, int(browser::kZoomSteps.size()));
  EXPECT_TRUE(met_one);
}

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tivora-lock-XXXXXX";
    root = mkdtemp(dir);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(FolderLockTest, OneHolderAtATimeAndTheFolderIsMadeWhenMissing) {
  const auto folder = root / "data" / "tivora";
  {
    platform::FolderLock first(folder);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A second open of the lock, as another copy of the program makes it, is refused at once.
    platform::FolderLock second(folder);
    EXPECT_FALSE(second.held());
  }
  // Once the first has gone, the next copy gets it.
  platform::FolderLock third(folder);
  EXPECT_TRUE(third.held());
}

TEST_F(FolderLockTest, AFolderThatCannotBeMadeIsNotHeld) {
  const auto file = root / "plain-file";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  platform::FolderLock lock(file / "tivora");
  EXPECT_FALSE(lock.held());
}

}  // namespace
