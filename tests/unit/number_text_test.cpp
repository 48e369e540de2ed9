// Numbers written for CSS and scripts read the same in a locale that writes a decimal comma, as the
// program's locale is once the toolkit has started.
#include "net/number_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace {

class NumberTextTest : public testing::Test {
 protected:
  // German, made for the test: the machine may have no locale but C.
  static void SetUpTestSuite() {
    char folder[] = "/tmp/tivora-locale-XXXXXX";
    locales_ = mkdtemp(folder);
    const std::string make = "localedef -i de_DE -f UTF-8 " + locales_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(make.c_str()) == 0) {
      setenv("LOCPATH", locales_.c_str(), 1);
      std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
  }
  static void TearDownTestSuite() {
    std::setlocale(LC_ALL, "C");
    std::filesystem::remove_all(locales_);
  }
  static inline std::string locales_;
};

TEST_F(NumberTextTest, WritesADotAndNoGroupingInACommaLocale) {
  char half[16];
  std::snprintf(half, sizeof half, "%.1f", 0.5);
  ASSERT_STREQ(half, "0,5") << "the comma locale is not in force";

  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {12.0, 3, "12.000"},  // a font size at 96 dpi
      {12.0 * 96.0 / 120.0, 3, "9.600"},
      {11.0 * 96.0 / 72.0, 3, "14.667"},
      {412.5, -1, "412.5"},  // a point in the page
      {0.1, -1, "0.1"},
      {-3.25, -1, "-3.25"},
      {1234567.0, -1, "1234567"},
      {1e21, -1, "1000000000000000000000"},  // a script would read an exponent too, CSS not
      {2.0 / 3.0, 20, "0.66666666666666663"},
      {std::nan(""), -1, "0"},
      {std::numeric_limits<double>::infinity(), 3, "0.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::NumberText(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
