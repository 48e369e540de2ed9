/*
 * Gives the GUI tests their shared tools: dialogs that record instead of showing, a Python server
 * as a child process, pixel samples of the screen, key and mouse input, and access to open menus.
 * Waiting goes through RunUntil, which turns the default main loop so that the code under test
 * moves on while a test waits. GuiTest sets up GTK once per process, and OneWindowTest adds a
 * server and a form kept in statics, with StartSite to be called before a test uses the server.
 */
#include "gui_fixture.h"

#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "app/application.h"
#include "browser/browser.h"
#include "page_script.h"

// From gdk/gdkx.h, whose Xlib macros clash with the C++ headers.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace testing_support {

// Records the question, runs the hook as if the dialog were open, then answers. The hook comes
// before the queue is read, so it can still add an answer. With one false queued, the first
// question gets no and the next gets yes, the default for an empty queue.
bool FakeDialogs::AskYesNo(Gtk::Window*, const Glib::ustring& text, const Glib::ustring& caption,
                           app::DialogIcon icon) {
  shown.push_back({"ask", text, caption, icon});
  if (while_shown) while_shown();
  if (answers.empty()) return true;
  bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakeDialogs::Notice(const Glib::ustring& text) {
  shown.push_back({"notice", text, "", app::DialogIcon::None});
  if (while_shown) while_shown();
}

void FakeDialogs::ReportError(const Glib::ustring& text) {
  shown.push_back({"error", text, "", app::DialogIcon::Error});
  if (while_shown) while_shown();
}

// Runs python3 with these arguments and waits for it to print its port as the first thing on
// standard output. The read blocks until a number or the end of the pipe arrives; the latter means
// that the child has gone, and ends in the exception.
ServerProcess StartServer(const std::vector<std::string>& arguments, const std::string& what) {
  // Built before the fork: the child of a threaded process must not allocate.
  std::vector<char*> argv{const_cast<char*>("python3")};
  // The pointers lead into the caller's strings, which outlive the call; execvp needs the null
  // entry after them to find the end.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  ServerProcess server;
  server.pid = fork();
  if (server.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execvp("python3", argv.data());
    // Reached when python3 could not be run. _exit leaves out the exit handlers and the unflushed
    // output copied from the parent.
    _exit(127);
  }
  // The parent has to give up its write end, or the read below would not see the end of the pipe
  // when the child dies.
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  if (!f || std::fscanf(f, "%d", &server.port) != 1) server.port = 0;
  if (f) std::fclose(f);
  if (server.port == 0) throw std::runtime_error("the " + what + " did not start");
  return server;
}

// Asks the server to end and waits until it has, so no zombie is left. The check matters because
// kill with 0 or -1 would signal a whole group of processes, and not one server.
void StopServer(const ServerProcess& server) {
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
  }
}

// mkstemp is used for a unique, existing file name; its descriptor is closed at once, since the
// server opens the log by path.
PortalServer::PortalServer(const std::string& root) {
  char log_template[] = "/tmp/tivora-portal-log-XXXXXX";
  int log_fd = mkstemp(log_template);
  close(log_fd);
  log_path_ = log_template;
  process_ = StartServer({TIVORA_SERVE_SCRIPT, "--root", root, "--log", log_path_}, "portal server");
}

// The server is stopped first, so it is no longer writing when the log is removed.
PortalServer::~PortalServer() {
  StopServer(process_);
  unlink(log_path_.c_str());
}

std::string PortalServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(process_.port) + path;
}

// Reads the whole log again at each call, so a later call also sees what the server has written
// since.
std::vector<std::string> PortalServer::Requests() const {
  std::vector<std::string> lines;
  std::ifstream in(log_path_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

// The position is relative to the GDK window the widget is placed in; ScreenBoxOf gives the place
// on the screen.
Box BoxOf(const Gtk::Widget& widget) {
  const Gtk::Allocation a = widget.get_allocation();
  return {a.get_x(), a.get_y(), a.get_width(), a.get_height()};
}

std::ostream& operator<<(std::ostream& out, const ScreenLook& look) {
  return out << "brightness " << look.brightness << ", " << look.changed * 100 << " % of pixels changed";
}

namespace {

// Copies from the root window, so it gets what is visible there, including any window lying on
// top. The result is empty if the grab fails.
Glib::RefPtr<Gdk::Pixbuf> Grab(const Box& region) {
  GdkPixbuf* grabbed = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), region.x, region.y,
                                                  region.width, region.height);
  return grabbed ? Glib::wrap(grabbed) : Glib::RefPtr<Gdk::Pixbuf>();
}

}  // namespace

