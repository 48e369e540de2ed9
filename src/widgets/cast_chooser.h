#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <chrono>
#include <string>
#include <vector>

namespace widgets {

// The dialog "投屏到电视": the TVs found so far by name and model, kept up to date as they come and
// go, "正在查找电视…" while the search runs, and once `none_wait` has passed with none, why that
// usually is, with "重新查找". The TV chosen last comes first. It only tells what was chosen.
class CastChooser final : public Gtk::Window {
 public:
  static constexpr auto kNoneWait = std::chrono::seconds(10);
  static constexpr const char* kSearching = "正在查找电视…";

  explicit CastChooser(std::chrono::milliseconds none_wait = kNoneWait);
  ~CastChooser() override;

  // Shows the dialog over `parent` with an empty list, searching; `first` is the TV to put first.
  void Open(Gtk::Window& parent, const std::string& first);
  void Add(const std::string& id, const std::string& name, const std::string& model);
  void Remove(const std::string& id);
  // Closes without a word.
  void Dismiss();

  // The TV chosen (its id); nothing was chosen ("取消", the frame's close button, Esc).
  sigc::signal<void(const std::string&)>& signal_chosen() { return chosen_; }
  sigc::signal<void()>& signal_cancelled() { return cancelled_; }
  // "重新查找": the search starts again.
  sigc::signal<void()>& signal_search_again() { return search_again_; }

  // For tests: the lines listed ("name model"), the status line, the buttons.
  std::vector<std::string> Listed() const;
  std::string Status() const { return status_.get_visible() ? status_.get_text() : ""; }
  bool Searching() const { return spinner_.get_visible(); }
  Gtk::Button& SearchAgainButton() { return again_; }
  Gtk::Button& CastButton() { return cast_; }
  Gtk::Button& CancelButton() { return cancel_; }
  // Selects the TV on that line.
  void Select(int line);

 private:
  struct Row {
    std::string id;
    Gtk::ListBoxRow* row;
  };
  void Search();
  void UpdateStatus();
  void Choose();
  void Cancel();

  std::chrono::milliseconds none_wait_;
  std::string first_;
  bool searching_ = false;
  std::vector<Row> rows_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label heading_;
  Gtk::ScrolledWindow scroll_;
  Gtk::ListBox list_;
  Gtk::Box status_line_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Spinner spinner_;
  Gtk::Label status_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button again_, cast_, cancel_;
  sigc::connection none_timer_;
  sigc::signal<void(const std::string&)> chosen_;
  sigc::signal<void()> cancelled_;
  sigc::signal<void()> search_again_;
};

}  // namespace widgets
