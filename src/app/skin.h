#pragma once

#include <glibmm/ustring.h>

namespace app {

// Where the built-in skin lives inside the program's resources.
inline constexpr const char* kSkinResourcePath = "/org/tivora/Viewer/skin/skin.css";

// Loads the skin stylesheet and adds it for the whole screen, so every window, menu and message
// box of the program takes it, including windows built later. Returns whether it loaded. A
// stylesheet that is missing or has any error at all is not added: the program keeps the system's
// look rather than showing half a skin.
bool LoadSkin(const Glib::ustring& css_resource_path = kSkinResourcePath);

}  // namespace app
