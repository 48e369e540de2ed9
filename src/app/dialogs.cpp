/*
 * Builds each message box on the stack and blocks in a nested main loop until it is answered. The
 * public calls only choose buttons, icon and placement for Run, which lists the box in open_ while
 * it is up. CloseAll uses that list to end the waiting boxes and sets closed_, which is never
 * reset, so later calls return without building a box.
 */
#include "app/dialogs.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "app/title.h"

namespace app {

namespace {

// Windows captions of these boxes carry no mnemonic letters, and neither do ours.
constexpr const char* kYes = "是";
constexpr const char* kNo = "否";
constexpr const char* kOk = "确定";

const char* IconName(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Question:
      return "dialog-question";
    case DialogIcon::Error:
      return "dialog-error";
    case DialogIcon::None:
      break;
  }
  return nullptr;
}

}  // namespace

int GtkDialogs::Run(Gtk::Window* owner, const Glib::ustring& text, const Glib::ustring& caption,
                    DialogIcon icon, bool yes_no, bool centre_on_screen) {
  if (closed_) return Gtk::RESPONSE_DELETE_EVENT;
  Gtk::Dialog dialog(caption, true);
  dialog.set_name("MessageBox");
  dialog.get_style_context()->add_class("message-box");
  dialog.set_resizable(false);
  // Without a visible owner the box keeps its own taskbar entry, as no other window would lead the
  // user to it.
  dialog.set_skip_taskbar_hint(owner != nullptr && owner->get_visible());
  if (owner && owner->get_visible() && !centre_on_screen) {
    dialog.set_transient_for(*owner);
    dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  } else {
    dialog.set_position(Gtk::WIN_POS_CENTER);
  }

  Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL, 12);
  row.set_border_width(12);
  Gtk::Image image;
  // For DialogIcon::None the name is null and the image is never packed, so the text starts at the
  // row's left edge.
  if (const char* name = IconName(icon)) {
    image.set_from_icon_name(name, Gtk::ICON_SIZE_DIALOG);
    image.set_valign(Gtk::ALIGN_START);
    row.pack_start(image, Gtk::PACK_SHRINK);
  }
  Gtk::Label label(text);
  label.set_name("MessageText");
  label.set_line_wrap(true);
  label.set_max_width_chars(60);
  label.set_selectable(false);
  label.set_xalign(0.0);
  row.pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  dialog.get_content_area()->pack_start(row, Gtk::PACK_EXPAND_WIDGET);

  Gtk::Button* first = nullptr;
  if (yes_no) {
    first = dialog.add_button(kYes, Gtk::RESPONSE_YES);
    dialog.add_button(kNo, Gtk::RESPONSE_NO);
    dialog.set_default_response(Gtk::RESPONSE_YES);
  } else {
    first = dialog.add_button(kOk, Gtk::RESPONSE_OK);
    dialog.set_default_response(Gtk::RESPONSE_OK);
  }
  first->set_name(yes_no ? "YesButton" : "OkButton");
  dialog.show_all_children();
  first->grab_focus();

  // The pointer is to a local, so it must leave the list before this function returns. Several can
  // be listed at once when a handler running inside one box's loop opens another.
  open_.push_back(&dialog);
  int response = dialog.run();
  open_.erase(std::remove(open_.begin(), open_.end(), &dialog), open_.end());
  return response;
}

bool GtkDialogs::AskYesNo(Gtk::Window* owner, const Glib::ustring& text, const Glib::ustring& caption,
                          DialogIcon icon) {
  // Escape, the close box and CloseAll give other response codes, so they all count as No.
  return Run(owner, text, caption, icon, true, false) == Gtk::RESPONSE_YES;
}

void GtkDialogs::Notice(const Glib::ustring& text) {
  Run(nullptr, text, ApplicationTitle(), DialogIcon::None, false, true);
}

void GtkDialogs::ReportError(const Glib::ustring& text) {
  Run(nullptr, text, ApplicationTitle(), DialogIcon::Error, false, true);
}

void GtkDialogs::CloseAll() {
  closed_ = true;
  // Walks a copy, so a change to open_ while a response is handled cannot invalidate the
  // iteration.
  for (auto* dialog : std::vector<Gtk::Dialog*>(open_)) dialog->response(Gtk::RESPONSE_DELETE_EVENT);
}

}  // namespace app
