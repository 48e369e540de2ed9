/*
 * Checks how a target string turns into an action, from the choice on paper to real processes.
 * PlanLaunch is given a made-up lookup of file kinds, so its cases need no files; KindOfFile is
 * given real files in a throwaway folder. The launcher tests then start scripts and learn what
 * happened from files those scripts write. The process's current directory and environment are
 * shared by the whole binary, so a test that changes the directory puts it back before it ends.
 */
#include "platform/launcher.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileKind;
using platform::LaunchPlan;
using How = LaunchPlan::How;

// A fresh folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tivora-launch-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

  // The temporary stream closes at the end of its own statement, before the mode is set. That
  // matters for scripts started afterwards, since Linux refuses to execute a file still open for
  // writing.
  fs::path Write(const std::string& name, const std::string& content, fs::perms perms) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    fs::permissions(file, perms);
    return file;
  }

 private:
  fs::path path_;
};

// Mode 0750: the owner may do everything, the group may read and execute, others nothing.
constexpr auto kExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

// The folder passed in stands for the current directory, so "readme.txt" becomes
// /home/u/readme.txt while "/update.exe" stays as it is. An address keeps its spelling, capitals
// in the scheme included. An empty plan means there is nothing to open.
TEST(PlanLaunch, SendsAddressesToTheBrowserAndResolvesFilesAgainstTheCurrentDirectory) {
  const std::map<fs::path, FileKind> files = {
      {"/home/u/readme.txt", FileKind::Other},
      {"/update.exe", FileKind::Program},
      {"/home/u/my tool;rm -rf ~", FileKind::Program},
      {"/home/u/docs", FileKind::Other},
  };
  // Looks up the exact path, so a case passes only if the name was joined to the folder correctly;
  // a wrongly joined path comes back as Missing and yields an empty plan.
  auto kind_of = [&](const fs::path& path) {
    auto found = files.find(path);
    return found == files.end() ? FileKind::Missing : found->second;
  };
  struct Case {
    const char* target;
    LaunchPlan plan;
  } cases[] = {
      {"http://www.tivora-soft.example", {How::Browser, "http://www.tivora-soft.example"}},
      {"HTTPS://www.tivora-soft.example/x?y=1", {How::Browser, "HTTPS://www.tivora-soft.example/x?y=1"}},
      {"readme.txt", {How::DefaultHandler, "file:///home/u/readme.txt"}},
      {"/update.exe", {How::Execute, "/update.exe"}},
      {"my tool;rm -rf ~", {How::Execute, "/home/u/my tool;rm -rf ~"}},
      {"docs", {How::DefaultHandler, "file:///home/u/docs"}},
      {"missing.txt", {}},
      {"/update.exe.missing", {}},
      {"", {}},
      {"http://", {}},  // no address after the scheme: a file name, and no such file
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::PlanLaunch(c.target, "/home/u", platform::Programs::Run, kind_of), c.plan)
        << c.target;
}

