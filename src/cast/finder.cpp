/*
 * Tracks UPnP media renderers on the local network and tells the owner when one arrives or leaves.
 * Begin creates a context manager, each network context it reports gets a control point, and the
 * control points' signals add device proxies to a map keyed by device id or take them out. A
 * renderer may answer on several interfaces, so it is announced with its first proxy and forgotten
 * with its last. The timer ends only the "searching" state; discovery goes on until End.
 * Everything runs in GLib main loop callbacks, without locks.
 */
#include <libgssdp/gssdp.h>

#include <algorithm>

#include "cast/internal.h"

namespace cast {
namespace {

constexpr const char* kMediaRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";

// Takes over a string the caller must free: it is copied first, then freed, and null becomes the
// empty string.
std::string Text(char* owned) {
  std::string text = owned ? owned : "";
  g_free(owned);
  return text;
}

// The id and the location stay owned by the device info and are not freed; the names are allocated
// for the caller and go through Text. The fallbacks depend on their order: with no friendly name
// and no model, the manufacturer first fills the model, and the model then fills the friendly
// name.
Renderer Describe(GUPnPDeviceProxy* proxy) {
  GUPnPDeviceInfo* info = GUPNP_DEVICE_INFO(proxy);
  Renderer renderer;
  renderer.id = gupnp_device_info_get_udn(info) ? gupnp_device_info_get_udn(info) : "";
  renderer.friendly_name = Text(gupnp_device_info_get_friendly_name(info));
  renderer.model = Text(gupnp_device_info_get_model_name(info));
  if (renderer.model.empty()) renderer.model = Text(gupnp_device_info_get_manufacturer(info));
  if (renderer.friendly_name.empty()) renderer.friendly_name = renderer.model;
  if (const char* location = gupnp_device_info_get_location(info)) {
    // The host stays empty when the location does not parse or names none.
    if (GUri* uri = g_uri_parse(location, G_URI_FLAGS_NONE, nullptr)) {
      if (g_uri_get_host(uri)) renderer.host = g_uri_get_host(uri);
      g_uri_unref(uri);
    }
  }
  return renderer;
}

}  // namespace

Finder::Impl::~Impl() { End(); }

// The pointer is borrowed: the entry holds the reference and drops it when the proxy goes away.
GUPnPDeviceProxy* Finder::Impl::Proxy(const std::string& id) const {
  auto it = found.find(id);
  return it == found.end() || it->second.proxies.empty() ? nullptr : it->second.proxies.front();
}

// Keys count up from 1 and are not handed out again after Unwatch, so a stale key cannot remove
// someone else's watcher.
int Finder::Impl::Watch(std::function<void(const std::string&)> gone) {
  watchers.emplace(next_watch, std::move(gone));
  return next_watch++;
}

void Finder::Impl::Unwatch(int key) { watchers.erase(key); }

void Finder::Impl::Begin() {
  // A second call changes nothing, not even the running search timer.
  if (manager) return;
  // IPv4 on every interface; the context manager follows interfaces as they come and go.
  manager = gupnp_context_manager_create_full(GSSDP_UDA_VERSION_1_0, G_SOCKET_FAMILY_IPV4, 0);
  // With no interfaces named the filter is left alone; otherwise only the listed ones pass.
  if (!options.interfaces.empty()) {
    GUPnPContextFilter* filter = gupnp_context_manager_get_context_filter(manager);
    for (const std::string& name : options.interfaces) gupnp_context_filter_add_entry(filter, name.c_str());
    gupnp_context_filter_set_enabled(filter, TRUE);
  }
  g_signal_connect(manager, "context-available",
                   G_CALLBACK(+[](GUPnPContextManager*, GUPnPContext* context, gpointer self) {
                     static_cast<Impl*>(self)->ContextAvailable(context);
                   }),
                   this);
  g_signal_connect(manager, "context-unavailable",
                   G_CALLBACK(+[](GUPnPContextManager*, GUPnPContext* context, gpointer self) {
                     static_cast<Impl*>(self)->ContextUnavailable(context);
                   }),
                   this);
  RestartClock();
}

// Can be called repeatedly, and the destructor relies on it. Renderers are dropped silently:
// neither the watchers nor renderer_removed hear of it, and the watchers stay registered for a
// later Begin.
void Finder::Impl::End() {
  if (clock) g_source_remove(clock);
  clock = 0;
  searching = false;
  for (auto& [id, entry] : found)
    for (GUPnPDeviceProxy* proxy : entry.proxies) g_object_unref(proxy);
  found.clear();
  for (GUPnPControlPoint* point : control_points) {
    // Disconnected before the browser is switched off, so nothing emitted during the teardown
    // comes back into this object.
    g_signal_handlers_disconnect_by_data(point, this);
    gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(point), FALSE);
    g_object_unref(point);
  }
  control_points.clear();
  if (manager) {
    g_signal_handlers_disconnect_by_data(manager, this);
    g_object_unref(manager);
    manager = nullptr;
  }
}

