#include "app/application.h"

#include <glib-unix.h>
#include <glibmm/exceptionhandler.h>

#include <csignal>
#include <exception>

#include "app/title.h"

namespace app {

namespace {

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const Glib::Exception& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

}  // namespace

sigc::connection InstallErrorReport(Dialogs& dialogs) {
  return Glib::add_exception_handler([&dialogs] {
    // A failure while reporting must not escape into the toolkit's C code.
    try {
      dialogs.ReportError(ErrorReportText(CurrentExceptionText()));
    } catch (...) {
    }
  });
}

Application::Application(Dialogs& dialogs) : dialogs_(dialogs) {
  gtk_app_ = Gtk::Application::create("org.tivora.Viewer", Gio::APPLICATION_NON_UNIQUE);
  // The desktop's media controls name a film the web view plays after this (and the bus name after
  // the application's id). The engine reads it as Latin-1, hence the desktop entry's plain name.
  g_set_application_name("Tivora");
  InstallErrorReport(dialogs_);
}

Application::~Application() {
  for (guint id : signal_sources_) g_source_remove(id);
}

int Application::Run(const std::function<void()>& start) {
  // Log-off, shutdown and Ctrl+C end the program in order, without the close question.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    signal_sources_.push_back(g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<Application*>(self)->Terminate();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  gtk_app_->signal_activate().connect([this, &start] {
    // Hidden windows (the boss key) must not end the program: only Terminate() does.
    gtk_app_->hold();
    try {
      start();
    } catch (...) {
      ShowCurrentException();
      exit_code_ = 1;
      Terminate();
    }
    if (terminating_) gtk_app_->quit();
  });
  gtk_app_->run();
  return exit_code_;
}

void Application::Terminate() {
  terminating_ = true;
  dialogs_.CloseAll();
  terminate_signal_.emit();
  gtk_app_->quit();
}

void Application::ShowCurrentException() { dialogs_.ReportError(ErrorReportText(CurrentExceptionText())); }

}  // namespace app
