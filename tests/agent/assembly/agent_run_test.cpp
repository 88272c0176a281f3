// agent_run as the interface reaches it: JSON lines through the headless driver into the whole back
// end, with the model played by the models stand-in. The folder is authorised before anything runs,
// a write lands on disk with its steps on the event lines, and the undo takes it back.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <sstream>

#include "agent/tools/skills.h"
#include "agent_grants/run_root.h"
#include "audit/audit_store.h"
#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/keyring.h"
#include "auth/scope_bridge.h"
#include "auth/services.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"
#include "commands/agent/agent_run.h"
#include "commands/documents/documents.h"
#include "commands/agent/engine_setting.h"
#include "commands/granola/granola_link.h"
#include "commands/granola/granola_link_save.h"
#include "core/text/uuid.h"
#include "documents/grant_store.h"
#include "documents/owner.h"
#include "mcp_host/host.h"
#include "headless_driver.h"
#include "retrieval/records.h"
#include "router/path_resolver.h"
#include "core/app_paths.h"
#include "shell/git_repos.h"
#include "shell/sandbox/git_dir_records.h"
#include "shell/sandbox/profile.h"
#include "standins/idp/idp_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "support/driver_reply.h"
#include "support/machine_sign_in.h"
#include "support/model_world.h"
#include "support/standin_process.h"
#include "support/audit_log.h"

namespace velmoria::agent {
namespace {

class AgentRunCommand : public testing::ModelWorld {
 protected:
  // The lines through the driver; every output line, parsed.
  std::vector<Json> send_lines(const std::vector<std::string>& lines) { return testing::driver_lines(*backend_, lines); }
  static const Json* reply_of(const std::vector<Json>& lines, int id) {
    for (const auto& line : lines)
      if (line.is_object() && line.contains("id") && line.at("id") == id) return &line;
    return nullptr;
  }
  std::vector<Json> steps_of(std::string_view run_id) const { return testing::run_steps(*events_, run_id); }

  // A project folder the member has allowed agents to write in.
  // A stored grant is never below "ask".
  std::filesystem::path granted_project(grants::CapabilityMode exec = grants::CapabilityMode::off,
                                        grants::CapabilityMode write = grants::CapabilityMode::allow) {
    const auto project = home_.path() / "code" / "project";
    std::filesystem::create_directories(project);
    const auto canonical = std::filesystem::canonical(project);
    const bool jail = shell::jail_available();
    auto facts = grants::RootFacts::for_app(context_, jail);
    EXPECT_TRUE(facts) << (facts ? "" : facts.error());
    auto store = grants::FileGrantStore::load(facts->app_data, jail, 1, [](auto, auto, auto) -> Expected<void, std::string> {
      return {};
    });
    auto pin = grants::pin_folder(canonical).value();
    store.remember(canonical.string(), pin.dev, pin.ino, write, exec, 1);
    return canonical;
  }

  // The member's Codex signed in on a ChatGPT plan, and the programs stand-in's scenarios.
  Json member_program_scenarios() {
    std::filesystem::create_directories(home_.path() / ".codex");
    std::ofstream(home_.path() / ".codex" / "auth.json") << R"({"tokens":{"id_token":"x.y.z","access_token":"a"}})";
    std::ifstream file(std::string(VELMORIA_SOURCE_DIR) + "/standins/clis/engine-scenarios.json");
    return Json::parse(file);
  }

  Json request(const std::string& run_id, const std::string& root, std::string_view write) {
    return Json{{"run_id", run_id},
                {"task", "Write a hello note."},
                {"workspace_root", root},
                {"policy", {{"write", write}, {"exec", "off"}}},
                {"provider_override", "anthropic-api"},
                {"api_keys", {{"ANTHROPIC_API_KEY", "sk-run-key"}}}};
  }
  static std::string run_line(int id, const Json& req) {
    return Json{{"id", id}, {"cmd", "agent_run"}, {"args", {{"req", req}}}}.dump();
  }

  // The first step of `type` of the run, waiting for each step as it comes; none when the steps stop.
  std::optional<Json> wait_for_step(std::string_view run_id, std::string_view type) const {
    for (std::size_t n = 1; events_->wait_for("agent://step", n, std::chrono::seconds(60)); ++n)
      for (const auto& step : steps_of(run_id))
        if (step.at("type") == type) return step;
    return std::nullopt;
  }

  std::size_t fs_write_rows() const {
    std::size_t rows = 0;
    auto path = velmoria::testing::settled_audit_log(context_);
    if (!path) return 0;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == "fs_write") ++rows;
      return true;
    }));
    return rows;
  }
};

// The run's tool servers: a scripted stdio server started in the back end's host, and the
// workspace's GitHub relay on the runtime stand-in, started by the run itself for the member the
// GitHub link names.
class AgentRunToolServers : public AgentRunCommand {
 protected:
  AgentRunToolServers() {
    // The application manages the lookup itself; the test answers it in its place, before any run.
    auto* lookup = backend_->app().state<commands::GithubMemberLookup>();
    EXPECT_NE(lookup, nullptr) << "the application manages the GitHub member lookup";
    if (lookup)
      lookup->member = [member = github_member_](const std::optional<std::string>&,
                                                 std::string_view bearer) -> std::optional<std::string> {
        std::lock_guard lock(member->mutex);
        if (bearer.empty()) return std::nullopt;
        return member->key;
      };
    mcp_host::McpConfig config;
    config.name = "Drafts";
    config.command = VELMORIA_STANDIN_MCP_PATH;
    config.args = {"stdio", "--scenario", "ok"};
    auto started = host().start_scoped(config, std::nullopt);
    EXPECT_TRUE(started) << (started ? "" : started.error().display());
    if (started) server_id_ = started->id;
  }
  ~AgentRunToolServers() override {
    if (!server_id_.empty()) host().stop(server_id_);
  }
  mcp_host::McpHost& host() { return *backend_->app().state<mcp_host::McpHost>(); }

