// Upload cycles and the worker against the runtime stand-in on loopback: batches per tenant, the
// body's exact shape, refusals that drop a batch and those that keep it, back-off, the drain limit
// of one wake-up, and cycles that never overlap.
#include <gtest/gtest.h>

#include <future>

#include "../support/log_capture.h"
#include "../support/temp_dir.h"
#include "audit/sqlite_db.h"
#include "core/text/uuid.h"
#include "standins/runtime/standin.h"
#include "telemetry/upload.h"

namespace velmoria::telemetry {
namespace {

using namespace std::chrono_literals;

class Upload : public ::testing::Test {
 protected:
  Upload() {
    env_->set("HOME", home_.path().string());
    env_->set("XDG_DATA_HOME", (home_ / "data").string());
    env_->set("VELMORIA_RUNTIME_URL", standin_->base_url());
    EXPECT_TRUE(tokens_->store("velmoria-dev", standin_->seed().bearer).has_value());
    state_->load(telemetry_state_path(context_), context_);
  }

  // One model call as the router writes it.
  void model_call(Json extra = Json::object(), audit::ActionType type = audit::ActionType::RouterInvoke) {
    Json payload = {{"provider", "anthropic-api"}, {"model", "claude-x"}, {"outcome", "ok:done"}, {"latency_ms", 5}};
    // Keys in extra overwrite the defaults, so a test can swap the provider, say, and keep the
    // rest of a normal payload.
    payload.update(extra);
    ASSERT_TRUE(audit::log_action(context_, type, std::nullopt, payload, false).has_value());
  }

  // Many rows at once, written directly (the chain does not matter to telemetry).
  void bulk_rows(int count, std::string_view payload) {
    auto db = audit::Database::open(audit::audit_db_path(context_).value());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(audit::AuditStore::open(audit::audit_db_path(context_).value()).has_value());
    // One transaction around the loop means a single commit for thousands of rows instead of one
    // commit per insert.
    ASSERT_TRUE(db->exec("BEGIN").has_value());
    // ?1 fills both the id and the rolling_hash, so two binds per row are enough.
    auto insert = db->prepare(
        "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash) "
        "VALUES (?1, '2026-01-01T00:00:00Z', 'router_invoke', NULL, ?2, 0, ?1)");
    for (int i = 0; i < count; ++i) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert->reset();
      (void)insert->bind_text(1, text::uuid_v4());
      (void)insert->bind_text(2, payload);
      ASSERT_TRUE(insert->step().has_value());
    }
    ASSERT_TRUE(db->exec("COMMIT").has_value());
  }

  std::vector<standin::ReceivedRequest> posts() { return standin_->requests_to("/telemetry/usage"); }
  std::size_t entries_posted() {
    std::size_t n = 0;
    for (const auto& r : posts()) n += Json::parse(r.body)["entries"].size();
    return n;
  }
  void script(int status, std::string body = "{}", int times = 1) {
    standin_->script({.method = "POST", .path = "/telemetry/usage", .status = status, .body = std::move(body),
                      .times = times});
  }
  SyncOutcome cycle() { return run_one_batch(*state_, *services_); }

  velmoria::testing::TempDir home_{"velmoria-upload"};
  std::unique_ptr<standin::RuntimeStandin> standin_ = standin::RuntimeStandin::start().value();
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  // 9 hours after midnight on 8 July 2026, which is the 2026-07-08T09:00:00Z that the tests expect
  // in entries and in last_synced_at. Time moves when a test calls advance().
  std::shared_ptr<FakeClock> clock_ =
      std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 7 / 8} + 9h);
  Context context_{env_, clock_};
  std::shared_ptr<runtime::MemoryTokenStore> tokens_ = std::make_shared<runtime::MemoryTokenStore>();
  std::optional<std::string> active_ = "velmoria-dev";
  // The lambda reads active_ at the moment of the call, so a test can change or clear the tenant
  // between cycles. The token store is held through a separate pointer: assigning a new store to
  // tokens_ does not reach the services.
  std::shared_ptr<UploadServices> services_ =
      std::make_shared<UploadServices>(UploadServices{context_, tokens_, [this] { return active_; }});
  std::shared_ptr<TelemetryState> state_ = std::make_shared<TelemetryState>();
};

