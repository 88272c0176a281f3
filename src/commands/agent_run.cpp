/*
 * Takes one agent request from folder authorisation to a settled result. agent_run passes
 * agent_run_shell to the entry function; the shell authorises the folder, puts the allowed policy
 * into the request, and only then works out the tenant, the company sources and the memory
 * grounding. From there a run with another engine goes to member_engine_run, which grounds the
 * task and starts the member's program, while the velmoria engine gets a routed model driver and
 * goes through agent_run_core. On both paths a RunRegistration ties the run id to a control object
 * that carries cancellation, and leftover steers are collected once the run is over.
 */
#include "commands/agent_run.h"

#include <fmt/format.h>

#include "agent/assembly/run_core.h"
#include "agent/engines/engines.h"
#include "agent/loop/adapters.h"
#include "agent/loop/gates.h"
#include "agent/loop/seed.h"
#include "agent/loop/skills_index.h"
#include "agent/runs/live_runs.h"
#include "agent/runs/recorded_changes.h"
#include "agent/runs/run_entry.h"
#include "agent/runs/run_settle.h"
#include "agent/runs/step.h"
#include "agent_grants/run_root.h"
#include "auth/keyring_token_store.h"
#include "commands/documents.h"
#include "commands/engine_setting.h"
#include "documents/preview.h"
#include "platform/dialogs.h"
#include "retrieval/fetch.h"
#include "router/path_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router/detect.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/decision.h"
#include "router_invoke/governance.h"
#include "commands/router_invoke.h"
#include "runtime/client.h"
#include "shell/sandbox/profile.h"

