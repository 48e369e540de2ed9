// The user agent the viewer announces: the engine's own, less the claim to be Safari.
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

}  // namespace
