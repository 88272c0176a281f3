// The device brief's submission against the runtime stand-in (scripted answers and its own
// one-attempt route), and the translation of a failed bearer lookup.
#include <gtest/gtest.h>
#include <httplib.h>

#include "commands/first_proof_device_brief/device_brief_calls.h"
#include "retrieval/fetch.h"
#include "standins/runtime/routes_briefs.h"
#include "standins/runtime/standin.h"

namespace velmoria::commands::first_proof_device_brief {
namespace {

using standin::RuntimeStandin;
using standin::ScriptRule;

// The path for the default tenant of submit(). The rows both script this route and check recorded
// requests against it, so the tenant here and the default there must stay the same.
constexpr std::string_view kPath = "/first_proof/velmoria-dev/device-brief";

class DeviceBriefSubmit : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = RuntimeStandin::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    standin_ = std::move(*started);
  }
  void TearDown() override { standin_->stop(); }

  Expected<DeviceBriefResponse, IpcError> submit(std::vector<DeviceBriefObservation> observations, bool settle,
                                                 std::string_view tenant = "velmoria-dev") {
    // The base URL goes in with an extra slash at its end, while the tests look for requests at
    // exactly kPath, so a join that doubled the slash would fail them.
    return submit_device_brief(standin_->base_url() + "/", standin_->seed().bearer, tenant, std::string("pc-device"),
                               observations, settle);
  }

  std::unique_ptr<RuntimeStandin> standin_;
};

// Only the probe index varies. The fields are set by position, and the body test below spells out
// the same values as JSON, so a change here has to be made there too.
DeviceBriefObservation observation(std::uint32_t probe) {
  return {probe, {"c1", "c2"}, "You owe Ana the pricing deck.", "supported", "none"};
}

TEST_F(DeviceBriefSubmit, ScriptedRepliesGiveTheirSentences) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expected;  // the error's display, or "" for an answer
  };
  // Longer than the quoting limit: of 600 characters the error keeps the first 400 and drops 200.
  const std::string long_refusal(600, 'r');
  // Each parse row breaks one thing in an otherwise complete body. The repeated key carries the
  // same value twice and is still refused, so it is the repetition that counts and not a conflict.
  // The count of -1 is valid JSON but does not fit an unsigned field.
  const std::vector<Row> rows = {
      {"redirect", 302, "", {{"Location", "https://elsewhere.example/x"}},
       "runtime error: device brief returned 302: the runtime redirected this request, and a request carrying the "
       "Personal authority never follows a redirect"},
      {"refusal quoted to 400", 500, long_refusal, {}, "runtime error: device brief returned 500: " + long_refusal.substr(0, 400)},
      {"no state", 200, R"({"tenant_id":"velmoria-dev","accepted_count":1})", {},
       "runtime error: device brief parse failed: missing field `state`"},
      {"repeated key", 200, R"({"tenant_id":"a","state":"ready","state":"ready","accepted_count":1})", {},
       "runtime error: device brief parse failed: duplicate field `state`"},
      {"negative count", 200, R"({"tenant_id":"a","state":"ready","accepted_count":-1})", {},
       "runtime error: device brief parse failed: field `accepted_count`: invalid value: integer `-1`, expected u32"},
      {"no partial", 200, R"({"tenant_id":"velmoria-dev","state":"ready","accepted_count":2})", {}, ""},
  };
  for (const auto& row : rows) {
    // Without this the rules of earlier rows would stay in place beside the new one.
    standin_->clear_scripts();
    standin_->script(ScriptRule{.method = "POST", .path = std::string(kPath), .status = row.status, .body = row.body,
                                .headers = row.headers});
    auto outcome = submit({observation(0)}, false);
    if (row.expected.empty()) {
      ASSERT_TRUE(outcome.has_value()) << row.name << ": " << outcome.error().display();
      EXPECT_EQ(outcome->state, "ready") << row.name;
      // One observation was sent and the reply says 2, so the number must come from the reply and
      // not from a count of what was posted.
      EXPECT_EQ(outcome->accepted_count, 2u) << row.name;
      // A missing `partial` is read as no value, while a missing `state` in the row above is an
      // error.
      EXPECT_FALSE(outcome->partial.has_value()) << row.name;
    } else {
      ASSERT_FALSE(outcome.has_value()) << row.name;
      EXPECT_EQ(outcome.error().display(), row.expected) << row.name;
    }
  }
  // The redirect was not followed: every request went to the submission route.
  for (const auto& request : standin_->requests()) EXPECT_EQ(request.path, kPath);
}

