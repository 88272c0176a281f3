#include <algorithm>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/child_process.h"

#include "host_world.h"
#include "quoting_server.h"
#include "mcp_host/secrets.h"
#include "mcp_host/start_failure_text.h"
#include "mcp_host/stored_servers.h"
#include "support/log_capture.h"
#include "telemetry/app_log.h"

namespace velmoria::mcp_host {
namespace {

// Stored servers over a registry in a temporary folder, an in-memory keychain and a solo machine
// (no governing scope) unless a test says otherwise.
struct StoreWorld : HostWorld {
  std::shared_ptr<auth::MemorySecretStore> secrets = std::make_shared<auth::MemorySecretStore>();
  fs::path registry_dir = dir / "registry";
  std::vector<GovernanceSources::IndexRow> scopes;
  McpAllowlist allowlist;
  std::shared_ptr<StartFailures> failures = std::make_shared<StartFailures>();
  StoreContext store() {
    StoreContext s{host.get(), [this]() -> Expected<Registry, RegistryError> { return Registry(registry_dir); },
                   auth::Keyring(secrets), {}, failures};
    s.governance.index_rows = [this]() -> Expected<std::vector<GovernanceSources::IndexRow>, std::string> { return scopes; };
    s.governance.peek_personal_session = [](std::string_view) -> Expected<bool, std::string> { return false; };
    s.governance.peek_team_session = [](std::string_view) -> Expected<bool, std::string> { return true; };
    s.governance.fetch_allowlist = [this](std::string_view) -> Expected<McpAllowlist, std::string> { return allowlist; };
    s.governance.cache_folder = [this]() -> std::optional<fs::path> { return registry_dir; };
    return s;
  }
  std::optional<std::string> secret(std::string_view server, std::string_view name) {
    auto value = auth::get_mcp_secret(auth::Keyring(secrets), server, name);
    return value ? *value : std::nullopt;
  }
};

TEST(RegistryStore, RegistrationRefusesBadConfigurations) {
  StoreWorld w;
  auto with = [](std::string name, std::string command, std::map<std::string, std::string> env = {}) {
    McpConfig c;
    c.name = std::move(name);
    c.command = std::move(command);
    c.env = std::move(env);
    return c;
  };
  std::string sixty_four_multibyte;
  for (int i = 0; i < 64; ++i) sixty_four_multibyte += "é";
  const std::string kInvisible =
      "server name must not contain invisible or text-direction characters; type the name again without them";
  const std::string kMixed =
      "server name mixes letters of scripts that pass for each other (such as Latin and Cyrillic) in one word; type it "
      "in one script";
  struct Case {
    McpConfig config;
    std::string refusal;  // empty: accepted by validation
  } cases[] = {
      {with("  ", "x"), "server name is required"},
      {with(std::string(65, 'a'), "x"), "server name too long (max 64 characters)"},
      {with(std::string(64, 'a') + "\x01", "x"), "server name too long (max 64 characters)"},
      {with(sixty_four_multibyte, "x"), ""},
      {with("a\x01", "x"), "server name must not contain control characters"},
      {with("a\xc2\x85" "b", "x"), "server name must not contain control characters"},
      {with("git\u2028hub", "x"), "server name must not contain control characters"},
      {with("git\u200bhub", "x"), kInvisible},
      {with("git\u200dhub", "x"), kInvisible},
      {with("\u202ebuhtig", "x"), kInvisible},
      {with("tools\u2066", "x"), kInvisible},
      {with("\ufefftools", "x"), kInvisible},
      // Every way to write "github" that only looks like it: hidden selectors, joiners, fillers.
      {with("git\u034fhub", "x"), kInvisible},
      {with("github\ufe0f", "x"), kInvisible},
      {with("git\U000E0100hub", "x"), kInvisible},
      {with("git\u3164hub", "x"), kInvisible},
      {with("\u00e9\u200d\u00e9", "x"), kInvisible},
      {with("git\ue000hub", "x"), kInvisible},
      {with("\u2800", "x"), kInvisible},
      {with("e\u0301e\u0301" + std::string(62, 'a'), "x"), ""},  // 64 characters once composed
      // A word that mixes Latin with Cyrillic or Greek letters passes for a Latin name.
      {with("gith\u0443b", "x"), kMixed},
      {with("g\u0456thub tools", "x"), kMixed},
      {with("g\u03bfogle", "x"), kMixed},
      {with("\u041c\u043e\u0439 github", "x"), ""},
      {with("\u958b\u767a\u30c1\u30fc\u30e0 tools", "x"), ""},
      {with("\u0641\u0631\u064a\u0642 tools", "x"), ""},
      {with("\u2764\ufe0f tools", "x"), ""},
      {with("s\u0435rver", "x"), kMixed},
      {with("\u0440\u0430\u0443\u0440\u0430l", "x"), kMixed},
      // Punctuation ends a word; a word that itself mixes stays refused.
      {with("CRM-\u041f\u0440\u043e\u0434\u0430\u0436\u0438", "x"), ""},
      {with("k8s-\u043a\u043b\u0430\u0441\u0442\u0435\u0440", "x"), ""},
      {with("notes.\u0437\u0430\u043c\u0435\u0442\u043a\u0438", "x"), ""},
      {with("g\u0456thub-tools", "x"), kMixed},
      {with("\u0440\u0430\u0443\u0440\u0430l-sync", "x"), kMixed},
      // Greek letters that pass for nothing Latin name what they are.
      {with("\u03bcservice", "x"), ""},
      {with("\u03bb-tools", "x"), ""},
      {with("\u03c0-calc", "x"), ""},
      {with("\u0394-sync", "x"), ""},
      {with("\u03a3stats", "x"), ""},
      // Twins of a plain name: a doubled or a leading mark.
      {with("cafe\u0301\u0301", "x"), kInvisible},
      {with("\u0301github", "x"), kInvisible},
      {with("a", "  "), "server command is required"},
      {with("a", "x", {{"1ABC", "v"}}), "env var name must start with a letter or underscore: \"1ABC\""},
      {with("a", "x", {{"MY-VAR", "v"}}), "env var name must be [A-Za-z0-9_]: \"MY-VAR\""},
      {with("a", "x", {{"", "v"}}), "env var name must be 1-128 characters: \"\""},
      {with("velmoria-SUPERHUMAN-docs", "x"), "This name is reserved for a built-in connector"},
      {with("Velmoria GitHub", "x"), "This name is reserved for the built-in GitHub connection"},
      {with("velmoria.github", "x"), "This name is reserved for the built-in GitHub connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.name);
    auto valid = validate_config(c.config);
    if (c.refusal.empty()) {
      EXPECT_TRUE(valid);
      continue;
    }
    auto registered = register_and_start(w.store(), c.config);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().display(), "mcp error: " + c.refusal);
  }
  EXPECT_FALSE(fs::exists(w.registry_dir / "mcp-servers.json"));
}

// Names that read the same are one server: "café" typed precomposed or decomposed names one row,
// and so does a name with a no-break or ideographic space for its plain one.
// A name stored before the rule, which the rule would refuse now, is still listed and removable.
TEST(RegistryStore, NamesThatReadTheSameAreOneServer) {
  StoreWorld w;
  auto config = [](std::string name) {
    McpConfig c;
    c.name = std::move(name);
    c.command = "/nonexistent/program";  // the row is stored even though the start fails
    return c;
  };
  for (const char* name : {"cafe\u0301", "caf\u00e9", " caf\u00e9 ", "\u0433\u0438\u0442\u0445\u0430\u0431", "my\u00a0server",
                           "my\u3000server", "my server", "my  server", "notes_x", "notes\uff3fx"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(register_and_start(w.store(), config(name)));
  }
  auto stored = Registry(w.registry_dir).read();
  ASSERT_TRUE(stored);
  std::vector<std::string> names;
  for (const auto& row : *stored) names.push_back(row.name);
  // A name all in Cyrillic is a name of its own, shown as it is.
  EXPECT_EQ(names, (std::vector<std::string>{"caf\u00e9", "my server", "notes_x", "\u0433\u0438\u0442\u0445\u0430\u0431"}));

  StoredMcpConfig legacy;
  legacy.name = "\u202ebuhtig";
  legacy.command = "/nonexistent/program";
  ASSERT_TRUE(Registry(w.registry_dir).upsert(legacy));
  auto listed = list_servers(w.store());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [&](const auto& e) { return e.name == legacy.name; }));
  ASSERT_TRUE(remove_server(w.store(), legacy.name));
  EXPECT_EQ(Registry(w.registry_dir).read()->size(), 4u);
}

// A new name that reads as a registered one is refused; names that read differently, and the
// registered name itself (an edit), pass.
TEST(RegistryStore, ALookAlikeOfARegisteredNameIsRefused) {
  StoreWorld w;
  auto config = [](std::string name) {
    McpConfig c;
    c.name = std::move(name);
    c.command = "/nonexistent/program";  // the row is stored even though the start fails
    return c;
  };
  ASSERT_TRUE(register_and_start(w.store(), config("github")));
  ASSERT_TRUE(register_and_start(w.store(), config("\u958b\u767a")));
  for (const char* look_alike : {"\u0261ithub", "githu\u0184", "g\u0131thub", "githu\u0184 "}) {
    SCOPED_TRACE(look_alike);
    auto refused = register_and_start(w.store(), config(look_alike));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "mcp error: This name reads the same as the server github already registered on this computer, so "
              "nothing was changed; choose a name that reads differently.");
  }
  for (const char* different : {"github", "gitlab", "github-2", "\u958b\u767a\u7528", "\u0433\u0438\u0442\u0445\u0430\u0431"}) {
    SCOPED_TRACE(different);
    EXPECT_TRUE(register_and_start(w.store(), config(different)));
  }
  auto stored = Registry(w.registry_dir).read();
  ASSERT_TRUE(stored);
  std::vector<std::string> names;
  for (const auto& row : *stored) names.push_back(row.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"github", "github-2", "gitlab", "\u0433\u0438\u0442\u0445\u0430\u0431",
                                             "\u958b\u767a", "\u958b\u767a\u7528"}));
}

