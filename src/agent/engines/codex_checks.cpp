/*
 * Reads the output of a version probe and a sign-in probe, and builds the command line and
 * environment the program runs with. The two refusal functions work only on the ProbeOutput handed
 * to them, and output they cannot make sense of ends in a refusal, not a pass. checked_run extends
 * the command made by member_codex, so a probe and a session built from the same BaseSpec share
 * their leading options and environment.
 */
#include "agent/engines/codex_checks.h"

#include <charconv>

#include "core/text/unicode_text.h"

namespace velmoria::agent::engines::codex {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// from_chars accepts no leading space or sign here, the end check rejects trailing text such as
// "12a", and a value too large for 64 bits is an error instead of wrapping.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each line of `text`, trimmed.
template <class F>
bool any_line(std::string_view text, F&& test) {
  std::size_t start = 0;
  // start may equal the size, so an empty text still gives the test one empty line; stepping past
  // the end then stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (test(text::trim_unicode_whitespace(text.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// A first line of "codex-cli v0.166.0-beta.1" gives the last word "v0.166.0-beta.1", then
// "0.166.0", then {0, 166, 0}. Trailing whitespace goes first, so a carriage return does not
// become part of the word.
std::optional<Version> parse_version(std::string_view stdout_text) {
  std::string_view line = stdout_text.substr(0, stdout_text.find('\n'));
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  std::size_t word_start = line.size();
  while (word_start > 0 && !is_space(line[word_start - 1])) --word_start;
  std::string_view word = line.substr(word_start);
  while (!word.empty() && word.front() == 'v') word.remove_prefix(1);
  word = word.substr(0, word.find_first_of("-+"));
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = word.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto value = number(word.substr(0, dot));
    if (!value) return std::nullopt;
    parts[i] = *value;
    word = dot == std::string_view::npos ? std::string_view{} : word.substr(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::optional<std::string_view> version_refusal(const std::optional<ProbeOutput>& probe) {
  if (!probe || probe->exit_status != 0) return kCouldNotConfirm;
  auto version = parse_version(probe->out);
  if (!version) return kCouldNotConfirm;
  // 0.165.9 is refused while 0.166.0 and 1.0.0 pass; the patch number plays no part.
  if (version->major == 0 && version->minor <= 165) return kTooOld;
  return std::nullopt;
}

std::optional<std::string_view> sign_in_refusal(const std::optional<ProbeOutput>& probe) {
  if (!probe) return kCouldNotConfirm;
  // Both streams are searched, and the newline keeps the last line of one from running into the
  // first of the other.
  const std::string text = probe->out + "\n" + probe->err;
  auto starting = [&](std::string_view prefix) {
    return any_line(text, [&](std::string_view line) { return line.starts_with(prefix); });
  };
  // Must come before the broader "Logged in using" test below, which matches this line too.
  if (probe->exit_status == 0 && starting("Logged in using ChatGPT")) return std::nullopt;
  if (starting("Not logged in")) return kNotSignedIn;
  if (starting("Logged in using") || starting("API key configured")) return kWrongSignIn;
  return kCouldNotConfirm;
}

NativeCommand member_codex(const BaseSpec& spec) {
  NativeCommand command{spec.program,
                        {"-c", R"(model_provider="openai")", "-c", R"(openai_base_url="")", "-c",
                         "chatgpt_base_url=\"" + spec.chatgpt_base_url + "\""},
                        spec.folder,
                        spec.app_env};
  command.set_var("PATH", spec.path_text);
  for (std::string_view name :
       {"CODEX_API_KEY", "CODEX_ACCESS_TOKEN", "OPENAI_API_KEY", "OPENAI_ORGANIZATION", "OPENAI_PROJECT",
        "OPENAI_IDENTITY_TOKEN_FILE", "OPENAI_FEDERATION_RULE_ID", "OPENAI_WORKLOAD_IDENTITY_CONTEXT",
        "CODEX_CONNECTORS_TOKEN", "OPENAI_BASE_URL"})
    command.remove_var(name);
  // Any address override of the program's own, whatever its exact name.
  std::erase_if(command.env, [](const std::string& entry) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    // CODEX_BASE_URL=x is dropped because "_URL" occurs in "BASE_URL", the part after the prefix.
    return name.starts_with("CODEX_") && name.substr(6).find("_URL") != std::string_view::npos;
  });
  // Comes after the removals, so nothing the login puts in the environment is stripped by them.
  spec.login.select(command, accounts::CODEX);
  return command;
}

NativeCommand checked_run(const BaseSpec& spec, bool workspace_write, const std::optional<std::string>& resume_id) {
  NativeCommand command = member_codex(spec);
  for (std::string_view arg : {"exec", "--json", "--skip-git-repo-check", "-C"}) command.args.emplace_back(arg);
  command.args.push_back(spec.folder.string());
  command.args.emplace_back("-s");
  command.args.emplace_back(workspace_write ? "workspace-write" : "read-only");
  command.args.emplace_back("-c");
  command.args.emplace_back(R"(forced_login_method="chatgpt")");
  if (resume_id) {
    command.args.emplace_back("resume");
    command.args.push_back(*resume_id);
  }
  // Stays the last argument in both forms, after the id when resuming.
  command.args.emplace_back("-");
  return command;
}

}  // namespace velmoria::agent::engines::codex
