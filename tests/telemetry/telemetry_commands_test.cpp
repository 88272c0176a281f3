// The telemetry and application-log commands through the real dispatcher and through the
// headless driver, with the setup hook's state, the worker's event and the runtime stand-in.
#include <sys/stat.h>

#include "audit/audit_store.h"
#include "auth/active_tenant.h"
#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/log.h"
#include "support/backend_world.h"
#include "telemetry/upload.h"

namespace velmoria::testing {
namespace {

class TelemetryCommands : public BackendWorld {
 protected:
  void model_calls(int n, std::string provider = "ollama") {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(audit::log_action(context_, audit::ActionType::RouterInvoke, std::nullopt,
                                    {{"provider", provider}, {"outcome", "ok:"}, {"i", i}}, false));
  }
  void activate(std::optional<std::string> tenant) { backend_->app().state<auth::ActiveTenant>()->set(tenant); }
  std::filesystem::path state_file() { return home_ / "data" / "Velmoria Studio.dev" / "telemetry-state.json"; }
  Json status(const char* command) { return ok(command); }
  std::size_t posts() { return standin_->requests_to("/telemetry/usage").size(); }
};

TEST_F(TelemetryCommands, OffByDefaultWithPendingModelCalls) {
  model_calls(3);
  ASSERT_TRUE(audit::log_action(context_, audit::ActionType::ShellExec, std::nullopt, Json::object(), false));
  EXPECT_EQ(status("telemetry_status"),
            Json::parse(R"({"enabled":false,"last_synced_at":null,"pending":3,"last_error":null})"));
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(TelemetryCommands, EnableWithoutATenantSwitchesOnAndUploadsNothing) {
  model_calls(2);
  activate(std::nullopt);
  auto s = status("telemetry_enable");
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["pending"], 2);
  EXPECT_EQ(posts(), 0u);
  auto file = read_file(state_file());
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(telemetry::parse_state_file(*file)->enabled);
}

TEST_F(TelemetryCommands, SyncNowUploadsOneWindowEvenWhileOff) {
  model_calls(250);
  activate("velmoria-dev");
  auto s = status("telemetry_sync_now");
  EXPECT_EQ(s["enabled"], false);
  EXPECT_EQ(s["pending"], 50);
  EXPECT_TRUE(s["last_synced_at"].is_string());
  EXPECT_EQ(s["last_error"], nullptr);
  EXPECT_EQ(posts(), 1u);

  // Switching off keeps the cursor, the last sync and the last error.
  standin_->script({.method = "POST", .path = "/telemetry/usage", .status = 403, .body = R"({"detail":"no"})", .times = 1});
  model_calls(10);
  auto refused = status("telemetry_sync_now");
  EXPECT_EQ(refused["last_error"], "batch dropped (HTTP 403)");
  EXPECT_EQ(refused["pending"], 0);  // the refused rows are consumed
  auto off = status("telemetry_disable");
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(off["last_error"], "batch dropped (HTTP 403)");
  EXPECT_EQ(off["last_synced_at"], refused["last_synced_at"]);

  // A cycle run by a command never tells the interface.
  for (const auto& [event, payload] : events_->all()) EXPECT_NE(event, telemetry::kBatchDroppedEvent);
}

TEST_F(TelemetryCommands, TheWorkerTellsTheInterfaceAboutADroppedBatch) {
  model_calls(1);
  activate("velmoria-dev");
  status("telemetry_disable");
  backend_->app().state<telemetry::TelemetryState>()->set_enabled(true);
  standin_->script({.method = "POST", .path = "/telemetry/usage", .status = 404, .body = "{}", .times = 1});
  backend_->app().state<telemetry::TelemetryWorker>()->wake_up();
  std::vector<Json> dropped;
  for (const auto& [event, payload] : events_->all())
    if (event == "telemetry:batch-dropped") dropped.push_back(payload);
  EXPECT_EQ(dropped, std::vector<Json>{Json(404)});
}

TEST_F(TelemetryCommands, AnUnreadableAuditLogCountsNothingPending) {
  auto db = home_ / "data" / "Velmoria Studio.dev" / "audit.db";
  std::filesystem::remove(db);
  std::filesystem::create_directories(db);
  for (const char* command : {"telemetry_status", "telemetry_enable", "telemetry_sync_now", "telemetry_disable"})
    EXPECT_EQ(status(command)["pending"], 0) << command;
}

TEST_F(TelemetryCommands, AppLogPathAndReveal) {
  const auto dir = home_ / "data" / "com.velmoria.studio" / "logs";
  EXPECT_EQ(ok("app_log_path"), (dir / "app.log").string());
  // The back end's own threads may log (and so recreate the file) while the folder goes: retry
  // until one removal wins. Reveal must bring back whatever is missing either way.
  std::error_code removing;
  for (int attempt = 0; attempt < 100; ++attempt)
    if (std::filesystem::remove_all(dir, removing); !removing) break;
  ASSERT_FALSE(removing) << removing.message();
  ok("app_log_reveal");
  EXPECT_EQ(opener_->opened(), std::vector<std::string>{dir.string()});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "app.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  opener_->fail_with("no file manager");
  EXPECT_EQ(err("app_log_reveal"), "runtime error: could not reveal the log file: no file manager");

  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  EXPECT_EQ(ok("app_log_path"), nullptr);
  EXPECT_EQ(err("app_log_reveal"), "runtime error: this machine has no app data folder");
}

TEST_F(TelemetryCommands, LogLinesReachTheFileRedacted) {
  log_line("[test] calling with Authorization: Bearer abc123 and api_key=\"k-9\"");
  auto text = read_file(home_ / "data" / "com.velmoria.studio" / "logs" / "app.log");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("[test] calling with Authorization: [redacted]"), std::string::npos) << *text;
  EXPECT_EQ(text->find("abc123"), std::string::npos);
}

TEST(HeadlessDriver, AnswersTheAuditAndTelemetryCommands) {
  TempDir home("velmoria-headless-audit");
  auto standin = standin::RuntimeStandin::start().value();
  ChildOptions options;
  options.env = std::vector<std::string>{"HOME=" + home.path().string(),
                                         "XDG_DATA_HOME=" + (home / "data").string(),
                                         "VELMORIA_RUNTIME_URL=" + standin->base_url(), "PATH=/usr/bin:/bin"};
  options.stdin_bytes =
      R"({"id":1,"cmd":"audit_verify_chain"})" "\n"
      R"({"id":2,"cmd":"audit_export","args":{"format":"csv"}})" "\n"
      R"({"id":3,"cmd":"telemetry_status"})" "\n"
      R"({"id":4,"cmd":"app_log_path"})" "\n"
      R"({"id":5,"cmd":"audit_export","args":{"format":"xml"}})" "\n"
      R"({"id":6,"cmd":"audit_pause","args":{"tenantId":"velmoria-dev","durationSeconds":10,"reason":"r"}})" "\n";
  auto run = run_child({VELMORIA_HEADLESS_PATH}, options);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->exit_code, 0) << run->stderr_text;
  std::map<int, Json> replies;
  std::istringstream lines(run->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    if (j.contains("id")) replies[j["id"].get<int>()] = j;
  }
  EXPECT_EQ(replies[1], Json::parse(R"({"id":1,"ok":true})"));
  std::string header = "id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n";
  Json bytes = Json::array();
  for (char c : header) bytes.push_back(static_cast<int>(c));
  EXPECT_EQ(replies[2]["ok"], bytes);
  EXPECT_EQ(replies[3]["ok"], Json::parse(R"({"enabled":false,"last_synced_at":null,"pending":0,"last_error":null})"));
  EXPECT_EQ(replies[4]["ok"], (home / "data" / "com.velmoria.studio" / "logs" / "app.log").string());
  EXPECT_EQ(replies[5]["err"], "audit log error: unsupported format: xml");
  EXPECT_EQ(replies[6]["err"], "runtime error: pause duration must be 60-604800 seconds (1 minute to 7 days)");
}

