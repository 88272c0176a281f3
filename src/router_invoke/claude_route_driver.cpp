// One run of the member's `claude` program for one account: the command line, the run, and what
// its output means.
#include <fmt/format.h>


#include "cli_output/cli_output.h"
#include "cli_output/model_failure.h"
#include "core/text/unicode_text.h"
#include "router/detect.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/subscription_drivers.h"
#include "router_invoke/help_verdict.h"
#include "router_invoke/program_start.h"
#include "core/log.h"

namespace velmoria::router_invoke {

namespace {

using cli_output::CliFailureKind;
using Kind = ProviderError::Kind;


// The success envelope's members as this route reads them; none when one is missing or mistyped.
struct Envelope {
  // The members are read out of a parsed Json, but usage is only a pointer into that Json. The
  // parsed value must therefore outlive the envelope, while result and subtype are copies that
  // stand alone.
  bool is_error = false;
  std::string subtype;
  std::string result;
  const Json* usage = nullptr;
};

// Gives none unless type is "result", is_error is a boolean and subtype is a non-empty string.
// Callers take none to mean that the output is no envelope at all, and then classify the raw text
// instead.
std::optional<Envelope> read_envelope(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto type = value.find("type");
  auto is_error = value.find("is_error");
  auto subtype = value.find("subtype");
  if (type == value.end() || !type->is_string() || type->get_ref<const std::string&>() != "result") return std::nullopt;
  if (is_error == value.end() || !is_error->is_boolean()) return std::nullopt;
  if (subtype == value.end() || !subtype->is_string() || subtype->get_ref<const std::string&>().empty())
    return std::nullopt;
  Envelope envelope{is_error->get<bool>(), subtype->get<std::string>(), {}, nullptr};
  // A result that is present but not a string fails even for an error. With is_error true and no
  // result member, the envelope is kept with an empty result.
  auto result = value.find("result");
  if (result != value.end() && result->is_string()) envelope.result = result->get<std::string>();
  else if (!envelope.is_error) return std::nullopt;  // only an error may leave it out
  else if (result != value.end()) return std::nullopt;
  // Usage is optional: anything but an object leaves the pointer null and the envelope still
  // counts.
  if (auto usage = value.find("usage"); usage != value.end() && usage->is_object()) envelope.usage = &*usage;
  return envelope;
}

// Without an envelope there is no result text to single out, so stdout serves both as the
// structured text and as the banner. When nothing is recognised the error is a transport one,
// which ends the account walk instead of moving it to the next account.
ProviderResult unreadable_failure(std::string_view out, std::string_view err, std::string fallback) {
  if (auto found = classify_cli_failure(out, out, err)) return std::unexpected(std::move(*found));
  return std::unexpected(ProviderError::transport(std::move(fallback)));
}

}  // namespace

// The lambdas hold context by reference, so the context must outlive the runner and every copy of
// it. Each outside effect goes through one of these members, so a caller can replace them one by
// one.
ClaudeRunner ClaudeRunner::for_context(const Context& context) {
  ClaudeRunner runner{context, {}, {}, {}, {}, {}, {}};
  runner.find_program = [&context] { return claude_cli_path(context); };
  runner.isolation_args = [](const std::filesystem::path& program) { return claude_isolation_args(program); };
  runner.run = [&context](const shell::ShellCommand& command, const shell::StopProbe& stop) {
    return shell::exec_sandboxed_until(command, stop, context);
  };
  // With no path the member stays empty; the walk then starts from an empty health store and
  // writes nothing back.
  if (auto path = accounts::CLAUDE.health_path(context)) runner.health_path = *path;
  runner.missing_program = [&context] { return program_not_found(context, "Claude Code", router::CliKind::Claude); };
  return runner;
}

std::optional<std::string> claude_cli_path(const Context& context) {
  return detected_program(context, router::CliKind::Claude);
}

// Builds the command without running anything. The caller's isolation arguments and the optional
// effort go after the fixed flags, and the prompt, if it travels as an argument, must come last.
shell::ShellCommand claude_max_command(const std::filesystem::path& program, const ProviderRequest& request,
                                       const std::optional<std::filesystem::path>& config_dir,
                                       const std::vector<std::string>& isolation_args, bool prompt_on_stdin,
                                       bool replace_system_prompt) {
  shell::ShellCommand command;
  command.timeout_seconds = kClaudeTimeoutSeconds;
  command.program = program;
  std::vector<std::string>& a = command.args;
  // The json output format is what makes the program print the envelope that read_envelope
  // expects; plain text would turn each good answer into a missing-envelope failure. Flags and
  // their values sit side by side in this list, so an insertion must not split a pair.
  a = {"-p", replace_system_prompt ? "--system-prompt" : "--append-system-prompt", request.system, "--model",
       request.model, "--no-session-persistence", "--disable-slash-commands", "--dangerously-skip-permissions",
       "--max-turns", "1", "--tools", "", "--strict-mcp-config", "--output-format", "json", "--disallowed-tools",
       "Bash", "Edit", "Write", "Read", "Glob", "Grep", "WebFetch", "WebSearch", "Task"};
  a.insert(a.end(), isolation_args.begin(), isolation_args.end());
  if (request.effort) {
    a.push_back("--effort");
    a.push_back(*request.effort);
  }
  // The prompt is an argument only when both switches are off. Replacing the system prompt also
  // moves it to stdin, whatever prompt_on_stdin says. The "--" ends the options, so a prompt that
  // begins with a dash is not read as a flag.
  if (!prompt_on_stdin && !replace_system_prompt) {
    a.push_back("--");
    a.push_back(request.user);
  } else {
    command.stdin_text = request.user;
  }
  // The slot's path as text; the jail supplies HOME, USER and PATH and nothing else of ours.
  if (config_dir) command.env.emplace_back("CLAUDE_CONFIG_DIR", config_dir->string());
  return command;
}

// Tries the whole text first, which covers an object spread over several lines, then single lines
// from the bottom up. For the lines {"a":1}, {"b":2} and "done" the whole text does not parse,
// "done" is skipped, and {"b":2} is returned.
std::optional<Json> last_json_object(std::string_view text) {
  auto object_of = [](std::string_view candidate) -> std::optional<Json> {
    auto parsed = parse_json(candidate);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
  };
  text = text::trim_unicode_whitespace(text);
  if (auto whole = object_of(text)) return whole;
  // Each pass cuts the last line off text, and a text without a newline becomes empty, so the loop
  // ends even when no line parses.
  while (!text.empty()) {
    const std::size_t newline = text.rfind('\n');
    std::string_view line = newline == std::string_view::npos ? text : text.substr(newline + 1);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_unicode_whitespace(line);
    // Only a line that opens with a brace can be an object, so other lines are passed over without
    // a parse. A line that opens with one but does not parse is passed over too.
    if (line.empty() || line.front() != '{') continue;
    if (auto object = object_of(line)) return object;
  }
  return std::nullopt;
}

// Only 401, 403 and 429 decide anything here. For another status, such as 500, the result is none
// and the caller goes on to its other evidence.
std::optional<ProviderError> classify_structured_status(std::string_view text) {
  auto object = last_json_object(text);
  if (!object) return std::nullopt;
  auto status = json_u64(&*object, "api_error_status");
  if (!status || *status > 65535) return std::nullopt;
  if (*status == 401 || *status == 403) return ProviderError::credential_invalid();
  if (*status == 429) return ProviderError::out_of_quota();
  return std::nullopt;
}

// The order of the checks decides the answer. An outdated program comes first, then a refusal
// whose text reads as not permitted or billing, then the numeric status, and last whatever else
// the streams showed. Take a 403 printed with a not-permitted line: checking the status first
// would give credential_invalid, and the walk would mark the account as needing a new sign-in.
std::optional<ProviderError> classify_cli_failure(std::string_view structured, std::string_view banner,
                                                  std::string_view stderr_text) {
  std::optional<cli_output::CliFailure> streams = cli_output::classify_cli_streams(banner, stderr_text);
  if (streams && streams->kind == CliFailureKind::CliOutdated) return provider_error_of(*streams);
  // The status a 403 or 402 carries says less than the line the program printed with it: an
  // account that may not make the request, or is out of credit, has not lost its sign-in.
  if (streams && streams->kind == CliFailureKind::UnclassifiedRefusal) {
    const auto read = cli_output::classify_api_error(streams->text);
    if (read == cli_output::ModelFailureClass::NotPermitted || read == cli_output::ModelFailureClass::Billing)
      return provider_error_of(*streams);
  }
  // The status in the structured output wins over one found in stderr, and both win over the
  // general reading of the streams.
  if (auto status = classify_structured_status(structured)) return status;
  if (auto status = classify_structured_status(stderr_text)) return status;
  if (streams) return provider_error_of(*streams);
  return std::nullopt;
}

// Shortens a result envelope to the members that explain a failure. An envelope with subtype
// "success", is_error true, api_error_status 429 and result "Limit" becomes "subtype=success
// status=429 result=Limit". Text with no such envelope comes back whole, so callers still have to
// pass it through program_excerpt.
std::string cli_failure_excerpt(std::string_view text) {
  auto object = last_json_object(text);
  if (!object) return std::string(text);
  auto type = object->find("type");
  if (type == object->end() || !type->is_string() || type->get_ref<const std::string&>() != "result")
    return std::string(text);
  auto subtype = object->find("subtype");
  std::string excerpt = fmt::format("subtype={}", subtype != object->end() && subtype->is_string()
                                                      ? subtype->get<std::string>()
                                                      : std::string("none"));
  auto status = object->find("api_error_status");
  std::string status_text = "none";
  if (status != object->end()) {
    // The status is written out as JSON, so a number appears bare while a string keeps its quotes.
    auto dumped = dump_json(*status);
    status_text = dumped ? *dumped : std::string("none");
  }
  excerpt += " status=" + status_text;
  auto is_error = object->find("is_error");
  // The result is added only when is_error is true; otherwise it may be the model's answer, which
  // does not belong in a failure excerpt.
  if (is_error != object->end() && is_error->is_boolean() && is_error->get<bool>()) {
    auto result = object->find("result");
    excerpt += " result=";
    if (result != object->end() && result->is_string()) excerpt += result->get<std::string>();
  }
  return excerpt;
}

// Turns one run into a response or a classified error, and sets ran once the program is known to
// have run. The kind of error matters to the walk: an unclassified refusal lets it try the next
// account, a transport error ends it.
MaxCommandOutcome read_claude_max_run(const Expected<shell::ShellOutput, shell::ShellError>& run,
                                      std::string_view model) {
  MaxCommandOutcome outcome;
  if (!run) {
    // A failed start names paths (the home folder, the profile) with whatever bytes they hold: it
    // reaches the error masked and cut, as the other programs' run failures do.
    outcome.outcome = std::unexpected(runner_failure(run.error()));
    return outcome;
  }
  // A run that failed to start has returned above without this mark. Inside a unit the walk
  // settles such a run as UNKNOWN, because nobody observed what the program did.
  outcome.ran = true;
  // Both views point into run and are used down to the diagnostic at the end, so run must not be
  // moved from in between.
  const std::string_view out = text::trim_unicode_whitespace(run->stdout_text);
  const std::string_view err = text::trim_unicode_whitespace(run->stderr_text);
  const std::int32_t code = run->exit_code;

  if (code != 0) {
    // A failed run may still print its result envelope; the failure is its result's text, which
    // the envelope's other members would push out of the excerpt.
    auto parsed = parse_json(out);
    const std::optional<Envelope> envelope = parsed ? read_envelope(*parsed) : std::nullopt;
    const std::string_view banner =
        envelope && !envelope->result.empty() ? std::string_view(envelope->result) : out;
    if (auto found = classify_cli_failure(out, banner, err)) {
      outcome.outcome = std::unexpected(std::move(*found));
    } else {
      // When nothing was classified, stderr is quoted before the banner. A run that printed
      // nothing at all has no refusal to quote and becomes a transport error.
      const std::string_view said = err.empty() ? banner : err;
      outcome.outcome = std::unexpected(
          said.empty() ? ProviderError::transport(fmt::format("claude CLI failed (exit {}) with no output", code))
                       : ProviderError::unclassified_refusal(program_excerpt(said)));
    }
  } else {
    // Exit code zero alone does not mean success: the envelope must also have is_error false,
    // subtype "success" and a result that is more than whitespace.
    auto parsed = parse_json(out);
    std::optional<Envelope> envelope = parsed ? read_envelope(*parsed) : std::nullopt;
    if (!envelope) {
      outcome.outcome = unreadable_failure(
          out, err,
          fmt::format("claude CLI did not return the required complete JSON success envelope (exit {})", code));
    } else if (!envelope->is_error && envelope->subtype == "success") {
      if (text::trim_unicode_whitespace(envelope->result).empty()) {
        outcome.outcome =
            std::unexpected(ProviderError::transport(fmt::format("claude CLI returned empty result (exit {})", code)));
      } else {
        ProviderResponse response;
        response.input_tokens = json_u64(envelope->usage, "input_tokens");
        response.output_tokens = json_u64(envelope->usage, "output_tokens");
        response.cache_read_input_tokens = json_u64(envelope->usage, "cache_read_input_tokens");
        response.cache_creation_input_tokens = json_u64(envelope->usage, "cache_creation_input_tokens");
        response.text = std::move(envelope->result);
        // This is the model that was asked for, not a name read from the program's output.
        response.model = std::string(model);
        // The program passes on its model's stop reason; "max_tokens" marks an answer cut short.
        if (const auto stop = parsed->find("stop_reason"); stop != parsed->end())
          response.finish_reason = finish_str(&*stop);
        outcome.outcome = std::move(response);
      }
    } else if (auto found = classify_cli_failure(out, envelope->result, err)) {
      // An exit of zero may still carry a refusal, so the envelope's result text is classified as
      // the banner here, just as for a failed run.
      outcome.outcome = std::unexpected(std::move(*found));
    } else if (envelope->subtype == "success") {
      // The envelope says "success" and is_error at once, and no class fits its text. It is
      // reported as an unclassified refusal, so the walk can go on to another account.
      outcome.outcome = std::unexpected(ProviderError::unclassified_refusal(
          program_excerpt(fmt::format("claude CLI reported an error with no readable class (exit {}): {}", code,
                                   text::trim_unicode_whitespace(envelope->result)))));
    } else {
      // The subtype is the program's own text: it reaches the error only masked and cut.
      outcome.outcome = std::unexpected(ProviderError::transport(
          fmt::format("claude CLI did not return a complete success envelope (subtype {}, is_error {}, exit {})",
                      program_excerpt(envelope->subtype), envelope->is_error, code)));
    }
  }

  // Only a failure that printed something gets a diagnostic. Each stream is shortened and masked
  // on its own, and the joined line is then clamped as a whole.
  if (!outcome.outcome && (!out.empty() || !err.empty()))
    outcome.diagnostic = cli_output::clamp_to_bytes(fmt::format("exit {}; stdout: {}; stderr: {}", code,
                                                                program_excerpt(cli_failure_excerpt(out)),
                                                                program_excerpt(cli_failure_excerpt(err))));
  return outcome;
}

// A run error is offered to program_start_refusal first, which may name a more exact reason. If it
// has none, the same error goes on to read_claude_max_run. On both ways ran stays unset.
MaxCommandOutcome execute_claude_max_command(const ClaudeRunner& runner, const shell::ShellCommand& command,
                                             std::string_view model, const shell::StopProbe& stop) {
  auto run = runner.run(command, stop);
  if (!run)
    if (auto failed = program_start_refusal("Claude Code", command.program, run.error())) {
      MaxCommandOutcome outcome;
      outcome.outcome = std::unexpected(std::move(*failed));
      return outcome;
    }
  return read_claude_max_run(run, model);
}

// Gives the fixed word for the log line. Timeout and cancellation are both transport errors and
// differ only in their text, so a change to either wording would silently turn the label into
// "transport".
std::string_view attempt_label(const ProviderResult& outcome) {
  if (outcome) return "success";
  const ProviderError& error = outcome.error();
  switch (error.kind()) {
    case Kind::RefusalBanner: return "transport";
    case Kind::UnclassifiedRefusal: return "unclassified";
    case Kind::OutOfQuota: return "usage_limit";
    case Kind::CredentialInvalid: return "auth";
    case Kind::Transport:
      if (error.text().starts_with("exec timed out after")) return "timeout";
      if (error.text() == shell::ShellError::stopped().display()) return "cancelled";
      return "transport";
    default: return "other";
  }
}

// Logs the label instead of the error's text, which keeps program output out of this line. A
// negative elapsed time is written as 0.
void log_max_attempt(std::string_view account_id, const ProviderResult& outcome, std::chrono::milliseconds elapsed) {
  const std::string line = fmt::format("claude_max_walk: attempt account={} outcome={} elapsed_ms={}", account_id,
                                       attempt_label(outcome), std::max<std::int64_t>(0, elapsed.count()));
  write_log_line(line);
}

// Only an unclassified refusal that names no account yet is changed. A second call is therefore
// harmless, and a call inside a unit does get both: one in run_in_unit and one in the walk.
ProviderError attribute_to_account(ProviderError error, std::string_view account_id) {
  if (error.kind() != Kind::UnclassifiedRefusal || error.account()) return error;
  return ProviderError::unclassified_refusal(error.text(), std::string(account_id));
}

// A blank id counts as no choice. A pinned id must be in the list, or the call fails before any
// account is tried; an id that is not pinned is only a preference and is never refused here.
Expected<std::vector<accounts::CliAccount>, IpcError> prefer_claude_account_for_route(
    std::vector<accounts::CliAccount> accounts, const std::optional<std::string>& account_id, bool pinned) {
  std::optional<std::string> chosen;
  if (account_id) {
    std::string_view trimmed = text::trim_unicode_whitespace(*account_id);
    if (!trimmed.empty()) chosen = std::string(trimmed);
  }
  if (!chosen || !pinned) return accounts::prefer_first(std::move(accounts), chosen);
  for (const auto& account : accounts)
    if (account.id == *chosen) return accounts::prefer_first(std::move(accounts), chosen);
  return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
      "Claude Max account '{}' is not linked in the live account registry. Choose a linked account in Connect before "
      "running this task.",
      *chosen)));
}

// Any mark excludes an account, capped as well as needs_reauth. The result may be empty, and the
// caller has to provide for that.
std::vector<accounts::CliAccount> accounts_worth_an_attempt(const std::vector<accounts::CliAccount>& accounts,
                                                            const accounts::HealthStore& health) {
  std::vector<accounts::CliAccount> out;
  for (const auto& account : accounts)
    if (!health.get(account.id)) out.push_back(account);
  return out;
}

// Stands in when no account is linked. It carries no config directory, so claude_max_command sets
// no CLAUDE_CONFIG_DIR and the program uses its own default login.
accounts::CliAccount ambient_claude_account() {
  return accounts::CliAccount{"default", "Default (~/.claude login)", std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace velmoria::router_invoke
