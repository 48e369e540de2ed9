#pragma once

#include <gtkmm/window.h>

// The About dialog: created hidden at start-up, shown and hidden, never destroyed before the end.
class TForm3 : public Gtk::Window {
 public:
  TForm3();
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;
  ~TForm3() override;
};

extern TForm3* Form3;
