/*
 * Checks the command lines and environments built for two engine programs, and the functions that
 * judge their version and sign-in probes. One inherited environment goes through both builders,
 * which shows what each removes, replaces or leaves alone. The login kind decides which account
 * variables survive. Probe tables use made-up output and an optional refusal, where an empty one
 * means the probe passed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/engines/claude_command.h"
#include "agent/engines/codex_checks.h"
#include "core/json.h"

namespace velmoria::agent::engines {
namespace {

// Mixes variables of both engines so that each builder can be seen to leave the other's alone.
// CODEXURL and CODEX_INTERNAL_ORIGINATOR_OVERRIDE guard against removing everything that starts
// with CODEX. PATH differs from the path in each spec, so a missed replacement shows up.
const std::vector<std::string> kAppEnv = {
    "HOME=/home/m",          "PATH=/usr/bin",          "ANTHROPIC_API_KEY=sk",  "ANTHROPIC_AUTH_TOKEN=t",
    "ANTHROPIC_BASE_URL=x",  "ANTHROPIC_CUSTOM_HEADERS=h", "CLAUDE_CODE_SESSION_KIND=k",
    "CLAUDE_CONFIG_DIR=/inherited", "CLAUDE_CODE_OAUTH_TOKEN=o", "CODEX_HOME=/inherited-codex",
    "CODEX_API_KEY=c", "OPENAI_API_KEY=sk", "OPENAI_BASE_URL=u", "CODEX_ACCESS_TOKEN=a",
    "CODEX_REFRESH_TOKEN_URL_OVERRIDE=r", "CODEX_INTERNAL_ORIGINATOR_OVERRIDE=keep", "CODEXURL=keep", "LANG=C"};

TEST(ClaudeCommand, SettingsArePassedAsOneExactArgument) {
  const auto settings = parse_json(claude::kSettingsJson);
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["apiKeyHelper"], "");
  // The count catches a variable added to or dropped from the settings without a matching change
  // here.
  EXPECT_EQ((*settings)["env"].size(), 11u);
  EXPECT_EQ(settings->dump(), claude::kSettingsJson);  // compact, in the order given

  // The settings JSON is a single list element, so its quotes and braces need no shell quoting.
  EXPECT_EQ(claude::session_args(std::nullopt, false),
            (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format", "stream-json",
                                      "--verbose", "--settings", std::string(claude::kSettingsJson)}));
  // A session id and a true flag add two arguments each to the eight above, giving 12. The size is
  // asserted first because the slice from position 8 would otherwise run past the end of a shorter
  // list.
  auto resumed = claude::session_args("123e4567-e89b-12d3-a456-426614174000", true);
  ASSERT_EQ(resumed.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(resumed.begin() + 8, resumed.end()),
            (std::vector<std::string>{"--resume", "123e4567-e89b-12d3-a456-426614174000", "--permission-mode",
                                      "acceptEdits"}));
}

// An ambient login keeps the inherited config directory and oauth token. The standard login drops
// both, and a slot drops the token and points the directory at its own path.
TEST(ClaudeCommand, EnvironmentDropsKeysAndAppliesTheLogin) {
  struct Row {
    std::string name;
    Login login;
    std::optional<std::string> config_dir;
  };
  const std::vector<Row> rows = {{"ambient", Login::ambient(), "/inherited"},
                                 {"default", Login::standard(), std::nullopt},
                                 {"slot", Login::slot("/slots/work"), "/slots/work"}};
  for (const Row& row : rows) {
    claude::SessionSpec spec{"/bin/claude", "/runs/folder", kAppEnv, "/opt/a:/usr/bin", row.login, false};
    NativeCommand command = claude::session_command(spec, std::nullopt);
    EXPECT_EQ(command.cwd, "/runs/folder") << row.name;
    EXPECT_EQ(command.var("PATH"), "/opt/a:/usr/bin") << row.name;
    // The comparison is between optionals, so the default row demands that the variable is absent,
    // not merely empty.
    EXPECT_EQ(command.var("CLAUDE_CONFIG_DIR"), row.config_dir) << row.name;
    // These go for all three logins, including ambient, which otherwise keeps the inherited
    // account settings.
    for (const char* gone : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL",
                             "ANTHROPIC_CUSTOM_HEADERS", "CLAUDE_CODE_SESSION_KIND"})
      EXPECT_EQ(command.var(gone), std::nullopt) << row.name << " " << gone;
    // The oauth token goes only with an account login.
    EXPECT_EQ(command.var("CLAUDE_CODE_OAUTH_TOKEN").has_value(), row.name == "ambient") << row.name;
    EXPECT_EQ(command.var("LANG"), "C");
    EXPECT_EQ(command.var("CODEX_HOME"), "/inherited-codex");
  }
}

// The line break inside the text must come out as a backslash and an n, so that one message stays
// on one line. The result carries no line end of its own.
TEST(ClaudeCommand, MessageLineHasItsKeysInAlphabeticalOrder) {
  EXPECT_EQ(claude::message_line("Fix \"it\"\n"),
            R"({"message":{"content":"Fix \"it\"\n","role":"user"},"type":"user"})");
}

TEST(CodexChecks, VersionProbeTable) {
  using codex::ProbeOutput;
  // An empty probe stands for having no output to judge. The middle number of a probe must be 0
  // for its version to count, even when the text is good.
  struct Row {
    std::optional<ProbeOutput> probe;
    std::optional<std::string_view> refusal;
  };
  const std::vector<Row> rows = {
      {ProbeOutput{"codex-cli 0.166.0\n", 0, ""}, std::nullopt},
      {ProbeOutput{"codex-cli 0.165.9\n", 0, ""}, codex::kTooOld},
      {ProbeOutput{"codex-cli 0.0.0\n", 0, ""}, codex::kTooOld},
      {ProbeOutput{"codex-cli vv1.0.0-alpha.3\nextra 0.1.0", 0, ""}, std::nullopt},
      {ProbeOutput{"codex 0.170.2+build\n", 0, ""}, std::nullopt},
      {ProbeOutput{"codex 2.0.0   \n", 0, ""}, std::nullopt},
      {ProbeOutput{"codex-cli 0.170\n", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"codex-cli 0.170.0.1\n", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"codex-cli 0.x.0\n", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"codex-cli 0..0\n", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"codex-cli 0.170.-1\n", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"codex-cli 99999999999999999999.0.0\n", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"\ncodex-cli 0.170.0", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"codex-cli 0.170.0\n", 1, ""}, codex::kCouldNotConfirm},
      {std::nullopt, codex::kCouldNotConfirm},
  };
  for (const Row& row : rows)
    EXPECT_EQ(codex::version_refusal(row.probe), row.refusal) << (row.probe ? row.probe->out : "(none)");
  EXPECT_EQ(codex::parse_version("codex-cli v1.2.3-rc"), (codex::Version{1, 2, 3}));
}

// Both output streams are searched, and leading spaces are allowed, but letter case matters. "Not
// logged in" wins over an API key message in the other stream. The ChatGPT text with a nonzero
// status is kWrongSignIn, while silence or unknown wording is kCouldNotConfirm.
TEST(CodexChecks, SignInProbeTable) {
  using codex::ProbeOutput;
  struct Row {
    std::optional<ProbeOutput> probe;
    std::optional<std::string_view> refusal;
  };
  const std::vector<Row> rows = {
      {ProbeOutput{"", 0, "Logged in using ChatGPT\n"}, std::nullopt},
      {ProbeOutput{"   Logged in using ChatGPT (plus)\n", 0, ""}, std::nullopt},
      {ProbeOutput{"", 1, "Logged in using ChatGPT\n"}, codex::kWrongSignIn},
      {ProbeOutput{"", 0, "Logged in using an API key - sk-***\n"}, codex::kWrongSignIn},
      {ProbeOutput{"API key configured\n", 0, ""}, codex::kWrongSignIn},
      {ProbeOutput{"", 1, "  Not logged in\n"}, codex::kNotSignedIn},
      {ProbeOutput{"Logged in using an API key", 0, "Not logged in"}, codex::kNotSignedIn},
      {ProbeOutput{"", 0, ""}, codex::kCouldNotConfirm},
      {ProbeOutput{"logged in using chatgpt", 0, ""}, codex::kCouldNotConfirm},
      {std::nullopt, codex::kCouldNotConfirm},
  };
  for (const Row& row : rows)
    EXPECT_EQ(codex::sign_in_refusal(row.probe), row.refusal) << (row.probe ? row.probe->out + row.probe->err : "-");
}

TEST(CodexChecks, SessionCommandLineAndEnvironment) {
  codex::BaseSpec spec{"/bin/codex", "/runs/f", Login::ambient(), "/opt/x", kAppEnv, "https://backend.test/api/"};
  NativeCommand fresh = codex::checked_run(spec, true, std::nullopt);
  EXPECT_EQ(fresh.program, "/bin/codex");
  EXPECT_EQ(fresh.cwd, "/runs/f");
  // The three overrides come before "exec", and the lone "-" stays last, also when a session is
  // resumed.
  EXPECT_EQ(fresh.args, (std::vector<std::string>{"-c", R"(model_provider="openai")", "-c", R"(openai_base_url="")",
                                                  "-c", R"(chatgpt_base_url="https://backend.test/api/")", "exec",
                                                  "--json", "--skip-git-repo-check", "-C", "/runs/f", "-s",
                                                  "workspace-write", "-c", R"(forced_login_method="chatgpt")", "-"}));
  NativeCommand resumed = codex::checked_run(spec, false, "123e4567-e89b-12d3-a456-426614174000");
  ASSERT_GE(resumed.args.size(), 4u);
  // Position 12 is the value after "-s": six override elements come first, then "exec", two flags,
  // "-C" with its folder, and "-s" itself. The false argument turns "workspace-write" into
  // "read-only".
  EXPECT_EQ(resumed.args[12], "read-only");
  EXPECT_EQ(std::vector<std::string>(resumed.args.end() - 3, resumed.args.end()),
            (std::vector<std::string>{"resume", "123e4567-e89b-12d3-a456-426614174000", "-"}));

  EXPECT_EQ(fresh.var("PATH"), "/opt/x");
  // Removed even under an ambient login, which keeps CODEX_HOME.
  for (const char* gone : {"CODEX_API_KEY", "OPENAI_API_KEY", "OPENAI_BASE_URL", "CODEX_ACCESS_TOKEN",
                           "CODEX_REFRESH_TOKEN_URL_OVERRIDE"})
    EXPECT_EQ(fresh.var(gone), std::nullopt) << gone;
  for (const char* kept : {"CODEX_INTERNAL_ORIGINATOR_OVERRIDE", "CODEXURL", "ANTHROPIC_API_KEY", "LANG"})
    EXPECT_TRUE(fresh.var(kept)) << kept;
  EXPECT_EQ(fresh.var("CODEX_HOME"), "/inherited-codex");  // ambient keeps it

  // The same spec is reused with just the login changed, so a difference in CODEX_HOME comes from
  // the login: standard removes the inherited value and a slot replaces it.
  spec.login = Login::standard();
  EXPECT_EQ(codex::member_codex(spec).var("CODEX_HOME"), std::nullopt);
  spec.login = Login::slot("/slots/c1");
  EXPECT_EQ(codex::member_codex(spec).var("CODEX_HOME"), "/slots/c1");
}

}  // namespace
}  // namespace velmoria::agent::engines