  void queue(std::vector<std::string> replies) {
    for (auto& text : replies)
      models->answer(standin::models::Provider::Anthropic, {.text = {std::move(text)}, .times = 1});
  }

  Json tool_request(const std::string& run_id, const std::filesystem::path& root) {
    Json req = request(run_id, root.string(), "allow");
    req["policy"]["exec"] = "allow";
    req["persona_slug"] = "desk";
    req["recall_tenant_id"] = standin_->seed().tenant_id;
    req["granted_tool_keys"] = {"mcp:Drafts", "mcp:velmoria-github"};
    req["max_steps"] = 8;
    return req;
  }

  // Runs the request, allowing once every question it asks (a computer without the kernel jail
  // asks before each command-class call), and answers the command's reply.
  Json run_allowing(const Json& req) {
    const std::string run_id = req.at("run_id");
    std::vector<Json> lines;
    std::atomic<bool> done{false};
    std::thread run([&] {
      lines = send_lines({run_line(1, req)});
      done = true;
    });
    std::set<std::string> answered;
    int id = 100;
    for (std::size_t n = 1; !done; ++n) {
      if (!events_->wait_for("agent://step", n, std::chrono::seconds(60))) break;
      bool ended = false;
      for (const auto& step : steps_of(run_id)) {
        if (step.at("type") == "final" || step.at("type") == "error") ended = true;
        if (step.at("type") != "consent_requested") continue;
        const std::string request_id = step.at("request_id");
        if (!answered.insert(request_id).second) continue;
        send_lines({Json{{"id", id++},
                         {"cmd", "agent_consent_answer"},
                         {"args", {{"runId", run_id}, {"requestId", request_id}, {"answer", {{"allow_once", nullptr}}}}}}
                        .dump()});
      }
      if (ended) break;
    }
    run.join();
    const Json* reply = reply_of(lines, 1);
    return reply ? *reply : Json();
  }

  // Every audit row's type and payload, in order.
  std::vector<std::pair<std::string, Json>> audit_rows() const {
    std::vector<std::pair<std::string, Json>> rows;
    auto path = velmoria::testing::settled_audit_log(context_);
    if (!path) return rows;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      rows.emplace_back(std::string(row.action_type), Json::parse(row.payload_text, nullptr, false));
      return true;
    }));
    return rows;
  }

  // Who the GitHub link says the workspace's bearer belongs to; a test may switch it.
  struct GithubMember {
    std::mutex mutex;
    std::optional<std::string> key = "gh-ada";
  };
  void github_member_is(std::optional<std::string> key) {
    std::lock_guard lock(github_member_->mutex);
    github_member_->key = std::move(key);
  }
  std::size_t relay_starts() const {
    std::size_t starts = 0;
    for (const auto& row : audit_rows())
      if (row.first == "mcp_start" && row.second.value("name", "") == "velmoria-github") ++starts;
    return starts;
  }

  std::shared_ptr<GithubMember> github_member_ = std::make_shared<GithubMember>();
  std::string server_id_;
};

TEST_F(AgentRunToolServers, ARunCallsItsToolServersAndTheGithubRelay) {
  const auto project = granted_project(grants::CapabilityMode::allow);
  queue({R"({"action":{"tool":"mcp__Drafts__stage_draft","input":{"title":"Plan","body":"Ship it"}}})",
         R"({"action":{"tool":"mcp__velmoria_github__list_issues","input":{"repo":"velmoria/app"}}})",
         R"({"final":"Staged and listed."})"});
  const Json reply = run_allowing(tool_request("run-tools", project));
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply.at("ok").at("stop_reason"), "completed") << reply.dump();
  EXPECT_EQ(reply.at("ok").at("final_answer"), "Staged and listed.");

  // Each call's answer came back to the model.
  const auto prompts = models->requests_to("/v1/messages");
  ASSERT_GE(prompts.size(), 3u);
  EXPECT_NE(prompts[1].body.find("\\\"staged\\\":true"), std::string::npos) << prompts[1].body;
  EXPECT_NE(prompts[2].body.find("list_issues"), std::string::npos) << prompts[2].body;
  EXPECT_NE(prompts[2].body.find("velmoria/app"), std::string::npos) << prompts[2].body;

  // The relay was started for the workspace with the workspace's bearer; the tool it must not keep
  // was never offered.
  const auto relay = standin_->requests_to("/admin/adapters/" + standin_->seed().tenant_id + "/github/mcp");
  ASSERT_GE(relay.size(), 3u);
  const auto session = host().github_session(standin_->seed().tenant_id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->second, "gh-ada");
  EXPECT_EQ(prompts[0].body.find("delete_repository"), std::string::npos);
  EXPECT_NE(prompts[0].body.find("mcp__velmoria_github__projects_list"), std::string::npos);

  // The relay's start row comes before any of its calls.
  const auto rows = audit_rows();
  std::optional<std::size_t> start_row;
  std::vector<std::size_t> call_rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == "mcp_start" && rows[i].second.value("name", "") == "velmoria-github") start_row = i;
    if (rows[i].first == "mcp_call") call_rows.push_back(i);
  }
  ASSERT_TRUE(start_row);
  ASSERT_EQ(call_rows.size(), 2u);
  EXPECT_LT(*start_row, call_rows.back());

  // A second run reuses the running relay.
  queue({R"({"final":"Nothing to do."})"});
  const Json again = run_allowing(tool_request("run-tools-2", project));
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(relay_starts(), 1u);

  // Another member now: the first member's relay is stopped and one started for the new member.
  github_member_is("gh-bob");
  queue({R"({"final":"Nothing to do."})"});
  const Json other = run_allowing(tool_request("run-tools-3", project));
  ASSERT_TRUE(other.contains("ok")) << other.dump();
  EXPECT_EQ(relay_starts(), 2u);
  const auto now = host().github_session(standin_->seed().tenant_id);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->second, "gh-bob");
  EXPECT_NE(now->first, session->first);

  // Without a GitHub identity there is no relay for the run, and the running one is not touched.
  github_member_is(std::nullopt);
  queue({R"({"action":{"tool":"mcp__velmoria_github__list_issues","input":{"repo":"velmoria/app"}}})",
         R"({"final":"No GitHub."})"});
  const Json none = run_allowing(tool_request("run-tools-4", project));
  ASSERT_TRUE(none.contains("ok")) << none.dump();
  const auto last = models->requests_to("/v1/messages");
  EXPECT_NE(last.back().body.find("unknown tool"), std::string::npos) << last.back().body;
  EXPECT_EQ(relay_starts(), 2u);
}

