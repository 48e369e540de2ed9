#include "app/skin.h"

#include <gdkmm/screen.h>
#include <giomm/resource.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "app/resources.h"

namespace app {

bool LoadSkin(const Glib::ustring& css_resource_path) {
  RegisterResources();
  auto screen = Gdk::Screen::get_default();
  if (!screen) return false;
  if (!Gio::Resource::get_file_exists_global_nothrow(css_resource_path)) return false;

  auto provider = Gtk::CssProvider::create();
  // GTK recovers from most errors by skipping the faulty rule and reports them only through this
  // signal; any report means the stylesheet is not the one that was designed.
  bool failed = false;
  auto on_error = provider->signal_parsing_error().connect(
      [&failed](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error&) { failed = true; });
  try {
    provider->load_from_resource(css_resource_path);
  } catch (const Glib::Error&) {
    failed = true;
  }
  on_error.disconnect();
  if (failed) return false;

  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

}  // namespace app
