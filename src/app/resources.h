#pragma once

#include <gdkmm/pixbuf.h>

#include <vector>

namespace app {

// Makes the pictures, icons and stylesheets compiled into the program reachable under
// /org/tivora/Viewer. Safe to call any number of times; only the first call registers.
void RegisterResources();

// Adds the main window's own stylesheet (its font and the toolbar's fixed sizes) for the whole
// screen, once. Kept apart from the skin so that a skin that fails to load leaves them in place.
void InstallLayoutStyle();

// The toolbar's nine pictures (16 x 18, with transparency) in the order the buttons refer to them:
// home, back, forward, stop, a spare one, refresh, online upgrade, web site, close.
std::vector<Glib::RefPtr<Gdk::Pixbuf>> ToolbarPictures();

// The program's icon, 48 x 48 with an alpha channel.
Glib::RefPtr<Gdk::Pixbuf> ProgramIcon();

}  // namespace app