// Names that differ only in ASCII letters and digits are told apart by everyone who types them: a
// second one after the first is a server of its own.
TEST(RegistryStore, NamesThatDifferOnlyInAsciiAreServersOfTheirOwn) {
  StoreWorld w;
  auto config = [](std::string name) {
    McpConfig c;
    c.name = std::move(name);
    c.command = "/nonexistent/program";  // the row is stored even though the start fails
    return c;
  };
  const std::pair<const char*, const char*> pairs[] = {
      {"modern", "modem"}, {"learn-notes", "leam-notes"}, {"corn-tools", "com-tools"},
      {"burn-down", "bum-down"}, {"dbl", "db1"},
  };
  std::vector<std::string> expected;
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(second);
    ASSERT_TRUE(register_and_start(w.store(), config(first)));
    ASSERT_TRUE(register_and_start(w.store(), config(second)));
    expected.insert(expected.end(), {first, second});
  }
  // A look-alike outside ASCII of any of them is still refused.
  auto refused = register_and_start(w.store(), config("d\u0184l"));  // a Latin tone six for the b
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().display(),
              ::testing::AnyOf("mcp error: This name reads the same as the server dbl already registered on this "
                               "computer, so nothing was changed; choose a name that reads differently.",
                               "mcp error: This name reads the same as the server db1 already registered on this "
                               "computer, so nothing was changed; choose a name that reads differently."));
  // Two spaces or a no-break space read as one plain space: the same server as "my server", edited.
  ASSERT_TRUE(register_and_start(w.store(), config("my server")));
  expected.push_back("my server");
  EXPECT_EQ(register_and_start(w.store(), config("my  server")).value().name, "my server");
  EXPECT_EQ(register_and_start(w.store(), config("my\u00a0server ")).value().name, "my server");
  auto stored = Registry(w.registry_dir).read();
  ASSERT_TRUE(stored);
  std::vector<std::string> names;
  for (const auto& row : *stored) names.push_back(row.name);
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

