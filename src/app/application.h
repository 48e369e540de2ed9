#pragma once

#include <gtkmm/application.h>

#include <functional>

#include "app/dialogs.h"

namespace app {

// The program's life: one toolkit application per process (every copy independent), the main
// loop, the error report for exceptions that leave a handler, and the orderly end.
class Application {
 public:
  explicit Application(Dialogs& dialogs);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // Runs `start` once the toolkit is ready, then the main loop until Terminate(). Returns 0, or 1
  // when `start` failed: without its windows nothing could ever end the program.
  int Run(const std::function<void()>& start);

  // Ends the main loop; what is running in a nested loop (a modal box) is answered first, and no
  // box opens any more.
  void Terminate();
  // Raised by each Terminate(), for waits of the program's own that must not hold up the end.
  sigc::signal<void()>& signal_terminate() { return terminate_signal_; }

  // Shows the error report for the exception being handled. Call only inside a catch block.
  void ShowCurrentException();

 private:
  Dialogs& dialogs_;
  Glib::RefPtr<Gtk::Application> gtk_app_;
  std::vector<guint> signal_sources_;
  bool terminating_ = false;
  int exit_code_ = 0;
  sigc::signal<void()> terminate_signal_;
};

// Installs the error report as the toolkit's handler of exceptions that leave a signal handler.
// Separate from Application so that in-process tests can install it around their own windows.
sigc::connection InstallErrorReport(Dialogs& dialogs);

}  // namespace app
