// The Codex account commands through the whole back end, against the stand-in `codex`: signing
// accounts in, managing them, and narrowing them to workspaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "audit/audit_store.h"
#include "auth/tenants_index.h"
#include "core/log.h"
#include "core/text/base64.h"
#include "core/text/uuid.h"
#include "router_invoke/account_descriptors.h"
#include "auth/boot_restore.h"
#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "standins/idp/idp_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "support/model_world.h"
#include "reliability/hang_watchdog.h"
#include "router_invoke/health_store.h"
#include "telemetry/app_log.h"
#include "support/audit_log.h"

namespace velmoria::testing {
namespace {

// Plays a scripted `codex` login and checks what the commands answer and what they leave on disk:
// the registry, the slot folders, the health stores and the audit rows. A sign-in runs in a fixed
// order: `play` sets the script, `begin` starts the program, a wait on a named step shows how far
// it got, and `poll` reads the outcome. Polling before that wait could still find the sign-in
// pending. The fixture holds one active session, one clock and one set of files, and the cases
// change them to act as another person, let time pass or damage a slot.
constexpr std::string_view kTenant = "velmoria-dev";
constexpr std::string_view kPending = "shell error: Finish or cancel the current sign-in before starting another.";
constexpr std::string_view kGone = "shell error: this sign-in is no longer in progress; start it again";
// Unlike the refusals above, this text arrives as the message of a poll answer with status
// "failed", so it has no "shell error" in front.
constexpr std::string_view kEnded = "The sign-in finished without linking an account. Try again.";

// An unsigned token has three parts with the last one empty, which is why the text ends in a dot.
// The parts are base64url without padding, as the token format asks. The e-mail is the only claim
// given.
std::string id_token(std::string_view email) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"email":"{}"}})", email)) + ".";
}

// The account id is what tells two subscriptions apart: a later case signs in with another e-mail
// and the same id and is refused as a duplicate. Both secrets start with "tok-", so the leak
// checks can search for that text.
Json auth_json(std::string_view email, std::string_view account) {
  return {{"tokens",
           {{"id_token", id_token(email)}, {"access_token", "tok-access-" + std::string(account)},
            {"refresh_token", "tok-refresh"}, {"account_id", account}}}};
}

// `begin` must pick the address out of the sentence: the expected `authorize_url` ends at
// "standin", without the words around it.
Json url_step() { return {{"err", "Open https://auth.example/authorize?client=standin to sign in."}}; }
// The path goes through the program's own environment, so one step serves whatever slot `begin`
// chose. The cases then find the file in that slot's folder.
Json write_step(std::string_view email, std::string_view account) {
  return {{"write", "$CODEX_HOME/auth.json"}, {"json", auth_json(email, account)}};
}
// Used as the last step where the sign-in must stay open until something else ends it.
Json hang() { return {{"hang", true}}; }

constexpr std::string_view kMember = "user_01VELMORIADEV";  // the runtime stand-in's seed member

// Started ahead of the back end so its address is in the environment from the first moment.
struct IdpFirst {
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
};

// The back end with the identity provider, the runtime and the programs played on loopback, and a
// member signed in whom the machine-subscription gate admits in two workspaces.
class CodexAccountWorld : protected IdpFirst, protected ModelStandins, public BackendWorld {
 protected:
  // Bases are built in the order they are listed, so `IdpFirst` has to stay ahead of
  // `BackendWorld`: the set-up function given to the latter reads `idp`, which must exist by then.
  CodexAccountWorld()
      : BackendWorld([this](const std::filesystem::path& home, MapEnvironment& env) {
          env.set("VELMORIA_IDP_URL", idp->base_url());
          env.set("WORKOS_CLIENT_ID", idp->client_id());
          for (auto& [name, value] : settings(home)) env.set(name, value);
        }) {
    // Waits for the restore begun at boot before storing a session, so that the two do not overlap
    // and the session set below stays the active one.
    if (auto* restore = backend_->app().state<auth::BootSessionRestore>()) restore->wait();
    index_rows({row(std::string(kTenant)), row("second-ws")});
    standin::add_membership(standin_->store(),
                            {.user_id = std::string(kMember), .tenant_id = "second-ws", .org_id = "org_01VELMORIADEV"});
    sign_in(std::string(kMember));
  }

