/*
 * Keeps the session from going idle for a window by asking two D-Bus services and, on Wayland, the
 * compositor, and takes those requests back later. Inhibit notes what is wanted under a new
 * generation number and sends its D-Bus calls once the session bus is connected; the replies bring
 * cookies, which Uninhibit hands back. The state those callbacks need sits behind a shared_ptr, so
 * they can run after the inhibitor is gone. The Wayland half lives in the class and starts from
 * whichever comes later, the Inhibit call or the compositor's announcement of its manager. Answers
 * arrive through the GLib main loop, so nothing completes unless it runs.
 */
#include "platform/idle_inhibit.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "idle-inhibit-unstable-v1-client-protocol.h"
// Last: Xlib's macros clash with the headers above.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace platform {

namespace {

// Told apart by address elsewhere, so use the two constants below and never a copy.
struct Service {
  const char* name;
  const char* path;
  const char* interface;
  // Kept per service because D-Bus member names are case-sensitive and the two spell it
  // differently.
  const char* uninhibit;
};
const Service kScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                           "org.freedesktop.ScreenSaver", "UnInhibit"};
const Service kSessionManager{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                              "org.gnome.SessionManager", "Uninhibit"};
// The session manager's flag for "the session is not idle".
constexpr guint32 kInhibitIdle = 8;

using Reply = std::function<void(GVariant*)>;

// An asynchronous call; the reply (null on any error) comes from the main loop.
void Call(GDBusConnection* bus, const Service& service, const char* method, GVariant* parameters,
          Reply reply = {}) {
  // The C callback carries a single pointer, so the closure moves to the heap and the callback
  // deletes it; with no reply wanted there is no callback and the result is ignored.
  auto* pending = reply ? new Reply(std::move(reply)) : nullptr;
  g_dbus_connection_call(
      bus, service.name, service.path, service.interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      pending ? +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* reply = static_cast<Reply*>(data);
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        (*reply)(value);
        // The reply only borrows the value; a closure that wants to keep it must take its own
        // reference.
        if (value) g_variant_unref(value);
        delete reply;
      }
              : nullptr,
      pending);
}

// What the calls in flight and the name watches need, outliving the inhibitor if they must.
struct Shared {
  GDBusConnection* bus = nullptr;
  bool bus_asked = false;
  std::vector<std::function<void()>> waiting_for_bus;
  bool wanted = false;
  // Goes up on each change of `wanted`, so a late answer can tell whether the request it belongs
  // to is still the current one.
  unsigned generation = 0;
  std::vector<std::pair<const Service*, guint32>> cookies;
  std::vector<std::pair<const Service*, unsigned>> asking;  // Inhibit calls in flight, by generation
  // What the services are asked with, for asking a restarted one again.
  std::string reason, app_name, app_id;
  guint32 xid = 0;
  std::vector<guint> watches;

  ~Shared() {
    for (guint watch : watches) g_bus_unwatch_name(watch);
    if (bus) g_object_unref(bus);
  }
};

// Asks one service to hold, unless it holds for us already or is being asked.
void InhibitService(const std::shared_ptr<Shared>& shared, const Service& service) {
  if (!shared->bus || !shared->wanted) return;
  const unsigned generation = shared->generation;
  for (const auto& [held, cookie] : shared->cookies)
    if (held == &service) return;
  // A request from an earlier generation does not count, since its cookie will be given back on
  // arrival.
  for (const auto& [asked, when] : shared->asking)
    if (asked == &service && when == generation) return;
  // Built only after the early returns: the variant is floating and the call takes it over. The
  // signatures differ, and only the session manager is told the window id and what to inhibit.
  GVariant* parameters = &service == &kScreenSaver
                             ? g_variant_new("(ss)", shared->app_name.c_str(), shared->reason.c_str())
                             : g_variant_new("(susu)", shared->app_id.c_str(), shared->xid,
                                             shared->reason.c_str(), kInhibitIdle);
  shared->asking.emplace_back(&service, generation);
  Call(shared->bus, service, "Inhibit", parameters,
       [shared, generation, service = &service](GVariant* reply) {
         // Done before looking at the reply, so that a failed request does not block asking again
         // when the service appears.
         std::erase(shared->asking, std::make_pair(service, generation));
         if (!reply) return;  // no such service, or it refused
         guint32 cookie = 0;
         g_variant_get(reply, "(u)", &cookie);
         // Inhibit, Uninhibit and Inhibit again give generations 1, 2 and 3. If the answer to 1
         // arrives now, it differs from 3 although a hold is wanted, so its cookie is returned at
         // once and only the answer to 3 is kept.
         if (shared->generation == generation && shared->wanted)
           shared->cookies.emplace_back(service, cookie);
         else
           Call(shared->bus, *service, service->uninhibit, g_variant_new("(u)", cookie));
       });
}

// A service that restarts (an update, a crash) forgets what it held: its cookies are dropped when it
// leaves the bus, never sent to whoever owns the name next, and it is asked again when it is back.
void WatchServices(const std::shared_ptr<Shared>& shared) {
  struct Watch {
    // Weak, because Shared owns the watches: a strong reference here would keep it alive for good.
    std::weak_ptr<Shared> shared;
    const Service* service;
  };
  // GLib also reports the state it finds at the start, so a running service "appears" while it may
  // already have been asked; InhibitService filters out that duplicate.
  for (const Service* service : {&kScreenSaver, &kSessionManager})
    shared->watches.push_back(g_bus_watch_name_on_connection(
        shared->bus, service->name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, gpointer data) {
          auto* watch = static_cast<Watch*>(data);
          if (auto shared = watch->shared.lock()) InhibitService(shared, *watch->service);
        },
        +[](GDBusConnection*, const char*, gpointer data) {
          auto* watch = static_cast<Watch*>(data);
          if (auto shared = watch->shared.lock())
            std::erase_if(shared->cookies, [&](const auto& held) { return held.first == watch->service; });
        },
        new Watch{shared, service}, +[](gpointer data) { delete static_cast<Watch*>(data); }));
}

