// The telemetry state file and the usage entry of one audit row.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "../support/file_text.h"
#include "../support/log_capture.h"
#include "../support/temp_dir.h"
#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/state_file.h"
#include "telemetry/telemetry_state.h"

namespace velmoria::telemetry {
namespace {

TEST(TelemetryStateFile, ReadsStrictly) {
  struct Case {
    const char* text;
    std::optional<TelemetryStateFile> expected;  // none: refused
  };
  const Case cases[] = {
      {R"({"enabled":true,"last_synced_rowid":7,"last_synced_at":"2026-01-01T00:00:00Z","last_error":"x"})",
       TelemetryStateFile{true, 7, "2026-01-01T00:00:00Z", "x"}},
      {R"({"enabled":false,"last_synced_rowid":-3})", TelemetryStateFile{false, -3, std::nullopt, std::nullopt}},
      {R"({"last_synced_rowid":1,"extra":[1,2],"enabled":true,"last_error":null})", TelemetryStateFile{true, 1, {}, {}}},
      {" \n{\"enabled\":true,\"last_synced_rowid\":0}\n ", TelemetryStateFile{true, 0, {}, {}}},
      {R"({"enabled":true})", std::nullopt},
      {R"({"last_synced_rowid":1})", std::nullopt},
      {R"({"enabled":"true","last_synced_rowid":1})", std::nullopt},
      {R"({"enabled":true,"last_synced_rowid":1.0})", std::nullopt},
      {R"({"enabled":true,"last_synced_rowid":9223372036854775808})", std::nullopt},
      {R"({"enabled":true,"last_synced_rowid":1,"enabled":false})", std::nullopt},
      {R"({"enabled":true,"last_synced_rowid":1} x)", std::nullopt},
      {R"({"enabled":null,"last_synced_rowid":1})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_state_file(c.text);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read.has_value()) << c.text;
    }
  }
}

TEST(TelemetryStateFile, WrittenForm) {
  EXPECT_EQ(state_file_text({true, 0, std::nullopt, std::nullopt}),
            "{\n  \"enabled\": true,\n  \"last_synced_rowid\": 0,\n  \"last_synced_at\": null,\n  \"last_error\": null\n}");
  EXPECT_EQ(state_file_text({false, 42, "2026-01-01T00:00:00Z", "batch dropped (HTTP 404)"}),
            "{\n  \"enabled\": false,\n  \"last_synced_rowid\": 42,\n  \"last_synced_at\": \"2026-01-01T00:00:00Z\",\n"
            "  \"last_error\": \"batch dropped (HTTP 404)\"\n}");
}

class TelemetryStateTest : public ::testing::Test {
 protected:
  TelemetryStateTest() {
    env_->set("HOME", home_.path().string());
    env_->set("XDG_DATA_HOME", (home_ / "data").string());
  }
  std::filesystem::path path() { return telemetry_state_path(context_).value(); }
  std::string read() { return velmoria::testing::file_text(path()); }
  void write(std::string_view text) { std::ofstream(path()) << text; }

  velmoria::testing::TempDir home_{"velmoria-telemetry-state"};
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4});
  Context context_{env_, clock_};
  TelemetryState state_;
};

TEST_F(TelemetryStateTest, LivesBesideTheAuditDatabase) {
  EXPECT_EQ(path(), home_ / "data" / "Velmoria Studio.dev" / "telemetry-state.json");
  EXPECT_EQ(telemetry_state_path(Context(std::make_shared<MapEnvironment>(), clock_)), std::nullopt);
}

TEST_F(TelemetryStateTest, NoFileMeansOffUntilSwitchedOn) {
  state_.load(path(), context_);
  EXPECT_FALSE(state_.enabled());
  EXPECT_EQ(state_.cursor(), 0);
  EXPECT_FALSE(std::filesystem::exists(path()));  // never written at start-up
  state_.set_enabled(true);
  EXPECT_EQ(read(), state_file_text({true, 0, std::nullopt, std::nullopt}));
}

