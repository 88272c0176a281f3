/*
 * Runs one prompt through the codex program and turns its event lines into a provider response.
 * run_codex_route chooses the account and notes its live identity, invoke_via_codex checks both
 * again, and read_codex_exec judges the finished process. The login, authorizer, account and
 * identity checks must all come before the exec call, because that call carries the prompt. The
 * login check and the run share one set of environment pairs, so both see the same slot folder.
 */
#include "router_invoke/subscription_drivers_codex.h"

#include <utility>

#include <fmt/format.h>

#include "core/json.h"
#include "core/text/unicode_text.h"
#include "router_invoke/account_descriptors.h"

namespace velmoria::router_invoke {

namespace {

using text::trim_unicode_whitespace;

constexpr std::string_view kCodexName = "Codex";

// The features of the program that could act beyond answering; each is switched off.
constexpr std::string_view kDisabledFeatures[] = {"shell_tool",     "browser_use",      "browser_use_external",
                                                  "computer_use",   "in_app_browser",   "image_generation",
                                                  "apps",           "multi_agent"};

template <class F>
void for_each_line(std::string_view text, F&& f) {
  // Empty text gives no call, "a\nb\n" gives "a" and "b" without a last empty line, and "a\n\nb"
  // does give the empty line in the middle.
  while (!text.empty()) {
    const auto end = text.find('\n');
    f(text.substr(0, end));
    // Needed for a last line without a newline: npos + 1 wraps to 0, so remove_prefix would drop
    // nothing and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Looks at both streams, so it does not matter which one the program prints its status on. Lines
// are trimmed first, and text after the prefix is allowed.
bool some_line_begins(const shell::ShellOutput& output, std::string_view prefix) {
  bool found = false;
  for (const std::string* stream : {&output.stdout_text, &output.stderr_text})
    for_each_line(*stream, [&](std::string_view line) { found = found || trim_unicode_whitespace(line).starts_with(prefix); });
  return found;
}

ProviderError denied(std::string_view sentence) { return ProviderError::machine_provider_denied(std::string(sentence)); }

// The pointer refers into `object` and is valid only while that value lives unchanged. An absent
// member and one that is not a string both give null.
const std::string* string_member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// What is kept of the event stream. A stream can set both completed and failed, so a reader has to
// test each of them.
struct CodexEvents {
  std::optional<std::string> message;  // the last agent message
  bool completed = false;
  bool failed = false;
  std::optional<std::uint64_t> input_tokens, output_tokens, cached_input_tokens;
};

// Lines that are not JSON objects (banners, progress, noise) are skipped, as are unknown events.
CodexEvents read_events(std::string_view out) {
  CodexEvents events;
  for_each_line(out, [&](std::string_view raw) {
    const std::string_view line = trim_unicode_whitespace(raw);
    // Drops banners and progress text without the cost of a parse; a line that does start with a
    // brace may still fail to parse below.
    if (line.empty() || line.front() != '{') return;
    auto event = parse_json(line);
    if (!event || !event->is_object()) return;
    const std::string* type = string_member(*event, "type");
    if (!type) return;
    if (*type == "item.completed") {
      auto item = event->find("item");
      if (item == event->end() || !item->is_object()) return;
      const std::string* item_type = string_member(*item, "type");
      const std::string* text = string_member(*item, "text");
      // A later message replaces an earlier one: after "Looking" and then "Done", the answer is
      // "Done". The text is copied because the parsed event ends with this call.
      if (item_type && *item_type == "agent_message" && text) events.message = *text;
    } else if (*type == "turn.completed") {
      // Set before usage is examined, so a turn without token counts still completes. A second
      // completed turn would overwrite the counts, not add to them.
      events.completed = true;
      auto usage = event->find("usage");
      const Json* counts = usage != event->end() && usage->is_object() ? &*usage : nullptr;
      events.input_tokens = json_u64(counts, "input_tokens");
      events.output_tokens = json_u64(counts, "output_tokens");
      events.cached_input_tokens = json_u64(counts, "cached_input_tokens");
    } else if (*type == "turn.failed") {
      events.failed = true;
    }
  });
  return events;
}

}  // namespace

std::optional<ProviderError> codex_login_refusal(const Expected<shell::ShellOutput, shell::ShellError>& status,
                                                 const std::filesystem::path& program, const LauncherLookup& launcher) {
  if (!status) {
    // A start failure gets its own explanation; a runner error that has none leaves the plan
    // unconfirmed and is refused like any other unknown login.
    if (auto failed = program_start_refusal(kCodexName, program, status.error(), launcher)) return failed;
    return denied(kCodexNotChatGptSentence);
  }
  // The only way to pass: a clean exit and the expected line together. The line with a non-zero
  // exit is still a refusal.
  if (status->exit_code == 0 && some_line_begins(*status, "Logged in using ChatGPT")) return std::nullopt;
  if (some_line_begins(*status, "Not logged in")) return denied(kCodexNotSignedInSentence);
  // An API-key login, another login method, or output nobody recognises.
  return denied(kCodexNotChatGptSentence);
}

std::vector<std::string> codex_exec_args(const ProviderRequest& request) {
  // The escaped quotes are part of the argument itself, because the value after -c is read as TOML
  // and a string there is quoted. Each -c must stay directly before its own key=value text.
  std::vector<std::string> args = {"exec",   "--ignore-user-config", "--sandbox", "read-only", "--skip-git-repo-check",
                                   "--ephemeral", "--color", "never", "--json", "-c",
                                   "forced_login_method=\"chatgpt\""};
  for (std::string_view feature : kDisabledFeatures) {
    args.emplace_back("-c");
    // For "apps" this adds the two arguments -c and features.apps=false.
    args.push_back(fmt::format("features.{}=false", feature));
  }
  args.emplace_back("-c");
  args.emplace_back("tools.web_search=false");
  // Without -m the program uses its own default, so the placeholder name "codex-default" must not
  // reach it as a model.
  if (!request.model.empty() && request.model != "codex-default") {
    args.emplace_back("-m");
    args.push_back(request.model);
  }
  // Ends the options, so a prompt that begins with "-" is taken as text and not as a flag. The
  // prompt therefore has to stay last.
  args.emplace_back("--");
  args.push_back(cli_prompt(request));
  return args;
}

ProviderResult read_codex_exec(const shell::ShellOutput& output, const ProviderRequest& request) {
  // Both views point into `output`, as do the lambdas that use them, so nothing built from them
  // may outlive it.
  const std::string_view out = trim_unicode_whitespace(output.stdout_text);
  const std::string_view err = trim_unicode_whitespace(output.stderr_text);
  // Standard error is preferred; standard output is quoted only when standard error is blank.
  auto excerpt = [&] { return program_excerpt(err.empty() ? out : err); };
  auto classified = [&]() -> std::optional<ProviderError> {
    if (auto failure = cli_output::classify_cli_streams(out, err)) return provider_error_of(*failure);
    return std::nullopt;
  };
  // The exit code decides first: after a failed run the events are not read, even if they hold a
  // complete answer.
  if (output.exit_code != 0) {
    if (auto failure = classified()) return std::unexpected(*failure);
    return std::unexpected(
        ProviderError::transport(fmt::format("codex exec failed (exit {}): {}", output.exit_code, excerpt())));
  }
  CodexEvents events = read_events(output.stdout_text);
  // An exit code of 0 is not enough. A failed turn outweighs any message, and a message without
  // turn.completed may be only part of the answer.
  if (events.failed || !events.completed || !events.message) {
    if (auto failure = classified()) return std::unexpected(*failure);
    return std::unexpected(ProviderError::transport(
        fmt::format("codex exec produced no agent_message (exit {}): {}", output.exit_code, excerpt())));
  }
  if (trim_unicode_whitespace(*events.message).empty())
    return std::unexpected(
        ProviderError::transport(fmt::format("codex exec returned an empty agent_message (exit {})", output.exit_code)));
  ProviderResponse response;
  response.input_tokens = events.input_tokens;
  response.output_tokens = events.output_tokens;
  response.cache_read_input_tokens = events.cached_input_tokens;
  // Moved as it was printed; the trimming above only tests for a blank answer.
  response.text = std::move(*events.message);
  // The model is the one asked for, not one reported by the program, so "codex-default" comes back
  // as "codex-default".
  response.model = request.model;
  return response;
}

ProviderResult invoke_via_codex(const CodexDriverDeps& deps, const ProviderRequest& request,
                                const std::optional<std::filesystem::path>& slot, const CodexRouteContext& route) {
  const Context& context = deps.context;
  auto program = detected_program(context, router::CliKind::Codex);
  if (!program) return std::unexpected(program_not_found(context, kCodexName, router::CliKind::Codex));
  // Stays empty without a slot, which leaves the program on the member's own login.
  std::vector<std::pair<std::string, std::string>> env;
  if (slot) env = accounts::CODEX.account_env_pairs(*slot);
  // The probe does not ask for a stop, so the seconds in each command are what limits the two
  // runs.
  const shell::StopProbe never = [] { return false; };

  shell::ShellCommand status{deps.timeouts.login_check_seconds, *program, {"login", "status"}, env, std::nullopt,
                             std::nullopt};
  if (auto refusal = codex_login_refusal(shell::exec_sandboxed_until(status, never, context), *program))
    return std::unexpected(*refusal);

  if (!route.authorizer) return std::unexpected(denied(kCodexNoAuthorizerSentence));
  // Returns a sentence when the run is denied and nothing when it may go on. It is asked after the
  // login check because that check can take up to 30 seconds by default.
  if (auto denial = (*route.authorizer)()) return std::unexpected(denied(*denial));

  // The registry may have changed since the route chose: the same account must still be the one.
  auto resolved = deps.resolve_account(route.request, *route.authorizer);
  if (!resolved) return std::unexpected(denied(resolved.error().without_kind_prefix()));
  // A linked account must resolve again to the same one. If the route chose the member's own
  // login, the resolver must still give no account: one linked since then counts as a change.
  const bool same = route.account ? (*resolved && same_linked_account(**resolved, *route.account)) : !*resolved;
  if (!same) return std::unexpected(denied(kCodexAccountChangedSentence));
  // An identity that was unknown at the start cannot be compared and is passed over. A known one
  // must still be known and agree in both e-mail and account id, so a login that can no longer be
  // read is refused.
  if (route.expected_identity.state == accounts::LiveIdentity::State::known) {
    const accounts::LiveIdentity live = accounts::CODEX.resolve_live_identity(context, slot);
    if (live.state != accounts::LiveIdentity::State::known || live.email != route.expected_identity.email ||
        live.account_uuid != route.expected_identity.account_uuid)
      return std::unexpected(denied(kCodexAccountChangedSentence));
  }

  shell::ShellCommand run{deps.timeouts.run_seconds, *program, codex_exec_args(request), env, std::nullopt,
                          std::nullopt};
  auto output = shell::exec_sandboxed_until(run, never, context);
  if (!output) return std::unexpected(run_failure(kCodexName, *program, output.error()));
  return read_codex_exec(*output, request);
}

Expected<DriverOutcome, IpcError> run_codex_route(const CodexDriverDeps& deps, const AttemptCall& call) {
  const Context& context = deps.context;
  auto account = deps.resolve_account(call.request, call.authorizer);
  // A refusal here is returned as the route's own error, before the driver runs and without a
  // health record; the same refusal inside the driver becomes a provider error in the outcome.
  if (!account) return std::unexpected(std::move(account).error());
  std::optional<std::filesystem::path> slot;
  if (*account) slot = (*account)->config_dir;
  // The route refers to the request and authorizer inside `call`, so it must not be kept after
  // this function. The identity is read before the driver starts, which gives the later comparison
  // its baseline.
  CodexRouteContext route{call.request, &call.authorizer, *account,
                          accounts::CODEX.resolve_live_identity(context, slot)};
  DriverOutcome outcome;
  outcome.result = invoke_via_codex(deps, call.provider_request, slot, route);
  // Denials made by the driver pass through here as well as finished runs; health_observation
  // decides whether they change anything.
  if (*account)
    record_cli_health(context, accounts::CODEX.health_path(context), (*account)->id, outcome.result);
  else
    record_cli_health(context, accounts::CLAUDE.health_path(context), std::string(kCodexOwnLoginHealthId),
                      outcome.result);
  return outcome;
}

void add_codex_driver(DriverTable& table, const Context& context, CodexAccountResolver resolve_account,
                      CliTimeouts timeouts) {
  // The context is captured by reference, while the resolver and the time limits are owned by the
  // table entry. Each call builds its own deps from them.
  table.add("openai-codex", [&context, resolve = std::move(resolve_account), timeouts](const AttemptCall& call) {
    return run_codex_route(CodexDriverDeps{context, resolve, timeouts}, call);
  });
}

}  // namespace velmoria::router_invoke