// The member signed in on this computer, as the document tools and the meeting-notes link need:
// the active team session and workspace, the workspace's bearer naming the member, and the
// meeting-notes service played by the tool-server stand-in.
class AgentRunSignedIn : public AgentRunToolServers {
 protected:
  AgentRunSignedIn() {
    // Read on every call, so set once the back end stands.
    env_->set("VELMORIA_IDP_URL", idp_->base_url());
    env_->set("WORKOS_CLIENT_ID", idp_->client_id());
    env_->set("VELMORIA_GRANOLA_MCP_URL", granola_base_ + "/mcp");
    if (auto* restore = app().state<auth::BootSessionRestore>()) restore->wait();
    standin::add_membership(standin_->store(), {.user_id = kMember, .tenant_id = tenant(), .org_id = "org_01VELMORIADEV"});
    const auto now = static_cast<std::int64_t>(*auth::unix_seconds(context_));
    testing::sign_in_team(app(), tenant(), kMember, now);
    app().state<auth::ActiveTenant>()->set(tenant());
    const std::string bearer = standin::mint_scope_bearer(standin_->store(), tenant(), kMember, "member", 7200);
    EXPECT_TRUE(auth::store_token(auth::keyring(), *auth::tenants_index(), tenant(), auth::LabelUpdate::replace("Dev"), bearer));
  }

  AppHandle& app() { return backend_->app(); }
  std::string tenant() const { return standin_->seed().tenant_id; }

  // `folder` approved for the member's document tools in the workspace; the grant's id is the
  // root_id search_documents answers.
  std::string grant_documents(const std::filesystem::path& folder) {
    const documents::DocumentsEnv env = commands::documents_env(app());
    auto owner = documents::current_document_owner(env.owner_sources, tenant());
    EXPECT_TRUE(owner) << (owner ? "" : owner.error().display());
    if (!owner) return {};
    const auto canonical = std::filesystem::canonical(folder);
    const std::string id = documents::grant_id_for(owner->principal, tenant(), canonical).value();
    documents::DocumentGrantRegistry registry;
    registry.grants.push_back(documents::StoredDocumentGrant{id, owner->owner_id, tenant(), canonical,
                                                             canonical.filename().string(),
                                                             documents::DocumentSourceKind::OnDevice, false, std::nullopt});
    auto saved = documents::save_document_grants(env.app_data, registry);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().display());
    return id;
  }

  // The member's Granola account linked as a finished sign-in saves it: its tool server started
  // and proved, the account stored. Answers the owner the link is bound to.
  commands::granola_link::GranolaOwner link_granola() {
    namespace notes_link = commands::granola_link;
    const notes_link::LinkServices services = notes_link::process_link(app());
    auto principal = services.principal_now(tenant());
    EXPECT_TRUE(principal) << (principal ? "" : principal.error().display());
    const notes_link::GranolaOwner owner{tenant(), principal.value_or("")};
    const std::string attempt = text::uuid_v4();
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(services.pending->mutex);
      EXPECT_TRUE(notes_link::insert_attempt(*services.pending, owner, attempt,
                                       notes_link::Attempt{owner, std::nullopt, std::nullopt, std::chrono::steady_clock::now(), cancelled}));
    }
    auth::OAuthCredential credential;
    credential.client_id = "client_1";
    credential.access_token = auth::Secret("standin-token");
    credential.refresh_token = auth::Secret("refresh_1");
    credential.expires_at = static_cast<std::uint64_t>(*auth::unix_seconds(context_)) + 86400;
    auto saved = notes_link::save_connection(services, owner, std::nullopt, attempt, *cancelled, credential);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().display());
    return owner;
  }

  std::size_t starts_of(std::string_view server) const {
    std::size_t starts = 0;
    for (const auto& row : audit_rows())
      if (row.first == "mcp_start" && row.second.value("name", "") == server) ++starts;
    return starts;
  }

  static inline const std::string kMember = "user_01DESKMEMBER";
  std::unique_ptr<standin::idp::IdpStandin> idp_ = standin::idp::IdpStandin::start().value();
  testing::StandinProcess granola_{VELMORIA_STANDIN_MCP_PATH, {"http", "--scenario", "granola"}};
  std::string granola_base_ = granola_.next_line();
};

