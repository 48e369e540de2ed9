// Downloads in a real window and web view: a page never saves a file on its own; a file the user
// clicks for is saved where the user says, and only whole; a broken, declined or cancelled one, or
// one the program's end cuts short, leaves nothing behind; on a folder that renames or links only
// in part the file is saved all the same, and a folder that fails ends the download with the reason,
// the file's data kept where it can be. A page's print request opens nothing.
#include <dlfcn.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "page_script.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ClickMiddle;
using testing_support::GuiTest;
using testing_support::RunFor;
using testing_support::RunUntil;

// Answers the save question as a test says, from the main loop as the desktop's dialog would.
class FakeSaveQuestion final : public app::SaveQuestion {
 public:
  // What one question was asked with. The owner is compared by address and never used to reach the
  // window.
  struct Asked {
    std::string suggested_name;
    Gtk::Window* owner;
  };
  // Records the question before anything answers it, so a test can wait on the size of asked.
  // Without hold the answer is scheduled, not given here: the caller gets control back first, as
  // with a real dialog. With hold the question stays in pending until AnswerAll() or CloseAll().
  void Ask(Gtk::Window* owner, const std::string& suggested_name, Answer answer) override {
    asked.push_back({suggested_name, owner});
    pending.push_back(std::move(answer));
    if (!hold) AnswerAll();
  }
  // Answers from inside the call, unlike AnswerAll(), and with an empty path, which is the same
  // value a declined question gives. The list is emptied before the callbacks run, so one that
  // asks again adds to a fresh list and not to the one being walked.
  void CloseAll() override {
    ++closed;
    for (Answer& answer : std::exchange(pending, {})) answer({});
  }
  // Gives each open question the same choice. Both the list and choice are read when the idle
  // callback runs, so a test may still change choice after the call, and questions closed in
  // between are not answered twice. The callback holds this, so the fake has to outlive it.
  void AnswerAll() {
    Glib::signal_idle().connect_once([this] {
      for (Answer& answer : std::exchange(pending, {})) answer(choice);
    });
  }

  // Grows over the whole test and is not cleared, so tests compare its size with an earlier one.
  std::vector<Asked> asked;
  // Questions still waiting, in the order asked.
  std::vector<Answer> pending;
  fs::path choice;    // what the user picks; empty: declined
  bool hold = false;  // the question stays open until AnswerAll()
  // Counts calls of CloseAll(), also those that found no question open.
  int closed = 0;
};

// The bare names in the folder, hidden ones included, so a leftover partial file shows. The order
// is whatever the file system gives: sort before comparing more than one name.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Reads the file byte for byte. One that is missing or cannot be opened gives an empty string,
// which then fails the comparison with the expected bytes.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes expected in a downloaded file: 0 to 250, then 0 again at index 251. As 251 is prime,
// the run does not line up with blocks of a power of two: the block at 4096 starts with 80 (4096 -
// 16 * 251), so a block lost, doubled or swapped changes the contents and not just the length.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i % 251);
  return bytes;
}

// tests/support/folder_shim.c, preloaded into this test by ctest: makes the test's folder behave as
// folders the program meets (a FUSE mount, one it cannot search).
struct FolderShim {
  using Set = void (*)(const char* folder, int as_fuse, int rename_errno, int lstat_errno);
  using Failures = long (*)();
  // Looked up at run time, so the test links and starts without the library; the pointer is null
  // when it was not preloaded.
  Set set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "tivora_folder_shim_set"));
  Failures lstat_failures =
      reinterpret_cast<Failures>(dlsym(RTLD_DEFAULT, "tivora_folder_shim_lstat_failures"));
  // True when both functions were found. Tests that need the shim assert this first, since calling
  // through a null pointer would crash; the others run without it.
  explicit operator bool() const { return set && lstat_failures; }
};
// Shown when a test that needs the shim is run by hand without it.
constexpr const char* kNoShim = "run under LD_PRELOAD=libtivora_folder_shim.so, as ctest does";

class DownloadTest : public GuiTest {
 protected:
  // Makes a folder, a log and a server for each test, so no test sees another's files or requests.
  // The window is not made here but by the first Open(), which knows the page.
  void SetUp() override {
    GuiTest::SetUp();
    // Has to be a writable array: mkdtemp() puts the real name over the X's.
    char dir[] = "/tmp/tivora-downloads-XXXXXX";
    folder = mkdtemp(dir);
    char log[] = "/tmp/tivora-download-log-XXXXXX";
    // mkstemp() also opens the file it makes; only the name is wanted, as the server is given the
    // path.
    close(mkstemp(log));
    log_path = log;
    server = testing_support::StartServer({TIVORA_DOWNLOAD_SERVER, log_path}, "download server");
    own_question = std::make_unique<FakeSaveQuestion>();
    // Kept because own_question is moved away in Open(), while the tests go on steering the fake.
    question = own_question.get();
  }
  // The order matters: the shim is switched off so the folder can be listed and removed as usual,
  // and the window goes before the server it loads from and the folder it saves to.
  void TearDown() override {
    if (shim) shim.set(nullptr, 0, 0, 0);
    form.reset();
    testing_support::StopServer(server);
    fs::remove_all(folder);
    fs::remove(log_path);
    GuiTest::TearDown();
  }

