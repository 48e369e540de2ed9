/*
 * Checks the path from a failed page load to what the user sees and when the load is tried again.
 * An error's domain, code and the network state are reduced to one LoadFailure; that value decides
 * whether a retry happens by itself and which words the page carries, and OwnPageHtml turns the
 * words into HTML. The functions are called directly, without a web view, and the tests share no
 * state beyond two constant domain names. The last test also reads the skin's style sheet from
 * disk.
 */
#include "browser/load_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using browser::ClassifyLoadFailure;
using browser::LoadFailure;

// GLib's error domains are quarks, integers assigned at run time, so the classifier is given their
// string form. Taking it from GLib keeps the table in step with the library.
const std::string kIo = g_quark_to_string(G_IO_ERROR);
const std::string kResolver = g_quark_to_string(G_RESOLVER_ERROR);

// What WebKit reported for each kind of failure, as seen against loopback servers and an unknown name.
TEST(LoadFailureTest, EachErrorNamesItsCause) {
  // The same code can appear twice with a different network flag. A timeout is TimedOut with a
  // network and NoNetwork without one, while a refused connection stays Refused in both, since a
  // refusal is itself an answer.
  struct Case {
    std::string domain;
    int code;
    bool network;
    LoadFailure expected;
  };
  const Case cases[] = {
      {kIo, G_IO_ERROR_CONNECTION_REFUSED, true, LoadFailure::Refused},
      {kResolver, G_RESOLVER_ERROR_NOT_FOUND, true, LoadFailure::NameNotFound},
      {kResolver, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true, LoadFailure::NameNotFound},
      {kIo, G_IO_ERROR_HOST_NOT_FOUND, true, LoadFailure::NameNotFound},
      {kIo, G_IO_ERROR_TIMED_OUT, true, LoadFailure::TimedOut},
      {kIo, G_IO_ERROR_CONNECTION_CLOSED, true, LoadFailure::BrokenOff},  // reset mid-body
      {kIo, G_IO_ERROR_PARTIAL_INPUT, true, LoadFailure::BrokenOff},      // closed before an answer
      {kIo, G_IO_ERROR_NETWORK_UNREACHABLE, true, LoadFailure::NoNetwork},
      {kIo, G_IO_ERROR_HOST_UNREACHABLE, true, LoadFailure::NoNetwork},
      {kIo, G_IO_ERROR_PROXY_FAILED, true, LoadFailure::Other},
      {"soup-session-error-quark", 1, true, LoadFailure::Other},
      {"WebKitNetworkError", 399, true, LoadFailure::Other},
      // Without a network, what did not reach the host is put down to that.
      {kResolver, G_RESOLVER_ERROR_NOT_FOUND, false, LoadFailure::NoNetwork},
      {kIo, G_IO_ERROR_TIMED_OUT, false, LoadFailure::NoNetwork},
      {"WebKitNetworkError", 399, false, LoadFailure::NoNetwork},
      // An answer from the host is one whatever the desktop says.
      {kIo, G_IO_ERROR_CONNECTION_REFUSED, false, LoadFailure::Refused},
      {kIo, G_IO_ERROR_CONNECTION_CLOSED, false, LoadFailure::BrokenOff},
      // The user's stop, a click elsewhere, a download, a plug-in: no page of the program's own.
      {"WebKitNetworkError", 302, true, LoadFailure::None},
      {"WebKitNetworkError", 302, false, LoadFailure::None},
      {kIo, G_IO_ERROR_CANCELLED, true, LoadFailure::None},
      {"WebKitPolicyError", 102, true, LoadFailure::None},
      {"WebKitPolicyError", 102, false, LoadFailure::None},
      {"WebKitPluginError", 204, true, LoadFailure::None},
      // Addresses the view cannot open, network or not.
      {"WebKitPolicyError", 101, true, LoadFailure::CannotShow},
      {"WebKitPolicyError", 103, false, LoadFailure::CannotShow},
      {"WebKitNetworkError", 301, true, LoadFailure::CannotShow},
  };
  for (const Case& c : cases) {
    // Adds the domain, code and network state to a failure message, which would otherwise show
    // only the two enum values.
    SCOPED_TRACE(c.domain + " " + std::to_string(c.code) + (c.network ? " network" : " no network"));
    EXPECT_EQ(ClassifyLoadFailure(c.domain, c.code, c.network), c.expected);
  }
}

// None is left out because there is no failure to recover from, and CannotShow because the same
// address would fail the same way again.
TEST(LoadFailureTest, OnlyFailuresThatMayPassAreTriedAgain) {
  for (LoadFailure f :
       {LoadFailure::NoNetwork, LoadFailure::NameNotFound, LoadFailure::Refused, LoadFailure::TimedOut,
        LoadFailure::BrokenOff, LoadFailure::ServerError, LoadFailure::Other})
    EXPECT_TRUE(browser::RetriesByItself(f)) << int(f);
  EXPECT_FALSE(browser::RetriesByItself(LoadFailure::None));
  EXPECT_FALSE(browser::RetriesByItself(LoadFailure::CannotShow));
}