  static auth::TenantRow row(std::string id) {
    auth::TenantRow r;
    r.tenant_id = std::move(id);
    r.label = "Workspace";
    r.created_at = "2026-01-01T00:00:00Z";
    return r;
  }
  void index_rows(std::vector<auth::TenantRow> rows) {
    // The list of workspaces is replaced, not merged, while a version already in the file is kept
    // and a zero one becomes 1. A failed ASSERT returns from this helper only, so the constructor
    // would carry on.
    ASSERT_TRUE(auth::tenants_index()->update([&](auth::IndexFile& file) {
      file.version = file.version ? file.version : 1;
      file.tenants = rows;
      return true;
    }));
  }
  // An access token the runtime stand-in reads: its subject and an expiry two hours ahead of the
  // real clock (the stand-in checks that one).
  static std::string access_token(std::string_view sub) {
    auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
    const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                         (std::chrono::system_clock::now() + std::chrono::hours(2)).time_since_epoch())
                         .count();
    // The last part is plain text, not a real signature; the subject and the expiry are what
    // matter here.
    return b64(R"({"alg":"none"})") + "." + b64(Json{{"sub", sub}, {"exp", exp}}.dump()) + ".sig";
  }
  // A team session of `user` for the seed workspace, made the active one.
  void sign_in(const std::string& user) {
    auth::SessionRecord record;
    record.access_token = access_token(user);
    record.refresh_token = "refresh-" + user;
    record.user_id = user;
    record.email = user + "@velmoria.test";
    record.organization_id = "org_01VELMORIADEV";
    // Seven days is 604800 seconds, far more than the 900 by which one case moves the clock, so
    // the session does not run out in the middle of that case. The token's own expiry is separate
    // and uses the real clock.
    record.expires_at = *auth::unix_seconds(context_) + 7 * 24 * 3600;
    // The record is stored before the workspace is made active. Each call writes the same
    // workspace's session, so calling it with another user is how the cases change who is signed
    // in.
    ASSERT_TRUE(auth::store_session(std::string(kTenant), record).has_value());
    backend_->app().state<auth::ActiveWorkOSSession>()->set(std::string(kTenant));
  }

  // The stand-in's `codex login` plays these steps.
  void play(Json steps) {
    // The rule matches only `codex` with `login`. It has to be set before `begin`, since that call
    // starts the program; calling this again changes what the next login does.
    ASSERT_TRUE(clis->scenario({{"rules", Json::array({{{"program", "codex"}, {"argv", {"login"}}, {"play", steps}}})}}));
  }

  Json args(Json extra = Json::object()) {
    Json a = {{"tenantId", kTenant}};
    // Keys in `extra` are written last, so a `tenantId` given there would win over the default
    // workspace.
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a;
  }
  // Hands back the reply without judging it, for tables that mix accepted and refused calls.
  // `okay` and `fails` are for calls whose outcome is known beforehand.
  Reply run(std::string name, Json extra = Json::object()) { return call(std::move(name), args(std::move(extra)).dump()); }
  Json okay(std::string name, Json extra = Json::object()) { return ok(std::move(name), args(std::move(extra)).dump()); }
  std::string fails(std::string name, Json extra = Json::object()) {
    return err(std::move(name), args(std::move(extra)).dump());
  }

  Json begin(std::string_view label) { return okay("codex_accounts_login_begin", {{"label", label}}); }
  // The answer spells the key `login_id` while the argument is `loginId`, so the whole answer of
  // `begin` can be passed in here.
  Json poll(const Json& begun) { return okay("codex_accounts_login_poll", {{"loginId", begun["login_id"]}}); }

  // Signs `label` in as `email`/`account` through the whole flow and answers the linked row.
  Json link(std::string_view label, std::string_view email, std::string_view account) {
    // The name of the step carries the account, for example "written-acct-w" and then
    // "written-acct-h". A second link in the same case therefore waits for its own program and not
    // for the first one.
    const std::string written = "written-" + std::string(account);
    play(Json::array({url_step(), write_step(email, account), {{"wait", written}}}));
    Json begun = begin(label);
    // EXPECT is used because a fatal check cannot return from a function that has a value to give.
    // After a failure here the poll still runs and reports its own mismatch.
    EXPECT_TRUE(clis->wait_for_waiter(written));
    Json flow = poll(begun);
    EXPECT_EQ(flow["status"], "linked") << flow.dump();
    return flow["account"];
  }

  // Works out the path without creating anything, which is why the cases can ask it for slots that
  // must not exist.
  std::filesystem::path slot(std::string_view id) { return accounts::CODEX.slot_dir(context_, id).value(); }
  std::filesystem::path registry_path() { return accounts::CODEX.registry_path(context_).value(); }
  // Read from disk on each call, so it shows what was really stored and not what a reply claimed.
  // The file appears with the first linked account; before that there is nothing to parse and this
  // would fail.
  Json registry() {
    std::ifstream in(registry_path());
    return Json::parse(in);
  }

  // Waits until every `codex` this process started has exited (a zombie until the back end reaps
  // it). The run log's end line is written just before the exit, so it is not enough.
  void wait_codex_exited() {
    const std::string parent = std::to_string(::getpid());
    // A thousand rounds of 10 ms give the program about ten seconds before the case fails. Call
    // this after `begin`: with no program started yet it would return at once and prove nothing.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      bool running = false;
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, comm, state, ppid;
        // Entries of /proc that are not processes, and processes that vanish during the scan, do
        // not yield the four fields and are passed over.
        if (!(in >> pid >> comm >> state >> ppid)) continue;
        // Only direct children of this process count, so a `codex` from elsewhere on the machine
        // does not hold the wait up. The system puts the name in parentheses, and state "Z" means
        // the program has exited and is only waiting to be reaped.
        if (ppid == parent && comm == "(codex)" && state != "Z") running = true;
      }
      if (!running) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "a codex program is still running";
  }

  std::size_t codex_runs() {
    std::size_t n = 0;
    // The record also holds other programs, such as the login shell, so only matching names add
    // one.
    for (const auto& r : clis->invocations()) n += r.program == "codex";
    return n;
  }

  std::vector<std::string> ids(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::string>());
    return out;
  }

  // The account-change rows written so far: source workflow and payload.
  std::vector<std::pair<std::string, Json>> account_changes() {
    std::vector<std::pair<std::string, Json>> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    // With no log yet the answer is an empty list, not a failure, so a caller that needs rows must
    // check the size before indexing.
    if (!path) return out;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& r) {
      if (r.action_type == "codex_account_change")
        out.emplace_back(std::string(r.source_workflow.value_or("")), Json::parse(r.payload_text));
      return true;
    }));
    return out;
  }
};