TEST(RegistryStore, AddEditListRestartRemove) {
  StoreWorld w;
  auto config = standin("  tools  ");
  config.env = {{"API_KEY", "k1"}, {"OTHER", "o1"}};
  auto added = register_and_start(w.store(), config);
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_EQ(added->name, "tools");
  EXPECT_TRUE(added->connected);
  EXPECT_FALSE(added->tools.empty());
  EXPECT_EQ(added->env_keys, (std::vector<std::string>{"API_KEY", "OTHER"}));
  EXPECT_EQ(w.secret("tools", "API_KEY"), "k1");
  auto text = read_file(w.registry_dir / "mcp-servers.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("k1"), std::string::npos) << "no value on disk";

  // Edit: keep API_KEY by sending it empty, drop OTHER, add NEW.
  auto edit = standin("tools");
  edit.env = {{"API_KEY", ""}, {"NEW", "n"}};
  auto edited = register_and_start(w.store(), edit);
  ASSERT_TRUE(edited) << edited.error().display();
  EXPECT_EQ(edited->env_keys, (std::vector<std::string>{"API_KEY", "NEW"}));
  EXPECT_EQ(w.secret("tools", "API_KEY"), "k1");
  EXPECT_EQ(w.secret("tools", "OTHER"), std::nullopt);
  EXPECT_EQ(w.host->registered_server_tools().size(), 1u) << "an edit restarts, never doubles";

  auto listed = list_servers(w.store());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].connected);
  EXPECT_EQ((*listed)[0].error, std::nullopt);

  auto restarted = restart_server(w.store(), "tools");
  ASSERT_TRUE(restarted) << restarted.error().display();
  EXPECT_TRUE(restarted->connected);
  EXPECT_EQ(restart_server(w.store(), "nobody").error().display(), "mcp error: no MCP server registered as `nobody`");

  ASSERT_TRUE(remove_server(w.store(), "tools"));
  EXPECT_TRUE(w.host->registered_server_tools().empty());
  EXPECT_EQ(w.secret("tools", "API_KEY"), std::nullopt);
  EXPECT_TRUE(list_servers(w.store())->empty());
  EXPECT_TRUE(remove_server(w.store(), "never-there"));
}