// The batch ends at the first row of another tenant. Rows 1 and 2 belong to velmoria-dev, so the
// cursor stops at 2 and row 3 is not even counted as scanned. The spaces around team-b are trimmed
// before the id is used.
TEST_F(Upload, OneBatchPerTenantWithTheExactBody) {
  model_call({{"tenant_id", "velmoria-dev"}, {"tokens_in", 3}, {"category", "chat"}});
  model_call();  // no tenant_id: the active tenant's
  model_call({{"tenant_id", " team-b "}});
  auto first = cycle();
  EXPECT_TRUE(first.advanced);
  EXPECT_EQ(first.sent, 2u);
  EXPECT_EQ(first.rows_scanned, 2u);
  EXPECT_EQ(first.new_cursor, 2);
  EXPECT_EQ(first.accepted, 2u);
  EXPECT_EQ(state_->cursor(), 2);

  ASSERT_EQ(posts().size(), 1u);
  // The copy must outlive the reference taken below, since posts() returns a new vector on each
  // call.
  const auto received = posts();
  const auto& request = received[0];
  EXPECT_EQ(request.header("Authorization"), "Bearer " + standin_->seed().bearer);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  auto body = Json::parse(request.body);
  std::vector<std::string> top;
  for (auto& [k, v] : body.items()) top.push_back(k);
  // Comparing the whole list also catches an extra key, which lookups by name would miss.
  EXPECT_EQ(top, (std::vector<std::string>{"batch_id", "entries", "tenant_id"}));
  EXPECT_EQ(body["tenant_id"], "velmoria-dev");
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(body["batch_id"].get<std::string>().size(), 36u);
  // This works because no value in this batch contains a space, so one could only come from
  // formatting.
  EXPECT_EQ(request.body.find(' '), std::string::npos);  // compact
  const std::string entry_text = body["entries"][0].dump();
  // Token counts that the row lacks are sent as null, not left out, and the provider's hyphen
  // becomes an underscore. Exit code, refusal marker and route are filled in although the payload
  // names none of them.
  EXPECT_EQ(entry_text,
            R"({"cache_create_tokens":null,"cache_read_tokens":null,"category":"chat","exit_code":0,"latency_ms":5,)"
            R"("model":"claude-x","occurred_at":"2026-07-08T09:00:00Z","provider":"anthropic_api",)"
            R"("refusal_marker_hit":false,"route_resolution":"primary","tokens_in":3,"tokens_out":null})");

  // The other tenant's row waits for the next cycle, and its own bearer.
  EXPECT_TRUE(tokens_->store("team-b", standin_->store().mint_bearer("team-b")).has_value());
  auto second = cycle();
  EXPECT_EQ(second.sent, 1u);
  EXPECT_EQ(second.new_cursor, 3);
  EXPECT_EQ(Json::parse(posts()[1].body)["tenant_id"], "team-b");
  // A retried window goes out under a new batch id and the runtime dedupes it.
  auto again = std::make_shared<TelemetryState>();
  // A new state has its cursor at 0, so rows 1 and 2 are read and sent again. The runtime reports
  // 0 accepted and 2 deduped.
  auto resent = run_one_batch(*again, *services_);
  EXPECT_EQ(resent.sent, 2u);
  EXPECT_EQ(std::tie(resent.accepted, resent.deduped), std::tuple(0u, 2u));
  EXPECT_NE(Json::parse(posts()[2].body)["batch_id"], Json::parse(posts()[0].body)["batch_id"]);
}

// A blank or non-string tenant_id disqualifies a row, unlike a missing one, which falls to the
// active tenant. The openai-codex provider and other action types yield no entry either. All five
// rows are scanned and the cursor passes them, so they are not read again, but one entry is sent.
TEST_F(Upload, RowsWithoutAnEntryAreConsumedSilently) {
  model_call({{"tenant_id", "   "}});
  model_call({{"tenant_id", 7}});
  model_call({{"provider", "openai-codex"}});
  model_call(Json::object(), audit::ActionType::ShellExec);
  model_call({{"tenant_id", "velmoria-dev"}});
  auto outcome = cycle();
  EXPECT_EQ(outcome.rows_scanned, 5u);
  EXPECT_EQ(outcome.sent, 1u);
  EXPECT_EQ(outcome.new_cursor, 5);
}

