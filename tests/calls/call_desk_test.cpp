// The calls desk commands through the back end's dispatcher, against the runtime stand-in: what
// is sent, what is refused before sending, and how each reply reaches the interface.
#include <gtest/gtest.h>

#include "calls/own_call_world.h"
#include "router_invoke/call_records/call_status_records.h"
#include "standins/runtime/routes_calls.h"

namespace velmoria::calls {
namespace {

using testing::kTenant;

// The prefix and 64 lower-case hex digits; the same id with capital digits is refused before
// sending.
const std::string kCall = "call_" + std::string(64, 'a');

// Items share one call_id and differ in source_revision, so a page may list several revisions of a
// call. The other fields vary with the index: providers alternate, every third item is authorized,
// and only item 0 has a null consent_version. The two times use both "Z" and a numeric offset, and
// must come back as written.
Json page_of(std::size_t n) {
  Json items = Json::array();
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(Json{{"call_id", "call_" + std::string(63, 'a') + "b"},
                         {"source_revision", "rev-" + std::to_string(i)},
                         {"provider", i % 2 ? "zoom" : "granola"},
                         {"occurred_at", "2026-11-02T15:30:00Z"},
                         {"retention_expires_at", "2027-11-02T15:30:00+01:00"},
                         {"availability", "ready"},
                         {"automation_authorized", i % 3 == 0},
                         {"consent_version", i == 0 ? Json(nullptr) : Json("v1")}});
  return Json{{"items", items}, {"next_cursor", "next"}, {"pass_end_reached", false},
              {"coverage", "new_format_sources_only"}};
}

// Despite the name, the phase is not READY: the call is waiting for its client. The resolution
// asks the CLIENT question, and its other fields are present as nulls.
Json status_ready() {
  return Json{{"job_id", std::string(64, 'a')},      {"stage_hash", std::string(64, 'b')}, {"phase", "AWAITING_CLIENT"},
              {"next_unit", nullptr},                {"dispatch_state", nullptr},          {"history_status", "AWAITING_CLIENT"},
              {"event_status", "NOT_REQUESTED"},     {"reason_code", nullptr},             {"history_reason_code", nullptr},
              {"event_reason_code", nullptr},
              {"resolution",
               {{"kind", "CLIENT"}, {"client", nullptr}, {"connection_id", nullptr}, {"candidate_key", nullptr},
                {"expected_binding_token", nullptr}}}};
}

class CallDeskTest : public testing::OwnCallWorld {
 protected:
  void answer(std::string method, std::string path, int status, std::string body) {
    standin_->script({.method = std::move(method), .path = std::move(path), .status = status, .body = std::move(body)});
  }
  // Looks requests up by path but returns the full target with its query, which is what the tests
  // compare. An empty result means nothing was sent to that path.
  std::vector<std::string> targets(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : standin_->requests_to(path)) out.push_back(r.target);
    return out;
  }
};

TEST_F(CallDeskTest, DiscoveryPagesAreAnsweredWholeOrRefusedWhole) {
  answer("GET", "/calls", 200, page_of(50).dump());
  const Json page = ok("call_discovery_list", Json{{"tenantId", kTenant}}.dump());
  EXPECT_EQ(page, page_of(50));
  EXPECT_TRUE(page["items"][0]["consent_version"].is_null());
  // Answered by the same scripted page: a script stays in force until the scripts are cleared.
  ok("call_discovery_list", Json{{"tenantId", kTenant}, {"cursor", "abc"}}.dump());
  EXPECT_EQ(targets("/calls"), (std::vector<std::string>{"/calls?limit=50", "/calls?limit=50&cursor=abc"}));

  standin_->clear_requests();
  // An empty cursor is not taken to mean the first page, and a control character is refused too.
  // Both stop locally, as the empty request list below confirms.
  for (std::string cursor : {"", "a\nb"})
    EXPECT_EQ(err("call_discovery_list", Json{{"tenantId", kTenant}, {"cursor", cursor}}.dump()),
              "runtime error: call_status_unavailable");
  EXPECT_TRUE(targets("/calls").empty());

  struct Case {
    std::string_view what;
    std::function<Json()> page;
  };
  // In the first two rows one item of three is bad, and the whole page is refused instead of being
  // shortened. In the third the key is missing, which is not the same as null: null is how the
  // last page is marked.
  const Case refused[] = {
      {"a provider outside the two", [] { auto p = page_of(3); p["items"][1]["provider"] = "meet"; return p; }},
      {"an availability outside the two", [] { auto p = page_of(3); p["items"][2]["availability"] = "soon"; return p; }},
      {"no next_cursor key", [] { auto p = page_of(1); p.erase("next_cursor"); return p; }},
  };
  for (const auto& c : refused) {
    standin_->clear_scripts();
    answer("GET", "/calls", 200, c.page().dump());
    EXPECT_EQ(err("call_discovery_list", Json{{"tenantId", kTenant}}.dump()), "runtime error: call_status_unavailable")
        << c.what;
  }
  standin_->clear_scripts();
  auto last = page_of(1);
  last["next_cursor"] = nullptr;
  last["pass_end_reached"] = true;
  last["ignored"] = {1, 2};
  answer("GET", "/calls", 200, last.dump());
  // The unknown key was sent but must not reach the interface, so it is taken out before the
  // comparison.
  last.erase("ignored");
  EXPECT_EQ(ok("call_discovery_list", Json{{"tenantId", kTenant}}.dump()), last);
  standin_->clear_scripts();
  // Text after a complete JSON value spoils the reply, although the value itself is the page
  // accepted just before.
  answer("GET", "/calls", 200, last.dump() + " x");
  EXPECT_EQ(err("call_discovery_list", Json{{"tenantId", kTenant}}.dump()), "runtime error: call_status_unavailable");
}

TEST_F(CallDeskTest, RepliesAtAndPastTheSizeCap) {
  const std::string page = page_of(1).dump();
  // JSON allows spaces after the value, so padding changes the size and nothing else. The size
  // must be at least that of the page, or the unsigned subtraction would wrap round.
  const auto padded = [&](std::size_t size) { return page + std::string(size - page.size(), ' '); };
  // Exactly 256 times 1024 bytes is still accepted; the single byte more below is refused.
  answer("GET", "/calls", 200, padded(262144));
  ok("call_discovery_list", Json{{"tenantId", kTenant}}.dump());
  standin_->clear_scripts();
  answer("GET", "/calls", 200, padded(262145));
  EXPECT_EQ(err("call_discovery_list", Json{{"tenantId", kTenant}}.dump()), "runtime error: call_status_unavailable");
}

TEST_F(CallDeskTest, StatusCodesReachTheInterfaceAsClosedCodes) {
  const std::string path = "/calls/" + kCall + "/processing";
  // Only 401, 403, 409 and 410 have codes of their own. The rest fall to call_status_unavailable:
  // 404 is not treated like 410, and an empty success such as 204 is no status either.
  const std::pair<int, std::string_view> cases[] = {
      {401, "call_status_denied"},      {403, "call_status_denied"},      {409, "call_status_changed"},
      {410, "call_status_closed"},      {404, "call_status_unavailable"}, {429, "call_status_unavailable"},
      {500, "call_status_unavailable"}, {204, "call_status_unavailable"}, {304, "call_status_unavailable"},
  };
  const std::string args = Json{{"tenantId", kTenant}, {"callId", kCall}, {"sourceRevision", "rev 1"}}.dump();
  for (const auto& [status, code] : cases) {
    standin_->clear_scripts();
    // HTTP gives 204 and 304 no body, so none is scripted for them.
    answer("GET", path, status, status == 204 || status == 304 ? "" : "{}");
    EXPECT_EQ(err("call_processing_status", args), "runtime error: " + std::string(code)) << status;
  }
  standin_->clear_scripts();
  auto unknown = status_ready();
  // The one field changed. A phase outside the known set refuses the reply instead of passing the
  // word on to the interface.
  unknown["phase"] = "PAUSED";
  answer("GET", path, 200, unknown.dump());
  EXPECT_EQ(err("call_processing_status", args), "runtime error: call_status_unavailable");
  standin_->clear_scripts();
  answer("GET", path, 200, status_ready().dump());
  EXPECT_EQ(ok("call_processing_status", args), status_ready());
  // The revision "rev 1" travels in the query with its space written as a plus sign. The last
  // target is taken because the loop above has already sent many to this path.
  EXPECT_EQ(targets(path).back(), path + "?source_revision=rev+1");

  standin_->clear_requests();
  // Capitals in the call id, and the empty revision after it, are stopped locally; the log was
  // cleared just above so that this can be seen.
  EXPECT_EQ(err("call_processing_status",
                Json{{"tenantId", kTenant}, {"callId", "call_" + std::string(64, 'A')}, {"sourceRevision", "r"}}.dump()),
            "runtime error: call_status_unavailable");
  EXPECT_EQ(err("call_processing_status", Json{{"tenantId", kTenant}, {"callId", kCall}, {"sourceRevision", ""}}.dump()),
            "runtime error: call_status_unavailable");
  EXPECT_TRUE(targets(path).empty());
}

TEST_F(CallDeskTest, AResolutionIsSentAsGivenOrRefusedLocally) {
  const std::string path = "/calls/" + kCall + "/processing/resolve";
  // Answers the client question only. The three event fields must still be given as nulls, since
  // leaving one out is refused further down.
  const Json body{{"job_id", std::string(64, 'a')},
                  {"expected_stage_hash", std::string(64, 'b')},
                  {"client", {{"kind", "contact"}, {"id", "contact-9"}}},
                  {"event_ref", nullptr},
                  {"candidate_key", nullptr},
                  {"expected_binding_token", nullptr}};
  auto after = status_ready();
  after["phase"] = "SCANNING";
  after["history_status"] = "PENDING";
  // A null resolution is valid and means there is no question left for the member at this point.
  after["resolution"] = nullptr;
  answer("POST", path, 200, after.dump());
  EXPECT_EQ(ok("call_processing_resolve", Json{{"tenantId", kTenant}, {"callId", kCall}, {"body", body}}.dump()), after);
  const auto sent = standin_->requests_to(path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body), body);
  // No key for repeats is sent. What protects against a repeated answer is expected_stage_hash,
  // which no longer matches once the call has moved on.
  EXPECT_EQ(sent[0].header("Idempotency-Key"), std::nullopt);