  // The path goes in as it stands, so the caller does whatever escaping it needs.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server.port) + path;
  }
  // Reads the log anew on each call, as the server process adds to it meanwhile. Whole lines are
  // compared: "GET /file/a" does not count a request for "/file/a?size=5000", so the query has to
  // be given too.
  int Count(const std::string& line) const {
    std::ifstream in(log_path);
    int count = 0;
    for (std::string seen; std::getline(in, seen);) count += seen == line;
    return count;
  }
  bool Requested(const std::string& line) const { return Count(line) > 0; }

  // The window with the fake question, shown on the given page.
  void Open(const std::string& path) {
    // Taken before the page is loaded. The log keeps the lines of earlier pages, so only a count
    // above this one shows that the new page was drawn.
    const int drawn = Count("GET /ready");
    // The first call builds the window and gives away own_question; later calls navigate the same
    // window, so downloads already running go on, and asked and ends keep what they hold.
    if (!form) {
      auto services = Services(Url(path));
      services.save_question = std::move(own_question);
      auto hotkey = std::make_unique<testing_support::FakeHotKey>();
      // Kept before the key is moved into the services, so tests can press it.
      key = hotkey.get();
      services.hotkey = std::move(hotkey);
      form = MakeForm(std::move(services));
      // Copies the result and the file out of each ending, in the order they come. Tests match
      // them by position, as the id is dropped.
      form->WebBrowser1.signal_download_end().connect([this](int, const browser::DownloadEnding& ending) {
        ends.push_back({ending.result, ending.file});
      });
      form->show();
    } else {
      form->WebBrowser1.Navigate(Url(path));
    }
    // A failed ASSERT leaves just this function, not the test that called it, which is why callers
    // wrap Open() in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(RunUntil([&] { return Shows(path); })) << form->WebBrowser1.CurrentUrl();
    ASSERT_TRUE(RunUntil([&] { return Count("GET /ready") > drawn; })) << "the page was drawn";
  }
  // Both are needed: the address alone can be right while the page is still loading. The
  // comparison is exact, query included.
  bool Shows(const std::string& path) {
    return form->WebBrowser1.CurrentUrl() == Url(path) && !form->WebBrowser1.IsLoading();
  }

  // Clicks for a download on a page that links to `target`, and waits for the question.
  void ClickFor(const std::string& target, const std::string& page = "/click") {
    // Counted before the click, so the wait ends on exactly one new question, however many came
    // earlier. On return the question has been asked; its answer, without hold, comes when the
    // main loop runs on, so set choice before calling this.
    const std::size_t before = question->asked.size();
    ASSERT_NO_FATAL_FAILURE(Open(page + "?to=" + target));
    // The click goes to the middle of the view, so the page has to have its link there.
    ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
    ASSERT_TRUE(RunUntil([&] { return question->asked.size() == before + 1; })) << "asked where to save";
  }

  // The folder the tests save into; removed with its contents in TearDown().
  fs::path folder;
  std::string log_path;
  testing_support::ServerProcess server;
  // Holds the fake until the first Open() and is null afterwards; use question instead.
  std::unique_ptr<FakeSaveQuestion> own_question;
  // Null until the first Open(). A test may reset it early, and TearDown() copes with that.
  std::unique_ptr<TForm1> form;
  // Does not own the fake, which went with the services given to the window: not to be used once
  // form is gone.
  FakeSaveQuestion* question = nullptr;
  testing_support::FakeHotKey* key = nullptr;                         // the boss key
  std::vector<std::pair<browser::DownloadResult, std::string>> ends;  // as the view told them
  FolderShim shim;
};