// Compares two grabs of one region, with the main loop running in between so that a film can
// advance. Brightness comes from the first grab. If either grab fails, the look keeps its default
// values.
ScreenLook LookAt(const Box& region, std::chrono::milliseconds apart) {
  ScreenLook look;
  const auto before = Grab(region);
  RunFor(apart);
  const auto after = Grab(region);
  if (!before || !after) return look;
  // Every fourth pixel each way is plenty for a film and keeps this quick at full screen.
  constexpr int kStep = 4;
  // A pixel may have a fourth byte for alpha, and rows may be padded, so steps across use the
  // channel count and steps down use the rowstride.
  const int channels = before->get_n_channels();
  double sum = 0;
  long samples = 0, changed = 0;
  for (int y = 0; y < before->get_height(); y += kStep) {
    const guint8* a = before->get_pixels() + y * before->get_rowstride();
    const guint8* b = after->get_pixels() + y * after->get_rowstride();
    for (int x = 0; x < before->get_width(); x += kStep) {
      const guint8* p = a + x * channels;
      const guint8* q = b + x * channels;
      sum += (p[0] + p[1] + p[2]) / 3.0;
      // Adds up the differences of red, green and blue: 10, 8 and 6 make 24 and still count as
      // unchanged, 25 counts as changed. This keeps slight noise out.
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++changed;
      ++samples;
    }
  }
  if (samples == 0) return look;
  look.brightness = sum / samples;
  look.changed = double(changed) / samples;
  return look;
}

// The brightness, on a scale of 0 to 255, rules out a black area, and the share of changed pixels
// rules out a still picture. A region of 100 by 100 gives 625 samples, of which two must change,
// as one is just 0.16 %.
bool FilmShown(const ScreenLook& look) { return look.brightness > 12 && look.changed > 0.003; }

// Waits up to 15 s for a film and then wants two further looks to show it too, so a brief flash
// does not pass. The region is asked for anew each time because the widget may move or grow. The
// last look stays with the caller for its failure message.
bool StaysShown(const std::function<Box()>& region, ScreenLook& look) {
  const bool shown = RunUntil(
      [&] {
        look = LookAt(region());
        return FilmShown(look);
      },
      std::chrono::seconds(15));
  for (int i = 0; shown && i < 2; ++i) {
    look = LookAt(region());
    if (!FilmShown(look)) return false;
  }
  return shown;
}

// On a screen of 1920 by 1080 this is 960 by 360 at 480, 360.
Box MiddleOfScreen() {
  const Box screen = ScreenBox();
  return {screen.width / 4, screen.height / 3, screen.width / 2, screen.height / 3};
}

Box ScreenBox() {
  auto screen = Gdk::Screen::get_default();
  return {0, 0, screen->get_width(), screen->get_height()};
}

// The widget has to be realized, as its GDK window supplies the origin on the screen.
Box ScreenBoxOf(const Gtk::Widget& widget) {
  int x = 0, y = 0;
  widget.get_window()->get_origin(x, y);
  const auto a = widget.get_allocation();
  // A widget with a window of its own is placed in it at 0, 0; one without, at its allocation.
  if (!widget.get_has_window()) x += a.get_x(), y += a.get_y();
  return {x, y, a.get_width(), a.get_height()};
}

// A window not yet realized has no GDK window and counts as not full screen.
bool IsFullScreen(const Gtk::Window& window) {
  auto gdk_window = window.get_window();
  return gdk_window && (gdk_window->get_state() & Gdk::WINDOW_STATE_FULLSCREEN);
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout. The loop is turned without blocking, with a 2 ms sleep when nothing was ready, so that
// a condition no event announces is noticed too. A long callback can overrun the timeout.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto context = Glib::MainContext::get_default();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!context->iteration(false)) g_usleep(2000);
  }
  return true;
}

// The condition stays false, so the full span passes with the loop running.
void RunFor(std::chrono::milliseconds span) {
  RunUntil([] { return false; }, span);
}

// Queues a key press within GDK, without the X server or the window manager. It returns before the
// press is handled: the caller has to run the main loop. The window must be realized.
void PressKey(Gtk::Window& window, guint keyval, GdkModifierType state) {
  GdkDisplay* display = gdk_display_get_default();
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Fills in the physical key for code that looks at the keycode and not the keyval. The first key
  // found is taken; a keyval that is on no key leaves the field at zero.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  // GDK queues a copy, which is why the event can be freed right after.
  gdk_event_put(event);
  gdk_event_free(event);
}

// Called for each suite, but GTK can be set up once per process, hence the flag. The folders are
// set before GTK starts because GLib remembers the XDG paths from their first use.
void GuiTest::SetUpTestSuite() {
  static bool initialised = false;
  if (!initialised) {
    // The web view's disk cache would answer for the portal and hide its requests from the tests.
    static std::string home = [] {
      char dir[] = "/tmp/tivora-gui-XXXXXX";
      return std::string(mkdtemp(dir));
    }();
    g_setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
    int argc = 0;
    char** argv = nullptr;
    static Gtk::Main kit(argc, argv);
    initialised = true;
  }
}

void GuiTest::SetUp() { error_report_ = app::InstallErrorReport(dialogs); }

