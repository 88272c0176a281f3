/*
 * Takes a run request through to an AgentRunResult for two engines, Claude Code and Codex. Each
 * engine's run finds the program on the request's path, settles the login and starts the session
 * by way of with_resume; the Codex side first probes version and sign-in and stops if either is
 * refused. The admit functions are a separate gate on the pinned provider and the read-only
 * policy, which run does not call itself, so a caller has to apply it beforehand. The hooks carry
 * the step sink, the audit log and the cancel check throughout.
 */
#include "agent/engines/engines.h"

#include <fmt/format.h>

#include "agent/engines/claude_checks.h"
#include "agent/engines/claude_command.h"
#include "agent/engines/claude_session.h"
#include "agent/engines/codex_checks.h"
#include "agent/engines/codex_transcript.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent::engines {

RegistryLoader default_registry_loader(const Context& context) {
  // The lambda holds the context by reference, so the context must outlive the loader.
  return [&context](const accounts::ProviderDescriptor& provider) { return accounts::load_default(provider, context); };
}

AgentRunResult as_run_result(SessionResult session) {
  AgentRunResult result;
  result.final_answer = std::move(session.final_answer);
  result.steps_taken = session.steps_taken;
  result.stop_reason = session.stop_reason;
  result.stop_detail = std::move(session.stop_detail);
  result.native = std::move(session.native);
  return result;
}

// Both have to be off: with write off and exec in another mode the policy is not read-only.
bool read_only(const AgentPolicy& policy) {
  return policy.write == CapabilityMode::off && policy.exec == CapabilityMode::off;
}

// Resolves the account in three ways: no pick leaves the ambient login, a pick granted to the
// tenant gives its slot or the standard login, and the rest is an error sentence for the member.
Expected<Login, std::string> pick_login(const accounts::ProviderDescriptor& provider,
                                        const std::optional<std::string>& picked,
                                        const std::optional<std::string>& recall_tenant_id,
                                        const RegistryLoader& load) {
  if (!picked) return Login::ambient();
  const std::string not_linked =
      fmt::format("The {} account picked for this session is not linked to this workspace.", provider.registry_noun);
  const std::string tenant =
      recall_tenant_id ? std::string(text::trim_unicode_whitespace(*recall_tenant_id)) : std::string();
  // A tenant id of nothing but whitespace counts as missing, and a pick without a tenant is
  // refused before the registry is loaded.
  if (tenant.empty()) return std::unexpected(not_linked);
  auto loaded = load(provider);
  if (!loaded)
    return std::unexpected(
        fmt::format("Your linked {} accounts could not be read: {}", provider.registry_noun, loaded.error().display()));
  auto granted = loaded->registry.accounts_granted_to(tenant, provider.registry_noun);
  if (!granted) return std::unexpected(granted.error().display());
  // Only accounts granted to this tenant are searched, so an id that is registered but not granted
  // gets the same sentence as an unknown one. An account without its own config directory uses the
  // standard login.
  for (const accounts::CliAccount& account : *granted)
    if (account.id == *picked) return account.config_dir ? Login::slot(*account.config_dir) : Login::standard();
  // "default" stands for the standard login only while the registry holds no accounts. Once one is
  // registered, "default" has to be among the granted ids like any other pick.
  if (*picked == "default" && loaded->registry.accounts.empty()) return Login::standard();
  return std::unexpected(not_linked);
}

namespace {

// One fresh session, or a continued one judged afterwards and replaced by a fresh one when it
// failed at once.
template <class Session>
SessionResult with_resume(RunHooks& hooks, const std::optional<std::string>& resume_id, std::string_view kept_detail,
                          Session&& session) {
  if (resume_id) {
    // The resumed attempt sends its steps to held instead of straight to the caller's sink,
    // because the attempt may yet be replaced. Its audit rows go to the real log either way.
    Held held(hooks.sink);
    RunHooks held_hooks{held, hooks.audit_log, hooks.cancelled};
    SessionResult result = session(held_hooks, resume_id);
    // Read after the session has returned, so the verdict can take a cancellation into account.
    // The hook may be empty, hence the test before the call.
    const bool cancelled = hooks.cancelled && hooks.cancelled();
    if (judge_resumed(held, result, cancelled, kept_detail) == ResumeVerdict::stands) return result;
  }
  // Passing no id is what makes the session start afresh, both when there was nothing to resume
  // and when the resumed attempt did not stand.
  return session(hooks, std::optional<std::string>());
}

// An id from the other engine, or one that is not a well-formed session id, leads to a fresh
// session and not an error. The form check matters because the id ends up as a command-line
// argument.
std::optional<std::string> resume_id_for(const EngineRun& request, AgentEngine engine) {
  if (!request.resume || request.resume->engine != engine || !is_session_id(request.resume->session_id))
    return std::nullopt;
  return request.resume->session_id;
}


}  // namespace

namespace claude {

Expected<void, IpcError> admit(Expected<void, IpcError> enabled, const std::optional<std::string>& pinned,
                               bool is_read_only) {
  if (!enabled) return enabled;
  // No pin is accepted here; only a pin to a different provider is refused.
  if (pinned && *pinned != "claude-max") return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kWrongPin)));
  if (is_read_only) return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kReadOnly)));
  return {};
}

