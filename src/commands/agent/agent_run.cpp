/*
 * Carries one agent request from folder authorisation to its result. agent_run gives
 * agent_run_shell to the run entry; the shell authorises the folder, swaps the requested policy
 * for the allowed one, and works out the tenant, company sources and memory. It then takes one of
 * two paths: member_engine_run drives the member's Claude Code or Codex program, while the
 * built-in engine gets its model route, tools, consent channel and backends wired here and runs in
 * agent_run_core. Both paths register the run in the shared AgentRuns under its id and poll the
 * resulting control for cancellation.
 */
#include "commands/agent/agent_run.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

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
#include "auth/active_tenant.h"
#include "auth/keyring_token_store.h"
#include "commands/agent/agent_run_sources.h"
#include "commands/app_grants.h"
#include "commands/documents/documents.h"
#include "commands/agent/engine_setting.h"
#include "commands/granola/granola_link.h"
#include "commands/granola/granola_link_access.h"
#include "documents/preview.h"
#include "platform/dialogs.h"
#include "retrieval/fetch.h"
#include "router/path_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router/detect.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/decision.h"
#include "router_invoke/governance.h"
#include "commands/crm/sales_tools.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "commands/router/router_invoke.h"
#include "auth/personal_plane.h"
#include "router_invoke/own_subscriptions.h"
#include "router_invoke/program_start.h"
#include "shell/sandbox/agent_cache.h"
#include "shell/sandbox/git_dir_records.h"
#include "router_invoke/route_request.h"
#include "agent/loop/memory_provider.h"
#include "core/app_paths.h"
#include "core/log.h"
#include "mcp_host/host.h"
#include "runtime/client.h"
#include "shell/sandbox/profile.h"

namespace velmoria::commands {

namespace {

using agent::AgentRunRequest;
using agent::AgentRunResult;

// The tenant's bearer; none when absent or unreadable.
std::optional<std::string> bearer_of(runtime::TokenStore& tokens, std::string_view tenant) {
  // Two layers are checked: the read itself may fail, or succeed with no token stored. Both give
  // none, so a caller cannot tell a store failure from a signed-out tenant.
  auto read = tokens.get(tenant);
  if (!read || !*read) return std::nullopt;
  return **read;
}

// The run's folder, authorised: its pin and the policy the run works under.
struct AuthorizedRun {
  // Holds the opened folder with its device and inode pin, and the policy that replaces the
  // requested one.
  grants::AuthorizedRoot root;
  bool kernel_jail = false;
  std::vector<std::filesystem::path> write_grants;  // the folders agents may change, for the jail's git folder
};

// The git folder the member's grant vouches for, the one the agent jail may open for it: recorded
// whichever way the folder came to be allowed (a grant or a widening now, an older or a parent's
// grant), a record already made kept unless the member granted the folder again just now.
void record_git_dir(const Context& context, const grants::AuthorizedRoot& root) {
  auto app_data = resolve_app_data(context);
  // Recording is best effort: without an application data folder nothing is recorded and the
  // authorisation still stands.
  if (!app_data) return;
  const auto records = shell::GitDirRecords::in_app_data(*app_data, shell::agent_cache_base(context));
  if (root.granted_now)
    records.remember(root.opened.root);
  else
    records.remember_unless_recorded(root.opened.root);
}

// Takes the grants whose write ceiling is exactly allow; a folder set to ask before writing is
// left out.
std::vector<std::filesystem::path> write_grants_of(const grants::FileGrantStore& store) {
  std::vector<std::filesystem::path> folders;
  for (const grants::StoredGrant& grant : store.grants())
    if (grant.ceiling.write == grants::CapabilityMode::allow) folders.emplace_back(grant.path);
  return folders;
}

// Loads the grants, authorises the requested folder against them, and bundles what the run needs
// later. The write grants are collected after authorize_run_root, which works on the same store,
// so a change it makes there shows in the list.
Expected<AuthorizedRun, IpcError> authorize_folder(AppHandle& app, const AgentRunRequest& request) {
  const Context& context = app.context();
  auto loaded = TRY(load_app_grants(context));
  auto& [facts, store] = loaded;
  // An application that manages its own ConsentQuiet has it used here; otherwise the process-wide
  // one serves.
  auto* quiet = app.state<grants::ConsentQuiet>();
  auto root = grants::authorize_run_root(request.workspace_root, request.policy, facts, store,
                                         grants::native_confirm(app.state<Dialogs>()), now_ms_of(context),
                                         quiet ? *quiet : grants::ConsentQuiet::process());
  if (!root) return std::unexpected(IpcError::folder_not_allowed(root.error()));
  record_git_dir(context, *root);
  return AuthorizedRun{std::move(*root), facts.jail_available, write_grants_of(store)};
}

// The engines' audit rows go through the run's audit logger.
class LoggerCallAudit final : public agent::engines::CallAuditLog {
 public:
  explicit LoggerCallAudit(agent::ActionLogger& logger) : logger_(logger) {}
  // The return value is the error text, so nullopt means the row was written.
  std::optional<std::string> log(const agent::engines::NativeCallRow& row) override {
    agent::ActionRecord record;
    record.reason = row.reason;
    record.tool = row.tool;
    record.input = row.input;
    // The decision and the outcome are separate: a call that was let through and then failed is
    // logged as allow with ok false.
    record.decision = row.refused ? agent::GateDecision::deny : agent::GateDecision::allow;
    record.ok = row.ok;
    auto written = logger_.log(record);
    if (!written) return written.error();
    return std::nullopt;
  }

