#include "Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() {
  Form3 = this;
  set_name("Form3");
  set_title("关于软件");
}

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}
