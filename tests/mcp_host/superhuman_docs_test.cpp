// The document connection over a registry in a temporary folder and an in-memory keychain, against
// the scripted document service: token rules, the stored row's checks, the reviewed tools, the
// keychain put back when the row cannot be written, and the start-up re-spawn.
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/text/unicode_text.h"
#include "host_world.h"
#include "mcp_host/secrets.h"
#include "mcp_host/superhuman_docs.h"
#include "support/standin_process.h"

namespace velmoria::mcp_host {
namespace {

// Swaps the host's remote transport factory for one that dials the scripted service. The stored
// row can therefore keep the public endpoint constant, which validation insists on, while the
// traffic stays on loopback.
struct DocsWorld : HostWorld {
  explicit DocsWorld(const std::string& scenario = "superhuman-docs")
      : HostWorld([this](HostServices& s) {
          // The callback reads base when a connection is opened, not when it is installed. That
          // matters because HostWorld is built before standin and base, so the factory must not be
          // called during HostWorld's own construction.
          s.remote = [this](RemoteService service, std::string token) -> Expected<std::unique_ptr<McpTransport>, McpError> {
            EXPECT_EQ(service, RemoteService::SuperhumanDocs);
            return StreamableHttpTransport::assemble(McpHttpClient::builtin(), service, base + "/apis/mcp",
                                                     Bearer::fixed(std::move(token)));
          };
        }),
        standin(VELMORIA_STANDIN_MCP_PATH, {"http", "--scenario", scenario}),
        base(standin.next_line()) {}

  // Reads come from the registry folder; while `writes_fail`, every registry after the first one
  // asked for sits under a file, so writing the row fails.
  StoreContext store() {
    // The context points into this world, through the host and the captured this, so it must not
    // outlive it. The counter sits in the world and not in the context, so several store() calls
    // on one world share it.
    return StoreContext{host.get(),
                        [this]() -> Expected<Registry, RegistryError> {
                          // The counter moves only while writes_fail is set, because the && stops
                          // early otherwise. The first registry asked for is then the real one, so
                          // the stored row can be read; the second lies below a-file, a plain
                          // file, where no folder can be made, so the write fails.
                          if (writes_fail && ++registries_asked > 1) return Registry(dir / "a-file" / "registry");
                          return Registry(dir / "registry");
                        },
                        auth::Keyring(secrets),
                        {},
                        nullptr};
  }
  // Two layers are unwrapped here: a keychain error fails the test, while an absent entry is an
  // ordinary nullopt that callers compare against.
  std::optional<std::string> token() {
    auto value = auth::get_mcp_secret(auth::Keyring(secrets), kSuperhumanDocsServerName, kSuperhumanDocsTokenKey);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }
  // Opens the real folder anew on each call, so it shows what is on disk and is not affected by
  // writes_fail.
  std::vector<StoredMcpConfig> stored() { return Registry(dir / "registry").read().value(); }

