/*
 * These tests cover a registry of CLI accounts: its rules, its JSON file, who may use which
 * account, and the lock around it. Both load and save run validation, so a registry that breaks a
 * rule neither comes in from disk nor goes out to it. Edits such as grants, drifts, owner binding
 * and reordering work on the object in memory and reach the file only through save. Grant edits
 * also compare a revision, so an editor with an old copy is turned away. The helpers slot and
 * bound build registries that are valid by default, which lets a test break one rule at a time.
 */
#include "router_invoke/account_registry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/login_child.h"
#include "router_invoke/claude_runner.h"
#include "support/temp_dir.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The result carries its "sha256:" prefix, so it can stand in owner_principal as it is.
std::string sha(std::string_view s) { return owner_digest(s); }

// Builds an account that passes validation: "default" gets no folder, because it uses the ambient
// login, and another id gets one of its own. slot("a") is labelled "Label a" with folder /slots/a.
// The folder need not exist on disk.
CliAccount slot(std::string id, std::optional<std::string> email = std::nullopt,
                std::optional<std::string> uuid = std::nullopt) {
  std::optional<fs::path> dir;
  if (id != "default") dir = fs::path("/slots") / id;
  return CliAccount{id, "Label " + id, dir, std::move(email), std::move(uuid)};
}

// Fills version, revision, owner and grants together, because validation refuses a registry that
// has only some of them. It does not validate, so a test can pass keys or a version that do not
// fit. The owner matches user "u1" of the binding test below.
CliAccountRegistry bound(std::vector<CliAccount> accounts, std::map<std::string, Grant> grants,
                         std::uint32_t version = 2, std::uint64_t revision = 0) {
  CliAccountRegistry r;
  r.accounts = std::move(accounts);
  r.grant_schema_version = version;
  r.grant_revision = revision;
  r.owner_principal = sha("workos-user:u1");
  r.account_grants = std::move(grants);
  return r;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so the
// result compares directly with 0600 or 0700. If stat fails the test is marked failed and the
// zeroed struct gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(AccountRegistry, ValidationNamesTheFirstBrokenRule) {
  struct Case {
    const char* name;
    CliAccountRegistry registry;
    std::string provider;
    std::string message;
  };
  // slot() cannot produce a wrong folder, so these accounts are spelled out by hand.
  CliAccountRegistry no_dir;
  no_dir.accounts = {CliAccount{"a", "A", std::nullopt, {}, {}}};
  CliAccountRegistry empty_dir;
  empty_dir.accounts = {CliAccount{"a", "A", fs::path(), {}, {}}};
  CliAccountRegistry default_with_dir;
  default_with_dir.accounts = {CliAccount{"default", "D", fs::path("/x"), {}, {}}};
  CliAccountRegistry shared_dir;
  shared_dir.accounts = {CliAccount{"a", "A", fs::path("/same"), {}, {}}, CliAccount{"b", "B", fs::path("/same"), {}, {}}};
  auto with_ids = [](std::vector<std::string> ids) {
    CliAccountRegistry r;
    // Each id gets its own folder and no grants are set. With {"a", "b", "a"} the two "a" slots
    // share /s/a as well, so the expected text for "duplicate id" also fixes the order: ids are
    // checked before folders.
    for (auto& id : ids) r.accounts.push_back(CliAccount{id, "L", fs::path("/s") / id, {}, {}});
    return r;
  };
  CliAccountRegistry blank_label = with_ids({"a"});
  // U+3000 is the ideographic space: a label is blank in the Unicode sense, not just when it holds
  // ASCII spaces.
  blank_label.accounts[0].label = " \u3000\t";
  CliAccountRegistry drift_missing = with_ids({"a"});
  drift_missing.pending_identity_drifts = {IdentityDrift{"b", {}, {}, {}, {}}};
  CliAccountRegistry drift_twice = with_ids({"a"});
  drift_twice.pending_identity_drifts = {IdentityDrift{"a", {}, {}, {}, {}}, IdentityDrift{"a", {}, {}, {}, {}}};
  CliAccountRegistry grants_without_version = with_ids({"a"});
  // Grants alone, with no version, revision or owner, are the partial metadata the next message
  // speaks of.
  grants_without_version.account_grants = {{"a", std::nullopt}};
  const std::string partial = "account grant metadata is partial or uses an unsupported version";
  const std::string keys = "account grant keys do not exactly match the live account registry";
  const std::string lists = "account grants contain blank or duplicate workspace ids";

  // A registry without slots still has one expected grant key, "default", so {"default", "x"} has
  // one key too many. A null grant means unrestricted and is refused at version 1, where lists are
  // required. The provider name only alters the wording of the ambient-login messages, as the
  // Codex rows show.
  std::vector<Case> cases = {
      {"upper case id", with_ids({"Abc"}), "Claude", "account registry contains invalid slot id \"Abc\""},
      {"underscore", with_ids({"a_b"}), "Claude", "account registry contains invalid slot id \"a_b\""},
      {"space", with_ids({"a b"}), "Claude", "account registry contains invalid slot id \"a b\""},
      {"non-ascii", with_ids({"\xC3\xA9"}), "Claude", "account registry contains invalid slot id \"\xC3\xA9\""},
      {"empty id", with_ids({""}), "Claude", "account registry contains invalid slot id \"\""},
      {"duplicate id", with_ids({"a", "b", "a"}), "Claude", "account registry contains duplicate slot id \"a\""},
      {"blank label", blank_label, "Claude", "account registry slot \"a\" has a blank label"},
      {"default with folder", default_with_dir, "Claude", "the default account must use the ambient Claude login"},
      {"codex default with folder", default_with_dir, "Codex", "the default account must use the ambient Codex login"},
      {"slot without folder", no_dir, "Claude", "only the default account may use the ambient Claude login (slot \"a\")"},
      {"codex slot without folder", no_dir, "Codex", "only the default account may use the ambient Codex login (slot \"a\")"},
      {"empty folder", empty_dir, "Claude", "account registry slot \"a\" has an empty config directory"},
      {"shared folder", shared_dir, "Claude", "multiple account slots share config directory /same"},
      {"drift of missing slot", drift_missing, "Claude", "identity drift references missing slot \"b\""},
      {"drift twice", drift_twice, "Claude", "identity drift is duplicated for slot \"a\""},
      {"grants without version", grants_without_version, "Claude", partial},
      {"version 3", bound({slot("a")}, {{"a", std::nullopt}}, 3), "Claude", partial},
      {"extra grant key", bound({slot("a")}, {{"a", std::nullopt}, {"b", std::nullopt}}), "Claude", keys},
      {"missing grant key", bound({slot("a"), slot("b")}, {{"a", std::nullopt}}), "Claude", keys},
      {"no slots, extra key", bound({}, {{"default", std::nullopt}, {"x", std::nullopt}}), "Claude", keys},
      {"one id twice", bound({slot("a")}, {{"a", std::vector<std::string>{"w", "w"}}}), "Claude", lists},
      {"blank id", bound({slot("a")}, {{"a", std::vector<std::string>{" "}}}), "Claude", lists},
      {"null at version 1", bound({slot("a")}, {{"a", std::nullopt}}, 1), "Claude",
       "account grant for slot \"a\" claims unrestricted access at schema version 1"},
  };
  // bound sets an owner and a revision, so these two cases start from a valid registry and spoil
  // one field each.
  CliAccountRegistry blank_owner = bound({slot("a")}, {{"a", std::nullopt}});
  blank_owner.owner_principal = "  ";
  cases.push_back({"blank owner", blank_owner, "Claude", partial});
  CliAccountRegistry no_revision = bound({slot("a")}, {{"a", std::nullopt}});
  no_revision.grant_revision.reset();
  cases.push_back({"no revision", no_revision, "Claude", partial});

  for (const auto& c : cases) {
    auto result = c.registry.validate(c.provider);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
    EXPECT_EQ(result.error().kind, AccountError::Kind::invalid_data) << c.name;
  }

  // Near misses of the rows above that must pass. "w" and " w" count as two ids because ids are
  // compared untrimmed, although an id of nothing but spaces is blank. An empty list is a valid
  // grant that lets no workspace in.
  std::vector<std::pair<const char*, CliAccountRegistry>> valid = {
      {"no slots, default key", bound({}, {{"default", std::nullopt}})},
      {"untrimmed near-duplicates", bound({slot("a")}, {{"a", std::vector<std::string>{"w", " w"}}})},
      {"empty list", bound({slot("a")}, {{"a", std::vector<std::string>{}}})},
      {"ambient slot first", bound({slot("default"), slot("b")}, {{"default", std::nullopt}, {"b", std::nullopt}})},
  };
  for (const auto& [name, registry] : valid) EXPECT_TRUE(registry.validate("Claude").has_value()) << name;
}