namespace velmoria::commands {

namespace {

using agent::AgentRunRequest;
using agent::AgentRunResult;

std::uint64_t now_ms_of(const Context& context) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(context.now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which becomes 0 here. Cast directly, -5 ms
  // would turn into 18446744073709551611 and every later time would look long past.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The tenant's bearer; none when absent or unreadable.
std::optional<std::string> bearer_of(runtime::TokenStore& tokens, std::string_view tenant) {
  auto read = tokens.get(tenant);
  // Two levels are tested: the read itself may fail, or it may succeed and hold no token. Both
  // come out as none, so callers cannot tell a broken store from a missing sign-in.
  if (!read || !*read) return std::nullopt;
  return **read;
}

// The run's folder, authorised: its pin and the policy the run works under.
struct AuthorizedRun {
  // Both engine paths take their folder from `opened.root` in here, and its `policy` replaces the
  // one in the request.
  grants::AuthorizedRoot root;
  // The jail answer that authorisation was decided on, handed on to the run core so that both work
  // from the same one.
  bool kernel_jail = false;
};

// Gathers the facts about this machine, loads the stored grants, and lets authorize_run_root
// decide, with a native dialog at hand for consent. Missing facts and a refused root both come
// back as folder_not_allowed, so the interface has one kind of error to handle for the folder.
Expected<AuthorizedRun, IpcError> authorize_folder(AppHandle& app, const AgentRunRequest& request) {
  const Context& context = app.context();
  // Asked once and then passed to the facts, the store and the returned run; separate calls could
  // disagree within one authorisation.
  const bool jail = shell::jail_available();
  auto facts = grants::RootFacts::for_app(context, jail);
  if (!facts) return std::unexpected(IpcError::folder_not_allowed(facts.error()));
  auto store = grants::FileGrantStore::load(
      facts->app_data, jail, now_ms_of(context),
      [&context](std::string_view operation, std::string_view id, const grants::AgentPolicy& ceiling) {
        // The store reports changes to folder grants through this callback, which is how they
        // reach the log. It holds `context` by reference, so the store must not outlive this
        // call's app.
        return grants::log_folder_grant_change(context, operation, id, ceiling);
      });
  auto* quiet = app.state<grants::ConsentQuiet>();
  // The consent quiet state is the app's managed one when there is one, otherwise the one shared
  // by the process, so a host that manages none still gets a working state.
  auto root = grants::authorize_run_root(request.workspace_root, request.policy, *facts, store,
                                         grants::native_confirm(app.state<Dialogs>()), now_ms_of(context),
                                         quiet ? *quiet : grants::ConsentQuiet::process());
  if (!root) return std::unexpected(IpcError::folder_not_allowed(root.error()));
  return AuthorizedRun{std::move(*root), jail};
}

// The runtime's sources for the member's memory. Passages the runtime cannot vouch for are not
// scanned on this path, so they are never attested and never used.
class RuntimeSourceReads final : public agent::MemoryReads {
 public:
  RuntimeSourceReads(Context context, std::shared_ptr<runtime::TokenStore> tokens, std::string tenant, std::string query,
                     std::uint32_t citations)
      : context_(std::move(context)),
        tokens_(std::move(tokens)),
        tenant_(std::move(tenant)),
        query_(std::move(query)),
        citations_(citations) {}

  // A missing bearer is reported as a skip with the reason credential_missing, apart from a read
  // that was tried and failed, which is converted from its IpcError.
  Expected<retrieval::RetrievalResponse, agent::GroundingError> first_read() override {
    auto bearer = bearer_of(*tokens_, tenant_);
    if (!bearer)
      return std::unexpected(agent::GroundingError{"no bearer for this workspace", std::nullopt,
                                                   agent::SkipReason::credential_missing});
    auto reply = read_with(*bearer);
    if (!reply) return std::unexpected(agent::GroundingError::from_ipc(reply.error()));
    return std::move(*reply);
  }
  // Looks the bearer up again instead of keeping the one from first_read, so a token replaced
  // between the two reads is picked up. Here a missing one is a plain scope_access error, without
  // a skip reason.
  Expected<retrieval::RetrievalResponse, IpcError> read_again() override {
    auto bearer = bearer_of(*tokens_, tenant_);
    if (!bearer) return std::unexpected(IpcError::scope_access());
    return read_with(*bearer);
  }
  // Returns one empty slot per unit, so three units give three slots that hold neither text nor
  // error. The length matches the input, and a caller can still pair results with units by index.
  Scan scan(const std::vector<retrieval::EdgeScanUnit>& units, const agent::GroundingLease&) override {
    return Scan{std::vector<std::optional<Expected<std::string, IpcError>>>(units.size()), false};
  }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>&) override {
    return std::unexpected(IpcError::edge_attestation_refused("passages were not scanned on this device"));
  }

 private:
  // Shared by both reads. The base URL is resolved on each call, and a failure there is returned
  // before any request is made.
  Expected<retrieval::RetrievalResponse, IpcError> read_with(const std::string& bearer) {
    auto base = runtime::runtime_base_url(context_);
    if (!base) return std::unexpected(IpcError::runtime(base.error().display()));
    return retrieval::fetch_sources_with_probe(
        retrieval::SourcesQuery{*base, bearer, tenant_, query_, citations_, std::nullopt, std::nullopt});
  }

  // Held by value, and the token store by shared pointer, because the object is handed out as a
  // shared pointer and may live longer than the call that built it.
  Context context_;
  std::shared_ptr<runtime::TokenStore> tokens_;
  std::string tenant_;
  std::string query_;
  std::uint32_t citations_;
};

// Builds the hooks that pre-turn grounding and the run core use for the member's memory. The
// credential hook answers unknown without looking; a missing bearer comes to light only in
// first_read. The lambda that makes the reads copies `context` and `tokens`, so the grounding does
// not lean on the caller's locals.
agent::MemoryGrounding memory_grounding(const Context& context, std::shared_ptr<runtime::TokenStore> tokens) {
  return agent::MemoryGrounding{
      [](const std::string&) { return agent::MemoryGrounding::Credential::unknown; },
      // No edge scan on the member's subscription from this path.
      [](const std::string&) { return true; },
      [context, tokens](const std::string& tenant, const std::string& query, std::uint32_t citations) {
        return std::make_shared<RuntimeSourceReads>(context, tokens, tenant, query, citations);
      }};
}

// Company sources: one sources read under the run's authorizer; a reply that still lists passages
// to scan fails closed.
agent::CompanySources company_sources(const Context& context, std::shared_ptr<runtime::TokenStore> tokens,
                                      std::string tenant, router_invoke::RunAuthorizer authorizer) {
  // The tenant is moved into the struct, so the callback takes it from the `sources` argument it
  // is given. Bearer and base URL are looked up when the read happens, not when the struct is
  // built.
  return agent::CompanySources{
      std::move(tenant), std::move(authorizer),
      [context, tokens](const agent::CompanySources& sources, const std::string& query, std::uint32_t citations,
                        const agent::GroundingLease&) -> Expected<retrieval::RetrievalResponse, IpcError> {
        auto bearer = bearer_of(*tokens, sources.tenant_id);
        if (!bearer) return std::unexpected(IpcError::scope_access());
        auto base = runtime::runtime_base_url(context);
        if (!base) return std::unexpected(IpcError::runtime(base.error().display()));
        auto reply = TRY(retrieval::fetch_sources_with_probe(
            retrieval::SourcesQuery{*base, *bearer, sources.tenant_id, query, citations, std::nullopt, std::nullopt}));
        // One unscanned passage refuses the whole reply: with nine attested and one waiting, none
        // of the ten is used.
        if (!reply.needs_edge_scan.empty())
          return std::unexpected(IpcError::edge_attestation_refused("company sources were not all attested"));
        return reply;
      }};
}

// The engines' audit rows go through the run's audit logger.
class LoggerCallAudit final : public agent::engines::CallAuditLog {
 public:
  // Keeps a reference only, so the logger has to outlive this object; member_engine_run declares
  // the logger first for that reason.
  explicit LoggerCallAudit(agent::ActionLogger& logger) : logger_(logger) {}
  // Turns an engine's call row into an action record. The return value is the error text when the
  // row could not be written, and none on success.
  std::optional<std::string> log(const agent::engines::NativeCallRow& row) override {
    agent::ActionRecord record;
    record.reason = row.reason;
    record.tool = row.tool;
    record.input = row.input;
    // The decision and `ok` are separate facts: a call that was allowed but then failed is kept as
    // allow with `ok` false.
    record.decision = row.refused ? agent::GateDecision::deny : agent::GateDecision::allow;
    record.ok = row.ok;
    auto written = logger_.log(record);
    if (!written) return written.error();
    return std::nullopt;
  }