// Ends the reporting into this test's dialogs before the next test installs its own.
void GuiTest::TearDown() { error_report_.disconnect(); }

// Terminating is merely counted, so a test can close the form without ending the test process. The
// maker's host is under .invalid, a domain reserved so that it does not resolve.
TForm1Services GuiTest::Services(const std::string& home_page_url) {
  TForm1Services services;
  services.dialogs = &dialogs;
  services.terminate = [this] { ++terminate_calls; };
  services.browser = browser::CreateWebKitBrowser();
  services.home_page_url = home_page_url;
  services.maker_site_url = "http://maker.invalid";
  // A TV is looked for on this machine's loopback only, never on a network.
  services.cast.finder.interfaces = {"lo"};
  return services;
}

std::unique_ptr<TForm1> GuiTest::MakeForm(TForm1Services services) {
  return std::make_unique<TForm1>(std::move(services));
}

// Blocks until xdotool has finished and returns 0 on success. The text passes through a shell, so
// special characters need quoting.
int Xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

// xdotool waits for the window manager, but GTK learns of the focus from an event, so the loop has
// to run before is_active turns true.
bool Activate(Gtk::Window& window) {
  return Xdotool("windowactivate --sync " +
                 std::to_string(gdk_x11_window_get_xid(window.get_window()->gobj()))) == 0 &&
         RunUntil([&] { return window.is_active(); });
}

PortalServer* OneWindowTest::server = nullptr;
TForm1* OneWindowTest::form = nullptr;

// GTK and its folders come first, and the extensions are named before Form() creates the web view.
void OneWindowTest::StartSite(const std::string& extensions, const std::string& site) {
  GuiTest::SetUpTestSuite();
  browser::UseWebProcessExtensions(extensions);
  server = new PortalServer(site);
}

void OneWindowTest::TearDownTestSuite() {
  delete server;
  server = nullptr;
}

// Builds the form at first use and hands the same one to later callers, so page and window state
// carry over between tests. EXPECT is used because ASSERT cannot stand in a function that returns
// a value.
TForm1& OneWindowTest::Form() {
  if (!form) {
    form = MakeForm(Services("about:blank")).release();
    form->show();
    EXPECT_TRUE(RunUntil([&] { return form->get_mapped() && !form->WebBrowser1.IsLoading(); }));
  }
  return *form;
}

std::string OneWindowTest::Evaluate(const std::string& script) {
  return RunScript(Form().WebBrowser1.widget(), script);
}

// GTK puts an open menu into a toplevel window of its own, so it is found among the toplevels. If
// several are mapped, the last one in the list is returned. The list is freed, but not the widgets
// in it.
GtkMenu* ShownMenu() {
  GtkMenu* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = GTK_MENU(child);
  }
  g_list_free(windows);
  return found;
}

// Lists what a user can read, in menu order: separators and hidden items are left out, and an item
// without a label gives an empty string.
std::vector<std::string> MenuLabels(GtkMenu* menu) {
  std::vector<std::string> labels;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* i = items; i; i = i->next)
    if (!GTK_IS_SEPARATOR_MENU_ITEM(i->data) && gtk_widget_get_visible(GTK_WIDGET(i->data))) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      labels.push_back(label ? label : "");
    }
  g_list_free(items);
  return labels;
}

// Activates the item directly, with no pointer involved, so its handlers run before the menu is
// closed. The menu goes down even when no label matched.
bool ChooseInMenu(GtkMenu* menu, const std::string& label) {
  bool chosen = false;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* i = items; i; i = i->next)
    if (GTK_IS_MENU_ITEM(i->data) && !GTK_IS_SEPARATOR_MENU_ITEM(i->data) &&
        gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) == label) {
      gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
      chosen = true;
    }
  g_list_free(items);
  gtk_menu_popdown(menu);
  return chosen;
}

std::vector<std::string> ContextMenu::Open(int x, int y) {
  Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  // The click reaches the program as an event, so the menu appears some time later. The condition
  // stores it in menu_ as it polls, and menu_ is null if 5 s pass without one.
  EXPECT_TRUE(RunUntil([&] { return (menu_ = ShownMenu()) != nullptr; }, std::chrono::seconds(5)))
      << "no context menu";
  if (!menu_) return {};
  RunFor(std::chrono::milliseconds(100));
  return MenuLabels(menu_);
}

void ContextMenu::Choose(const std::string& label) {
  ASSERT_TRUE(menu_) << "no context menu to choose " << label << " in";
  const bool chosen = ChooseInMenu(menu_, label);
  // Forgotten before the result is checked, so a later Close() does not touch a menu that is
  // already down.
  menu_ = nullptr;
  ASSERT_TRUE(chosen) << "no item " << label;
}

// Can be called with no menu open, for example after Choose.
void ContextMenu::Close() {
  if (menu_) gtk_menu_popdown(menu_);
  menu_ = nullptr;
}

}  // namespace testing_support
