/*
 * Shows the state of a cast and turns presses and slider moves into signals. Reports come in
 * through Begin, Playing, Paused, Position, Volume and Fault, which change what is shown; the
 * user's actions go out only as signals. Both directions meet in the sliders, so setting_ marks
 * moves made by the bar itself and dragging_ marks a seek slider held by the user. Begin resets
 * what an earlier cast or fault left behind.
 */
#include "widgets/cast_bar.h"

#include <gtkmm/cssprovider.h>

#include <cmath>
#include <cstdio>

namespace widgets {

namespace {

// 3725 seconds give "1:02:05" with hours. Without hours the minutes are not wrapped at 60, so the
// caller asks for hours from 3600 on.
std::string Clock(long seconds, bool hours) {
  char text[32];
  if (hours)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%02ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

// NaN, infinite and negative times count as 0, which also keeps the cast to long away from them;
// fractions are cut, so 59.9 gives 59.
long Whole(double seconds) { return std::isfinite(seconds) && seconds > 0 ? long(seconds) : 0; }

}  // namespace

std::string CastClock(double position, double duration) {
  const long at = Whole(position), length = Whole(duration);
  // Either time reaching an hour puts both in the long form: 65 of 5400 reads "0:01:05 / 1:30:00".
  const bool hours = at >= 3600 || length >= 3600;
  if (length == 0) return Clock(at, hours);
  return Clock(at, hours) + " / " + Clock(length, hours);
}

CastBar::CastBar() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  set_name("CastBar");
  // Along the top of the page, clear of the film's own controls at the bottom.
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
  set_margin_top(8);
  set_border_width(6);
  // A show_all on the window must not reveal the bar; Begin and Fault show it.
  set_no_show_all(true);
  // Readable over any page, also where the skin did not load.
  auto style = Gtk::CssProvider::create();
  style->load_from_data("box#CastBar { background: #ffffff; border: 1px solid #a0a0a0; }");
  // One step below the application priority, so a style sheet added at that priority overrides
  // these colours.
  get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION - 1);
  title_.set_name("CastTitle");
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_max_width_chars(24);
  state_.set_name("CastState");
  fault_.set_name("CastFault");
  fault_.set_line_wrap(true);
  fault_.set_max_width_chars(40);
  fault_.set_xalign(0);
  fault_.set_selectable(true);
  clock_.set_name("CastClock");
  pause_button_.set_name("CastPause");
  end_button_.set_name("CastEnd");
  seek_slider_.set_name("CastSeek");
  volume_slider_.set_name("CastVolume");
  seek_slider_.set_draw_value(false);
  seek_slider_.set_size_request(160, -1);
  seek_slider_.set_range(0, 1);
  volume_label_.set_text("音量");
  volume_slider_.set_draw_value(false);
  volume_slider_.set_range(0, 100);
  volume_slider_.set_increments(5, 10);
  volume_slider_.set_size_request(80, -1);
  // The page keeps the keyboard, as with the toolbar's buttons.
  for (Gtk::Widget* control :
       std::initializer_list<Gtk::Widget*>{&pause_button_, &end_button_, &seek_slider_, &volume_slider_})
    control->set_can_focus(false);
  // Only asks for the opposite state. paused_ and the button's label change when Playing or Paused
  // is called, not on the press.
  pause_button_.signal_clicked().connect([this] { pause_.emit(!paused_); });
  end_button_.signal_clicked().connect([this] { end_.emit(); });
  // Connected ahead of the slider's own handler, which could otherwise consume the press first;
  // returning false lets the slider still act on it.
  seek_slider_.signal_button_press_event().connect(
      [this](GdkEventButton*) {
        dragging_ = true;
        return false;
      },
      false);
  seek_slider_.signal_button_release_event().connect(
      [this](GdkEventButton*) {
        dragging_ = false;
        // The value changes held back during the drag end in this one seek; with no known length
        // there is nowhere to seek to.
        if (duration_ > 0) seek_.emit(seek_slider_.get_value());
        return false;
      },
      false);
  // Keys and scroll move it too; a drag sends one seek, when let go.
  seek_slider_.signal_value_changed().connect([this] {
    if (!setting_ && !dragging_ && duration_ > 0) seek_.emit(seek_slider_.get_value());
  });
  volume_slider_.signal_value_changed().connect([this] {
    // Unlike seeking, volume goes out during a drag too, rounded to a whole level: 42.6 is sent as
    // 43.
    if (!setting_) volume_.emit(int(std::lround(volume_slider_.get_value())));
  });
  pack_start(title_, Gtk::PACK_SHRINK);
  pack_start(state_, Gtk::PACK_SHRINK);
  pack_start(pause_button_, Gtk::PACK_SHRINK);
  pack_start(clock_, Gtk::PACK_SHRINK);
  pack_start(seek_slider_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(volume_label_, Gtk::PACK_SHRINK);
  pack_start(volume_slider_, Gtk::PACK_SHRINK);
  pack_start(fault_, Gtk::PACK_SHRINK);
  pack_start(end_button_, Gtk::PACK_SHRINK);
  // Parts are shown one by one as the state calls for them, so a show_all must not bring back
  // hidden ones.
  for (Gtk::Widget* part : get_children()) part->set_no_show_all(true);
}

void CastBar::Begin(const std::string& tv_name) {
  title_.set_text("正在投屏到「" + tv_name + "」");
  paused_ = false;
  duration_ = 0;
  // Changing the range can move the value too, so the flag covers both calls.
  setting_ = true;
  seek_slider_.set_range(0, 1);
  seek_slider_.set_value(0);
  setting_ = false;
  pause_button_.set_label("暂停");
  clock_.set_text(CastClock(0, 0));
  state_.set_text("正在连接电视…");
  end_button_.set_label("结束投屏");
  fault_.hide();
  title_.show();
  state_.show();
  ShowControls(true);
  // Hidden until Volume reports that the TV has one.
  volume_label_.hide();
  volume_slider_.hide();
  end_button_.show();
  show();
}

// The volume pair is left out because its visibility depends on what the TV offers.
void CastBar::ShowControls(bool shown) {
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{&pause_button_, &clock_, &seek_slider_})
    control->set_visible(shown);
}

