/*
 * Keeps one line per running download in rows_, keyed by the download's id, above a single shared
 * label that tells how the last one ended. Begin() adds a line, Progress() moves its bar, and
 * Saved(), Failed() and Cancelled() all finish through End(), which removes it. The notice is
 * visible only while it has a line or an end text; UpdateVisibility() works that out again
 * whenever either changes.
 */
#include "widgets/download_notice.h"

#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/cssprovider.h>

#include <algorithm>
#include <cstdio>

namespace widgets {

namespace {

// Whole KB below 1 MB, one decimal from there on: 2048 gives "2 KB", 1572864 gives "1.5 MB", and
// 500 rounds down to "0 KB".
std::string Size(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace

DownloadNotice::DownloadNotice() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) {
  set_name("DownloadNotice");
  // In a corner of the page, out of the way of a film's middle.
  set_halign(Gtk::ALIGN_END);
  set_valign(Gtk::ALIGN_END);
  set_margin_end(12);
  set_margin_bottom(12);
  set_border_width(8);
  set_no_show_all(true);
  auto style = Gtk::CssProvider::create();
  style->load_from_data("box#DownloadNotice { background: #ffffff; border: 1px solid #a0a0a0; }");
  get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_USER);
  end_text_.set_line_wrap(true);
  end_text_.set_max_width_chars(48);
  end_text_.set_xalign(0);
  end_text_.set_selectable(true);
  pack_end(end_text_, Gtk::PACK_SHRINK);
}

DownloadNotice::~DownloadNotice() { end_timer_.disconnect(); }

void DownloadNotice::Begin(int id, const std::string& file_name) {
  auto row = std::make_unique<Row>();
  row->name = file_name;
  row->text.set_text("正在下载：" + file_name);
  row->text.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  row->text.set_max_width_chars(32);
  row->text.set_xalign(0);
  row->bar.set_valign(Gtk::ALIGN_CENTER);
  row->bar.set_size_request(120, -1);
  row->cancel.set_label("取消");
  // Like the toolbar's buttons: the page keeps the keyboard (Space, F, the arrows), also once the
  // clicked button is gone with its line.
  row->cancel.set_can_focus(false);
  row->cancel.set_focus_on_click(false);
  // Only reports the click; the line stays until End() takes it away.
  row->cancel.signal_clicked().connect([this, id] { cancel_.emit(id); });
  row->box.pack_start(row->text, Gtk::PACK_EXPAND_WIDGET);
  row->box.pack_start(row->bar, Gtk::PACK_SHRINK);
  row->box.pack_start(row->cancel, Gtk::PACK_SHRINK);
  row->box.show_all();
  pack_start(row->box, Gtk::PACK_SHRINK);
  rows_[id] = std::move(row);
  UpdateVisibility();
}

void DownloadNotice::Progress(int id, std::uint64_t received, std::uint64_t expected) {
  const auto found = rows_.find(id);
  if (found == rows_.end()) return;
  Row& row = *found->second;
  if (expected > 0) {
    // Capped in case more arrives than was announced. 512 KB of 2 MB gives 0.25.
    row.bar.set_fraction(std::min(1.0, double(received) / double(expected)));
    row.bar.set_tooltip_text(Size(received) + " / " + Size(expected));
  } else {
    row.bar.pulse();
    row.bar.set_tooltip_text(Size(received));
  }
}

void DownloadNotice::Saved(int id, const std::string& file) {
  const auto found = rows_.find(id);
  // Copied, as End() destroys the Row. A differing name picks the longer text, as when "a.mp4" was
  // begun and "a (1).mp4" saved.
  const std::string wanted = found == rows_.end() ? "" : found->second->name;
  const std::string saved_as = Glib::path_get_basename(file);
  if (wanted.empty() || wanted == saved_as) return End(id, "已保存到 " + file);
  End(id, "已保存到 " + file + "（已有同名文件 " + wanted + "，两个文件都已保留）");
}
// The name comes from the caller, so a download that has no line can still be reported.
void DownloadNotice::Failed(int id, const std::string& name, const std::string& reason,
                            const std::string& kept) {
  std::string text = "下载失败：" + name;
  if (!reason.empty()) text += "（" + reason + "）";
  if (!kept.empty()) text += "，已下载的内容保留在 " + kept;
  End(id, text);
}
// The empty text leaves an earlier download's message and its timer as they are.
void DownloadNotice::Cancelled(int id) { End(id, ""); }

Gtk::Button* DownloadNotice::CancelButton(int id) {
  const auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : &found->second->cancel;
}

std::string DownloadNotice::RowText(int id) const {
  const auto found = rows_.find(id);
  return found == rows_.end() ? "" : std::string(found->second->text.get_text());
}

void DownloadNotice::End(int id, const std::string& text) {
  const auto found = rows_.find(id);
  if (found != rows_.end()) {
    remove(found->second->box);
    rows_.erase(found);
  }
  if (!text.empty()) {
    end_text_.set_text(text);
    end_text_.show();
    // Gives each message its full 6 s: one set 4 s after another stays until second 10, not 6.
    end_timer_.disconnect();
    end_timer_ = Glib::signal_timeout().connect_seconds(
        [this] {
          end_text_.hide();
          UpdateVisibility();
          return false;
        },
        kEndNoticeSeconds);
  }
  UpdateVisibility();
}

// get_visible() tells the label's own flag, not whether its parent is shown, so the test also
// works while the notice is hidden.
void DownloadNotice::UpdateVisibility() { set_visible(!rows_.empty() || end_text_.get_visible()); }

}  // namespace widgets
