#pragma once

#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <list>
#include <string>

namespace app {

// The question where to save a download, so that tests can answer it.
class SaveQuestion {
 public:
  virtual ~SaveQuestion() = default;

  // The chosen file, or an empty path when the user declined.
  using Answer = std::function<void(const std::filesystem::path&)>;
  // Asks without waiting: starts in the user's download folder with the suggested name, and asks
  // before a file would be replaced. The answer comes later, from the main loop.
  virtual void Ask(Gtk::Window* owner, const std::string& suggested_name, Answer answer) = 0;
  // For the orderly end: closes every open question, answering each as declined.
  virtual void CloseAll() = 0;
};

// The desktop's own save dialog, served by the desktop portal where there is one.
class GtkSaveQuestion final : public SaveQuestion {
 public:
  ~GtkSaveQuestion() override;
  void Ask(Gtk::Window* owner, const std::string& suggested_name, Answer answer) override;
  void CloseAll() override;

 private:
  struct Open {
    Glib::RefPtr<Gtk::FileChooserNative> chooser;
    Answer answer;
  };
  void Answered(std::list<Open>::iterator question, int response);
  std::list<Open> open_;
};

}  // namespace app
