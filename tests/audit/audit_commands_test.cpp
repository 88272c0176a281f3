// The audit commands through the real dispatcher: the local chain and export, the workspace
// posture and the runtime's audit trail against the runtime stand-in.
#include <fstream>
#include <thread>

#include "audit/audit_store.h"
#include "commands/audit/audit_config.h"
#include "commands/audit/audit_log.h"
#include "support/backend_world.h"
#include "support/log_capture.h"

namespace velmoria::testing {
namespace {

class AuditCommands : public BackendWorld {
 protected:
  // Row i carries the path /w/i, so a test can tell rows apart. The function returns void because
  // ASSERT_TRUE needs that; a failed assertion leaves only this helper, not the calling test.
  void write_rows(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(audit::log_action(context_, audit::ActionType::FsRead, "files", {{"path", "/w/" + std::to_string(i)}}, true));
  }
  std::filesystem::path product() { return home_ / "data" / "Velmoria Studio.dev"; }
  // Cuts the log file in half as it lies once its write-ahead log is folded back into it; pages
  // the write-ahead log still holds would survive a cut of the file, being newer there.
  void cut_log_in_half() {
    {
      // The inner scope closes this connection before the file is measured and cut.
      auto db = audit::Database::open(product() / "audit.db");
      // The process's own checkpoints run beside this one: a loaded machine may need a few tries.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // SQLite reports a checkpoint blocked by another connection in its result row, not as an
      // error, so a successful exec proves nothing. The size of the write-ahead log is what tells
      // whether the fold is done.
      do {
        ASSERT_TRUE(db && db->exec("PRAGMA wal_checkpoint(TRUNCATE)").has_value());
        if (std::filesystem::file_size(product() / "audit.db-wal") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } while (std::chrono::steady_clock::now() < deadline);
    }
    // Reached with a non-empty log if the deadline passed; cutting the file then would not
    // reliably damage the database.
    ASSERT_EQ(std::filesystem::file_size(product() / "audit.db-wal"), 0u);
    std::filesystem::resize_file(product() / "audit.db", std::filesystem::file_size(product() / "audit.db") / 2);
  }
  // Every request received on that path, in order of arrival, for checks on count, headers and
  // bodies.
  std::vector<standin::ReceivedRequest> to(std::string_view path) { return standin_->requests_to(path); }
};

// The export command answers with an array of byte values, not a string; this turns it back into
// text, so [91,93] becomes "[]".
std::string text_of(const Json& bytes) {
  std::string out;
  for (const auto& b : bytes) out.push_back(static_cast<char>(b.get<int>()));
  return out;
}

TEST_F(AuditCommands, VerifyAndExportTheLocalLog) {
  // A log without rows counts as intact and exports as an empty JSON array.
  EXPECT_EQ(ok("audit_verify_chain"), true);
  EXPECT_EQ(ok("audit_export", R"({"format":"json"})"), Json::parse("[91,93]"));
  write_rows(3);
  EXPECT_EQ(ok("audit_verify_chain"), true);
  auto json = Json::parse(text_of(ok("audit_export", R"({"format":"json"})")));
  ASSERT_EQ(json.size(), 3u);
  // The payload comes out as a JSON object, not as a string holding JSON.
  EXPECT_EQ(json[2]["payload"], Json::parse(R"({"path":"/w/2"})"));
  auto csv = text_of(ok("audit_export", R"({"format":"csv"})"));
  EXPECT_TRUE(csv.starts_with("id,timestamp_utc,action_type,source_workflow,user_confirmed,rolling_hash\n"));
  // These are the columns action_type, source_workflow and user_confirmed of a row from
  // write_rows.
  EXPECT_NE(csv.find(",fs_read,files,true,"), std::string::npos);
  // Format names are matched by exact case.
  EXPECT_EQ(err("audit_export", R"({"format":"JSON"})"), "audit log error: unsupported format: JSON");

  {
    auto db = audit::Database::open(product() / "audit.db");
    // The trigger refuses updates, so it has to go before row 2 can be altered. The row keeps its
    // old hash while its content changes, which is why verification stops at row 2.
    ASSERT_TRUE(db->exec("DROP TRIGGER audit_log_no_update; UPDATE audit_log SET user_confirmed = 0 WHERE rowid = 2")
                    .has_value());
  }
  LogCapture log;
  EXPECT_EQ(ok("audit_verify_chain"), false);  // an answer, not an error; the log says what broke
  EXPECT_TRUE(log.has_line_starting("[audit] chain verification failed: broken at row 2 (id ")) << ::testing::PrintToString(log.all());
  {
    // Row 2 gets its old value back, leaving the deleted last row as the only damage. Rows 1 and 2
    // still form a valid chain by themselves, so only the head anchor, which records 3 rows
    // against the 2 present, gives the loss away.
    auto db = audit::Database::open(product() / "audit.db");
    // The commands' own opens put the triggers back each time.
    ASSERT_TRUE(db->exec("DROP TRIGGER audit_log_no_update; UPDATE audit_log SET user_confirmed = 1 WHERE rowid = 2; "
                         "DROP TRIGGER audit_log_no_delete; DELETE FROM audit_log WHERE rowid = 3")
                    .has_value());
  }
  EXPECT_EQ(ok("audit_verify_chain"), false);
  EXPECT_TRUE(log.contains("broken at row 3: the log ends after 2 rows but its head anchor records 3"))
      << ::testing::PrintToString(log.all());
  EXPECT_EQ(err("audit_export", "{}"),
            "invalid args `format` for command `audit_export`: command audit_export missing required key format");
}

TEST_F(AuditCommands, AnUnopenableOrUnlocatableLogIsAnError) {
  write_rows(300);
  cut_log_in_half();
  EXPECT_EQ(err("audit_verify_chain"), "audit log error: open: sqlite: database disk image is malformed");
  EXPECT_EQ(err("audit_export", R"({"format":"csv"})"), "audit log error: open: sqlite: database disk image is malformed");

  std::filesystem::remove_all(product());
  // A plain file now stands where the product folder belongs, so the failure comes while the path
  // is resolved, before any database is opened, and has its own prefix.
  std::ofstream(product()) << "not a folder";
  auto e = err("audit_verify_chain");
  EXPECT_TRUE(e.starts_with("audit log error: path resolution: io: ")) << e;
}

TEST_F(AuditCommands, ARouteReportIsStoredRedactedAndADamagedLogIsNeverSilent) {
  LogCapture log;
  ok("auth_route_report", R"({"event":"nav","surface":"root","action":"open","detail":"token=abc123secretvalue"})");
  auto rows = Json::parse(text_of(ok("audit_export", R"({"format":"json"})")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["payload"]["detail"], "token=[redacted]");
  // The column is read straight from the database because the export alone could not show whether
  // the secret was masked on writing or only on the way out.
  std::string stored;
  {
    auto db = audit::Database::open(product() / "audit.db");
    auto q = db->prepare("SELECT payload FROM audit_log");
    ASSERT_TRUE(q->step().value_or(false));
    stored = q->column_text(0);
  }
  EXPECT_EQ(stored.find("abc123secretvalue"), std::string::npos) << stored;

  // The file cut short: the report still answers, and the log says what happened to the row.
  write_rows(150);
  // Where verify and export report a damaged file as an error, a write sets it aside and goes on
  // in a new log.
  cut_log_in_half();
  ok("auth_route_report", R"({"event":"nav","surface":"root","action":"after","detail":null})");
  EXPECT_EQ(log.containing("is damaged").size(), 1u) << ::testing::PrintToString(log.all());
  rows = Json::parse(text_of(ok("audit_export", R"({"format":"json"})")));
  // Of the 151 rows written before the cut none is carried over: the new log holds the row telling
  // of the damage, then the reported one.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["action_type"], "audit_integrity");
  EXPECT_EQ(rows[1]["payload"]["action"], "after");
  // The new log is whole, but it cannot vouch for the rows the damaged one lost: the row that set
  // it aside keeps the log from reading as intact.
  EXPECT_EQ(ok("audit_verify_chain"), false);
}

TEST_F(AuditCommands, PostureReadSetPauseResume) {
  // A null audit_get_requests means no choice was made, and the effective value next to it is what
  // the tier's default gives, here false.
  EXPECT_EQ(ok("audit_config_get", R"({"tenantId":"velmoria-dev"})"),
            Json::parse(R"({"tenant_id":"velmoria-dev","label":"Velmoria Development","tier":"team",
              "audit_get_requests":null,"audit_get_requests_effective":false,"audit_paused":false,
              "audit_paused_until":null,"audit_pause_reason":null,"audit_redaction_policy_version":1})"));
  auto read = to("/tenants/me");
  // One command makes one request, authorised by the workspace's bearer alone and without the two
  // extra headers.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].header("Authorization"), "Bearer " + standin_->seed().bearer);
  EXPECT_EQ(read[0].header_count("X-Personal-Credential"), 0u);
  EXPECT_EQ(read[0].header_count("X-Velmoria-Client-Version"), 0u);

  auto on = ok("audit_config_set", R"({"tenantId":"velmoria-dev","auditGetRequests":true})");
  EXPECT_EQ(on["audit_get_requests"], true);
  EXPECT_EQ(on["audit_get_requests_effective"], true);
  // Absent and null both send the key with null: back to the tier's default.
  auto back = ok("audit_config_set", R"({"tenantId":"velmoria-dev"})");
  EXPECT_EQ(back["audit_get_requests"], nullptr);
  EXPECT_EQ(back["audit_get_requests_effective"], false);
  auto writes = to("/admin/v1/tenants/velmoria-dev/audit-config");
  // Both writes send the key, the second with an explicit null; leaving it out of the body would
  // not be the same request.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].body, R"({"audit_get_requests":true})");
  EXPECT_EQ(writes[1].body, R"({"audit_get_requests":null})");
  EXPECT_EQ(writes[1].header("Content-Type"), "application/json");

  auto paused = ok("audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":3600,"reason":"  vendor audit  "})");
  EXPECT_EQ(paused["audit_paused"], true);
  // The reason is trimmed before it is sent, as the body checked next shows.
  EXPECT_EQ(paused["audit_pause_reason"], "vendor audit");
  EXPECT_EQ(to("/admin/v1/audit/pause/velmoria-dev").at(0).body, R"({"duration_seconds":3600,"reason":"vendor audit"})");

  auto resumed = ok("audit_resume", R"({"tenantId":"velmoria-dev"})");
  EXPECT_EQ(resumed["audit_paused"], false);
  EXPECT_TRUE(resumed["audit_paused_until"].is_string());  // the last window stays visible
  EXPECT_EQ(to("/admin/v1/audit/resume/velmoria-dev").at(0).body, "");
  // The second resume reaches the runtime, whose 409 and detail text are passed on in the error.
  EXPECT_EQ(err("audit_resume", R"({"tenantId":"velmoria-dev"})"), "runtime error: runtime returned 409: audit is not paused");
}

TEST_F(AuditCommands, RefusalsAndChecksBeforeAnyRequest) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  static constexpr const char* kNoControls =
      "runtime error: pause reason must not contain control characters or text-direction marks; write it as plain "
      "text";
  const std::string long_reason(501 * 2, 'x');
  // Each character here takes two bytes in UTF-8, so 500 of them are 1000 bytes. That 500 pass and
  // 501 are refused shows that the limit counts characters, not bytes.
  std::string euro_500, euro_501;
  for (int i = 0; i < 500; ++i) euro_500 += "\xc3\xa9";
  euro_501 = euro_500 + "\xc3\xa9";
  // A named string because the table below keeps only a pointer to its text, which has to stay
  // valid until the loop has run.
  const std::string reason_501 = R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":")" + euro_501 + R"("})";
  // The durations lie one second outside either bound: 604800 is 7 times 86400. A reason of blanks
  // alone counts as missing, since it is empty once trimmed. Scope ids are held to the same rule
  // in the reading and the writing commands, while the recent log words its refusal as a workspace
  // id.
  const Case cases[] = {
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":59,"reason":"r"})",
       "runtime error: pause duration must be 60-604800 seconds (1 minute to 7 days)"},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":604801,"reason":"r"})",
       "runtime error: pause duration must be 60-604800 seconds (1 minute to 7 days)"},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":" \t "})",
       "runtime error: pause reason is required (it is recorded in the tamper-evident audit row)"},
      {"audit_pause", reason_501.c_str(), "runtime error: pause reason must be 500 characters or fewer"},
      // A NUL, an escape sequence, a line break inside, a direction override or isolate.
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"ok\u0000hidden"})", kNoControls},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"\u001b[31mred"})", kNoControls},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"two\nlines"})", kNoControls},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"fix \u202egnp.exe"})", kNoControls},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"a\u2066b"})", kNoControls},
      {"audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"c1\u0085c2"})", kNoControls},
      {"audit_pause", R"({"tenantId":"a.b","durationSeconds":60,"reason":"r"})", "runtime error: invalid scope id"},
      {"audit_config_get", R"({"tenantId":"../x"})", "runtime error: invalid scope id"},
      {"audit_config_set", R"({"tenantId":""})", "runtime error: invalid scope id"},
      {"audit_resume", R"({"tenantId":"a/b"})", "runtime error: invalid scope id"},
      {"audit_log_recent", R"({"tenantId":"...","limit":5})", "runtime error: invalid workspace id"},
      {"audit_log_recent", R"({"tenantId":"a/b","limit":5})", "runtime error: invalid workspace id"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.error) << c.command << " " << c.args;
  // Every refusal above must come from the command itself; a request seen here would mean that bad
  // input went out before it was checked.
  EXPECT_TRUE(standin_->requests().empty());

  // The bounds themselves pass the checks (and reach the runtime).
  for (auto duration : {60, 604800})
    ok("audit_pause", fmt::format(R"({{"tenantId":"velmoria-dev","durationSeconds":{},"reason":"{}"}})", duration, euro_500));
  // Breaks at either end are trimmed as blanks are, and other scripts' letters are plain text.
  ok("audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":60,"reason":"\nschéma ошибка 修复\n"})");

  // A well-formed id passes the scope check but has no stored token, so the command fails for that
  // reason instead.
  EXPECT_EQ(err("audit_config_get", R"({"tenantId":"other-team"})"),
            "runtime error: active tenant other-team has no token in keychain (was it deleted?)");
  // A member's own bearer reads the posture; the writes are the administrator's.
  ASSERT_TRUE(auth::keyring_token_store()->store("member-ws", standin_->store().mint_bearer("member-ws", "user_member")));
  EXPECT_EQ(ok("audit_config_get", R"({"tenantId":"member-ws"})")["tenant_id"], "member-ws");
  // The member's role is judged by the runtime, and its answer is passed on with the status. The
  // recent log instead replaces the same kind of refusal with a fixed text.
  EXPECT_EQ(err("audit_config_set", R"({"tenantId":"member-ws","auditGetRequests":false})"),
            "runtime error: runtime returned 403: admin role required");
  EXPECT_EQ(err("audit_log_recent", R"({"tenantId":"member-ws","limit":5})"),
            "runtime error: admin access required for audit log");
}

