// The router's settings commands through the back end, against the stand-in programs and the
// models stand-in (Ollama and LM Studio ports listening).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/time_text.h"
#include "support/model_world.h"

namespace velmoria::testing {
namespace {

class RouterCommands : public ModelWorld {};

TEST_F(RouterCommands, DetectClisFindsTheProgramsAndBuildsThePresets) {
  // The version is set below the 0.147.0 that the answer names as the minimum.
  ASSERT_TRUE(clis->scenario({{"programs", {{"codex", {{"version", "codex-cli 0.146.9"}}}}}}));
  Json answer = ok("detect_clis");
  const std::string bin = (home_.path() / "bin").string();
  ASSERT_EQ(answer["detected"].size(), 5u) << answer.dump();
  // The row is compared as text, so the order of its fields is checked as well. Claude has no
  // daemon and no minimum version, and those fields are present as null instead of being left out.
  EXPECT_EQ(answer["detected"][0].dump(),
            R"({"kind":"claude","binary":"claude","path":")" + bin +
                R"(/claude","version":"2.1.3","daemon_running":null,"version_supported":null,"minimum_version":null})");
  // The program prints "codex-cli 0.146.9"; the name in front is stripped from the version.
  EXPECT_EQ(answer["detected"][1]["version"], "0.146.9");
  EXPECT_EQ(answer["detected"][1]["version_supported"], false);  // out of date, still counted
  EXPECT_EQ(answer["detected"][1]["minimum_version"], "0.147.0");
  EXPECT_EQ(answer["detected"][3]["kind"], "ollama");
  EXPECT_EQ(answer["detected"][3]["daemon_running"], true);
  EXPECT_EQ(answer["detected"][4]["kind"], "lmstudio");
  EXPECT_EQ(answer["detected"][4]["binary"], "lms");
  EXPECT_EQ(answer["needs_api_key_fallback"], false);
  // The list has seven presets here and also when nothing is installed; what changes is the
  // providers filled in.
  ASSERT_EQ(answer["presets"].size(), 7u);
  EXPECT_EQ(answer["presets"][3]["fallback"]["provider"], "openai-codex");
  EXPECT_EQ(answer["presets"][6]["primary"]["provider"], "ollama");
  EXPECT_EQ(answer["presets"][6]["fallback"]["provider"], "lmstudio");
  // The login shell was asked once for its PATH; each program ran once with --version.
  std::map<std::string, int> runs;
  for (const auto& run : clis->invocations()) ++runs[run.program];
  // Comparing the whole map also catches a program that should not have run at all, which separate
  // counts would miss.
  EXPECT_EQ(runs, (std::map<std::string, int>{{"claude", 1}, {"codex", 1}, {"gemini", 1}, {"lms", 1}, {"login-shell", 1}, {"ollama", 1}}));
}

TEST_F(RouterCommands, DetectClisSearchesTheLoginShellsPath) {
  // The programs only in a folder the login shell adds; the back end's own PATH lacks it.
  const auto tools = home_.path() / "tools";
  ASSERT_TRUE(clis->install(tools));
  // Neither of these folders is the one the programs were installed in, so finding them depends on
  // the login shell's answer.
  env_->set("PATH", "/usr/bin:/bin");
  // The shell also prints a greeting, as a profile script may, and the PATH has to be picked out
  // from around it.
  ASSERT_TRUE(clis->scenario({{"programs", {{"login-shell", {{"path", tools.string() + ":/usr/bin"}, {"banner", "Welcome back"}}}}}}));
  Json answer = ok("detect_clis");
  ASSERT_EQ(answer["detected"].size(), 5u) << answer.dump();
  for (const auto& row : answer["detected"])
    EXPECT_TRUE(row["path"].get<std::string>().starts_with(tools.string() + "/")) << row.dump();
}

TEST_F(RouterCommands, DetectClisWithNothingInstalledOffersTheKeyForm) {
  TempDir empty("velmoria-empty-path");
  env_->set("PATH", empty.path().string());
  env_->unset("SHELL");
  Json answer = ok("detect_clis");
  EXPECT_EQ(answer["detected"], Json::array());
  EXPECT_EQ(answer["needs_api_key_fallback"], true);
  ASSERT_EQ(answer["presets"].size(), 7u);
  // With no program found, the first preset falls back to a provider that works with an API key.
  EXPECT_EQ(answer["presets"][0]["primary"]["provider"], "anthropic-api");
  // The last preset pairs ollama with lmstudio when they are installed. Without them it keeps its
  // place in the list, with null on both sides.
  EXPECT_EQ(answer["presets"][6]["primary"], nullptr);
  EXPECT_EQ(answer["presets"][6]["fallback"], nullptr);
}