TEST_F(DownloadTest, APageThatStartsADownloadOnItsOwnWritesNothingAndStays) {
  // Where WebKit would have put them unasked.
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib gives null when the desktop names no download folder; the home folder is taken then.
  const fs::path engine_folder = special ? special : g_get_home_dir();
  // The process id keeps a file left by another run from being taken for one of this test's.
  const std::string name = "unasked-" + std::to_string(getpid());
  const std::string file = "/file/" + name + ".srt?size=5000";
  const struct {
    const char* way;
    std::string page;
  } ways[] = {
      {"a script", "/script?to=" + file},
      {"a script, through a redirect", "/script?to=/redirect%3Fto%3D" + file},
      {"a frame", "/frame?to=" + file},
      {"a script clicking a download link", "/anchor?to=" + file},
  };
  for (const auto& [way, page] : ways) {
    SCOPED_TRACE(way);
    // Every round asks for the same file, so without emptying the log the wait below would be met
    // by the round before.
    std::ofstream(log_path, std::ios::trunc).close();
    ASSERT_NO_FATAL_FAILURE(Open(page));
    // Without this the checks below would also pass on a page that never tried.
    ASSERT_TRUE(RunUntil([&] { return Requested("GET " + file); })) << "the page asked for the file";
    // Time for a question, a notice or a file to turn up, since there is no event to wait for when
    // nothing should happen.
    RunFor(std::chrono::seconds(1));
    EXPECT_TRUE(question->asked.empty()) << "nobody was asked";
    EXPECT_FALSE(form->DownloadNotice1.get_visible());
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), Url(page)) << "the page stays";
    // Looks for the name anywhere in an entry, so a numbered or partial variant is found as well.
    // The two folders may be the same one.
    for (const fs::path& where : {engine_folder, fs::path(g_get_home_dir())})
      for (const auto& entry : fs::directory_iterator(where))
        EXPECT_EQ(entry.path().filename().string().find(name), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DownloadTest, AClickCountsOnlyForTheNavigationItStarted) {
  // A click within the page while a frame a script made is still being redirected to a file.
  const std::string redirect = "/redirect?to=/file/ad.apk&wait=2";
  // Escaped whole, because the redirect has a query of its own: left bare, its "&wait=2" would
  // read as a parameter of the outer page. The string belongs to the caller and is freed below.
  gchar* escaped = g_uri_escape_string(redirect.c_str(), nullptr, false);
  const std::string page = "/inpage?to=" + std::string(escaped);
  g_free(escaped);
  ASSERT_NO_FATAL_FAILURE(Open(page));
  // The click has to come after the frame's request and before its file, so the request is waited
  // for first.
  ASSERT_TRUE(RunUntil([&] { return Requested("GET " + redirect); })) << "the frame was made";
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  // Shows that the redirect did reach the file after the click; otherwise the missing question
  // would prove nothing.
  ASSERT_TRUE(RunUntil([&] { return Requested("GET /file/ad.apk"); }, std::chrono::seconds(30)));
  RunFor(std::chrono::seconds(1));
  EXPECT_TRUE(question->asked.empty()) << "the click was not for the frame's file";
  EXPECT_TRUE(Listing(folder).empty());
}

TEST_F(DownloadTest, AFileThePageCannotShowAndTheContextMenusDownloadAreOffered) {
  // A clicked link to a file served without Content-Disposition that no page can show.
  question->choice = folder / "pack.zip";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/plain/pack.zip?size=5000"));
  EXPECT_EQ(question->asked.back().suggested_name, "pack.zip");
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Saved, (folder / "pack.zip").string()));
  EXPECT_EQ(Contents(folder / "pack.zip"), Pattern(5000));

  // "Download Linked File" ("下载链接的文件") in the page's context menu.
  question->choice = folder / "linked.zip";
  // Open() and not ClickFor(), whose left click would start the download by itself.
  ASSERT_NO_FATAL_FAILURE(Open("/click?to=/plain/linked.zip?size=7000"));
  Gtk::Widget& view = form->WebBrowser1.widget();
  // Button 3, the right one, brings up the context menu.
  ASSERT_TRUE(ClickMiddle(*form, view, 3));
  GtkWidget* download_item = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    // GTK owns this list of menus, so it is not freed; the list of children below is a new one and
    // is.
    for (GList* menu = gtk_menu_get_for_attach_widget(view.gobj()); menu && !download_item;
         menu = menu->next) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(menu->data));
      for (GList* item = items; item; item = item->next) {
        // Not every child need be a menu item with text, so both the type and a null label are
        // checked.
        const char* label =
            GTK_IS_MENU_ITEM(item->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)) : nullptr;
        // The viewer shows the menu in Chinese: "下载链接的文件".
        if (label && std::string(label).find("下载链接") != std::string::npos)
          download_item = GTK_WIDGET(item->data);
      }
      g_list_free(items);
    }
    return download_item != nullptr;
  })) << "the page's context menu";
  // Opened and closed without the item chosen, the menu gives the page no download of its own.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(download_item)));
  // Lets the closing of the menu reach the page before the script starts.
  RunFor(std::chrono::milliseconds(300));
  // Later than a script run for the user counts as the user's (a second).
  testing_support::RunScript(view,
                             "(() => { setTimeout(() => { const a = document.createElement('a'); a.href = "
                             "'/plain/linked.zip?size=7000'; a.download = 'linked.zip'; "
                             "document.body.append(a); a.click(); }, 1500); return 1; })()");
  ASSERT_TRUE(
      RunUntil([&] { return Count("GET /plain/linked.zip?size=7000") > 0; }, std::chrono::seconds(10)))
      << "the page did not ask for the file";
  RunFor(std::chrono::seconds(1));
  // The one question is still that for pack.zip.
  EXPECT_EQ(question->asked.size(), 1u) << "the page's own download of the menu's link was offered";
  // Cleared so that the search runs again; the old pointer would end it at once with an item of
  // the closed menu.
  download_item = nullptr;
  ASSERT_TRUE(ClickMiddle(*form, view, 3));
  ASSERT_TRUE(RunUntil([&] {
    for (GList* menu = gtk_menu_get_for_attach_widget(view.gobj()); menu && !download_item;
         menu = menu->next) {
      // The menu closed before may still be attached to the view. Only the one on screen counts,
      // or the item of the old menu could be activated.
      if (!gtk_widget_get_mapped(GTK_WIDGET(menu->data))) continue;
      GList* items = gtk_container_get_children(GTK_CONTAINER(menu->data));
      for (GList* item = items; item; item = item->next) {
        const char* label =
            GTK_IS_MENU_ITEM(item->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)) : nullptr;
        if (label && std::string(label).find("下载链接") != std::string::npos)
          download_item = GTK_WIDGET(item->data);
      }
      g_list_free(items);
    }
    return download_item != nullptr;
  })) << "the page's context menu, again";
  // Chooses the item without moving the pointer; the menu is then closed by hand.
  gtk_menu_item_activate(GTK_MENU_ITEM(download_item));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(download_item)));
  ASSERT_TRUE(RunUntil([&] { return question->asked.size() == 2; })) << "asked where to save";
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Saved, (folder / "linked.zip").string()));
  EXPECT_EQ(Contents(folder / "linked.zip"), Pattern(7000));
}