// Each of the run's tools, called once by the scripted model through agent_run: what the tool
// answered (its tool_result step and the model's next prompt) and what it did on disk.
TEST_F(AgentRunSignedIn, EveryToolRunsThroughTheRun) {
  const auto project = granted_project(grants::CapabilityMode::allow);
  std::filesystem::create_directories(project / "src");
  std::ofstream(project / "a.md") << "alpha-text\n";
  std::ofstream(project / "src" / "main.cpp") << "int main() { return 0; }  // marker-grep\n";
  const auto library = home_.path() / "Library-notes";
  std::filesystem::create_directories(library);
  std::ofstream(library / "launch-plan.md") << "# Launch plan\nShip in May.\n";
  const std::string root_id = grant_documents(library);
  SkillIndexCache::shared().clear();

  retrieval::RetrievalResponse recalled;
  recalled.answer = "Ship on Friday.";
  recalled.tenant_id = tenant();
  recalled.citations.push_back(
      retrieval::RetrievalCitation{"c1", "note", "notes/ship.md", "2026-01-02T10:00:00Z", "ship friday", 0.8});
  standin::ScriptRule recall_rule;
  recall_rule.method = "POST";
  recall_rule.path = "/retrieve/v1/query";
  recall_rule.body = write_json(recalled).dump();
  standin_->script(recall_rule);

  const auto file_text = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const bool jail = shell::jail_available();
  struct Case {
    const char* name;
    Json action;            // the model's one call: {"tool", "input"}
    std::string observed;   // in the tool_result step and in the model's next prompt
    std::function<void(const Json& result)> effect = nullptr;  // on disk, in the run's result
    bool needs_jail = false;
  };
  const Case cases[] = {
      {"read_file", {{"tool", "read_file"}, {"input", {{"path", "a.md"}}}}, "alpha-text"},
      {"list_dir", {{"tool", "list_dir"}, {"input", {{"path", "."}}}}, "src/"},
      {"glob", {{"tool", "glob"}, {"input", {{"pattern", "**/*.cpp"}}}}, "src/main.cpp"},
      {"grep", {{"tool", "grep"}, {"input", {{"pattern", "marker-gr[e]p"}}}}, "src/main.cpp:1"},
      {"edit_file",
       {{"tool", "edit_file"}, {"input", {{"path", "a.md"}, {"find", "alpha"}, {"replace", "omega"}}}},
       "a.md",
       [&](const Json& result) {
         EXPECT_EQ(file_text(project / "a.md"), "omega-text\n");
         ASSERT_EQ(result.at("file_changes").size(), 1u) << result.dump();
         EXPECT_EQ(result.at("file_changes")[0].at("path"), "a.md");
       }},
      {"bash",
       {{"tool", "bash"}, {"input", {{"cmd", "printf made-by-bash > made.txt && echo bash-said-done"}}}},
       "bash-said-done",
       [&](const Json& result) {
         EXPECT_EQ(file_text(project / "made.txt"), "made-by-bash");
         ASSERT_EQ(result.at("file_changes").size(), 1u) << result.dump();
         EXPECT_EQ(result.at("file_changes")[0].at("path"), "made.txt");
       },
       true},
      {"load_skill", {{"tool", "load_skill"}, {"input", {{"slug", "brand-voice"}}}}, "# Brand voice"},
      {"place_skill_files",
       {{"tool", "place_skill_files"}, {"input", {{"path", "skills/brand-voice"}}}},
       "guide.md",
       [&](const Json&) {
         EXPECT_EQ(file_text(project / "skills" / "brand-voice" / "guide.md"), "Short sentences. Plain words.\n");
       }},
      {"recall",
       {{"tool", "recall"}, {"input", {{"query", "when do we ship"}}}},
       "Ship on Friday.",
       [&](const Json&) {
         const auto asked = standin_->requests_to("/retrieve/v1/query");
         ASSERT_EQ(asked.size(), 1u);
         EXPECT_NE(asked[0].body.find("when do we ship"), std::string::npos) << asked[0].body;
       }},
      {"search_documents", {{"tool", "search_documents"}, {"input", {{"query", "launch"}}}}, "launch-plan.md"},
      {"read_document",
       {{"tool", "read_document"}, {"input", {{"root_id", root_id}, {"relative_path", "launch-plan.md"}}}},
       "Ship in May."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_jail && !jail) {
      std::fprintf(stderr, "[ SKIPPED  ] %s: no bubblewrap jail on this machine\n", c.name);
      continue;
    }
    models->clear_requests();
    queue({Json{{"action", c.action}}.dump(), R"({"final":"Done."})"});
    Json req = tool_request("run-tool-" + std::to_string(++n), project);
    req["granted_tool_keys"].push_back("connector:local_documents");
    const std::string run_id = req.at("run_id");
    const Json reply = run_allowing(req);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const Json& result = reply.at("ok");
    EXPECT_EQ(result.at("stop_reason"), "completed") << result.dump();
    EXPECT_EQ(result.at("final_answer"), "Done.");

    std::optional<Json> answered;
    for (const auto& step : steps_of(run_id))
      if (step.at("type") == "tool_result") answered = step;
    ASSERT_TRUE(answered) << "no tool_result step";
    EXPECT_EQ(answered->at("tool"), c.action.at("tool"));
    EXPECT_EQ(answered->at("ok"), true) << answered->dump();
    EXPECT_NE(answered->at("observation").get<std::string>().find(c.observed), std::string::npos) << answered->dump();
    const auto prompts = models->requests_to("/v1/messages");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[1].body.find(c.observed), std::string::npos) << prompts[1].body;
    if (c.effect) c.effect(result);
  }
}

