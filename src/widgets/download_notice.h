#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace widgets {

// A small notice laid over the page while downloads run, each with its progress and a cancel
// button; when one ends it says where the file is or that it failed, and hides by itself.
class DownloadNotice final : public Gtk::Box {
 public:
  static constexpr int kEndNoticeSeconds = 6;

  DownloadNotice();
  ~DownloadNotice() override;

  void Begin(int id, const std::string& file_name);
  // Bytes so far and bytes announced (0 when unknown).
  void Progress(int id, std::uint64_t received, std::uint64_t expected);
  // Takes the download's line away and says how it ended (nothing more for one the user cancelled).
  // A file saved under another name than the one begun with says why.
  void Saved(int id, const std::string& file);
  // Why, when known, and the file its data was kept in, when it was.
  void Failed(int id, const std::string& name, const std::string& reason = "", const std::string& kept = "");
  void Cancelled(int id);

  // The user's cancel button, with the download's number.
  sigc::signal<void(int)>& signal_cancel() { return cancel_; }

  // For tests: the lines shown.
  bool Running(int id) const { return rows_.count(id) > 0; }
  Gtk::Button* CancelButton(int id);
  std::string RowText(int id) const;
  std::string EndText() const { return end_text_.get_visible() ? end_text_.get_text() : ""; }

 private:
  struct Row {
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 8};
    std::string name;
    Gtk::Label text;
    Gtk::ProgressBar bar;
    Gtk::Button cancel;
  };
  void End(int id, const std::string& text);
  void UpdateVisibility();

  std::map<int, std::unique_ptr<Row>> rows_;
  Gtk::Label end_text_;
  sigc::connection end_timer_;
  sigc::signal<void(int)> cancel_;
};

}  // namespace widgets