TEST_F(DownloadTest, AClickedDownloadIsSavedWhereTheUserSaysAndOnlyWhole) {
  // What the escaped name in the address below decodes to: the question has to suggest readable
  // text, with the space and the Chinese characters.
  const std::string name = "字幕 第1集.srt";
  const fs::path target = folder / "saved.srt";
  // There before the question is answered, so picking its name means replacing it. A file that
  // appears only later is kept instead, as the next test shows.
  std::ofstream(target) << "the user's old file";
  const std::string file = "/slow/%E5%AD%97%E5%B9%95%20%E7%AC%AC1%E9%9B%86.srt?size=400000";
  const struct {
    const char* way;
    std::string target, page;
  } ways[] = {
      {"a link", file, "/click"},
      {"a link through a redirect", "/redirect?to=" + file, "/click"},
      // The portal's own link to a new window opens in the view.
      {"a link to a new window", file, "/blank"},
  };
  for (const auto& [way, link, page] : ways) {
    SCOPED_TRACE(way);
    question->choice = target;
    ASSERT_NO_FATAL_FAILURE(ClickFor(link, page));
    EXPECT_EQ(question->asked.back().suggested_name, name);
    EXPECT_EQ(question->asked.back().owner, form.get());

    // While it runs: a line with a cancel button, a hidden partial file, the old file untouched.
    const std::size_t ended = ends.size();
    bool partial_seen = false, old_kept = true, line_seen = false;
    // The condition also does the watching: each time it is tried it samples the folder and the
    // notice. The flags stick, so one sight of the partial file is enough and one change of the
    // old file is too much. The end is checked first, since by then the new file rightly stands
    // under the name.
    ASSERT_TRUE(RunUntil(
        [&] {
          if (ends.size() > ended) return true;
          for (const std::string& entry : Listing(folder))
            partial_seen = partial_seen || (entry.front() == '.' && entry.ends_with(".part"));
          old_kept = old_kept && Contents(target) == "the user's old file";
          // The test does not know the download's id, so it tries the low ones; a null button
          // means no line for that id.
          for (int id = 1; id < 10; ++id) line_seen = line_seen || form->DownloadNotice1.CancelButton(id);
          return false;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(partial_seen);
    EXPECT_TRUE(old_kept) << "the file under the chosen name was never a part of the new one";
    EXPECT_TRUE(line_seen);
    EXPECT_EQ(ends.back().first, browser::DownloadResult::Saved);
    EXPECT_EQ(form->DownloadNotice1.EndText(), "已保存到 " + target.string());
    EXPECT_EQ(Contents(target), Pattern(400000));
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"saved.srt"}) << "no partial file stays";
    // Puts the old file back for the next round.
    std::ofstream(target) << "the user's old file";
  }
  // The notice goes by itself.
  EXPECT_TRUE(RunUntil([&] { return !form->DownloadNotice1.get_visible(); },
                       std::chrono::seconds(widgets::DownloadNotice::kEndNoticeSeconds + 10)));
  EXPECT_TRUE(dialogs.shown.empty()) << "no box";
}

TEST_F(DownloadTest, AFileUnderTheChosenNameIsNeverReplacedUnaskedBothAreKept) {
  // Two episodes both saved as video.mp4, the second while the first still runs.
  question->choice = folder / "video.mp4";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/video.mp4?size=10000000"));
  // Something in the folder means the first download has begun to save, so the second one really
  // meets a running one.
  ASSERT_TRUE(RunUntil([&] { return !Listing(folder).empty(); }));
  ASSERT_NO_FATAL_FAILURE(ClickFor("/file/video.mp4?size=5000"));
  // The small file overtakes the large one: ends[0] is the second download, which got the numbered
  // name, and ends[1] the first, which keeps the plain name.
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends[0], std::make_pair(browser::DownloadResult::Saved, (folder / "video (1).mp4").string()));
  EXPECT_EQ(form->DownloadNotice1.EndText(), "已保存到 " + (folder / "video (1).mp4").string() +
                                                 "（已有同名文件 video.mp4，两个文件都已保留）");
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends[1], std::make_pair(browser::DownloadResult::Saved, (folder / "video.mp4").string()));
  EXPECT_EQ(form->DownloadNotice1.EndText(), "已保存到 " + (folder / "video.mp4").string());
  EXPECT_EQ(Contents(folder / "video.mp4"), Pattern(10000000));
  EXPECT_EQ(Contents(folder / "video (1).mp4"), Pattern(5000));

  // A file the user puts under the chosen name while the download runs stays as it is.
  question->choice = folder / "mine.mp4";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/mine.mp4?size=3000000"));
  // The two videos and the new download's first entry: from here on the name was already settled
  // when the user's file appears.
  ASSERT_TRUE(RunUntil([&] { return Listing(folder).size() == 3; }));
  std::ofstream(folder / "mine.mp4") << "the user's own";
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 3; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends[2], std::make_pair(browser::DownloadResult::Saved, (folder / "mine (1).mp4").string()));
  EXPECT_EQ(Contents(folder / "mine.mp4"), "the user's own");
  EXPECT_EQ(Contents(folder / "mine (1).mp4"), Pattern(3000000));
  EXPECT_EQ(form->DownloadNotice1.EndText(),
            "已保存到 " + (folder / "mine (1).mp4").string() + "（已有同名文件 mine.mp4，两个文件都已保留）");
  // The two videos and the two called mine; nothing partial is left.
  EXPECT_EQ(Listing(folder).size(), 4u) << testing::PrintToString(Listing(folder));
}