  auto upper = body;
  // The shape is right and only the value is wrong, so this is refused by the command's own check
  // with its usual code. The missing key below fails earlier, in the argument reader, with
  // "invalid args".
  upper["job_id"] = std::string(64, 'A');
  EXPECT_EQ(err("call_processing_resolve", Json{{"tenantId", kTenant}, {"callId", kCall}, {"body", upper}}.dump()),
            "runtime error: call_status_unavailable");
  auto without = body;
  without.erase("event_ref");
  EXPECT_TRUE(err("call_processing_resolve", Json{{"tenantId", kTenant}, {"callId", kCall}, {"body", without}}.dump())
                  .starts_with("invalid args"));
  // Still the one request from the good answer: neither refused body was sent.
  EXPECT_EQ(standin_->requests_to(path).size(), 1u);

  // A reply the desk cannot read is refused though the runtime may have applied it.
  standin_->clear_scripts();
  answer("POST", path, 200, R"({"phase":"READY"})");
  EXPECT_EQ(err("call_processing_resolve", Json{{"tenantId", kTenant}, {"callId", kCall}, {"body", body}}.dump()),
            "runtime error: call_status_unavailable");
}

TEST_F(CallDeskTest, NothingIsSentOutsideTheMembersAuthority) {
  app().state<auth::ActiveTenant>()->set(testing::kOther);
  EXPECT_EQ(err("call_discovery_list", Json{{"tenantId", kTenant}}.dump()), "runtime error: call_authority_unavailable");
  // The workspace is put back first, so that the bearer stored next is the only thing wrong in the
  // second attempt.
  app().state<auth::ActiveTenant>()->set(kTenant);
  ASSERT_TRUE(auth::keyring_token_store()->store(kTenant, velmoria::testing::standin_access_token("user_02SOMEONE")).has_value());
  EXPECT_EQ(err("call_discovery_list", Json{{"tenantId", kTenant}}.dump()), "runtime error: call_authority_unavailable");
  // Covers both attempts, since this test has made no other request to the path.
  EXPECT_TRUE(targets("/calls").empty());
}

