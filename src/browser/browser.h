#pragma once

#include <gtkmm/widget.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "browser/command_state.h"

namespace browser {

// A browser operation that failed; the text is what the error report shows.
class BrowserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The embedded web view as the windows see it: five operations and one event, no WebKit types.
class Browser {
 public:
  virtual ~Browser() = default;

  virtual void Navigate(const std::string& url) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Stop() = 0;
  virtual void Refresh() = 0;

  // The address of the page shown, empty before the first load.
  virtual std::string CurrentUrl() const = 0;
  virtual bool IsLoading() const = 0;
  virtual Gtk::Widget& widget() = 0;

  // (Command, Enable): raised for back and forward after every committed load and whenever either
  // becomes possible or impossible. Enable is 0 for false, any other value for true.
  using CommandStateSignal = sigc::signal<void(int, std::uint16_t)>;
  CommandStateSignal& signal_command_state_change() { return command_state_; }

 protected:
  CommandStateSignal command_state_;
};

// The real one, over WebKitGTK.
std::unique_ptr<Browser> CreateWebKitBrowser();

// Runs the web processes that pages run in under bubblewrap, with no access to the user's files
// beyond their own data. Call it before the first web view is made; it stays on for the process.
void EnableSandbox();

}  // namespace browser
