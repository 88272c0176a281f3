// The own loop's run as the core assembles it: which tools a run gets and in what order, the
// blocks, the grounding stop before any turn, and the result completed after the loop.
#include <gtest/gtest.h>

// Cases and inputs name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <deque>
#include <fstream>
#include <set>
#include <map>
#include <mutex>
#include <thread>

#include "agent/assembly/run_core.h"
#include "telemetry/otel.h"
#include "telemetry/run_rollup.h"
#include "shell/sandbox/jail_spares.h"
#include "shell/sandbox/profile.h"
#include "support/app_home.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

// Replies in order; a task with its own queue (read from the prompt's "Task: " line) is answered
// from that queue, so sub-agents on their own threads each follow their own script.
class ScriptedModel final : public ModelDriver {
 public:
  std::deque<std::string> replies;
  std::map<std::string, std::deque<std::string>> by_task;
  std::vector<std::string> prompts;
  // Counted before the queue is looked at, so a call that ends in the "script ran out" error is
  // included. A count of zero therefore proves that the model was not asked at all.
  int calls = 0;
  // Runs before the lock is taken, so a slow callback on one thread does not hold up the calls of
  // other threads. For the same reason a callback that touches shared state has to guard it
  // itself.
  std::function<void()> thinking;  // what a call does before it answers
  Expected<ModelReply, std::string> complete(std::string_view, std::string_view user) override {
    if (thinking) thinking();
    // Sub-agents call in from their own threads. The lock covers the counter, the prompt list, the
    // queue lookup and the pop together, so each reply is handed out once and `prompts` lists the
    // calls in the order they got the lock.
    std::lock_guard lock(mutex_);
    ++calls;
    prompts.emplace_back(user);
    // Cuts the task out of the first prompt line: in "Task: Read a.md\n..." the newline is at
    // index 15, so 15 - 6 = 9 characters, "Read a.md", are taken. Without a newline the count is
    // huge and substr stops at the end of the prompt. A prompt without the prefix gives an empty
    // task.
    const std::string task(user.starts_with("Task: ") ? user.substr(6, user.find('\n') - 6) : std::string_view());
    auto own = by_task.find(task);
    // Has to be a reference, as the pop below must consume the stored queue. A task that has its
    // own queue stays on it even when it is empty; it does not fall back to `replies`.
    auto& queue = own == by_task.end() ? replies : own->second;
    // An exhausted script is a model failure, not a crash. The span test relies on this: with no
    // replies at all the run stops with model_error.
    if (queue.empty()) return std::unexpected(std::string("script ran out"));
    auto next = std::move(queue.front());
    queue.pop_front();
    return ModelReply{next, "m1", "p1", false, std::nullopt};
  }
  std::optional<std::uint64_t> context_budget_tokens() const override { return std::nullopt; }

 private:
  std::mutex mutex_;
};

// Keeps the policy the run announces and drops the action records. `policy` stays empty until
// set_run_policy is called, which lets a test tell a run that stopped early from one that got as
// far as its gate.
class PolicyLogger final : public ActionLogger {
 public:
  std::optional<AgentPolicy> policy;
  Expected<void, std::string> log(const ActionRecord&) override { return {}; }
  void set_run_policy(const AgentPolicy& p) override { policy = p; }
};

// Present so that the recall tool can be registered; a call to it gets an error. Tests that need
// an answer put their own recall factory in the input.
class NoRecall final : public RecallBackend {
 public:
  bool sources_only() const override { return false; }
  Expected<retrieval::RetrievalResponse, std::string> recall(std::string_view, std::optional<std::string_view>) const override {
    return std::unexpected(std::string("unused"));
  }
};
class NoSkills final : public SkillBackend {
 public:
  SkillLoadOutcome load(std::string_view) const override { return {}; }
};
// Only the scope matters here: a test can make it differ from the run's tenant and see the
// document tools disappear. Both read methods answer with an error.
class ScopedDocuments final : public DocumentBackend {
 public:
  explicit ScopedDocuments(std::string scope) : scope_(std::move(scope)) {}
  std::string scope_id() const override { return scope_; }
  Expected<documents::DocumentSearchPage, std::string> search(std::string_view, std::uint32_t) const override {
    return std::unexpected(std::string("unused"));
  }
  Expected<documents::DocumentPreview, std::string> preview(std::string_view, std::string_view) const override {
    return std::unexpected(std::string("unused"));
  }

 private:
  std::string scope_;
};
class NamedTool final : public Tool {
 public:
  explicit NamedTool(std::string name) : name_(std::move(name)) {}
  ToolSpec spec() const override { return {name_, "d", "{}", ToolRisk::ReadOnly, false}; }
  Expected<std::string, ToolError> run(const Json&, const ToolContext&) const override { return std::string(); }

 private:
  std::string name_;
};
// Sales tools bound to one tenant. The core offers them only when this tenant is the run's own, so
// World's "ws-a" instance gives a run on "ws-b" no crm tools.
class FakeSales final : public SalesTools {
 public:
  explicit FakeSales(std::string tenant) : tenant_(std::move(tenant)) {}
  std::string tenant_id() const override { return tenant_; }
  std::vector<ToolHandle> tools() const override {
    return {std::make_shared<NamedTool>("crm_read"), std::make_shared<NamedTool>("crm_deal_update")};
  }