class DesktopIdleInhibitor final : public IdleInhibitor {
 public:
  DesktopIdleInhibitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
      // The compositor names its globals as the registry is read; no round trip is waited for.
      wl_display_ = gdk_wayland_display_get_wl_display(display);
      registry_ = wl_display_get_registry(wl_display_);
      // The listener gets a bare `this`, which is why the destructor destroys the registry.
      wl_registry_add_listener(registry_, &kRegistryListener, this);
      wl_display_flush(wl_display_);
    }
  }

  ~DesktopIdleInhibitor() override {
    Uninhibit();
    // The releases go out before the program ends; leaving the bus is no release of its own.
    if (shared_->bus) g_dbus_connection_flush_sync(shared_->bus, nullptr, nullptr);
    if (manager_) zwp_idle_inhibit_manager_v1_destroy(manager_);
    if (registry_) wl_registry_destroy(registry_);
    // Sends the destroy requests above; the display itself belongs to GDK and is not closed here.
    if (wl_display_) wl_display_flush(wl_display_);
  }

  void Inhibit(Gtk::Window& window, const std::string& reason) override {
    // While a hold is active, a further call changes neither its window nor its reason.
    if (shared_->wanted) return;
    shared_->wanted = true;
    const unsigned generation = ++shared_->generation;
    // Null until the window is realised; the services are then asked with window id 0 and the
    // Wayland half does nothing.
    GdkWindow* gdk_window = window.get_window() ? window.get_window()->gobj() : nullptr;
    window_ = gdk_window;
    guint32 xid = 0;
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) xid = guint32(gdk_x11_window_get_xid(gdk_window));
    const char* name = g_get_application_name();
    GApplication* application = g_application_get_default();
    const char* id = application ? g_application_get_application_id(application) : nullptr;
    shared_->reason = reason;
    shared_->xid = xid;
    shared_->app_name = name ? name : "";
    shared_->app_id = id ? id : "";
    WithBus([shared = shared_, generation](GDBusConnection*) {
      // Several of these can be queued before the bus is there; only the one from the latest
      // change goes on to ask.
      if (shared->generation != generation) return;
      InhibitService(shared, kScreenSaver);
      InhibitService(shared, kSessionManager);
    });
    InhibitWayland();
  }

  void Uninhibit() override {
    if (!shared_->wanted) return;
    shared_->wanted = false;
    ++shared_->generation;
    for (const auto& [service, cookie] : shared_->cookies)
      Call(shared_->bus, *service, service->uninhibit, g_variant_new("(u)", cookie));
    // A cookie left here would make InhibitService take the service as still holding and skip it
    // next time.
    shared_->cookies.clear();
    if (inhibitor_) {
      zwp_idle_inhibitor_v1_destroy(inhibitor_);
      inhibitor_ = nullptr;
      wl_display_flush(wl_display_);
    }
  }

 private:
  // Runs the call at once when the bus is connected; otherwise queues it, and only the first
  // caller starts the connection.
  void WithBus(std::function<void(GDBusConnection*)> call) {
    if (shared_->bus) return call(shared_->bus);
    shared_->waiting_for_bus.push_back([shared = shared_, call] { call(shared->bus); });
    if (shared_->bus_asked) return;
    shared_->bus_asked = true;
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* shared = static_cast<std::shared_ptr<Shared>*>(data);
          (*shared)->bus = g_bus_get_finish(result, nullptr);
          auto waiting = std::move((*shared)->waiting_for_bus);
          // Without a session bus nobody is asked.
          if ((*shared)->bus) {
            WatchServices(*shared);
            for (auto& call : waiting) call();
          }
          delete shared;
        },
        new std::shared_ptr<Shared>(shared_));
  }

  void InhibitWayland() {
    // Reached from both Inhibit and Global, in either order: the call that finds manager and
    // window both present creates the inhibitor, and an existing one is left alone.
    if (!manager_ || inhibitor_ || !shared_->wanted || !window_ || !GDK_IS_WAYLAND_WINDOW(window_)) return;
    wl_surface* surface = gdk_wayland_window_get_wl_surface(window_);
    if (!surface) return;
    inhibitor_ = zwp_idle_inhibit_manager_v1_create_inhibitor(manager_, surface);
    wl_display_flush(wl_display_);
  }

  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<DesktopIdleInhibitor*>(data);
    if (self->manager_ || std::string(interface) != zwp_idle_inhibit_manager_v1_interface.name) return;
    self->manager_ = static_cast<zwp_idle_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    // The manager may be announced after Inhibit has already run, which then had nothing to bind
    // to.
    self->InhibitWayland();
  }
  // Does nothing, but must exist: libwayland needs a function for each event in the listener.
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  // Static because libwayland keeps the pointer to the listener instead of copying it.
  static constexpr wl_registry_listener kRegistryListener{&Global, &GlobalRemove};

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  GdkWindow* window_ = nullptr;
  wl_display* wl_display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwp_idle_inhibit_manager_v1* manager_ = nullptr;
  zwp_idle_inhibitor_v1* inhibitor_ = nullptr;
};

}  // namespace

std::unique_ptr<IdleInhibitor> CreateDesktopIdleInhibitor() {
  return std::make_unique<DesktopIdleInhibitor>();
}

}  // namespace platform