// The member's meeting-notes server through a run: restored at the run's start (started again when
// it had stopped), offered to the model and called as the member through the link's checks; once
// the account is disconnected the run has no such tool.
TEST_F(AgentRunSignedIn, TheMeetingNotesServerIsRestoredAndCalledAsTheMember) {
  namespace notes_link = commands::granola_link;
  const auto project = granted_project(grants::CapabilityMode::allow);
  const notes_link::GranolaOwner owner = link_granola();
  const notes_link::LinkServices services = notes_link::process_link(app());
  auto accounts = notes_link::stored_accounts(services, owner);
  ASSERT_TRUE(accounts && accounts->size() == 1u);
  const auth::RemoteAccount account = accounts->front();
  ASSERT_EQ(starts_of("velmoria-granola"), 1u);

  struct Case {
    const char* name;
    std::function<void()> before;
    bool offered;
    std::size_t starts_after;  // the server's starts so far, the link's own included
  };
  const Case cases[] = {
      {"the running server is kept", [] {}, true, 1},
      {"a stopped server is started again for the run",
       [&] { ASSERT_TRUE(host().stop_granola(notes_link::binding(owner, account)).value_or(false)); }, true, 2},
      {"a disconnected account offers nothing",
       [&] { ASSERT_TRUE(notes_link::disconnect(services, tenant(), account.id)); }, false, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    models->clear_requests();
    queue({R"({"action":{"tool":"mcp__velmoria_granola__list_meetings","input":{}}})", R"({"final":"Read the meetings."})"});
    Json req = tool_request("run-notes-" + std::to_string(++n), project);
    req["granted_tool_keys"].push_back("mcp:velmoria-granola");
    const Json reply = run_allowing(req);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(reply.at("ok").at("stop_reason"), "completed") << reply.dump();
    const auto prompts = models->requests_to("/v1/messages");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].body.find("mcp__velmoria_granola__list_meetings") != std::string::npos, c.offered);
    if (c.offered) {
      EXPECT_NE(prompts[1].body.find("Weekly sync"), std::string::npos) << prompts[1].body;
    } else {
      EXPECT_NE(prompts[1].body.find("unknown tool"), std::string::npos) << prompts[1].body;
      EXPECT_EQ(prompts[1].body.find("Weekly sync"), std::string::npos) << prompts[1].body;
    }
    EXPECT_EQ(starts_of("velmoria-granola"), c.starts_after);
  }
}

// The folder's grant lets the teammate write only after asking: the run asked for a blanket write,
// works under the grant's ceiling, asks, and writes nothing when the member says no.
TEST_F(AgentRunCommand, AGrantCeilingNarrowsTheRun) {
  const auto project = granted_project(grants::CapabilityMode::off, grants::CapabilityMode::ask);
  ASSERT_TRUE(models->play("agent-write-note"));
  std::vector<Json> run_lines;
  std::thread run([&] { run_lines = send_lines({run_line(1, request("run-narrow", project.string(), "allow"))}); });
  const auto asked = wait_for_step("run-narrow", "consent_requested");
  if (!asked) send_lines({R"({"id":9,"cmd":"agent_cancel","args":{"runId":"run-narrow"}})"});
  const std::string request_id = asked ? asked->at("request_id").get<std::string>() : std::string("none");
  const auto answers = send_lines({Json{{"id", 2},
                                        {"cmd", "agent_consent_answer"},
                                        {"args", {{"runId", "run-narrow"}, {"requestId", request_id}, {"answer", "deny"}}}}
                                       .dump()});
  run.join();
  ASSERT_TRUE(asked) << "a blanket write under an asking grant must be asked about";
  EXPECT_EQ(asked->at("tool"), "write_file") << asked->dump();
  ASSERT_TRUE(reply_of(answers, 2));
  EXPECT_EQ(reply_of(answers, 2)->at("ok"), true);
  const Json* reply = reply_of(run_lines, 1);
  ASSERT_TRUE(reply && reply->contains("ok")) << (reply ? reply->dump() : "no reply");
  EXPECT_TRUE(reply->at("ok").at("file_changes").empty()) << reply->dump();
  EXPECT_FALSE(std::filesystem::exists(project / "notes" / "hello.md"));
}

// The model fans two questions out to read-only sub-agents, which run in the run and report back.
TEST_F(AgentRunToolServers, ARunFansOutSubAgents) {
  const auto project = granted_project(grants::CapabilityMode::allow);
  std::ofstream(project / "a.md") << "alpha-text";
  queue({R"({"action":{"tool":"spawn_agents","input":{"tasks":["What does a.md say?","What does a.md hold?"]}}})",
         R"({"final":"a.md says alpha-text"})", R"({"final":"a.md says alpha-text"})", R"({"final":"Both agree."})"});
  Json req = tool_request("run-spawn", project);
  const Json reply = run_allowing(req);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply.at("ok").at("final_answer"), "Both agree.") << reply.dump();
  std::set<std::uint64_t> children;
  for (const auto& step : steps_of("run-spawn"))
    if (step.at("type") == "subagent") children.insert(step.at("index").get<std::uint64_t>());
  EXPECT_EQ(children, (std::set<std::uint64_t>{0, 1}));
  const auto prompts = models->requests_to("/v1/messages");
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_NE(prompts[3].body.find("a.md says alpha-text"), std::string::npos) << prompts[3].body;
}

