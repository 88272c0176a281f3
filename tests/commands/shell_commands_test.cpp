// The commands of the shell itself, through the real registry: the unserved stubs, the pending
// deep-link navigation and opening outside pages.
#include <gtest/gtest.h>

#include "commands/app/external_url.h"
#include "commands/app/pending_nav.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

class ShellCommands : public ::testing::Test {
 protected:
  Reply call(std::string name, Payload payload) {
    return testing::call_command(backend_, std::move(name), std::move(payload));
  }
  Reply call(std::string name, const char* json) { return call(std::move(name), Json::parse(json)); }

  // A whole back end in a temporary home with an in-memory keyring and a recording opener.
  testing::TempDir home_{"velmoria-shell-commands"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  Backend backend_{context_, nullptr, testing::test_backend_options(opener_)};
};

TEST_F(ShellCommands, UnservedStubsReadTheirArgumentsThenRefuse) {
  // A path of this test alone: the refused write must leave it absent.
  testing::TempDir scratch;
  const std::string target = (scratch.path() / "x").string();
  const std::string with_path = R"({"path":")" + target + R"("})";
  const std::string with_contents = R"({"path":")" + target + R"(","contents":"y"})";
  struct Case {
    const char* name;
    std::string payload;
    const char* reply;
  };
  const Case cases[] = {
      {"read_file", "{}", R"("invalid args `path` for command `read_file`: command read_file missing required key path")"},
      {"read_file", R"({"path":"/etc/passwd"})", R"("not implemented: fs::read_file")"},
      {"write_file", with_path,
       R"("invalid args `contents` for command `write_file`: command write_file missing required key contents")"},
      {"write_file", with_contents, R"("not implemented: fs::write_file")"},
      {"shell_exec", R"({"cmd":"ls","args":"-la"})",
       R"("invalid args `args` for command `shell_exec`: invalid type: string \"-la\", expected a sequence")"},
      {"shell_exec", R"({"cmd":"ls","args":["-la"]})", R"("not implemented: shell::shell_exec")"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.name, c.payload.c_str());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.reply) << c.name << " " << c.payload;
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ShellCommands, PendingNavigationGenerations) {
  auto& nav = *backend_.app().state<commands::PendingDeepLinkNav>();
  EXPECT_EQ(call("peek_pending_deep_link_nav", "{}").json, "null");
  EXPECT_EQ(call("acknowledge_pending_deep_link_nav", R"({"generation":"1"})").json, "false");

  EXPECT_EQ(nav.publish("/onboarding/team-admin"), "1");
  EXPECT_EQ(call("peek_pending_deep_link_nav", "{}").json, R"({"generation":"1","path":"/onboarding/team-admin"})");
  EXPECT_EQ(call("peek_pending_deep_link_nav", "{}").json, R"({"generation":"1","path":"/onboarding/team-admin"})");
  EXPECT_EQ(call("acknowledge_pending_deep_link_nav", R"({"generation":"1"})").json, "true");
  EXPECT_EQ(call("acknowledge_pending_deep_link_nav", R"({"generation":"1"})").json, "false");
  EXPECT_EQ(call("peek_pending_deep_link_nav", "{}").json, "null");

  EXPECT_EQ(nav.publish("/onboarding/member?step=2"), "2");
  EXPECT_EQ(nav.publish("/onboarding/team-admin"), "3");
  EXPECT_EQ(call("acknowledge_pending_deep_link_nav", R"({"generation":"2"})").json, "false");
  for (const char* stale : {R"({"generation":" 3"})", R"({"generation":"03"})", R"({"generation":"3.0"})"})
    EXPECT_EQ(call("acknowledge_pending_deep_link_nav", stale).json, "false") << stale;
  EXPECT_EQ(call("peek_pending_deep_link_nav", "{}").json, R"({"generation":"3","path":"/onboarding/team-admin"})");
  EXPECT_EQ(call("acknowledge_pending_deep_link_nav", R"({"generation":"3"})").json, "true");
}

TEST(PendingDeepLinkNav, GenerationWrapsPastZeroToOne) {
  commands::PendingDeepLinkNav nav;
  nav.set_last_generation_for_tests(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(nav.publish("/"), "1");
}

TEST(ExternalUrl, Checks) {
  struct Case {
    std::string url;
    std::string outcome;  // the address opened, or the refusal
    bool ok;
  };
  const Case cases[] = {
      {"   ", "external URL is empty", false},
      {"", "external URL is empty", false},
      {"https://exa mple.com", "external URL contains whitespace or control characters", false},
      {"  https://example.com/a  ", "https://example.com/a", true},
      {"\u3000https://example.com\u00a0", "https://example.com", true},
      {"https://example.com\x7f", "external URL contains whitespace or control characters", false},
      {"https://example.com/\u0085x", "external URL contains whitespace or control characters", false},
      {"HTTPS://Example.com/Path", "HTTPS://Example.com/Path", true},
      {"http://example.com", "external URL must be https:// (got: http://example.com)", false},
      {"http://example.com/a/very/long/path/that/goes/on",
       "external URL must be https:// (got: http://example.com/a/very/long/p)", false},
      {"ftp://é€漢字.example/ñandú/more/than/thirty-two", "external URL must be https:// (got: ftp://é€漢字.example/ñandú/more/th)",
       false},
      {"https://", "external URL has no host", false},
      {"https:///path", "external URL has no host", false},
      {"https://?q", "external URL has no host", false},
      {"https://#f", "external URL has no host", false},
      {"https://h", "https://h", true},
      // Plain http is refused, to this machine too, when the run names no local identity provider.
      {"http://127.0.0.1:8123/user_management/authorize?x=1",
       "external URL must be https:// (got: http://127.0.0.1:8123/user_manag)", false},
      {"http://localhost/a", "external URL must be https:// (got: http://localhost/a)", false},
      // The quote is masked before it is cut: a password standing across the cut is gone whole,
      // and a percent escape counts as the one character it spells, never cut in two.
      {"http://ann:Hunter2Hunter2Hunter2@example.com/x",
       "external URL must be https:// (got: http://ann:[redacted]@example.co)", false},
      {"http://a.example/%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1",
       "external URL must be https:// (got: http://a.example/%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%C3%B1%"
       "C3%B1%C3%B1%C3%B1%C3%B1%C3%B1)",
       false},
  };
  for (const auto& c : cases) {
    auto r = commands::check_external_url(c.url);
    EXPECT_EQ(r.has_value(), c.ok) << c.url;
    EXPECT_EQ(r ? *r : r.error(), c.outcome) << c.url;
  }
}

// With the identity provider on this machine (the stand-in set-up), its own plain-http pages open,
// and only where every URL parser agrees on the host.
TEST(ExternalUrl, TheLocalIdentityProvidersPagesOpenOverPlainHttp) {
  struct Case {
    std::string idp;  // the local provider's "host:port"
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"127.0.0.1:8123", "http://127.0.0.1:8123/user_management/authorize?x=1", true},
      {"127.0.0.1:8123", "HTTP://127.0.0.1:8123", true},
      {"localhost:9", "http://LocalHost:9/a", true},
      {"[::1]:8", "http://[::1]:8/x", true},
      {"127.0.0.1:8123", "http://127.0.0.1:8124/", false},  // another local server
      {"127.0.0.1:8123", "http://localhost:8123/", false},
      {"127.0.0.1:8123", "http://127.0.0.1:8123.evil.example/", false},
      {"127.0.0.1:8123", "http://127.0.0.1:8123@evil.example/", false},
      {"127.0.0.1:8123", "http://127.0.0.1:8123\\@evil.example/", false},
      {"localhost:9", "http://localhost:9x/", false},
  };
  for (const auto& c : cases) {
    auto r = commands::check_external_url(c.url, c.idp);
    EXPECT_EQ(r.has_value(), c.ok) << c.idp << " " << c.url;
    if (!c.ok) {
      EXPECT_TRUE(r.error().starts_with("external URL must be https:// (got: ")) << c.url << ": " << r.error();
    }
  }
  EXPECT_TRUE(commands::check_external_url("https://example.com", "127.0.0.1:8123")) << "https stays open";
}

TEST(ExternalUrl, OnlyALoopbackProviderTheRunSetCountsAsLocal) {
  MapEnvironment env;
  EXPECT_EQ(commands::local_idp_authority(env), std::nullopt) << "the built-in provider is remote";
  env.set("VELMORIA_IDP_URL", "http://127.0.0.1:8123/");
  EXPECT_EQ(commands::local_idp_authority(env), "127.0.0.1:8123");
  env.set("VELMORIA_IDP_URL", "https://127.0.0.1:8123");
  EXPECT_EQ(commands::local_idp_authority(env), std::nullopt) << "an https provider needs no exception";
  env.set("VELMORIA_IDP_URL", "http://idp.example");
  EXPECT_EQ(commands::local_idp_authority(env), std::nullopt) << "refused as a provider, so no exception either";
}

TEST_F(ShellCommands, OpenExternalUrlHandsTheTrimmedAddressToTheOpener) {
  auto reply = call("open_external_url", R"({"url":"  HTTPS://Example.com/x  "})");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  EXPECT_EQ(opener_->opened(), std::vector<std::string>{"HTTPS://Example.com/x"});

  reply = call("open_external_url", R"({"url":"http://example.com"})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, R"x("external URL must be https:// (got: http://example.com)")x");
  EXPECT_EQ(opener_->opened().size(), 1u);

  reply = call("open_external_url", R"({"url":"http://127.0.0.1:8123/user_management/authorize"})");
  EXPECT_FALSE(reply.ok) << "no local identity provider in this run";
  env_->set("VELMORIA_IDP_URL", "http://127.0.0.1:8123");
  reply = call("open_external_url", R"({"url":"http://127.0.0.1:8123/user_management/authorize"})");
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(opener_->opened().back(), "http://127.0.0.1:8123/user_management/authorize");
  EXPECT_EQ(opener_->opened().size(), 2u);

  opener_->fail_with("no browser");
  reply = call("open_external_url", R"({"url":"https://example.com"})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, R"("system browser open failed: no browser")");
}

}  // namespace
}  // namespace velmoria