TEST_F(TelemetryStateTest, AnExtraMemberLoadsAndIsGoneAfterTheNextWrite) {
  write(R"({"enabled":true,"last_synced_rowid":12,"last_synced_at":"t","future":1})");
  state_.load(path(), context_);
  auto snap = state_.snapshot();
  EXPECT_TRUE(snap.enabled);
  EXPECT_EQ(snap.cursor, 12);
  EXPECT_EQ(snap.last_synced_at, "t");
  EXPECT_EQ(snap.last_error, std::nullopt);
  state_.set_enabled(true);
  EXPECT_EQ(read(), state_file_text({true, 12, "t", std::nullopt}));
}

// A file that is not a valid state file (here a required member is missing) gives the defaults
// without a word, and the next write replaces it in place.
TEST_F(TelemetryStateTest, AnUnreadableFileGivesTheDefaultsSilentlyAndIsReplacedByTheNextWrite) {
  for (std::string_view text : {R"({"enabled":true})", "{not json", R"({"enabled":true,"last_synced_rowid":1} x)"}) {
    write(text);
    velmoria::testing::LogCapture log;
    TelemetryState state;
    state.load(path(), context_);
    EXPECT_TRUE(log.all().empty()) << text;
    EXPECT_FALSE(state.enabled()) << text;
    EXPECT_EQ(state.cursor(), 0) << text;
    EXPECT_EQ(read(), text) << "not touched at start-up";
    state.set_enabled(false);
    EXPECT_EQ(read(), state_file_text({false, 0, std::nullopt, std::nullopt})) << text;
    for (const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
      EXPECT_EQ(entry.path().filename().string().find("unusable"), std::string::npos) << entry.path();
  }
}

// A state file in the member's dotfiles is read through its link. What stands refused in its place
// is kept as the reason, logged, and telemetry stays off: nothing is synced on a choice nobody
// made; the next switch moves it aside before writing.
TEST_F(TelemetryStateTest, ARefusedFileKeepsTelemetryOffAndIsSetAsideByTheNextSwitch) {
  namespace fs = std::filesystem;
  const std::string on = state_file_text({true, 5, "t", std::nullopt});
  velmoria::testing::TempDir dotfiles("velmoria-telemetry-dotfiles");
  ASSERT_TRUE(write_file_atomic(dotfiles.path() / "state.json", on));
  fs::create_directories(path().parent_path());
  const struct {
    const char* name;
    std::function<void()> make;
    bool enabled;
  } served[] = {
      {"no file: off", [] {}, false},
      {"a file of theirs", [&] { ASSERT_TRUE(write_file_atomic(path(), on)); }, true},
      {"a link to their dotfiles", [&] { fs::create_symlink(dotfiles.path() / "state.json", path()); }, true},
  };
  for (const auto& c : served) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path());
    c.make();
    TelemetryState state;
    state.load(path(), context_);
    EXPECT_EQ(state.refused(), std::nullopt);
    EXPECT_EQ(state.enabled(), c.enabled);
    EXPECT_EQ(state.cursor(), c.enabled ? 5 : 0);
  }

  const struct {
    const char* name;
    std::function<void()> make;
    fs::file_type aside;
  } refused[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directory(path()); }, fs::file_type::directory},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", path()); }, fs::file_type::symlink},
      {"a file too large to be a state file",
       [&] { ASSERT_TRUE(write_file_atomic(path(), std::string(kStateFileMostBytes + 1, ' '))); },
       fs::file_type::regular},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(path().parent_path()))
      if (entry.path().filename().string().starts_with("telemetry-state.json")) fs::remove_all(entry.path());
    c.make();
    velmoria::testing::LogCapture log;
    TelemetryState state;
    state.load(path(), context_);
    ASSERT_TRUE(state.refused().has_value());
    EXPECT_TRUE(logged_io_sentence(*state.refused()).starts_with(path().string())) << state.refused()->display();
    EXPECT_FALSE(state.enabled()) << "off because the choice is unknown, not chosen";
    EXPECT_FALSE(log.all().empty()) << "the refusal is in the log";
    EXPECT_EQ(fs::symlink_status(path()).type(), c.aside) << "nothing is touched at start-up";

    state.set_enabled(true);
    EXPECT_EQ(state.refused(), std::nullopt);
    EXPECT_EQ(read(), state_file_text({true, 0, std::nullopt, std::nullopt}));
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(path().parent_path()))
      if (entry.path().filename().string().starts_with("telemetry-state.json.unusable-") &&
          fs::symlink_status(entry.path()).type() == c.aside)
        ++aside;
    EXPECT_EQ(aside, 1u);
  }
  EXPECT_EQ(velmoria::testing::file_text(dotfiles.path() / "state.json"), on) << "the dotfiles copy is untouched";
}