// The stand-in's own resolve and event-target routes, unscripted: a CLIENT answer starts the
// units (none here, so the call is READY) and the EVENT question follows; stale answers are 409.
TEST_F(CallDeskTest, ResolutionsAgainstTheStandInMoveTheCallOnAndStaleOnesAreRefused) {
  const Json client{{"kind", "account"}, {"id", "acme"}};
  standin::seed_call(standin_->store(), {.member = testing::kMember, .call_id = kCall, .awaiting_client = true,
                                         .event_client = client});
  // One more than a page holds, so the list needs a second page with only the last target,
  // "Offsite 50", on it.
  for (int i = 0; i < 51; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "6ba7b810-9dad-11d1-80b4-%012x", i);
    standin::add_call_event_target(standin_->store(), id, "Offsite " + std::to_string(i), "Acme");
  }
  const Json read{{"tenantId", kTenant}, {"callId", kCall}, {"sourceRevision", "rev-1"}};
  const Json waiting = ok("call_processing_status", read.dump());
  ASSERT_EQ(waiting["phase"], "AWAITING_CLIENT");
  ASSERT_EQ(waiting["resolution"]["kind"], "CLIENT");
  // The stage hash is well formed but not the current one, so it passes the local check and is
  // refused by the runtime, whose 409 becomes call_status_changed.
  Json body{{"job_id", waiting["job_id"]}, {"expected_stage_hash", std::string(64, '9')}, {"client", client},
            {"event_ref", nullptr}, {"candidate_key", nullptr}, {"expected_binding_token", nullptr}};
  auto resolve = [&](const Json& b) { return Json{{"tenantId", kTenant}, {"callId", kCall}, {"body", b}}.dump(); };
  EXPECT_EQ(err("call_processing_resolve", resolve(body)), "runtime error: call_status_changed");
  // The hash just read is the only change, and the answer is now taken: a caller has to read the
  // status before it can answer.
  body["expected_stage_hash"] = waiting["stage_hash"];
  const Json named = ok("call_processing_resolve", resolve(body));
  EXPECT_EQ(named["phase"], "READY");
  // The answer itself brings the next question, so the event can be resolved from this reply
  // without reading the status again.
  ASSERT_EQ(named["resolution"]["kind"], "EVENT");
  EXPECT_EQ(named["event_status"], "AWAITING_ASSOCIATION");
  // The same answer again names a stage that has passed.
  EXPECT_EQ(err("call_processing_resolve", resolve(body)), "runtime error: call_status_changed");

  const Json first = ok("call_event_targets", Json{{"tenantId", kTenant}}.dump());
  ASSERT_EQ(first["items"].size(), 50u);
  ASSERT_TRUE(first["next_cursor"].is_string());
  // The cursor goes back exactly as it was received; nothing here depends on what it contains.
  const Json second =
      ok("call_event_targets", Json{{"tenantId", kTenant}, {"cursor", first["next_cursor"]}}.dump());
  ASSERT_EQ(second["items"].size(), 1u);
  EXPECT_EQ(second["next_cursor"], nullptr);
  EXPECT_EQ(second["items"][0]["event_name"], "Offsite 50");

  const Json& offer = named["resolution"];
  // Client, connection and candidate key repeat what the offer named, and the stage hash comes
  // from the latest reply. Only the event id is the member's choice, taken here from the second
  // page.
  Json event{{"job_id", named["job_id"]}, {"expected_stage_hash", named["stage_hash"]}, {"client", offer["client"]},
             {"event_ref", {{"connection_id", offer["connection_id"]}, {"event_id", second["items"][0]["event_id"]}}},
             {"candidate_key", offer["candidate_key"]}, {"expected_binding_token", std::string(64, '0')}};
  EXPECT_EQ(err("call_processing_resolve", resolve(event)), "runtime error: call_status_changed");
  // Replacing the token is the only change between the refusal and the success, so the runtime
  // checks it separately from the stage hash.
  event["expected_binding_token"] = offer["expected_binding_token"];
  const Json applied = ok("call_processing_resolve", resolve(event));
  EXPECT_EQ(applied["event_status"], "APPLIED");
  // With the event applied there is no question left, which ends the path from CLIENT through
  // EVENT.
  EXPECT_EQ(applied["resolution"], nullptr);
}

}  // namespace
}  // namespace velmoria::calls