TEST_F(DownloadTest, LinksPlantedInTheFolderAreNeitherFollowedNorSaved) {
  // Outside the folder: what a link planted there would have the download written into.
  const fs::path victim = folder.string() + "-victim";
  std::ofstream(victim) << "someone else's";
  // Under the hidden name the download would take first, WebKit's working file beside it, and the
  // next hidden name, dangling.
  fs::create_symlink(victim, folder / ".film.srt.part.wkdownload");
  // Writing through a dangling link would create the file it points to, which is checked below.
  fs::create_symlink(folder.string() + "-nowhere", folder / ".film.srt.1.part");
  question->choice = folder / "film.srt";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/file/film.srt?size=5000"));
  ASSERT_TRUE(RunUntil([&] { return !ends.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back().first, browser::DownloadResult::Saved);
  EXPECT_EQ(Contents(victim), "someone else's");
  EXPECT_FALSE(fs::exists(folder.string() + "-nowhere"));
  // symlink_status() looks at the entry itself; following a link would let one to a regular file
  // pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "film.srt")));
  EXPECT_EQ(Contents(folder / "film.srt"), Pattern(5000));
  std::vector<std::string> left = Listing(folder);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".film.srt.1.part", ".film.srt.part.wkdownload", "film.srt"}))
      << "nothing but the planted links and the file";
  fs::remove(victim);
}

TEST_F(DownloadTest, TheBossKeyLeavesNoSaveQuestionOnScreenItIsAskedAgainOnReturn) {
  // Keeps the question open, so the key is pressed while it is on screen.
  question->hold = true;
  question->choice = folder / "episode.mp4";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/file/episode.mp4?size=5000"));
  ASSERT_EQ(question->pending.size(), 1u);

  // The checks right after it run no main loop: window and question have to be gone when the key
  // press returns.
  key->Press();
  EXPECT_FALSE(form->get_visible());
  EXPECT_EQ(question->closed, 1) << "the question went with the window";
  EXPECT_TRUE(question->pending.empty());
  RunFor(std::chrono::milliseconds(500));
  // The closed question answers with the same empty path as a user who declines, so the program
  // has to tell its own closing from a real no, or the download would end here.
  EXPECT_TRUE(ends.empty()) << "declined for now, not cancelled";
  EXPECT_TRUE(Listing(folder).empty()) << "nothing written";
  EXPECT_EQ(question->asked.size(), 1u) << "not asked while hidden";

  // The second press brings the window back and asks again within the same call. As hold is still
  // set, the answer waits for AnswerAll().
  key->Press();
  ASSERT_EQ(question->asked.size(), 2u) << "asked again once the window is back";
  EXPECT_EQ(question->asked.back().suggested_name, "episode.mp4");
  question->AnswerAll();
  ASSERT_TRUE(RunUntil([&] { return !ends.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Saved, (folder / "episode.mp4").string()));
  EXPECT_EQ(Contents(folder / "episode.mp4"), Pattern(5000));
}

TEST_F(DownloadTest, AFolderThatRenamesOnlyOverFilesAndLinksNothingGetsTheWholeFileAndKeepsTheOneThere) {
  // As a FUSE mount: no RENAME_NOREPLACE, no hard links.
  ASSERT_TRUE(shim) << kNoShim;
  // The two zeros leave renaming over files and looking up names without an error of their own.
  shim.set(folder.c_str(), 1, 0, 0);
  question->choice = folder / "film.srt";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/file/film.srt?size=5000"));
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Saved, (folder / "film.srt").string()));
  // Compared inside EXPECT_TRUE so that a failure prints the size and not thousands of raw bytes.
  EXPECT_TRUE(Contents(folder / "film.srt") == Pattern(5000))
      << Contents(folder / "film.srt").size() << " bytes";

  // A file the user puts under the chosen name while the download runs stays as it is.
  question->choice = folder / "mine.mp4";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/mine.mp4?size=3000000"));
  // film.srt and the new download's first entry, so the user's file comes while the download runs.
  ASSERT_TRUE(RunUntil([&] { return Listing(folder).size() == 2; }));
  std::ofstream(folder / "mine.mp4") << "the user's own";
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Saved, (folder / "mine (1).mp4").string()));
  EXPECT_EQ(Contents(folder / "mine.mp4"), "the user's own");
  EXPECT_TRUE(Contents(folder / "mine (1).mp4") == Pattern(3000000))
      << Contents(folder / "mine (1).mp4").size() << " bytes";
  std::vector<std::string> left = Listing(folder);
  std::sort(left.begin(), left.end());
  // In sorted order "mine (1).mp4" comes before "mine.mp4", as a space sorts before a dot.
  EXPECT_EQ(left, (std::vector<std::string>{"film.srt", "mine (1).mp4", "mine.mp4"}));
}