TEST_F(Upload, AWindowWithNothingToReportMovesTheCursorWithoutAPost) {
  SyncOutcome failed;
  failed.error = "earlier";
  failed.retry_after_seconds = 1;
  // An earlier failure is planted to show what an empty window resets: the back-off count returns
  // to 0 and the sync time is set, while the error text stays.
  state_->apply_outcome(failed, "t0");
  // 200 rows fill exactly one window, the same size that lets 25 windows carry 5000 rows in the
  // drain test.
  bulk_rows(200, R"({"provider":"openai-codex"})");
  auto outcome = cycle();
  EXPECT_TRUE(outcome.advanced);
  EXPECT_EQ(outcome.new_cursor, 200);
  EXPECT_TRUE(posts().empty());
  auto snap = state_->snapshot();
  EXPECT_EQ(snap.cursor, 200);
  EXPECT_EQ(snap.last_synced_at, "2026-07-08T09:00:00Z");
  EXPECT_EQ(snap.last_error, "earlier");
  EXPECT_EQ(state_->backoff_attempt(), 0u);
}

TEST_F(Upload, RefusalsDropOrKeepTheBatch) {
  model_call();
  model_call();
  struct Case {
    int status;
    bool dropped;
  };
  // 401 (a bearer about to be renewed), 408 and 429 are worth another try, as is every 5xx.
  const Case cases[] = {{404, true}, {403, true}, {400, true}, {422, true}, {401, false},
                        {408, false}, {429, false}, {500, false}, {503, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A state per case starts at cursor 0, so each status meets the same two rows whatever the
    // case before did with them.
    TelemetryState state;
    script(c.status, R"({"detail":"no"})");
    auto outcome = run_one_batch(state, *services_);
    auto snap = state.snapshot();
    if (c.dropped) {
      EXPECT_TRUE(outcome.advanced);
      EXPECT_EQ(outcome.dropped, 2u);
      EXPECT_EQ(outcome.dropped_status, c.status);
      // A dropped batch still moves the cursor past its rows, so one that the runtime will not
      // take cannot hold up the rows behind it.
      EXPECT_EQ(snap.cursor, 2);
      EXPECT_EQ(snap.last_error, fmt::format("batch dropped (HTTP {})", c.status));
      EXPECT_EQ(state.backoff_attempt(), 0u);
    } else {
      EXPECT_FALSE(outcome.advanced);
      // The delay is 2 to the power of the failures before this one, here 2^0 = 1. The attempt
      // count goes up to 1 afterwards.
      EXPECT_EQ(outcome.retry_after_seconds, 1u);
      EXPECT_EQ(snap.cursor, 0);
      EXPECT_EQ(snap.last_error, fmt::format("runtime returned HTTP {}", c.status));
      EXPECT_EQ(state.backoff_attempt(), 1u);
    }
  }
}

// A 200 status alone consumes the rows; the body only supplies counts. If it cannot be read, both
// counts are 0. A repeated key makes the body unreadable instead of letting the last value win,
// and -1 does not fit the unsigned count.
TEST_F(Upload, AcceptedBodiesAreReadLeniently) {
  model_call();
  const std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>> cases[] = {
      {R"({"accepted": 3})", {3, 0}},
      {R"({"accepted": 1, "deduped": 4, "other": true})", {1, 4}},
      {"not json", {0, 0}},
      {"", {0, 0}},
      {R"({"accepted": 1, "accepted": 2})", {0, 0}},
      {R"({"accepted": -1})", {0, 0}},
  };
  for (const auto& [body, counts] : cases) {
    TelemetryState state;
    script(200, body);
    auto outcome = run_one_batch(state, *services_);
    EXPECT_TRUE(outcome.advanced) << body;
    EXPECT_EQ(std::pair(outcome.accepted, outcome.deduped), counts) << body;
  }
}

TEST_F(Upload, FailuresBeforeAnyReplyKeepTheRows) {
  velmoria::testing::LogCapture log;
  model_call();

  tokens_ = std::make_shared<runtime::MemoryTokenStore>();
  // The services still point at the old store, which holds a bearer, so they need the empty one as
  // well.
  services_->tokens = tokens_;
  auto missing = cycle();
  EXPECT_EQ(missing.error, "transport error: active tenant velmoria-dev has no token in keychain (was it deleted?)");
  EXPECT_EQ(state_->cursor(), 0);

  tokens_->fail_with(runtime::TokenStoreError{"locked"});
  EXPECT_EQ(cycle().error, "transport error: keychain access failed");
  EXPECT_EQ(state_->backoff_attempt(), 2u);
  // This is the third failure in a row: two came before it, hence 2^2 = 4 seconds.
  EXPECT_EQ(cycle().retry_after_seconds, 4u);  // 2 to the power of the attempts so far

  // The replacement store started empty, so the bearer has to be stored before a request can get
  // as far as the connection.
  tokens_->fail_with(std::nullopt);
  (void)tokens_->store("velmoria-dev", standin_->seed().bearer);
  standin_->script({.method = "POST", .path = "/telemetry/usage", .action = standin::ScriptRule::Action::Drop, .times = 1});
  auto dropped_connection = cycle();
  ASSERT_TRUE(dropped_connection.error.has_value());
  // Just the prefix is compared, because the rest of the text describes the transport failure
  // itself.
  EXPECT_TRUE(dropped_connection.error->starts_with("transport error: runtime HTTP error: ")) << *dropped_connection.error;
  EXPECT_EQ(state_->cursor(), 0);

  // A plain-http runtime that is not on this machine never receives a bearer: the batch is dropped.
  const auto posted_before = posts().size();
  // The address is looked up again in each cycle, so this change takes effect without rebuilding
  // the services.
  env_->set("VELMORIA_RUNTIME_URL", "http://runtime.example.com");
  auto insecure = cycle();
  // No reply came from any server here. The cycle reports 400 itself, and the unchanged post count
  // below confirms that nothing went out.
  EXPECT_EQ(insecure.dropped_status, 400);
  EXPECT_EQ(state_->cursor(), 1);
  auto lines = log.all();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("telemetry batch dropped: insecure runtime transport")) << lines.back();
  EXPECT_EQ(posts().size(), posted_before);
}

