/*
 * Runs the gemini program once with the prompt among its arguments and reads one JSON object from
 * its standard output. The registered lambda calls invoke_via_gemini_cli, which finds the program,
 * runs it and hands the finished process to read_gemini_output. A result from the runner or the
 * reader passes through record_cli_health before it is returned, whereas a program that is not
 * found returns earlier and leaves health alone.
 */
#include "router_invoke/subscription_drivers_gemini.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/text/unicode_text.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/program_start.h"

namespace velmoria::router_invoke {

using text::trim_unicode_whitespace;

std::vector<std::string> gemini_args(const ProviderRequest& request) {
  // The prompt is joined to its option with "=", so text that begins with "-" remains the option's
  // value.
  return {"--prompt=" + cli_prompt(request), "--model", request.model, "--approval-mode", "plan", "--skip-trust",
          "--output-format", "json"};
}

ProviderResult read_gemini_output(const shell::ShellOutput& output, const ProviderRequest& request) {
  const std::string_view out = trim_unicode_whitespace(output.stdout_text);
  const std::string_view err = trim_unicode_whitespace(output.stderr_text);
  if (output.exit_code != 0) {
    // Known refusals are classified from both streams, but the general error below quotes standard
    // error only.
    if (auto failure = cli_output::classify_cli_streams(out, err)) return std::unexpected(provider_error_of(*failure));
    return std::unexpected(ProviderError::transport(
        fmt::format("gemini CLI failed (exit {}): {}", output.exit_code, program_excerpt(err))));
  }
  auto reply = parse_json(out);
  // The parser quotes what it read, so its message is program output too.
  if (!reply) return std::unexpected(ProviderError::shape_unexpected(program_excerpt(reply.error().message)));
  if (!reply->is_object()) return std::unexpected(ProviderError::shape_unexpected("missing response"));
  // A null error counts as no error. This is tested before the response, so a reply that holds
  // both is a failure.
  if (auto error = reply->find("error"); error != reply->end() && !error->is_null()) {
    // Kept when the error is not an object or has no string message; an error given as a bare
    // string therefore shows this text.
    std::string message(kGeminiUnspecifiedError);
    if (error->is_object())
      if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
    if (auto failure = cli_output::classify_banner(message)) return std::unexpected(provider_error_of(*failure));
    return std::unexpected(ProviderError::transport("gemini CLI error: " + program_excerpt(message)));
  }
  auto response = reply->find("response");
  if (response == reply->end() || !response->is_string())
    return std::unexpected(ProviderError::shape_unexpected("missing response"));
  const auto& text = response->get_ref<const std::string&>();
  // Only the test is trimmed; the answer keeps its own white space.
  if (trim_unicode_whitespace(text).empty())
    return std::unexpected(ProviderError::shape_unexpected("empty Gemini response"));
  ProviderResponse answer;
  answer.text = text;
  // The requested model name, not one taken from the reply.
  answer.model = request.model;
  return answer;
}

ProviderResult invoke_via_gemini_cli(const Context& context, const ProviderRequest& request, CliTimeouts timeouts) {
  auto program = detected_program(context, router::CliKind::Gemini);
  if (!program) return std::unexpected(program_not_found(context, "Gemini CLI", router::CliKind::Gemini));
  shell::ShellCommand command{timeouts.run_seconds, *program, gemini_args(request), {}, std::nullopt, std::nullopt};
  auto output = shell::exec_sandboxed_until(command, [] { return false; }, context);
  ProviderResult result = output ? read_gemini_output(*output, request)
                                 : ProviderResult(std::unexpected(run_failure("Gemini CLI", *program, output.error())));
  // The runner's own failures are offered to the health store too, and the result is returned
  // unchanged whether or not the store could be updated.
  record_cli_health(context, accounts::CLAUDE.health_path(context), std::string(kGeminiHealthId), result);
  return result;
}

void add_gemini_cli_driver(DriverTable& table, const Context& context, CliTimeouts timeouts) {
  table.add("google-gemini-cli", [&context, timeouts](const AttemptCall& call) -> Expected<DriverOutcome, IpcError> {
    DriverOutcome outcome;
    outcome.result = invoke_via_gemini_cli(context, call.provider_request, timeouts);
    return outcome;
  });
}

}  // namespace velmoria::router_invoke
