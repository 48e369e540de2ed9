#pragma once

#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include <vector>

namespace app {

enum class DialogIcon { None, Question, Error };

// Every question and notice of the program goes through this, so tests can script the answers.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Yes and No, Yes the default (Enter answers Yes). Closing the box answers No.
  virtual bool AskYesNo(Gtk::Window* owner, const Glib::ustring& text, const Glib::ustring& caption,
                        DialogIcon icon) = 0;
  // The simple notice: modal, centred on the screen, no icon, one OK, the application title as caption.
  virtual void Notice(const Glib::ustring& text) = 0;
  // The error report: the text as given, the error icon, one OK, the application title as caption.
  virtual void ReportError(const Glib::ustring& text) = 0;
  // For the orderly end: answers every open box with its cancel answer, and every box asked for
  // afterwards at once, unseen (No, or simply dismissed), so that nothing waits for a user.
  virtual void CloseAll() = 0;
};

// The real boxes, run modally; their loops keep dispatching, so timers and the hotkey still work.
class GtkDialogs final : public Dialogs {
 public:
  bool AskYesNo(Gtk::Window* owner, const Glib::ustring& text, const Glib::ustring& caption,
                DialogIcon icon) override;
  void Notice(const Glib::ustring& text) override;
  void ReportError(const Glib::ustring& text) override;
  void CloseAll() override;

 private:
  int Run(Gtk::Window* owner, const Glib::ustring& text, const Glib::ustring& caption, DialogIcon icon,
          bool yes_no, bool centre_on_screen);

  std::vector<Gtk::Dialog*> open_;
  bool closed_ = false;
};

}  // namespace app