// Unlike the health store, a registry that cannot be read is an error and not an empty registry.
// Treating it as empty would let the next save wipe the accounts.
TEST(AccountRegistry, UnreadableFilesGiveTheirTextAndNothingIsRewritten) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // expected substring
  };
  std::vector<Case> cases = {
      {"duplicate top key", R"({"accounts": [], "accounts": []})", "duplicate field `accounts` in the registry"},
      {"duplicate account key", R"({"accounts": [{"id": "a", "id": "b", "label": "L", "config_dir": "/a"}]})",
       "duplicate field `id` in accounts[0]"},
      {"duplicate grant key",
       R"({"accounts": [], "grant_schema_version": 2, "grant_revision": 0, "owner_principal": "o", "account_grants": {"default": null, "default": null}})",
       "duplicate field `default` in account_grants"},
      {"missing accounts", R"({"grant_revision": 1})", "missing field `accounts` in the registry"},
      {"missing label", R"({"accounts": [{"id": "a", "config_dir": "/a"}]})", "missing field `label` in accounts[0]"},
      {"missing drift id", R"({"accounts": [], "pending_identity_drifts": [{"was_email": null}]})",
       "missing field `id` in pending_identity_drifts[0]"},
      {"accounts not a list", R"({"accounts": {}})", "invalid type for `accounts`"},
      {"label a number", R"({"accounts": [{"id": "a", "label": 3, "config_dir": "/a"}]})", "invalid type for `label` in accounts[0]"},
      {"negative revision", R"({"accounts": [], "grant_revision": -1})", "invalid type for `grant_revision`"},
      {"version too large", R"({"accounts": [], "grant_schema_version": 4294967296})", "invalid type for `grant_schema_version`"},
      {"grant a string", R"({"accounts": [], "account_grants": {"default": "w"}})", "invalid type for `default` in account_grants"},
      {"top-level list", R"([])", "expected an object for the registry"},
      {"trailing text", "{\"accounts\": []}\n{}", "invalid JSON at line 2 column 1"},
      {"invalid UTF-8", "{\"accounts\": [{\"id\": \"a\", \"label\": \"\xff\", \"config_dir\": \"/a\"}]}", "invalid JSON at line 1"},
      {"syntax error does not quote", "{\n  \"accounts\": [sekrit-token]\n}", "invalid JSON at line 2 column 16"},
      {"partial grants", R"({"accounts": [], "account_grants": {"default": null}})",
       "account grant metadata is partial or uses an unsupported version"},
      {"bad id", R"({"accounts": [{"id": "A", "label": "L", "config_dir": "/a"}]})",
       "account registry contains invalid slot id \"A\""},
  };
  TempDir dir;
  fs::path path = dir / "claude_max_accounts.json";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.text).has_value());
    auto loaded = CliAccountRegistry::load(path, "Claude");
    ASSERT_FALSE(loaded.has_value()) << c.name;
    // A substring match, because load may add words of its own around the reason.
    EXPECT_NE(loaded.error().message.find(c.message), std::string::npos) << c.name << ": " << loaded.error().message;
    // The text of the file must not be repeated in an error, as it may hold a credential.
    EXPECT_EQ(loaded.error().message.find("sekrit"), std::string::npos) << c.name;
    EXPECT_EQ(loaded.error().kind, AccountError::Kind::invalid_data) << c.name;
    EXPECT_EQ(*read_file(path), c.text) << c.name;
  }
}

