#include "Unit1.h"

#include <glibmm/exceptionhandler.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/cssprovider.h>

#include "Unit3.h"
#include "app/resources.h"
#include "browser/new_window.h"
#include "browser/zoom.h"
#include "platform/language_packs.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "widgets/picture.h"

TForm1* Form1 = nullptr;
bool BossKeyVisible = false;

TForm1::TForm1(TForm1Services services)
    : WebBrowser1(*services.browser),
      ToolButton1("主页 "),
      ToolButton2("后退"),
      ToolButton3("前进"),
      ToolButton5("停止"),
      ToolButton6("刷新"),
      ToolButton7("在线升级     "),
      ToolButton8("官方网站      "),
      ToolButton12("关闭"),
      ToolButton9(Gtk::ORIENTATION_VERTICAL),
      ToolButton10(Gtk::ORIENTATION_VERTICAL),
      ToolButton11(Gtk::ORIENTATION_VERTICAL),
      ToolButton13(Gtk::ORIENTATION_VERTICAL),
      ToolButton4(Gtk::ORIENTATION_VERTICAL),
      N1("选项"),
      N3("下载最新版"),
      N4("网络连接测试"),
      N18("退出"),
      N6("显示"),
      N16("老板键"),
      N7("帮助"),
      N8("官方网站"),
      N10("软件说明"),
      N12("关于我们"),
      N14("显示按钮"),
      services_(std::move(services)) {
  // Handlers of the creation reach the window through Form1, so it is set before anything runs.
  Form1 = this;
  set_name("Form1");
  set_title("Tivora-万能电影电视软件");
  add_accel_group(accel_group_);
  // The font and the toolbar's sizes come with the window, whatever becomes of the skin.
  app::InstallLayoutStyle();
  const auto icon = app::ProgramIcon();
  set_icon(icon);
  Gtk::Window::set_default_icon(icon);

  BuildToolBar();
  BuildMenu();
  client_.pack_start(MainMenu1, Gtk::PACK_SHRINK);
  client_.pack_start(ToolBar1, Gtk::PACK_SHRINK);
  BuildWatching();
  client_.pack_start(BrowserArea, Gtk::PACK_EXPAND_WIDGET);
  add(client_);
  client_.show_all();

  // The stored place and size: no centring, nothing remembered. The size is that of the client
  // area (toolbar and browser) under the menu bar.
  set_position(Gtk::WIN_POS_NONE);
  move(204, 101);
  int menu_minimum = 0, menu_height = 0;
  MainMenu1.get_preferred_height(menu_minimum, menu_height);
  set_default_size(761, 516 + menu_height);

  WireSignals();
  WireWatching();

  try {
    FormCreate(this);
  } catch (...) {
    // Reported like any other handler's failure; the start-up goes on.
    Glib::exception_handlers_invoke();
  }
}