TEST(RegistryStore, ACommandLineTypedWholeInCommandIsTheProgramAndItsArguments) {
  StoreWorld w;
  // The whole line in Command, no arguments: the stand-in starts from its words.
  McpConfig typed;
  typed.name = "everything";
  typed.command = std::string("  ") + VELMORIA_STANDIN_MCP_PATH + " stdio --scenario 'ok'  ";
  typed.env = {{"TOKEN", "t1"}};
  auto added = register_and_start(w.store(), typed);
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_TRUE(added->connected) << added->error.value_or("");
  EXPECT_EQ(added->command, VELMORIA_STANDIN_MCP_PATH);
  EXPECT_EQ(added->args, (std::vector<std::string>{"stdio", "--scenario", "ok"}));

  // The page's edit sends the stored words back with each secret's name and a blank value: the
  // stored value stays, the new arguments are taken as given.
  McpConfig edit = standin("everything", {"--quiet-extra"});
  edit.env = {{"TOKEN", ""}};
  auto edited = register_and_start(w.store(), edit);
  ASSERT_TRUE(edited) << edited.error().display();
  EXPECT_EQ(edited->args, (std::vector<std::string>{"stdio", "--scenario", "ok", "--quiet-extra"}));
  EXPECT_EQ(edited->env_keys, std::vector<std::string>{"TOKEN"});
  EXPECT_EQ(w.secret("everything", "TOKEN"), "t1");

  // Arguments given on their own lines: Command is the program alone, spaces and all.
  McpConfig separate;
  separate.name = "separate";
  separate.command = "/nonexistent/my tool";
  separate.args = {"--x"};
  auto kept = register_and_start(w.store(), separate);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(kept->command, "/nonexistent/my tool");
  EXPECT_EQ(kept->args, std::vector<std::string>{"--x"});

  // A program file whose path holds a space is that program, not two words.
  const auto folder = w.dir / "My Servers";
  fs::create_directories(folder);
  { std::ofstream(folder / "run.sh") << "#!/bin/sh\n"; }
  McpConfig spaced;
  spaced.name = "spaced";
  spaced.command = (folder / "run.sh").string();
  auto whole = register_and_start(w.store(), spaced);
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(whole->command, (folder / "run.sh").string());
  EXPECT_TRUE(whole->args.empty());

  // An open quote is refused in a sentence and nothing is stored; a line of only quotes names no program.
  for (const auto& [line, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"npx -y '@scope/server", "mcp error: The command has a single quote (') that is not closed. Close it, or "
                                     "put each argument on its own line in Arguments."},
           {"\"\" -y", "mcp error: server command is required"}}) {
    McpConfig bad;
    bad.name = "bad";
    bad.command = line;
    auto refused = register_and_start(w.store(), bad);
    ASSERT_FALSE(refused) << line;
    EXPECT_EQ(refused.error().display(), refusal) << line;
  }
  auto listed = list_servers(w.store());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 3u) << "the refused lines stored nothing";
}