TEST(AccountRegistry, SavesInTheFileFormatWithPrivateModes) {
  TempDir dir;
  fs::path path = dir / "new" / "deeper" / "claude_max_accounts.json";
  // A missing file, here with two missing folders above it, is the normal first start and gives an
  // empty registry.
  auto empty = CliAccountRegistry::load(path, "Claude");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, CliAccountRegistry{});
  // save makes the missing folders itself, and both new levels must be private, not just the
  // innermost.
  ASSERT_TRUE(empty->save(path, "Claude").has_value());
  // Grant and drift fields that are unset or empty are left out, not written as null.
  EXPECT_EQ(*read_file(path), "{\n  \"accounts\": []\n}");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(dir / "new"), 0700u);
  EXPECT_EQ(mode_of(dir / "new" / "deeper"), 0700u);

  // Sets each optional part at once, so the text below shows every field and its place.
  CliAccountRegistry full = bound({slot("a", "a@x", "u-a")}, {{"a", std::vector<std::string>{"w1"}}}, 2, 7);
  full.pending_identity_drifts = {IdentityDrift{"a", "old@x", "a@x", std::nullopt, "u-a"}};
  ASSERT_TRUE(full.save(path, "Claude").has_value());
  // Inside a drift an unknown value is written as null, here `was_uuid`, whereas the unset fields
  // of the registry itself are omitted as seen above. The order of keys is part of the format and
  // is not alphabetical.
  EXPECT_EQ(*read_file(path), "{\n"
                              "  \"accounts\": [\n"
                              "    {\n"
                              "      \"id\": \"a\",\n"
                              "      \"label\": \"Label a\",\n"
                              "      \"config_dir\": \"/slots/a\",\n"
                              "      \"email\": \"a@x\",\n"
                              "      \"account_uuid\": \"u-a\"\n"
                              "    }\n"
                              "  ],\n"
                              "  \"grant_schema_version\": 2,\n"
                              "  \"grant_revision\": 7,\n"
                              "  \"owner_principal\": \"" + sha("workos-user:u1") + "\",\n"
                              "  \"account_grants\": {\n"
                              "    \"a\": [\n"
                              "      \"w1\"\n"
                              "    ]\n"
                              "  },\n"
                              "  \"pending_identity_drifts\": [\n"
                              "    {\n"
                              "      \"id\": \"a\",\n"
                              "      \"was_email\": \"old@x\",\n"
                              "      \"now_email\": \"a@x\",\n"
                              "      \"was_uuid\": null,\n"
                              "      \"now_uuid\": \"u-a\"\n"
                              "    }\n"
                              "  ]\n"
                              "}");
  // What was written reads back as an equal registry, so no field is lost or altered on the way.
  auto back = CliAccountRegistry::load(path, "Claude");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, full);

  // A save that fails validation leaves the file byte for byte.
  std::string before = *read_file(path);
  CliAccountRegistry broken = full;
  // A second slot "a" breaks the rule on duplicate ids. Validation has to come before the file is
  // touched, or the good registry would be lost.
  broken.accounts.push_back(slot("a"));
  EXPECT_FALSE(broken.save(path, "Claude").has_value());
  EXPECT_EQ(*read_file(path), before);

  // Extra keys load and are gone after the next save.
  ASSERT_TRUE(write_file_atomic(path, R"({"accounts": [], "future": {"x": 1}})").has_value());
  auto extra = CliAccountRegistry::load(path, "Claude");
  ASSERT_TRUE(extra.has_value());
  ASSERT_TRUE(extra->save(path, "Claude").has_value());
  EXPECT_EQ(*read_file(path), "{\n  \"accounts\": []\n}");

  CliAccountRegistry bad_path;
  // The byte 0xFF cannot occur in UTF-8, and JSON text has to be Unicode, so this path has no
  // faithful form in the file. The registry passes validation and the save reports the path
  // instead of storing a changed one.
  bad_path.accounts = {CliAccount{"a", "A", fs::path("/x/\xff"), {}, {}}};
  auto saved = bad_path.save(path, "Claude");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "path contains invalid UTF-8 characters");
}