TEST_F(CodexAccountWorld, SignsAnAccountInWhileTheProgramStillRuns) {
  // Nothing linked: one ambient row for display, nothing stored.
  Json empty = okay("codex_accounts_list");
  ASSERT_EQ(empty.size(), 1u) << empty.dump();
  EXPECT_EQ(empty[0], (Json{{"id", "default"}, {"label", "Default (~/.codex login)"}, {"email", nullptr},
                            {"is_ambient", true}, {"is_default", true}, {"status", "needs_login"},
                            {"drift_notice", nullptr}}));
  EXPECT_FALSE(std::filesystem::exists(registry_path()));

  // The first wait holds the program before it writes its login, so the pending state can be seen.
  // The second shows that the file is there, and the hang keeps the program running while the poll
  // links the account.
  play(Json::array({url_step(), {{"wait", "browser"}}, write_step("ada@x.test", "acct-ada"), {{"wait", "written"}},
                    hang()}));
  Json begun = begin("Work Laptop");
  EXPECT_TRUE(text::is_canonical_uuid4(begun["login_id"].get<std::string>())) << begun.dump();
  EXPECT_EQ(begun["authorize_url"], "https://auth.example/authorize?client=standin");
  // The folder name comes from the label in lower case with a dash for the space: "Work Laptop"
  // becomes "work-laptop". The same text is later the account's id.
  EXPECT_EQ(begun["config_dir"], slot("work-laptop").string());
  struct stat st {};
  ASSERT_EQ(::stat(slot("work-laptop").c_str(), &st), 0);
  // The mask drops the file type bits. What is left must let the owner in and nobody else, because
  // the login file with its tokens is written to this folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(poll(begun), (Json{{"status", "pending"}, {"retry_after_ms", 2000}}));
  // Only one sign-in at a time, refused before another program starts.
  EXPECT_EQ(fails("codex_accounts_login_begin", {{"label", "Other"}}), kPending);
  // The count is still one and the folder for "Other" is missing, so the refusal came before
  // either was made.
  EXPECT_EQ(codex_runs(), 1u);
  EXPECT_FALSE(std::filesystem::exists(slot("other")));

  ASSERT_TRUE(clis->release("browser"));
  ASSERT_TRUE(clis->wait_for_waiter("written"));
  Json flow = poll(begun);
  EXPECT_EQ(flow, (Json{{"status", "linked"},
                        {"account", {{"id", "work-laptop"}, {"label", "Work Laptop"}, {"email", "ada@x.test"},
                                     {"is_ambient", false}, {"is_default", true}, {"status", "linked"},
                                     {"drift_notice", nullptr}}}}));
  // A "linked" answer is given once. The sign-in is then forgotten, and its id gets the same
  // refusal as an id that never existed.
  EXPECT_EQ(fails("codex_accounts_login_poll", {{"loginId", begun["login_id"]}}), kGone);

  Json stored = registry();
  ASSERT_EQ(stored["accounts"].size(), 1u);
  EXPECT_EQ(stored["accounts"][0]["label"], "Work Laptop");
  // The registry's `account_uuid` is the `account_id` from the login file, not a value made up
  // here.
  EXPECT_EQ(stored["accounts"][0]["account_uuid"], "acct-ada");
  auto changes = account_changes();
  // The whole flow leaves one row: beginning, the pending poll and the refused second sign-in
  // write none.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, "codex_accounts:add");
  EXPECT_EQ(changes[0].second["id"], "work-laptop");
  EXPECT_EQ(changes[0].second["email"], "ada@x.test");
  EXPECT_EQ(changes[0].second["config_dir"], slot("work-laptop").string());
  // Only the display e-mail and the badge reach the interface, never a token: nor the log, nor an
  // audit row.
  EXPECT_EQ(flow.dump().find("tok-"), std::string::npos);
  for (const auto& [source, payload] : changes) EXPECT_EQ(payload.dump().find("tok-"), std::string::npos) << source;
  // What the flow logged may be nothing (a line logged once per process may have been written by
  // an earlier case): a marker written now shows the folder read is the log this back end writes.
  const std::string marker = "codex sign-in case ended";
  log_line("{}", marker);
  auto log = telemetry::AppLog::dir_for(context_);
  // Stops here if the folder is missing, because walking a folder that does not exist would throw
  // instead of failing with a clear message.
  ASSERT_TRUE(log && std::filesystem::exists(*log));
  bool marked = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*log))
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The marker needs to be in one file only, so the flag stays set once found, while the token
      // checks apply to each file read.
      marked = marked || text.find(marker) != std::string::npos;
      EXPECT_EQ(text.find("tok-access"), std::string::npos) << entry.path();
      EXPECT_EQ(text.find("tok-refresh"), std::string::npos) << entry.path();
    }
  EXPECT_TRUE(marked);
}

TEST_F(CodexAccountWorld, AProgramThatPrintsNoAddressStillLinks) {
  // No address step is played. The login file alone decides the outcome: `begin` answers with an
  // empty address instead of an error, and the poll links the account as usual. The wait at the
  // end keeps the program alive meanwhile.
  play(Json::array({write_step("quiet@x.test", "acct-quiet"), {{"wait", "quiet-written"}}}));
  Json begun = begin("Quiet");
  EXPECT_EQ(begun["authorize_url"], "");  // after the six seconds begin waits for it
  ASSERT_TRUE(clis->wait_for_waiter("quiet-written"));
  Json flow = poll(begun);
  EXPECT_EQ(flow["status"], "linked") << flow.dump();
  EXPECT_EQ(flow["account"]["email"], "quiet@x.test");
}