TEST_F(AgentRunCommand, BadRequestsAnswerTheirErrorAndLeaveNothingLive) {
  const auto file = home_.path() / "plain.txt";
  std::ofstream(file) << "x";
  const auto elsewhere = home_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_symlink(home_.path() / "gone", home_.path() / "dangling");
  // A link inside a granted folder leads out of it: the run root is where it leads, which no grant
  // covers, and there is nobody to ask here.
  const auto project = granted_project();
  std::filesystem::create_directory_symlink(elsewhere, project / "escape");
  struct Case {
    const char* name;
    Json req;
    std::string error_contains;
  };
  const Case cases[] = {
      {"not an object", Json("run"), "invalid args `req` for command `agent_run`"},
      {"no task", Json{{"run_id", "r1"}, {"workspace_root", "/tmp"}, {"policy", {{"write", "off"}, {"exec", "off"}}}},
       "missing field `task`"},
      {"a relative folder", request("r1", "code/project", "off"), std::string(grants::kFolderNotFound)},
      {"a missing folder", request("r1", (home_.path() / "nowhere").string(), "off"), std::string(grants::kFolderNotFound)},
      {"a file", request("r1", file.string(), "off"), std::string(grants::kFolderNotFound)},
      {"a dangling link", request("r1", (home_.path() / "dangling").string(), "off"), std::string(grants::kFolderNotFound)},
      {"a link to a folder elsewhere", request("r1", (project / "escape").string(), "off"),
       std::string(grants::kCouldNotAsk)},
  };
  for (const auto& c : cases) {
    const auto lines = send_lines({run_line(1, c.req), R"({"id":2,"cmd":"agent_steer","args":{"runId":"r1","message":"hi"}})"});
    const Json* reply = reply_of(lines, 1);
    ASSERT_TRUE(reply) << c.name;
    ASSERT_TRUE(reply->contains("err")) << c.name << ": " << reply->dump();
    EXPECT_NE(reply->at("err").get<std::string>().find(c.error_contains), std::string::npos)
        << c.name << ": " << reply->dump();
    EXPECT_TRUE(steps_of("r1").empty()) << c.name;
    const Json* steer = reply_of(lines, 2);
    ASSERT_TRUE(steer) << c.name;
    EXPECT_EQ(steer->at("ok"), false) << c.name;
  }
  EXPECT_EQ(models->requests_to("/v1/messages").size(), 0u);
}

TEST_F(AgentRunCommand, AnAllowedWriteLandsStreamsItsStepsAndIsUndone) {
  const auto project = granted_project();
  ASSERT_TRUE(models->play("agent-write-note"));

  const auto lines = send_lines({run_line(1, request("run-allow", project.string(), "allow"))});
  const Json* reply = reply_of(lines, 1);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->contains("ok")) << reply->dump();
  const Json& result = reply->at("ok");
  EXPECT_EQ(result.at("stop_reason"), "completed") << result.dump();
  EXPECT_EQ(result.at("final_answer"), "Wrote notes/hello.md.");
  ASSERT_EQ(result.at("file_changes").size(), 1u) << result.dump();
  EXPECT_EQ(result.at("file_changes")[0].at("path"), "notes/hello.md");

  std::ifstream written(project / "notes" / "hello.md");
  std::string text((std::istreambuf_iterator<char>(written)), {});
  EXPECT_EQ(text, "hello\n");

  std::vector<std::string> types;
  for (const auto& step : steps_of("run-allow")) types.push_back(step.at("type").get<std::string>());
  EXPECT_NE(std::ranges::find(types, "tool_call"), types.end()) << Json(types).dump();
  EXPECT_NE(std::ranges::find(types, "final"), types.end()) << Json(types).dump();

  const std::size_t rows_before = fs_write_rows();
  const auto undo = send_lines({R"({"id":3,"cmd":"agent_revert_file","args":{"runId":"run-allow","path":"notes/hello.md"}})"});
  const Json* undone = reply_of(undo, 3);
  ASSERT_TRUE(undone);
  EXPECT_TRUE(undone->contains("ok")) << undone->dump();
  EXPECT_FALSE(std::filesystem::exists(project / "notes" / "hello.md"));
  EXPECT_EQ(fs_write_rows(), rows_before + 1);
}

// A linked worktree granted before (no question now) gets its git folder recorded at the run's
// start, so the jail opens it for the run's commands.
TEST_F(AgentRunCommand, AWorktreeGrantedBeforeHasItsGitFolderRecordedAtTheRunsStart) {
  const auto repo = home_.path() / "code" / "repo";
  shell::git_repos::make_repo(repo);
  shell::git_repos::add_worktree(repo, "../project");
  const auto project = granted_project();
  const shell::GitDirRecords records = shell::GitDirRecords::in_app_data(resolve_app_data(context_).value());
  const auto found = shell::verified_git_dir(project);
  ASSERT_TRUE(found);
  ASSERT_FALSE(records.vouches(project, *found));
  ASSERT_TRUE(models->play("agent-write-note"));
  const auto lines = send_lines({run_line(1, request("run-worktree", project.string(), "allow"))});
  const Json* reply = reply_of(lines, 1);
  ASSERT_TRUE(reply && reply->contains("ok")) << (reply ? reply->dump() : "no reply");
  EXPECT_TRUE(records.vouches(project, *found)) << "recorded under the grant made before";
}