TEST(RegistryStore, FailedStartStaysStoredAndDeadServersListAsDisconnected) {
  StoreWorld w;
  McpConfig missing;
  missing.name = "missing";
  missing.command = "/nonexistent/program";
  auto added = register_and_start(w.store(), missing);
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->connected);
  ASSERT_TRUE(added->error);
  EXPECT_TRUE(added->error->starts_with("mcp error: mcp transport: failed to spawn `/nonexistent/program`")) << *added->error;

  auto dying = register_and_start(w.store(), standin("dying", {}, "die-mid-call"));
  ASSERT_TRUE(dying && dying->connected);
  auto servers = w.host->registered_server_tools();
  ASSERT_EQ(servers.size(), 1u);
  (void)w.host->call_with_access(servers[0].server_id, "echo", Json{{"message", "x"}}, std::nullopt);
  auto listed = list_servers(w.store());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& entry : *listed) {
    EXPECT_FALSE(entry.connected) << entry.name;
    // The server that never started keeps why; the one that started and then died has no start
    // failure to tell.
    EXPECT_EQ(entry.error, entry.name == "missing" ? added->error : std::nullopt) << entry.name;
  }
}

// A program that is no tool server (cat echoes the request back) is refused with a sentence, never
// stored as a server whose start failed; an edit to one leaves the earlier server as it was.
TEST(RegistryStore, AProgramThatIsNoToolServerIsRefusedAndNothingOfItIsKept) {
  StoreWorld w;
  McpConfig cat;
  cat.name = "echoes";
  cat.command = "/bin/cat";
  cat.env = {{"TOKEN", "t-1"}};
  auto refused = register_and_start(w.store(), cat);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_sentence());
  EXPECT_EQ(refused.error().display(),
            "mcp error: The command /bin/cat started a program that did not answer as a tool server, so the server was "
            "not added. Check that the command starts a tool server (its instructions name the command to use), then "
            "add it again.");
  auto listed = list_servers(w.store());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(w.secret("echoes", "TOKEN"), std::nullopt);
  EXPECT_TRUE(w.host->registered_server_tools().empty());

  // A working server edited to such a program keeps its command, its secrets and its session.
  auto good = standin("notes");
  good.env = {{"TOKEN", "t-good"}};
  ASSERT_TRUE(register_and_start(w.store(), good).value().connected);
  McpConfig broken = cat;
  broken.name = "notes";
  broken.env = {{"TOKEN", "t-bad"}};
  ASSERT_FALSE(register_and_start(w.store(), broken));
  listed = list_servers(w.store());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().command, good.command);
  EXPECT_TRUE(listed->front().connected);
  EXPECT_EQ(w.secret("notes", "TOKEN"), std::optional<std::string>("t-good"));

  // A program that answers as a tool server is let through, whatever its name looks like.
  EXPECT_TRUE(register_and_start(w.store(), standin("w11_server_2027")).value().connected);
}