void Finder::Impl::RestartClock() {
  // One timer at most: a rescan in the middle of a search starts the full search_seconds again.
  if (clock) g_source_remove(clock);
  searching = true;
  clock = g_timeout_add_seconds(
      options.search_seconds,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        // Cleared before the callback runs, because this source is about to end: a Stop or Rescan
        // from inside search_finished must not remove it by its old id.
        self->clock = 0;
        self->searching = false;
        if (self->owner.search_finished) self->owner.search_finished();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Finder::Impl::ContextAvailable(GUPnPContext* context) {
  GUPnPControlPoint* point = gupnp_control_point_new(context, kMediaRenderer);
  g_signal_connect(point, "device-proxy-available",
                   G_CALLBACK(+[](GUPnPControlPoint*, GUPnPDeviceProxy* proxy, gpointer self) {
                     static_cast<Impl*>(self)->DeviceAvailable(proxy);
                   }),
                   this);
  g_signal_connect(point, "device-proxy-unavailable",
                   G_CALLBACK(+[](GUPnPControlPoint*, GUPnPDeviceProxy* proxy, gpointer self) {
                     static_cast<Impl*>(self)->DeviceUnavailable(proxy);
                   }),
                   this);
  // The manager takes a reference of its own; the one from gupnp_control_point_new stays with
  // control_points.
  gupnp_context_manager_manage_control_point(manager, point);
  // Activated only after both signals are connected, so no answer arrives unheard.
  gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(point), TRUE);
  control_points.push_back(point);
}

void Finder::Impl::ContextUnavailable(GUPnPContext* context) {
  // Ids are gathered first because Forget erases from the map being walked. A renderer found on
  // two interfaces loses one proxy here and stays; one with no proxy left goes.
  std::vector<std::string> gone;
  for (auto& [id, entry] : found) {
    auto& proxies = entry.proxies;
    for (auto it = proxies.begin(); it != proxies.end();) {
      if (gupnp_device_info_get_context(GUPNP_DEVICE_INFO(*it)) == context) {
        g_object_unref(*it);
        it = proxies.erase(it);
      } else {
        ++it;
      }
    }
    if (proxies.empty()) gone.push_back(id);
  }
  for (const std::string& id : gone) Forget(id);
  auto it = std::find_if(control_points.begin(), control_points.end(), [context](GUPnPControlPoint* point) {
    return gupnp_control_point_get_context(point) == context;
  });
  if (it != control_points.end()) {
    g_signal_handlers_disconnect_by_data(*it, this);
    g_object_unref(*it);
    control_points.erase(it);
  }
}

void Finder::Impl::DeviceAvailable(GUPnPDeviceProxy* proxy) {
  Renderer renderer = Describe(proxy);
  // Without an id there is no key to find the device by when it leaves.
  if (renderer.id.empty()) return;
  auto [it, added] = found.try_emplace(renderer.id);
  it->second.proxies.push_back(GUPNP_DEVICE_PROXY(g_object_ref(proxy)));
  // Another interface for a known renderer only adds a proxy; the first description is kept and
  // nothing is announced again.
  if (!added) return;
  it->second.renderer = renderer;
  if (owner.renderer_added) owner.renderer_added(renderer);
}

void Finder::Impl::DeviceUnavailable(GUPnPDeviceProxy* proxy) {
  const char* udn = gupnp_device_info_get_udn(GUPNP_DEVICE_INFO(proxy));
  auto it = found.find(udn ? udn : "");
  if (it == found.end()) return;
  auto& proxies = it->second.proxies;
  // The id finds the entry, but only the very proxy stored there is released, so a signal for an
  // unknown one changes nothing.
  auto mine = std::find(proxies.begin(), proxies.end(), proxy);
  if (mine == proxies.end()) return;
  g_object_unref(*mine);
  proxies.erase(mine);
  if (proxies.empty()) Forget(it->first);
}

void Finder::Impl::Forget(const std::string& id) {
  std::string gone = id;  // id may live in the entry erased below
  // Erased before anyone is told, so a callback asking Proxy for this id already gets null.
  found.erase(gone);
  auto watching = watchers;  // a watcher may unwatch itself
  for (auto& [key, watcher] : watching) watcher(gone);
  if (owner.renderer_removed) owner.renderer_removed(gone);
}

Finder::Finder(FinderOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
Finder::~Finder() = default;

void Finder::Start() {
  if (impl_->manager)
    Rescan();
  else
    impl_->Begin();
}

void Finder::Stop() { impl_->End(); }

void Finder::Rescan() {
  // Without a manager there is nothing to ask again, so a rescan becomes a first start. Otherwise
  // the known renderers stay listed while the browsers search again.
  if (!impl_->manager) return impl_->Begin();
  for (GUPnPControlPoint* point : impl_->control_points)
    gssdp_resource_browser_rescan(GSSDP_RESOURCE_BROWSER(point));
  impl_->RestartClock();
}

bool Finder::Running() const { return impl_->manager != nullptr; }
bool Finder::Searching() const { return impl_->searching; }

std::vector<Renderer> Finder::Renderers() const {
  std::vector<Renderer> renderers;
  // Copies, in order of id, since the map is sorted by it.
  for (const auto& [id, entry] : impl_->found) renderers.push_back(entry.renderer);
  return renderers;
}

}  // namespace cast