TEST_F(DownloadTest, AWholeFileTheFolderTakesUnderNoNameIsKeptWhereTheNoticeSays) {
  ASSERT_TRUE(shim) << kNoShim;
  // Every byte arrives, but renaming in the folder is refused with EACCES, so the file can get
  // neither the chosen name nor a numbered one.
  shim.set(folder.c_str(), 1, EACCES, 0);
  question->choice = folder / "kept.srt";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/file/kept.srt?size=5000"));
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 1; }, std::chrono::seconds(60)));
  shim.set(nullptr, 0, 0, 0);
  // Counted as failed although the data is whole, because it is not under the name the user chose.
  // The hidden file is the user's one copy, so unlike after a broken transfer it stays, and the
  // notice has to name it.
  EXPECT_EQ(ends.back().first, browser::DownloadResult::Failed);
  const fs::path kept = folder / ".kept.srt.part";
  EXPECT_TRUE(Contents(kept) == Pattern(5000)) << "the data is lost: " << Contents(kept).size() << " bytes";
  EXPECT_EQ(Listing(folder), std::vector<std::string>{kept.filename().string()});
  EXPECT_EQ(form->DownloadNotice1.EndText(), "下载失败：kept.srt（无法保存到 " + folder.string() +
                                                 "：没有权限），已下载的内容保留在 " + kept.string());
}

TEST_F(DownloadTest, AFolderWhoseNamesCannotBeLookedUpEndsTheDownloadWithTheReason) {
  ASSERT_TRUE(shim) << kNoShim;
  // Each error has its own words in the notice, since the user can do something different about
  // each.
  const struct {
    int error;
    const char* reason;
  } cases[] = {
      {EACCES, "没有权限"},                        // not searchable, or a security module's denial
      {ENOTCONN, "文件夹所在的连接或设备已断开"},  // a FUSE mount whose server is gone
      {EIO, "读写出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::size_t before = ends.size();
    // Set before the click, so the very first lookup in the folder fails.
    shim.set(folder.c_str(), 0, 0, c.error);
    question->choice = folder / "film.srt";
    ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/film.srt?size=3000000"));
    ASSERT_TRUE(RunUntil([&] { return ends.size() > before; }, std::chrono::seconds(60)));
    // Bounds the lookups: a search for a free name that took an error for "name taken" would go on
    // trying numbers.
    EXPECT_LT(shim.lstat_failures(), 10) << "asked again and again";
    shim.set(nullptr, 0, 0, 0);
    // A failed download is told with the bare file name, a saved one with its full path.
    EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Failed, std::string("film.srt")));
    EXPECT_EQ(form->DownloadNotice1.EndText(),
              "下载失败：film.srt（无法访问 " + folder.string() + "：" + c.reason + "）");
    EXPECT_TRUE(Listing(folder).empty()) << testing::PrintToString(Listing(folder));
  }

  // The mount goes while the file is written.
  question->choice = folder / "film.srt";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/film.srt?size=1000000"));
  // The first entry shows that the folder still worked when the download started; only then is the
  // error switched on.
  ASSERT_TRUE(RunUntil([&] { return !Listing(folder).empty(); }));
  shim.set(folder.c_str(), 0, 0, ENOTCONN);
  // One ending from each case above and this one, four in all.
  ASSERT_TRUE(RunUntil([&] { return ends.size() == std::size(cases) + 1; }, std::chrono::seconds(60)));
  shim.set(nullptr, 0, 0, 0);
  EXPECT_EQ(ends.back(), std::make_pair(browser::DownloadResult::Failed, std::string("film.srt")));
  EXPECT_EQ(form->DownloadNotice1.EndText(),
            "下载失败：film.srt（无法访问 " + folder.string() + "：文件夹所在的连接或设备已断开）");
}