  // Declared above base, which takes the first line this process prints; the other order would
  // read from a process not yet started.
  testing::StandinProcess standin;
  std::string base;
  // Shared, so that the keyrings built in store(), in token() and in the tests all see the same
  // entries.
  std::shared_ptr<auth::MemorySecretStore> secrets = std::make_shared<auth::MemorySecretStore>();
  bool writes_fail = false;
  int registries_asked = 0;
};

const std::string kToken = "standin-token";

TEST(SuperhumanDocsRules, TokenAndWorkspaceChecks) {
  const std::string length = "mcp error: Superhuman Docs MCP token must be 1 to 8192 characters";
  const std::string characters = "mcp error: Superhuman Docs MCP token contains invalid characters";
  // The limit counts bytes, not characters: 4,097 characters would pass a limit of 8192
  // characters, but at two bytes each they make 8,194 bytes and must be refused.
  std::string multibyte_over;  // 4,097 two-byte characters: 8,194 bytes
  for (int i = 0; i < 4097; ++i) multibyte_over += "é";
  struct Case {
    std::string token;
    std::string refusal;  // empty: accepted
  };
  // Trimming comes before measuring, so 8192 letters with blanks around them pass, and an
  // ideographic space (U+3000) counts as blank and leaves length 0. Control characters inside the
  // token are refused, among them U+0085 and DEL. The U+0085 literal is split in two because a hex
  // escape would otherwise take the following c and d as further digits.
  const Case cases[] = {
      {"  abc \n", ""},
      {std::string(8192, 't'), ""},
      {" " + std::string(8192, 't') + "\t", ""},
      {std::string(8193, 't'), length},
      {multibyte_over, length},
      {" \t\u3000 ", length},
      {"", length},
      {"ab\tcd", characters},
      {"ab\ncd", characters},
      {"ab\xc2\x85" "cd", characters},
      {"ab\x7f", characters},
  };
  for (const auto& c : cases) {
    auto checked = validated_superhuman_docs_token(c.token);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked) << c.token.size();
      // An accepted token comes back trimmed, so callers have to go on with the returned value and
      // not with their input.
      EXPECT_EQ(*checked, text::trim_unicode_whitespace(c.token));
    } else {
      ASSERT_FALSE(checked) << c.token.size();
      EXPECT_EQ(checked.error().display(), c.refusal);
    }
  }
  // Tests both sides of the length limit: 129 characters are refused here and 128 are accepted
  // below. An empty id is refused like one with a dot or a space.
  for (const std::string& tenant : std::vector<std::string>{"ws.1", "ws 1", std::string(129, 'a'), ""})
    EXPECT_EQ(validate_superhuman_docs_tenant(tenant).error().display(),
              "mcp error: Superhuman Docs requires a valid Personal workspace binding");
  EXPECT_TRUE(validate_superhuman_docs_tenant(std::string(128, 'a')));
}

TEST(SuperhumanDocsConnection, ConnectKeepsReviewedToolsAndDisconnectClearsAll) {
  DocsWorld w;
  auto store = w.store();
  auto connected = connect_superhuman_docs(store, "  " + kToken + " ", "ws-1");
  ASSERT_TRUE(connected) << connected.error().display();
  EXPECT_TRUE(connected->connected) << connected->error.value_or("");
  std::vector<std::string> names;
  for (const auto& tool : connected->tools) names.push_back(tool.name);
  // The list is compared in order; tools outside the reviewed set are not passed on, even when the
  // service offers them.
  EXPECT_EQ(names, (std::vector<std::string>{"search", "whoami", "content_read", "table_rows_read"}));
  EXPECT_EQ(w.token(), kToken) << "stored trimmed";
  ASSERT_EQ(w.stored().size(), 1u);
  // The row records the public endpoint although the session ran over loopback, since only the
  // transport factory was replaced.
  EXPECT_EQ(w.stored()[0], superhuman_docs_stored_config("ws-1", std::string(kSuperhumanDocsMcpEndpoint)));
  // The audit row names the connection, never the token.
  ASSERT_EQ(w.row_count(audit::ActionType::McpStart), 1u);
  EXPECT_EQ(w.rows[0].second["tenant_id"], "ws-1");
  EXPECT_EQ(w.rows[0].second.dump().find(kToken), std::string::npos);

  // Agents reach it from its workspace, and only its reviewed tools.
  const auto live = w.host->registered_server_tools().at(0).server_id;
  // The three calls separate the two gates: a listed tool from the owning workspace works, an
  // unlisted tool is refused by name, and a listed tool is refused when the caller belongs to
  // another workspace.
  EXPECT_TRUE(w.host->call_with_access(live, "search", Json{{"query", "q"}}, McpCaller{"ws-1", "m"}));
  EXPECT_EQ(w.host->call_with_access(live, "content_write", Json::object(), McpCaller{"ws-1", "m"}).error().display(),
            "mcp error: Superhuman Docs tool `content_write` is not on Velmoria's reviewed read-only allowlist");
  EXPECT_FALSE(w.host->call_with_access(live, "search", Json::object(), McpCaller{"ws-2", "m"}));

  auto status = superhuman_docs_status(store, "ws-1");
  // The result has two layers, an error or an answer, and within the answer an entry or nothing.
  // Both are checked before the entry is used.
  ASSERT_TRUE(status && *status);
  EXPECT_TRUE((*status)->connected);
  EXPECT_EQ((*status)->tools.size(), 4u);
  EXPECT_EQ(superhuman_docs_status(store, "ws-2").error().display(),
            "mcp error: Superhuman Docs is connected in another Personal workspace");

  // Another workspace cannot take it over, and changes nothing.
  EXPECT_EQ(connect_superhuman_docs(store, "other-token", "ws-2").error().display(),
            "mcp error: Superhuman Docs is connected in another Personal workspace");
  // The keychain still has the first token, which shows that ownership is checked before a new
  // token is written.
  EXPECT_EQ(w.token(), kToken);
  EXPECT_EQ(retry_superhuman_docs(store, "ws-2").error().display(),
            "mcp error: Superhuman Docs is connected in another Personal workspace");

  // Retry is given no token, so it has to start again from the one in the keychain.
  auto retried = retry_superhuman_docs(store, "ws-1");
  ASSERT_TRUE(retried);
  EXPECT_TRUE(retried->connected);
  // Two entries here would mean that the earlier session was left running beside the new one.
  EXPECT_EQ(w.host->registered_server_tools().size(), 1u) << "the retry replaced the session";

  // Disconnect has three things to clear, the running session, the stored row and the keychain
  // entry, and each is checked below.
  ASSERT_TRUE(disconnect_superhuman_docs(store, "ws-1"));
  EXPECT_TRUE(w.host->registered_server_tools().empty());
  EXPECT_TRUE(w.stored().empty());
  EXPECT_EQ(w.token(), std::nullopt);
  auto none = superhuman_docs_status(store, "ws-1");
  ASSERT_TRUE(none);
  // The call succeeded and holds an empty optional: no connection is an answer, not an error.
  EXPECT_FALSE(*none);
  EXPECT_EQ(retry_superhuman_docs(store, "ws-1").error().display(), "mcp error: Superhuman Docs is not connected yet");
}