TEST_F(CodexAccountWorld, SignInsThatEndWithoutAnAccount) {
  struct Case {
    std::string name;
    // Runs before `begin`, because the script must be in place when the program starts; `act` runs
    // after it and gets its answer.
    std::function<void()> arrange;
    std::function<void(const Json& begun)> act;
  };
  // Gives the duplicate case something to clash with, and is the one account the list must still
  // show after each round.
  link("First", "first@x.test", "acct-first");
  const std::vector<Case> cases{
      {"the program ends without an identity",
       [&] { play(Json::array({url_step(), {{"exit", 1}}})); },
       [&](const Json& begun) {
         // The exit has to be seen first. A poll made while the program still runs and has written
         // no login would answer "pending" instead of "failed".
         wait_codex_exited();
         EXPECT_EQ(poll(begun), (Json{{"status", "failed"}, {"message", kEnded}}));
         // A failed answer ends the sign-in just as a linked one does, so a second poll no longer
         // knows the id.
         EXPECT_EQ(fails("codex_accounts_login_poll", {{"loginId", begun["login_id"]}}), kGone);
       }},
      {"the same subscription again is refused and its slot signed out",
       [&] { play(Json::array({url_step(), write_step("other@x.test", "acct-first"), {{"wait", "dup-written"}}})); },
       [&](const Json& begun) {
         // The login file must be written before the poll, since the clash is found by reading the
         // account id in it. The e-mail differs from the linked one, which shows that the id
         // decides.
         ASSERT_TRUE(clis->wait_for_waiter("dup-written"));
         EXPECT_EQ(poll(begun),
                   (Json{{"status", "failed"},
                         {"message", "shell error: That account is already linked as 'First'. Linking the same "
                                     "subscription twice adds no failover \u2014 sign in with a different account."}}));
         // The stored login goes but the folder stays. The next round uses the label "Attempt"
         // again, so a folder left behind must not count as a taken slot.
         EXPECT_FALSE(std::filesystem::exists(slot("attempt") / "auth.json"));
         EXPECT_TRUE(std::filesystem::exists(slot("attempt")));
       }},
      {"cancel stops the program and clears the slot; a second cancel is no error",
       [&] { play(Json::array({url_step(), write_step("c@x.test", "acct-c"), {{"wait", "never"}}})); },
       [&](const Json& begun) {
         // Nothing releases this step, so the program is alive and its login is already on disk
         // when the cancel comes. The cancel therefore has a file to clear.
         ASSERT_TRUE(clis->wait_for_waiter("never"));
         EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), Json(nullptr));
         EXPECT_FALSE(std::filesystem::exists(slot("attempt") / "auth.json"));
         EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), Json(nullptr));
         EXPECT_EQ(fails("codex_accounts_login_poll", {{"loginId", begun["login_id"]}}), kGone);
       }},
      {"a blank login id names no sign-in: the pending one stays until its own id cancels it",
       [&] { play(Json::array({url_step(), hang()})); },
       [&](const Json& begun) {
         for (const char* blank : {"", "  "}) {
           // The answer is the same as for a successful cancel, so only the poll that follows
           // shows that the sign-in was left alone.
           EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", blank}}), Json(nullptr));
           EXPECT_EQ(poll(begun)["status"], "pending");
         }
         EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), Json(nullptr));
       }},
      {"a program that already ended no longer blocks the next begin",
       [&] { play(Json::array({url_step(), {{"exit", 0}}})); },
       [&](const Json&) { wait_codex_exited(); }},
      {"a sign-in left pending for fifteen minutes no longer blocks the next begin",
       [&] { play(Json::array({url_step(), hang()})); },
       [&](const Json&) {
         // The refusal comes first to show that the sign-in does block until time has passed. The
         // test clock then moves by exactly fifteen minutes with no real waiting, while the
         // program is still hanging, so reaching the limit is enough to free the way.
         EXPECT_EQ(fails("codex_accounts_login_begin", {{"label", "Blocked"}}), kPending);
         clock_->advance(std::chrono::minutes(15));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Json begun = begin("Attempt");
    c.act(begun);
    // Whatever happened, the next sign-in can start, and nothing of it was linked.
    play(Json::array({url_step(), hang()}));
    // This is the real check of each round: had the earlier sign-in still counted as open, `begin`
    // would be refused here with the text in `kPending`.
    Json next = begin("Attempt");
    // Also clears the way for the next round, which begins with the same label and could not start
    // beside an open sign-in.
    EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", next["login_id"]}}), Json(nullptr));
    EXPECT_EQ(ids(okay("codex_accounts_list")), std::vector<std::string>{"first"});
  }
  // Unknown ids: poll refuses, cancel has nothing to do.
  const std::string unknown = text::uuid_v4();
  // The two commands differ on purpose in what they answer: a poll has no state to report for an
  // unknown id and refuses, while a cancel already has the result it was asked for.
  EXPECT_EQ(fails("codex_accounts_login_poll", {{"loginId", unknown}}), kGone);
  EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", unknown}}), Json(nullptr));
}

TEST_F(CodexAccountWorld, RefusedBeginsStartNothing) {
  link("Taken", "t@x.test", "acct-t");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"!!!", "shell error: label '!!!' has no letters or digits; pick a label with some"},
      {"---", "shell error: label '---' has no letters or digits; pick a label with some"},
      {"Default", "shell error: 'default' is reserved for Default (~/.codex login)"},
      {"DEFAULT", "shell error: 'default' is reserved for Default (~/.codex login)"},
      {"TAKEN", "shell error: An account slot named 'taken' already exists. Remove it or choose another label."},
  };
  // Counted after the link above, whose own run would otherwise make the comparison below fail.
  const auto runs = codex_runs();
  // Labels are compared after being turned into ids: "DEFAULT" meets the reserved "default", and
  // "TAKEN" becomes "taken", the id of the slot already linked. A label such as "!!!" leaves
  // nothing to build an id from.
  for (const auto& [label, text] : cases) EXPECT_EQ(fails("codex_accounts_login_begin", {{"label", label}}), text) << label;
  EXPECT_EQ(codex_runs(), runs);
  EXPECT_FALSE(std::filesystem::exists(slot("default")));
  // Two dots would name the parent folder if used as they stand. They hold no letter or digit, so
  // they are refused in the same way as "!!!".
  EXPECT_EQ(fails("codex_accounts_login_begin", {{"label", ".."}}),
            "shell error: label '..' has no letters or digits; pick a label with some");
  // Another workspace than the one the sign-in was made for may not poll or cancel it.
  play(Json::array({url_step(), hang()}));
  Json begun = begin("Mine");
  // The member belongs to this workspace too, so membership alone does not open a sign-in that was
  // begun in another one.
  Json elsewhere = {{"tenantId", "second-ws"}, {"loginId", begun["login_id"]}};
  const std::string denial =
      "shell error: Machine subscription accounts require a current sign-in for this workspace. Sign in again, then "
      "try again.";
  EXPECT_EQ(err("codex_accounts_login_poll", elsewhere.dump()), denial);
  EXPECT_EQ(err("codex_accounts_login_cancel", elsewhere.dump()), denial);
  // The refused poll and cancel must leave the sign-in as it was, open to the member who began it.
  EXPECT_EQ(poll(begun)["status"], "pending");
  // Nor may another principal of the same workspace poll it.
  auth::PersonalSessionRecord personal{access_token(kMember), "refresh-personal", *auth::unix_seconds(context_) + 7200,
                                       std::string(kMember), std::string(kMember)};
  // The user id stays the same, yet with a personal session stored the caller counts as someone
  // else. Deleting that session brings the team session back into use, and the poll works again.
  ASSERT_TRUE(auth::store_personal_session(std::string(kTenant), personal));
  EXPECT_EQ(fails("codex_accounts_login_poll", {{"loginId", begun["login_id"]}}), denial);
  ASSERT_TRUE(auth::delete_personal_session(std::string(kTenant)));
  EXPECT_EQ(poll(begun)["status"], "pending");
  EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), Json(nullptr));
}

