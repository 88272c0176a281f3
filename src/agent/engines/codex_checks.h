// The member's Codex before a session: the base command every invocation starts from, the version
// and sign-in probes read as pure functions, and the session's argument list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engines/native_command.h"

namespace velmoria::agent::engines::codex {

inline constexpr std::string_view kCouldNotConfirm =
    "Studio could not confirm this session would use your ChatGPT plan, so it did not start. Check your Codex "
    "account in Connect, then send this again.";
inline constexpr std::string_view kTooOld =
    "Your Codex is older than the version Studio has checked always runs on your ChatGPT plan, so this session did "
    "not start. Update Codex to 0.166 or newer, then send this again.";
inline constexpr std::string_view kNotSignedIn =
    "Your Codex is not signed in. Sign in to your Codex account in Connect, then send this again.";
inline constexpr std::string_view kWrongSignIn =
    "Your Codex is signed in with an API key or another provider, not your ChatGPT plan, so Studio stopped this "
    "session. Sign in with ChatGPT in Connect, then send this again.";

// Where the program is told its ChatGPT backend lives; a setting, replaced by tests.
inline constexpr std::string_view kChatgptBaseUrl = "https://chatgpt.com/backend-api/";

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const Version&) const = default;
};

// The version in a probe's first line: its last word, leading "v"s removed, cut at the first '-'
// or '+', exactly three dot-separated unsigned numbers.
std::optional<Version> parse_version(std::string_view stdout_text);

// What a finished probe printed; none when it did not run, was cancelled or timed out.
struct ProbeOutput {
  std::string out;
  int exit_status = 0;
  std::string err;
};

// None when the version probe passes, else the refusal's sentence.
std::optional<std::string_view> version_refusal(const std::optional<ProbeOutput>& probe);
// None when the sign-in probe shows a ChatGPT sign-in, else the refusal's sentence.
std::optional<std::string_view> sign_in_refusal(const std::optional<ProbeOutput>& probe);

struct BaseSpec {
  std::string program;
  std::filesystem::path folder;
  Login login = Login::ambient();
  std::string path_text;
  std::vector<std::string> app_env;
  std::string chatgpt_base_url = std::string(kChatgptBaseUrl);
};

// The program in the run folder with PATH set, the key, token and address variables removed, the
// login applied and the three global options as its first arguments.
NativeCommand member_codex(const BaseSpec& spec);

// The session: the base command, then exec with JSON events in the folder under the sandbox mode,
// "resume <id>" when continuing, and "-" to read the input from standard input.
NativeCommand checked_run(const BaseSpec& spec, bool workspace_write, const std::optional<std::string>& resume_id);

}  // namespace velmoria::agent::engines::codex