// A registry the member keeps in a dotfiles folder and links back is read and saved through the
// link, which stays; a link that is not theirs to a file of their own is said and left as it is.
TEST(AccountRegistry, ALinkedRegistryIsReadAndSavedThroughItsLink) {
  TempDir dir;
  const fs::path kept = dir / "dotfiles" / "claude_max_accounts.json";
  const fs::path path = dir / "config" / "claude_max_accounts.json";
  fs::create_directories(kept.parent_path());
  fs::create_directories(path.parent_path());
  // The real file is written first at its own place; `path` then becomes a link to it.
  ASSERT_TRUE(bound({slot("a", "a@x", "u-a")}, {{"a", std::vector<std::string>{"w1"}}}).save(kept, "Claude").has_value());
  fs::create_symlink(kept, path);
  auto read = CliAccountRegistry::load(path, "Claude");
  ASSERT_TRUE(read.has_value()) << read.error().display();
  ASSERT_EQ(read->accounts.size(), 1u);
  read->accounts[0].label = "Renamed";
  // The new text has to land in the target of the link. Renaming a new file over `path` itself
  // would turn the link into a plain file and leave the kept copy with the old label.
  auto saved = read->save(path, "Claude");
  ASSERT_TRUE(saved.has_value()) << saved.error().display();
  // The link is unchanged, and the load from `kept` on the next line goes round it to show that
  // the target received the new label.
  EXPECT_EQ(fs::read_symlink(path), kept);
  EXPECT_EQ(CliAccountRegistry::load(kept, "Claude").value().accounts[0].label, "Renamed");
  EXPECT_EQ(mode_of(kept), 0600u);

  fs::remove(path);
  // The link itself is allowed; what it leads to decides. Here that is a device and not a regular
  // file.
  fs::create_symlink("/dev/null", path);
  auto refused = CliAccountRegistry::load(path, "Claude");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            path.string() + " is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read. Move it out of the way, then try again.");
  // An empty registry is valid, so it is the path that makes this save fail.
  EXPECT_FALSE(CliAccountRegistry{}.save(path, "Claude").has_value());
  // Refusing must not clear the way either: the link is still the one planted above.
  EXPECT_EQ(fs::read_symlink(path), "/dev/null");
}