 private:
  agent::ActionLogger& logger_;
};

// Builds the environment for the member's program from a fixed list of names instead of passing on
// everything. PATH comes from the argument, not from the context's own variable, and an unset name
// is left out altogether: with only HOME=/home/a set, the result is PATH and HOME=/home/a.
std::vector<std::string> program_env(const Context& context, const std::string& path_text) {
  std::vector<std::string> env{"PATH=" + path_text};
  for (const char* name : {"HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    if (auto value = context.var(name)) env.push_back(fmt::format("{}={}", name, *value));
  return env;
}

// Runs the request in the member's own program. Errors are returned only before the engine starts;
// from there on, a stop or a cancellation is a result with its own stop reason.
Expected<AgentRunResult, IpcError> member_engine_run(AppHandle& app, const AgentRunRequest& request,
                                                     const AuthorizedRun& run, const std::optional<std::string>& tenant,
                                                     std::optional<agent::CompanySources> company,
                                                     agent::EventSink& sink, const agent::MemoryGrounding& memory) {
  const Context& context = app.context();
  auto settings = engine_setting::config_path(context);
  if (!settings) return std::unexpected(IpcError::io(settings.error()));
  auto* runs = app.state<agent::AgentRuns>();
  if (!runs) fatal("state() called before manage()");
  // Registered before admission and grounding, so that the run can already be cancelled while its
  // memory is being read.
  agent::RunRegistration registration(*runs, request.run_id);
  const auto control = registration.control();

  const bool claude = request.engine == agent::AgentEngine::claude_code;
  const bool read_only = agent::engines::read_only(run.root.policy);
  // A lambda because it is called twice, and each call reads the engine setting afresh.
  const auto admit = [&]() {
    return claude ? agent::engines::claude::admit(engine_setting::ensure_enabled(*settings), request.provider_override,
                                                  read_only)
                  : agent::engines::codex::admit(engine_setting::ensure_enabled(*settings), request.provider_override,
                                                 read_only);
  };
  // Checked ahead of grounding, so a run that will be refused reads no sources first.
  if (auto admitted = admit(); !admitted) return std::unexpected(admitted.error());

  // Yields one of two things: a finished result, when the run must stop here, or an optional
  // scratchpad entry to start from. An absent entry is no failure; the seed then begins empty.
  auto grounding = agent::pre_turn_grounding(request, tenant, std::move(company), sink, memory);
  if (auto* stop = std::get_if<AgentRunResult>(&grounding)) {
    stop->undrained_steers = registration.finish();
    return std::move(*stop);
  }
  agent::Scratchpad seed;
  if (auto& entry = std::get<std::optional<agent::ScratchpadEntry>>(grounding)) seed.push_back(std::move(*entry));
  seed = agent::with_context_seed(std::move(seed), request.context);

  agent::engines::EngineRun engine_run;
  engine_run.folder = run.root.opened.root;
  engine_run.policy = run.root.policy;
  engine_run.provider_override = request.provider_override;
  const std::string_view lane = claude ? "claude-max" : "openai-codex";
  // The account is passed on only when the request is pinned to this engine's own lane. With the
  // claude engine and an override of "openai-codex", or no override, `account_id` stays unset, so
  // an account of one lane is not offered to another.
  if (request.provider_override == lane) engine_run.account_id = request.account_id;
  engine_run.recall_tenant_id = tenant;
  engine_run.task = agent::native_task(request.task, request.brief, seed);
  // A resumed run carries two texts: the full task with its brief, set above, and a continuation
  // made of the resume message and the seed without the brief. `resume->message` must be read
  // before `resume` is moved on the last line of the block.
  if (auto resume = agent::resume_for(request)) {
    engine_run.continuation = agent::native_task(resume->message, std::nullopt, seed);
    engine_run.resume = std::move(resume);
  }

  // Asked a second time because grounding can take a while, and the member may have switched the
  // engine off meanwhile.
  if (auto admitted = admit(); !admitted) return std::unexpected(admitted.error());
  // The last look before a program is started. A cancelled run is returned as a result, not an
  // error, and still gives back the steers nobody consumed.
  if (control->is_cancelled()) {
    AgentRunResult cancelled;
    cancelled.stop_reason = agent::StopReason::cancelled;
    cancelled.undrained_steers = registration.finish();
    return cancelled;
  }
  // The same text serves the engine run and the program's PATH, so both search the same folders.
  engine_run.path_text = router::effective_path(context);
  engine_run.app_env = program_env(context, engine_run.path_text);

  agent::AuditLogger logger(context);
  LoggerCallAudit audit(logger);
  agent::engines::RunHooks hooks{sink, audit, [control] { return control->is_cancelled(); }};
  const auto load = agent::engines::default_registry_loader(context);
  AgentRunResult result = claude ? agent::engines::claude::run(engine_run, hooks, load)
                                 : agent::engines::codex::run(engine_run, hooks, load);
  // Taken after the engine has returned, so steers that came in during the run are handed back
  // too.
  result.undrained_steers = registration.finish();
  return result;
}

}  // namespace

bool selected_company_subscription(const AgentRunRequest& request) {
  // The flag alone is not enough: with company_subscription true and no override the answer is
  // false, since an unset override does not equal the lane name.
  return request.company_subscription && request.provider_override == "claude-max";
}

std::optional<std::string> claude_max_account_for_run(const AgentRunRequest& request) {
  if (request.account_id && request.provider_override == "claude-max") return request.account_id;
  return std::nullopt;
}

Expected<AgentRunResult, IpcError> agent_run_shell(AppHandle& app, AgentRunRequest request) {
  auto* runs = app.state<agent::AgentRuns>();
  auto* records = app.state<agent::RecordedRunChanges>();
  // Tested before the folder is authorised, so a host set up wrongly fails before the member is
  // asked for consent.
  if (!runs || !records) fatal("state() called before manage()");
  const Context& context = app.context();

  AuthorizedRun run = TRY(authorize_folder(app, request));
  // Everything after sees the policy the folder allows, not the one asked for.
  request.policy = run.root.policy;

  const auto tenant = agent::resolve_recall_tenant(request);
  const bool company_route = selected_company_subscription(request);
  // One authorizer serves both the company sources and the model driver below, which keeps a run's
  // reads and its model calls under the same decision.
  const auto authorizer = router_invoke::machine_subscription_authorizer_for_run(app, tenant, company_route);
  const auto tokens = auth::keyring_token_store();
  std::optional<agent::CompanySources> company;
  // Needs the route and a tenant; with either missing `company` stays empty and the run goes on
  // without company sources.
  if (company_route && tenant) company = company_sources(context, tokens, *tenant, authorizer);
  agent::EventSink sink(app, request.run_id);
  const agent::MemoryGrounding memory = memory_grounding(context, tokens);

  // Leaves before the router settings, drivers and pinned root are set up, as only the system's
  // own step loop uses them. `company` is moved in this branch and again further down, but one run
  // reaches just one of the two.
  if (request.engine != agent::AgentEngine::velmoria)
    return member_engine_run(app, request, run, tenant, std::move(company), sink, memory);

  router_invoke::RouterInvokeRequest settings;
  settings.tenant_id = tenant;
  settings.category = request.category.value_or(router::PresetCategory::Code);
  settings.api_keys = request.api_keys;
  settings.max_tokens = request.max_tokens;
  // A model name without a known alias sets no override, which leaves the choice to the router.
  if (auto alias = router::model_alias(request.model)) settings.model_override = std::string(*alias);
  settings.effort = request.effort;
  settings.account_id = request.account_id;
  settings.provider_override = request.provider_override;
  // The same routes as the interface's own routed calls, held for the whole run.
  router_invoke::RuntimeKeyAccounts key_accounts(context, *tokens);
  // The key accounts, drivers and route services are locals declared ahead of the model driver, so
  // they are destroyed after it. Keep that order: the route lambdas also capture `context` by
  // reference.
  const router_invoke::DriverTable drivers = router_invoke_drivers(context, key_accounts);
  const router_invoke::RouteServices route_services{
      context, drivers, [&context] { return router::build_presets(router::detect_all(context)).presets; },
      [&context, tokens](std::string_view t) { return router_invoke::fetch_effective_governance(context, *tokens, t); },
      [](const std::optional<std::string>& t) { return router_invoke::machine_subscription_access(t); }};
  agent::RouterModelDriver model(settings, agent::RouterModelDriver::routed(route_services, authorizer));
  agent::AuditLogger logger(context);

  // A path can come to name another folder after authorisation, so the device and inode numbers
  // recorded then go along with it. settle_run is given the same pin.
  const agent::PinnedRoot pin{run.root.opened.root, run.root.opened.pin.dev, run.root.opened.pin.ino};
  auto root = agent::RunRoot::open(pin);
  if (!root) return std::unexpected(IpcError::folder_not_allowed(std::string(grants::kFolderNotFound)));
  auto workspace = root->workspace();
  if (!workspace) return std::unexpected(IpcError::io(workspace.error()));

  // Comes after the folder has been opened, so a run that fails there was never registered, and
  // before the input, whose callbacks need `control`.
  agent::RunRegistration registration(*runs, request.run_id);
  const auto control = registration.control();

  // A factory: the reader program is located and the backend started only when the core asks for a
  // scope.
  const auto documents = [&app](const std::string& scope) -> std::shared_ptr<const agent::DocumentBackend> {
    return agent::LocalDocumentBackend::start(documents_env(app),
                                              documents::reader_program(documents::locate_reader_program(app.context())),
                                              scope);
  };
  // Designated initialisers must follow the order in which RunCoreInput declares its fields, so a
  // new one goes in at its declared place. The callbacks copy `control`, while `context` and `app`
  // are captured by reference.
  agent::RunCoreInput input{
      .request = request,
      .workspace = *workspace,
      .model = model,
      .sink = sink,
      .logger = logger,
      .is_cancelled = [control] { return control->is_cancelled(); },
      .drain_steers = [control] { return control->drain_steers(); },
      .consent = agent::consent_channel_for(*control),
      .consent_request_id = [control] { return control->next_consent_request_id(); },
      .kernel_jail = run.kernel_jail,
      .company = std::move(company),
      .memory = memory,
      .bash_runner = agent::BashRunner::from_process(),
      .recall = [tokens](const std::string& recall_tenant, std::uint32_t sources)
          -> std::shared_ptr<const agent::RecallBackend> {
        return std::make_shared<agent::RuntimeRecallBackend>(agent::RecallAccess::from_process(tokens), recall_tenant,
                                                             sources);
      },
      .documents = documents,
      .skills = [&context, tokens](const std::string& skill_tenant) -> std::shared_ptr<const agent::SkillBackend> {
        return std::make_shared<agent::RuntimeSkillBackend>(context, tokens, skill_tenant);
      },
      .skills_block = [&context, tokens](const std::string& skill_tenant, const std::string& persona,
                                         const std::optional<std::string>& character) {
        const agent::SkillIndexSource source{
            agent::SkillIndexCache::shared(), context.clock(),
            [&context, tokens](std::string_view t) { return agent::fetch_skill_index(context, *tokens, t); }};
        return agent::render_skill_index_block(source, skill_tenant, persona, character);
      },
      // The sales desk's backends and sub-agents come later: none until then. Tool-server tools,
      // the GitHub relay and meeting-notes servers join once the host's call backend exists.
      .sales = nullptr,
      .spawn = nullptr,
  };
  AgentRunResult result = agent::agent_run_core(std::move(input));
  // Flushed before settling, so the audit rows are handed over before the run is reported as
  // ended.
  logger.flush();
  return agent::settle_run(std::move(result), registration, *workspace, pin, *records);
}

Async<Expected<AgentRunResult, IpcError>> agent_run(AgentRunRequest req, AppHandle& app) {
  return agent::agent_run_entry(std::move(req), app, &agent_run_shell);
}

void declare_agent_run_command(CommandTable& table) {
  table.add("agent_run", &agent_run, {"req"})
      .owner(9)
      .doc(" Runs one agent request to its end: the folder is authorised first and the run works under the\n"
           " policy that allows; its steps stream as \"agent://step\" events. Fails only before an engine\n"
           " starts; how the run ended is in the result.");
}

}  // namespace velmoria::commands
