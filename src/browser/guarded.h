#pragma once

#include <glibmm/exceptionhandler.h>

namespace browser {

// Runs a callback body so that no exception crosses back into WebKit's C code.
template <typename F>
void Guarded(F&& body) {
  try {
    body();
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

}  // namespace browser
