/*
 * Builds what a session is started with and the one input line that carries the member's message.
 * The command starts from the application's environment, which is then changed in a fixed order:
 * PATH, removals, login.
 */
#include "agent/engines/claude_command.h"

#include "core/json.h"

namespace velmoria::agent::engines::claude {

std::vector<std::string> session_args(const std::optional<std::string>& resume_id, bool accept_edits) {
  std::vector<std::string> args = {"-p",       "--input-format", "stream-json",          "--output-format",
                                   "stream-json", "--verbose",   "--settings", std::string(kSettingsJson)};
  if (resume_id) {
    args.emplace_back("--resume");
    args.push_back(*resume_id);
  }
  if (accept_edits) {
    args.emplace_back("--permission-mode");
    args.emplace_back("acceptEdits");
  }
  return args;
}

NativeCommand session_command(const SessionSpec& spec, const std::optional<std::string>& resume_id) {
  NativeCommand command{spec.program, session_args(resume_id, spec.accept_edits), spec.folder, spec.app_env};
  command.set_var("PATH", spec.path_text);
  // The application's own environment may carry these variables, so they are taken out before the
  // program can inherit them.
  for (std::string_view name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_CUSTOM_HEADERS",
                                "ANTHROPIC_BASE_URL", "CLAUDE_CODE_SESSION_KIND"})
    command.remove_var(name);
  // Applied last, so that a variable the login sets is not taken away again by the removals above.
  spec.login.select(command, accounts::CLAUDE);
  return command;
}

std::string message_line(std::string_view task) {
  // `Json` keeps insertion order, so the keys are placed alphabetically by hand.
  Json message = Json::object();
  message["content"] = std::string(task);
  message["role"] = "user";
  Json line = Json::object();
  line["message"] = std::move(message);
  line["type"] = "user";
  // Invalid UTF-8 is replaced, where the default handler would throw. Newlines in the task come
  // out escaped, so the message stays one line of input.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmoria::agent::engines::claude
