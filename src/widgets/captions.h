#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

namespace widgets {

// What a component is, as far as its texts go. Only the first four have texts a pack can replace;
// toolbar buttons are not push buttons.
enum class ComponentKind { Label, CheckBox, PushButton, MenuItem, Other };

// One component a window owns: its name, its kind and its widget (none for non-visual ones).
struct Component {
  std::string name;
  ComponentKind kind;
  Gtk::Widget* widget;
};

// Gives the text for a key ("N1.Caption"), or `current` when there is none.
using TextSource = std::function<std::string(const std::string& key, const std::string& current)>;

// Sets the caption of every label, check box, push button and menu entry from "<Name>.Caption",
// and the tooltip of every push button from "<Name>.Hint", in the order given. A failure ends the
// walk and passes on; the components done before it keep their new texts.
void ApplyTexts(const std::vector<Component>& components, const TextSource& text);

}  // namespace widgets
