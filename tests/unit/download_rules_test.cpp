// The rules behind downloads: which response is a file to save, which download the user's click
// led to, the name a file is saved under and its hidden name until whole, and how one ended.
#include "browser/download_rules.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using browser::DownloadResult;

TEST(Downloads, OnlyAnAttachmentIsAFileToSave) {
  const struct {
    const char* header;
    bool attachment;
  } cases[] = {
      {"attachment", true},
      {"attachment; filename=\"a.srt\"", true},
      {"ATTACHMENT;filename=a.srt", true},
      {"  attachment ; filename*=UTF-8''%E5%AD%97.srt", true},
      {"inline", false},
      {"inline; filename=\"attachment.srt\"", false},
      {"attachments", false},
      {"", false},
      {"; attachment", false},
  };
  for (const auto& c : cases) EXPECT_EQ(browser::IsAttachment(c.header), c.attachment) << c.header;
}

TEST(Downloads, OnlyAClickLeadsToADownloadAndARedirectCarriesItsClick) {
  browser::ClickLog log;
  EXPECT_FALSE(log.ClickedFor("http://a/never-seen"));
  EXPECT_FALSE(log.ClickedFor("http://a/never-seen", true)) << "nothing started yet";
  log.Navigation("http://a/clicked", true, false);
  log.Navigation("http://a/scripted", false, false);
  EXPECT_TRUE(log.ClickedFor("http://a/clicked"));
  EXPECT_FALSE(log.ClickedFor("http://a/scripted"));
  // A script's navigation of the main frame, redirected, stays a script's.
  log.MainFrameStarted();
  log.Navigation("http://a/scripted-target", false, true);
  EXPECT_FALSE(log.ClickedFor("http://a/scripted-target"));
  EXPECT_FALSE(log.ClickedFor("http://a/scripted-target", true));
  // A click redirected, twice, in the main frame.
  log.Navigation("http://a/go", true, false);
  log.MainFrameStarted();
  log.Navigation("http://a/there", false, true);
  log.Navigation("http://a/file.srt", false, true);
  EXPECT_TRUE(log.ClickedFor("http://a/file.srt", true));
  EXPECT_FALSE(log.ClickedFor("http://a/file.srt", false)) << "a frame's redirect is not the click's";
  EXPECT_FALSE(log.ClickedFor("http://a/file.srt")) << "a redirect is no click of its own";
  // A click within the page (#top) while another frame's redirect lands on a file: the click started
  // no load of the main frame, and the frame's file is no part of it.
  log.Navigation("http://a/page", false, false);
  log.MainFrameStarted();
  log.Navigation("http://a/frame-redirect", false, false);
  log.Navigation("http://a/page#top", true, false);
  log.Navigation("http://a/ad.apk", false, true);
  EXPECT_FALSE(log.ClickedFor("http://a/ad.apk", false));
  EXPECT_FALSE(log.ClickedFor("http://a/ad.apk"));
  EXPECT_FALSE(log.ClickedFor("http://a/page", true));
  // A click into a frame counts for the very address clicked for.
  log.Navigation("http://a/frame-file", true, false);
  EXPECT_TRUE(log.ClickedFor("http://a/frame-file", false));
  // The same address later reached without a click counts as that.
  log.Navigation("http://a/clicked", false, false);
  EXPECT_FALSE(log.ClickedFor("http://a/clicked"));
  // A click for a new window is carried to the view's navigation there, once; a new window nobody
  // clicked for carries nothing.
  log.NewWindow("http://a/blank-file", true);
  log.NewWindow("http://a/popup-file", false);
  EXPECT_FALSE(log.ClickedFor("http://a/blank-file")) << "not before it is navigated to";
  log.Navigation("http://a/blank-file", false, false);
  log.MainFrameStarted();
  EXPECT_TRUE(log.ClickedFor("http://a/blank-file", true));
  log.Navigation("http://a/popup-file", false, false);
  log.MainFrameStarted();
  EXPECT_TRUE(log.ClickedFor("http://a/blank-file"));
  EXPECT_FALSE(log.ClickedFor("http://a/popup-file", true));
  log.Navigation("http://a/blank-file", false, false);
  EXPECT_FALSE(log.ClickedFor("http://a/blank-file")) << "once";
  // The page's context menu on a link or a video: a download of one of those, once.
  log.ContextMenu({"http://a/linked.zip", ""});
  EXPECT_FALSE(log.TakeContextMenuDownload("http://a/other.zip"));
  EXPECT_FALSE(log.TakeContextMenuDownload(""));
  EXPECT_TRUE(log.TakeContextMenuDownload("http://a/linked.zip"));
  EXPECT_FALSE(log.TakeContextMenuDownload("http://a/linked.zip")) << "once";
  log.ContextMenu({"http://a/link", "http://a/video.mp4"});
  log.ContextMenu({"", ""});
  EXPECT_FALSE(log.TakeContextMenuDownload("http://a/video.mp4")) << "only the last menu's";
  // Only the last few are kept.
  log.Navigation("http://a/old-click", true, false);
  for (std::size_t i = 0; i < browser::ClickLog::kRemembered; ++i)
    log.Navigation("http://a/" + std::to_string(i), false, false);
  EXPECT_FALSE(log.ClickedFor("http://a/old-click"));
}

