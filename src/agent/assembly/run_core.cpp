/*
 * Assembles what one agent run needs and then drives it. assemble_tools fills a tool registry from
 * the request's grants and the backends the input supplies; agent_run_core then grounds the run,
 * seeds its history, settles the policy, runs the loop and puts the totals on a trace span. Both
 * take the tenant from resolve_recall_tenant, so tools and grounding agree on the scope. A missing
 * tenant, persona or backend leaves the tools that need it out and does not fail the run.
 * Grounding can end the run before the loop starts.
 */
#include "agent/assembly/run_core.h"

#include <fmt/format.h>

#include <set>

#include "agent/loop/operating_rules.h"
#include "agent/loop/seed.h"
#include "agent_grants/grant_store.h"
#include "auth/scope_ids.h"
#include "router/controls.h"
#include "telemetry/otel.h"
#include "telemetry/run_rollup.h"

namespace velmoria::agent {

namespace {

namespace otel = telemetry::otel;

// Returns a view into the caller's text, so the result must not outlive it.
std::string_view trim_ws(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A value that is not in the enum's table gives an empty string.
template <class E>
std::string wire_name(E value) {
  for (const auto& v : EnumTraits<E>::variants)
    if (v.value == value) return std::string(v.name);
  return {};
}

// Folds only A to Z, so "Master" equals "master", while bytes outside ASCII must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::completed: return "completed";
    case StopReason::max_steps: return "max_steps";
    case StopReason::model_error: return "model_error";
    case StopReason::source_error: return "source_error";
    case StopReason::cancelled: return "cancelled";
    case StopReason::stuck: return "stuck";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
  // warn when a new reason has no name.
  return "completed";
}

// The cast keeps the comparison unsigned. Anything above INT64_MAX is held there instead of
// turning negative.
std::int64_t saturating(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

// Every "mcp:" grant whose remainder, trimmed, is not blank, kept whole as written.
std::set<std::string, std::less<>> tool_server_grants(const std::vector<std::string>& keys) {
  std::set<std::string, std::less<>> grants;
  // "mcp:" followed only by blanks is skipped, as it names no server. Duplicate keys collapse in
  // the set.
  for (const auto& key : keys)
    if (key.starts_with("mcp:") && !trim_ws(std::string_view(key).substr(4)).empty()) grants.insert(key);
  return grants;
}

// The granted servers' tools, each under a name no earlier tool has: a taken name gets the server's
// id appended, then a counter.
void push_tool_server_tools(ToolRegistry& registry, const RunCoreInput& input,
                            const std::function<void(std::string_view)>& log) {
  const auto grants = tool_server_grants(input.request.granted_tool_keys);
  if (grants.empty() || !input.tool_backend) return;
  // Starts with the names already in the registry, so a server's tool can't take the name of a
  // tool pushed before this call.
  std::set<std::string, std::less<>> taken;
  for (const auto& name : registry.names()) taken.insert(name);
  for (const auto& server : input.tool_servers) {
    // The match is exact, case included: server "files" needs the grant "mcp:files".
    if (!grants.contains("mcp:" + server.name)) continue;
    for (const auto& def : server.tools) {
      McpTool::Definition definition{server.name, server.server_id, def.name, def.description,
                                     def.input_schema.dump(), std::nullopt};
      // A throwaway tool works out the name the agent would see, since clashes have to be judged
      // on that name and not on def.name.
      const std::string name = McpTool(definition, input.tool_backend).agent_facing_name();
      if (taken.contains(name)) {
        const std::string first = name + "__" + mcp_tool::sanitize(server.server_id);
        std::string candidate = first;
        // If "x" is taken and the server id sanitizes to "s1", the candidates are "x__s1", then
        // "x__s1__2", then "x__s1__3".
        for (std::uint64_t n = 2; taken.contains(candidate); ++n) candidate = fmt::format("{}__{}", first, n);
        log(fmt::format(fmt::runtime(kToolNameCollisionLine), name, server.name, server.server_id, candidate));
        definition.override_name = candidate;
      }
      auto tool = std::make_shared<McpTool>(std::move(definition), input.tool_backend);
      // Recorded before the handle is moved into the registry, so later tools, from this server or
      // another, see the name as taken.
      taken.insert(tool->agent_facing_name());
      registry.push(std::move(tool));
    }
  }
}

}  // namespace

// A blank tenant counts as none, so callers need only test whether the optional is set.
std::optional<std::string> resolve_recall_tenant(const AgentRunRequest& request) {
  if (!request.recall_tenant_id) return std::nullopt;
  const auto trimmed = trim_ws(*request.recall_tenant_id);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A slug is trimmed and then accepted whole or refused, never repaired: " sales-2 " gives
// "sales-2", while "Sales" gives nothing. The limit is 64 bytes after trimming.
std::optional<std::string> valid_persona(const std::optional<std::string>& slug) {
  if (!slug) return std::nullopt;
  const auto trimmed = trim_ws(*slug);
  if (trimmed.empty() || trimmed.size() > 64) return std::nullopt;
  for (char c : trimmed)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  return std::string(trimmed);
}

namespace {

// Adapts CompanySources to the reader interface. It holds its own CompanySources, and a failed
// read comes back as display text only.
class CompanyReader final : public CompanySourcesReader {
 public:
  explicit CompanyReader(CompanySources sources) : sources_(std::move(sources)) {}
  std::string tenant_id() const override { return sources_.tenant_id; }
  Expected<retrieval::RetrievalResponse, std::string> read_under(std::string_view query,
                                                                  std::uint32_t sources) const override {
    auto reply = sources_.read_under(std::string(query), sources, GroundingLease{});
    if (!reply) return std::unexpected(reply.error().display());
    return std::move(*reply);
  }

 private:
  CompanySources sources_;
};

}  // namespace

std::shared_ptr<const CompanySourcesReader> company_sources_reader(CompanySources sources) {
  return std::make_shared<CompanyReader>(std::move(sources));
}

// The order matters: server tools are named against what is already registered, and the subagents'
// factory needs the recall and document backends settled first. step_limit serves only as the
// subagents' call budget.
AssembledTools assemble_tools(const RunCoreInput& input, std::uint32_t step_limit) {
  const AgentRunRequest& request = input.request;
  const auto log = input.log ? input.log : std::function<void(std::string_view)>(grants::log_to_stderr_and_app_log);
  const auto tenant = resolve_recall_tenant(request);
  const auto persona = valid_persona(request.persona_slug);
  const std::uint32_t sources = router::citation_limit(request.search_width);

  AssembledTools out{ToolRegistry::default_set(), nullptr, nullptr};
  // A reference into the value being returned, so every push below lands in the caller's registry.
  ToolRegistry& registry = out.registry;

  std::shared_ptr<const RecallBackend> recall;
  if (tenant && input.recall)
    recall = input.recall(*tenant, sources, input.company ? company_sources_reader(*input.company) : nullptr);
  // Null when there is no tenant, no factory, or the factory gave nothing; the run then has no
  // recall tool.
  if (recall) registry.push(std::make_shared<Recall>(recall));

  if (persona) push_tool_server_tools(registry, input, log);

  const bool documents_granted =
      std::ranges::find(request.granted_tool_keys, std::string_view("connector:local_documents")) !=
      request.granted_tool_keys.end();
  // Documents need a persona, the exact grant, a factory and a valid tenant other than "master" in
  // any letter case.
  if (persona && documents_granted && tenant && input.documents && auth::valid_scope_id(*tenant) &&
      !equals_ignoring_ascii_case(*tenant, "master")) {
    auto backend = input.documents(*tenant);
    // The backend must report the very scope that was asked for; otherwise neither document tool
    // is added.
    if (backend && backend->scope_id() == *tenant) {
      registry.push(std::make_shared<SearchDocuments>(backend));
      registry.push(std::make_shared<ReadDocument>(backend));
      out.documents = std::move(backend);
    }
  }

  // Tests the trimmed slug directly, and the sales backend must belong to this run's tenant.
  if (input.sales && request.persona_slug && trim_ws(*request.persona_slug) == "sales" && tenant &&
      input.sales->tenant_id() == *tenant) {
    for (auto& tool : input.sales->tools()) registry.push(std::move(tool));
  }

  // The run's Stop must reach a command already running.
  if (!registry.replace("bash", std::make_shared<Bash>(input.bash_runner, input.is_cancelled))) log(kNoBashLine);

  if (tenant && input.skills) {
    if (auto skills = input.skills(*tenant)) {
      registry.push(std::make_shared<LoadSkill>(skills));
      registry.push(std::make_shared<PlaceSkillFiles>(skills));
    }
  }
  if (persona && tenant && input.skills_block)
    registry.skills_block = input.skills_block(*tenant, *persona, request.skill_mushroom_slug);

  if (auto rules = operating_rules_block(request.operating_rules)) registry.operating_rules_block = rules->block;
  registry.carries_client_read = request.carries_client_read;

  // Captures shared pointers by value, so the factory stays usable after this function returns. It
  // must follow the documents block, or it would capture a null backend.
  out.subagent_toolset = [documents = out.documents, recall]() {
    const ToolRegistry base = ToolRegistry::default_set();
    std::vector<ToolHandle> tools;
    // Subagents get just these four default tools, plus documents and recall when the run has
    // them; bash and SpawnAgents are not passed on.
    for (std::string_view name : {"read_file", "list_dir", "glob", "grep"})
      if (auto tool = base.get(name)) tools.push_back(tool);
    if (documents) {
      tools.push_back(std::make_shared<SearchDocuments>(documents));
      tools.push_back(std::make_shared<ReadDocument>(documents));
    }
    if (recall) tools.push_back(std::make_shared<Recall>(recall));
    return tools;
  };
  if (input.subagents)
    registry.push(std::make_shared<SpawnAgents>(*input.subagents, input.is_cancelled,
                                                std::make_shared<CallBudget>(step_limit), out.subagent_toolset));
  return out;
}

// request refers into the by-value input, so input must stay in place until the end.
AgentRunResult agent_run_core(RunCoreInput input) {
  const AgentRunRequest& request = input.request;
  const auto tenant = resolve_recall_tenant(request);
  // Only an absent max_steps takes the default; an explicit 0 is passed on as 0.
  const std::uint32_t step_limit = request.max_steps.value_or(kDefaultMaxSteps);

  AssembledTools tools = assemble_tools(input, step_limit);

  auto grounding = pre_turn_grounding(request, tenant, input.company, input.sink, input.memory, nullptr,
                                      input.clock ? *input.clock : Context::process().clock());
  // Grounding yields either a finished result or an optional entry. A finished result returns
  // here, before any jail is prepared or span started.
  if (auto* stop = std::get_if<AgentRunResult>(&grounding)) return std::move(*stop);

  Scratchpad seed = run_seed(request.prior_history);
  // The grounding entry goes after the prior history, and the context is applied to both.
  if (auto& entry = std::get<std::optional<ScratchpadEntry>>(grounding)) seed.push_back(std::move(*entry));
  seed = with_context_seed(std::move(seed), request.context);

  const auto log = input.log ? input.log : std::function<void(std::string_view)>(grants::log_to_stderr_and_app_log);
  // The logger, the gate and the jail test below use this resulting policy, not the modes the
  // request asked for.
  const AgentPolicy policy = policy_for_platform(request.policy.write, request.policy.exec, input.kernel_jail, log);
  input.logger.set_run_policy(policy);
  const TrustBoundaryGate gate{PolicyGate(policy)};
  // A run that may run commands gets jails made ready for its first ones, which come after the
  // first model call at least; unused, they end as any spare does.
  if (input.kernel_jail && policy.exec != CapabilityMode::off && tools.registry.get("bash"))
    shell::prepare_workspace_jail(input.workspace.root(), input.bash_runner.jail, input.bash_runner.context);

  const auto effort = router::cli_effort(request.effort);
  otel::Attributes attributes{
      {"velmoria.run.id", request.run_id},
      {"agent.model", wire_name(request.model)},
      {"agent.reasoning_effort", effort ? std::string(*effort) : std::string("auto")},
      {"agent.search_width", static_cast<std::int64_t>(router::citation_limit(request.search_width))},
      {"agent.max_steps", static_cast<std::int64_t>(step_limit)},
      {"agent.category", request.category ? wire_name(*request.category) : std::string("code")},
  };
  // Added before the span starts, so that the tenant also passes through redact_banned.
  if (tenant) attributes.push_back({"velmoria.tenant_id", *tenant});
  otel::Span span = otel::tracer().start_span("agent.run", otel::redact_banned(std::move(attributes)));

  // Declared outside the block because its totals are read after the counting scope has closed.
  telemetry::RunRollup rollup;
  AgentRunResult result;
  {
    const otel::CurrentSpanScope current(span);
    const telemetry::RunRollupScope counting(rollup);
    result = run_loop_grounded(LoopRun{
        .task = task_with_brief(request.task, request.brief),
        .registry = tools.registry,
        .workspace = input.workspace,
        .gate = gate,
        .model = input.model,
        .sink = input.sink,
        .logger = input.logger,
        .is_cancelled = input.is_cancelled,
        .drain_steers = input.drain_steers,
        .consent = input.consent,
        .max_steps = step_limit,
        .prior = std::move(seed),
        .consent_request_id = input.consent_request_id,
    });
  }

  // Taken once the loop is over, so that the result carries the changes of the whole run.
  result.file_changes = input.workspace.take_changes();
  span.set_attribute("velmoria.run.steps_taken", static_cast<std::int64_t>(result.steps_taken));
  span.set_attribute("velmoria.run.stop_reason", std::string(stop_reason_name(result.stop_reason)));
  span.set_attribute("velmoria.run.tokens_total", saturating(rollup.tokens));
  span.set_attribute("velmoria.run.files_mutated", saturating(rollup.files_mutated));
  span.set_attribute("velmoria.run.tool_calls", saturating(rollup.tool_calls));
  span.set_attribute("velmoria.run.recall_count", saturating(rollup.recalls));
  // Set whatever the stop reason, so a run that ended in model_error or cancelled is told apart by
  // the stop_reason attribute.
  span.set_status(otel::StatusCode::Ok);
  span.end();
  result.grounded_tenant_id = tenant;
  return result;
}

}  // namespace velmoria::agent