TEST_F(AuditCommands, RecentRecordsAreClampedAndNewestLast) {
  // Turned on first, because reads are recorded only while this setting is in effect.
  ok("audit_config_set", R"({"tenantId":"velmoria-dev","auditGetRequests":true})");
  ok("audit_config_get", R"({"tenantId":"velmoria-dev"})");
  ok("audit_pause", R"({"tenantId":"velmoria-dev","durationSeconds":600,"reason":"r"})");
  auto recent = ok("audit_log_recent", R"({"tenantId":"velmoria-dev","limit":50000})");
  EXPECT_EQ(recent["tenant_id"], "velmoria-dev");
  std::vector<std::string> operations;
  for (const auto& e : recent["entries"]) operations.push_back(e["operation"]);
  // The set, the read of the posture after it, the explicit read, the pause (the read after a
  // pause is not audited).
  EXPECT_EQ(operations, (std::vector<std::string>{"audit.config.set", "http.get", "http.get", "audit.pause"}));
  EXPECT_EQ(recent["entries"][0]["target_path"], "/admin/v1/tenants/velmoria-dev/audit-config");
  EXPECT_EQ(recent["entries"][0]["status"], "ok");

  // A limit of 0 is raised to 1 rather than refused, and the single entry returned is the newest,
  // the pause.
  auto one = ok("audit_log_recent", R"({"tenantId":"velmoria-dev","limit":0})");
  ASSERT_EQ(one["entries"].size(), 1u);
  EXPECT_EQ(one["entries"][0]["operation"], "audit.pause");
  auto gets = to("/admin/audit-log/velmoria-dev");
  ASSERT_EQ(gets.size(), 2u);
  // The clamped number is what goes into the query: 50000 was sent as 10000 and 0 as 1.
  EXPECT_EQ(gets[0].target, "/admin/audit-log/velmoria-dev?limit=10000");
  EXPECT_EQ(gets[1].target, "/admin/audit-log/velmoria-dev?limit=1");

  // Scripted for a single request, so it answers the next call only.
  standin_->script({.method = "GET", .path = "/admin/audit-log/velmoria-dev", .status = 404, .body = "{}", .times = 1});
  EXPECT_EQ(err("audit_log_recent", R"({"tenantId":"velmoria-dev","limit":5})"), "runtime error: tenant not found");
  // Takes effect on the very next command, so the runtime's address is not fixed when the test
  // world is set up.
  env_->set("VELMORIA_RUNTIME_URL", "http://127.0.0.1:1");
  auto unreachable = err("audit_log_recent", R"({"tenantId":"velmoria-dev","limit":5})");
  EXPECT_TRUE(unreachable.starts_with("runtime error: runtime unreachable: ")) << unreachable;
}