TEST_F(TelemetryStateTest, WithoutAPathNothingIsWritten) {
  state_.load(std::nullopt, context_);
  state_.set_enabled(true);
  EXPECT_TRUE(state_.enabled());
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(TelemetryStateTest, OutcomesMoveTheCursorAndCountFailures) {
  state_.load(path(), context_);
  auto advanced = [](std::int64_t cursor) {
    SyncOutcome o;
    o.advanced = true;
    o.new_cursor = cursor;
    return o;
  };
  auto retry = [](std::optional<std::string> error) {
    SyncOutcome o;
    o.error = std::move(error);
    o.retry_after_seconds = 1;
    return o;
  };

  state_.apply_outcome(retry("runtime returned HTTP 503"), "t1");
  EXPECT_EQ(state_.backoff_attempt(), 1u);
  EXPECT_EQ(state_.snapshot().last_error, "runtime returned HTTP 503");
  EXPECT_EQ(state_.cursor(), 0);
  state_.apply_outcome(retry(std::nullopt), "t2");
  EXPECT_EQ(state_.backoff_attempt(), 2u);
  EXPECT_EQ(state_.snapshot().last_error, "runtime unavailable; will retry");
  EXPECT_EQ(state_.snapshot().last_synced_at, std::nullopt);

  // Nothing sent: the cursor moves, the error stays.
  state_.apply_outcome(advanced(200), "t3");
  EXPECT_EQ(state_.cursor(), 200);
  EXPECT_EQ(state_.backoff_attempt(), 0u);
  EXPECT_EQ(state_.snapshot().last_synced_at, "t3");
  EXPECT_EQ(state_.snapshot().last_error, "runtime unavailable; will retry");

  auto dropped = advanced(250);
  dropped.dropped_status = 404;
  state_.apply_outcome(dropped, "t4");
  EXPECT_EQ(state_.snapshot().last_error, "batch dropped (HTTP 404)");

  auto sent = advanced(260);
  sent.sent = 3;
  state_.apply_outcome(sent, "t5");
  EXPECT_EQ(state_.snapshot().last_error, std::nullopt);

  // The idle outcome changes nothing, but the file is written all the same.
  std::filesystem::remove(path());
  state_.apply_outcome(SyncOutcome::idle(), "t6");
  EXPECT_EQ(state_.cursor(), 260);
  EXPECT_EQ(state_.snapshot().last_synced_at, "t5");
  EXPECT_EQ(read(), state_file_text({false, 260, "t5", std::nullopt}));
}

TEST_F(TelemetryStateTest, NowIsoHasAFractionOnlyWhenNeeded) {
  EXPECT_EQ(now_iso(context_), "2026-03-04T00:00:00Z");
  clock_->advance(std::chrono::nanoseconds(120'000'000));
  EXPECT_EQ(now_iso(context_), "2026-03-04T00:00:00.12Z");
}

audit::AuditEntry router_row(Json payload, audit::ActionType type = audit::ActionType::RouterInvoke) {
  audit::AuditEntry row;
  row.timestamp_utc = "2026-02-03T04:05:06Z";
  row.action_type = type;
  row.payload = std::move(payload);
  return row;
}

TEST(MapAuditRow, OnlyKnownProvidersOfModelCalls) {
  const std::pair<const char*, const char*> providers[] = {
      {"claude-max", "max_subscription"}, {"anthropic-api", "anthropic_api"},   {"openai-api", "openai_api"},
      {"google-gemini-api", "gemini_api"}, {"google-gemini-cli", "gemini_cli"}, {"nvidia-build", "nvidia_build"},
      {"ollama", "ollama"},
  };
  for (const auto& [given, reported] : providers)
    EXPECT_EQ(map_audit_row(router_row({{"provider", given}}))->provider, reported) << given;

  const Json none[] = {Json{{"provider", "openai-codex"}}, Json{{"provider", "Claude-Max"}}, Json{{"model", "m"}},
                       Json::array({{{"provider", "ollama"}}}), Json{{"provider", 7}}};
  for (const auto& payload : none) EXPECT_EQ(map_audit_row(router_row(payload)), std::nullopt) << payload.dump();
  EXPECT_EQ(map_audit_row(router_row({{"provider", "ollama"}}, audit::ActionType::RouterDetect)), std::nullopt);
}

TEST(MapAuditRow, FieldsFromThePayload) {
  auto full = map_audit_row(router_row(Json::parse(R"({"provider":"anthropic-api","model":"claude-x","is_fallback":true,
      "tokens_in":10,"tokens_out":20,"cache_read_tokens":0,"cache_create_tokens":5,"latency_ms":1234,
      "outcome":"ok:done","category":"chat","prompt":"never copied"})")));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (TelemetryEntry{"2026-02-03T04:05:06Z", "anthropic_api", "claude-x", "fallback-1", 10, 20, 0, 5, 1234,
                                   0, false, "chat"}));

  struct Case {
    const char* payload;  // merged into {"provider":"ollama"}
    std::function<void(const TelemetryEntry&)> check;
  };
  const Case cases[] = {
      {R"({"is_fallback":"true"})", [](auto& e) { EXPECT_EQ(e.route_resolution, "primary"); }},
      {R"({"tokens_in":12.0,"tokens_out":-1,"cache_read_tokens":1e3})",
       [](auto& e) {
         EXPECT_EQ(e.tokens_in, std::nullopt);
         EXPECT_EQ(e.tokens_out, std::nullopt);
         EXPECT_EQ(e.cache_read_tokens, std::nullopt);
       }},
      {R"({"tokens_in":0,"tokens_out":18446744073709551615})",
       [](auto& e) {
         EXPECT_EQ(e.tokens_in, 0u);
         EXPECT_EQ(e.tokens_out, 18446744073709551615u);
       }},
      {R"({"latency_ms":-5})", [](auto& e) { EXPECT_EQ(e.latency_ms, 0u); }},
      {R"({"outcome":"ok:"})", [](auto& e) { EXPECT_EQ(std::tie(e.exit_code, e.refusal_marker_hit), std::tuple(0, false)); }},
      {R"({"outcome":"OK:fine"})", [](auto& e) { EXPECT_EQ(e.exit_code, 1); }},
      {R"({"outcome":"ok"})", [](auto& e) { EXPECT_EQ(e.exit_code, 1); }},
      {R"({"outcome":"err:Refused by policy"})",
       [](auto& e) { EXPECT_EQ(std::tie(e.exit_code, e.refusal_marker_hit), std::tuple(1, true)); }},
      {R"({"outcome":"err:RÉFUSÉ? no, REFUSAL"})", [](auto& e) { EXPECT_TRUE(e.refusal_marker_hit); }},
      {R"({"outcome":"error:refused"})", [](auto& e) { EXPECT_FALSE(e.refusal_marker_hit); }},
      {R"({"outcome":"err:"})", [](auto& e) { EXPECT_FALSE(e.refusal_marker_hit); }},
      {R"({})", [](auto& e) { EXPECT_EQ(std::tie(e.exit_code, e.refusal_marker_hit), std::tuple(1, false)); }},
      {R"({"model":""})", [](auto& e) { EXPECT_EQ(e.model, ""); }},
      {R"({"model":42,"category":null})",
       [](auto& e) {
         EXPECT_EQ(e.model, "unknown");
         EXPECT_EQ(e.category, "unknown");
       }},
  };
  for (const auto& c : cases) {
    Json payload = Json::parse(c.payload);
    payload["provider"] = "ollama";
    auto entry = map_audit_row(router_row(payload));
    ASSERT_TRUE(entry.has_value()) << c.payload;
    SCOPED_TRACE(c.payload);
    c.check(*entry);
  }
}

TEST(EntryJson, TwelveMembersInByteOrderWithNulls) {
  TelemetryEntry e{"t", "ollama", "m", "primary", std::nullopt, 2, std::nullopt, 4, 5, 1, true, "c"};
  EXPECT_EQ(entry_json(e).dump(),
            R"({"cache_create_tokens":4,"cache_read_tokens":null,"category":"c","exit_code":1,"latency_ms":5,)"
            R"("model":"m","occurred_at":"t","provider":"ollama","refusal_marker_hit":true,"route_resolution":"primary",)"
            R"("tokens_in":null,"tokens_out":2})");
}

}  // namespace
}  // namespace velmoria::telemetry