TEST(AccountRegistry, ReconcilingRecordsOneDriftPerChangedSlot) {
  struct Case {
    const char* name;
    CliAccount stored;
    // One of three answers: a known identity, signed out, or unreadable. The last means that
    // nothing was learned.
    LiveIdentity live;
    // nullopt says the call must leave the slot and the pending list alone.
    std::optional<IdentityDrift> drift;
    std::string notice;
  };
  // E-mail and account id are compared as exact text, so "a@x" and "A@x" count as a change. The
  // notice shows e-mails only, which is why a changed account id reads as a@x on both sides.
  // Signing out clears both values, but an unreadable login changes nothing, because a read error
  // is no proof that the account was switched.
  std::vector<Case> cases = {
      {"same identity", slot("a", "a@x", "u1"), LiveIdentity::known("a@x", "u1"), std::nullopt, ""},
      {"uuid changed", slot("a", "a@x", "u1"), LiveIdentity::known("a@x", "u2"),
       IdentityDrift{"a", "a@x", "a@x", "u1", "u2"}, "a login changed: a@x \u2192 a@x"},
      {"signed out", slot("a", "a@x", "u1"), LiveIdentity::signed_out(),
       IdentityDrift{"a", "a@x", std::nullopt, "u1", std::nullopt}, "a login changed: a@x \u2192 (not signed in)"},
      {"case differs", slot("a", "a@x", std::nullopt), LiveIdentity::known("A@x", std::nullopt),
       IdentityDrift{"a", "a@x", "A@x", std::nullopt, std::nullopt}, "a login changed: a@x \u2192 A@x"},
      {"newly signed in", slot("a"), LiveIdentity::known("n@x", std::nullopt),
       IdentityDrift{"a", std::nullopt, "n@x", std::nullopt, std::nullopt}, "a login changed: (not signed in) \u2192 n@x"},
      {"unreadable", slot("a", "a@x", "u1"), LiveIdentity::unreadable("bad"), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    CliAccountRegistry r;
    r.accounts = {c.stored};
    auto drifts = r.reconcile_identities({{"a", c.live}});
    if (!c.drift) {
      EXPECT_TRUE(drifts.empty()) << c.name;
      // The stored identity survives an unreadable answer, so a later readable one can still be
      // compared with it.
      EXPECT_EQ(r.accounts[0], c.stored) << c.name;
      continue;
    }
    ASSERT_EQ(drifts.size(), 1u) << c.name;
    EXPECT_EQ(drifts[0], *c.drift) << c.name;
    EXPECT_EQ(drifts[0].notice(), c.notice) << c.name;
    // The same call that reports the drift also stores the live identity in the slot; the pending
    // entry is what still remembers the old one.
    EXPECT_EQ(r.accounts[0].email, c.drift->now_email) << c.name;
    EXPECT_EQ(r.accounts[0].account_uuid, c.drift->now_uuid) << c.name;
    EXPECT_EQ(r.pending_identity_drifts, std::vector<IdentityDrift>{*c.drift}) << c.name;
    // Reported once: the next reconciliation sees the healed identity.
    EXPECT_TRUE(r.reconcile_identities({{"a", c.live}}).empty()) << c.name;
  }

  // A second change replaces the first pending drift of the slot and keeps others in order.
  CliAccountRegistry r;
  // The first round leaves pending drifts for a (1@x to 2@x) and b (signed out). In the second
  // round b is already stored as signed out and gives nothing, while the old drift of a is removed
  // and a new one, 2@x to 3@x, goes to the end. That leaves b, then a, and 1@x is no longer
  // mentioned.
  r.accounts = {slot("a", "1@x"), slot("b", "b@x")};
  r.reconcile_identities({{"a", LiveIdentity::known("2@x", std::nullopt)}, {"b", LiveIdentity::signed_out()}});
  r.reconcile_identities({{"a", LiveIdentity::known("3@x", std::nullopt)}, {"b", LiveIdentity::signed_out()}});
  ASSERT_EQ(r.pending_identity_drifts.size(), 2u);
  EXPECT_EQ(r.pending_identity_drifts[0].id, "b");
  EXPECT_EQ(r.pending_identity_drifts[1], (IdentityDrift{"a", "2@x", "3@x", std::nullopt, std::nullopt}));
  r.acknowledge_identity_drift("a");
  // An id with no pending drift is ignored, so acknowledging twice does no harm.
  r.acknowledge_identity_drift("zzz");
  ASSERT_EQ(r.pending_identity_drifts.size(), 1u);
  EXPECT_EQ(r.pending_identity_drifts[0].id, "b");
}

TEST(AccountRegistry, GrantEditsAreCompareAndSetOnTheRevision) {
  struct Case {
    const char* name;
    CliAccountRegistry registry;
    std::string id;
    std::optional<std::vector<std::string>> workspaces;  // none: restore unrestricted
    // The revision the caller last saw. The edit goes through only if the registry still has it.
    std::uint64_t expected;
    std::optional<std::string> error;
    // Looked at only for rows that succeed; there nullopt means unrestricted.
    Grant stored;
  };
  auto two = bound({slot("a"), slot("b")}, {{"a", std::nullopt}, {"b", std::nullopt}}, 2, 5);
  auto v1 = bound({slot("a")}, {{"a", std::vector<std::string>{"w"}}}, 1, 0);
  // One more edit would wrap the counter round to 0, and an old copy could then match again, so
  // the edit is refused.
  auto at_max = bound({slot("a")}, {{"a", std::nullopt}}, 2, std::numeric_limits<std::uint64_t>::max());
  using L = std::vector<std::string>;
  // In "narrow" the caller saw revision 5 and the registry has 5, so slot a gets w1 and w2 and the
  // revision becomes 6. In "stale revision" the caller saw 4 and nothing is stored. "default" can
  // be edited only while there are no slots; once there are, it must be a slot like another. An
  // empty list is stored as a list that admits nobody, which is not the same as restoring
  // unrestricted access.
  std::vector<Case> cases = {
      {"narrow", two, "a", L{"w1", "w2"}, 5, std::nullopt, L{"w1", "w2"}},
      {"ids are stored as given", two, "a", L{" ws1 ", "\tws2"}, 5, std::nullopt, L{" ws1 ", "\tws2"}},
      {"ids equal only once trimmed are distinct", two, "a", L{"ws1", " ws1"}, 5, std::nullopt, L{"ws1", " ws1"}},
      {"repeated id", two, "a", L{"ws1", "ws2", "ws1"}, 5, "workspace grants must be non-empty and unique", std::nullopt},
      {"blank id", two, "a", L{" "}, 5, "workspace grants must be non-empty and unique", std::nullopt},
      {"blank in the Unicode sense", two, "a", L{"w", "\u00a0\u2003"}, 5, "workspace grants must be non-empty and unique",
       std::nullopt},
      {"empty list serves none", two, "a", L{}, 5, std::nullopt, L{}},
      {"stale revision", two, "a", L{"w"}, 4, "Claude account grants changed; reload before saving", std::nullopt},
      {"unknown slot", two, "zz", L{"w"}, 5, "Claude account \"zz\" is not linked", std::nullopt},
      {"default without slots", bound({}, {{"default", std::nullopt}}, 2, 0), "default", L{"w"}, 0, std::nullopt, L{"w"}},
      {"default with slots", two, "default", L{"w"}, 5, "Claude account \"default\" is not linked", std::nullopt},
      {"exhausted", at_max, "a", L{"w"}, std::numeric_limits<std::uint64_t>::max(), "account grant revision exhausted", std::nullopt},
      {"restore", bound({slot("a")}, {{"a", L{"w"}}}, 2, 3), "a", std::nullopt, 3, std::nullopt, std::nullopt},
      {"restore at version 1", v1, "a", std::nullopt, 0, "unrestricted access requires a migrated account grant schema", std::nullopt},
      {"restore stale", two, "a", std::nullopt, 1, "Claude account grants changed; reload before saving", std::nullopt},
  };
  // Taken by value, because the edit changes the registry of the row.
  for (auto c : cases) {
    CliAccountRegistry before = c.registry;
    auto result = c.workspaces ? c.registry.replace_account_grants(c.id, *c.workspaces, c.expected, "Claude")
                               : c.registry.restore_account_grants_unrestricted(c.id, c.expected, "Claude");
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, *c.error) << c.name;
      // A refused edit leaves the whole registry as it was, revision included, so the caller can
      // reload and try again.
      EXPECT_EQ(c.registry, before) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    EXPECT_EQ(c.registry.account_grants.at(c.id), c.stored) << c.name;
    // Each accepted edit moves the revision by exactly one, which makes copies read before it
    // stale.
    EXPECT_EQ(c.registry.grant_revision, *before.grant_revision + 1) << c.name;
    EXPECT_TRUE(c.registry.validate("Claude").has_value()) << c.name;
  }

  // The id is matched byte for byte as it was stored: padding is not taken off on either side.
  auto r = two;
  ASSERT_TRUE(r.replace_account_grants("a", {" ws1 "}, 5, "Claude").has_value());
  EXPECT_TRUE(grant_allows(r.account_grants.at("a"), " ws1 "));
  EXPECT_FALSE(grant_allows(r.account_grants.at("a"), "ws1"));
  // `two` is still at revision 5, since the edit above worked on a copy, so expecting 1 is stale.
  auto codex = two;
  auto stale = codex.replace_account_grants("a", {"w"}, 1, "Codex");
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message, "Codex account grants changed; reload before saving");
  // A stale revision has a kind of its own, so a caller can tell it from bad input and reload.
  EXPECT_EQ(stale.error().kind, AccountError::Kind::would_block);
}

