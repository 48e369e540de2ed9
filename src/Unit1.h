#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/separator.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/save_question.h"
#include "browser/browser.h"
#include "platform/hotkey.h"
#include "platform/idle_inhibit.h"
#include "platform/launcher.h"
#include "platform/probe.h"
#include "widgets/captions.h"
#include "widgets/download_notice.h"
#include "widgets/presentation.h"
#include "widgets/small_window.h"
#include "widgets/wrap_toolbar.h"

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal = 0, fsStayOnTop = 3 };

// What the main window works with, handed in by the program entry or by a test.
// The dialogs and the browser are required; a null probe, launcher or hotkey means the window goes
// without it (no probe: reachable; no launcher: nothing opens; no hotkey: no boss key).
struct TForm1Services {
  app::Dialogs* dialogs = nullptr;
  std::function<void()> terminate;  // ends the main loop
  std::unique_ptr<browser::Browser> browser;
  std::unique_ptr<platform::ConnectivityProbe> probe;
  std::unique_ptr<platform::Launcher> launcher;
  std::unique_ptr<platform::HotKey> hotkey;
  std::string home_page_url;
  std::string maker_site_url;
  std::filesystem::path program_folder;  // the folder of the program file
  // None: every download is declined.
  std::unique_ptr<app::SaveQuestion> save_question;
  // None: the screen may go idle during a film.
  std::unique_ptr<platform::IdleInhibitor> idle_inhibitor;
};

class TForm1 : public Gtk::Window {
 public:
  explicit TForm1(TForm1Services services);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1() override;

  // A close request, as every way of closing the window makes it.
  void Close();

  // Handlers, named after what they answer.
  void FormCreate(Gtk::Widget* Sender);
  void FormClose(Gtk::Widget* Sender, TCloseAction& Action);
  void FormDestroy(Gtk::Widget* Sender);
  void ToolButton1Click(Gtk::Widget* Sender);
  void ToolButton2Click(Gtk::Widget* Sender);
  void ToolButton3Click(Gtk::Widget* Sender);
  void ToolButton5Click(Gtk::Widget* Sender);
  void ToolButton6Click(Gtk::Widget* Sender);
  void ToolButton7Click(Gtk::Widget* Sender);
  void ToolButton8Click(Gtk::Widget* Sender);
  void ToolButton12Click(Gtk::Widget* Sender);
  void N3Click(Gtk::Widget* Sender);
  void N4Click(Gtk::Widget* Sender);
  void N8Click(Gtk::Widget* Sender);
  void N10Click(Gtk::Widget* Sender);
  void N12Click(Gtk::Widget* Sender);
  void N14Click(Gtk::Widget* Sender);
  void N18Click(Gtk::Widget* Sender);
  void WebBrowser1CommandStateChange(Gtk::Widget* Sender, int Command, std::uint16_t Enable);
  void WMHotKey(platform::TMessage& Message);

  // Ends what the window is waiting for (a connection test) at once, for the orderly end.
  void AbandonWaits();

  // Operations that no control invokes.
  void N22Click(Gtk::Widget* Sender);  // stay on top
  void N11Click(Gtk::Widget* Sender);  // normal stacking
  std::unique_ptr<std::vector<std::string>> SearchLanguagePack();
  void SetActiveLanguage(const std::string& name);
  // The components the window owns, in the order of its description, for the language packs.
  std::vector<widgets::Component> Components();

  // What the window's description says of one component; the toolbar, the menus, the signal
  // wiring and the language packs all read this one table.
  struct ComponentEntry {
    const char* name;
    widgets::ComponentKind kind;
    Gtk::Widget* widget;            // null for a component nothing on screen stands for
    const char* caption = nullptr;  // toolbar buttons and menu entries
    int picture = -1;               // index into the toolbar's pictures
    int toolbar_width = 0;          // toolbar items: the width of the item
    bool separator = false;         // toolbar items: a separator rather than a button
    Gtk::Menu* parent = nullptr;    // menu entries: the drop-down they are in (none: the menu bar)
    Gtk::Menu* submenu = nullptr;   // menu titles: the drop-down they open
    void (TForm1::*click)(Gtk::Widget*) = nullptr;
    guint shortcut = 0;           // with Ctrl; shown beside a menu entry
    bool shortcut_works = false;  // false: only shown (the system-wide grab takes the key)
  };
  const std::vector<ComponentEntry>& Description() const { return description_; }

  int HotKeyId = 0;