 private:
  std::string tenant_;
};

// Owns all that a run borrows and records what it did. The input refers to the model in place, and
// its callbacks capture `this`, so a World must stay where it is and outlive both the input and
// the run.
struct World {
  testing::TempDir dir{"velmoria-run-core"};
  // Members are initialised in declaration order, and this one needs the directory's path, so
  // `dir` has to stay above it. The dereference takes for granted that the workspace could be
  // created.
  Workspace workspace = *Workspace::create(dir.path());
  ScriptedModel model;
  CollectingSink sink;
  PolicyLogger logger;
  std::vector<std::string> log_lines;
  // Left empty, the factory answers with the tenant it was asked for, so the scopes match. Set to
  // "ws-b" for a run on "ws-a", it yields a backend of the wrong scope.
  std::optional<std::string> documents_scope;  // the scope the document factory answers with
  int memory_reads = 0;
  std::shared_ptr<const CompanySourcesReader> recall_company;  // what the recall factory was given

  RunCoreInput input(const AgentRunRequest& request) {
    RunCoreInput in{.request = request,
                    .workspace = workspace,
                    .model = model,
                    .sink = sink,
                    .logger = logger,
                    .is_cancelled = [] { return false; },
                    .drain_steers = [] { return std::vector<std::string>{}; },
                    .consent = no_consent_channel,
                    .bash_runner = BashRunner::from_process()};
    in.bash_runner.jail.spares.reset();  // no jail is made ready for these runs' commands
    in.memory = MemoryGrounding{[](const std::string&) { return MemoryGrounding::Credential::not_required; },
                                [](const std::string&) { return true; },
                                [this](const std::string&, const std::string&, std::uint32_t) {
                                  ++memory_reads;
                                  return std::shared_ptr<MemoryReads>();
                                }};
    // Notes the company reader the core passed, null included, so a test can check which sources
    // recall was wired to without running a query.
    in.recall = [this](const std::string&, std::uint32_t, std::shared_ptr<const CompanySourcesReader> company) {
      recall_company = company;
      return std::make_shared<NoRecall>();
    };
    in.skills = [](const std::string&) { return std::make_shared<NoSkills>(); };
    // Answers with a block for whatever it is asked, so a registry without a skills block shows
    // the core's decision and not a lack of skills.
    in.skills_block = [](const std::string& tenant, const std::string& persona, const std::optional<std::string>&) {
      return std::optional<std::string>(tenant + "/" + persona);
    };
    in.documents = [this](const std::string& tenant) -> std::shared_ptr<const DocumentBackend> {
      return std::make_shared<ScopedDocuments>(documents_scope.value_or(tenant));
    };
    in.sales = std::make_shared<FakeSales>("ws-a");
    // Borrowed: every sub-agent ends before the run does.
    in.subagents = SubagentHandles{std::shared_ptr<ModelDriver>(std::shared_ptr<void>(), &model),
                                   std::shared_ptr<StepSink>(std::shared_ptr<void>(), &sink),
                                   std::shared_ptr<ActionLogger>(std::shared_ptr<void>(), &logger)};
    in.log = [this](std::string_view line) { log_lines.emplace_back(line); };
    return in;
  }
};

// Puts one space between names and none in front: {"glob", "grep"} gives "glob grep", an empty
// list gives "". Comparing the joined text checks both the members and their order.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

