/*
 * Turns WebKit's asynchronous script call into a blocking one by running the main loop until the
 * callback has answered, and picks numbers out of JSON text.
 */
#include "page_script.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <sstream>

#include "gui_fixture.h"

namespace testing_support {

std::string RunScript(Gtk::Widget& view, const std::string& script) {
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view.gobj()), script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* web_view, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        // A failed script yields null, so the text stays empty, yet done is still set and the wait
        // ends.
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr)) {
          gchar* text = jsc_value_to_string(value);
          answer->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        answer->done = true;
      },
      &answer);
  EXPECT_TRUE(RunUntil([&] { return answer.done; }));
  return answer.text;
}

std::optional<double> JsonNumber(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nullopt;
  // Skips the key, its two quotes and the colon: for x in {"x":1.5}, 1 + 1 + 3 = 5, where 1.5
  // starts.
  std::istringstream in(json.substr(at + key.size() + 3));
  double value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

}  // namespace testing_support
