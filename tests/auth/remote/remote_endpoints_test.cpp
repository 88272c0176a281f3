// The built-in endpoints and the rule that only a loopback stand-in may replace them.
#include <gtest/gtest.h>

#include "auth/remote_endpoints.h"
#include "support/log_capture.h"

namespace velmoria::auth {
namespace {

// The variables come from the given map alone, so an override set in the real environment of the
// test process can't change a result.
Context context_with(std::initializer_list<std::pair<const std::string, std::string>> vars) {
  return Context(std::make_shared<MapEnvironment>(vars), std::make_shared<SystemClock>());
}

TEST(RemoteEndpoints, BuiltInValuesAreHttpsAndPinnedPaths) {
  auto e = granola_endpoints(context_with({}));
  EXPECT_EQ(e.resource_url, kGranolaMcpUrl);
  EXPECT_TRUE(e.resource_url.starts_with("https://") && e.resource_url.ends_with("/mcp"));
  EXPECT_EQ(e.issuer, kGranolaIssuer);
  EXPECT_EQ(e.resource_metadata_url,
            e.resource_url.substr(0, e.resource_url.size() - 4) + "/.well-known/oauth-protected-resource/mcp");
  EXPECT_EQ(e.server_metadata_url, e.issuer + "/.well-known/oauth-authorization-server");
  EXPECT_EQ(e.authorization_endpoint, e.issuer + "/oauth2/authorize");
  EXPECT_EQ(e.token_endpoint, e.issuer + "/oauth2/token");
  EXPECT_EQ(e.registration_endpoint, e.issuer + "/oauth2/register");
  EXPECT_EQ(linear_graphql_url(context_with({})), kLinearGraphqlUrl);
  EXPECT_TRUE(std::string(kLinearGraphqlUrl).ends_with("/graphql"));
}

TEST(RemoteEndpoints, OverridesApplyOnlyToLoopbackHttp) {
  struct Case {
    std::string value;
    bool applies;
  } cases[] = {
      {"http://127.0.0.1:5100/mcp", true},
      {"http://[::1]:5100/mcp", true},
      {"https://evil.test/mcp", false},
      {"http://evil.test/mcp", false},
      {"http://127.0.0.1.evil.test/mcp", false},
      {"http://user@127.0.0.1:5100/mcp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The capture must exist before the endpoints are built, because the notice about an ignored
    // value is logged while they are.
    velmoria::testing::LogCapture log;
    // The issuer override is valid in every case, so a refused resource URL must not take the
    // other overrides down with it.
    auto context = context_with({{"VELMORIA_GRANOLA_MCP_URL", c.value},
                                 {"VELMORIA_GRANOLA_ISSUER", "http://127.0.0.1:5200/"},
                                 {"VELMORIA_LINEAR_GRAPHQL_URL", c.value}});
    auto e = granola_endpoints(context);
    EXPECT_EQ(e.resource_url, c.applies ? c.value : std::string(kGranolaMcpUrl));
    EXPECT_EQ(linear_graphql_url(context), c.applies ? c.value : std::string(kLinearGraphqlUrl));
    EXPECT_EQ(e.issuer, "http://127.0.0.1:5200") << "a trailing slash is dropped from the issuer";
    // The endpoints derived from the issuer follow its override, without a doubled slash.
    EXPECT_EQ(e.token_endpoint, "http://127.0.0.1:5200/oauth2/token");
    if (c.applies) {
      EXPECT_EQ(e.resource_metadata_url,
                c.value.substr(0, c.value.size() - 4) + "/.well-known/oauth-protected-resource/mcp");
    } else {
      std::string text;
      for (const auto& line : log.all()) text += line + "\n";
      EXPECT_NE(text.find("VELMORIA_GRANOLA_MCP_URL ignored"), std::string::npos);
      EXPECT_EQ(text.find(c.value), std::string::npos) << "the refused value is not logged";
    }
  }
}

}  // namespace
}  // namespace velmoria::auth
