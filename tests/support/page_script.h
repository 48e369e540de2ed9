#pragma once

#include <gtkmm/widget.h>

#include <optional>
#include <string>

namespace testing_support {

// Runs a script in the page of a web view (the main window's WebBrowser1 widget) as the user's own
// action (WebKit counts it as a gesture) and waits for its value as text; empty when it threw.
std::string RunScript(Gtk::Widget& view, const std::string& script);

// A number out of a JSON text such as {"x":1.5}; nullopt where the key is missing.
std::optional<double> JsonNumber(const std::string& json, const std::string& key);

}  // namespace testing_support