TForm1::~TForm1() {
  // The destruction handler runs while every component still exists.
  if (!destroyed_) {
    hide();
    destroyed_ = true;
    try {
      FormDestroy(this);
    } catch (...) {
      Glib::exception_handlers_invoke();
    }
  }
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildToolBar() {
  ToolBar1.set_name("ToolBar1");
  struct Item {
    Gtk::Widget& widget;
    const char* name;
    int width;
    bool separator;
  };
  const Item items[] = {
      {ToolButton1, "ToolButton1", 61, false},   {ToolButton9, "ToolButton9", 8, true},
      {ToolButton2, "ToolButton2", 55, false},   {ToolButton3, "ToolButton3", 55, false},
      {ToolButton10, "ToolButton10", 8, true},   {ToolButton5, "ToolButton5", 55, false},
      {ToolButton6, "ToolButton6", 55, false},   {ToolButton11, "ToolButton11", 8, true},
      {ToolButton7, "ToolButton7", 109, false},  {ToolButton8, "ToolButton8", 111, false},
      {ToolButton13, "ToolButton13", 8, true},   {ToolButton4, "ToolButton4", 1, true},
      {ToolButton12, "ToolButton12", 55, false},
  };
  // Each button's picture in ImageList1 (picture 4 belongs to no button).
  const auto pictures = app::ToolbarPictures();
  const std::pair<Gtk::Button&, int> picture_of[] = {
      {ToolButton1, 0}, {ToolButton2, 1}, {ToolButton3, 2}, {ToolButton5, 3},
      {ToolButton6, 5}, {ToolButton7, 6}, {ToolButton8, 7}, {ToolButton12, 8},
  };
  for (const auto& [button, index] : picture_of) {
    // Greyed by the picture itself while the button is disabled.
    button.set_image(*Gtk::manage(new widgets::StatePicture(pictures[index])));
    button.set_image_position(Gtk::POS_LEFT);
    button.set_always_show_image(true);
  }
  for (const Item& item : items) {
    item.widget.set_name(item.name);
    if (auto* button = dynamic_cast<Gtk::Button*>(&item.widget)) {
      button->set_relief(Gtk::RELIEF_NONE);
      button->set_focus_on_click(false);
      button->set_use_underline(false);
      button->set_has_tooltip(false);
    }
    ToolBar1.AppendItem(item.widget, item.width, item.separator);
  }
  ToolButton2.set_sensitive(false);
  ToolButton3.set_sensitive(true);
}

void TForm1::BuildMenu() {
  MainMenu1.set_name("MainMenu1");
  struct Entry {
    Gtk::MenuItem& item;
    const char* name;
  };
  const Entry entries[] = {{N1, "N1"},   {N3, "N3"}, {N4, "N4"}, {N18, "N18"}, {N6, "N6"},  {N16, "N16"},
                           {N14, "N14"}, {N7, "N7"}, {N8, "N8"}, {N10, "N10"}, {N12, "N12"}};
  for (const Entry& entry : entries) {
    entry.item.set_name(entry.name);
    entry.item.set_use_underline(false);
  }
  // The drop-down menus are windows of their own: the class lets them take the window's font.
  for (Gtk::Menu* menu : {&menu_options_, &menu_view_, &menu_help_})
    menu->get_style_context()->add_class("tivora-main-menu");
  menu_options_.append(N3);
  menu_options_.append(N4);
  menu_options_.append(N18);
  menu_view_.append(N16);
  menu_view_.append(N14);
  menu_help_.append(N8);
  menu_help_.append(N10);
  menu_help_.append(N12);
  N1.set_submenu(menu_options_);
  N6.set_submenu(menu_view_);
  N7.set_submenu(menu_help_);
  MainMenu1.append(N1);
  MainMenu1.append(N6);
  MainMenu1.append(N7);

  // Ctrl+F1 is only shown: the system-wide grab takes the key before any window sees it.
  if (auto* label = dynamic_cast<Gtk::AccelLabel*>(N16.get_child()))
    label->set_accel(GDK_KEY_F1, Gdk::CONTROL_MASK);
  N14.add_accelerator("activate", accel_group_, GDK_KEY_F3, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
  N14.set_active(true);
}

void TForm1::WireSignals() {
  ToolButton1.signal_clicked().connect([this] { ToolButton1Click(&ToolButton1); });
  ToolButton2.signal_clicked().connect([this] { ToolButton2Click(&ToolButton2); });
  ToolButton3.signal_clicked().connect([this] { ToolButton3Click(&ToolButton3); });
  ToolButton5.signal_clicked().connect([this] { ToolButton5Click(&ToolButton5); });
  ToolButton6.signal_clicked().connect([this] { ToolButton6Click(&ToolButton6); });
  ToolButton7.signal_clicked().connect([this] { ToolButton7Click(&ToolButton7); });
  ToolButton8.signal_clicked().connect([this] { ToolButton8Click(&ToolButton8); });
  ToolButton12.signal_clicked().connect([this] { ToolButton12Click(&ToolButton12); });
  N3.signal_activate().connect([this] { N3Click(&N3); });
  N4.signal_activate().connect([this] { N4Click(&N4); });
  N8.signal_activate().connect([this] { N8Click(&N8); });
  N10.signal_activate().connect([this] { N10Click(&N10); });
  N12.signal_activate().connect([this] { N12Click(&N12); });
  N14.signal_activate().connect([this] { N14Click(&N14); });
  N18.signal_activate().connect([this] { N18Click(&N18); });
  WebBrowser1.signal_command_state_change().connect([this](int command, std::uint16_t enable) {
    WebBrowser1CommandStateChange(&WebBrowser1.widget(), command, enable);
  });
  if (services_.hotkey)
    services_.hotkey->signal_hotkey().connect([this](platform::TMessage& message) { WMHotKey(message); });
  // Every close of the window itself (title bar, Alt+F4, the window manager) is a close request.
  signal_delete_event().connect([this](GdkEventAny*) {
    Close();
    return true;
  });
}

// ---- Start-up and the end ----

void TForm1::FormCreate(Gtk::Widget*) {
  // 1. The boss key.
  if (services_.hotkey) HotKeyId = services_.hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  BossKeyVisible = true;

  // 2. The portal must answer before its home page is requested.
  if (services_.probe && !services_.probe->IsReachable(services_.home_page_url)) {
    services_.dialogs->Notice("网络连接失败！");
    return;
  }

  // 3. The home page.
  WebBrowser1.Navigate(services_.home_page_url);
}

void TForm1::Close() {
  // A request that arrives while the question is open is the same request.
  if (asking_close_) return;
  TCloseAction action = caHide;
  asking_close_ = true;
  try {
    FormClose(this, action);
  } catch (...) {
    asking_close_ = false;
    throw;
  }
  asking_close_ = false;
  if (action != caNone && services_.terminate) services_.terminate();
}

void TForm1::FormClose(Gtk::Widget*, TCloseAction& Action) {
  if (!services_.dialogs->AskYesNo(this, "确认要退出程序吗？", "系统提示", app::DialogIcon::Question))
    Action = caNone;
}

void TForm1::FormDestroy(Gtk::Widget*) {
  if (services_.hotkey) services_.hotkey->Unregister(HotKeyId);
}

void TForm1::N18Click(Gtk::Widget*) { Close(); }
void TForm1::ToolButton12Click(Gtk::Widget*) { Close(); }

// ---- Portal navigation ----

void TForm1::ToolButton1Click(Gtk::Widget*) { WebBrowser1.Navigate(services_.home_page_url); }

void TForm1::ToolButton2Click(Gtk::Widget*) {
  try {
    WebBrowser1.GoBack();
  } catch (...) {
    // Nothing behind: the button simply does nothing.
  }
}

void TForm1::ToolButton3Click(Gtk::Widget*) { WebBrowser1.GoForward(); }
void TForm1::ToolButton5Click(Gtk::Widget*) { WebBrowser1.Stop(); }
void TForm1::ToolButton6Click(Gtk::Widget*) { WebBrowser1.Refresh(); }

void TForm1::WebBrowser1CommandStateChange(Gtk::Widget*, int Command, std::uint16_t Enable) {
  const browser::NavigationButtons now{ToolButton2.get_sensitive(), ToolButton3.get_sensitive()};
  const browser::NavigationButtons next = browser::ApplyCommandState(now, Command, Enable);
  ToolButton2.set_sensitive(next.back);
  ToolButton3.set_sensitive(next.forward);
}

// ---- Connectivity check ----

void TForm1::N4Click(Gtk::Widget*) {
  const bool reachable = !services_.probe || services_.probe->IsReachable(services_.home_page_url);
  services_.dialogs->Notice(reachable ? "网络连接成功！" : "连接失败，请检查你的网络！");
}

// ---- Launches ----

void TForm1::ToolButton7Click(Gtk::Widget*) {
  if (services_.dialogs->AskYesNo(this, "确定要升级吗？", "提示", app::DialogIcon::None) &&
      services_.launcher)
    services_.launcher->Open("/update.exe");
}

void TForm1::ToolButton8Click(Gtk::Widget*) {
  if (services_.launcher) services_.launcher->Open(services_.maker_site_url);
}

void TForm1::N3Click(Gtk::Widget* Sender) { ToolButton7Click(Sender); }
void TForm1::N8Click(Gtk::Widget* Sender) { ToolButton8Click(Sender); }

void TForm1::N10Click(Gtk::Widget*) {
  if (services_.launcher) services_.launcher->Open("readme.txt");
}

// ---- About ----

void TForm1::N12Click(Gtk::Widget*) {
  // Shows the one dialog, or brings it to the front and activates it when it is already shown.
  if (Form3) Form3->present();
}

// ---- Boss key, toolbar switch, layering ----

void TForm1::WMHotKey(platform::TMessage& Message) {
  const auto key = static_cast<std::uint32_t>(Message.LParam);
  if ((key & 0xFFFF) != platform::MOD_CONTROL || (key >> 16) != platform::VK_F1) return;
  if (BossKeyVisible) {
    // Withdrawing loses the minimised state, so it is remembered for the way back.
    const auto window = get_window();
    restore_on_show_ = window && (window->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
    // A film must not go on playing aloud behind the boss key.
    muted_before_hide_ = WebBrowser1.IsMuted();
    WebBrowser1.SetMuted(true);
    hidden_in_full_screen_ = full_screen_;
    // Unmapped, the window also leaves the window manager's client list, hence the taskbar.
    hide();
  } else {
    if (form_style_ == fsStayOnTop) {
      // The window manager forgets a withdrawn window's stacking, and may still be letting go of
      // it (wiping its state) when it is shown again: hand the state over with the window, and
      // once more when the window manager has taken it back.
      set_keep_above(true);
      keep_above_on_map_.disconnect();
      keep_above_on_map_ = signal_map_event().connect([this](GdkEventAny*) {
        keep_above_on_map_.disconnect();
        if (form_style_ == fsStayOnTop) set_keep_above(true);
        return false;
      });
    }
    if (hidden_in_full_screen_) ComeBackFromFullScreen();
    show();
    WebBrowser1.SetMuted(muted_before_hide_);
    if (restore_on_show_) deiconify();
    // Restoring activates too. The hotkey press is this program's latest user time, so the
    // window manager lets the window take the focus from the one the user was in.
    present();
    restore_on_show_ = false;
  }
  BossKeyVisible = !BossKeyVisible;
}

void TForm1::N14Click(Gtk::Widget*) {
  // The check item flips its own mark before this runs, and set_active() activates it again:
  // the toolbar decides, and the mark is brought in line without running this twice.
  if (syncing_toolbar_mark_) return;
  const bool show_toolbar = !ToolBar1.get_visible();
  ToolBar1.set_visible(show_toolbar);
  if (N14.get_active() != show_toolbar) {
    syncing_toolbar_mark_ = true;
    N14.set_active(show_toolbar);
    syncing_toolbar_mark_ = false;
  }
}

void TForm1::N22Click(Gtk::Widget*) {
  if (form_style_ == fsStayOnTop) return;
  set_keep_above(true);
  form_style_ = fsStayOnTop;
}

void TForm1::N11Click(Gtk::Widget*) {
  if (form_style_ == fsNormal) return;
  set_keep_above(false);
  form_style_ = fsNormal;
}

// ---- Language packs ----

namespace {

std::filesystem::path ProgramFolderOr(const std::filesystem::path& given) {
  return given.empty() ? platform::ProgramFolder() : given;
}

}  // namespace

std::unique_ptr<std::vector<std::string>> TForm1::SearchLanguagePack() {
  return std::make_unique<std::vector<std::string>>(
      platform::ListLanguagePacks(ProgramFolderOr(services_.program_folder) / "languages"));
}

void TForm1::SetActiveLanguage(const std::string& name) {
  const platform::ProfileFile pack(
      platform::LanguagePackFile(ProgramFolderOr(services_.program_folder), name));
  widgets::ApplyTexts(Components(), [&pack](const std::string& key, const std::string& current) {
    return pack.ReadString("Translations", key, current);
  });
}

std::vector<widgets::Component> TForm1::Components() {
  using K = widgets::ComponentKind;
  return {
      {"WebBrowser1", K::Other, &WebBrowser1.widget()},
      {"ToolBar1", K::Other, &ToolBar1},
      {"ToolButton1", K::Other, &ToolButton1},
      {"ToolButton9", K::Other, &ToolButton9},
      {"ToolButton2", K::Other, &ToolButton2},
      {"ToolButton3", K::Other, &ToolButton3},
      {"ToolButton10", K::Other, &ToolButton10},
      {"ToolButton5", K::Other, &ToolButton5},
      {"ToolButton6", K::Other, &ToolButton6},
      {"ToolButton11", K::Other, &ToolButton11},
      {"ToolButton7", K::Other, &ToolButton7},
      {"ToolButton8", K::Other, &ToolButton8},
      {"ToolButton13", K::Other, &ToolButton13},
      {"ToolButton4", K::Other, &ToolButton4},
      {"ToolButton12", K::Other, &ToolButton12},
      {"MainMenu1", K::Other, &MainMenu1},
      {"N1", K::MenuItem, &N1},
      {"N3", K::MenuItem, &N3},
      {"N4", K::MenuItem, &N4},
      {"N18", K::MenuItem, &N18},
      {"N6", K::MenuItem, &N6},
      {"N16", K::MenuItem, &N16},
      {"N14", K::MenuItem, &N14},
      {"N7", K::MenuItem, &N7},
      {"N8", K::MenuItem, &N8},
      {"N10", K::MenuItem, &N10},
      {"N12", K::MenuItem, &N12},
      // Non-visual: nothing on screen stands for them.
      {"ImageList1", K::Other, nullptr},
      {"XPManifest1", K::Other, nullptr},
      {"SkinData1", K::Other, nullptr},
      {"SkinCaption1", K::Other, nullptr},
  };
}

// ---- Watching: full screen, new windows, zoom, load progress, a hung page ----

void TForm1::BuildWatching() {
  BrowserArea.set_name("BrowserArea");
  BrowserArea.add(WebBrowser1.widget());

  // A thin line along the top edge, over the page: the layout does not move while a page loads.
  LoadProgress.set_name("LoadProgress");
  LoadProgress.set_valign(Gtk::ALIGN_START);
  LoadProgress.set_halign(Gtk::ALIGN_FILL);
  LoadProgress.set_no_show_all(true);
  auto line_style = Gtk::CssProvider::create();
  line_style->load_from_data(
      "progressbar trough, progressbar progress { min-height: 3px; border: none; border-radius: 0; }"
      "progressbar trough { background: transparent; }"
      "progressbar progress { background: #3584e4; }");
  LoadProgress.get_style_context()->add_provider(line_style, GTK_STYLE_PROVIDER_PRIORITY_USER);
  BrowserArea.add_overlay(LoadProgress);
  BrowserArea.set_overlay_pass_through(LoadProgress, true);

  // The notice for a page whose process has stopped answering; the toolbar still works around it.
  HungNotice.set_name("HungNotice");
  HungNotice.set_halign(Gtk::ALIGN_CENTER);
  HungNotice.set_valign(Gtk::ALIGN_CENTER);
  HungNotice.set_no_show_all(true);
  HungNotice.set_border_width(16);
  auto notice_style = Gtk::CssProvider::create();
  notice_style->load_from_data("box { background: #ffffff; border: 1px solid #a0a0a0; }");
  HungNotice.get_style_context()->add_provider(notice_style, GTK_STYLE_PROVIDER_PRIORITY_USER);
  HungTitle.set_markup("<b>页面没有响应</b>");
  HungText.set_text("这个页面已经停止响应，请点击“刷新”重新载入。");
  HungRefresh.set_label("刷新");
  HungRefresh.set_halign(Gtk::ALIGN_CENTER);
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{&HungTitle, &HungText, &HungRefresh}) {
    HungNotice.pack_start(*part, Gtk::PACK_SHRINK);
    part->show();
  }
  BrowserArea.add_overlay(HungNotice);
}

void TForm1::WireWatching() {
  WebBrowser1.signal_full_screen().connect([this](bool entering) { WebBrowser1FullScreen(entering); });
  WebBrowser1.signal_new_window().connect(
      [this](const std::string& url, bool user_gesture) { WebBrowser1NewWindow(url, user_gesture); });
  WebBrowser1.signal_progress().connect(
      [this](bool loading, double fraction) { WebBrowser1Progress(loading, fraction); });
  WebBrowser1.signal_responsive().connect([this](bool responsive) { WebBrowser1Responsive(responsive); });
  HungRefresh.signal_clicked().connect([this] { ToolButton6Click(&HungRefresh); });
  // Before the focused web view sees the keys, so that they work wherever the focus is.
  signal_key_press_event().connect([this](GdkEventKey* event) { return WatchKeyPress(event); }, false);
}

void TForm1::WebBrowser1FullScreen(bool Entering) {
  // Full screen ended by the boss key's hiding stays in the layout for the way back.
  if (!Entering && hidden_in_full_screen_ && !get_visible()) return;
  if (Entering == full_screen_) return;
  full_screen_ = Entering;
  if (Entering) {
    int x = 0, y = 0, width = 0, height = 0;
    get_position(x, y);
    get_size(width, height);
    before_full_screen_ = Gdk::Rectangle(x, y, width, height);
  }
  MainMenu1.set_visible(!Entering);
  // Back out of full screen, the toolbar is as its switch says.
  ToolBar1.set_visible(!Entering && N14.get_active());
  if (Entering)
    fullscreen();
  else
    unfullscreen();
}

void TForm1::ComeBackFromFullScreen() {
  // WebKit ends a page's full screen when the window is withdrawn. The window comes back at its
  // place and size from before, for the window manager to remember for the way out, then goes full
  // screen again with what the page had there.
  hidden_in_full_screen_ = false;
  unfullscreen();
  resize(before_full_screen_.get_width(), before_full_screen_.get_height());
  move(before_full_screen_.get_x(), before_full_screen_.get_y());
  full_screen_on_map_.disconnect();
  full_screen_on_map_ = signal_map_event().connect([this](GdkEventAny*) {
    full_screen_on_map_.disconnect();
    if (!full_screen_) return false;
    fullscreen();
    WebBrowser1.ResumeFullScreen();
    return false;
  });
}

void TForm1::WebBrowser1NewWindow(const std::string& Url, bool UserGesture) {
  switch (browser::DecideNewWindow(Url, services_.home_page_url, UserGesture)) {
    case browser::NewWindowTarget::MainView:
      WebBrowser1.Navigate(Url);
      break;
    case browser::NewWindowTarget::DesktopBrowser:
      if (services_.launcher) services_.launcher->Open(Url);
      break;
    case browser::NewWindowTarget::Refused:
      break;
  }
}

void TForm1::WebBrowser1Progress(bool Loading, double Fraction) {
  LoadProgress.set_fraction(Fraction);
  LoadProgress.set_visible(Loading);
}

void TForm1::WebBrowser1Responsive(bool Responsive) { HungNotice.set_visible(!Responsive); }

bool TForm1::WatchKeyPress(GdkEventKey* Event) {
  const guint modifiers = Event->state & gtk_accelerator_get_default_mod_mask();
  if (full_screen_ && modifiers == 0 && (Event->keyval == GDK_KEY_Escape || Event->keyval == GDK_KEY_F11)) {
    // The window comes back at once, even if the page does not answer.
    WebBrowser1.LeaveFullScreen();
    WebBrowser1FullScreen(false);
    return true;
  }
  // Shift is part of typing "+" on most keyboards.
  if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return false;
  switch (Event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      WebBrowser1.SetZoomLevel(browser::NextZoomLevel(WebBrowser1.ZoomLevel(), +1));
      return true;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      WebBrowser1.SetZoomLevel(browser::NextZoomLevel(WebBrowser1.ZoomLevel(), -1));
      return true;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      WebBrowser1.SetZoomLevel(1.0);
      return true;
    default:
      return false;
  }
}