// The first try is attempt 0 and waits 5 seconds; attempt 3 waits 30, and from attempt 4 on the
// wait stays at 60.
TEST(LoadFailureTest, TriesWaitLongerEachTimeUpToAMinute) {
  const int expected[] = {5, 10, 20, 30, 60, 60, 60};
  for (int attempt = 0; attempt < 7; ++attempt)
    EXPECT_EQ(browser::RetryDelay(attempt).count(), expected[attempt]) << attempt;
  // A very large attempt number must still give the cap, so the delay cannot come from doubling
  // without a bound, which would overflow.
  EXPECT_EQ(browser::RetryDelay(1000000).count(), 60);
  // A negative attempt is treated like the first one.
  EXPECT_EQ(browser::RetryDelay(-1).count(), 5);
}

// The same address and status are passed for every cause, so differences between the pages come
// from the cause alone.
TEST(LoadFailureTest, EveryCauseHasItsOwnHeadingAndNamesTheHost) {
  std::set<std::string> headings;
  for (LoadFailure f :
       {LoadFailure::NoNetwork, LoadFailure::NameNotFound, LoadFailure::Refused, LoadFailure::TimedOut,
        LoadFailure::BrokenOff, LoadFailure::ServerError, LoadFailure::CannotShow, LoadFailure::Other}) {
    const auto page = browser::FailureWords(f, "http://portal.example:8080/a?b=1", 503);
    // insert reports false in second when the heading is already in the set, so two causes sharing
    // a heading fail here.
    EXPECT_TRUE(headings.insert(page.heading).second) << page.heading;
    EXPECT_EQ(page.address, "http://portal.example:8080/a?b=1");
    EXPECT_TRUE(page.refresh);
    // These two causes are exempt from naming the host in their explanation; the full address is
    // still required of them above.
    if (f != LoadFailure::NoNetwork && f != LoadFailure::CannotShow) {
      EXPECT_NE(page.explanation.find("portal.example"), std::string::npos) << page.explanation;
    }
  }
  // For a server error the explanation also has to carry the status the server gave.
  EXPECT_NE(browser::FailureWords(LoadFailure::ServerError, "http://h/", 502).explanation.find("502"),
            std::string::npos);
}

// Heading, explanation and address each hold characters that mean something in HTML. The address
// opens with a quote and an angle bracket, the sequence that would end an attribute and its tag.
TEST(LoadFailureTest, ThePageEscapesWhatItShows) {
  browser::OwnPage page{.heading = "<b>h</b>",
                        .explanation = "a & b",
                        .address = "http://h/\"><script>alert(1)</script>",
                        .refresh = true,
                        .next_try_seconds = 5};
  const std::string html = browser::OwnPageHtml(page);
  EXPECT_EQ(html.find("<b>h"), std::string::npos);
  // Looks for the payload together with its closing tag, because the page's own countdown is
  // script as well and a bare tag would prove nothing.
  EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;h&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find("a &amp; b"), std::string::npos);
  EXPECT_NE(html.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
}

// The two options are checked in opposite states: first a button and no countdown, then a
// countdown of 20 seconds and no button. One depending on the other would show up in either half.
TEST(LoadFailureTest, TheButtonAndTheCountdownOnlyWhereAsked) {
  browser::OwnPage page{.heading = "h", .explanation = "e", .address = "http://h/"};
  std::string html = browser::OwnPageHtml(page);
  EXPECT_NE(html.find(">刷新</button>"), std::string::npos);
  EXPECT_EQ(html.find("id=\"next\""), std::string::npos);
  page.next_try_seconds = 20;
  page.refresh = false;
  html = browser::OwnPageHtml(page);
  EXPECT_EQ(html.find("<button"), std::string::npos);
  // The number of seconds is written into the script as its starting value.
  EXPECT_NE(html.find("let left = 20;"), std::string::npos);
  EXPECT_NE(html.find("秒后自动重试"), std::string::npos);
}

// The page is drawn in the skin's colours: each colour it uses is one the skin defines.
TEST(LoadFailureTest, ThePageUsesOnlyTheSkinsColours) {
  // The path is a macro set by the build. The assertion below stops the test if the file cannot be
  // opened.
  std::ifstream skin(TIVORA_SKIN_CSS);
  ASSERT_TRUE(skin) << TIVORA_SKIN_CSS;
  std::stringstream text;
  text << skin.rdbuf();
  std::set<std::string> defined;
  // Group 1 is the colour without its name. Only six-digit values are collected, and they are
  // later compared as text, so the page and the skin must also agree on upper and lower case.
  const std::regex definition(R"(@define-color\s+\w+\s+(#[0-9a-fA-F]{6});)");
  // Kept in a named string because the regex iterators point into it while the loop runs.
  const std::string css = text.str();
  for (auto it = std::sregex_iterator(css.begin(), css.end(), definition); it != std::sregex_iterator(); ++it)
    defined.insert((*it)[1]);
  ASSERT_FALSE(defined.empty());

  const std::string html = browser::OwnPageHtml({.heading = "h", .explanation = "e", .address = "http://h/"});
  // The word boundary keeps the first six digits of a longer hex value from passing as a colour.
  const std::regex colour("#[0-9a-fA-F]{6}\\b");
  int used = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), colour); it != std::sregex_iterator(); ++it) {
    ++used;
    EXPECT_TRUE(defined.count(it->str())) << it->str() << " is not one of the skin's colours";
  }
  // Without a minimum the loop would pass on a page with no colours at all. Uses are counted, so a
  // repeated colour counts each time.
  EXPECT_GT(used, 3);
}

}  // namespace
