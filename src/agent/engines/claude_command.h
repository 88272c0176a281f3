// The exact start of the member's Claude Code for one session: its fixed arguments, the settings
// text that blanks every key helper and provider switch, and the environment changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engines/native_command.h"

namespace velmoria::agent::engines::claude {

inline constexpr std::string_view kSettingsJson =
    R"({"apiKeyHelper":"","env":{"ANTHROPIC_API_KEY":"","ANTHROPIC_AUTH_TOKEN":"","ANTHROPIC_CUSTOM_HEADERS":"",)"
    R"("ANTHROPIC_BASE_URL":"","CLAUDE_CODE_USE_BEDROCK":"","CLAUDE_CODE_USE_VERTEX":"","CLAUDE_CODE_USE_FOUNDRY":"",)"
    R"("CLAUDE_CODE_USE_ANTHROPIC_AWS":"","CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD":"","CLAUDE_CODE_USE_GATEWAY":"",)"
    R"("CLAUDE_CODE_USE_MANTLE":""}})";

struct SessionSpec {
  std::string program;                  // the located program
  std::filesystem::path folder;         // the run folder
  std::vector<std::string> app_env;     // the application's environment
  std::string path_text;                // the effective login-shell PATH
  Login login = Login::ambient();
  bool accept_edits = false;            // the policy lets the run write
};

// The arguments after the program, with "--resume" only for a session id.
std::vector<std::string> session_args(const std::optional<std::string>& resume_id, bool accept_edits);

// The whole command: arguments, the run folder, PATH set, the key and endpoint variables removed,
// then the login applied.
NativeCommand session_command(const SessionSpec& spec, const std::optional<std::string>& resume_id);

// The member's message line (keys in alphabetical order), without its newline.
std::string message_line(std::string_view task);

}  // namespace velmoria::agent::engines::claude