// A sign-in belongs to the member who began it: nobody else, not even in the same workspace, ends it.
TEST_F(CodexAccountWorld, OnlyTheMemberWhoBeganASignInCancelsIt) {
  constexpr std::string_view kOther = "user_02VELMORIAOTHER";
  // The other person is made a real member, so the refusal below cannot come from being outside
  // the workspace.
  standin::add_membership(standin_->store(),
                          {.user_id = std::string(kOther), .tenant_id = std::string(kTenant), .org_id = "org_01VELMORIADEV"});
  const std::string denial =
      "shell error: Machine subscription accounts require a current sign-in for this workspace. Sign in again, then "
      "try again.";
  play(Json::array({url_step(), hang()}));
  Json begun = begin("Mine");
  struct Case {
    std::string name;
    std::function<void()> become;  // the caller who tries the cancel
    std::function<void()> back;    // the member who began
  };
  // Each `back` undoes its `become`, because the poll after it is made as the member who began,
  // and the next row starts from that same state.
  const std::vector<Case> cases{
      {"another person of the same workspace", [&] { sign_in(std::string(kOther)); },
       [&] { sign_in(std::string(kMember)); }},
      {"the same person signed in with a personal session",
       [&] {
         auth::PersonalSessionRecord personal{access_token(kMember), "refresh-personal",
                                              *auth::unix_seconds(context_) + 7200, std::string(kMember),
                                              std::string(kMember)};
         ASSERT_TRUE(auth::store_personal_session(std::string(kTenant), personal));
       },
       [&] { ASSERT_TRUE(auth::delete_personal_session(std::string(kTenant))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.become();
    // The refusal has the same words as for a missing session, so the caller is not told that the
    // sign-in belongs to another person.
    EXPECT_EQ(fails("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), denial);
    // A blank id names nothing, so it stops nothing either.
    for (const char* blank : {"", "  "}) EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", blank}}), Json(nullptr));
    c.back();
    // Proves that neither the refused cancel nor the blank ones ended the sign-in.
    EXPECT_EQ(poll(begun)["status"], "pending");
  }
  // Signed out, a cancel is refused before any sign-in is looked at.
  backend_->app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
  EXPECT_EQ(fails("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), denial);
  sign_in(std::string(kMember));
  // Signing in again stores a new session record for the same user, and the sign-in is still
  // theirs. It belongs to the person, not to one stored record.
  EXPECT_EQ(poll(begun)["status"], "pending");
  EXPECT_EQ(okay("codex_accounts_login_cancel", {{"loginId", begun["login_id"]}}), Json(nullptr));
  EXPECT_EQ(fails("codex_accounts_login_poll", {{"loginId", begun["login_id"]}}), kGone);
}

TEST_F(CodexAccountWorld, ManagingLinkedAccounts) {
  // The order of linking is the order of the list, and the first entry is the default account. The
  // reorder rows below depend on this start.
  link("Work", "w@x.test", "acct-w");
  link("Home", "h@x.test", "acct-h");
  EXPECT_EQ(ids(okay("codex_accounts_list")), (std::vector<std::string>{"work", "home"}));

  struct Case {
    std::string command;
    Json extra;
    std::string error;                       // empty: succeeds
    std::vector<std::string> ids_after = {};  // for row answers
  };
  // The rows run in order against one registry. The accepted reorder puts "home" first, which is
  // why the later refusals quote the existing accounts as home, then work. Moving a row can change
  // the text another one expects.
  const std::vector<Case> cases{
      {"codex_accounts_relabel", {{"id", "home"}, {"label", "  Family  "}}, "", {"work", "home"}},
      {"codex_accounts_relabel", {{"id", "home"}, {"label", " \t "}}, "shell error: a label cannot be empty"},
      {"codex_accounts_relabel", {{"id", "nope"}, {"label", "x"}}, "shell error: no account with id 'nope'"},
      {"codex_accounts_reorder", {{"orderedIds", {"home", "work"}}}, "", {"home", "work"}},
      {"codex_accounts_reorder", {{"orderedIds", {"home", "home"}}}, "shell error: reorder list contains duplicate ids"},
      {"codex_accounts_reorder",
       {{"orderedIds", {"home"}}},
       "shell error: reorder list must be a permutation of existing accounts (have {\"home\", \"work\"}, got {\"home\"})"},
      {"codex_accounts_reorder",
       {{"orderedIds", Json::array()}},
       "shell error: reorder list must be a permutation of existing accounts (have {\"home\", \"work\"}, got {})"},
      {"codex_accounts_refresh", {{"id", "nope"}}, "shell error: no account with id 'nope'"},
      {"codex_accounts_remove", {{"id", "default"}}, "shell error: no account with id 'default'"},
      {"codex_accounts_remove", {{"id", "/"}}, "shell error: no account with id '/'"},
      {"codex_accounts_remove", {{"id", ".."}}, "shell error: no account with id '..'"},
      {"codex_accounts_relabel", {{"id", std::string(257, 'w')}, {"label", "x"}},
       "shell error: no account with id '" + std::string(257, 'w') + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.extra.dump());
    const std::string before = registry().dump();
    auto reply = run(c.command, c.extra);
    if (!c.error.empty()) {
      ASSERT_FALSE(reply.ok) << reply.json;
      // The error reply is itself a JSON string, so it is parsed before it is compared.
      EXPECT_EQ(Json::parse(reply.json), c.error);
      EXPECT_EQ(registry().dump(), before);  // a refused change is never stored
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    Json rows = Json::parse(reply.json);
    EXPECT_EQ(ids(rows), c.ids_after);
    // Being the default follows from position alone: after the reorder "home" takes it over from
    // "work" without a separate command.
    EXPECT_EQ(rows[0]["is_default"], true);
    EXPECT_EQ(rows[1]["is_default"], false);
  }
  Json rows = okay("codex_accounts_list");
  // The label was sent as "  Family  " and is stored without the outer spaces. The label made only
  // of blanks was refused as empty for the same reason.
  EXPECT_EQ(rows[0]["label"], "Family");
  auto changes = account_changes();
  ASSERT_GE(changes.size(), 4u);
  // Rows 0 and 1 are the two links, so 2 and 3 are the accepted relabel and reorder. A row written
  // for a refused change in between would shift these indexes.
  EXPECT_EQ(changes[2].first, "codex_accounts:relabel");
  EXPECT_EQ(changes[3].first, "codex_accounts:reorder");
  // A reorder concerns several accounts, so the row's `id` holds the new order joined with commas.
  EXPECT_EQ(changes[3].second["id"], "home,work");

  // Refresh reads files only and records what it found as routing health.
  EXPECT_EQ(okay("codex_accounts_refresh", {{"id", "work"}}), (Json{{"id", "work"}, {"status", "logged_in"}}));
  std::filesystem::remove(slot("work") / "auth.json");
  EXPECT_EQ(okay("codex_accounts_refresh", {{"id", "work"}}), (Json{{"id", "work"}, {"status", "session_expired"}}));
  // "work" is at index 1 since the reorder. The list repeats the state that the refresh saved.
  EXPECT_EQ(okay("codex_accounts_list")[1]["status"], "session_expired");
  EXPECT_EQ(okay("codex_accounts_refresh", {{"id", "default"}}), (Json{{"id", "default"}, {"status", "session_expired"}}));
  std::ofstream(slot("work") / "auth.json") << "{not json";
  EXPECT_EQ(okay("codex_accounts_list")[1]["status"], "session_expired");  // health wins over the files
  // A login file that exists but cannot be parsed is neither signed in nor signed out, so the
  // refresh gives an error instead of a status.
  auto unverified = fails("codex_accounts_refresh", {{"id", "work"}});
  EXPECT_TRUE(unverified.starts_with("shell error: the sign-in state of this account could not be verified (")) << unverified;
  // The reason in the message must not quote the file, which in real use holds tokens.
  EXPECT_EQ(unverified.find("{not json"), std::string::npos);

  // A login that changed under a slot shows on every list until acknowledged.
  std::ofstream(slot("home") / "auth.json") << auth_json("new@x.test", "acct-new").dump();
  EXPECT_EQ(okay("codex_accounts_list")[0]["drift_notice"], "home login changed: h@x.test \u2192 new@x.test");
  // The row shows the e-mail now in the file, not the one stored when the account was linked.
  EXPECT_EQ(okay("codex_accounts_list")[0]["email"], "new@x.test");
  EXPECT_EQ(okay("codex_accounts_acknowledge_drift", {{"id", "home"}}), Json(nullptr));
  // Acknowledging makes the present login the accepted one, so the notice goes although the file
  // was not changed again.
  EXPECT_EQ(okay("codex_accounts_list")[0]["drift_notice"], nullptr);
  EXPECT_EQ(okay("codex_accounts_acknowledge_drift", {{"id", "nope"}}), Json(nullptr));
}

TEST_F(CodexAccountWorld, RowsReadTheSignedInMemoryRunsAndChecksLeft) {
  // This computer's own login, whose files show none: what its runs recorded in the Claude store
  // under the program's id is what the inference pool reads, and the row reads the same.
  auto status_of = [&](std::string_view id) {
    // Lists the accounts anew on each call, so it sees a store saved just before. A missing row
    // gives a text that matches no status and shows up plainly in the failure.
    for (const auto& row : okay("codex_accounts_list"))
      if (row["id"] == id) return row["status"].get<std::string>();
    return std::string("(no row)");
  };
  EXPECT_EQ(status_of("default"), "needs_login");
  const auto claude_path = accounts::CLAUDE.health_path(context_).value();
  accounts::HealthStore claude;
  // The same login has two names: "cli:openai-codex" in the Claude store and "default" in the
  // Codex store. Using the wrong one in either store would leave the row unchanged.
  claude.signed_in.insert("cli:openai-codex");
  ASSERT_TRUE(claude.save(claude_path));
  EXPECT_EQ(status_of("default"), "linked");
  // Cleared so that the capped state is the only thing the store says about this login. It shows
  // in the row as "quota_limited".
  claude.signed_in.clear();
  claude.statuses["cli:openai-codex"] = accounts::AccountHealth::capped;
  ASSERT_TRUE(claude.save(claude_path));
  EXPECT_EQ(status_of("default"), "quota_limited");
  // The Codex store's own word for the row comes first.
  const auto codex_path = accounts::CODEX.health_path(context_).value();
  accounts::HealthStore codex;
  // The Claude store still says capped at this point, so "linked" can only come from the Codex
  // store.
  codex.signed_in.insert("default");
  ASSERT_TRUE(codex.save(codex_path));
  EXPECT_EQ(status_of("default"), "linked");

  // A check that finds a slot signed in is remembered, as the Claude check's is; one that finds
  // none marks it, and the row says so.
  link("Work", "w@x.test", "acct-w");
  EXPECT_EQ(okay("codex_accounts_refresh", {{"id", "work"}}), (Json{{"id", "work"}, {"status", "logged_in"}}));
  // Read back from the file, so the memory outlives the call and is there for other readers.
  EXPECT_TRUE(accounts::HealthStore::load_for(accounts::CODEX, context_).answered_signed_in("work"));
  std::filesystem::remove(slot("work") / "auth.json");
  EXPECT_EQ(okay("codex_accounts_refresh", {{"id", "work"}}), (Json{{"id", "work"}, {"status", "session_expired"}}));
  const auto after = accounts::HealthStore::load_for(accounts::CODEX, context_);
  // Marking the slot as expired also has to drop the earlier "signed in" memory, or the store
  // would say both things at once.
  EXPECT_FALSE(after.answered_signed_in("work"));
  EXPECT_EQ(status_of("work"), "session_expired");

  // The inference pool's Codex line and the row of this computer's own login read one record.
  codex.signed_in.clear();
  codex.statuses["default"] = accounts::AccountHealth::needs_reauth;
  ASSERT_TRUE(codex.save(codex_path));
  // The Claude store still holds capped for this login, so the snapshot too must take the Codex
  // store's word first. Entry 0 is the Codex one.
  EXPECT_EQ(okay("machine_account_cli_snapshot")["ambient_accounts"][0]["status"], "needs_reauth");
}

TEST_F(CodexAccountWorld, RemovingSignsTheSlotOutAndKeepsTheLastGrant) {
  link("Work", "w@x.test", "acct-w");
  link("Home", "h@x.test", "acct-h");

  // A slot whose stored sign-in cannot be cleared is kept, with the reason.
  std::filesystem::remove(slot("work") / "auth.json");
  // Puts a folder with something in it where the login file was. Deleting it as a single file
  // fails whatever rights the test runs with, which makes the sign-out fail reliably.
  std::filesystem::create_directories(slot("work") / "auth.json" / "x");
  auto kept = fails("codex_accounts_remove", {{"id", "work"}});
  // Only the start is compared, because the path of the slot follows.
  EXPECT_TRUE(kept.starts_with("shell error: this account slot is still signed in and its stored session at ")) << kept;
  EXPECT_EQ(ids(okay("codex_accounts_list")), (std::vector<std::string>{"work", "home"}));
  std::filesystem::remove_all(slot("work") / "auth.json");

  // With no login file left there is nothing to clear, and the same removal now goes through.
  EXPECT_EQ(ids(okay("codex_accounts_remove", {{"id", "work"}})), std::vector<std::string>{"home"});
  Json grants = okay("codex_account_grants_list");
  ASSERT_EQ(grants.size(), 1u);
  // Restricts the last account to one workspace. The revision just read must be sent back,
  // otherwise the change would be refused as stale.
  Json narrowed = okay("codex_account_grants_replace", {{"accountId", "home"},
                                                         {"workspaceIds", {kTenant}},
                                                         {"expectedRevision", grants[0]["grant_revision"]}});
  // The answer is an empty list: the row for this computer's own login is not part of it, although
  // the grants list below does show that login.
  EXPECT_EQ(okay("codex_accounts_remove", {{"id", "home"}}), Json::array());
  EXPECT_FALSE(std::filesystem::exists(slot("home") / "auth.json"));
  // Removing signs the slot out but leaves its folder on disk.
  EXPECT_TRUE(std::filesystem::exists(slot("home")));
  Json ambient = okay("codex_account_grants_list");
  ASSERT_EQ(ambient.size(), 1u);
  EXPECT_EQ(ambient[0]["id"], "default");
  // The restriction passes from the last removed account to the computer's own login. Without
  // this, removing the account would quietly open every workspace again.
  EXPECT_EQ(ambient[0]["unrestricted"], false);
  EXPECT_EQ(ambient[0]["granted_workspaces"], Json::array({kTenant}));
  auto changes = account_changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().first, "codex_accounts:remove");
  EXPECT_EQ(changes.back().second["config_dir"], slot("home").string());
}

TEST_F(CodexAccountWorld, GrantChangesAreCompareAndSet) {
  link("Work", "w@x.test", "acct-w");
  Json rows = okay("codex_account_grants_list");
  ASSERT_EQ(rows.size(), 1u);
  // An unrestricted account also has an empty list of workspaces, so `unrestricted` has to be read
  // first: the same empty list with the flag off allows no workspace at all.
  EXPECT_EQ(rows[0], (Json{{"id", "work"}, {"label", "Work"}, {"email", "w@x.test"}, {"granted_workspaces", Json::array()},
                           {"unrestricted", true}, {"grant_schema_version", 2}, {"grant_revision", 0}}));

  struct Case {
    std::string name;
    std::string command;
    Json extra;
    std::string error;
    Json granted = nullptr;  // after success: the list, or null for unrestricted
  };
  const std::string scope =
      "shell error: Machine subscription accounts run only in a workspace the account signed in on this computer "
      "belongs to. This workspace is not one of them, or its membership could not be verified.";
  // The rows build on each other through the revision. The first sends 0 and leaves 1, so the
  // second, sending 0 again, is stale. Refused rows leave it at 1, the empty list moves it to 2,
  // and the restore sends 2 and leaves 3.
  const std::vector<Case> cases{
      {"ids are stored as given", "codex_account_grants_replace",
       {{"accountId", "work"}, {"workspaceIds", {" velmoria-dev ", "second-ws"}}, {"expectedRevision", 0}}, "",
       Json::array({" velmoria-dev ", "second-ws"})},
      {"a stale revision", "codex_account_grants_replace",
       {{"accountId", "work"}, {"workspaceIds", Json::array()}, {"expectedRevision", 0}},
       "shell error: Codex account grants changed; reload before saving"},
      {"a repeated id", "codex_account_grants_replace",
       {{"accountId", "work"}, {"workspaceIds", {"velmoria-dev", "velmoria-dev"}}, {"expectedRevision", 1}},
       "shell error: workspace grants must be non-empty and unique"},
      {"a workspace this sign-in is not authorised in", "codex_account_grants_replace",
       {{"accountId", "work"}, {"workspaceIds", {"elsewhere"}}, {"expectedRevision", 1}}, scope},
      {"an account that is not linked", "codex_account_grants_restore_unrestricted",
       {{"accountId", "nope"}, {"expectedRevision", 1}}, "shell error: Codex account \"nope\" is not linked"},
      {"an empty list allows no workspace", "codex_account_grants_replace",
       {{"accountId", "work"}, {"workspaceIds", Json::array()}, {"expectedRevision", 1}}, "", Json::array()},
      {"restore", "codex_account_grants_restore_unrestricted", {{"accountId", "work"}, {"expectedRevision", 2}}, "",
       nullptr},
  };
  std::uint64_t revision = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = registry().dump();
    auto reply = run(c.command, c.extra);
    if (!c.error.empty()) {
      ASSERT_FALSE(reply.ok) << reply.json;
      EXPECT_EQ(Json::parse(reply.json), c.error);
      // A refused change must leave the file as it was, including the revision, or the next row's
      // expected number would be off.
      EXPECT_EQ(registry().dump(), before);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    Json after = Json::parse(reply.json);
    ASSERT_EQ(after.size(), 1u);
    // Goes up by exactly one for each accepted change, which is what lets a caller detect that
    // someone else saved in between.
    EXPECT_EQ(after[0]["grant_revision"], ++revision);
    EXPECT_EQ(after[0]["unrestricted"], c.granted.is_null());
    EXPECT_EQ(after[0]["granted_workspaces"], c.granted.is_null() ? Json::array() : c.granted);
  }
}

TEST_F(CodexAccountWorld, AnotherSignInIsNotTheOwner) {
  link("Work", "w@x.test", "acct-w");
  // A member of the same workspace, so the refusals below come from who linked the accounts and
  // not from the workspace.
  standin::add_membership(standin_->store(),
                          {.user_id = "user_01SOMEONEELSE", .tenant_id = std::string(kTenant), .org_id = "org_01VELMORIADEV"});
  sign_in("user_01SOMEONEELSE");
  const std::string foreign =
      "shell error: The AI accounts linked on this computer belong to a different sign-in. Sign in as the person who "
      "linked them to use them.";
  EXPECT_EQ(fails("codex_accounts_list"), foreign);
  EXPECT_EQ(fails("codex_accounts_remove", {{"id", "work"}}), foreign);
  EXPECT_EQ(fails("codex_account_grants_list"), foreign);
  EXPECT_EQ(fails("codex_accounts_login_begin", {{"label", "Mine"}}), foreign);
  // The refused removal must not have signed the slot out before finding that the caller is not
  // the owner.
  EXPECT_TRUE(std::filesystem::exists(slot("work") / "auth.json"));
}

TEST_F(CodexAccountWorld, TheProgramsSnapshotIsPresenceAndMeasuredHealthOnly) {
  // The stand-in places all six programs on the PATH: Claude sets its flag, Codex then Gemini are
  // ambient entries, the local runtimes none.
  Json snapshot = okay("machine_account_cli_snapshot");
  ASSERT_TRUE(snapshot["claude_cli"]["install_url"].is_string());
  EXPECT_EQ(snapshot["claude_cli"]["installed"], true);
  EXPECT_EQ(snapshot["ambient_accounts"],
            (Json::array({{{"id", "cli:openai-codex"}, {"provider", "openai-codex"}, {"binary", "codex"},
                           {"version", nullptr}, {"status", "detected"}},
                          {{"id", "cli:google-gemini-cli"}, {"provider", "google-gemini-cli"}, {"binary", "gemini"},
                           {"version", nullptr}, {"status", "detected"}}})));
  // The programs themselves are never started to find them: the login shell is the only one run,
  // which fits the null versions above.
  for (const auto& run : clis->invocations()) EXPECT_TRUE(run.program == "login-shell") << run.program;

  // One start and one end event under one number.
  std::vector<std::string> phases;
  std::optional<std::uint64_t> id;
  for (const auto& event : reliability::recent_probe_events()) {
    if (event.executable_class != "cli-presence") continue;
    // Each start event drops what was gathered before, so only the newest probe is judged even if
    // the list holds earlier ones. With start 7, end 7, start 8, end 8 the result is start and end
    // of 8. The comma keeps both actions under the one condition.
    if (!id || event.phase == "start") id = event.correlation_id, phases.clear();
    if (event.correlation_id == *id) phases.emplace_back(event.phase);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"start", "end"}));

  // Health the router observed, under the entry's own id only.
  auto store_path = accounts::CLAUDE.health_path(context_).value();
  accounts::HealthStore store;
  store.statuses["cli:openai-codex"] = accounts::AccountHealth::capped;
  store.statuses["cli:google-gemini-cli"] = accounts::AccountHealth::needs_reauth;
  // The bare name is a decoy. If it were read for the Codex entry, the status would be
  // "needs_reauth" and not the "quota_limited" expected below.
  store.statuses["openai-codex"] = accounts::AccountHealth::needs_reauth;
  ASSERT_TRUE(store.save(store_path));
  Json observed = okay("machine_account_cli_snapshot");
  EXPECT_EQ(observed["ambient_accounts"][0]["status"], "quota_limited");
  EXPECT_EQ(observed["ambient_accounts"][1]["status"], "needs_reauth");

  // Outside the workspaces the sign-in belongs to: refused, and no probe recorded.
  const auto events = reliability::recent_probe_events().size();
  EXPECT_EQ(err("machine_account_cli_snapshot", R"({"tenantId":"unknown-ws"})"),
            "shell error: Machine subscription accounts run only in a workspace the account signed in on this "
            "computer belongs to. This workspace is not one of them, or its membership could not be verified.");
  // Checking the workspace has to come before the probe, so a refused call adds no event.
  EXPECT_LE(reliability::recent_probe_events().size(), events);
}

TEST_F(CodexAccountWorld, PlaneStatusFollowsTheSessionThatFitsTheScope) {
  auto plane = [&](std::string_view tenant) {
    // Builds its own arguments instead of using `args`, since the workspace is what varies here.
    // An unfitting session or scope is an ordinary answer, not an error.
    return ok("machine_subscription_plane_status", Json{{"tenantId", tenant}}.dump()).get<std::string>();
  };
  EXPECT_EQ(plane(kTenant), "signed_in");  // a team scope with the team session
  // Turns the same workspace into a personal one. The team session is still stored and active, but
  // it no longer fits the scope.
  ASSERT_TRUE(auth::tenants_index()->set_is_default_personal(kTenant, true));
  EXPECT_EQ(plane(kTenant), "needs_sign_in");  // a personal scope needs its personal session
  auth::PersonalSessionRecord personal{access_token("personal_sub"), "refresh-personal",
                                       *auth::unix_seconds(context_) + 7200, "personal_sub", "personal_sub"};
  // The personal session has a subject of its own, different from the team member, and is accepted
  // beside the team session.
  ASSERT_TRUE(auth::store_personal_session(std::string(kTenant), personal));
  EXPECT_EQ(plane(kTenant), "signed_in");
  EXPECT_EQ(plane("unknown-ws"), "scope_denied");
}

}  // namespace
}  // namespace velmoria::testing
