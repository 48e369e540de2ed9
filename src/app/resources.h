#pragma once

namespace app {

// Makes the pictures, icons and stylesheets compiled into the program reachable under
// /org/tivora/Viewer. Safe to call any number of times; only the first call registers.
void RegisterResources();

// Adds the main window's own stylesheet (its font and the toolbar's fixed sizes) for the whole
// screen, once. Kept apart from the skin so that a skin that fails to load leaves them in place.
void InstallLayoutStyle();

}  // namespace app