TEST(RunCore, ToolsFollowPersonaGrantAndTenant) {
  // These seven lead the registry in every case below, in this order, so a case only spells out
  // what follows them.
  const std::string defaults = "read_file write_file edit_file list_dir glob grep bash";
  struct Case {
    const char* name;
    std::optional<std::string> tenant;
    std::optional<std::string> persona;
    std::vector<std::string> grants;
    std::optional<std::string> documents_scope;
    std::string tools;  // after the defaults
    bool skills_block;
    // Empty means that the sub-agent toolset is not checked for this case, not that it is expected
    // to be empty.
    std::string spawn_toolset;
  };
  const std::vector<std::string> docs{"connector:local_documents"};
  // Read across the rows, the rules are: a tenant that is not blank brings recall and the two
  // skill tools; a valid persona adds the skills block; the document tools also need the grant, a
  // backend of the same scope and a tenant other than MASTER; the crm tools need the sales persona
  // on the sales tenant. Tenant and persona are trimmed, so " ws-a " and " sales " count, while
  // "Desk" is rejected for its capital.
  const Case cases[] = {
      {"no persona, no tenant", std::nullopt, std::nullopt, {}, std::nullopt, "spawn_agents", false, "read_file list_dir glob grep"},
      {"a blank tenant is none", "   ", "desk", docs, std::nullopt, "spawn_agents", false, "read_file list_dir glob grep"},
      {"no persona with a tenant", "ws-a", std::nullopt, docs, std::nullopt,
       "recall load_skill place_skill_files spawn_agents", false},
      {"a persona with the documents grant", " ws-a ", "desk", docs, std::nullopt,
       "recall search_documents read_document load_skill place_skill_files spawn_agents", true,
       "read_file list_dir glob grep search_documents read_document recall"},
      {"an upper-case persona is no persona", "ws-a", "Desk", docs, std::nullopt,
       "recall load_skill place_skill_files spawn_agents", false},
      {"no documents grant", "ws-a", "desk", {"mcp:files"}, std::nullopt,
       "recall load_skill place_skill_files spawn_agents", true},
      {"a backend for another scope", "ws-a", "desk", docs, "ws-b",
       "recall load_skill place_skill_files spawn_agents", true},
      {"the master scope", "MASTER", "desk", docs, std::nullopt, "recall load_skill place_skill_files spawn_agents",
       true},
      {"sales on its tenant", "ws-a", " sales ", {}, std::nullopt,
       "recall crm_read crm_deal_update load_skill place_skill_files spawn_agents", true},
      {"sales on another tenant", "ws-b", "sales", {}, std::nullopt,
       "recall load_skill place_skill_files spawn_agents", true},
  };
  for (const auto& c : cases) {
    // A new World for each case, so that log lines and the document scope of one case cannot leak
    // into the next.
    World world;
    world.documents_scope = c.documents_scope;
    AgentRunRequest request;
    request.recall_tenant_id = c.tenant;
    request.persona_slug = c.persona;
    request.granted_tool_keys = c.grants;
    request.max_steps = 5;
    const auto assembled = assemble_tools(world.input(request), 5);
    EXPECT_EQ(joined(assembled.registry.names()), defaults + " " + c.tools) << c.name;
    EXPECT_EQ(assembled.registry.skills_block.has_value(), c.skills_block) << c.name;
    // The sub-agents' list is no prefix of the run's: writing, editing, bash and the skill tools
    // are left out, and recall comes last instead of right after the defaults.
    if (!c.spawn_toolset.empty()) {
      std::vector<std::string> names;
      for (const auto& tool : assembled.subagent_toolset()) names.push_back(tool->spec().name);
      EXPECT_EQ(joined(names), c.spawn_toolset) << c.name;
    }
    // The shell tool was swapped for one that carries the run's cancel flag.
    EXPECT_NE(assembled.registry.get("bash"), ToolRegistry::default_set().get("bash")) << c.name;
    EXPECT_TRUE(world.log_lines.empty()) << c.name;
  }
}

TEST(RunCore, OperatingRulesFollowTheRequest) {
  for (auto mode : {router::OperatingRulesMode::On, router::OperatingRulesMode::Off}) {
    World world;
    AgentRunRequest request;
    request.operating_rules = mode;
    const auto assembled = assemble_tools(world.input(request), 24);
    // One comparison covers both modes: the block must be there for On and absent for Off.
    EXPECT_EQ(assembled.registry.operating_rules_block.has_value(), mode == router::OperatingRulesMode::On);
  }
}

TEST(RunCore, CompanyRouteWithoutItsSourcesStopsBeforeAnyTurn) {
  World world;
  AgentRunRequest request;
  request.task = "Summarise the plan.";
  request.recall_tenant_id = "ws-a";
  // The subscription flag and the provider override below put the run on the company route. The
  // input carries no company sources, so there is nothing to ground the answer on and the run has
  // to stop instead of answering ungrounded.
  request.company_subscription = true;
  request.provider_override = "claude-max";
  const auto result = agent_run_core(world.input(request));
  EXPECT_EQ(result.stop_reason, StopReason::source_error);
  EXPECT_FALSE(result.grounded_tenant_id);
  EXPECT_EQ(world.model.calls, 0);
  EXPECT_FALSE(world.logger.policy);  // the run never reached its gate
}

TEST(RunCore, RunCompletesWithItsChangesAndNarrowedPolicy) {
  World world;
  // Two turns: the first reply asks for a tool, the second ends the run. With a third model call
  // the script would run out and the stop reason would no longer be `completed`.
  world.model.replies = {
      R"({"action":{"tool":"write_file","input":{"path":"a.md","content":"one"}}})",
      R"({"final":"done"})",
  };
  AgentRunRequest request;
  request.run_id = "r1";
  request.task = "Write a.";
  // The first field is the write capability, the second exec. Both start as allow, so the
  // difference in the logged policy below comes from the core alone.
  request.policy = {CapabilityMode::allow, CapabilityMode::allow};
  request.max_steps = 5;
  const auto result = agent_run_core(world.input(request));
  EXPECT_EQ(result.stop_reason, StopReason::completed);
  EXPECT_EQ(result.final_answer, "done");
  ASSERT_EQ(result.file_changes.size(), 1u);
  EXPECT_EQ(result.file_changes[0].path, "a.md");
  EXPECT_TRUE(world.workspace.changes().empty());  // taken off the workspace into the result
  EXPECT_EQ(testing::file_text(world.dir.path() / "a.md"), "one");
  // Without a kernel jail blanket command authority becomes per-command consent.
  ASSERT_TRUE(world.logger.policy);
  // Writing keeps its allow, as only commands depend on the jail; this is also why the write above
  // went through with no consent channel.
  EXPECT_EQ(world.logger.policy->write, CapabilityMode::allow);
  EXPECT_EQ(world.logger.policy->exec, CapabilityMode::ask);
  EXPECT_FALSE(result.grounded_tenant_id);
}