void CastBar::Playing() {
  paused_ = false;
  pause_button_.set_label("暂停");
  state_.hide();
}

void CastBar::Paused() {
  paused_ = true;
  pause_button_.set_label("继续");
  state_.hide();
}

void CastBar::Position(double position, double duration) {
  clock_.set_text(CastClock(position, duration));
  // Kept up to date even during a drag, since the release handler checks it; only the slider
  // itself is left alone.
  duration_ = duration > 0 ? duration : 0;
  if (dragging_) return;
  setting_ = true;
  // Without a length the slider rests at 0 in a range of 0 to 1 and is greyed out: Position(30, 0)
  // shows "00:30" and no usable slider.
  seek_slider_.set_range(0, duration_ > 0 ? duration_ : 1);
  seek_slider_.set_value(duration_ > 0 ? position : 0);
  setting_ = false;
  seek_slider_.set_sensitive(duration_ > 0);
}

void CastBar::Volume(bool available, int level) {
  volume_label_.set_visible(available);
  volume_slider_.set_visible(available);
  // While the user presses the slider, a reported level must not pull it away from the pointer.
  if (!available || volume_slider_.get_state_flags() & Gtk::STATE_FLAG_ACTIVE) return;
  setting_ = true;
  volume_slider_.set_value(level);
  setting_ = false;
}

void CastBar::Fault(const std::string& line) {
  fault_.set_text(line);
  fault_.show();
  state_.hide();
  ShowControls(false);
  volume_label_.hide();
  volume_slider_.hide();
  // Only the label differs: a press still emits the end signal. Begin puts the old label back.
  end_button_.set_label("关闭");
  show();
}

void CastBar::Close() {
  // Once hidden, the slider may never see the button release, and a flag left set would stop
  // Position from moving it in the next cast.
  dragging_ = false;
  hide();
}

}  // namespace widgets