  // Components, in the order of the window's description.
  browser::Browser& WebBrowser1;
  widgets::WrapToolbar ToolBar1;
  Gtk::Button ToolButton1, ToolButton2, ToolButton3, ToolButton5, ToolButton6, ToolButton7, ToolButton8,
      ToolButton12;
  Gtk::Separator ToolButton9, ToolButton10, ToolButton11, ToolButton13, ToolButton4;
  Gtk::MenuBar MainMenu1;
  Gtk::MenuItem N1, N3, N4, N18, N6, N16, N7, N8, N10, N12;
  Gtk::CheckMenuItem N14;

  // ---- Watching: full screen, new windows, zoom, load progress, a hung page ----

  void WebBrowser1FullScreen(bool Entering);
  void WebBrowser1NewWindow(const std::string& Url, bool UserGesture);
  void WebBrowser1Progress(bool Loading, double Fraction);
  void WebBrowser1Responsive(bool Responsive);
  // Every key of the window's own (Esc, F5, F11, Ctrl+F2, the zoom keys), wherever the focus is.
  bool WindowKeyPress(GdkEventKey* Event);
  bool InFullScreen() const { return presentation_.view == widgets::View::FullScreen; }

  // The web view, with the load progress line and the hung-page notice drawn over it.
  Gtk::Overlay BrowserArea;
  Gtk::ProgressBar LoadProgress;
  Gtk::Box HungNotice{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label HungTitle, HungText;
  Gtk::Button HungRefresh;

  // ---- Downloads the user asked for ----

  void WebBrowser1DownloadOffer(int Id, const std::string& Name);
  void WebBrowser1DownloadEnd(int Id, const browser::DownloadEnding& Ending);
  widgets::DownloadNotice DownloadNotice1;

  // ---- Small window: the film above the other windows, with its player's own controls ----

  // Ctrl+F2 and the page's context menu: the small window, or back from it.
  void SmallWindowClick(Gtk::Widget* Sender);
  void WebBrowser1SmallWindow(bool Entering, double Aspect);
  bool InSmallWindow() const { return presentation_.view == widgets::View::Small; }

 private:
  void WireSmallWindow();
  widgets::SmallWindowFrame small_frame_{*this};
  bool on_top_before_small_ = false;  // the layering to come back to
  double small_aspect_ = 16.0 / 9.0;  // of the film the page put in the small window

  // Normal, full screen or small, each shown or hidden: one state, changed only here by its table.
  bool Present(widgets::PresentationEvent event);
  void Carry(widgets::PresentationAction action, const widgets::Presentation& before);
  void ShowAgain();
  void NoteNormalPlace();
  Gdk::Rectangle normal_place_;  // where the window comes back from the boss key
  void WhenMapped(std::function<void()> step);
  widgets::Presentation presentation_;
  std::vector<std::function<void()>> on_map_;
  sigc::connection on_map_connection_;
  bool awaiting_map_ = false;  // shown, its map event yet to come

  // The boss key leaves no save dialog on screen: its questions are closed, nothing written, and
  // asked again once the window is back.
  void WithdrawDownloadQuestions();
  void AskDownloadQuestionsAgain();
  std::map<int, std::string> open_download_questions_;            // number, name
  std::vector<std::pair<int, std::string>> withdrawn_questions_;  // to ask once shown again
  bool withdrawing_questions_ = false;

 private:
  void WireDownloads();
  void WireScreenAwake();
  void WireLoadFailure();
  std::vector<ComponentEntry> MakeDescription();
  void BuildWatching();
  bool muted_before_hide_ = false;
  sigc::connection page_exit_wait_;
  Gdk::Rectangle before_full_screen_;  // the window's place and size to come back to

  // Gives the keyboard to the page, as after every command, return and the first showing.
  void FocusPage();
  void BuildToolBar();
  void BuildMenu();
  void WireSignals();
  bool IsReachable();

  TForm1Services services_;
  Gtk::Box client_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Menu menu_options_, menu_view_, menu_help_;
  std::vector<ComponentEntry> description_ = MakeDescription();
  Glib::RefPtr<Gtk::AccelGroup> accel_group_ = Gtk::AccelGroup::create();
  bool asking_close_ = false;
  bool destroyed_ = false;
  bool restore_on_show_ = false;  // minimised when the boss key hid the window
  bool syncing_toolbar_mark_ = false;
  bool shown_once_ = false;  // the boss key acts only on a window the user has seen
  TFormStyle form_style_ = fsNormal;
  std::unique_ptr<platform::AwakeKeeper> awake_;  // after services_: it uses their inhibitor
};

// The one main window of the process.
extern TForm1* Form1;
// True while the program is shown (the next boss-key press hides it).
extern bool BossKeyVisible;