TEST_F(RouterCommands, RouterConfigIsNullUntilSetThenRoundTrips) {
  EXPECT_EQ(ok("router_config_get"), nullptr);
  const auto folder = resolve_product_folder(context_).value();
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // The time sent in is not a time at all. It is accepted because the back end stamps the record
  // from its own clock, as the check on `updated_utc` below shows.
  EXPECT_EQ(ok("router_config_set",
               R"({"config": {"version": 3, "provider_choices": {"code": "fallback", "privacy": "disabled", "custom": "primary"},
                              "updated_utc": "not a time"}})"),
            nullptr);
  Json stored = ok("router_config_get");
  EXPECT_EQ(stored["version"], 3);
  // The choices went in as code, privacy, custom and come back sorted by name.
  EXPECT_EQ(stored["provider_choices"].dump(), R"({"code":"fallback","custom":"primary","privacy":"disabled"})");
  EXPECT_EQ(stored["updated_utc"], text::rfc3339_utc(clock_->now()));

  // Refused before anything is written: the stored record stays.
  for (std::string_view bad : {R"({"config": {"version": 4, "provider_choices": {}}})",
                               R"({"config": {"version": 4, "provider_choices": {"code": "Primary"}, "updated_utc": ""}})",
                               R"({"config": {"version": -4, "provider_choices": {}, "updated_utc": ""}})",
                               R"({"config": "primary"})", R"({})"}) {
    // The five inputs are a missing `updated_utc`, a choice in the wrong case, a negative version,
    // a config that is not an object and a missing config.
    auto error = err("router_config_set", bad);
    EXPECT_FALSE(error.empty()) << bad;
  }
  // The message has to name the missing field, so the caller can tell what to add.
  EXPECT_NE(err("router_config_set", R"({"config": {"version": 4, "provider_choices": {}}})").find("updated_utc"),
            std::string::npos);
  EXPECT_EQ(ok("router_config_get")["version"], 3);

  // A hand-broken file is reported, kept, and replaced by the next set.
  ASSERT_TRUE(write_file_atomic(folder / "router-config.json", R"({"version": 1, "provider_choices": {"code": "Primary"}, "updated_utc": ""})"));
  EXPECT_TRUE(err("router_config_get").starts_with("tenant error: router-config parse: "));
  // The set succeeds although the present file cannot be parsed, so a broken record does not lock
  // the member out of the setting.
  EXPECT_EQ(ok("router_config_set", R"({"config": {"version": 5, "provider_choices": {}, "updated_utc": ""}})"), nullptr);
  EXPECT_EQ(ok("router_config_get")["provider_choices"], Json::object());
}

TEST_F(RouterCommands, EngineOrderDefaultsAndChangesBesideTheRegistry) {
  const Json fallback = Json::array({"claude-max", "openai-codex"});
  const Json reversed = Json::array({"openai-codex", "claude-max"});
  EXPECT_EQ(ok("member_engine_order_get"), fallback);
  EXPECT_EQ(ok("member_engine_order_set", R"({"engines": ["openai-codex", "claude-max"]})"), reversed);
  EXPECT_EQ(ok("member_engine_order_get"), reversed);
  // One engine short, one engine twice, one too many and one unknown: each breaks the rule that
  // both names appear exactly once.
  for (std::string_view bad : {R"({"engines": ["claude-max"]})", R"({"engines": ["claude-max", "claude-max"]})",
                               R"({"engines": ["claude-max", "openai-codex", "x"]})", R"({"engines": ["x", "claude-max"]})"})
    EXPECT_EQ(err("member_engine_order_set", bad), "shell error: An engine order lists claude-max and openai-codex, each once.")
        << bad;
  // Four refused changes have left the earlier order in place.
  EXPECT_EQ(ok("member_engine_order_get"), reversed);
  EXPECT_TRUE(std::filesystem::exists(resolve_member_config_folder(context_).value() / "member_engine_order.json"));

  // A registry named elsewhere takes the order file with it.
  TempDir elsewhere("velmoria-accounts");
  env_->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", (elsewhere.path() / "claude_max_accounts.json").string());
  // The variable was changed after the back end started and still takes effect, so the folder is
  // worked out per call. The new folder has no order file yet, hence the default.
  EXPECT_EQ(ok("member_engine_order_get"), fallback);
  EXPECT_EQ(ok("member_engine_order_set", R"({"engines": ["openai-codex", "claude-max"]})"), reversed);
  // The file is compared byte for byte: two-space indentation and no newline at the end.
  EXPECT_EQ(read_file(elsewhere.path() / "member_engine_order.json").value(),
            "{\n  \"engines\": [\n    \"openai-codex\",\n    \"claude-max\"\n  ]\n}");
}