TEST(SuperhumanDocsConnection, FailedStartsStayStoredForRetry) {
  struct Case {
    const char* scenario;
    std::string token;
    std::string error;
  };
  // Two different ways to fail a start: the service refuses the token, or it accepts the token but
  // offers no tool from the reviewed list. A connection with nothing usable counts as failed and
  // not as connected with zero tools.
  const Case cases[] = {
      {"superhuman-docs", "a-wrong-token",
       "mcp error: mcp transport: Superhuman Docs rejected the token. Use a personal access token restricted to MCP with "
       "Read only access."},
      {"superhuman-docs-unreviewed", kToken,
       "mcp error: Superhuman Docs did not advertise any compatible reviewed read-only tools"},
  };
  for (const auto& c : cases) {
    DocsWorld w(c.scenario);
    auto store = w.store();
    auto entry = connect_superhuman_docs(store, c.token, "ws-1");
    // Connect as a call succeeds even though the start failed; the failure is told in the entry.
    ASSERT_TRUE(entry) << c.scenario;
    EXPECT_FALSE(entry->connected);
    EXPECT_TRUE(entry->tools.empty());
    EXPECT_EQ(entry->error, c.error);
    // Row and token both stay, so the user can retry without entering the token again.
    EXPECT_EQ(w.stored().size(), 1u);
    EXPECT_EQ(w.token(), c.token);
    EXPECT_TRUE(w.host->registered_server_tools().empty());
    auto status = superhuman_docs_status(store, "ws-1");
    ASSERT_TRUE(status && *status);
    EXPECT_FALSE((*status)->connected);
    // The reason for the failure belongs to the connect reply. A later status tells only that the
    // connection is not up.
    EXPECT_EQ((*status)->error, std::nullopt);
  }
}