TEST_F(AgentRunCommand, AskedWriteWaitsForTheMembersAnswer) {
  const auto project = granted_project();
  ASSERT_TRUE(models->play("agent-write-note"));

  std::vector<Json> run_lines;
  std::thread run([&] { run_lines = send_lines({run_line(1, request("run-ask", project.string(), "ask"))}); });
  const auto asked = wait_for_step("run-ask", "consent_requested");
  // Nothing is written while the question is open.
  EXPECT_FALSE(std::filesystem::exists(project / "notes" / "hello.md"));
  // Without a question the run is stopped, so the test never waits out the consent timeout.
  if (!asked) send_lines({R"({"id":9,"cmd":"agent_cancel","args":{"runId":"run-ask"}})"});
  std::string request_id = asked ? asked->at("request_id").get<std::string>() : std::string("none");
  const auto answer = [&](int id, std::string_view request, std::string_view choice) {
    return Json{{"id", id},
                {"cmd", "agent_consent_answer"},
                {"args", {{"runId", "run-ask"}, {"requestId", request}, {"answer", {{std::string(choice), nullptr}}}}}}
        .dump();
  };
  // A card naming a request the run never issued is taken in but decides nothing; the open one does.
  const auto answers = send_lines({answer(2, "consent-unknown", "deny"), answer(3, request_id, "allow_once")});
  run.join();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(reply_of(answers, 2) && reply_of(answers, 3));
  EXPECT_EQ(reply_of(answers, 2)->at("ok"), true);
  EXPECT_EQ(reply_of(answers, 3)->at("ok"), true);
  const Json* reply = reply_of(run_lines, 1);
  ASSERT_TRUE(reply && reply->contains("ok")) << (reply ? reply->dump() : "no reply");
  EXPECT_EQ(reply->at("ok").at("stop_reason"), "completed") << reply->dump();
  EXPECT_TRUE(std::filesystem::exists(project / "notes" / "hello.md"));
}

// The member's own Claude Code (the programs stand-in) carries the run: each scenario's result, and
// the refusals before it starts.
TEST_F(AgentRunCommand, MemberProgramsRunAndEveryPathFinishesTheRun) {
  const auto project = granted_project();
  const Json scenarios = member_program_scenarios();
  const auto settings = commands::engine_setting::config_path(context_).value();
  struct Case {
    const char* name;
    bool enabled;
    std::optional<std::string> scenario;  // an entry of the engine scenarios (it names the engine)
    std::string write;
    std::string error_contains;  // the command's error, when it refuses
  };
  const Case cases[] = {
      {"turned off in Settings", false, std::nullopt, "allow", "turned off in Settings"},
      {"a read-only run", true, std::nullopt, "off", "can only read in this folder"},
      {"a personal login", true, "claude-happy", "allow", ""},
      {"signed out", true, "claude-not-logged-in", "allow", ""},
      {"Codex on a ChatGPT plan", true, "codex-happy", "allow", ""},
      {"an old Codex", true, "codex-too-old", "allow", ""},
      {"a garbled Codex version", true, "codex-version-two-parts", "allow", ""},
      {"Codex signed out", true, "codex-not-signed-in", "allow", ""},
      {"Codex on an API key", true, "codex-api-key", "allow", ""},
  };
  int id = 1;
  for (const auto& c : cases) {
    ASSERT_TRUE(commands::engine_setting::set_enabled(settings, c.enabled)) << c.name;
    if (c.scenario) clis->scenario(scenarios.at(*c.scenario).at("scenario"));
    Json req = request("run-native", project.string(), c.write);
    req["engine"] = c.scenario ? scenarios.at(*c.scenario).at("engine") : Json("claude_code");
    req.erase("provider_override");
    req.erase("api_keys");
    // Codex runs only on its own lane.
    if (req["engine"] == "codex") req["provider_override"] = "openai-codex";
    const int run_id = id++;
    const int steer_id = id++;
    const auto lines = send_lines({run_line(run_id, req)});
    const Json* reply = reply_of(lines, run_id);
    ASSERT_TRUE(reply) << c.name;
    // Whatever happened, the run is no longer live once it has answered. (The driver answers lines
    // concurrently, so the steer goes only after the run's answer.)
    const auto steered = send_lines({Json{{"id", steer_id},
                                          {"cmd", "agent_steer"},
                                          {"args", {{"runId", "run-native"}, {"message", "hi"}}}}
                                         .dump()});
    ASSERT_TRUE(reply_of(steered, steer_id)) << c.name;
    EXPECT_EQ(reply_of(steered, steer_id)->at("ok"), false) << c.name;
    if (!c.error_contains.empty()) {
      ASSERT_TRUE(reply->contains("err")) << c.name << ": " << reply->dump();
      EXPECT_NE(reply->at("err").get<std::string>().find(c.error_contains), std::string::npos) << reply->dump();
      continue;
    }
    ASSERT_TRUE(reply->contains("ok")) << c.name << ": " << reply->dump();
    const Json& result = reply->at("ok");
    const Json& expect = scenarios.at(*c.scenario).at("expect");
    if (expect.contains("stop_detail")) {
      EXPECT_EQ(result.at("stop_detail"), expect.at("stop_detail")) << c.name;
    }
    if (expect.contains("final_answer")) {
      // The Codex stand-in lists the task it was given: here the run's own task.
      std::string final_answer = expect.at("final_answer");
      if (final_answer == "Listed: Full task text") final_answer = "Listed: " + req.at("task").get<std::string>();
      EXPECT_EQ(result.at("final_answer"), final_answer) << c.name;
    }
    if (expect.contains("stop_reason")) {
      EXPECT_EQ(result.at("stop_reason"), expect.at("stop_reason")) << c.name;
    }
    EXPECT_TRUE(result.at("file_changes").empty()) << c.name;
  }
}

