// Full-screen video in the real web view, whichever compositing the machine gets.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <string>

#include "gui_fixture.h"

namespace {

using testing_support::GuiTest;
using testing_support::IsFullScreen;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using namespace std::chrono_literals;

class FullScreenTest : public GuiTest {
 protected:
  // Whether a request line starting so was seen (beacons carry a query after their path).
  bool Requested(const std::string& start) {
    auto lines = server.Requests();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }

  // Runs a script as the user would act (WebKit counts it as a gesture) and waits for its value.
  std::optional<double> Evaluate(TForm1& form, const std::string& script) {
    struct Answer {
      bool done = false;
      std::optional<double> value;
    } answer;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(form.WebBrowser1.widget().gobj()), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* answer = static_cast<Answer*>(data);
          if (JSCValue* value =
                  webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            if (jsc_value_is_number(value)) answer->value = jsc_value_to_double(value);
            g_object_unref(value);
          }
          answer->done = true;
        },
        &answer);
    EXPECT_TRUE(RunUntil([&] { return answer.done; }));
    return answer.value;
  }

  PortalServer server;
};

TEST_F(FullScreenTest, APlayingClipFillsTheScreenKeepsPlayingAndComesBack) {
  auto form = MakeForm(Services(server.Url("/play/tv1.html")));
  form->show();
  ASSERT_TRUE(RunUntil([&] { return Requested("GET /beacon/playing/tv1"); }, 30s));

  Evaluate(*form, "var p = document.getElementById('player'); p.loop = true; p.requestFullscreen(); 0");
  ASSERT_TRUE(RunUntil([&] { return IsFullScreen(*form); })) << "the window did not go full screen";
  const auto before = Evaluate(*form, "document.getElementById('player').currentTime");
  RunFor(1500ms);
  const auto after = Evaluate(*form, "document.getElementById('player').currentTime");
  ASSERT_TRUE(before && after);
  EXPECT_NE(*after, *before) << "the clip stood still in full screen";
  EXPECT_EQ(Evaluate(*form, "document.fullscreenElement === document.getElementById('player') ? 1 : 0"), 1.0);

  Evaluate(*form, "document.exitFullscreen(); 0");
  EXPECT_TRUE(RunUntil([&] { return !IsFullScreen(*form); })) << "the window stayed full screen";
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
