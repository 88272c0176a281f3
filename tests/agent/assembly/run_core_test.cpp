// The own loop's run as the core assembles it: which tools a run gets and in what order, the
// blocks, the grounding stop before any turn, and the result completed after the loop.
#include <gtest/gtest.h>
// Cases and inputs name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <deque>

#include "agent/assembly/run_core.h"
#include "telemetry/otel.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

class ScriptedModel final : public ModelDriver {
 public:
  std::deque<std::string> replies;
  int calls = 0;
  Expected<ModelReply, std::string> complete(std::string_view, std::string_view) override {
    ++calls;
    if (replies.empty()) return std::unexpected(std::string("script ran out"));
    auto next = std::move(replies.front());
    replies.pop_front();
    return ModelReply{next, "m1", "p1", false};
  }
  std::optional<std::uint64_t> context_budget_tokens() const override { return std::nullopt; }
};

class PolicyLogger final : public ActionLogger {
 public:
  std::optional<AgentPolicy> policy;
  Expected<void, std::string> log(const ActionRecord&) override { return {}; }
  void set_run_policy(const AgentPolicy& p) override { policy = p; }
};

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

struct World {
  testing::TempDir dir{"velmoria-run-core"};
  Workspace workspace = *Workspace::create(dir.path());
  ScriptedModel model;
  CollectingSink sink;
  PolicyLogger logger;
  std::vector<std::string> log_lines;
  std::optional<std::string> documents_scope;  // the scope the document factory answers with
  std::uint32_t spawn_budget = 0;
  std::string spawn_toolset;
  int memory_reads = 0;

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
    in.memory = MemoryGrounding{[](const std::string&) { return MemoryGrounding::Credential::not_required; },
                                [](const std::string&) { return true; },
                                [this](const std::string&, const std::string&, std::uint32_t) {
                                  ++memory_reads;
                                  return std::shared_ptr<MemoryReads>();
                                }};
    in.recall = [](const std::string&, std::uint32_t) { return std::make_shared<NoRecall>(); };
    in.skills = [](const std::string&) { return std::make_shared<NoSkills>(); };
    in.skills_block = [](const std::string& tenant, const std::string& persona, const std::optional<std::string>&) {
      return std::optional<std::string>(tenant + "/" + persona);
    };
    in.documents = [this](const std::string& tenant) -> std::shared_ptr<const DocumentBackend> {
      return std::make_shared<ScopedDocuments>(documents_scope.value_or(tenant));
    };
    in.sales = std::make_shared<FakeSales>("ws-a");
    in.spawn = [this](std::shared_ptr<SpawnBudget> budget, std::function<std::vector<ToolHandle>()> toolset) {
      spawn_budget = budget->remaining;
      std::string names;
      for (const auto& tool : toolset()) names += (names.empty() ? "" : " ") + tool->spec().name;
      spawn_toolset = names;
      return std::make_shared<NamedTool>("spawn_agents");
    };
    in.log = [this](std::string_view line) { log_lines.emplace_back(line); };
    return in;
  }
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

TEST(RunCore, ToolsFollowPersonaGrantAndTenant) {
  const std::string defaults = "read_file write_file edit_file list_dir glob grep bash";
  struct Case {
    const char* name;
    std::optional<std::string> tenant;
    std::optional<std::string> persona;
    std::vector<std::string> grants;
    std::optional<std::string> documents_scope;
    std::string tools;  // after the defaults
    bool skills_block;
    std::string spawn_toolset;
  };
  const std::vector<std::string> docs{"connector:local_documents"};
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
    EXPECT_EQ(world.spawn_budget, 5u) << c.name;
    if (!c.spawn_toolset.empty()) {
      EXPECT_EQ(world.spawn_toolset, c.spawn_toolset) << c.name;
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
    EXPECT_EQ(assembled.registry.operating_rules_block.has_value(), mode == router::OperatingRulesMode::On);
  }
}

TEST(RunCore, CompanyRouteWithoutItsSourcesStopsBeforeAnyTurn) {
  World world;
  AgentRunRequest request;
  request.task = "Summarise the plan.";
  request.recall_tenant_id = "ws-a";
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
  world.model.replies = {
      R"({"action":{"tool":"write_file","input":{"path":"a.md","content":"one"}}})",
      R"({"final":"done"})",
  };
  AgentRunRequest request;
  request.run_id = "r1";
  request.task = "Write a.";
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
  EXPECT_EQ(world.logger.policy->write, CapabilityMode::allow);
  EXPECT_EQ(world.logger.policy->exec, CapabilityMode::ask);
  EXPECT_FALSE(result.grounded_tenant_id);
}

TEST(RunCore, StepLimitIsTheRequestsOrTwentyFour) {
  for (std::optional<std::uint32_t> limit : {std::optional<std::uint32_t>(2), std::optional<std::uint32_t>()}) {
    World world;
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

std::optional<otel::AttributeValue> attribute(const otel::SpanData& span, std::string_view key) {
  for (const auto& a : span.attributes)
    if (a.key == key) return a.value;
  return std::nullopt;
}

// The run's span: its attributes from the request, its outcome recorded, OK whatever the stop.
TEST(RunCore, RunSpanCarriesTheRunsSettingsAndOutcome) {
  auto exporter = std::make_shared<RecordingExporter>();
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
    EXPECT_FALSE(attribute(span, "velmoria.tenant_id"));
  }
  otel::install_provider(nullptr);
}

}  // namespace
}  // namespace velmoria::agent