// The member's programs inherit the application's environment (a login folder, a proxy, the agent
// socket, extra certificates), less the provider keys and address overrides each engine drops.
TEST_F(AgentRunCommand, MemberProgramsInheritTheApplicationsEnvironmentLessTheProviderKeys) {
  const auto project = granted_project();
  const Json scenarios = member_program_scenarios();
  const auto settings = commands::engine_setting::config_path(context_).value();
  ASSERT_TRUE(commands::engine_setting::set_enabled(settings, true));
  const std::map<std::string, std::string> kept = {
      {"CLAUDE_CONFIG_DIR", (home_.path() / "claude-config").string()},
      {"HTTPS_PROXY", "http://proxy.example.test:3128"},
      {"SSH_AUTH_SOCK", (home_.path() / "agent.sock").string()},
      {"NODE_EXTRA_CA_CERTS", (home_.path() / "corp-ca.pem").string()},
  };
  for (const auto& [name, value] : kept) env_->set(name, value);
  for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "CLAUDE_CODE_SESSION_KIND", "OPENAI_API_KEY",
                           "CODEX_API_KEY", "CODEX_CUSTOM_URL_OVERRIDE"})
    env_->set(name, "must-not-reach-the-program");
  struct Case {
    const char* scenario;
    const char* program;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"claude-happy", "claude", {"ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "CLAUDE_CODE_SESSION_KIND"}},
      {"codex-happy", "codex", {"OPENAI_API_KEY", "CODEX_API_KEY", "CODEX_CUSTOM_URL_OVERRIDE"}},
  };
  int id = 1;
  for (const auto& c : cases) {
    clis->scenario(scenarios.at(c.scenario).at("scenario"));
    clis->clear_invocations();
    Json req = request("run-env", project.string(), "allow");
    req.erase("api_keys");
    req["engine"] = scenarios.at(c.scenario).at("engine");
    if (req["engine"] == "codex")
      req["provider_override"] = "openai-codex";
    else
      req.erase("provider_override");
    const auto lines = send_lines({run_line(id, req)});
    const Json* reply = reply_of(lines, id++);
    ASSERT_TRUE(reply && reply->contains("ok")) << c.scenario << ": " << (reply ? reply->dump() : "no reply");
    EXPECT_EQ(reply->at("ok").at("stop_reason"), "completed") << c.scenario << ": " << reply->dump();
    bool ran = false;
    for (const auto& run : clis->invocations()) {
      if (run.program != c.program) continue;
      ran = true;
      for (const auto& [name, value] : kept) {
        ASSERT_TRUE(run.env.contains(name)) << c.scenario << " lost " << name;
        EXPECT_EQ(run.env.at(name), value) << c.scenario << ": " << name;
      }
      for (const auto& name : c.dropped) EXPECT_FALSE(run.env.contains(name)) << c.scenario << " kept " << name;
      ASSERT_TRUE(run.env.contains("PATH")) << c.scenario;
      EXPECT_EQ(run.env.at("PATH"), router::effective_path(context_)) << c.scenario;
    }
    EXPECT_TRUE(ran) << c.scenario << ": the program never ran";
  }
}

// A thread's earlier Codex session is continued with the new message alone; a session another
// engine started is not, and the full task starts afresh.
TEST_F(AgentRunCommand, AMemberSessionIsResumedOnlyByItsOwnEngine) {
  const auto project = granted_project();
  const Json scenarios = member_program_scenarios();
  const auto settings = commands::engine_setting::config_path(context_).value();
  ASSERT_TRUE(commands::engine_setting::set_enabled(settings, true));
  const std::string session = "0b7d5f3e-2c41-4f7a-9a55-3f1f9e2d8c10";
  struct Case {
    const char* name;
    std::string resume_engine;
    bool resumed;
  };
  const Case cases[] = {
      {"its own engine continues it", "codex", true},
      {"another engine's session starts afresh", "claude_code", false},
  };
  int id = 1;
  for (const auto& c : cases) {
    clis->scenario(scenarios.at("codex-happy").at("scenario"));
    clis->clear_invocations();
    Json req = request("run-resume", project.string(), "allow");
    req.erase("api_keys");
    req["engine"] = "codex";
    req["provider_override"] = "openai-codex";
    req["resume"] = {{"engine", c.resume_engine}, {"session_id", session}, {"message", "And the tests folder?"}};
    const auto lines = send_lines({run_line(id, req)});
    const Json* reply = reply_of(lines, id++);
    ASSERT_TRUE(reply && reply->contains("ok")) << c.name << ": " << (reply ? reply->dump() : "no reply");
    const Json& result = reply->at("ok");
    EXPECT_EQ(result.at("stop_reason"), "completed") << c.name << ": " << result.dump();
    EXPECT_EQ(result.at("final_answer"), c.resumed ? "Listed: And the tests folder?" : "Listed: Write a hello note.")
        << c.name;
    ASSERT_TRUE(result.at("native").is_object()) << c.name << ": " << result.dump();
    EXPECT_EQ(result.at("native").at("session_id") == session, c.resumed) << c.name << ": " << result.dump();
    // The program was told to resume exactly when the session was its own.
    bool asked_to_resume = false;
    for (const auto& run : clis->invocations())
      if (run.program == "codex")
        for (std::size_t i = 0; i + 1 < run.argv.size(); ++i)
          asked_to_resume = asked_to_resume || (run.argv[i] == "resume" && run.argv[i + 1] == session);
    EXPECT_EQ(asked_to_resume, c.resumed) << c.name;
  }
}

}  // namespace
}  // namespace velmoria::agent
