// The screen kept awake while a real web view plays a film with sound in the shown window: held
// while it plays, let go on a pause (after a short grace), on the boss key, on minimising and at
// the program's end; a muted preview never holds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ClickMiddle;
using testing_support::FakeHotKey;
using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;

class RecordingInhibitor final : public platform::IdleInhibitor {
 public:
  void Inhibit(Gtk::Window& window, const std::string& reason) override {
    calls.push_back("inhibit");
    EXPECT_EQ(&window, Form1);
    EXPECT_FALSE(reason.empty());
    held = true;
  }
  void Uninhibit() override {
    calls.push_back("uninhibit");
    held = false;
  }
  std::vector<std::string> calls;
  bool held = false;
};

class AwakeTest : public GuiTest {
 protected:
  // Film pages beside the demo portal's clips: a click anywhere pauses the film or plays it again,
  // or turns the preview's sound on.
  static fs::path Pages() {
    struct Folder {
      Folder() {
        char dir[] = "/tmp/tivora-awake-XXXXXX";
        path = mkdtemp(dir);
        fs::create_directory_symlink(fs::path(TIVORA_PORTAL_ROOT) / "media", path / "media");
        for (const bool preview : {false, true})
          std::ofstream(path / (preview ? "preview.html" : "film.html"))
              << "<!DOCTYPE html><style>html,body,video{margin:0;width:100%;height:100%}</style>"
              << "<video id='v' autoplay loop" << (preview ? " muted" : "")
              << " src='media/film1.mp4'></video><script>"
              << (preview ? "document.addEventListener('click', () => { v.muted = false; });"
                          : "document.addEventListener('click', () => v.paused ? v.play() : v.pause());")
              << "v.addEventListener('timeupdate', function once() { if (v.currentTime < 1) return;"
                 " v.removeEventListener('timeupdate', once); fetch('/beacon/played'); });"
                 "</script>";
      }
      ~Folder() { fs::remove_all(path); }
      fs::path path;
    };
    static const Folder folder;
    return folder.path;
  }

  void Open(const std::string& page) {
    auto services = Services(server.Url(page));
    auto inhibitor = std::make_unique<RecordingInhibitor>();
    recorder = inhibitor.get();
    services.idle_inhibitor = std::move(inhibitor);
    auto hotkey = std::make_unique<FakeHotKey>();
    key = hotkey.get();
    services.hotkey = std::move(hotkey);
    form = MakeForm(std::move(services));
    form->show();
    ASSERT_TRUE(RunUntil([&] { return Played(); }, std::chrono::seconds(60))) << "the film plays";
  }

  bool Played() {
    for (const std::string& line : server.Requests())
      if (line == "GET /beacon/played") return true;
    return false;
  }

  bool Held() {
    return RunUntil([&] { return recorder->held; }, std::chrono::seconds(30));
  }
  bool LetGo(std::chrono::milliseconds within) {
    return RunUntil([&] { return !recorder->held; }, within);
  }

  PortalServer server{Pages().string()};
  std::unique_ptr<TForm1> form;
  RecordingInhibitor* recorder = nullptr;
  FakeHotKey* key = nullptr;
};

const auto kGrace = std::chrono::milliseconds(platform::kReleaseGraceMs);

TEST_F(AwakeTest, AFilmWithSoundHoldsTheScreenUntilPausedHiddenMinimisedOrTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Open("/film.html"));
  ASSERT_TRUE(Held()) << "playing with sound in the shown window";
  EXPECT_TRUE(form->WebBrowser1.IsPlayingAudio());

  // A pause lets go after the grace, not at once; playing again holds again.
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  ASSERT_TRUE(RunUntil([&] { return !form->WebBrowser1.IsPlayingAudio(); })) << "paused";
  EXPECT_TRUE(recorder->held) << "not let go the moment the sound stops";
  EXPECT_TRUE(LetGo(kGrace + std::chrono::seconds(10)));
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  ASSERT_TRUE(Held()) << "playing again";

  // The boss key lets go at once, and showing again with the sound holds again.
  key->Press();
  EXPECT_FALSE(recorder->held) << "hidden";
  key->Press();
  ASSERT_TRUE(Held()) << "shown again";

  // Minimised, likewise.
  form->iconify();
  EXPECT_TRUE(LetGo(std::chrono::seconds(10))) << "minimised";
  form->deiconify();
  form->present();
  ASSERT_TRUE(Held()) << "restored";

  // The program's end lets go for good, though the film plays on.
  form->AbandonWaits();
  EXPECT_FALSE(recorder->held);
  const std::size_t calls = recorder->calls.size();
  RunFor(std::chrono::seconds(1));
  EXPECT_EQ(recorder->calls.size(), calls);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AwakeTest, AMutedPreviewDoesNotHoldTheScreenUntilItsSoundIsTurnedOn) {
  ASSERT_NO_FATAL_FAILURE(Open("/preview.html"));
  RunFor(std::chrono::seconds(2));
  EXPECT_FALSE(form->WebBrowser1.IsPlayingAudio());
  EXPECT_TRUE(recorder->calls.empty()) << testing::PrintToString(recorder->calls);
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  EXPECT_TRUE(Held()) << "the same film, now heard";
}

}  // namespace