TEST(RegistryStore, AStartFailureIsListedUntilTheServerStartsOrIsRemoved) {
  StoreWorld w;
  McpConfig ghost;
  ghost.name = "ghost";
  ghost.command = "/nonexistent/ghost-program";
  auto added = register_and_start(w.store(), ghost);
  ASSERT_TRUE(added && added->error);
  auto reason = [&]() -> std::optional<std::string> {
    auto listed = list_servers(w.store());
    EXPECT_TRUE(listed);
    for (const auto& entry : *listed)
      if (entry.name == "ghost") return entry.error;
    ADD_FAILURE() << "ghost is not listed";
    return std::nullopt;
  };
  EXPECT_EQ(reason(), added->error);
  // A retry that fails again keeps the newest reason.
  auto retried = restart_server(w.store(), "ghost");
  ASSERT_TRUE(retried && retried->error);
  EXPECT_EQ(reason(), retried->error);
  // Stored again with a program that runs: it starts, and nothing of the old failure is left.
  auto fixed = standin("ghost");
  ASSERT_TRUE(register_and_start(w.store(), fixed).value().connected);
  EXPECT_EQ(reason(), std::nullopt);
  // A server that failed and was removed leaves nothing for a new one of the same name.
  ASSERT_TRUE(register_and_start(w.store(), ghost));
  ASSERT_TRUE(remove_server(w.store(), "ghost"));
  EXPECT_EQ(w.failures->last("ghost"), std::nullopt);
  // Without a memory (a caller that keeps none), a list says nothing of a failure.
  ASSERT_TRUE(register_and_start(w.store(), ghost));
  auto bare = w.store();
  bare.failures = nullptr;
  EXPECT_EQ(list_servers(bare).value().at(0).error, std::nullopt);
}

TEST(RegistryStore, AStartFailureIsAnsweredListedAndLoggedWithoutItsSecrets) {
  StoreWorld w;
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", w.dir.path().string());
  env->set("XDG_DATA_HOME", (w.dir / "data").string());
  telemetry::install_app_log(Context(env, std::make_shared<FakeClock>(std::chrono::system_clock::now())));
  struct RestoreLog {
    ~RestoreLog() { telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<FakeClock>(std::chrono::system_clock::now()))); }
  } restore;
  const QuotingServer server;
  const auto config = server.config("vault", w.dir / "tail.json");

  auto added = register_and_start(w.store(), config);
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_FALSE(added->connected);
  server.expect_shown(added->error, "the add's answer");
  auto restarted = restart_server(w.store(), "vault");
  ASSERT_TRUE(restarted) << restarted.error().display();
  server.expect_shown(restarted->error, "the restart's answer");
  server.expect_shown(list_servers(w.store()).value().at(0).error, "the list");
  server.expect_shown(w.failures->last("vault"), "the kept failure");

  // The next launch: a new host and a memory of nothing, the server started again from its row and
  // its keychain values; its failure is logged and listed as carefully.
  HostWorld next_launch;
  auto relaunched = w.store();
  relaunched.host = next_launch.host.get();
  relaunched.failures = std::make_shared<StartFailures>();
  respawn_stored_servers(relaunched);
  server.expect_shown(list_servers(relaunched).value().at(0).error, "the list after the launch");
  const auto log = read_file(*telemetry::process_app_log()->file());
  ASSERT_TRUE(log);
  const auto record = log->find("[mcp_host] failed to re-spawn 'vault': ");
  ASSERT_NE(record, std::string::npos) << *log;
  const auto line_end = log->find('\n', record);
  server.expect_shown(log->substr(log->find("mcp error: ", record), line_end - log->find("mcp error: ", record)),
                      "the re-spawn record in app.log");
  for (const auto& secret : server.secrets()) EXPECT_EQ(log->find(secret), std::string::npos) << secret;
}

// The texts kept and answered for any failure: the server's values masked wherever and however
// they stand (inside a JSON string it quoted, in another case, escaped, percent-encoded, inside a
// base64 credential); values too short to be a secret and the words around stay.
TEST(RegistryStore, AStartFailureTextMasksTheServersOwnValues) {
  const std::map<std::string, std::string> own = {{"PASS", "correcthorse"}, {"QUOTED", "a\"b\\c-long"}, {"DEBUG", "1"}, {"EMPTY", ""}};
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"refused correcthorse twice: correcthorse", "refused [redacted] twice: [redacted]"},
      {"glued xcorrecthorsey", "glued x[redacted]y"},
      {R"(sent {"pass":"a\"b\\c-long"})", R"(sent {"pass":"[redacted]"})"},
      // Every other spelling of a value the text can hold.
      {"refused CORRECTHORSE, then CorrectHorse", "refused [redacted], then [redacted]"},
      {R"(refused \u0063\u006f\u0072\u0072\u0065\u0063\u0074\u0068\u006f\u0072\u0073\u0065 now)", "refused [redacted] now"},
      {"GET /v?p=%63%6F%72%72%65%63%74%68%6F%72%73%65&n=1", "GET /v?p=[redacted]&n=1"},
      {"sent YW5uOmNvcnJlY3Rob3JzZQ== back", "sent [redacted] back"},
      {"sent YW5uOmNvcnJlY3Rob3JzZQ back", "sent [redacted] back"},
      // Base64 of anything else and the words around stay.
      {"sent YW5uOmJhbmFuYXM= back", "sent YW5uOmJhbmFuYXM= back"},
      {"exit 1 after 1 try", "exit 1 after 1 try"},
      {"server tools on port 8080 could not start", "server tools on port 8080 could not start"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_failure_text(c.text, own), c.shown) << c.text;
  EXPECT_EQ(shown_start_failure(IpcError::mcp("mcp transport: refused correcthorse"), own).display(),
            "mcp error: mcp transport: refused [redacted]");
  // Cut after masking, at most the bound.
  const std::string long_text = "reason: " + std::string(3 * kMaxStartFailureBytes, 'w');
  EXPECT_EQ(start_failure_text(long_text).size(), kMaxStartFailureBytes);
  EXPECT_TRUE(start_failure_text(long_text).starts_with("reason: www"));
}