TEST_F(DownloadTest, AQuestionHeldBackByTheBossKeyIsNotAskedForADownloadThatEndedMeanwhile) {
  question->hold = true;
  // Open() and a click of its own instead of ClickFor(), because the window has to exist before
  // the offer signal can be connected, and the click has to come after that.
  ASSERT_NO_FATAL_FAILURE(Open("/click?to=/slow/gone.srt"));
  std::vector<int> offered;
  form->WebBrowser1.signal_download_offer().connect(
      [&](int id, const std::string&) { offered.push_back(id); });
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  ASSERT_TRUE(RunUntil([&] { return question->asked.size() == 1; })) << "asked where to save";
  key->Press();
  ASSERT_EQ(question->closed, 1);
  // WebKit 2.50 ends no download that waits for its file (a server that closes, a network process
  // that dies): the view's own end of it stands for one.
  ASSERT_EQ(offered.size(), 1u);
  // The id comes from the offer. The ending is told within the call, so it is there before the
  // window returns.
  form->WebBrowser1.CancelDownload(offered.front());
  ASSERT_EQ(ends.size(), 1u);
  // The window comes back with a question put off for a download that no longer exists; it has to
  // be dropped, not asked.
  key->Press();
  RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(question->asked.size(), 1u) << "asked again for a download that has ended";
  EXPECT_TRUE(Listing(folder).empty());
}