// A run that may run commands in the kernel jail asks for a jail for its workspace as it starts, and
// its first command, after the first model call, runs in it; a run that may not asks for none.
TEST(RunCore, ARunThatMayRunCommandsHasAJailReadyForItsFirst) {
  if (!shell::jail_available()) GTEST_SKIP() << "no bubblewrap jail on this machine";
  using namespace std::chrono_literals;
  // Announces the question if the caller gave a callback, then allows that single command. The
  // check matters, as calling an empty std::function throws.
  const auto allow_once = [](const ConsentRequest&, const std::function<void()>& announce) {
    if (announce) announce();
    return std::optional<ConsentAnswer>(ConsentAnswer::allow_once);
  };
  struct Case {
    const char* name;
    CapabilityMode exec;
    bool kernel_jail;
    ConsentChannel consent;
    bool ready;  // a jail is made ready, and the command runs in it
  };
  // The last two rows fail to run the command for different reasons. With commands off, the
  // willing consent channel makes no difference. Without a kernel jail, allow is narrowed to ask,
  // and the channel there has nobody to answer. In both the refusal goes back to the model, whose
  // second reply still completes the run.
  const Case cases[] = {
      {"commands allowed", CapabilityMode::allow, true, no_consent_channel, true},
      {"commands asked about", CapabilityMode::ask, true, allow_once, true},
      {"commands off", CapabilityMode::off, true, allow_once, false},
      {"no kernel jail", CapabilityMode::allow, false, no_consent_channel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    const Context context{testing::home_environment(world.dir.path() / "home"), std::make_shared<SystemClock>()};
    auto spares = std::make_shared<shell::JailSpares>();
    // The first model call takes as long as the jail takes to be made (10 s at most); the others none.
    world.model.thinking = [&, first = true]() mutable {
      // Ends as soon as one spare jail is waiting. Without this pause the scripted model would
      // answer at once and the command could come before its jail was made, so the handed-over
      // count below would depend on timing. Cases that expect no jail skip the loop.
      for (int i = 0; c.ready && first && i < 1000 && spares->waiting_pids().empty(); ++i) std::this_thread::sleep_for(10ms);
      first = false;
    };
    world.model.replies = {R"({"action":{"tool":"bash","input":{"cmd":"echo ran > ran.txt"}}})", R"({"final":"done"})"};
    AgentRunRequest request;
    request.task = "Run it.";
    request.policy = {CapabilityMode::allow, c.exec};
    request.max_steps = 5;
    auto in = world.input(request);
    in.kernel_jail = c.kernel_jail;
    in.consent = c.consent;
    // Replaces the whole runner that input() prepared, so the spares have to be set after this
    // line; set earlier, they would be lost with the old runner.
    in.bash_runner = BashRunner{shell::AgentJail::from(context, "/usr/bin:/bin"), context};
    in.bash_runner.jail.spares = spares;
    const auto result = agent_run_core(std::move(in));
    EXPECT_EQ(result.stop_reason, StopReason::completed) << result.stop_detail.value_or("");
    // The command wrote to a relative path, so finding the file in the workspace shows both that
    // it ran and that it ran in that directory.
    EXPECT_EQ(std::filesystem::exists(world.dir.path() / "ran.txt"), c.ready);
    // One means that the command took the jail made in advance and did not have to wait for a new
    // one.
    EXPECT_EQ(spares->handed_over(), c.ready ? 1u : 0u) << "the first command's jail";
    // A jail is made in the background and might turn up only after the run has ended, so the
    // check that none exists waits a little first.
    if (!c.ready) {
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(spares->waiting_pids().empty()) << "a jail was made for a run that runs no command";
    }
  }
}

// A tool-server backend that answers every call with the server and tool it reached.
class EchoServers final : public McpCallBackend {
 public:
  mutable std::mutex mutex;
  mutable std::vector<std::string> calls;
  Expected<McpCallOutput, std::string> call(const std::string& server_id, const std::string& tool,
                                            const Json& input) const override {
    std::lock_guard lock(mutex);
    calls.push_back(server_id + "/" + tool + " " + input.dump());
    return McpCallOutput{"answered by " + server_id + "/" + tool, false};
  }
  std::shared_ptr<StagedDrafts> staged() const override { return nullptr; }
};

// The id and the name have different uses: grants and tool names go by the server's name, while
// calls to the backend carry its id. Each tool gets the same minimal object schema.
mcp_host::RegisteredServerTools server(std::string id, std::string name, std::vector<std::string> tools) {
  mcp_host::RegisteredServerTools out{std::move(id), std::move(name), {}, true};
  for (auto& tool : tools) out.tools.push_back({std::move(tool), "d", Json{{"type", "object"}}});
  return out;
}

TEST(RunCore, ToolServerToolsFollowPersonaGrantsAndNeverShareAName) {
  // Chosen to collide. Characters such as space, dash and dot become underscores in tool names, so
  // the first three servers share the prefix mcp__My_Tools and their get-issue tools want the same
  // name. The ids s-2 and s.2 also both become s_2, so adding the id is not enough to tell those
  // two apart.
  const std::vector<mcp_host::RegisteredServerTools> servers{
      server("s-1", "My Tools", {"get-issue", "list"}),
      server("s-2", "My-Tools", {"get-issue"}),
      server("s.2", "My.Tools", {"get-issue"}),
      server("s-4", "notes", {"read"}),
  };
  struct Case {
    const char* name;
    std::optional<std::string> persona;
    std::vector<std::string> grants;
    std::string tools;  // between the defaults and spawn_agents
    std::vector<std::string> lines;
  };
  // In the last row s-1 comes first and keeps the plain name. The tool of s-2 gets the suffix
  // __s_2; the one of s.2 would get the same, so a counter makes it __s_2__2. `list` is unique and
  // stays as it is. In the row before, the grants name notes first, yet the tools follow the order
  // of the server list.
  const Case cases[] = {
      {"no persona", std::nullopt, {"mcp:My Tools", "mcp:notes"}, "", {}},
      {"an invalid persona", "Desk", {"mcp:My Tools"}, "", {}},
      {"no grants", "desk", {}, "", {}},
      {"a bare prefix and a blank name are no grants", "desk", {"mcp:", "mcp:  "}, "", {}},
      {"a space after the colon names another server", "desk", {"mcp: notes"}, "", {}},
      {"one server granted", "desk", {"mcp:notes"}, "mcp__notes__read", {}},
      {"servers keep the host's order", "desk", {"mcp:notes", "mcp:My Tools"},
       "mcp__My_Tools__get_issue mcp__My_Tools__list mcp__notes__read", {}},
      {"colliding names get the server id, then a counter", "desk", {"mcp:My Tools", "mcp:My-Tools", "mcp:My.Tools"},
       "mcp__My_Tools__get_issue mcp__My_Tools__list mcp__My_Tools__get_issue__s_2 mcp__My_Tools__get_issue__s_2__2",
       {"[mcp] tool namespace collision (VMA-2397): `mcp__My_Tools__get_issue` from server `My-Tools` (id s-2) was "
        "already taken; the tool is reachable as `mcp__My_Tools__get_issue__s_2`",
        "[mcp] tool namespace collision (VMA-2397): `mcp__My_Tools__get_issue` from server `My.Tools` (id s.2) was "
        "already taken; the tool is reachable as `mcp__My_Tools__get_issue__s_2__2`"}},
  };
  for (const auto& c : cases) {
    World world;
    AgentRunRequest request;
    request.persona_slug = c.persona;
    request.granted_tool_keys = c.grants;
    auto in = world.input(request);
    in.tool_servers = servers;
    in.tool_backend = std::make_shared<EchoServers>();
    const auto assembled = assemble_tools(in, 5);
    auto names = assembled.registry.names();
    // Seven defaults and spawn_agents make eight. This has to be an ASSERT, because the iterator
    // arithmetic below would form an invalid range from a shorter list.
    ASSERT_GE(names.size(), 8u) << c.name;
    EXPECT_EQ(names.back(), "spawn_agents") << c.name;
    // The braces build a vector from the iterator range that leaves out the seven defaults and the
    // final spawn_agents. With exactly eight names the range is empty and the text is "", as the
    // rows without a valid grant expect.
    EXPECT_EQ(joined({names.begin() + 7, names.end() - 1}), c.tools) << c.name;
    EXPECT_EQ(world.log_lines, c.lines) << c.name;
  }
}

TEST(RunCore, RunCallsAToolServerToolThroughTheBackend) {
  World world;
  world.model.replies = {
      R"({"action":{"tool":"mcp__notes__read","input":{"id":"n1"}}})",
      R"({"final":"read it"})",
  };
  AgentRunRequest request;
  request.task = "Read note n1.";
  request.persona_slug = "desk";
  request.granted_tool_keys = {"mcp:notes"};
  request.policy = {CapabilityMode::off, CapabilityMode::allow};
  auto in = world.input(request);
  in.kernel_jail = true;
  in.tool_servers = {server("s-4", "notes", {"read"})};
  // A tool-server call is asked about first; the member allows it once.
  int asked = 0;
  in.consent = [&asked](const ConsentRequest&, const std::function<void()>& announce) {
    ++asked;
    if (announce) announce();
    return std::optional<ConsentAnswer>(ConsentAnswer::allow_once);
  };
  // Kept in a variable of its own type, since the input is moved into the run and the recorded
  // calls are read afterwards.
  auto backend = std::make_shared<EchoServers>();
  in.tool_backend = backend;
  const auto result = agent_run_core(std::move(in));
  EXPECT_EQ(result.stop_reason, StopReason::completed);
  EXPECT_EQ(asked, 1);
  // The model used the name mcp__notes__read; the backend must see the server's id and the tool's
  // own name, once, with the input unchanged.
  EXPECT_EQ(backend->calls, std::vector<std::string>{R"(s-4/read {"id":"n1"})"});
  ASSERT_EQ(world.model.prompts.size(), 2u);
  // The first prompt was built before the call, so the tool's answer can only reach the model in
  // the second.
  EXPECT_NE(world.model.prompts[1].find("answered by s-4/read"), std::string::npos) << world.model.prompts[1];
}

// The run fans two questions out to read-only sub-agents; each reads its own file on its own
// thread, and the parent gets both reports back.
TEST(RunCore, SpawnAgentsFansOutReadOnlySubAgents) {
  World world;
  std::ofstream(world.dir.path() / "a.md") << "alpha-text";
  std::ofstream(world.dir.path() / "b.md") << "beta-text";
  // The parent's task has no queue of its own, so it is served from here. The two strings in
  // `tasks` must match the keys of by_task below exactly, or a sub-agent would eat the parent's
  // replies.
  world.model.replies = {
      R"({"action":{"tool":"spawn_agents","input":{"tasks":["Read a.md","Read b.md"]}}})",
      R"({"final":"compared"})",
  };
  world.model.by_task["Read a.md"] = {R"({"action":{"tool":"read_file","input":{"path":"a.md"}}})",
                                      R"({"final":"a says alpha-text"})"};
  // This sub-agent tries to write first. The refusal costs it a turn but does not end it, so it
  // goes on to read the file, which is why it needs three replies where the other needs two.
  world.model.by_task["Read b.md"] = {R"({"action":{"tool":"write_file","input":{"path":"b.md","content":"x"}}})",
                                      R"({"action":{"tool":"read_file","input":{"path":"b.md"}}})",
                                      R"({"final":"b says beta-text"})"};
  AgentRunRequest request;
  request.task = "Compare the notes.";
  request.policy = {CapabilityMode::allow, CapabilityMode::allow};
  // The whole tree draws on this limit: 2 calls by the parent, 2 and 3 by the sub-agents make 7,
  // so the limit of 10 does not cut the run short.
  request.max_steps = 10;
  auto in = world.input(request);
  in.kernel_jail = true;
  const auto result = agent_run_core(std::move(in));
  EXPECT_EQ(result.stop_reason, StopReason::completed) << result.stop_detail.value_or("");
  EXPECT_EQ(result.final_answer, "compared");
  // The sub-agent's write was refused: the file is as it was and the run changed nothing.
  EXPECT_EQ(testing::file_text(world.dir.path() / "b.md"), "beta-text");
  EXPECT_TRUE(result.file_changes.empty());
  // Parent two turns, sub-agents two and three.
  ASSERT_EQ(world.model.prompts.size(), 7u);
  // The sub-agents' prompts may interleave in any order, but the parent's second call waits for
  // both reports, so the last prompt is certain to be the parent's.
  const std::string& last = world.model.prompts.back();
  EXPECT_NE(last.find("a says alpha-text"), std::string::npos) << last;
  EXPECT_NE(last.find("b says beta-text"), std::string::npos) << last;
  // A set, because the steps of two threads arrive in no fixed order and an index may occur more
  // than once. Indexes count the tasks from zero.
  std::set<std::uint64_t> children;
  for (const auto& step : world.sink.steps())
    if (const auto* sub = std::get_if<steps::Subagent>(&step)) children.insert(sub->index);
  EXPECT_EQ(children, (std::set<std::uint64_t>{0, 1}));
}

// A run tree never spends more model calls than the run's step limit.
TEST(RunCore, SubAgentsDrawFromTheRunsStepLimit) {
  World world;
  world.model.replies = {
      R"({"action":{"tool":"spawn_agents","input":{"tasks":["Look 1","Look 2","Look 3"]}}})",
      R"({"final":"done"})",
  };
  // Eight replies for each sub-agent, far more than it may use, so it is the shared limit and not
  // the script that stops it. The doubled braces are fmt's escape for single ones: i = 0 asks for
  // the pattern *.n0.
  for (const char* task : {"Look 1", "Look 2", "Look 3"})
    for (int i = 0; i < 8; ++i)
      world.model.by_task[task].push_back(fmt::format(R"({{"action":{{"tool":"glob","input":{{"pattern":"*.n{}"}}}}}})", i));
  AgentRunRequest request;
  request.task = "Survey the folder.";
  request.policy = {CapabilityMode::off, CapabilityMode::allow};
  request.max_steps = 4;
  auto in = world.input(request);
  in.kernel_jail = true;
  const auto result = agent_run_core(std::move(in));
  // Budget 4: the fan-out takes one, three children one each; no child gets a second call.
  int child_calls = 0;
  // The parent's prompt starts with "Task: Survey", so this prefix picks out the sub-agents' calls
  // only.
  for (const auto& prompt : world.model.prompts)
    if (prompt.starts_with("Task: Look ")) ++child_calls;
  EXPECT_EQ(child_calls, 3);
  EXPECT_EQ(result.final_answer, "done");
}

// On the company route recall reads the company sources (under the run's authorizer), never the
// member's own memory.
TEST(RunCore, RecallReadsTheRunsCompanySources) {
  World world;
  std::vector<std::string> queries;
  world.model.replies = {
      R"({"action":{"tool":"recall","input":{"query":"deal terms"}}})",
      R"({"final":"closes in May"})",
  };
  AgentRunRequest request;
  request.task = "When does the deal close?";
  request.recall_tenant_id = "ws-a";
  request.company_subscription = true;
  request.provider_override = "claude-max";
  auto in = world.input(request);
  // Tenant, authorizer and reader. The reader notes each query in the local list, which therefore
  // has to outlive the run, and answers under the tenant it was handed.
  in.company = CompanySources{
      "ws-a", router_invoke::RunAuthorizer([] { return std::optional<std::string>(); }),
      [&queries](const CompanySources& sources, const std::string& query, std::uint32_t,
                 const GroundingLease&) -> Expected<retrieval::RetrievalResponse, IpcError> {
        queries.push_back(query);
        retrieval::RetrievalResponse reply;
        reply.tenant_id = sources.tenant_id;
        reply.query = query;
        reply.answer = "The deal closes in May.";
        return reply;
      }};
  in.recall = [](const std::string& tenant, std::uint32_t sources, std::shared_ptr<const CompanySourcesReader> company) {
    return std::make_shared<RuntimeRecallBackend>(RecallAccess{Context::process(), nullptr, nullptr, nullptr}, tenant, sources, std::move(company));
  };
  const auto result = agent_run_core(std::move(in));
  EXPECT_EQ(result.stop_reason, StopReason::completed) << result.stop_detail.value_or("");
  // Looks for the tool's query among those received and does not compare the whole list, so that a
  // query made by another part of the run, such as grounding, does not fail the test.
  EXPECT_NE(std::ranges::find(queries, "deal terms"), queries.end()) << Json(queries).dump();
  ASSERT_EQ(world.model.prompts.size(), 2u);
  EXPECT_NE(world.model.prompts[1].find("The deal closes in May."), std::string::npos) << world.model.prompts[1];

  // Without company sources the factory gets none.
  World plain;
  assemble_tools(plain.input(request), 5);
  EXPECT_FALSE(plain.recall_company);
}

TEST(RunCore, StepLimitIsTheRequestsOrTwentyFour) {
  for (std::optional<std::uint32_t> limit : {std::optional<std::uint32_t>(2), std::optional<std::uint32_t>()}) {
    World world;
    // More replies than the default limit of 24, each with a different pattern. With fewer, the
    // script would run out first and the run would stop with model_error instead of max_steps.
    for (int i = 0; i < 30; ++i)
      world.model.replies.push_back(fmt::format(R"({{"action":{{"tool":"glob","input":{{"pattern":"*.n{}"}}}}}})", i));
    AgentRunRequest request;
    request.task = "Look around.";
    request.max_steps = limit;
    const auto result = agent_run_core(world.input(request));
    EXPECT_EQ(result.stop_reason, StopReason::max_steps);
    EXPECT_EQ(result.steps_taken, limit.value_or(24u));
  }
}

namespace otel = telemetry::otel;

// Collects finished spans for the tests. Both methods take the lock, and spans() returns a copy,
// so a test can walk the list while spans still arrive.
class RecordingExporter final : public otel::SpanExporter {
 public:
  void export_span(const otel::SpanData& span, const otel::Attributes&) override {
    std::lock_guard lock(mutex_);
    spans_.push_back(span);
  }
  std::vector<otel::SpanData> spans() {
    std::lock_guard lock(mutex_);
    return spans_;
  }

 private:
  std::mutex mutex_;
  std::vector<otel::SpanData> spans_;
};

// An absent key gives an empty optional, which compares unequal to any value. An EXPECT_EQ on a
// missing attribute thus fails as an ordinary mismatch.
std::optional<otel::AttributeValue> attribute(const otel::SpanData& span, std::string_view key) {
  for (const auto& a : span.attributes)
    if (a.key == key) return a.value;
  return std::nullopt;
}

// The run's span: its attributes from the request, its outcome recorded, OK whatever the stop.
TEST(RunCore, RunSpanCarriesTheRunsSettingsAndOutcome) {
  auto exporter = std::make_shared<RecordingExporter>();
  // The provider is shared by the whole process, so the runs below need no extra wiring to report
  // to this exporter, and it has to be taken out again at the end.
  otel::install_provider(std::make_shared<otel::TracerProvider>(
      Context::process(), otel::default_resource(), otel::Sampler{}, otel::SpanLimits{},
      std::vector<std::shared_ptr<otel::SpanExporter>>{exporter}));
  struct Case {
    std::optional<std::uint32_t> max_steps;
    std::optional<router::PresetCategory> category;
    router::ReasoningEffort effort;
    std::int64_t steps;
    std::string category_name;
    std::string effort_name;
  };
  // The second row leaves the limit and the category unset and shows what the span reports then:
  // 24 steps and "code".
  const Case cases[] = {
      {5, router::PresetCategory::CheapAndFast, router::ReasoningEffort::High, 5, "cheap-and-fast", "high"},
      {std::nullopt, std::nullopt, router::ReasoningEffort::Auto, 24, "code", "auto"},
  };
  for (const auto& c : cases) {
    World world;  // the model's script is empty: the run stops with a model error
    AgentRunRequest request;
    request.run_id = "span-run";
    request.task = "t";
    request.max_steps = c.max_steps;
    request.category = c.category;
    request.effort = c.effort;
    const auto result = agent_run_core(world.input(request));
    EXPECT_EQ(result.stop_reason, StopReason::model_error);
    const auto spans = exporter->spans();
    ASSERT_FALSE(spans.empty());
    // The exporter serves both cases, so its list grows; the newest entry belongs to the run that
    // has just ended. The ASSERT above keeps back() off an empty list.
    const auto& span = spans.back();
    EXPECT_EQ(span.name, "agent.run");
    EXPECT_EQ(span.status, otel::StatusCode::Ok);
    EXPECT_EQ(attribute(span, "velmoria.run.id"), otel::AttributeValue(std::string("span-run")));
    EXPECT_EQ(attribute(span, "agent.max_steps"), otel::AttributeValue(c.steps));
    EXPECT_EQ(attribute(span, "agent.category"), otel::AttributeValue(c.category_name));
    EXPECT_EQ(attribute(span, "agent.reasoning_effort"), otel::AttributeValue(c.effort_name));
    EXPECT_EQ(attribute(span, "agent.model"), otel::AttributeValue(std::string("auto")));
    EXPECT_EQ(attribute(span, "agent.search_width"), otel::AttributeValue(std::int64_t{6}));
    EXPECT_EQ(attribute(span, "velmoria.run.stop_reason"), otel::AttributeValue(std::string("model_error")));
    EXPECT_EQ(attribute(span, "velmoria.run.recall_count"), otel::AttributeValue(std::int64_t{0}));
    // The request names no tenant, and the attribute must then be absent, not present with an
    // empty text.
    EXPECT_FALSE(attribute(span, "velmoria.tenant_id"));
  }
  otel::install_provider(nullptr);
}

// The recalls the retrieval client counts on the run's thread reach the run's span.
TEST(RunCore, RunSpanCountsTheRunsRecalls) {
  class CountingRecall final : public RecallBackend {
   public:
    bool sources_only() const override { return false; }
    Expected<retrieval::RetrievalResponse, std::string> recall(std::string_view query,
                                                               std::optional<std::string_view>) const override {
      telemetry::add_run_recall();  // what the retrieval client does for every answer
      retrieval::RetrievalResponse reply;
      reply.tenant_id = "ws-a";
      reply.query = std::string(query);
      reply.answer = "noted";
      return reply;
    }
  };
  auto exporter = std::make_shared<RecordingExporter>();
  otel::install_provider(std::make_shared<otel::TracerProvider>(
      Context::process(), otel::default_resource(), otel::Sampler{}, otel::SpanLimits{},
      std::vector<std::shared_ptr<otel::SpanExporter>>{exporter}));
  World world;
  world.model.replies = {
      R"({"action":{"tool":"recall","input":{"query":"first"}}})",
      R"({"action":{"tool":"recall","input":{"query":"second"}}})",
      R"({"final":"done"})",
  };
  AgentRunRequest request;
  request.run_id = "recall-run";
  request.task = "Look it up.";
  request.recall_tenant_id = "ws-a";
  request.company_subscription = true;
  request.provider_override = "claude-max";
  auto in = world.input(request);
  // The company's sources ground the run; they answer without touching the tally.
  in.company = CompanySources{
      "ws-a", router_invoke::RunAuthorizer([] { return std::optional<std::string>(); }),
      [](const CompanySources& sources, const std::string& query, std::uint32_t,
         const GroundingLease&) -> Expected<retrieval::RetrievalResponse, IpcError> {
        retrieval::RetrievalResponse reply;
        reply.tenant_id = sources.tenant_id;
        reply.query = query;
        return reply;
      }};
  // Ignores the company reader it is given, so the recall tool reaches the counting backend while
  // grounding goes to the reader above. That keeps the two kinds of reads apart.
  in.recall = [](const std::string&, std::uint32_t, std::shared_ptr<const CompanySourcesReader>) {
    return std::make_shared<CountingRecall>();
  };
  const auto result = agent_run_core(std::move(in));
  EXPECT_EQ(result.stop_reason, StopReason::completed) << result.stop_detail.value_or("");
  // The span is copied out because the list in the loop is a temporary that ends with it. Other
  // spans may have been exported too, hence the search by name.
  std::optional<otel::SpanData> run;
  for (const auto& span : exporter->spans())
    if (span.name == "agent.run") run = span;
  ASSERT_TRUE(run);
  // Two recall calls by the model make 2. The reads that grounded the run went through the company
  // reader and must not add to it.
  EXPECT_EQ(attribute(*run, "velmoria.run.recall_count"), otel::AttributeValue(std::int64_t{2}));
  otel::install_provider(nullptr);
}

}  // namespace
}  // namespace velmoria::agent
