// The "google-gemini-cli" route against the programs stand-in, run through the helper jail.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "router_invoke/account_descriptors.h"
#include "router_invoke/subscription_drivers_gemini.h"
#include "support/model_world.h"

namespace velmoria::router_invoke {
namespace {

using accounts::AccountHealth;
using Kind = ProviderError::Kind;

// Runs the "google-gemini-cli" driver against a scripted gemini program and checks the result or
// error, the stored login health and the arguments the program received. A test seeds the health
// with mark where that matters, scripts the program with play, calls run, then reads health and
// gemini_runs. The seed is what makes the health check useful: a run can clear the mark, change it
// or leave it alone, and without a seed these would look alike. Recorded invocations gather in
// clis, so a test that counts runs clears them first.
class GeminiRoute : public testing::ModelWorld {
 protected:
  void play(Json steps) {
    Json rules = Json::array();
    if (!steps.is_null()) rules.push_back({{"program", "gemini"}, {"args", {"--prompt=*"}}, {"play", std::move(steps)}});
    ASSERT_TRUE(clis->scenario({{"rules", rules}}).has_value());
  }
  ProviderResult run(const ProviderRequest& provider_request, CliTimeouts timeouts = {}) {
    DriverTable table;
    add_gemini_cli_driver(table, context_, timeouts);
    RouterInvokeRequest request;
    const std::optional<std::string> tenant;
    router::PresetRoute route{"google-gemini-cli", router::CliKind::Gemini, provider_request.model, "test", std::nullopt};
    RunAuthorizer authorizer([] { return std::optional<std::string>(); });
    const StopProbe stop = never_stopped();
    AttemptCall call{tenant, route, request, provider_request, authorizer, nullptr, false, stop};
    auto outcome = (*table.find("google-gemini-cli"))(call);
    EXPECT_TRUE(outcome.has_value());
    return outcome ? outcome->result : ProviderResult(std::unexpected(ProviderError::shape_unexpected("early refusal")));
  }
  // The health file is reached through the CLAUDE descriptor although the key belongs to the
  // Gemini route: the path names a store keyed by route. An empty optional means no mark is stored
  // for it.
  std::optional<AccountHealth> health() {
    return accounts::HealthStore::load(accounts::CLAUDE.health_path(context_).value()).get("cli:google-gemini-cli");
  }
  void mark(AccountHealth h) {
    ASSERT_TRUE(accounts::change_health(accounts::CLAUDE.health_path(context_).value(), [&](accounts::HealthStore& s) {
                  return s.apply_observations({{"cli:google-gemini-cli", h}});
                }).has_value());
  }
  // Runs with at most one argument are left out, so only real prompt calls are counted and
  // compared.
  std::vector<std::vector<std::string>> gemini_runs() {
    std::vector<std::vector<std::string>> out;
    for (const auto& run : clis->invocations())
      if (run.program == "gemini" && run.args().size() > 1) out.push_back(run.args());
    return out;
  }
};

// Wraps the object as a script of one step, [{"json": object}], which makes the program print it
// as its reply.
Json reply(Json object) { return Json::array({{{"json", std::move(object)}}}); }

// Each row starts from needs_reauth. A usable reply must erase that mark, a usage limit must
// replace it with capped, and the other failures must end with needs_reauth.
TEST_F(GeminiRoute, Scenarios) {
  const ProviderRequest request{"", "Describe the image.", "gemini-flash", "high", 100};
  // A set text means the run should succeed, and then kind and error are not looked at. With no
  // text, both are compared, and an empty error means the provider error carries no text of its
  // own.
  struct Case {
    std::string name;
    Json steps;  // null: the stand-in's own answer
    std::optional<std::string> text;
    Kind kind = Kind::Transport;
    std::string error;
    std::optional<AccountHealth> health;  // afterwards; seeded as needs_reauth
  };
  const std::vector<Case> cases = {
      {"the stand-in's answer", nullptr, "OK", {}, "", std::nullopt},
      {"the reply kept exactly as sent", reply({{"response", "  two lines\nkept  "}, {"stats", Json::object()}}),
       "  two lines\nkept  ", {}, "", std::nullopt},
      {"error as a string", reply({{"error", "quota gone for ada@velmoria.test"}}), std::nullopt, Kind::Transport,
       "gemini CLI error: Gemini CLI returned an unspecified error", AccountHealth::needs_reauth},
      {"error object with a usage limit, exit 0", reply({{"error", {{"message", "You have hit your usage limit"}}}}),
       std::nullopt, Kind::OutOfQuota, "", AccountHealth::capped},
      {"error object without a message", reply({{"error", {{"code", 7}}}}), std::nullopt, Kind::Transport,
       "gemini CLI error: Gemini CLI returned an unspecified error", AccountHealth::needs_reauth},
      {"error object unclassified, masked",
       reply({{"error", {{"message", "Model refused for ada@velmoria.test, see /home/ada/.gemini/log"}}}}), std::nullopt,
       Kind::Transport, "gemini CLI error: Model refused for <email>, see ~/.gemini/log", AccountHealth::needs_reauth},
      {"a null error is no error", reply({{"error", nullptr}, {"response", "fine"}}), "fine", {}, "", std::nullopt},
      {"response missing", reply({{"stats", Json::object()}}), std::nullopt, Kind::ShapeUnexpected, "missing response",
       AccountHealth::needs_reauth},
      {"response not a string", reply({{"response", 42}}), std::nullopt, Kind::ShapeUnexpected, "missing response",
       AccountHealth::needs_reauth},
      {"an array", reply(Json::array({1})), std::nullopt, Kind::ShapeUnexpected, "missing response",
       AccountHealth::needs_reauth},
      {"blank response", reply({{"response", " \n\t"}}), std::nullopt, Kind::ShapeUnexpected, "empty Gemini response",
       AccountHealth::needs_reauth},
      {"exit 1, sign-in ended", Json::array({{{"err", "Authentication failed. Please sign in again."}}, {{"exit", 1}}}),
       std::nullopt, Kind::CredentialInvalid, "", AccountHealth::needs_reauth},
      {"exit 1, the stand-in's error object on standard output", nullptr, std::nullopt, Kind::CredentialInvalid, "",
       AccountHealth::needs_reauth},
      {"exit 2 unclassified, standard error masked",
       Json::array({{{"out", "ignored"}}, {{"err", "  crashed in /home/ada/project\n\n  for ada@velmoria.test\t"}}, {{"exit", 2}}}),
       std::nullopt, Kind::Transport, "gemini CLI failed (exit 2): crashed in ~/project for <email>",
       AccountHealth::needs_reauth},
      {"killed by a signal", Json::array({{{"err", "bye"}}, {{"signal", "TERM"}}}), std::nullopt, Kind::Transport,
       "gemini CLI failed (exit -1): bye", AccountHealth::needs_reauth},
  };
  for (const auto& c : cases) {
    mark(AccountHealth::needs_reauth);
    if (c.name.starts_with("exit 1, the stand-in's"))
      ASSERT_TRUE(clis->scenario({{"programs", {{"gemini", {{"error", "Session expired, please log in"}}}}}}).has_value());
    else
      play(c.steps);
    clis->clear_invocations();
    auto result = run(request);
    if (c.text) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().display();
      // Only the reply text and the requested model are filled in. The row that sends a stats
      // object expects the other members empty as well.
      EXPECT_EQ(*result, (ProviderResponse{std::nullopt, std::nullopt, std::nullopt, std::nullopt, *c.text, "gemini-flash",
                                           std::nullopt, std::nullopt}))
          << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().kind(), c.kind) << c.name << ": " << result.error().display();
      EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(health(), c.health) << c.name;
    const auto runs = gemini_runs();
    ASSERT_EQ(runs.size(), 1u) << c.name;  // never retried
    // The request's "high" and 100 have no counterpart among the arguments. With an empty system
    // text the prompt is the user text alone, without a leading blank line.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--prompt=Describe the image.", "--model", "gemini-flash", "--approval-mode",
                                                 "plan", "--skip-trust", "--output-format", "json"}))
        << c.name;
  }
}

