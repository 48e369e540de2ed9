#include "Unit1.h"

#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/cssprovider.h>

#include "Unit3.h"
#include "app/input_hold.h"
#include "app/resources.h"
#include "browser/new_window.h"
#include "browser/zoom.h"
#include "platform/language_packs.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "widgets/picture.h"
#include "widgets/window_keys.h"

TForm1* Form1 = nullptr;
bool BossKeyVisible = false;

TForm1::TForm1(TForm1Services services)
    : WebBrowser1(*services.browser),
      ToolButton9(Gtk::ORIENTATION_VERTICAL),
      ToolButton10(Gtk::ORIENTATION_VERTICAL),
      ToolButton11(Gtk::ORIENTATION_VERTICAL),
      ToolButton13(Gtk::ORIENTATION_VERTICAL),
      ToolButton4(Gtk::ORIENTATION_VERTICAL),
      services_(std::move(services)) {
  // Handlers of the creation reach the window through Form1, so it is set before anything runs.
  Form1 = this;
  try {
    set_name("Form1");
    set_title("Tivora-万能电影电视软件");
    // No component takes drops; the toolkit makes a window a drop site of its own accord.
    drag_dest_unset();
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
    WireDownloads();
    WireScreenAwake();
    WireLoadFailure();
    WireSmallWindow();
    cast_ = std::make_unique<casting::CastControl>(*this, BrowserArea, WebBrowser1, services_.cast);
    WebBrowser1.signal_cast_asked().connect([this] { cast_->Ask(); });
    cast_->casting_changed = [this](bool casting) {
      Present(casting ? widgets::PresentationEvent::CastBegan : widgets::PresentationEvent::CastEnded);
    };
  } catch (...) {
    // A window that was never built must not be reachable through Form1.
    Form1 = nullptr;
    throw;
  }

  try {
    FormCreate(this);
  } catch (...) {
    // Reported like any other handler's failure; the start-up goes on.
    Glib::exception_handlers_invoke();
  }
}