// The lookup calls every path a program, so the outcome can come only from Programs::Show: files
// go to their default handler as file URIs, and the web address still goes to the browser.
TEST(PlanLaunch, ADocumentIsNeverStartedEvenWhenItIsAProgram) {
  auto program = [](const fs::path&) { return FileKind::Program; };
  struct Case {
    const char* target;
    LaunchPlan plan;
  } cases[] = {
      {"readme.txt", {How::DefaultHandler, "file:///home/u/readme.txt"}},
      {"/update.exe", {How::DefaultHandler, "file:///update.exe"}},
      {"http://www.tivora-soft.example", {How::Browser, "http://www.tivora-soft.example"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::PlanLaunch(c.target, "/home/u", platform::Programs::Show, program), c.plan)
        << c.target;
}

// Both the folder and the name are escaped: the spaces become %20 and the # becomes %23, which
// would otherwise begin a URI fragment and cut the name short.
TEST(PlanLaunch, EscapesFileNamesIntoTheUri) {
  auto other = [](const fs::path&) { return FileKind::Other; };
  EXPECT_EQ(platform::PlanLaunch("说明 #1.txt", "/tmp/a b", platform::Programs::Run, other).what,
            "file:///tmp/a%20b/%E8%AF%B4%E6%98%8E%20%231.txt");
}

// The executable bit alone is not enough, and neither is the content alone: script.sh and
// script-not-exec.sh hold the same bytes and differ only in mode, while readme.txt has the mode
// but not the content.
TEST(KindOfFile, RunsOnlyExecutableProgramsAndScripts) {
  TempDir dir;
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and the E of ELF is one.
  dir.Write("tool",
            "\x7f"
            "ELF\x02\x01",
            kExec);
  dir.Write("script.sh", "#!/bin/sh\nexit 0\n", kExec);
  dir.Write("script-not-exec.sh", "#!/bin/sh\nexit 0\n", kPlain);
  dir.Write("readme.txt", "hello", kExec);   // as on a FAT or NTFS mount
  dir.Write("update.exe", "MZ\x90", kExec);  // a Windows program: its handler decides
  dir.Write("empty", "", kExec);
  fs::create_directory(dir.path() / "folder");
  // Links are judged by what they lead to: this one counts as a program, and the one whose target
  // does not exist counts as missing.
  fs::create_symlink(dir.path() / "script.sh", dir.path() / "link");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  struct Case {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"tool", FileKind::Program},
      {"script.sh", FileKind::Program},
      {"script-not-exec.sh", FileKind::Other},
      {"readme.txt", FileKind::Other},
      {"update.exe", FileKind::Other},
      {"empty", FileKind::Other},
      {"folder", FileKind::Other},
      {"link", FileKind::Program},
      {"dangling", FileKind::Missing},
      {"absent", FileKind::Missing},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::KindOfFile(dir.path() / c.name), c.kind) << c.name;
}

// The desktop these tests run on: its web browser is a script that writes down the address it was
// given. Set up before main, so before GLib first reads where the desktop's files are.
class FakeDesktop {
 public:
  FakeDesktop() {
    char name[] = "/tmp/tivora-desktop-XXXXXX";
    root_ = mkdtemp(name);
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    const fs::path browser = root_ / "browser";
    // The script writes to a .tmp name and then renames it, so a test polling for the final name
    // finds the whole address or no file at all.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" > '" << opened().string() << ".tmp' && mv '"
                           << opened().string() << ".tmp' '" << opened().string() << "'\n";
    fs::permissions(browser, kExec);
    std::ofstream(root_ / "data/applications/tivora-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << browser.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    // Names the entry as the default for both schemes, so a browser installed on the machine is
    // not picked instead.
    std::ofstream(root_ / "config/mimeapps.list") << "[Default Applications]\n"
                                                     "x-scheme-handler/http=tivora-test-browser.desktop\n"
                                                     "x-scheme-handler/https=tivora-test-browser.desktop\n";
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~FakeDesktop() { fs::remove_all(root_); }
  fs::path opened() const { return root_ / "opened"; }

 private:
  fs::path root_;
};

// Built during static initialisation, which is what puts the environment in place before main, and
// destroyed after the tests have run.
const FakeDesktop desktop;

// Polls for a file the launched program writes; the launcher itself never waits.
std::string WaitForFile(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string line;
    // An empty first line counts as not written yet, so an empty return value means only that the
    // time ran out.
    if (in && std::getline(in, line) && !line.empty()) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(DesktopLauncher, StartsAProgramWithItsPathAsTheOnlyArgument) {
  TempDir dir;
  const fs::path marker = dir.path() / "ran";
  const fs::path pwned = dir.path() / "pwned";
  // A name a shell would split and run a second command from.
  const std::string name = "up date;touch pwned";
  // The script reports its argument count, its own path and its working folder, joined by colons,
  // by the same write-then-rename step as the browser script.
  dir.Write(name,
            "#!/bin/sh\necho \"$#:$0:$(pwd)\" > '" + marker.string() + ".tmp' && mv '" + marker.string() +
                ".tmp' '" + marker.string() + "'\n",
            kExec);

  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  auto launcher = platform::CreateDesktopLauncher();
  EXPECT_NO_THROW(launcher->Open(name));  // relative: taken from the current directory
  // Restored as soon as Open returns, so the relative name and the working folder must be settled
  // by then.
  fs::current_path(saved);

  // The leading 0 is the count of arguments beyond the program's own path. Had the name been split
  // at its space, the path in the middle would differ.
  EXPECT_EQ(WaitForFile(marker), "0:" + (dir.path() / name).string() + ":" + dir.path().string());
  EXPECT_FALSE(fs::exists(pwned));
}

// The file is a valid, executable script, so Open could start it; OpenDocument must not. The
// marker would appear only if the script had run.
TEST(DesktopLauncher, AnExecutableDocumentIsNotStarted) {
  TempDir dir;
  const fs::path marker = dir.path() / "ran";
  dir.Write("readme.txt", "#!/bin/sh\ntouch '" + marker.string() + "'\n", kExec);
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  auto launcher = platform::CreateDesktopLauncher();
  EXPECT_NO_THROW(launcher->OpenDocument("readme.txt"));
  fs::current_path(saved);
  // A start would be immediate; the handler of a text file (if any) never runs it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(DesktopLauncher, WithoutAWorkingFolderAnAddressStillOpensAndAFileNameSaysItCannot) {
  std::vector<std::string> logged;
  // Collects the warnings of this log domain in the vector handed over as user data. The plus sign
  // turns the lambda into the plain function pointer that GLib takes, which is why it captures
  // nothing.
  const guint handler = g_log_set_handler(
      "tivora", G_LOG_LEVEL_WARNING,
      +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
      },
      &logged);
  const fs::path saved = fs::current_path();
  {
    // The inner scope ends with the folder deleted while the process is still in it, so asking for
    // the current directory fails from here until the saved path is restored.
    TempDir dir;
    fs::current_path(dir.path());
  }  // removed while it is the working folder
  auto launcher = platform::CreateDesktopLauncher();
  EXPECT_NO_THROW(launcher->Open("http://www.tivora-soft.example/"));
  EXPECT_NO_THROW(launcher->OpenDocument("readme.txt"));
  fs::current_path(saved);

  // The desktop finds and starts the browser through the main loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop must run before WaitForFile, which only sleeps and would leave the pending launch
  // undispatched.
  while (!fs::exists(desktop.opened()) && std::chrono::steady_clock::now() < deadline)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(WaitForFile(desktop.opened()), "http://www.tivora-soft.example/");
  // The handler holds a pointer to a local vector, so it has to be removed before the test
  // returns.
  g_log_remove_handler("tivora", handler);
  // (Handlers the earlier tests started may report here too.)
  EXPECT_EQ(
      std::count_if(logged.begin(), logged.end(),
                    [](const std::string& line) { return line.starts_with("Cannot open readme.txt: "); }),
      1)
      << testing::PrintToString(logged);
  // The address opened successfully, and no warning may mention it.
  for (const auto& line : logged) EXPECT_EQ(line.find("tivora-soft"), std::string::npos) << line;
}

// A missing relative name, a missing absolute path and an empty target must all return without
// throwing.
TEST(DesktopLauncher, AMissingTargetIsQuiet) {
  TempDir dir;
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  auto launcher = platform::CreateDesktopLauncher();
  EXPECT_NO_THROW(launcher->Open("readme.txt"));
  EXPECT_NO_THROW(launcher->Open("/nonexistent-tivora-dir/update.exe"));
  EXPECT_NO_THROW(launcher->Open(""));
  fs::current_path(saved);
}

}  // namespace
