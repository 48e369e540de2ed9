#include "Unit1.h"

#include <glibmm/exceptionhandler.h>
#include <gtkmm/accellabel.h>

#include "Unit3.h"
#include "app/input_hold.h"
#include "app/resources.h"
#include "platform/language_packs.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "widgets/picture.h"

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
    client_.pack_start(WebBrowser1.widget(), Gtk::PACK_EXPAND_WIDGET);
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
    if (auto* button = dynamic_cast<Gtk::Button*>(sender))
      button->signal_clicked().connect([this, click, sender] { (this->*click)(sender); });
    else if (auto* item = dynamic_cast<Gtk::MenuItem*>(sender))
      item->signal_activate().connect([this, click, sender] { (this->*click)(sender); });
  }
  WebBrowser1.signal_command_state_change().connect([this](int command, std::uint16_t enable) {
    WebBrowser1CommandStateChange(&WebBrowser1.widget(), command, enable);
  });
  if (services_.hotkey)
    services_.hotkey->signal_hotkey().connect([this](platform::TMessage& message) { WMHotKey(message); });
  signal_show().connect([this] { shown_once_ = true; });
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
  if (BossKeyVisible) {
    // Withdrawing loses the minimised state, so it is remembered for the way back.
    const auto window = get_window();
    restore_on_show_ = window && (window->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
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
    show();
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
  std::vector<widgets::Component> components;
  for (const ComponentEntry& entry : description_)
    components.push_back({entry.name, entry.kind, entry.widget});
  return components;
}