TEST(SuperhumanDocsConnection, RowWriteFailurePutsTheKeychainBack) {
  {
    // First case: the keychain was empty before, so putting it back means that no entry may be
    // left.
    DocsWorld w;
    // Store() relies on this being a plain file: a registry path below it cannot be created.
    ASSERT_TRUE(write_file_atomic(w.dir / "a-file", "not a folder", 0600));
    w.writes_fail = true;
    auto failed = connect_superhuman_docs(w.store(), kToken, "ws-1");
    ASSERT_FALSE(failed);
    // Only the prefix is compared, because what follows is the wording of the failed write.
    EXPECT_TRUE(failed.error().display().starts_with("mcp error: ")) << failed.error().display();
    EXPECT_EQ(w.token(), std::nullopt) << "no token without its row";
    EXPECT_TRUE(w.host->registered_server_tools().empty());
  }
  {
    // Second case: a working connection exists already, so putting the keychain back means
    // restoring the older token over the newer one.
    DocsWorld w;
    ASSERT_TRUE(write_file_atomic(w.dir / "a-file", "not a folder", 0600));
    ASSERT_TRUE(connect_superhuman_docs(w.store(), kToken, "ws-1"));
    w.writes_fail = true;
    // Counting has to begin at zero for the next connect, so that its first registry is the
    // readable one and its second the one that fails.
    w.registries_asked = 0;
    auto failed = connect_superhuman_docs(w.store(), "a-newer-token", "ws-1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(w.token(), kToken) << "the stored row keeps the token it had";
  }
  {
    // The rollback itself fails: both failures are told.
    DocsWorld w;
    ASSERT_TRUE(write_file_atomic(w.dir / "a-file", "not a folder", 0600));
    // An earlier token is needed here, so that the rollback is a write that can be made to fail.
    ASSERT_TRUE(connect_superhuman_docs(w.store(), kToken, "ws-1"));
    w.writes_fail = true;
    w.registries_asked = 0;
    // Forwards to the world's own store, except for the second write. Write 1 stores the newer
    // token, the row then fails, and write 2, which would restore the older token, is refused.
    struct FailSecondWrite : auth::SecretStore {
      std::shared_ptr<auth::MemorySecretStore> inner;
      int writes = 0;
      Expected<std::optional<std::string>, auth::BackendError> read(std::string_view s, std::string_view a) override {
        return inner->read(s, a);
      }
      Expected<void, auth::BackendError> write(std::string_view s, std::string_view a, std::string_view v) override {
        if (++writes == 2) return std::unexpected(auth::BackendError::of(auth::BackendCode::Other));
        return inner->write(s, a, v);
      }
      Expected<void, auth::BackendError> erase(std::string_view s, std::string_view a) override { return inner->erase(s, a); }
    };
    auto failing = std::make_shared<FailSecondWrite>();
    failing->inner = w.secrets;
    // Only the keyring is replaced; the registry callback still comes from the world, so the row
    // write fails as in the cases above.
    auto store = w.store();
    store.keyring = auth::Keyring(failing);
    auto failed = connect_superhuman_docs(store, "a-newer-token", "ws-1");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().display().starts_with(
        "mcp error: Superhuman Docs registry update failed and keychain rollback failed: "))
        << failed.error().display();
    // The keychain's failure follows the registry's after a semicolon, so neither one hides the
    // other.
    EXPECT_NE(failed.error().display().find("; mcp secret keychain error: "), std::string::npos) << failed.error().display();
  }
}

