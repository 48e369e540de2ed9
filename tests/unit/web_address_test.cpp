// Web addresses told apart from files: one parser for the routing of new windows, the launcher, the
// connection test and the web view, and the promise that rests on it.
#include "net/web_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "browser/new_window.h"
#include "platform/launcher.h"
#include "platform/probe.h"

namespace {

using net::WebAddress;

const struct Case {
  const char* text;
  std::optional<WebAddress> address;
} kCases[] = {
    {"http://www.tivora.example/", WebAddress{"http", "www.tivora.example", 80}},
    {"https://www.tivora.example/a/b?c=d#e", WebAddress{"https", "www.tivora.example", 443}},
    {"HTTP://Portal.Example:8080", WebAddress{"http", "Portal.Example", 8080}},
    {"http://user:pw@127.0.0.1:81/", WebAddress{"http", "127.0.0.1", 81}},
    {"http://www.tivora.example@evil.test/", WebAddress{"http", "evil.test", 80}},
    {"http://[::1]:8000/", WebAddress{"http", "::1", 8000}},
    {"https://[::1]/", WebAddress{"https", "::1", 443}},
    {"http://host:/", WebAddress{"http", "host", 80}},
    {"https://中文.example/", WebAddress{"https", "xn--fiq228c.example", 443}},
    // A query in a GBK page's encoding, kept as it is; a '%' that starts no escape.
    {"http://www.tivora.example/search?q=%D6%D0%CE%C4", WebAddress{"http", "www.tivora.example", 80}},
    {"http://www.tivora.example/%B5%E7%D3%B0/list.html", WebAddress{"http", "www.tivora.example", 80}},
    {"http://host/%zz", WebAddress{"http", "host", 80}},
    {"http://host/q?discount=100%", WebAddress{"http", "host", 80}},
    {"http://host/q?a=%2", WebAddress{"http", "host", 80}},
    {"http://%E4%B8%AD.example/", WebAddress{"http", "xn--fiq.example", 80}},
    // Not a web address: another scheme, no host, a port that cannot be, not an address at all.
    {"ftp://www.tivora.example/", std::nullopt},
    {"file:///etc/passwd", std::nullopt},
    {"javascript:alert(1)", std::nullopt},
    {"mailto:support@tivora.example", std::nullopt},
    {"about:blank", std::nullopt},
    {"http://", std::nullopt},
    {"http:///path-without-host", std::nullopt},
    {"http:no-slashes", std::nullopt},
    {"http://host:0/", std::nullopt},
    {"http://host:70000/", std::nullopt},
    {"http://a%zz/", std::nullopt},
    {"http://%zz/", std::nullopt},
    {"http://host:8%30/", std::nullopt},
    {" http://www.tivora.example/", std::nullopt},
    {"www.tivora.example", std::nullopt},
    {"/update.exe", std::nullopt},
    {"readme.txt", std::nullopt},
    {"", std::nullopt},
};

TEST(WebAddress, ParsesSchemeHostAndPortOrNothing) {
  for (const auto& c : kCases) EXPECT_EQ(net::ParseWebAddress(c.text), c.address) << c.text;
}

TEST(WebAddress, WhatRoutingSendsToTheBrowserTheLauncherTakesForAnAddressNeverAFile) {
  // Every file name exists here, so a target taken for a file would go to its handler.
  auto every_file = [](const std::filesystem::path&) { return platform::FileKind::Other; };
  for (const auto& c : kCases) {
    const auto route = browser::DecideNewWindow(c.text, "http://home.example/", true);
    const auto plan = platform::PlanLaunch(c.text, "/home/u", platform::Programs::Run, every_file);
    EXPECT_EQ(route == browser::NewWindowTarget::DesktopBrowser, c.address.has_value()) << c.text;
    if (route == browser::NewWindowTarget::DesktopBrowser)
      EXPECT_EQ(plan, (platform::LaunchPlan{platform::LaunchPlan::How::Browser, c.text})) << c.text;
    else
      EXPECT_NE(plan.how, platform::LaunchPlan::How::Browser) << c.text;
    // The connection test tries what is an address, and nothing else.
    EXPECT_EQ(platform::ProbeTargetOf(c.text), c.address) << c.text;
  }
}

TEST(WebAddress, HostsCompareWithoutCase) {
  EXPECT_TRUE(net::SameHost({"http", "WWW.Tivora.Example", 80}, {"https", "www.tivora.example", 8080}));
  EXPECT_FALSE(net::SameHost({"http", "tivora.example", 80}, {"http", "www.tivora.example", 80}));
}

}  // namespace