TEST(Downloads, AFileNameStaysInItsFolderAndInSight) {
  const std::string long_stem(300, 'a');
  const std::string long_chinese = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "字";  // 3 bytes each
    return s;
  }();
  const struct {
    std::string suggested, uri, expected;
  } cases[] = {
      {"film.srt", "http://a/x", "film.srt"},
      {"字幕 第1集.srt", "http://a/x", "字幕 第1集.srt"},
      {"../../.bashrc", "http://a/x", "bashrc"},
      {"/etc/passwd", "http://a/x", "passwd"},
      {"..\\..\\evil.exe", "http://a/x", "evil.exe"},
      {".hidden", "http://a/x", "hidden"},
      {"...", "http://a/sub/clip.mp4", "clip.mp4"},
      {" . name . ", "http://a/x", "name"},
      {"a\nb\tc\x7f"
       "d.srt",
       "http://a/x", "abcd.srt"},
      {"bad\xff\xfe.srt", "http://a/x", "bad\xef\xbf\xbd\xef\xbf\xbd.srt"},
      // Bidirectional overrides and marks, zero-width and other format characters, C1 controls and
      // the line and paragraph separators.
      {"film\u202E4pm.exe", "http://a/x", "film4pm.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk.mp4", "http://a/x",
       "abcdefghijk.mp4"},
      {"zero\u200Bwidth\u200D\uFEFF\u00AD.srt", "http://a/x", "zerowidth.srt"},
      {"c1\u0085\u009B\u0080.srt", "http://a/x", "c1.srt"},
      {"line\u2028para\u2029.srt", "http://a/x", "linepara.srt"},
      {"\u202E", "http://a/sub/%E2%80%AEevil%E2%80%AEclip.mp4", "evilclip.mp4"},
      {"", "http://a/files/%E5%AD%97%E5%B9%95.srt?x=1", "字幕.srt"},
      {"", "http://a/files/..%2F..%2Fsecret", "secret"},
      {"", "http://a/", "download"},
      {"", "", "download"},
      {"/", "", "download"},
      {long_stem + ".srt", "", std::string(196, 'a') + ".srt"},
      {long_stem, "", std::string(200, 'a')},
      {long_chinese + ".mp4", "", long_chinese.substr(0, 195) + ".mp4"},
  };
  for (const auto& c : cases) {
    const std::string name = browser::SafeFileName(c.suggested, c.uri);
    EXPECT_EQ(name, c.expected) << c.suggested << " | " << c.uri;
    EXPECT_LE(name.size(), browser::kMaxFileNameBytes);
    EXPECT_TRUE(g_utf8_validate(name.c_str(), -1, nullptr)) << name;
  }
}

TEST(Downloads, ThePartialFileIsHiddenBesideItsFileAndDiffersPerAttempt) {
  EXPECT_EQ(browser::PartialFileName("film.srt", 0), ".film.srt.part");
  EXPECT_EQ(browser::PartialFileName("film.srt", 1), ".film.srt.1.part");
  EXPECT_EQ(browser::PartialFileName("字幕.srt", 12), ".字幕.srt.12.part");
  // Within a file system's 255 bytes, whatever name the user typed.
  const std::string typed(400, 'x');
  EXPECT_LE(browser::PartialFileName(typed, 99).size(), 255u);
  EXPECT_NE(browser::PartialFileName(typed, 1), browser::PartialFileName(typed, 2));
}

TEST(Downloads, AFreeNameKeepsTheExtensionLastAndStaysShort) {
  const std::string long_stem(300, 'a');
  const struct {
    std::string name;
    int number;
    std::string expected;
  } cases[] = {
      {"video.mp4", 1, "video (1).mp4"},
      {"video.mp4", 12, "video (12).mp4"},
      {"video.mp4", 0, "video.mp4"},
      {"字幕.srt", 2, "字幕 (2).srt"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {"README", 1, "README (1)"},
      {".hidden", 1, ".hidden (1)"},
      {"trailing.", 1, "trailing. (1)"},
      {"a.verylongextensionthatisnotone", 1, "a.verylongextensionthatisnotone (1)"},
      {long_stem + ".mkv", 3, std::string(192, 'a') + " (3).mkv"},
  };
  for (const auto& c : cases) {
    const std::string name = browser::NumberedFileName(c.name, c.number);
    EXPECT_EQ(name, c.expected) << c.name << " " << c.number;
    EXPECT_LE(name.size(), std::max(browser::kMaxFileNameBytes, c.name.size()));
  }
}

TEST(Downloads, OnlyAWholeDownloadIsSavedEverythingElseIsRemoved) {
  const struct {
    bool failed, cancelled;
    std::uint64_t received, expected;
    bool coded;
    DownloadResult result;
  } cases[] = {
      {false, false, 200000, 200000, false, DownloadResult::Saved},
      {false, false, 5000, 0, false, DownloadResult::Saved},  // no length announced
      {false, false, 0, 0, false, DownloadResult::Saved},     // an empty file
      {false, false, 1000, 200000, false, DownloadResult::Failed},
      {false, false, 300000, 200000, false, DownloadResult::Failed},
      {false, false, 1000, 200000, true, DownloadResult::Saved},  // gzip: the length is the coded one
      {true, false, 200000, 200000, false, DownloadResult::Failed},
      {true, true, 1000, 200000, false, DownloadResult::Cancelled},
      {false, true, 200000, 200000, false, DownloadResult::Cancelled},
  };
  for (const auto& c : cases) {
    const DownloadResult result =
        browser::JudgeDownload(c.failed, c.cancelled, c.received, c.expected, c.coded);
    EXPECT_EQ(result, c.result) << c.failed << c.cancelled << " " << c.received << "/" << c.expected;
    EXPECT_EQ(browser::FateOfPartialFile(result), result == DownloadResult::Saved
                                                      ? browser::PartialFileFate::MoveIntoPlace
                                                      : browser::PartialFileFate::Remove);
  }
}

}  // namespace