TEST_F(Upload, AnUnreadableRowIsPassedOverNotAPermanentStop) {
  model_call();
  model_call();
  model_call();
  {
    auto db = audit::Database::open(audit::audit_db_path(context_).value());
    // The trigger blocks updates to audit rows, so it has to go before the payload can be damaged.
    // Row 2 is then no longer JSON: rows 1 and 3 are sent and the cursor still ends at 3.
    ASSERT_TRUE(db->exec("DROP TRIGGER audit_log_no_update; UPDATE audit_log SET payload = '{broken' WHERE rowid = 2")
                    .has_value());
  }
  auto outcome = cycle();
  EXPECT_EQ(outcome.sent, 2u);
  EXPECT_EQ(outcome.new_cursor, 3);
}

TEST_F(Upload, IllFormedTextInARowIsSentRepairedNotACrash) {
  model_call();
  {
    auto db = audit::Database::open(audit::audit_db_path(context_).value());
    // The cast stores the bytes 32 FF as text: the digit 2 followed by a byte that cannot occur in
    // UTF-8. The JSON library throws by default when it serialises such a string, so the text must
    // be repaired first.
    ASSERT_TRUE(db->exec("DROP TRIGGER audit_log_no_update; UPDATE audit_log SET timestamp_utc = CAST(X'32FF' AS TEXT)")
                    .has_value());
  }
  auto outcome = cycle();
  EXPECT_EQ(outcome.sent, 1u);
  // The bad byte arrives as U+FFFD, the replacement character, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(Json::parse(posts().at(0).body)["entries"][0]["occurred_at"], "2\xef\xbf\xbd");
}

TEST_F(Upload, CyclesNeverOverlap) {
  for (int i = 0; i < 3; ++i) model_call();
  // The delay holds the first reply back for 300 ms, so the second cycle is called while the first
  // is still in flight. Without mutual exclusion both would read rows 1 to 3 and post them.
  standin_->script({.method = "POST", .path = "/telemetry/usage", .status = 200, .body = R"({"accepted":3})",
                    .delay = 300ms, .times = 1});
  auto a = std::async(std::launch::async, [&] { return cycle(); });
  auto b = std::async(std::launch::async, [&] { return cycle(); });
  auto first = a.get(), second = b.get();
  // One cycle sent the three rows; the other started after it and found nothing left.
  EXPECT_EQ(posts().size(), 1u);
  // The sum is checked because either thread may get in first.
  EXPECT_EQ(first.sent + second.sent, 3u);
  EXPECT_EQ(state_->cursor(), 3);
}

