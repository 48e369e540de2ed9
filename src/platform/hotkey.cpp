#include "platform/hotkey.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glibmm/exceptionhandler.h>
// Xlib last: its macros (None, Bool, Status...) would clash with the C++ headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>
#include <vector>

namespace platform {

namespace {

KeySym KeySymOfVirtualKey(std::uint32_t vk) {
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);  // VK_F1..VK_F24
  if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
  if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
  return NoSymbol;
}

unsigned int XModifiersOf(std::uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & MOD_ALT) mask |= Mod1Mask;
  if (modifiers & MOD_CONTROL) mask |= ControlMask;
  if (modifiers & MOD_SHIFT) mask |= ShiftMask;
  if (modifiers & MOD_WIN) mask |= Mod4Mask;
  return mask;
}

// The modifier bit that a lock key sets in key events; 0 when the key is on no modifier.
unsigned int ModifierMaskOf(Display* display, KeySym lock_key) {
  const KeyCode code = XKeysymToKeycode(display, lock_key);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) mask |= 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

// A passive grab on the root window per combination of the lock keys, because X matches grabs on
// the exact modifier state: without them the key would be dead while NumLock or CapsLock is on.
class X11HotKey final : public HotKey {
 public:
  ~X11HotKey() override {
    while (!registrations_.empty()) Unregister(registrations_.begin()->first);
    StopListening();
  }

  int Register(std::uint32_t modifiers, std::uint32_t vk) override {
    // Ids count up from 1, so 0 never names a registration. Nothing is shared between copies: the
    // grab itself is what keeps another client from taking the key.
    const int id = next_id_++;
    GdkDisplay* gdk_display = gdk_display_get_default();
    // Without an X11 display (a pure Wayland session) there is no global grab: run without one.
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return id;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const KeySym keysym = KeySymOfVirtualKey(vk);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) return id;

    Registration registration;
    registration.display = gdk_display;
    registration.keycode = keycode;
    registration.mask = XModifiersOf(modifiers);
    registration.modifiers = modifiers;
    registration.vk = vk;
    lock_masks_ = LockMasks(display);
    for (unsigned int locks = 0; locks < 8; ++locks) {
      unsigned int variant = registration.mask;
      if (locks & 1) variant |= LockMask;
      if (locks & 2) variant |= lock_masks_.num;
      if (locks & 4) variant |= lock_masks_.scroll;
      bool known = false;
      for (unsigned int v : registration.variants) known = known || v == variant;
      if (!known) registration.variants.push_back(variant);
    }

    // Another client holding any variant answers BadAccess, asynchronously: trap it, or GDK
    // would end the program on the error.
    const Window root = DefaultRootWindow(display);
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int variant : registration.variants)
      XGrabKey(display, keycode, variant, root, False, GrabModeAsync, GrabModeAsync);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      // Ungrabbing releases only what this client got, never the other client's grab.
      Ungrab(registration);
      return id;
    }
    registrations_.emplace(id, std::move(registration));
    StartListening(gdk_display);
    return id;
  }

  void Unregister(int id) override {
    auto it = registrations_.find(id);
    if (it == registrations_.end()) return;
    Ungrab(it->second);
    registrations_.erase(it);
    if (registrations_.empty()) StopListening();
  }

 private:
  struct Registration {
    GdkDisplay* display = nullptr;
    KeyCode keycode = 0;
    unsigned int mask = 0;
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
    std::vector<unsigned int> variants;
  };
  struct LockMaskSet {
    unsigned int num = 0;
    unsigned int scroll = 0;
  };

  static LockMaskSet LockMasks(Display* display) {
    return {ModifierMaskOf(display, XK_Num_Lock), ModifierMaskOf(display, XK_Scroll_Lock)};
  }

  static void Ungrab(const Registration& registration) {
    Display* display = GDK_DISPLAY_XDISPLAY(registration.display);
    gdk_x11_display_error_trap_push(registration.display);
    for (unsigned int variant : registration.variants)
      XUngrabKey(display, registration.keycode, variant, DefaultRootWindow(display));
    // The pop waits for the server, so the key is free for others once this returns.
    gdk_x11_display_error_trap_pop_ignored(registration.display);
    XSync(display, False);
  }

  void StartListening(GdkDisplay* display) {
    if (root_) return;
    root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    gdk_window_add_filter(root_, &X11HotKey::Filter, this);
  }

  void StopListening() {
    if (!root_) return;
    gdk_window_remove_filter(root_, &X11HotKey::Filter, this);
    root_ = nullptr;
  }

  // The press is the user's latest interaction with this program, as a key press inside one of its
  // windows would be: a window it shows or presents next carries this time, so the window
  // manager's focus-stealing prevention lets it take the focus.
  static void NoteUserTime(GdkDisplay* display, Time time) {
    GList* toplevels = gdk_screen_get_toplevel_windows(gdk_display_get_default_screen(display));
    for (GList* item = toplevels; item; item = item->next) {
      auto* window = static_cast<GdkWindow*>(item->data);
      if (gdk_window_get_window_type(window) == GDK_WINDOW_TOPLEVEL && GDK_IS_X11_WINDOW(window))
        gdk_x11_window_set_user_time(window, static_cast<guint32>(time));
    }
    g_list_free(toplevels);
  }

  static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11HotKey*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    const unsigned int locks = LockMask | self->lock_masks_.num | self->lock_masks_.scroll;
    const unsigned int relevant =
        (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) & ~locks;
    for (const auto& [id, registration] : self->registrations_) {
      if (key.keycode != registration.keycode || (key.state & relevant) != registration.mask) continue;
      NoteUserTime(registration.display, key.time);
      TMessage message;
      message.Msg = WM_HOTKEY;
      message.WParam = id;
      message.LParam = MakeHotKeyLParam(registration.modifiers, registration.vk);
      // An exception must not unwind into GDK's C code.
      try {
        self->hotkey_.emit(message);
      } catch (...) {
        Glib::exception_handlers_invoke();
      }
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  std::map<int, Registration> registrations_;
  LockMaskSet lock_masks_;
  GdkWindow* root_ = nullptr;
  int next_id_ = 1;
};

}  // namespace

std::unique_ptr<HotKey> CreateX11HotKey() { return std::make_unique<X11HotKey>(); }

}  // namespace platform