TForm1::~TForm1() {
  page_exit_wait_.disconnect();
  on_map_connection_.disconnect();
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

std::vector<TForm1::ComponentEntry> TForm1::MakeDescription() {
  using K = widgets::ComponentKind;
  // Toolbar captions keep their trailing blanks: they are part of the buttons' look.
  return {
      {"WebBrowser1", K::Other, &WebBrowser1.widget()},
      {"ToolBar1", K::Other, &ToolBar1},
      {"ToolButton1", K::Other, &ToolButton1, "主页 ", 0, 61, false, {}, {}, &TForm1::ToolButton1Click},
      {"ToolButton9", K::Other, &ToolButton9, {}, -1, 8, true},
      {"ToolButton2", K::Other, &ToolButton2, "后退", 1, 55, false, {}, {}, &TForm1::ToolButton2Click},
      {"ToolButton3", K::Other, &ToolButton3, "前进", 2, 55, false, {}, {}, &TForm1::ToolButton3Click},
      {"ToolButton10", K::Other, &ToolButton10, {}, -1, 8, true},
      {"ToolButton5", K::Other, &ToolButton5, "停止", 3, 55, false, {}, {}, &TForm1::ToolButton5Click},
      // Picture 4 belongs to no button.
      {"ToolButton6", K::Other, &ToolButton6, "刷新", 5, 55, false, {}, {}, &TForm1::ToolButton6Click},
      {"ToolButton11", K::Other, &ToolButton11, {}, -1, 8, true},
      {"ToolButton7",
       K::Other,
       &ToolButton7,
       "在线升级     ",
       6,
       109,
       false,
       {},
       {},
       &TForm1::ToolButton7Click},
      {"ToolButton8",
       K::Other,
       &ToolButton8,
       "官方网站      ",
       7,
       111,
       false,
       {},
       {},
       &TForm1::ToolButton8Click},
      {"ToolButton13", K::Other, &ToolButton13, {}, -1, 8, true},
      {"ToolButton4", K::Other, &ToolButton4, {}, -1, 1, true},
      {"ToolButton12", K::Other, &ToolButton12, "关闭", 8, 55, false, {}, {}, &TForm1::ToolButton12Click},
      {"MainMenu1", K::Other, &MainMenu1},
      {"N1", K::MenuItem, &N1, "选项", -1, 0, false, nullptr, &menu_options_},
      {"N3", K::MenuItem, &N3, "下载最新版", -1, 0, false, &menu_options_, {}, &TForm1::N3Click},
      {"N4", K::MenuItem, &N4, "网络连接测试", -1, 0, false, &menu_options_, {}, &TForm1::N4Click},
      {"N18", K::MenuItem, &N18, "退出", -1, 0, false, &menu_options_, {}, &TForm1::N18Click},
      {"N6", K::MenuItem, &N6, "显示", -1, 0, false, nullptr, &menu_view_},
      {"N16", K::MenuItem, &N16, "老板键", -1, 0, false, &menu_view_, {}, nullptr, GDK_KEY_F1, false},
      {"N14",
       K::MenuItem,
       &N14,
       "显示按钮",
       -1,
       0,
       false,
       &menu_view_,
       {},
       &TForm1::N14Click,
       GDK_KEY_F3,
       true},
      {"N7", K::MenuItem, &N7, "帮助", -1, 0, false, nullptr, &menu_help_},
      {"N8", K::MenuItem, &N8, "官方网站", -1, 0, false, &menu_help_, {}, &TForm1::N8Click},
      {"N10", K::MenuItem, &N10, "软件说明", -1, 0, false, &menu_help_, {}, &TForm1::N10Click},
      {"N12", K::MenuItem, &N12, "关于我们", -1, 0, false, &menu_help_, {}, &TForm1::N12Click},
      // Non-visual: nothing on screen stands for them.
      {"ImageList1", K::Other, nullptr},
      {"XPManifest1", K::Other, nullptr},
      {"SkinData1", K::Other, nullptr},
      {"SkinCaption1", K::Other, nullptr},
  };
}

void TForm1::BuildToolBar() {
  ToolBar1.set_name("ToolBar1");
  const auto pictures = app::ToolbarPictures();
  for (const ComponentEntry& entry : description_) {
    if (entry.toolbar_width == 0) continue;
    entry.widget->set_name(entry.name);
    if (auto* button = dynamic_cast<Gtk::Button*>(entry.widget)) {
      button->set_label(entry.caption);
      // Greyed by the picture itself while the button is disabled.
      button->set_image(*Gtk::manage(new widgets::StatePicture(pictures.at(entry.picture))));
      button->set_image_position(Gtk::POS_LEFT);
      button->set_always_show_image(true);
      button->set_relief(Gtk::RELIEF_NONE);
      // The keyboard belongs to the page: a Space meant for the film must never press a button.
      // Screen readers still find the buttons by their names and press them.
      button->set_can_focus(false);
      button->set_focus_on_click(false);
      button->set_use_underline(false);
      button->set_has_tooltip(false);
    }
    ToolBar1.AppendItem(*entry.widget, entry.toolbar_width, entry.separator);
  }
  ToolButton2.set_sensitive(false);
  ToolButton3.set_sensitive(true);
}

void TForm1::BuildMenu() {
  MainMenu1.set_name("MainMenu1");
  // The drop-down menus are windows of their own: the class lets them take the window's font.
  for (Gtk::Menu* menu : {&menu_options_, &menu_view_, &menu_help_})
    menu->get_style_context()->add_class("tivora-main-menu");
  for (const ComponentEntry& entry : description_) {
    auto* item =
        entry.kind == widgets::ComponentKind::MenuItem ? dynamic_cast<Gtk::MenuItem*>(entry.widget) : nullptr;
    if (!item) continue;
    item->set_name(entry.name);
    item->set_label(entry.caption);
    item->set_use_underline(false);
    if (entry.submenu) item->set_submenu(*entry.submenu);
    if (entry.parent)
      entry.parent->append(*item);
    else
      MainMenu1.append(*item);
    if (entry.shortcut && entry.shortcut_works) {
      item->add_accelerator("activate", accel_group_, entry.shortcut, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
    } else if (entry.shortcut) {
      if (auto* label = dynamic_cast<Gtk::AccelLabel*>(item->get_child()))
        label->set_accel(entry.shortcut, Gdk::CONTROL_MASK);
    }
  }
  N14.set_active(true);
}

void TForm1::WireSignals() {
  for (const ComponentEntry& entry : description_) {
    if (!entry.click) continue;
    const auto click = entry.click;
    Gtk::Widget* sender = entry.widget;
    // After every command the keys go to the page again.
    const auto command = [this, click, sender] {
      (this->*click)(sender);
      FocusPage();
    };
    if (auto* button = dynamic_cast<Gtk::Button*>(sender))
      button->signal_clicked().connect(command);
    else if (auto* item = dynamic_cast<Gtk::MenuItem*>(sender))
      item->signal_activate().connect(command);
  }
  WebBrowser1.signal_command_state_change().connect([this](int command, std::uint16_t enable) {
    WebBrowser1CommandStateChange(&WebBrowser1.widget(), command, enable);
  });
  if (services_.hotkey)
    services_.hotkey->signal_hotkey().connect([this](platform::TMessage& message) { WMHotKey(message); });
  signal_show().connect([this] {
    shown_once_ = true;
    FocusPage();
  });
  WebBrowser1.signal_full_screen().connect([this](bool entering) { WebBrowser1FullScreen(entering); });
  WebBrowser1.signal_page_gone().connect([this](bool crashed) {
    Present(crashed ? widgets::PresentationEvent::Crashed : widgets::PresentationEvent::Navigated);
  });
  WebBrowser1.signal_new_window().connect(
      [this](const std::string& url, bool user_gesture) { WebBrowser1NewWindow(url, user_gesture); });
  WebBrowser1.signal_progress().connect(
      [this](bool loading, double fraction) { WebBrowser1Progress(loading, fraction); });
  WebBrowser1.signal_responsive().connect([this](bool responsive) { WebBrowser1Responsive(responsive); });
  HungRefresh.signal_clicked().connect([this] {
    ToolButton6Click(&HungRefresh);
    FocusPage();
  });
  // Before the focused web view sees the keys, so that they work wherever the focus is.
  signal_key_press_event().connect([this](GdkEventKey* event) { return WindowKeyPress(event); }, false);
  // Every close of the window itself (title bar, Alt+F4, the window manager) is a close request; the
  // small window's close button gives the window back instead.
  signal_delete_event().connect([this](GdkEventAny*) {
    Present(widgets::PresentationEvent::FrameClosed);
    return true;
  });
}

// ---- Start-up and the end ----

void TForm1::FormCreate(Gtk::Widget*) {
  // 1. The boss key.
  if (services_.hotkey) HotKeyId = services_.hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  BossKeyVisible = true;

  // 2. The portal must answer before its home page is requested.
  if (!IsReachable()) {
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
  services_.dialogs->Notice(IsReachable() ? "网络连接成功！" : "连接失败，请检查你的网络！");
}

bool TForm1::IsReachable() {
  if (!services_.probe) return true;
  // The test answers like a blocking call: nothing else can be started until it has.
  app::InputHold hold;
  return services_.probe->IsReachable(services_.home_page_url);
}

void TForm1::AbandonWaits() {
  if (services_.probe) services_.probe->Cancel();
  if (awake_) awake_->Release();
  // The TV's film ends with the program.
  if (cast_) cast_->EndNow();
  // A download cut short leaves nothing behind, and no question stays open.
  if (services_.save_question) services_.save_question->CloseAll();
  WebBrowser1.CancelAllDownloads();
  WebBrowser1.EndStuckPage();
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
  if (services_.launcher) services_.launcher->OpenDocument("readme.txt");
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
  // Before the window is first shown (the start-up test, its notice) a press has nothing to hide,
  // and acting on it would leave the flag saying hidden for a window that start-up then shows.
  if (!shown_once_) return;
  Present(widgets::PresentationEvent::BossKey);
  BossKeyVisible = !presentation_.hidden;
  if (BossKeyVisible) AskDownloadQuestionsAgain();
}

void TForm1::FocusPage() {
  // Only within this window: another window the command opened (the About dialog) stays active.
  if (WebBrowser1.widget().get_toplevel() == this) WebBrowser1.widget().grab_focus();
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
  std::vector<widgets::Component> components;
  for (const ComponentEntry& entry : description_)
    components.push_back({entry.name, entry.kind, entry.widget});
  return components;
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

void TForm1::WebBrowser1FullScreen(bool Entering) {
  Present(Entering ? widgets::PresentationEvent::PageEnteredFullScreen
                   : widgets::PresentationEvent::PageExited);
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

bool TForm1::WindowKeyPress(GdkEventKey* Event) {
  using widgets::WindowKey;
  switch (widgets::ReadWindowKey(Event->keyval, Event->state & gtk_accelerator_get_default_mod_mask())) {
    case WindowKey::Escape:
      return Present(widgets::PresentationEvent::Escape);
    case WindowKey::F11:
      return Present(widgets::PresentationEvent::F11);
    case WindowKey::SmallWindow:
      return Present(widgets::PresentationEvent::SmallWindowKey);
    // "刷新" wherever the focus is, as in any browser.
    case WindowKey::Refresh:
      ToolButton6Click(&ToolButton6);
      return true;
    case WindowKey::ZoomIn:
      WebBrowser1.SetZoomLevel(browser::NextZoomLevel(WebBrowser1.ZoomLevel(), +1));
      return true;
    case WindowKey::ZoomOut:
      WebBrowser1.SetZoomLevel(browser::NextZoomLevel(WebBrowser1.ZoomLevel(), -1));
      return true;
    case WindowKey::ZoomReset:
      WebBrowser1.SetZoomLevel(1.0);
      return true;
    case WindowKey::None:
      break;
  }
  return false;
}

// ---- The screen kept awake ----

void TForm1::WireScreenAwake() {
  if (!services_.idle_inhibitor) return;
  awake_ = std::make_unique<platform::AwakeKeeper>(*services_.idle_inhibitor, *this);
  WebBrowser1.signal_playing_audio().connect([this](bool playing) { awake_->SetPlayingAudio(playing); });
  small_frame_.signal_shown_window().connect([this](Gtk::Window& window) { awake_->Follow(window); });
}

// ---- Downloads the user asked for ----

void TForm1::WireDownloads() {
  BrowserArea.add_overlay(DownloadNotice1);
  WebBrowser1.signal_download_offer().connect(
      [this](int id, const std::string& name) { WebBrowser1DownloadOffer(id, name); });
  WebBrowser1.signal_download_progress().connect(
      [this](int id, std::uint64_t received, std::uint64_t expected) {
        DownloadNotice1.Progress(id, received, expected);
      });
  WebBrowser1.signal_download_end().connect(
      [this](int id, const browser::DownloadEnding& ending) { WebBrowser1DownloadEnd(id, ending); });
  DownloadNotice1.signal_cancel().connect([this](int id) { WebBrowser1.CancelDownload(id); });
}

void TForm1::WebBrowser1DownloadOffer(int Id, const std::string& Name) {
  if (!services_.save_question) {
    WebBrowser1.CancelDownload(Id);
    return;
  }
  // Hidden by the boss key: the question waits for the window.
  if (shown_once_ && !BossKeyVisible) {
    withdrawn_questions_.emplace_back(Id, Name);
    return;
  }
  open_download_questions_[Id] = Name;
  services_.save_question->Ask(this, Name, [this, Id, Name](const std::filesystem::path& file) {
    open_download_questions_.erase(Id);
    if (withdrawing_questions_) {
      withdrawn_questions_.emplace_back(Id, Name);
      return;
    }
    if (file.empty()) {
      WebBrowser1.CancelDownload(Id);
      return;
    }
    DownloadNotice1.Begin(Id, file.filename().string());
    WebBrowser1.SaveDownload(Id, file);
  });
}

void TForm1::WebBrowser1DownloadEnd(int Id, const browser::DownloadEnding& Ending) {
  // A question held back by the boss key is not asked for a download that has ended meanwhile.
  std::erase_if(withdrawn_questions_, [Id](const auto& question) { return question.first == Id; });
  switch (Ending.result) {
    case browser::DownloadResult::Saved:
      DownloadNotice1.Saved(Id, Ending.file);
      break;
    case browser::DownloadResult::Failed:
      DownloadNotice1.Failed(Id, Ending.file, Ending.reason, Ending.kept);
      break;
    case browser::DownloadResult::Cancelled:
      DownloadNotice1.Cancelled(Id);
      break;
  }
}

void TForm1::WithdrawDownloadQuestions() {
  if (!services_.save_question || open_download_questions_.empty()) return;
  withdrawing_questions_ = true;
  services_.save_question->CloseAll();
  withdrawing_questions_ = false;
}

void TForm1::AskDownloadQuestionsAgain() {
  for (const auto& [id, name] : std::exchange(withdrawn_questions_, {})) WebBrowser1DownloadOffer(id, name);
}

// ---- A page that could not be loaded ----

void TForm1::WireLoadFailure() {
  // A failed page is tried again only while someone can see it.
  const auto tell = [this](bool visible) {
    const auto window = get_window();
    WebBrowser1.SetShown(visible && !(window && (window->get_state() & Gdk::WINDOW_STATE_ICONIFIED)));
  };
  signal_show().connect([tell] { tell(true); });
  signal_hide().connect([tell] { tell(false); });
  signal_window_state_event().connect([this, tell](GdkEventWindowState*) {
    tell(get_visible());
    return false;
  });
  tell(get_visible());
}

// ---- Small window: the film above the other windows, with its player's own controls ----

void TForm1::WireSmallWindow() {
  WebBrowser1.signal_small_window().connect(
      [this](bool entering, double aspect) { WebBrowser1SmallWindow(entering, aspect); });
  WebBrowser1.signal_small_window_asked().connect([this] { SmallWindowClick(&WebBrowser1.widget()); });
}

void TForm1::SmallWindowClick(Gtk::Widget*) { Present(widgets::PresentationEvent::SmallWindowKey); }

void TForm1::WebBrowser1SmallWindow(bool Entering, double Aspect) {
  if (Entering) small_aspect_ = Aspect;
  Present(Entering ? widgets::PresentationEvent::PageEnteredSmall : widgets::PresentationEvent::PageExited);
}

// ---- The presentation: normal, full screen or small, shown or hidden ----

bool TForm1::Present(widgets::PresentationEvent event) {
  const widgets::Presentation before = presentation_;
  const widgets::PresentationStep step = widgets::Next(before, event);
  // Set first: an action may make WebKit tell of a change at once (a withdrawn window ends the
  // page's full screen), and that is judged against the state the action belongs to.
  presentation_ = step.next;
  for (const widgets::PresentationAction action : step.actions) Carry(action, before);
  return step.handled;
}

void TForm1::WhenMapped(std::function<void()> step) {
  // The toolkit counts a window as mapped once it has asked for it; the page and the window manager
  // see it only at the map event.
  if (get_mapped() && !awaiting_map_) {
    step();
    return;
  }
  on_map_.push_back(std::move(step));
  if (on_map_connection_.connected()) return;
  on_map_connection_ = signal_map_event().connect([this](GdkEventAny*) {
    on_map_connection_.disconnect();
    awaiting_map_ = false;
    for (auto& pending : std::exchange(on_map_, {})) pending();
    return false;
  });
}

void TForm1::Carry(widgets::PresentationAction action, const widgets::Presentation& before) {
  using A = widgets::PresentationAction;
  switch (action) {
    case A::AskForSmall:
      WebBrowser1.EnterSmallWindow();
      break;
    case A::NotePlace:
      if (small_frame_.IsSmall()) {
        const widgets::Place place = small_frame_.Before();
        before_full_screen_ = Gdk::Rectangle(place.x, place.y, place.width, place.height);
      } else {
        int x = 0, y = 0, width = 0, height = 0;
        get_position(x, y);
        get_size(width, height);
        before_full_screen_ = Gdk::Rectangle(x, y, width, height);
      }
      break;
    case A::EnterWindowFullScreen:
      MainMenu1.set_visible(false);
      ToolBar1.set_visible(false);
      fullscreen();
      break;
    case A::LeaveWindowFullScreen:
      unfullscreen();
      // Behind the boss key, the window comes back at its place from before.
      if (!get_mapped()) normal_place_ = before_full_screen_;
      MainMenu1.set_visible(true);
      // Back out of full screen, the toolbar is as its switch says.
      ToolBar1.set_visible(N14.get_active());
      FocusPage();
      break;
    case A::ExitPageFullScreen:
      WebBrowser1.LeaveFullScreen();
      break;
    case A::Shrink:
      on_top_before_small_ = form_style_ == fsStayOnTop;
      MainMenu1.set_visible(false);
      ToolBar1.set_visible(false);
      small_frame_.Shrink(small_aspect_);
      N22Click(this);
      FocusPage();
      break;
    case A::Unshrink:
      if (!get_mapped()) {
        const widgets::Place place = small_frame_.Before();
        normal_place_ = Gdk::Rectangle(place.x, place.y, place.width, place.height);
      }
      small_frame_.Restore();
      MainMenu1.set_visible(true);
      ToolBar1.set_visible(N14.get_active());
      if (!on_top_before_small_) N11Click(this);
      FocusPage();
      break;
    case A::ExitPageSmall:
      WebBrowser1.LeaveSmallWindow();
      break;
    case A::Hide: {
      // Withdrawing loses the minimised state, so it is remembered for the way back.
      const auto window = get_window();
      restore_on_show_ = window && (window->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
      // A film must not go on playing aloud behind the boss key.
      muted_before_hide_ = WebBrowser1.IsMuted();
      WebBrowser1.SetMuted(true);
      // Sent ahead of the exit that withdrawing sets off, for the way back.
      if (before.view != widgets::View::Normal) WebBrowser1.RememberFullScreen();
      if (before.view == widgets::View::Normal) NoteNormalPlace();
      small_frame_.NotePlace();
      WithdrawDownloadQuestions();
      // Unmapped, the window also leaves the window manager's client list, hence the taskbar.
      hide();
      break;
    }
    case A::ShowNormal:
      // A window manager places a window that comes back as it places a new one.
      resize(normal_place_.get_width(), normal_place_.get_height());
      move(normal_place_.get_x(), normal_place_.get_y());
      // Not every window manager takes the place given before the window is mapped (openbox
      // places a window that was small anew): it is given once more after.
      WhenMapped([this, place = normal_place_] {
        if (presentation_.view == widgets::View::Normal) move(place.get_x(), place.get_y());
      });
      ShowAgain();
      break;
    case A::ShowFullScreen:
      // WebKit ends a page's full screen when the window is withdrawn. The window comes back at its
      // place and size from before, for the window manager to remember for the way out, then goes
      // full screen again.
      unfullscreen();
      resize(before_full_screen_.get_width(), before_full_screen_.get_height());
      move(before_full_screen_.get_x(), before_full_screen_.get_y());
      WhenMapped([this] {
        if (presentation_.view == widgets::View::FullScreen) fullscreen();
      });
      ShowAgain();
      break;
    case A::ShowSmall:
      small_frame_.PutBack();
      ShowAgain();
      break;
    case A::ResumePage:
      WhenMapped([this] {
        if (presentation_.view != widgets::View::Normal) WebBrowser1.ResumeFullScreen();
      });
      break;
    case A::AwaitPageExit:
      // If the page never left (the window was back before WebKit saw it hidden), its own exit
      // later is the user's, and must not be taken for the hiding's.
      page_exit_wait_.disconnect();
      page_exit_wait_ = Glib::signal_timeout().connect(
          [this] {
            Present(widgets::PresentationEvent::ExitWaitOver);
            return false;
          },
          browser::Browser::kFullScreenExitWaitMs);
      break;
    case A::StopAwaitingPageExit:
      page_exit_wait_.disconnect();
      break;
    case A::AskToClose:
      Close();
      break;
    case A::PauseTv:
      cast_->PauseForHiding();
      break;
    case A::ResumeTv:
      cast_->ResumeAfterHiding();
      break;
  }
}

void TForm1::NoteNormalPlace() {
  int x = 0, y = 0, width = 0, height = 0;
  get_position(x, y);
  get_size(width, height);
  normal_place_ = Gdk::Rectangle(x, y, width, height);
}

void TForm1::ShowAgain() {
  if (form_style_ == fsStayOnTop) {
    // The window manager forgets a withdrawn window's stacking, and may still be letting go of
    // it (wiping its state) when it is shown again: hand the state over with the window, and
    // once more when the window manager has taken it back.
    set_keep_above(true);
    WhenMapped([this] {
      if (form_style_ == fsStayOnTop) set_keep_above(true);
    });
  }
  awaiting_map_ = true;
  WhenMapped([] {});  // and the map event is listened for, whatever else waits for it
  show();
  WebBrowser1.SetMuted(muted_before_hide_);
  if (restore_on_show_) deiconify();
  // Restoring activates too. The hotkey press is this program's latest user time, so the
  // window manager lets the window take the focus from the one the user was in.
  present();
  FocusPage();
  restore_on_show_ = false;
}