TEST_F(GeminiRoute, BadOutputIsAShapeFailureWithAMaskedParserMessage) {
  // Plain text with exit 0 cannot be parsed as JSON, and a parser message may quote its input, so
  // the address must be masked there too.
  play(Json::array({{{"out", "Loaded cached credentials for ada@velmoria.test from /home/ada/.gemini"}}}));
  auto result = run({"System.", "User.", "gemini-pro", std::nullopt, 1});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Kind::ShapeUnexpected);
  EXPECT_EQ(result.error().text().find("ada@"), std::string::npos) << result.error().text();
  EXPECT_LE(result.error().text().size(), 200u);
  // System and user text travel in one argument, joined by a blank line.
  EXPECT_EQ(gemini_runs().at(0).at(0), "--prompt=System.\n\nUser.");

  // Writes 6 << 20 = 6291456 bytes to standard error. The run must still end with the exit code
  // and an excerpt of at most 200 bytes after the 28-byte prefix.
  play(Json::array({{{"noise", 6 << 20}, {"to", "stderr"}}, {{"exit", 1}}}));
  result = run({"", "u", "gemini-flash", std::nullopt, 1});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().text().starts_with("gemini CLI failed (exit 1): xxx")) << result.error().text();
  EXPECT_LE(result.error().text().size(), std::string("gemini CLI failed (exit 1): ").size() + 200);
}

TEST_F(GeminiRoute, HangingPastTheDeadlineIsATransportFailure) {
  mark(AccountHealth::capped);
  play(Json::array({{{"hang", true}}}));
  // The timeouts of one second replace the defaults, so the hang ends quickly and the message
  // names 1s.
  auto result = run({"", "u", "gemini-flash", std::nullopt, 1}, {1, 1});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ProviderError::transport("exec timed out after 1s"));
  EXPECT_EQ(health(), AccountHealth::capped);  // nothing learnt about the login
}

TEST_F(GeminiRoute, NoProgramSaysWhichIsGoneAndHowToPutItBack) {
  mark(AccountHealth::capped);
  const auto program = home_.path() / "bin" / "gemini";
  const auto aside = home_.path() / "gemini.aside";
  std::filesystem::rename(program, aside);
  auto result = run({"", "u", "gemini-flash", std::nullopt, 1});
  // The program goes back before the first assertion, since a failing ASSERT leaves the test at
  // once and would skip the restore.
  std::filesystem::rename(aside, program);
  ASSERT_FALSE(result.has_value());
  // Comparing whole errors covers the kind as well as the sentence shown to the user.
  EXPECT_EQ(result.error(), ProviderError::machine_provider_denied(
                                "Gemini CLI could not start: no program named gemini is on this computer now. Install "
                                "it again, or choose another model, then try again."));
  EXPECT_EQ(health(), AccountHealth::capped);
}

}  // namespace
}  // namespace velmoria::router_invoke
