#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

#include <string>

namespace widgets {

// "12:34 / 45:00" (hours where the film has them); "12:34" alone when the length is unknown.
std::string CastClock(double position, double duration);

// The bar over the page while a film plays on a TV: "正在投屏到「NAME」", pause and go on, the TV's
// position and length, a slider that seeks, the TV's volume where it has one, and "结束投屏". A fault
// takes the controls away and leaves its line with a button that closes the bar.
class CastBar final : public Gtk::Box {
 public:
  CastBar();

  // A cast to this TV begins; it says so until the TV is seen playing.
  void Begin(const std::string& tv_name);
  void Playing();
  void Paused();
  void Position(double position, double duration);
  void Volume(bool available, int level);
  void Fault(const std::string& line);
  void Close();

  // (pause): 暂停 or 继续 pressed. (seconds): the slider let go there. (level 0-100). The end button.
  sigc::signal<void(bool)>& signal_pause() { return pause_; }
  sigc::signal<void(double)>& signal_seek() { return seek_; }
  sigc::signal<void(int)>& signal_volume() { return volume_; }
  sigc::signal<void()>& signal_end() { return end_; }

  // For tests.
  std::string Title() const { return title_.get_text(); }
  std::string Clock() const { return clock_.get_text(); }
  std::string FaultLine() const { return fault_.get_visible() ? fault_.get_text() : ""; }
  std::string StateLine() const { return state_.get_visible() ? state_.get_text() : ""; }
  Gtk::Button& PauseButton() { return pause_button_; }
  Gtk::Button& EndButton() { return end_button_; }
  Gtk::Scale& SeekSlider() { return seek_slider_; }
  Gtk::Scale& VolumeSlider() { return volume_slider_; }

 private:
  void ShowControls(bool shown);

  bool paused_ = false;
  bool dragging_ = false;  // the user holds the slider: the TV's position does not move it
  bool setting_ = false;   // the bar moves a slider itself: no seek, no volume sent
  double duration_ = 0;
  Gtk::Label title_, state_, clock_, fault_, volume_label_;
  Gtk::Button pause_button_, end_button_;
  Gtk::Scale seek_slider_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Scale volume_slider_{Gtk::ORIENTATION_HORIZONTAL};
  sigc::signal<void(bool)> pause_;
  sigc::signal<void(double)> seek_;
  sigc::signal<void(int)> volume_;
  sigc::signal<void()> end_;
};

}  // namespace widgets