TEST(SuperhumanDocsConnection, RowsThatFailValidationAreNeverStarted) {
  // Starts from a valid row and changes one thing, so each refusal below has exactly one cause.
  auto with = [](auto change) {
    auto row = superhuman_docs_stored_config("ws-1", std::string(kSuperhumanDocsMcpEndpoint));
    change(row);
    return row;
  };
  // A row must match what connect itself would have written. An additional key, a working folder,
  // another address, a malformed workspace id or a command each make it unusable, since such a row
  // could otherwise send the token elsewhere or run a program.
  const StoredMcpConfig corrupt[] = {
      with([](StoredMcpConfig& r) { r.env_keys.push_back("EXTRA"); }),
      with([](StoredMcpConfig& r) { r.cwd = "/tmp"; }),
      with([](StoredMcpConfig& r) { r.endpoint = "https://elsewhere.example/apis/mcp"; }),
      with([](StoredMcpConfig& r) { r.tenant_id = "ws.1"; }),
      with([](StoredMcpConfig& r) { r.command = "sh"; }),
  };
  for (const auto& row : corrupt) {
    DocsWorld w;
    // Writes the row straight into the registry, past the checks connect makes, as a file edited
    // by hand would be.
    ASSERT_TRUE(Registry(w.dir / "registry").upsert(row));
    // A usable token is in place too, so the refusals cannot come from an absent one.
    ASSERT_TRUE(auth::store_mcp_secret(auth::Keyring(w.secrets), kSuperhumanDocsServerName, kSuperhumanDocsTokenKey, kToken));
    auto store = w.store();
    const std::string text = "mcp error: Superhuman Docs connector metadata failed validation";
    // Connect does not repair a bad row by overwriting it; it refuses as the other commands do.
    EXPECT_EQ(connect_superhuman_docs(store, kToken, "ws-1").error().display(), text);
    EXPECT_EQ(superhuman_docs_status(store, "ws-1").error().display(), text);
    EXPECT_EQ(retry_superhuman_docs(store, "ws-1").error().display(), text);
    EXPECT_EQ(disconnect_superhuman_docs(store, "ws-1").error().display(), text);
    // Takes the row directly, so the check also holds on the start path and not just where rows
    // are looked up.
    EXPECT_EQ(start_stored(store, row).error().display(), text);
    EXPECT_EQ(w.stored().size(), 1u) << "disconnect leaves it stored";
    EXPECT_TRUE(w.host->registered_server_tools().empty());
  }
  DocsWorld w;
  auto legacy = superhuman_docs_stored_config("ws-1", std::string(kSuperhumanDocsMcpEndpoint));
  // Keeps the reserved name but turns the row into a generic stdio server. Start_stored refuses it
  // because of its transport, while status recognises the name clash and tells the user what to
  // remove; neither reports it as failed metadata.
  legacy.transport = McpTransportKind::Stdio;
  EXPECT_EQ(start_stored(w.store(), legacy).error().display(),
            "mcp error: start_stored is the dedicated-connector start path and never spawns a generic stdio server; use "
            "the policy-gated spawn instead");
  ASSERT_TRUE(Registry(w.dir / "registry").upsert(legacy));
  EXPECT_EQ(superhuman_docs_status(w.store(), "ws-1").error().display(),
            "mcp error: A legacy custom server uses the reserved Superhuman Docs identity. Remove or rename that legacy "
            "row before connecting.");
}

TEST(SuperhumanDocsConnection, StrayTokensAndTheStartUpRespawn) {
  DocsWorld w;
  auto store = w.store();
  // A token with no row beside it, as an interrupted connect or disconnect could leave behind.
  ASSERT_TRUE(auth::store_mcp_secret(auth::Keyring(w.secrets), kSuperhumanDocsServerName, kSuperhumanDocsTokenKey, kToken));
  auto status = superhuman_docs_status(store, "ws-1");
  ASSERT_TRUE(status);
  EXPECT_FALSE(*status) << "a stray token is not a connection";
  // With no row there is no owner to compare with, so an id that would fail validation is accepted
  // and the stray token is erased.
  ASSERT_TRUE(disconnect_superhuman_docs(store, "any.thing at all"));
  EXPECT_EQ(w.token(), std::nullopt);

  // Stored without a token: the start says so; with it, the re-spawn brings it up.
  ASSERT_TRUE(Registry(w.dir / "registry").upsert(superhuman_docs_stored_config("ws-1", std::string(kSuperhumanDocsMcpEndpoint))));
  // The row alone is not enough: start_stored reads the token from the keychain and names its
  // absence as the reason.
  EXPECT_EQ(start_stored(store, w.stored()[0]).error().display(),
            "mcp error: Superhuman Docs MCP token is missing from the OS keychain");
  ASSERT_TRUE(auth::store_mcp_secret(auth::Keyring(w.secrets), kSuperhumanDocsServerName, kSuperhumanDocsTokenKey, kToken));
  // The re-spawn is given its governance sources here: an index without rows and a cache folder
  // inside the temporary directory.
  store.governance.index_rows = []() -> Expected<std::vector<GovernanceSources::IndexRow>, std::string> { return {}; };
  store.governance.cache_folder = [&w]() -> std::optional<fs::path> { return w.dir / "registry"; };
  // Its outcome is read from the host: the stored row and the token together must yield one
  // running server.
  respawn_stored_servers(store);
  auto servers = w.host->registered_server_tools();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].name, "velmoria-superhuman-docs");
}

}  // namespace
}  // namespace velmoria::mcp_host