TEST_F(DownloadTest, ABrokenDeclinedOrCancelledDownloadLeavesNoFile) {
  // Broken off by the server after 1000 of 200000 bytes.
  ASSERT_NO_FATAL_FAILURE(Open("/click?to=/broken/broken.srt"));
  question->choice = folder / "broken.srt";
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  ASSERT_TRUE(RunUntil([&] { return question->asked.size() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return !ends.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(ends.back().first, browser::DownloadResult::Failed);
  // No reason in brackets here, unlike the endings where the folder is to blame.
  EXPECT_EQ(form->DownloadNotice1.EndText(), "下载失败：broken.srt");
  EXPECT_TRUE(Listing(folder).empty()) << testing::PrintToString(Listing(folder));

  // Declined in the question.
  question->choice.clear();
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/declined.srt"));
  // The server's own word that the connection was closed: an empty folder alone would not show
  // that the transfer stopped.
  ASSERT_TRUE(RunUntil([&] { return Requested("CLOSED /slow/declined.srt"); }, std::chrono::seconds(60)))
      << "the transfer was stopped";
  EXPECT_TRUE(Listing(folder).empty());

  // Cancelled with the notice's button while it runs.
  question->choice = folder / "cancelled.srt";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/cancelled.srt"));
  Gtk::Button* cancel = nullptr;
  int running = 0;
  // Waits for the button and for a file in the folder, so the cancel falls on a download that is
  // being written. The id is kept to ask about it afterwards.
  ASSERT_TRUE(RunUntil([&] {
    for (int id = 1; id < 10 && !cancel; ++id)
      if ((cancel = form->DownloadNotice1.CancelButton(id))) running = id;
    return cancel && !Listing(folder).empty();
  }));
  // Still the text of an earlier ending; it has to be the same after the cancel.
  const std::string said = form->DownloadNotice1.EndText();
  // Runs the button's handler directly, so the next check sees the folder before the main loop
  // turns again.
  cancel->clicked();
  EXPECT_TRUE(Listing(folder).empty()) << "gone at once: " << testing::PrintToString(Listing(folder));
  ASSERT_TRUE(RunUntil([&] { return Requested("CLOSED /slow/cancelled.srt"); }, std::chrono::seconds(60)));
  // A file that the stopping transfer wrote late would show up in this time.
  RunFor(std::chrono::seconds(1));
  EXPECT_TRUE(Listing(folder).empty()) << testing::PrintToString(Listing(folder));
  EXPECT_FALSE(form->DownloadNotice1.Running(running));
  EXPECT_EQ(form->DownloadNotice1.EndText(), said) << "a cancel the user made needs no word";
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DownloadTest, AfterCancelInTheNoticeThePageKeepsTheKeyboard) {
  question->choice = folder / "cancelled.srt";
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/cancelled.srt"));
  Gtk::Button* cancel = nullptr;
  // Before it is laid out a widget has no real size, and a click aimed at its middle would miss;
  // so the button has to be mapped and wider than one pixel.
  ASSERT_TRUE(RunUntil([&] {
    for (int id = 1; id < 10 && !cancel; ++id) cancel = form->DownloadNotice1.CancelButton(id);
    return cancel && cancel->get_mapped() && cancel->get_allocated_width() > 1;
  }));
  ASSERT_TRUE(form->WebBrowser1.widget().has_focus()) << "the page had the keyboard before";
  // A real click, not clicked() as in the test before: only that can take the keyboard focus away
  // from the page.
  ASSERT_TRUE(ClickMiddle(*form, *cancel));
  ASSERT_TRUE(RunUntil([&] { return Requested("CLOSED /slow/cancelled.srt"); }, std::chrono::seconds(60)));
  EXPECT_TRUE(form->WebBrowser1.widget().has_focus());
  // The window's own record of its focus widget, checked beside the widget's state.
  EXPECT_EQ(form->get_focus(), &form->WebBrowser1.widget());
}

TEST_F(DownloadTest, TheProgramsEndStopsDownloadsAndTheirQuestionsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open("/click?to=/slow/running.srt"));
  question->choice = folder / "running.srt";
  ASSERT_TRUE(ClickMiddle(*form, form->WebBrowser1.widget()));
  ASSERT_TRUE(RunUntil([&] { return !Listing(folder).empty(); }));

  // A second one whose question is still open.
  question->hold = true;
  ASSERT_NO_FATAL_FAILURE(ClickFor("/slow/asking.srt"));
  ASSERT_EQ(question->pending.size(), 1u);

  // The program is ending and may not run its main loop again, so questions and partial files have
  // to be gone when the call returns. The checks below therefore come before any RunFor().
  form->AbandonWaits();
  EXPECT_EQ(question->closed, 1);
  EXPECT_TRUE(question->pending.empty());
  EXPECT_TRUE(Listing(folder).empty()) << "the partial file is gone before the main loop runs again: "
                                       << testing::PrintToString(Listing(folder));
  // The fake question goes with the window, so question is not touched after this.
  form.reset();
  RunFor(std::chrono::seconds(1));
  EXPECT_TRUE(Listing(folder).empty()) << testing::PrintToString(Listing(folder));
}

TEST_F(DownloadTest, APagesPrintRequestOpensNothing) {
  // WebKit's print dialog runs a loop of its own: a timer notices it there and closes it.
  int dialogs_seen = 0;
  // Timers also fire inside a nested loop, so this one reaches a dialog that blocks the code which
  // opened it. It writes to a local variable and has to be disconnected before the test returns.
  sigc::connection watch = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
          if (auto* dialog = dynamic_cast<Gtk::Dialog*>(window); dialog && dialog->get_visible()) {
            ++dialogs_seen;
            // Ends the dialog's loop, so an opened dialog shows up as a failed count and not as a
            // test that hangs.
            dialog->response(Gtk::RESPONSE_CANCEL);
          }
        return true;
      },
      50);
  ASSERT_NO_FATAL_FAILURE(Open("/print"));
  // Shows that the page got as far as its print request, so that a count of zero means something.
  ASSERT_TRUE(RunUntil([&] { return Requested("GET /printed"); }));
  RunFor(std::chrono::seconds(1));
  watch.disconnect();
  EXPECT_EQ(dialogs_seen, 0);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DownloadTest, TheDesktopsSaveDialogStartsInTheDownloadFolderWithTheNameAndClosesAtTheEnd) {
  // The real question instead of the fake; it needs neither the window nor the server.
  app::GtkSaveQuestion real;
  std::vector<fs::path> answers;
  real.Ask(nullptr, "字幕.srt", [&](const fs::path& file) { answers.push_back(file); });
  EXPECT_TRUE(answers.empty()) << "asked without waiting for the answer";
  // Without a desktop portal, GTK's own dialog stands in for the desktop's.
  GtkFileChooser* chooser = nullptr;
  // Ask() returns before the dialog is up, so it is looked for among the top-level windows while
  // the main loop runs.
  ASSERT_TRUE(RunUntil([&] {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
      if (GTK_IS_FILE_CHOOSER(window->gobj()) && window->get_visible())
        chooser = GTK_FILE_CHOOSER(window->gobj());
    return chooser != nullptr;
  }));
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "字幕.srt");
  g_free(name);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser)) << "asks before replacing a file";
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The dialog reads the folder before it names it.
  gchar* folder = nullptr;
  // The path is a new string on each success and the wait stops at the first, so there is one to
  // free. If it never comes, the comparison below fails instead.
  RunUntil([&] { return (folder = gtk_file_chooser_get_current_folder(chooser)) != nullptr; });
  EXPECT_EQ(std::string(folder ? folder : ""), std::string(downloads ? downloads : g_get_home_dir()));
  g_free(folder);

  // Has to answer the open question within the call, and once: the list is compared whole.
  real.CloseAll();
  EXPECT_EQ(answers, std::vector<fs::path>{fs::path()}) << "answered as declined";
  // The window may need the main loop to go, so its absence is waited for.
  EXPECT_TRUE(RunUntil([&] {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
      if (GTK_IS_FILE_CHOOSER(window->gobj()) && window->get_visible()) return false;
    return true;
  })) << "the dialog is gone";
}

}  // namespace