// A FIFO in the state file's place when the back end starts: the status and a sync now say it,
// rather than showing telemetry off, nothing is uploaded from a cursor that is not the file's, and
// switching sets the FIFO aside and writes a whole file.
struct FifoAtTheStateFile : BackendWorld {
  FifoAtTheStateFile()
      : BackendWorld([](const std::filesystem::path& home, MapEnvironment&) {
          const auto folder = home / "data" / "Velmoria Studio.dev";
          std::filesystem::create_directories(folder);
          EXPECT_EQ(::mkfifo((folder / "telemetry-state.json").c_str(), 0600), 0);
        }) {}
  std::filesystem::path state_file() { return home_ / "data" / "Velmoria Studio.dev" / "telemetry-state.json"; }
};

TEST_F(FifoAtTheStateFile, IsSaidUntilTheSwitchIsSet) {
  ASSERT_TRUE(audit::log_action(context_, audit::ActionType::RouterInvoke, std::nullopt,
                                {{"provider", "ollama"}, {"outcome", "ok:"}}, false));
  backend_->app().state<auth::ActiveTenant>()->set("velmoria-dev");
  const std::string said = "shell error: " + state_file().string() +
                           " is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it "
                           "was not read. Move it out of the way, then try again.";
  EXPECT_EQ(err("telemetry_status"), said);
  EXPECT_EQ(err("telemetry_sync_now"), said);
  EXPECT_TRUE(standin_->requests_to("/telemetry/usage").empty()) << "nothing is sent";

  EXPECT_EQ(ok("telemetry_disable")["enabled"], false);
  EXPECT_EQ(std::filesystem::symlink_status(state_file()).type(), std::filesystem::file_type::regular);
  std::size_t fifos = 0;
  for (const auto& entry : std::filesystem::directory_iterator(state_file().parent_path()))
    if (entry.path().filename().string().starts_with("telemetry-state.json.unusable-") &&
        std::filesystem::symlink_status(entry.path()).type() == std::filesystem::file_type::fifo)
      ++fifos;
  EXPECT_EQ(fifos, 1u);
  EXPECT_EQ(ok("telemetry_status")["enabled"], false);
}

}  // namespace
}  // namespace velmoria::testing
