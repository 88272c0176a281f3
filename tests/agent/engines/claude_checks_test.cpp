/*
 * Builds control-response lines as JSON text and feeds them to the three rules that judge the
 * account route, the plan and the endpoint, comparing each verdict with an expected accept,
 * refusal or none. Small helpers wrap a payload in its envelope, so a table row shows little more
 * than the part that matters. The route and plan tables share one runner, while the endpoint table
 * has its own row type and loop. The closing tests cover lines a rule must pass over, and the
 * order and text of the requests whose ids the answers carry.
 */
#include "agent/engines/claude_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace velmoria::agent::engines::claude {
namespace {

// The payload sits under a second "response" key, beside the request id rather than at the top
// level. A rule matches on that id, so a line built with another rule's id gives none instead of a
// verdict.
std::string answer(std::string_view id, const Json& payload) {
  return Json{{"type", "control_response"},
              {"response", {{"subtype", "success"}, {"request_id", std::string(id)}, {"response", payload}}}}
      .dump();
}

std::string route(const Json& account) { return answer("velmoria-route", Json{{"account", account}}); }

// The baseline that the route rule accepts. Most rows change or drop one member of it, so a
// refusal can be traced to that member.
Json personal_account() { return Json{{"apiProvider", "firstParty"}, {"subscriptionType", "max"}}; }

// Works on its own copy of base, so calls can be nested to change two members. A key that is
// missing is added and one that exists is overwritten.
Json with(Json base, const std::string& key, const Json& value) {
  base[key] = value;
  return base;
}

struct Case {
  std::string name;
  std::string line;
  ControlAnswer expected;
};

// EXPECT_EQ does not stop the test, so one failing row still lets the later rows run, and the name
// tells which one failed.
void expect_cases(const std::vector<Case>& cases, ControlAnswer (*rule)(std::string_view)) {
  for (const Case& c : cases) EXPECT_EQ(rule(c.line), c.expected) << c.name;
}

// The row with both a key source and a token source fixes the order: "oauth" alone would give
// kNotConfirmed, but the key source is judged first and gives kBilledElsewhere. A missing provider
// counts as a foreign one, while a null source counts as absent. Token source "none" means not
// signed in even though the subscription still says "max".
TEST(ClaudeChecks, RouteRuleJudgesTheAccountInOrder) {
  const auto refused = [](std::string_view s) { return ControlAnswer::refuse(s); };
  expect_cases(
      {
          {"personal max", route(personal_account()), ControlAnswer::accept()},
          {"null token source counts as missing", route(with(personal_account(), "tokenSource", nullptr)),
           ControlAnswer::accept()},
          {"null key source counts as missing", route(with(personal_account(), "apiKeySource", nullptr)),
           ControlAnswer::accept()},
          {"no account", answer("velmoria-route", Json::object()), refused(kNotConfirmed)},
          {"account not an object", route("max"), refused(kNotConfirmed)},
          {"no payload at all",
           Json{{"type", "control_response"}, {"response", {{"request_id", "velmoria-route"}}}}.dump(),
           refused(kNotConfirmed)},
          {"another provider", route(with(personal_account(), "apiProvider", "bedrock")), refused(kBilledElsewhere)},
          {"provider missing", route(Json{{"subscriptionType", "max"}}), refused(kBilledElsewhere)},
          {"key source set", route(with(personal_account(), "apiKeySource", "ANTHROPIC_API_KEY")),
           refused(kBilledElsewhere)},
          {"key source wins over token source",
           route(with(with(personal_account(), "apiKeySource", "/helper"), "tokenSource", "oauth")),
           refused(kBilledElsewhere)},
          {"token source of another kind", route(with(personal_account(), "tokenSource", "CLAUDE_CODE_OAUTH_TOKEN")),
           refused(kNotConfirmed)},
          {"token source none", route(with(personal_account(), "tokenSource", "none")), refused(kNotSignedIn)},
          {"empty subscription", route(with(personal_account(), "subscriptionType", "")), refused(kNotSignedIn)},
          {"subscription not text", route(with(personal_account(), "subscriptionType", 5)), refused(kNotSignedIn)},
          {"no subscription", route(Json{{"apiProvider", "firstParty"}}), refused(kNotSignedIn)},
      },
      &route_answer);
}

// The match is exact, so "MAX" is refused. A member that is present but null or a number is
// kNotPersonal, whereas an absent member or a payload that is no object is kNotConfirmed.
TEST(ClaudeChecks, PlanRuleAcceptsOnlyPersonalPlans) {
  const auto plan = [](const Json& payload) { return answer("velmoria-plan", payload); };
  expect_cases(
      {
          {"max", plan({{"subscription_type", "max"}}), ControlAnswer::accept()},
          {"pro", plan({{"subscription_type", "pro"}}), ControlAnswer::accept()},
          {"team", plan({{"subscription_type", "team"}}), ControlAnswer::refuse(kNotPersonal)},
          {"null", plan({{"subscription_type", nullptr}}), ControlAnswer::refuse(kNotPersonal)},
          {"number", plan({{"subscription_type", 1}}), ControlAnswer::refuse(kNotPersonal)},
          {"upper case", plan({{"subscription_type", "MAX"}}), ControlAnswer::refuse(kNotPersonal)},
          {"member missing", plan(Json::object()), ControlAnswer::refuse(kNotConfirmed)},
          {"payload not an object", plan("max"), ControlAnswer::refuse(kNotConfirmed)},
      },
      &plan_answer);
}

TEST(ClaudeChecks, EndpointRuleAcceptsOnlyTheVendorOrBlank) {
  const auto settings = [](const Json& base_url, Json extra = Json::object()) {
    Json payload = {{"effective", {{"env", {{"ANTHROPIC_BASE_URL", base_url}}}}},
                    {"sources", Json::array({{{"source", "userSettings"}}})}};
    // An extra replaces the whole top-level member and does not merge with it. That is why the
    // managed policy row lists "userSettings" again next to "policySettings".
    for (auto& [k, v] : extra.items()) payload[k] = v;
    return answer("velmoria-endpoint", payload);
  };
  const auto endpoint = [](std::string_view line) { return endpoint_answer(line); };
  struct Row {
    std::string name;
    std::string line;
    ControlAnswer expected;
  };
  // The last row breaks three conditions at once, with address "x", errors and a policy source,
  // and must report the errors. Errors count both as an array and as plain text, while null counts
  // as no errors.
  const std::vector<Row> rows = {
      {"blank", settings(""), ControlAnswer::accept()},
      {"vendor", settings("https://api.anthropic.com"), ControlAnswer::accept()},
      {"vendor with a slash", settings("https://api.anthropic.com/"), ControlAnswer::accept()},
      {"two slashes", settings("https://api.anthropic.com//"), ControlAnswer::refuse(kOtherEndpoint)},
      {"a path", settings("https://api.anthropic.com/v1"), ControlAnswer::refuse(kOtherEndpoint)},
      {"another host", settings("https://gateway.example.test"), ControlAnswer::refuse(kOtherEndpoint)},
      {"plain http", settings("http://api.anthropic.com"), ControlAnswer::refuse(kOtherEndpoint)},
      {"missing", answer("velmoria-endpoint", {{"effective", {{"env", Json::object()}}}}),
       ControlAnswer::refuse(kNotConfirmed)},
      {"null", settings(nullptr), ControlAnswer::refuse(kNotConfirmed)},
      {"env not an object", answer("velmoria-endpoint", {{"effective", {{"env", "x"}}}}),
       ControlAnswer::refuse(kNotConfirmed)},
      {"errors", settings("", {{"errors", Json::array({"bad file"})}}), ControlAnswer::refuse(kSettingsUnreadable)},
      {"null errors", settings("", {{"errors", nullptr}}), ControlAnswer::accept()},
      {"managed policy",
       settings("", {{"sources", Json::array({{{"source", "userSettings"}}, {{"source", "policySettings"}}})}}),
       ControlAnswer::refuse(kNotPersonal)},
      {"forced organisation",
       answer("velmoria-endpoint",
              {{"effective", {{"forceLoginOrgUUID", "org"}, {"env", {{"ANTHROPIC_BASE_URL", ""}}}}}}),
       ControlAnswer::refuse(kNotPersonal)},
      {"errors win over policy",
       settings("x", {{"errors", "e"}, {"sources", Json::array({{{"source", "policySettings"}}})}}),
       ControlAnswer::refuse(kSettingsUnreadable)},
  };
  for (const Row& row : rows) EXPECT_EQ(endpoint(row.line), row.expected) << row.name;
}

// None differs from a refusal: it says the line does not answer this rule's request. Once type and
// id match, a missing payload is refused instead, as the "no payload at all" route row shows.
TEST(ClaudeChecks, LinesThatAreNotThisAnswerAreIgnored) {
  const std::string good = route(personal_account());
  // The vector owns its strings and lives until the loop ends, so lines built by temporary calls
  // stay valid. The last entry lacks its closing brace and is therefore broken JSON.
  for (const std::string& line : std::vector<std::string>{
           "", "not json", "[1,2]", R"({"type":"assistant","message":{}})",
           answer("velmoria-plan", Json{{"subscription_type", "max"}}),
           R"({"type":"control_response"})", R"({"type":"control_response","response":"x"})",
           R"({"type":"control_response","response":{"request_id":7}})",
           R"({"type":"control_request","response":{"request_id":"velmoria-route"}})",
           good.substr(0, good.size() - 1)}) {
    EXPECT_EQ(route_answer(line), ControlAnswer::none()) << line;
    EXPECT_EQ(endpoint_answer(line), ControlAnswer::none()) << line;
  }
  // The plan rule stays out of the loop because the list holds a valid plan answer, which it would
  // accept.
  EXPECT_EQ(plan_answer(good), ControlAnswer::none());
}

// Callers index the checks by position here, so reordering them breaks this test. The ids must
// equal those the rules look for, or the answers would be ignored.
TEST(ClaudeChecks, TheSequenceAsksInOrderAndEachLineIsJson) {
  ASSERT_EQ(kControlChecks[0].request_id, "velmoria-route");
  ASSERT_EQ(kControlChecks[1].request_id, "velmoria-plan");
  ASSERT_EQ(kControlChecks[2].request_id, "velmoria-endpoint");
  for (const auto& check : kControlChecks) {
    auto parsed = parse_json(check.request_line);
    // ASSERT ends the test on a line that does not parse, before the result is dereferenced below.
    ASSERT_TRUE(parsed) << check.request_line;
    EXPECT_EQ((*parsed)["request_id"], check.request_id);
  }
  EXPECT_EQ(kControlChecks[1].request_line,
            R"({"type":"control_request","request_id":"velmoria-plan","request":{"subtype":"get_usage","skip_behaviors":true}})");
}

}  // namespace
}  // namespace velmoria::agent::engines::claude