// Settings the member keeps in a dotfiles folder and links back are read and changed through the
// link, which stays; what stands refused at the path is said by the command, never answered as the
// default or as no setting, and a change sets it aside before writing.
TEST_F(RouterCommands, SettingsLinkedFromElsewhereAreFollowedAndRefusedOnesAreSaid) {
  namespace fs = std::filesystem;
  TempDir dotfiles("velmoria-dotfiles");
  const auto order_file = resolve_member_config_folder(context_).value() / "member_engine_order.json";
  const auto config_file = resolve_product_folder(context_).value() / "router-config.json";
  // The links are made by hand before any command has written here, so the parent folders have to
  // exist first.
  fs::create_directories(order_file.parent_path());
  fs::create_directories(config_file.parent_path());
  ASSERT_TRUE(write_file_atomic(dotfiles.path() / "order.json", R"({"engines": ["openai-codex", "claude-max"]})"));
  ASSERT_TRUE(write_file_atomic(dotfiles.path() / "config.json",
                                R"({"version": 7, "provider_choices": {}, "updated_utc": ""})"));
  fs::create_symlink(dotfiles.path() / "order.json", order_file);
  fs::create_symlink(dotfiles.path() / "config.json", config_file);

  const Json reversed = Json::array({"openai-codex", "claude-max"});
  EXPECT_EQ(ok("member_engine_order_get"), reversed);
  EXPECT_EQ(ok("router_config_get")["version"], 7);
  EXPECT_EQ(ok("member_engine_order_set", R"({"engines": ["claude-max", "openai-codex"]})"),
            Json::array({"claude-max", "openai-codex"}));
  EXPECT_EQ(ok("router_config_set", R"({"config": {"version": 8, "provider_choices": {}, "updated_utc": ""}})"), nullptr);
  for (const auto& [link, kept] : {std::pair{order_file, dotfiles.path() / "order.json"},
                                   std::pair{config_file, dotfiles.path() / "config.json"}}) {
    // symlink_status looks at the link itself, where status would follow it and report a regular
    // file. Renaming a new file over the link's path would replace the link and fail here.
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink) << link;
    EXPECT_EQ(fs::read_symlink(link), kept);
  }
  // The comma is the point of this search: it follows "claude-max" only when that engine comes
  // first of the two, which is the order just set.
  EXPECT_NE(read_file(dotfiles.path() / "order.json").value().find(R"("claude-max",)"), std::string::npos);
  EXPECT_NE(read_file(dotfiles.path() / "config.json").value().find(R"("version": 8)"), std::string::npos);

  // A FIFO in their place: said at once, with the path, and kept aside by the next change.
  fs::remove(order_file);
  fs::remove(config_file);
  ASSERT_EQ(::mkfifo(order_file.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(config_file.c_str(), 0600), 0);
  const std::string not_read = " is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read. Move it out of the way, then try again.";
  // Reading a FIFO that has no writer would hang, so an answer at all shows that the type was
  // checked before the read.
  EXPECT_EQ(err("member_engine_order_get"), "shell error: " + order_file.string() + not_read);
  // Only the path and the explanation are looked for here, not the text in front of them.
  EXPECT_NE(err("router_config_get").find(config_file.string() + not_read), std::string::npos);
  EXPECT_EQ(ok("member_engine_order_set", R"({"engines": ["openai-codex", "claude-max"]})"), reversed);
  EXPECT_EQ(ok("router_config_set", R"({"config": {"version": 9, "provider_choices": {}, "updated_utc": ""}})"), nullptr);
  // Both values now come from regular files written at the paths themselves, no longer through
  // links.
  EXPECT_EQ(ok("member_engine_order_get"), reversed);
  EXPECT_EQ(ok("router_config_get")["version"], 9);
  for (const auto& file : {order_file, config_file}) {
    std::size_t fifos = 0;
    // The name after ".unusable-" is left open and just the prefix is matched. The type is checked
    // too, so what was set aside has to be the FIFO itself and not a copy or an empty file.
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().starts_with(file.filename().string() + ".unusable-") &&
          fs::symlink_status(entry.path()).type() == fs::file_type::fifo)
        ++fifos;
    // One change was made per file after the FIFOs were put in place, so one set-aside entry is
    // expected for each.
    EXPECT_EQ(fifos, 1u) << file;
  }
}

}  // namespace
}  // namespace velmoria::testing