TEST(AuditPostureReply, MissingKeysTakeDefaultsAndWrongTypesAreRefused) {
  auto bare = commands::read_audit_posture(R"({"tenant_id":"t","fact_count":3})");
  ASSERT_TRUE(bare.has_value());
  // Missing texts become empty, missing flags false, missing optional values nullopt and the
  // policy version 1. The unknown key fact_count is ignored.
  EXPECT_EQ(*bare, (commands::AuditPosture{"t", "", "", std::nullopt, false, false, std::nullopt, std::nullopt, 1}));
  // A key that is present must have its proper type, even where leaving it out would be fine: a
  // null label is refused, a missing one is not. Duplicate keys, text after the object and a body
  // that is no object are refused as well.
  const char* refused[] = {
      R"({"tenant_id":"t","label":null})",
      R"({"tenant_id":"t","audit_paused":"false"})",
      R"({"tenant_id":"t","audit_redaction_policy_version":1.5})",
      R"({"tenant_id":"t","tier":"a","tier":"b"})",
      R"({"tenant_id":"t"} trailing)",
      R"([])",
      "",
  };
  for (const char* body : refused) EXPECT_FALSE(commands::read_audit_posture(body).has_value()) << body;
  // An explicit false stays distinct from an absent or null setting. This reply also shows that
  // the posture may lack its tenant_id, unlike the audit log reply below.
  EXPECT_EQ(commands::read_audit_posture(R"({"audit_get_requests":false,"audit_paused_until":null})")->audit_get_requests,
            false);
}

