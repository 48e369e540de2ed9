#pragma once

#include <gtkmm/button.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <optional>
#include <string>

// The About dialog: created hidden at start-up, shown and hidden, never destroyed before the end.
class TForm3 : public Gtk::Window {
  // Before the components, so that it outlives them.
  Gtk::Fixed client_;

 public:
  TForm3(const std::string& maker_site_url, const std::string& maker_email);
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;
  ~TForm3() override;

  // Hides the dialog; every way of closing it comes here.
  void Close();

  void Button1Click(Gtk::Widget* Sender);

  // Components, in the order of the window's description.
  Gtk::Label Label1, Label4;
  Gtk::Button Button1;
  Gtk::Label Label2;

 protected:
  void on_realize() override;
  void on_show() override;
  void on_hide() override;
  bool on_map_event(GdkEventAny* event) override;
  bool on_delete_event(GdkEventAny* event) override;

 private:
  struct Geometry {
    int x, y, width, height;
  };

  std::optional<Geometry> left_at_;  // where the user left it, for the next show
  bool outer_size_set_ = false;
};

// The one About dialog of the process.
extern TForm3* Form3;
