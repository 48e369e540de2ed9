/*
 * Walks a window's components in order and passes each caption through the text source, which gets
 * the current text as its fallback. The stated kind decides which widget type is expected and
 * which keys are asked for.
 */
#include "widgets/captions.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>

#include <stdexcept>

namespace widgets {

namespace {

// A null widget fails the cast as well, so it throws the same logic_error as a widget of another
// type.
template <typename T>
T& As(const Component& component) {
  auto* widget = dynamic_cast<T*>(component.widget);
  if (!widget) throw std::logic_error("component " + component.name + " is not of its stated kind");
  return *widget;
}

}  // namespace

void ApplyTexts(const std::vector<Component>& components, const TextSource& text) {
  for (const Component& component : components) {
    // A component named "N1" asks for "N1.Caption".
    const std::string caption_key = component.name + ".Caption";
    switch (component.kind) {
      case ComponentKind::Label: {
        auto& label = As<Gtk::Label>(component);
        label.set_text(text(caption_key, label.get_text()));
        break;
      }
      case ComponentKind::CheckBox: {
        auto& box = As<Gtk::CheckButton>(component);
        box.set_label(text(caption_key, box.get_label()));
        break;
      }
      case ComponentKind::PushButton: {
        auto& button = As<Gtk::Button>(component);
        button.set_label(text(caption_key, button.get_label()));
        button.set_tooltip_text(text(component.name + ".Hint", button.get_tooltip_text()));
        break;
      }
      case ComponentKind::MenuItem: {
        // The item's label is an accel label: setting its text keeps the shortcut shown beside it.
        auto& item = As<Gtk::MenuItem>(component);
        item.set_label(text(caption_key, item.get_label()));
        break;
      }
      // No cast happens here, so components without a widget can be listed under this kind.
      case ComponentKind::Other:
        break;
    }
  }
}

}  // namespace widgets