TEST(AuditLogReply, ByStatusAndShape) {
  using commands::parse_audit_log;
  // The status is judged before the body, and only 200 leads to parsing: even 204, a success in
  // HTTP, is an error here.
  EXPECT_EQ(parse_audit_log(204, "").error().display(), "runtime error: runtime returned status 204");
  EXPECT_EQ(parse_audit_log(403, R"({"detail":"anything at all"})").error().display(),
            "runtime error: admin access required for audit log");
  EXPECT_EQ(parse_audit_log(401, "").error().display(), "runtime error: admin access required for audit log");
  EXPECT_EQ(parse_audit_log(404, "").error().display(), "runtime error: tenant not found");
  EXPECT_EQ(parse_audit_log(500, "").error().display(), "runtime error: runtime returned status 500");
  // Missing records read as an empty list, not as a malformed reply.
  EXPECT_EQ(parse_audit_log(200, R"({"tenant_id":"t"})").value(), (commands::AuditLogRecent{"t", {}}));
  // Four records go in and two come out: the second has an empty operation and the third no ts, so
  // both are dropped without an error. The last is kept with an empty path and status, and the
  // unknown key extra is ignored.
  auto kept = parse_audit_log(200, R"({"tenant_id":"t","records":[
      {"ts":"1","operation":"http.get","target_path":"/a","status":"ok","extra":1},
      {"ts":"2","operation":""},{"operation":"x"},{"ts":"3","operation":"memory.write"}]})");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->entries, (std::vector<commands::AuditLogEntry>{{"1", "http.get", "/a", "ok"}, {"3", "memory.write", "", ""}}));
  // A ts of the wrong type spoils the whole reply, whereas a missing one above cost only its own
  // record. A missing or repeated tenant_id and text after the object are refused too.
  for (const char* body : {R"({"records":[]})", R"({"tenant_id":"t","records":[{"ts":1}]})",
                           R"({"tenant_id":"t","tenant_id":"u"})", R"({"tenant_id":"t"}x)", "nope"}) {
    auto r = parse_audit_log(200, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_TRUE(r.error().display().starts_with("runtime error: malformed audit-log response: ")) << r.error().display();
  }
  // Values outside 1 to 10000 move to the nearer bound; those inside, such as 77, stay as they
  // are.
  EXPECT_EQ(commands::clamp_audit_log_limit(0), 1u);
  EXPECT_EQ(commands::clamp_audit_log_limit(50000), 10000u);
  EXPECT_EQ(commands::clamp_audit_log_limit(77), 77u);
}

}  // namespace
}  // namespace velmoria::testing
