/*
 * Builds the dialog and keeps three things in step: the TVs in rows_, their widgets in list_, and
 * a status line worked out from searching_ and rows_. Open() empties the list and starts a timed
 * search; Add() and Remove() then change the list as TVs are reported. A choice or a cancel hides
 * the dialog through Dismiss() before its signal goes out. Nothing here looks on the network:
 * search_again_ only asks for that.
 */
#include "widgets/cast_chooser.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>

#include <algorithm>

namespace widgets {

namespace {

constexpr const char* kNoneFound =
    "没有找到电视。请确认：电视和电脑连在同一个网络（同一个路由器或 Wi-Fi）；电视的投屏（DLNA）功能已经打开；"
    "电脑的防火墙没有拦住局域网里的设备。";

}  // namespace

CastChooser::CastChooser(std::chrono::milliseconds none_wait) : none_wait_(none_wait) {
  set_name("CastChooser");
  set_title("投屏到电视");
  set_modal(true);
  set_resizable(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_skip_taskbar_hint(true);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_default_size(400, -1);
  content_.set_border_width(14);
  content_.set_margin_start(14);  // clear of the skin's film strip
  heading_.set_text("选择要投屏的电视：");
  heading_.set_xalign(0);
  list_.set_name("CastTVs");
  list_.set_selection_mode(Gtk::SELECTION_SINGLE);
  list_.signal_row_activated().connect([this](Gtk::ListBoxRow*) { Choose(); });
  list_.signal_selected_rows_changed().connect(
      [this] { cast_.set_sensitive(list_.get_selected_row() != nullptr); });
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_shadow_type(Gtk::SHADOW_IN);
  scroll_.set_size_request(360, 160);
  scroll_.add(list_);
  status_.set_line_wrap(true);
  status_.set_max_width_chars(44);
  status_.set_xalign(0);
  status_.set_name("CastStatus");
  status_line_.pack_start(spinner_, Gtk::PACK_SHRINK);
  status_line_.pack_start(status_, Gtk::PACK_EXPAND_WIDGET);
  again_.set_label("重新查找");
  cast_.set_label("投屏");
  cancel_.set_label("取消");
  again_.signal_clicked().connect([this] {
    search_again_.emit();
    Search();
  });
  cast_.signal_clicked().connect([this] { Choose(); });

  cancel_.signal_clicked().connect([this] { Cancel(); });
  buttons_.set_halign(Gtk::ALIGN_END);
  buttons_.pack_start(again_, Gtk::PACK_SHRINK);
  buttons_.pack_start(cast_, Gtk::PACK_SHRINK);
  buttons_.pack_start(cancel_, Gtk::PACK_SHRINK);
  content_.pack_start(heading_, Gtk::PACK_SHRINK);
  content_.pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  content_.pack_start(status_line_, Gtk::PACK_SHRINK);
  content_.pack_start(buttons_, Gtk::PACK_SHRINK);
  add(content_);
  content_.show_all();
  // Enter casts to the TV selected, the first one unless another is chosen.
  cast_.set_can_default(true);
  set_default(cast_);
  again_.set_no_show_all(true);
  again_.hide();
  // Returning true keeps GTK from handling the close itself, so the hidden dialog can be opened
  // again.
  signal_delete_event().connect([this](GdkEventAny*) {
    Cancel();
    return true;
  });
  signal_key_press_event().connect([this](GdkEventKey* event) {
    if (event->keyval != GDK_KEY_Escape) return false;
    Cancel();
    return true;
  });
}

// The timeout's lambda holds this and must not run after the dialog is gone.
CastChooser::~CastChooser() { none_timer_.disconnect(); }

void CastChooser::Open(Gtk::Window& parent, const std::string& first) {
  first_ = first;
  for (const Row& row : rows_) list_.remove(*row.row);
  rows_.clear();
  set_transient_for(parent);
  // Set by hand, because a list with no selection to lose sends no change signal.
  cast_.set_sensitive(false);
  Search();
  present();
}

void CastChooser::Search() {
  searching_ = true;
  // An older wait must not end this search: reopened 6 s into a 10 s wait, the dialog would
  // otherwise stop searching after 4 s.
  none_timer_.disconnect();
  none_timer_ = Glib::signal_timeout().connect(
      [this] {
        searching_ = false;
        UpdateStatus();
        return false;
      },
      unsigned(none_wait_.count()));
  UpdateStatus();
}

// Has to run after each change of searching_ or rows_. Finding a TV does not end the search: the
// spinner runs until the wait is over. After that an empty list gives the kNoneFound text and a
// filled one no text, and the button to search again appears in both cases.
void CastChooser::UpdateStatus() {
  const bool none = !searching_ && rows_.empty();
  spinner_.set_visible(searching_);
  if (searching_)
    spinner_.start();
  else
    spinner_.stop();
  status_.set_text(searching_ ? kSearching : none ? kNoneFound : "");
  status_.set_visible(searching_ || none);
  again_.set_visible(!searching_);
}

void CastChooser::Add(const std::string& id, const std::string& name, const std::string& model) {
  // A TV reported again keeps its first line, even with a new name or model.
  if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == id; })) return;
  auto* label = Gtk::manage(new Gtk::Label);
  // set_markup() parses its text, so a name such as "A & B" has to be escaped or Pango rejects it.
  label->set_markup("<b>" + Glib::Markup::escape_text(name) + "</b>" +
                    (model.empty() ? "" : "  " + Glib::Markup::escape_text(model)));
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_margin_start(6);
  label->set_margin_top(4);
  label->set_margin_bottom(4);
  auto* row = Gtk::manage(new Gtk::ListBoxRow);
  row->add(*label);
  row->show_all();
  // rows_ and list_ take the same position, which Select() relies on. With two TVs listed, the one
  // matching first_ goes to index 0 and takes the selection; another would be appended and leave
  // the selection alone.
  const bool first = id == first_;
  list_.insert(*row, first ? 0 : -1);
  rows_.insert(first ? rows_.begin() : rows_.end(), {id, row});
  if (first || rows_.size() == 1) list_.select_row(*rows_.front().row);
  UpdateStatus();
}

void CastChooser::Remove(const std::string& id) {
  const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == id; });
  if (found == rows_.end()) return;
  list_.remove(*found->row);
  rows_.erase(found);
  UpdateStatus();
}

std::vector<std::string> CastChooser::Listed() const {
  std::vector<std::string> lines;
  for (const Row& row : rows_) {
    auto* label = dynamic_cast<Gtk::Label*>(row.row->get_child());
    lines.push_back(label ? std::string(label->get_text()) : "");
  }
  return lines;
}

void CastChooser::Select(int line) {
  if (line >= 0 && line < int(rows_.size())) list_.select_row(*rows_[line].row);
}

void CastChooser::Choose() {
  Gtk::ListBoxRow* selected = list_.get_selected_row();
  if (!selected) return;
  const auto found =
      std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.row == selected; });
  if (found == rows_.end()) return;
  // A copy, because a handler of chosen_ may call Open(), which clears rows_.
  const std::string id = found->id;
  Dismiss();
  chosen_.emit(id);
}

void CastChooser::Cancel() {
  // Does nothing once hidden, so cancelled_ does not follow a choice.
  if (!get_visible()) return;
  Dismiss();
  cancelled_.emit();
}

void CastChooser::Dismiss() {
  none_timer_.disconnect();
  searching_ = false;
  hide();
}

}  // namespace widgets