namespace {
SessionResult session_run(const EngineRun& request, RunHooks& hooks, const RegistryLoader& load,
                          const EngineSettings& settings) {
  auto program = find_on_path(request.path_text, "claude");
  if (!program) return failed(hooks.sink, std::string(kNotInstalled));
  // The account id counts only when the override names this engine's provider. With any other
  // override nothing is picked, and pick_login answers with the ambient login.
  const std::optional<std::string> picked =
      request.provider_override == "claude-max" ? request.account_id : std::optional<std::string>();
  auto login = pick_login(accounts::CLAUDE, picked, request.recall_tenant_id, load);
  if (!login) return failed(hooks.sink, login.error());
  // Only allow turns writing on; any other mode passes false.
  SessionSpec spec{program->string(), request.folder, request.app_env, request.path_text, *login,
                   request.policy.write == CapabilityMode::allow};
  return with_resume(hooks, resume_id_for(request, AgentEngine::claude_code), kBilledElsewhere,
                     [&](RunHooks& session_hooks, const std::optional<std::string>& resume_id) {
                       // The prompt follows the id given to this call, not the one in the request.
                       // A fresh session after a failed resume therefore gets the full task, since
                       // it has no earlier conversation for the continuation to build on.
                       return run_session(session_command(spec, resume_id),
                                          resume_id ? request.continuation : request.task, session_hooks,
                                          settings.waits);
                     });
}
}  // namespace

AgentRunResult run(const EngineRun& request, RunHooks& hooks, const RegistryLoader& load,
                   const EngineSettings& settings) {
  return as_run_result(session_run(request, hooks, load, settings));
}

}  // namespace claude

namespace codex {

Expected<void, IpcError> admit(Expected<void, IpcError> enabled, const std::optional<std::string>& pinned,
                               bool is_read_only) {
  if (!enabled) return enabled;
  // Unlike the Claude gate, a pin is required: an empty optional compares unequal to the string,
  // so no pin is refused as well.
  if (pinned != "openai-codex") return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kWrongPin)));
  if (is_read_only) return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kReadOnly)));
  return {};
}

namespace {
// The command is a copy, so the probe's arguments never reach the base that the next probe starts
// from. A death by signal 9 with no exit code is reported as 137, which neither refusal check
// accepts as a pass.
std::optional<ProbeOutput> probe(NativeCommand command, std::initializer_list<std::string_view> args,
                                 const RunHooks& hooks, const NativeWaits& waits) {
  for (std::string_view arg : args) command.args.emplace_back(arg);
  ProbeTimings timings;
  timings.deadline = waits.probe;
  timings.reader_wait = waits.stderr_wait;
  auto ran = login_check(command, hooks.cancelled, timings);
  // No output at all is passed on as an empty optional, which both refusal checks answer with
  // kCouldNotConfirm.
  if (!ran) return std::nullopt;
  // A program killed by a signal has no exit code: it did not succeed.
  return ProbeOutput{std::move(ran->out), ran->status.code.value_or(128 + ran->status.signal.value_or(0)),
                     std::move(ran->err)};
}

// Cancelling can itself make a probe come back empty, which reads as a refusal. Asking about
// cancellation first ends such a run as cancelled, with no error step for the member.
SessionResult cancellable(RunHooks& hooks, std::string_view sentence) {
  if (hooks.cancelled && hooks.cancelled()) {
    SessionResult result;
    result.stop_reason = StopReason::cancelled;
    return result;
  }
  return failed(hooks.sink, std::string(sentence));
}

SessionResult session_run(const EngineRun& request, RunHooks& hooks, const RegistryLoader& load,
                          const EngineSettings& settings) {
  auto program = find_on_path(request.path_text, "codex");
  if (!program) return failed(hooks.sink, std::string(kNotInstalled));
  const std::optional<std::string> picked =
      request.provider_override == "openai-codex" ? request.account_id : std::optional<std::string>();
  auto login = pick_login(accounts::CODEX, picked, request.recall_tenant_id, load);
  if (!login) return failed(hooks.sink, login.error());
  BaseSpec spec{program->string(), request.folder, *login, request.path_text, request.app_env,
                settings.chatgpt_base_url};
  // checked_run builds its command from this same spec, so the probes examine the login and
  // environment the session will use.
  const NativeCommand base = member_codex(spec);
  // Runs before the sign-in probe, so a version that is too old or unreadable ends the run without
  // a second process.
  if (auto refusal = version_refusal(probe(base, {"--version"}, hooks, settings.waits)))
    return cancellable(hooks, *refusal);
  if (auto refusal = sign_in_refusal(probe(base, {"login", "status"}, hooks, settings.waits)))
    return cancellable(hooks, *refusal);
  const bool workspace_write = request.policy.write == CapabilityMode::allow;
  return with_resume(hooks, resume_id_for(request, AgentEngine::codex), kNotSignedIn,
                     [&](RunHooks& session_hooks, const std::optional<std::string>& resume_id) {
                       // Each attempt gets its own transcript, so calls, texts and the session id
                       // of a failed resume do not carry over into the fresh session. It must use
                       // session_hooks, not hooks, or a resumed attempt's steps would bypass the
                       // held sink.
                       Transcript transcript(session_hooks.sink, session_hooks.audit_log);
                       return drive(checked_run(spec, workspace_write, resume_id),
                                    resume_id ? request.continuation : request.task, kEngineName, transcript,
                                    session_hooks, settings.waits);
                     });
}
}  // namespace

AgentRunResult run(const EngineRun& request, RunHooks& hooks, const RegistryLoader& load,
                   const EngineSettings& settings) {
  return as_run_result(session_run(request, hooks, load, settings));
}

}  // namespace codex

}  // namespace velmoria::agent::engines