TEST(RegistryStore, CatalogInstallNeverTakesOverAnotherServer) {
  StoreWorld w;
  auto hand = standin("shared");
  hand.env = {{"K", "hand"}};
  ASSERT_TRUE(register_and_start(w.store(), hand));
  auto managed = standin("shared");
  managed.catalog_id = "some-catalog-entry";
  managed.env = {{"K", "managed"}};
  auto refused = register_and_start(w.store(), managed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "mcp error: Another server named shared is already registered on this computer, so nothing was changed.");
  EXPECT_EQ(w.secret("shared", "K"), "hand");
  EXPECT_EQ(Registry(w.registry_dir).get("shared").value()->catalog_id, std::nullopt);
}

// The registry write fails after the keychain took the new values: the old values come back, so a
// stored row never runs with secrets it was not saved with.
TEST(RegistryStore, FailedRegistryWritePutsTheSecretsBack) {
  StoreWorld w;
  ASSERT_TRUE(auth::store_mcp_secret(auth::Keyring(w.secrets), "srv", "TOKEN", "old"));
  w.registry_dir = w.dir / "unwritable";
  fs::create_directory_symlink(w.dir / "missing-disk" / "folder", w.registry_dir);
  auto config = standin("srv");
  config.env = {{"TOKEN", "new"}, {"EXTRA", "e"}};
  auto failed = register_and_start(w.store(), config);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("mcp error: mcp registry filesystem error: ")) << failed.error().display();
  EXPECT_EQ(w.secret("srv", "TOKEN"), "old");
  EXPECT_EQ(w.secret("srv", "EXTRA"), std::nullopt);
  EXPECT_TRUE(w.host->registered_server_tools().empty());
}