// Asks which accounts may serve a workspace. The answer keeps the order of the registry, and
// having no account to offer is a permission error, with one exception for a registry without
// slots.
TEST(AccountRegistry, AccountsGrantedToAWorkspace) {
  using L = std::vector<std::string>;
  const std::string denied = "no Claude Max account is granted to this workspace";
  struct Case {
    const char* name;
    CliAccountRegistry registry;
    std::string workspace;
    // An empty list is not the same as none: it is a success, given when there are no slots and
    // the "default" grant admits the workspace.
    std::optional<std::vector<std::string>> ids;  // none: denied
  };
  // In the first row a is unrestricted, b admits w2 and c admits w1, so asking for w1 gives a and
  // c. A blank workspace is denied even where the grant is unrestricted, and " w1" does not match
  // a grant for "w1".
  std::vector<Case> cases = {
      {"unrestricted and narrowed", bound({slot("a"), slot("b"), slot("c")}, {{"a", std::nullopt}, {"b", L{"w2"}}, {"c", L{"w1"}}}),
       "w1", std::vector<std::string>{"a", "c"}},
      {"none granted", bound({slot("a")}, {{"a", L{}}}), "w1", std::nullopt},
      {"blank workspace", bound({slot("a")}, {{"a", std::nullopt}}), "  ", std::nullopt},
      {"no slots, default unrestricted", bound({}, {{"default", std::nullopt}}), "w1", std::vector<std::string>{}},
      {"no slots, default narrowed elsewhere", bound({}, {{"default", L{"w2"}}}), "w1", std::nullopt},
      {"no exact match for spaced id", bound({slot("a")}, {{"a", L{"w1"}}}), " w1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = c.registry.accounts_granted_to(c.workspace, "Claude");
    if (!c.ids) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, denied) << c.name;
      EXPECT_EQ(result.error().kind, AccountError::Kind::permission_denied) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name;
    std::vector<std::string> ids;
    for (const auto& a : *result) ids.push_back(a.id);
    EXPECT_EQ(ids, *c.ids) << c.name;
  }
  // Slots without grant metadata admit nobody: until an owner is bound, a missing grant is not
  // read as unrestricted.
  CliAccountRegistry unbound;
  unbound.accounts = {slot("a")};
  EXPECT_FALSE(unbound.accounts_granted_to("w", "Claude").has_value());
  // The same rule for a single id: an unknown account is an error, not a null grant that would
  // pass for unrestricted.
  auto missing = bound({}, {{"default", std::nullopt}}).grants_of("x", "Claude");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "account is missing versioned workspace grants");

  std::vector<CliAccount> list = {slot("a"), slot("b"), slot("c")};
  // Joins the one-letter ids, so an order can be compared as one short string.
  auto ids = [](const std::vector<CliAccount>& v) {
    std::string out;
    for (auto& a : v) out += a.id;
    return out;
  };
  // The preferred account moves to the front and the others keep their order: abc with c preferred
  // becomes cab. An unknown id or no preference leaves the list as it is.
  EXPECT_EQ(ids(prefer_first(list, "c")), "cab");
  EXPECT_EQ(ids(prefer_first(list, "zz")), "abc");
  EXPECT_EQ(ids(prefer_first(list, std::nullopt)), "abc");
}