TEST_F(Upload, NoActiveTenantOrNoStoreIsIdle) {
  model_call();
  active_.reset();
  EXPECT_EQ(cycle(), SyncOutcome::idle());
  // The tenant is put back first, so the second idle result can only come from the missing data
  // folder.
  active_ = "velmoria-dev";
  env_->unset("HOME");
  env_->unset("XDG_DATA_HOME");
  EXPECT_EQ(cycle(), SyncOutcome::idle());
  EXPECT_TRUE(posts().empty());
}

// The Upload part is built first, so state_ and services_ exist when the worker takes them. The
// callback records the status of each drop the worker reports.
class Worker : public Upload {
 protected:
  TelemetryWorker worker_{state_, services_, [this](std::uint16_t s) { dropped_events_.push_back(s); }};
  std::vector<std::uint16_t> dropped_events_;
};

TEST_F(Worker, FirstLookComesAMinuteAfterStartAndOnlyWhileSwitchedOn) {
  model_call();
  state_->set_enabled(true);
  clock_->advance(59s);
  worker_.tick();
  EXPECT_TRUE(posts().empty());
  // The fake clock lets the test land exactly on the limit: nothing at 59 seconds, one post at 60.
  clock_->advance(1s);
  worker_.tick();
  EXPECT_EQ(posts().size(), 1u);

  model_call();
  state_->set_enabled(false);
  // A full minute is enough for the next look to fall due, so the switch alone explains why no
  // post follows.
  clock_->advance(60s);
  worker_.tick();
  EXPECT_EQ(posts().size(), 1u);  // off: nothing read or sent
}

TEST_F(Worker, BackOffAfterFailuresInARow) {
  model_call();
  state_->set_enabled(true);
  script(503, R"({"detail":"busy"})", 9);
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 9; ++i) delays.push_back(worker_.wake_up().count());
  // The retry delays double from 1, giving 1, 2, 4, 8, 16, 32, 64, 128 and 256 seconds, but a
  // wake-up waits at least 60. The first six are therefore raised to 60 and the seventh is the
  // first to exceed it.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{60, 60, 60, 60, 60, 60, 64, 128, 256}));
  EXPECT_EQ(state_->backoff_attempt(), 9u);
  EXPECT_EQ(state_->snapshot().last_error, "runtime returned HTTP 503");
  // The 503 rule is used up after nine requests, so this one succeeds and clears both the attempt
  // count and the error.
  EXPECT_EQ(worker_.wake_up().count(), 60);
  EXPECT_EQ(state_->backoff_attempt(), 0u);
  EXPECT_EQ(state_->snapshot().last_error, std::nullopt);
  EXPECT_TRUE(dropped_events_.empty());
}

TEST_F(Worker, ADroppedBatchIsToldToTheInterfaceOncePerWakeUp) {
  model_call();
  model_call({{"tenant_id", "team-b"}});
  EXPECT_TRUE(tokens_->store("team-b", standin_->store().mint_bearer("team-b")).has_value());
  state_->set_enabled(true);
  // Two tenants mean two batches, and both get a 404. A drop advances the cursor, so the same
  // wake-up goes on to the second batch, yet the callback runs once.
  script(404, R"({"detail":"Not Found"})", 2);
  worker_.wake_up();
  EXPECT_EQ(dropped_events_, (std::vector<std::uint16_t>{404}));
  EXPECT_EQ(posts().size(), 2u);
  EXPECT_EQ(state_->snapshot().last_error, "batch dropped (HTTP 404)");
}

TEST_F(Worker, OneWakeUpDrainsAtMostTwentyFiveWindows) {
  bulk_rows(6000, R"({"provider":"ollama","tenant_id":"velmoria-dev"})");
  state_->set_enabled(true);
  worker_.wake_up();
  // 25 windows of 200 rows make 5000. The other 1000 rows wait for the next wake-up, which needs
  // five more windows.
  EXPECT_EQ(posts().size(), 25u);
  EXPECT_EQ(entries_posted(), 5000u);
  EXPECT_EQ(state_->cursor(), 5000);
  worker_.wake_up();
  EXPECT_EQ(entries_posted(), 6000u);
  EXPECT_EQ(state_->cursor(), 6000);
}

}  // namespace
}  // namespace velmoria::telemetry