TEST(RegistryStore, GovernanceRefusesBeforeAnythingChanges) {
  StoreWorld w;
  w.scopes = {{"team", "Team"}};
  w.allowlist = McpAllowlist{std::vector<McpAllowlistEntry>{}};
  auto refused = register_and_start(w.store(), standin("x"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().find("is not on the MCP server allowlist for team scope `Team`") != std::string::npos);
  EXPECT_FALSE(fs::exists(w.registry_dir / "mcp-servers.json"));
}

TEST(RegistryStore, LaunchRespawnOrderRefusalsAndFailures) {
  testing::LogCapture logs;
  StoreWorld w;
  {
    // Nothing stored: not a single line.
    respawn_stored_servers(w.store());
    EXPECT_TRUE(logs.all().empty());
  }
  auto plain = standin("zeta");
  ASSERT_TRUE(register_and_start(w.store(), plain));
  StoredMcpConfig managed;
  managed.name = "alpha";
  managed.command = "uvx";
  managed.args = {"--from", "/nonexistent.whl", "nothing"};
  managed.catalog_id = "catalog";
  ASSERT_TRUE(Registry(w.registry_dir).upsert(managed));
  auto disallowed = standin("beta", {"--tools", "1"});
  ASSERT_TRUE(register_and_start(w.store(), disallowed));
  w.host->stop_by_name("zeta");
  w.host->stop_by_name("beta");

  auto rows = launch_order(Registry(w.registry_dir).read().value());
  EXPECT_EQ(rows.back().name, "alpha") << "managed catalog installs start last";

  w.scopes = {{"team", "Team"}};
  w.allowlist = McpAllowlist{std::vector{McpAllowlistEntry{plain.command, plain.args, std::nullopt, {}},
                                         McpAllowlistEntry{"uvx", managed.args, std::nullopt, {}}}};
  respawn_stored_servers(w.store());
  auto lines = logs.all();
  auto has = [&](std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
  };
  EXPECT_TRUE(has("[mcp_host] re-spawning 3 persisted MCP server(s) on launch"));
  EXPECT_TRUE(has("[mcp_host] refusing to re-spawn 'beta' — MCP policy: mcp error: `"));
  EXPECT_TRUE(has("[mcp_host] re-spawned 'zeta' ("));
  EXPECT_TRUE(has("[mcp_host] failed to re-spawn 'alpha': "));
  // The launch's failures and refusals stay with their servers for the list to say.
  const auto after_launch = list_servers(w.store());
  ASSERT_TRUE(after_launch);
  for (const auto& entry : *after_launch) {
    if (entry.name == "zeta") EXPECT_EQ(entry.error, std::nullopt);
    else EXPECT_TRUE(entry.error && entry.error->starts_with("mcp error: ")) << entry.name;
  }

  // Policies that cannot be read: the count line, the refusal, nothing started.
  w.host->stop_by_name("beta");
  w.host->stop_by_name("zeta");
  auto broken = w.store();
  broken.governance.index_rows = []() -> Expected<std::vector<GovernanceSources::IndexRow>, std::string> {
    return std::unexpected(std::string("gone"));
  };
  respawn_stored_servers(broken);
  EXPECT_TRUE(w.host->registered_server_tools().empty());
  lines = logs.all();
  EXPECT_TRUE(has("[mcp_host] refusing to re-spawn any persisted MCP server — MCP policy could not be resolved: mcp error: "));

  // A malformed registry: one line, nothing started.
  std::ofstream(w.registry_dir / "mcp-servers.json") << "{";
  respawn_stored_servers(w.store());
  lines = logs.all();
  EXPECT_TRUE(has("[mcp_host] could not read persisted MCP registry: malformed mcp server registry: "));
}

// The published everything server, registered like any hand-added server: its secret goes to the
// keychain, comes back only into the child's environment, and goes away with the server.
TEST(RegistryStore, PublishedServerGetsItsKeychainValueThroughTheHost) {
  auto node = find_program("node");
  const fs::path entry = fs::path(VELMORIA_MCP_PEERS_DIR) / "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
  ASSERT_TRUE(node && fs::exists(entry)) << "scripts/setup installs the published servers";
  StoreWorld w;
  McpConfig config;
  config.name = "everything";
  config.command = *node;
  config.args = {entry.string(), "stdio"};
  config.env = {{"VELMORIA_PEER_VALUE", "held-in-the-keychain"}};
  auto added = register_and_start(w.store(), config);
  ASSERT_TRUE(added) << added.error().display();
  ASSERT_TRUE(added->connected) << added->error.value_or("");
  EXPECT_EQ(read_file(w.registry_dir / "mcp-servers.json")->find("held-in-the-keychain"), std::string::npos);
  auto id = w.host->registered_server_tools().at(0).server_id;
  auto env = w.host->call_with_access(id, "get-env", Json::object(), std::nullopt);
  ASSERT_TRUE(env) << env.error().display();
  EXPECT_EQ(Json::parse(env->text).value("VELMORIA_PEER_VALUE", ""), "held-in-the-keychain");
  auto echo = w.host->call_with_access(id, "echo", Json{{"message", "through the host"}}, std::nullopt);
  ASSERT_TRUE(echo) << echo.error().display();
  EXPECT_NE(echo->text.find("through the host"), std::string::npos);
  ASSERT_TRUE(remove_server(w.store(), "everything"));
  EXPECT_EQ(w.secret("everything", "VELMORIA_PEER_VALUE"), std::nullopt);
  EXPECT_TRUE(w.host->registered_server_tools().empty());
}

}  // namespace
}  // namespace velmoria::mcp_host