TEST(AccountRegistry, OwnerBindingAndLegacyMigration) {
  // A blank user id would give one digest shared by everybody without an id, so no owner is made
  // from it.
  EXPECT_FALSE(MachinePrincipalOwner::for_workos_user("  ").has_value());
  EXPECT_FALSE(MachinePrincipalOwner::for_workos_user("").has_value());
  auto owner = *MachinePrincipalOwner::for_workos_user("u1");
  EXPECT_EQ(owner.primary, owner_digest("workos-user:u1"));
  // The prefix "sha256:" has 7 characters and the digest 64 hex digits, 71 together.
  EXPECT_EQ(owner.primary.size(), 71u);
  // Digests are compared as text, so the hex digits must be in lower case; the same digest in
  // capitals would look like another owner.
  EXPECT_EQ(owner.primary.find_first_of("ABCDEF"), std::string::npos);
  // The digest's form, against a known SHA-256 value.
  EXPECT_EQ(owner_digest("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A non-blank id is hashed as given, so " u1" and "u1" are two owners.
  auto spaced = *MachinePrincipalOwner::for_workos_user(" u1");
  EXPECT_EQ(spaced.primary, owner_digest("workos-user: u1"));
  // Digests of the same user id under two other prefixes. A registry that carries one of them
  // belongs to the same owner and is re-keyed to the primary digest when it is bound.
  EXPECT_EQ(owner.aliases, (std::vector<std::string>{owner_digest("org-user:u1"), owner_digest("personal-sub:u1")}));

  using L = std::vector<std::string>;
  struct Case {
    const char* name;
    CliAccountRegistry registry;
    // When set, the call must fail, and the expected values after it are not looked at.
    bool different_owner;
    bool changed;
    std::uint32_t version;
    std::uint64_t revision;
    std::map<std::string, Grant> grants;
  };
  CliAccountRegistry fresh;
  fresh.accounts = {slot("a"), slot("b")};
  auto alias_owned = bound({slot("a")}, {{"a", L{"w"}}}, 2, 4);
  alias_owned.owner_principal = owner_digest("org-user:u1");
  auto foreign = bound({slot("a")}, {{"a", std::nullopt}});
  foreign.owner_principal = owner_digest("workos-user:someone-else");
  // Version 1 at revision 0 is a seed that no one has edited yet; `touched` is the same at
  // revision 3, after edits. The revision alone decides how their lists are migrated.
  auto seed = bound({slot("a"), slot("b")}, {{"a", L{"W"}}, {"b", L{"W"}}}, 1, 0);
  auto touched = bound({slot("a"), slot("b")}, {{"a", L{"W"}}, {"b", L{"W"}}}, 1, 3);
  auto foreign_v1 = seed;
  foreign_v1.owner_principal = owner_digest("workos-user:else");
  // The seed's lists become unrestricted and its revision goes from 0 to 1, because access
  // changed. The touched registry keeps its lists and revision 3, and only its version rises to 2.
  // Re-keying an alias changes the owner text but not the grants, so revision 4 stays. A foreign
  // owner is refused before any migration, at version 1 as at version 2.
  std::vector<Case> cases = {
      {"first binding", fresh, false, true, 2, 0, {{"a", std::nullopt}, {"b", std::nullopt}}},
      {"first binding without slots", CliAccountRegistry{}, false, true, 2, 0, {{"default", std::nullopt}}},
      {"already bound", bound({slot("a")}, {{"a", L{"w"}}}, 2, 4), false, false, 2, 4, {{"a", L{"w"}}}},
      {"alias is re-keyed", alias_owned, false, true, 2, 4, {{"a", L{"w"}}}},
      {"foreign owner", foreign, true, false, 0, 0, {}},
      {"legacy seed becomes unrestricted", seed, false, true, 2, 1, {{"a", std::nullopt}, {"b", std::nullopt}}},
      {"touched legacy keeps its lists", touched, false, true, 2, 3, {{"a", L{"W"}}, {"b", L{"W"}}}},
      {"foreign legacy", foreign_v1, true, false, 0, 0, {}},
  };
  // A copy per row, because binding rewrites the registry in place.
  for (auto c : cases) {
    auto result = bind_legacy_grants(c.registry, owner, "Claude");
    if (c.different_owner) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().kind, BindOwnerError::Kind::different_owner) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().display();
    // The bool says whether the registry was altered; for one already bound to the primary digest
    // it is false.
    EXPECT_EQ(*result, c.changed) << c.name;
    EXPECT_EQ(c.registry.owner_principal, owner.primary) << c.name;
    EXPECT_EQ(c.registry.grant_schema_version, c.version) << c.name;
    EXPECT_EQ(c.registry.grant_revision, c.revision) << c.name;
    EXPECT_EQ(c.registry.account_grants, c.grants) << c.name;
    EXPECT_TRUE(c.registry.validate("Claude").has_value()) << c.name;
  }
}

TEST(AccountRegistry, ReorderUpsertRemoveAndDuplicates) {
  // "c" has a list while the others are unrestricted, so a grant that moved with a position
  // instead of its id would show.
  auto base = bound({slot("a"), slot("b"), slot("c")}, {{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::vector<std::string>{"w"}}});
  struct Case {
    std::vector<std::string> order;
    std::optional<std::string> error;
  };
  // The second row repeats a and also lacks c, yet it is reported as a duplicate, so repeats are
  // checked first. A valid order has to name each existing account exactly once.
  std::vector<Case> cases = {
      {{"c", "a", "b"}, std::nullopt},
      {{"a", "a", "b"}, "reorder list contains duplicate ids"},
      {{"a", "b"}, "reorder list must be a permutation of existing accounts (have {\"a\", \"b\", \"c\"}, got {\"a\", \"b\"})"},
      {{"a", "b", "d"}, "reorder list must be a permutation of existing accounts (have {\"a\", \"b\", \"c\"}, got {\"a\", \"b\", \"d\"})"},
      {{}, "reorder list must be a permutation of existing accounts (have {\"a\", \"b\", \"c\"}, got {})"},
  };
  for (const auto& c : cases) {
    auto r = base;
    auto result = r.reorder(c.order);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(r, base);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(r.accounts.size(), 3u);
    // The single row without an error puts c first, and c is at index 2 of the base. Grants are
    // keyed by id and so do not change when the order does.
    EXPECT_EQ(r.accounts[0], base.accounts[2]);
    EXPECT_EQ(r.account_grants, base.account_grants);
  }

  auto r = base;
  CliAccount replaced{"b", "New", fs::path("/slots/b2"), "b@x", "ub"};
  // A known id is replaced where it stands and keeps its grant, although label, folder and
  // identity are new.
  r.upsert(replaced);
  EXPECT_EQ(r.accounts[1], replaced);
  EXPECT_EQ(r.account_grants.at("b"), std::nullopt);
  // A new id goes to the end and gets a grant key at once, because validation wants the keys to
  // match the slots exactly.
  r.upsert(slot("d"));
  EXPECT_EQ(r.accounts.back().id, "d");
  EXPECT_TRUE(r.account_grants.contains("d"));
  // Neither upsert counts as a grant edit, so a revision held by a caller is still good.
  EXPECT_EQ(r.grant_revision, base.grant_revision);
  r.pending_identity_drifts = {IdentityDrift{"c", {}, {}, {}, {}}, IdentityDrift{"d", {}, {}, {}, {}}};
  // The slot, its grant and its pending drift go together. Leaving either of the last two would
  // make the registry fail validation at the next save.
  EXPECT_TRUE(r.remove("c"));
  EXPECT_FALSE(r.get("c"));
  EXPECT_FALSE(r.account_grants.contains("c"));
  ASSERT_EQ(r.pending_identity_drifts.size(), 1u);
  EXPECT_EQ(r.pending_identity_drifts[0].id, "d");
  auto unchanged = r;
  EXPECT_FALSE(r.remove("zz"));
  EXPECT_EQ(r, unchanged);

  CliAccountRegistry dup;
  dup.accounts = {slot("a"), slot("b"), slot("c")};
  // The live logins as last read: a has e-mail and account id, b is signed out and c has an
  // account id but no e-mail.
  LiveIdentitySnapshot snap = {{"a", LiveIdentity::known("same@x", "ua")},
                               {"b", LiveIdentity::signed_out()},
                               {"c", LiveIdentity::known(std::nullopt, "uc")}};
  struct DupCase {
    const char* name;
    std::optional<std::string> email, uuid;
    std::optional<std::string> duplicate;
  };
  // Account ids decide when both sides have one: "same@x" with id "other" is not slot a, whose id
  // is "ua", despite the equal e-mail. Without an id the e-mail is compared, which finds a. Empty
  // strings must not match each other, so they count as absent.
  std::vector<DupCase> dups = {
      {"nothing given", std::nullopt, std::nullopt, std::nullopt},
      {"e-mail only finds slot with an account id", "same@x", std::nullopt, "a"},
      {"account id wins over e-mail", "same@x", "other", std::nullopt},
      {"account id only", std::nullopt, "uc", "c"},
      {"empty texts count as absent", "", "", std::nullopt},
  };
  for (const auto& d : dups) {
    // "new" is not a slot yet, as when an account is about to be added, so each slot is a
    // candidate.
    auto found = dup.duplicate_of("new", d.email, d.uuid, snap);
    ASSERT_TRUE(found.has_value()) << d.name;
    EXPECT_FALSE(found->unverifiable) << d.name;
    EXPECT_EQ(found->duplicate ? std::optional<std::string>(found->duplicate->id) : std::nullopt, d.duplicate) << d.name;
  }
  EXPECT_FALSE(dup.duplicate_of("a", "same@x", std::nullopt, snap)->duplicate);  // its own slot is skipped
  // The snapshot covers only a, which is signed out and cannot be the same account. Slot b has no
  // entry, so a duplicate cannot be ruled out and the answer names b, the first such slot, instead
  // of saying there is none.
  auto missing = dup.duplicate_of("new", "x@x", std::nullopt, {{"a", LiveIdentity::signed_out()}});
  ASSERT_TRUE(missing->unverifiable);
  EXPECT_EQ(missing->unverifiable->id, "b");
  EXPECT_EQ(missing->unverifiable->message, "slot was missing from the live-identity snapshot");
  // An unreadable login leaves the same doubt as a missing entry, and its own message is passed
  // on.
  snap["b"] = LiveIdentity::unreadable("broken file");
  auto unreadable = dup.duplicate_of("new", "x@x", std::nullopt, snap);
  ASSERT_TRUE(unreadable->unverifiable);
  EXPECT_EQ(unreadable->unverifiable->message, "broken file");
}

// A lock held by another process: flock(1) takes it, says so, and keeps it until its input closes.
class ForeignHolder {
 public:
  // flock runs the shell while it holds the lock. The shell prints "locked", which proves the lock
  // is taken, and then blocks in read until its input closes.
  explicit ForeignHolder(const fs::path& lock_path) {
    // Used as a one-time signal from the output callback to this thread. It is shared because the
    // callback can outlive the constructor.
    auto said = std::make_shared<UrlSlot>();
    auto child = LoginChild::spawn({"/usr/bin/flock", "-x", lock_path.string(), "sh", "-c", "echo locked; read x"}, {},
                                   [said](std::string_view chunk) {
                                     if (chunk.find("locked") != std::string_view::npos) said->offer("yes");
                                   },
                                   {});
    // locked_ stays false when the child cannot be started, so the test must check locked() before
    // it counts on the lock.
    if (!child) return;
    child_ = std::move(*child);
    locked_ = said->wait_for(std::chrono::seconds{10}).has_value();
  }
  bool locked() const { return locked_; }
  // Can be called more than once: after the first call child_ is empty and the rest is skipped, so
  // the destructor does nothing after an explicit release.
  void let_go() {
    if (!child_) return;
    // Its shell holds the lock too: let both end on their own (their output closes), then reap.
    child_->close_stdin();
    (void)child_->wait_streams_closed(std::chrono::seconds{10});
    (void)child_->kill_and_reap(std::chrono::seconds{5});
    child_.reset();
  }
  // Also covers a test that stops early at a failed ASSERT, so that no child is left holding the
  // lock.
  ~ForeignHolder() { let_go(); }

 private:
  std::unique_ptr<LoginChild> child_;
  bool locked_ = false;
};

TEST(AccountRegistry, LockHeldByAnotherProcessTimesOutWithItsText) {
  using namespace std::chrono_literals;
  TempDir dir;
  fs::path path = dir / "cfg" / "claude_max_accounts.json";
  // The folder has to exist before the child starts, because flock creates the lock file in it.
  ASSERT_TRUE(ensure_private_folder(path.parent_path()).has_value());
  // The lock is a separate file, the registry path with ".lock" added, and the child must take
  // that same name to be in the way.
  ForeignHolder holder(fs::path(path.string() + ".lock"));
  ASSERT_TRUE(holder.locked());
  auto start = std::chrono::steady_clock::now();
  auto refused = RegistryLock::acquire(path, 200ms);
  ASSERT_FALSE(refused.has_value());
  // The whole wait has to pass before the refusal; an earlier return would mean that acquire gave
  // up without trying again.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(refused.error().kind, AccountError::Kind::timed_out);
  EXPECT_EQ(refused.error().message, "timed out waiting for account-registry lock " + path.string() + ".lock");
  // Returns after the child has been waited for, which matters because the next acquire does not
  // wait.
  holder.let_go();
  // A wait of 0 ms still makes one attempt and succeeds on a free lock. `taken` then stays alive,
  // so the next attempt in this process finds the lock held.
  auto taken = RegistryLock::acquire(path, 0ms);
  EXPECT_TRUE(taken.has_value());
  // Two holders in one process exclude each other as well.
  EXPECT_FALSE(RegistryLock::acquire(path, 0ms).has_value());
  // The lock file above was created by flock, so its mode proves nothing. This name is new, so
  // acquire creates the file itself and must make it private. The lock is released at the end of
  // the statement, but the file stays and can be inspected.
  fs::path fresh = dir / "cfg" / "codex_accounts.json";
  ASSERT_TRUE(RegistryLock::acquire(fresh, 0ms).has_value());
  EXPECT_EQ(mode_of(fresh.string() + ".lock"), 0600u);
}

}  // namespace
}  // namespace velmoria::accounts
