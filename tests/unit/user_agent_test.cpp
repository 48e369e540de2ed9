// The user agent the viewer announces: the engine's own, less the claim to be Safari, naming GNOME Web.
// What sites make of these strings is user_agent_table.js's table.
#include "browser/user_agent.h"

#include <gtest/gtest.h>

namespace {

TEST(UserAgent, TheEngineStaysAndTheSafariClaimGoes) {
  const struct {
    const char* given;
    const char* announced;
  } cases[] = {
      // WebKitGTK 2.50's own.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 "
       "Safari/605.1.15",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
      // With an application's name after it, which stays.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
       "Safari/605.1.15 "
       "Tivora/1.0",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Tivora/1.0"},
      // No version before it.
      {"Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15",
       "Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
      // Nothing to take away.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
      {"", ""},
      // "Safari" elsewhere than as a product of its own is not the claim.
      {"Mozilla/5.0 (X11; SafariLike) AppleWebKit/605.1.15",
       "Mozilla/5.0 (X11; SafariLike) AppleWebKit/605.1.15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser::WithoutSafariClaim(c.given), c.announced) << c.given;
  }
}

TEST(UserAgent, TheViewerNamesGnomeWebWithTheEnginesVersion) {
  const struct {
    const char* given;
    const char* announced;
  } cases[] = {
      // WebKitGTK 2.50's own.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 "
       "Safari/605.1.15",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Epiphany/605.1.15"},
      // Another engine version is the one named.
      {"Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/612.3 (KHTML, like Gecko) Version/26.0 Safari/612.3",
       "Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/612.3 (KHTML, like Gecko) Epiphany/612.3"},
      // An application's name after it stays, before GNOME Web's.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
       "Safari/605.1.15 Tivora/1.0",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Tivora/1.0 "
       "Epiphany/605.1.15"},
      // Named once only.
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 "
       "Safari/605.1.15 Epiphany/605.1.15",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Epiphany/605.1.15"},
      // No engine version to name: left without the claim, nothing made up.
      {"Mozilla/5.0 (X11; Linux x86_64) Version/60.5 Safari/605.1.15", "Mozilla/5.0 (X11; Linux x86_64)"},
      {"Mozilla/5.0 AppleWebKit/", "Mozilla/5.0 AppleWebKit/"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser::ViewerUserAgent(c.given), c.announced) << c.given;
  }
}

}  // namespace
