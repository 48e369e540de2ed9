// What the finder and the session share below the public interface: GUPnP's objects.
#pragma once

#include <libgupnp/gupnp.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cast/cast.h"

namespace cast {

// g_object_unref on scope exit, for the few objects held by value.
struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct Finder::Impl {
  struct Found {
    Renderer renderer;
    std::vector<GUPnPDeviceProxy*> proxies;  // one per interface it answered on; owned
  };

  explicit Impl(Finder& owner, FinderOptions options) : owner(owner), options(std::move(options)) {}
  ~Impl();

  // The device proxy a session controls the renderer through: the first interface it was found on.
  GUPnPDeviceProxy* Proxy(const std::string& id) const;
  // Sessions hear of a renderer leaving before the finder's own callback runs; returns a key for
  // Unwatch.
  int Watch(std::function<void(const std::string& id)> gone);
  void Unwatch(int key);

  void Begin();
  void End();
  void ContextAvailable(GUPnPContext* context);
  void ContextUnavailable(GUPnPContext* context);
  void DeviceAvailable(GUPnPDeviceProxy* proxy);
  void DeviceUnavailable(GUPnPDeviceProxy* proxy);
  void Forget(const std::string& id);
  void RestartClock();

  Finder& owner;
  FinderOptions options;
  GUPnPContextManager* manager = nullptr;
  std::vector<GUPnPControlPoint*> control_points;  // owned
  std::map<std::string, Found> found;
  std::map<int, std::function<void(const std::string&)>> watchers;
  int next_watch = 1;
  guint clock = 0;
  bool searching = false;
};

}  // namespace cast