 private:
  // Borrowed, so the logger must be declared before this adapter and outlive it, as in
  // member_engine_run.
  agent::ActionLogger& logger_;
};

// Runs the task in the member's own program. The order matters: register, check admission, gather
// grounding, build the engine's input, check admission and cancellation again, then start the
// program. Errors are returned before the start; from there on the outcome is in the result.
Expected<AgentRunResult, IpcError> member_engine_run(AppHandle& app, const AgentRunRequest& request,
                                                     const AuthorizedRun& run, const std::optional<std::string>& tenant,
                                                     std::optional<agent::CompanySources> company,
                                                     agent::EventSink& sink, const agent::MemoryGrounding& memory) {
  const Context& context = app.context();
  auto settings = engine_setting::config_path(context);
  if (!settings) return std::unexpected(IpcError::io(settings.error()));
  auto* runs = app.state<agent::AgentRuns>();
  if (!runs) fatal("state() called before manage()");
  // Registered before the grounding, so a stop sent while that is still being gathered is seen by
  // the check ahead of the start.
  agent::RunRegistration registration(*runs, request.run_id);
  const auto control = registration.control();

  // The built-in engine never gets here, because agent_run_shell keeps it, so whatever is not
  // Claude Code is run as Codex.
  const bool claude = request.engine == agent::AgentEngine::claude_code;
  const bool read_only = agent::engines::read_only(run.root.policy);
  // Kept as a lambda because it is called twice, and each call asks ensure_enabled again instead
  // of reusing an earlier answer.
  const auto admit = [&]() {
    return claude ? agent::engines::claude::admit(engine_setting::ensure_enabled(*settings), request.provider_override,
                                                  read_only)
                  : agent::engines::codex::admit(engine_setting::ensure_enabled(*settings), request.provider_override,
                                                 read_only);
  };
  if (auto admitted = admit(); !admitted) return std::unexpected(admitted.error());

  auto grounding =
      agent::pre_turn_grounding(request, tenant, std::move(company), sink, memory, nullptr, context.clock());
  // The grounding yields either a finished result, which ends the run here, or an optional
  // scratchpad entry. Ending early still closes the registration, so steer messages nobody read go
  // back with the result.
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
  // An account id means something only to its own provider. It is passed on when the override
  // names this engine's lane: Claude Code with "claude-max" keeps it, while with no override, or
  // with "openai-codex", account_id stays unset.
  const std::string_view lane = claude ? "claude-max" : "openai-codex";
  if (request.provider_override == lane) engine_run.account_id = request.account_id;
  engine_run.recall_tenant_id = tenant;
  engine_run.task = agent::native_task(request.task, request.brief, seed);
  // A resumed run carries both texts: the full task with its brief set above, and a continuation
  // made from the resume message without the brief. The seed goes into both, so fresh context
  // reaches a resumed session too.
  if (auto resume = agent::resume_for(request)) {
    engine_run.continuation = agent::native_task(resume->message, std::nullopt, seed);
    engine_run.resume = std::move(resume);
  }

  // Gathering the grounding can take a while, and the engine may have been switched off in the
  // meantime, so admission is asked again right before the start.
  if (auto admitted = admit(); !admitted) return std::unexpected(admitted.error());
  // A stop that arrived during the grounding ends the run as cancelled, not as an error, and the
  // program is never started.
  if (control->is_cancelled()) {
    AgentRunResult cancelled;
    cancelled.stop_reason = agent::StopReason::cancelled;
    cancelled.undrained_steers = registration.finish();
    return cancelled;
  }
  engine_run.path_text = router::effective_path(context);
  // The member's program inherits the application's environment (its login folder, proxy, agent
  // socket, certificates); each engine's builder then sets PATH, drops the provider keys and applies
  // the login.
  engine_run.app_env = context.env().entries();

  agent::AuditLogger logger(context);
  LoggerCallAudit audit(logger);
  // The hooks refer to the sink and to the local audit adapter; the engine's run returns its
  // result directly, so both are still alive while it works.
  agent::engines::RunHooks hooks{sink, audit, [control] { return control->is_cancelled(); }};
  const auto load = agent::engines::default_registry_loader(context);
  AgentRunResult result = claude ? agent::engines::claude::run(engine_run, hooks, load)
                                 : agent::engines::codex::run(engine_run, hooks, load);
  // The hooks offer the engine no way to read steer messages, so those sent during the run are
  // handed back here. Finishing after the engine returns includes the late ones.
  result.undrained_steers = registration.finish();
  return result;
}

}  // namespace

// Makes sure the tenant's GitHub session belongs to the member now signed in, and returns that
// member's id. None means the lookup is not set up, there is no bearer, or the lookup named
// nobody. The caller uses the id to choose tool servers and as the identity of tool calls.
std::optional<std::string> start_github_relay(AppHandle& app, mcp_host::McpHost& host, const std::string& tenant) {
  const auto* lookup = app.state<GithubMemberLookup>();
  if (!lookup || !lookup->member) return std::nullopt;
  const auto tokens = auth::keyring_token_store();
  auto bearer = bearer_of(*tokens, tenant);
  if (!bearer) return std::nullopt;
  const auto user = router_invoke::signed_in_user_id(app, tenant);
  auto member = lookup->member(user, *bearer);
  // Overwritten before the result is checked, so the path that returns none passes through it as
  // well. This copy has no further use: later requests read the token from the store again.
  std::fill(bearer->begin(), bearer->end(), '\0');
  if (!member) return std::nullopt;

  // The pair holds the session's id and its member. The same member keeps the running session; for
  // another one it is stopped first, so two members' sessions do not overlap for a tenant.
  if (auto running = host.github_session(tenant)) {
    if (running->second == *member) return member;
    host.stop(running->first);
    log_line("[mcp_host] GitHub session closed: another member is signed in");
  }
  // Every request re-reads the bearer and sends it only while it is still this member's.
  mcp_host::RelayIdentity identity{
      [tokens](std::string_view workspace) { return bearer_of(*tokens, workspace); },
      [&app, tenant] { return router_invoke::signed_in_user_id(app, tenant); },
      lookup->member,
  };
  // The callbacks hold their own copies of the token store handle and the tenant, because the
  // session outlasts this call and a later run may find it still running; app is borrowed and must
  // live as long.
  auto started = host.start_github(
      mcp_host::GithubRelayStart{tenant, *member, mcp_host::member_bound_bearer(tenant, *member, std::move(identity))});
  // A failed start costs the run its GitHub tools but does not end it, and the member's id is
  // still returned.
  if (!started) log_line("[mcp_host] GitHub tools unavailable for this run: {}", started.error().display());
  return member;
}

namespace {

// The member's meeting-notes servers, restored for this run and called as the member with the
// checks around each call; nothing when the run's tenant is not the one signed in to.
void add_meeting_notes_servers(AppHandle& app, const std::optional<std::string>& tenant,
                               std::vector<mcp_host::RegisteredServerTools>& tool_servers,
                               agent::HostCallBackend::Settings& settings) {
  const auto* active = app.state<auth::ActiveTenant>();
  if (!tenant || !active || active->get() != tenant) return;
  const granola_link::LinkServices link = granola_link::process_link(app);
  if (!link.session_user()) return;
  const auto owner = granola_link::restore_for_run(link, *tenant);
  if (!owner) return;
  auto& host = *settings.host;
  // Servers registered for the whole tenant are set aside: they stay with the run's general caller
  // and skip the meeting-notes checks. With "a" listed for the tenant and "a" and "m" for the
  // principal, only "m" is handled below.
  std::set<std::string, std::less<>> shared;
  for (const auto& server : host.registered_server_tools_for_tenant(tenant, owner->principal))
    shared.insert(server.server_id);
  std::map<std::string, std::string, std::less<>> ids;
  for (auto& server : host.registered_server_tools_for_principal(tenant, owner->principal)) {
    if (shared.contains(server.server_id)) continue;
    ids.emplace(server.server_id, server.server_id);
    settings.principal_servers.insert(server.server_id);
    // The caller's list was fetched for the relay's member, who may be this same principal, so a
    // server can be in it already; adding it again would offer its tools twice.
    const bool listed = std::any_of(tool_servers.begin(), tool_servers.end(),
                                    [&](const auto& s) { return s.server_id == server.server_id; });
    // This moves the server away, so its id has to be copied into the sets beforehand.
    if (!listed) tool_servers.push_back(std::move(server));
  }
  // With no server of the member's own, the access and the check steps stay unset and the run's
  // calls go on as before.
  if (ids.empty()) return;
  settings.principal_access = mcp_host::McpCaller{tenant, owner->principal};
  // One checks object is shared by the prepare and recheck steps, which keep it alive for as long
  // as the backend holds them.
  auto checks = std::make_shared<const agent::GranolaChecks>(granola_link::agent_access(link), *tenant, owner->principal);
  std::tie(settings.prepare, settings.recheck) = agent::granola_steps(std::move(checks), std::move(ids));
}

}  // namespace

// Both parts are needed: the company flag together with any provider override other than
// "claude-max", or with none, counts as not selected.
bool selected_company_subscription(const AgentRunRequest& request) {
  return request.company_subscription && request.provider_override == "claude-max";
}

// Drops an account id chosen for another provider: an account sent with "openai-codex" gives none
// here, so it cannot be mistaken for a Claude account by the memory or sales services.
std::optional<std::string> claude_max_account_for_run(const AgentRunRequest& request) {
  if (request.account_id && request.provider_override == "claude-max") return request.account_id;
  return std::nullopt;
}

// Blocks until the run has ended. Authorisation comes first, so a refused folder returns before
// any token is read or event sink made. The policy is then narrowed in the request itself, which
// both engine paths and the sales tools read.
Expected<AgentRunResult, IpcError> agent_run_shell(AppHandle& app, AgentRunRequest request) {
  auto* runs = app.state<agent::AgentRuns>();
  auto* records = app.state<agent::RecordedRunChanges>();
  if (!runs || !records) fatal("state() called before manage()");
  const Context& context = app.context();

  AuthorizedRun run = TRY(authorize_folder(app, request));
  // Everything after sees the policy the folder allows, not the one asked for.
  request.policy = run.root.policy;

  const auto tenant = agent::resolve_recall_tenant(request);
  const bool company_route = selected_company_subscription(request);
  const auto authorizer = router_invoke::machine_subscription_authorizer_for_run(app, tenant, company_route);
  const auto tokens = auth::keyring_token_store();
  std::optional<agent::CompanySources> company;
  // Company sources need the company route and a tenant; with either missing, company stays empty
  // and the run goes on without them.
  if (company_route && tenant) company = company_sources(context, tokens, *tenant, request.account_id, authorizer);
  agent::EventSink sink(app, request.run_id);
  const agent::MemoryGrounding memory =
      memory_grounding(context, tokens, authorizer, claude_max_account_for_run(request));

  if (request.engine != agent::AgentEngine::velmoria)
    return member_engine_run(app, request, run, tenant, std::move(company), sink, memory);

  router_invoke::RouterInvokeRequest settings;
  settings.tenant_id = tenant;
  settings.category = request.category.value_or(router::PresetCategory::Code);
  settings.api_keys = request.api_keys;
  settings.max_tokens = request.max_tokens;
  // A model name without a known alias leaves the override unset instead of passing the unknown
  // name on.
  if (auto alias = router::model_alias(request.model)) settings.model_override = std::string(*alias);
  settings.effort = request.effort;
  settings.account_id = request.account_id;
  settings.provider_override = request.provider_override;
  // The same routes as the interface's own routed calls, held for the whole run.
  router_invoke::RuntimeKeyAccounts key_accounts(context, *tokens);
  const router_invoke::DriverTable drivers = router_invoke_drivers(context, key_accounts);
  const router_invoke::RouteServices route_services{
      context, drivers, [&context] { return router::build_presets(router::detect_all(context)).presets; },
      [&context, tokens](std::string_view t) { return router_invoke::fetch_effective_governance(context, *tokens, t); },
      [](const std::optional<std::string>& t) { return router_invoke::machine_subscription_access(t); },
      router_invoke::member_program_use(context)};
  agent::RouterModelDriver model(settings, agent::RouterModelDriver::routed(route_services, authorizer));
  agent::AuditLogger logger(context);

  // The pin carries the device and inode numbers seen at authorisation along with the path, so the
  // open can tell the authorised folder from another one now standing at that path. A failure is
  // reported as the folder not being found.
  const agent::PinnedRoot pin{run.root.opened.root, run.root.opened.pin.dev, run.root.opened.pin.ino};
  auto root = agent::RunRoot::open(pin);
  if (!root) return std::unexpected(IpcError::folder_not_allowed(std::string(grants::kFolderNotFound)));
  auto workspace = root->workspace();
  if (!workspace) return std::unexpected(IpcError::io(workspace.error()));

  // The setup steps that can return an error are above this line, so a run that failed there was
  // never registered. From here the member can stop or steer it.
  agent::RunRegistration registration(*runs, request.run_id);
  const auto control = registration.control();

  // The tool servers this run may see: every one of the recall tenant's (and the unbound ones),
  // called through one backend as this workspace's member.
  auto* host_state = app.state<mcp_host::McpHost>();
  // Below, the pointer is wrapped by shared_ptr's aliasing constructor with an empty owner, so the
  // last copy to go deletes nothing.
  if (!host_state) fatal("state() called before manage()");
  // The host lives for the process; the run only borrows it.
  const std::shared_ptr<mcp_host::McpHost> host(std::shared_ptr<void>(), host_state);
  const std::optional<std::string> member = tenant ? router_invoke::signed_in_user_id(app, *tenant) : std::nullopt;
  // Has to run before the servers are listed, so that a session it starts can appear in the list,
  // and its member is the principal the list is made for.
  const std::optional<std::string> relay_member = tenant ? start_github_relay(app, *host, *tenant) : std::nullopt;
  auto tool_servers = host->registered_server_tools_for_principal(tenant, relay_member);
  agent::HostCallBackend::Settings call_settings;
  call_settings.host = host;
  // Must come before the allowed set is filled: it can add servers to the list, and one added
  // afterwards would be missing from allowed_servers.
  add_meeting_notes_servers(app, tenant, tool_servers, call_settings);
  for (const auto& server : tool_servers) call_settings.allowed_servers.insert(server.server_id);
  // The relay's member is preferred, with the locally signed-in user as the fallback: without a
  // stored bearer the first is none and the second is used. Without a tenant both are none.
  call_settings.caller = mcp_host::McpCaller{tenant, relay_member ? relay_member : member};
  const auto tool_backend = std::make_shared<agent::HostCallBackend>(std::move(call_settings));

  // A factory, not a backend: the reader program is located and started when the loop asks for
  // documents, with the scope it passes.
  const auto documents = [&app](const std::string& scope) -> std::shared_ptr<const agent::DocumentBackend> {
    return agent::LocalDocumentBackend::start(documents_env(app),
                                              documents::reader_program(documents::locate_reader_program(app.context())),
                                              scope);
  };
  // A sales run reading a workspace gets the desk's tools over one backend for that workspace.
  std::shared_ptr<const agent::SalesTools> sales_tools;
  if (tenant && agent::valid_persona(request.persona_slug) == "sales") {
    const auto services = router_invoke::OwnSubscriptionServices::for_context(context, drivers);
    const auto account = claude_max_account_for_run(request);
    // The client's mail is read only through the member's own Claude, on a run that uses it.
    std::shared_ptr<crm::EmailBackend> email;
    // With an API key in the request, email stays null even for "claude-max", and the sales
    // backend is built without mail.
    if (request.provider_override == "claude-max" && request.api_keys.empty())
      email = std::make_shared<crm::RuntimeEmailBackend>(context, *tenant, account, authorizer, services);
    // Under a write policy of "off" a read keeps nothing; "ask" asks before each read that keeps.
    const bool keeps = request.policy.write != agent::CapabilityMode::off;
    auto backend = std::make_shared<const crm::RuntimeCrmBackend>(app, *tenant, account, authorizer, services, email, keeps);
    sales_tools = std::make_shared<const crm::CrmSalesTools>(backend);
  }
  agent::BashRunner bash_runner = agent::BashRunner::for_context(context);
  // The jail gets the folders collected at authorisation, so a grant changed during the run does
  // not alter what it was set up with.
  bash_runner.jail.write_grants = run.write_grants;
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
      .bash_runner = bash_runner,
      .recall = [&context, tokens](const std::string& recall_tenant, std::uint32_t sources,
                                   std::shared_ptr<const agent::CompanySourcesReader> company_reader)
          -> std::shared_ptr<const agent::RecallBackend> {
        return std::make_shared<agent::RuntimeRecallBackend>(agent::RecallAccess::for_context(context, tokens),
                                                             recall_tenant, sources, std::move(company_reader));
      },
      .documents = documents,
      .skills = [&context, tokens](const std::string& skill_tenant) -> std::shared_ptr<const agent::SkillBackend> {
        return std::make_shared<agent::RuntimeSkillBackend>(context, tokens, skill_tenant);
      },
      .skills_block = [&context, tokens](const std::string& skill_tenant, const std::string& persona,
                                         const std::optional<std::string>& character) {
        // The shared cache and the clock go in next to a fetch callback, which leaves it to the
        // rendering when to make a request.
        const agent::SkillIndexSource source{
            agent::SkillIndexCache::shared(), context.clock(),
            [&context, tokens](std::string_view t) { return agent::fetch_skill_index(context, *tokens, t); }};
        return agent::render_skill_index_block(source, skill_tenant, persona, character);
      },
      .sales = sales_tools,
      .tool_servers = std::move(tool_servers),
      .tool_backend = tool_backend,
      // Borrowed: every sub-agent ends inside the loop, before these go.
      .subagents = agent::SubagentHandles{std::shared_ptr<agent::ModelDriver>(std::shared_ptr<void>(), &model),
                                          std::shared_ptr<agent::StepSink>(std::shared_ptr<void>(), &sink),
                                          std::shared_ptr<agent::ActionLogger>(std::shared_ptr<void>(), &logger)},
      .clock = &context.clock(),
  };
  // Returns when the loop has ended. The input borrows the model, sink, logger and workspace from
  // this function and takes over the company sources and the server list, which must not be used
  // after this.
  AgentRunResult result = agent::agent_run_core(std::move(input));
  // Flushed before the run is settled, so its audit rows are not left waiting when the result goes
  // out.
  logger.flush();
  // Settling gets the registration to close the run and the workspace, pin and records for its
  // changes; records is the state agent_revert_file later looks in to undo a file.
  return agent::settle_run(std::move(result), registration, *workspace, pin, *records);
}

// agent_run_shell is synchronous and is passed as a plain function pointer; the entry turns its
// result into the asynchronous answer the command returns.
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