TEST_F(DeviceBriefSubmit, BodiesCarryTheSettleFlagOnlyOnTheSettle) {
  standin_->script(ScriptRule{.method = "POST", .path = std::string(kPath), .status = 200,
                              .body = R"({"tenant_id":"velmoria-dev","state":"ready","accepted_count":1})"});
  ASSERT_TRUE(submit({observation(3)}, false).has_value());
  ASSERT_TRUE(submit({}, true).has_value());
  auto seen = standin_->requests_to(kPath);
  // Exactly one request for each call. It is a fatal check because the lines below index both
  // entries.
  ASSERT_EQ(seen.size(), 2u);
  // Both sides are parsed, so spacing does not count, but an extra key does: a `completed_empty`
  // on this ordinary body, even a false one, would make them differ.
  EXPECT_EQ(parse_json(seen[0].body).value(),
            parse_json(R"({"observations":[{"probe_index":3,"chunk_ids":["c1","c2"],"text":"You owe Ana the pricing deck.",)"
                       R"("verdict":"supported","sensitivity_output":"none"}]})")
                .value());
  // The settle still sends `observations`, as an empty array, next to the flag.
  EXPECT_EQ(parse_json(seen[1].body).value(), parse_json(R"({"observations":[],"completed_empty":true})").value());
  // Two credentials travel in separate headers: the personal one here and the bearer in
  // Authorization.
  EXPECT_EQ(seen[0].header("X-Personal-Credential"), "pc-device");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + standin_->seed().bearer);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(DeviceBriefSubmit, AnInvalidWorkspaceIdSendsNothing) {
  // The id becomes a segment of the request path, so "a/b" would turn into
  // /first_proof/a/b/device-brief. The empty id, the parent step and the blank are refused in the
  // same way.
  for (std::string_view id : {"", "..", "a/b", "a b"}) {
    auto outcome = submit({observation(0)}, false, id);
    ASSERT_FALSE(outcome.has_value()) << id;
    EXPECT_EQ(outcome.error().display(), "runtime error: invalid workspace id") << id;
  }
  // The error text alone would not show when the check ran. An empty request list shows that it
  // comes before anything is sent.
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(DeviceBriefSubmit, TheStandInTakesOneAttemptPerWorkspace) {
  auto settled = submit({}, true);
  ASSERT_TRUE(settled.has_value()) << settled.error().display();
  EXPECT_EQ(settled->state, "still_filling");
  EXPECT_EQ(settled->accepted_count, 0u);
  // Compared with an optional holding true, so a missing field fails here just as false does.
  EXPECT_EQ(settled->attempt_recorded, std::optional<bool>(true));
  auto again = submit({observation(0)}, false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().display(),
            R"(runtime error: device brief returned 409: {"detail":{"code":"first_proof_device_attempt_spent"}})");
}

TEST_F(DeviceBriefSubmit, TheSourcesRouteHandsProbesToTheSeededBrief) {
  // Asks the sources route for one probe by its index. No personal credential is given, unlike the
  // submissions above.
  auto probe = [&](std::uint32_t index) {
    return retrieval::fetch_sources_with_probe({.base_url = standin_->base_url(),
                                                .bearer = standin_->seed().bearer,
                                                .tenant_id = "velmoria-dev",
                                                .query = "unused placeholder",
                                                .max_citations = 5,
                                                .personal_credential = std::nullopt,
                                                .first_proof_probe = index});
  };
  // Calls the control handler directly on the store, with a local request and response, so seeding
  // needs no HTTP call. The lambda must return void for the fatal checks to compile, and a failed
  // one leaves only the lambda, not the test.
  auto seed = [&](const Json& first_proof) {
    httplib::Request req;
    httplib::Response res;
    ASSERT_TRUE(standin::handle_briefs_control(standin_->store(), "briefs",
                                               Json{{"tenant_id", "velmoria-dev"}, {"first_proof", first_proof}}, req, res));
    ASSERT_EQ(res.status, 200);
  };
  // Probes are keyed by their index written as a string, so the entry "1" is what probe(1)
  // receives.
  seed(Json{{"probes", Json{{"1", Json{{"retrieved_context", Json::array({Json{{"chunk_id", "k1"}, {"source_uri", "notes/a.md"},
                                                                               {"snippet", "s"}, {"confidence", 0.9},
                                                                               {"start_line", 1}, {"end_line", 2},
                                                                               {"body", "the body"}}})},
                                        {"synthesis_prompt", Json{{"system", "compose"}, {"user", "probe one"}}}}}}}});
  auto one = probe(1);
  ASSERT_TRUE(one.has_value()) << one.error().display();
  ASSERT_EQ(one->retrieved_context.size(), 1u);
  EXPECT_EQ(one->retrieved_context[0].body, std::optional<std::string>("the body"));
  EXPECT_EQ(one->synthesis_prompt->user, "probe one");
  // Both refusals arrive as a 409, so the code in the reply is what decides between the two
  // messages.
  for (const auto& [code, expected] : std::vector<std::pair<std::string, std::string>>{
           {"first_proof_device_not_ready", "runtime error: first_proof_probe_not_ready: runtime returned 409"},
           {"first_proof_device_ineligible", "runtime error: first_proof_probe_ineligible: runtime returned 409"}}) {
    seed(Json{{"probe_refusal", code}});
    auto refused = probe(0);
    ASSERT_FALSE(refused.has_value()) << code;
    EXPECT_EQ(refused.error().display(), expected);
  }
}

// A missing token becomes the fixed reconnect text, and another runtime error goes through the
// general conversion unchanged.
TEST(BearerResolution, MissingBearerIsReconnectOtherwiseTheGeneralConversion) {
  EXPECT_EQ(bearer_resolution_error(runtime::RuntimeError::MissingToken{"velmoria-dev"}).display(),
            "scope_access:v1:reconnect");
  const runtime::RuntimeError keychain{runtime::RuntimeError::Keychain{{"locked keychain"}}};
  EXPECT_EQ(bearer_resolution_error(keychain), runtime::to_ipc_error(keychain));
  // Needed beside the equality above, which would also hold if the general conversion itself gave
  // the reconnect text.
  EXPECT_NE(bearer_resolution_error(keychain).display(), "scope_access:v1:reconnect");
}

}  // namespace
}  // namespace velmoria::commands::first_proof_device_brief
