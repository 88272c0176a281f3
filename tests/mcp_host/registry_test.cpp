/*
 * Checks how the server registry is read from disk and written back. Most tests put raw text or an
 * obstacle at registry.file() in a fresh temporary directory, call load, read, get, upsert or
 * remove, and then compare the returned value, the error or what is left on disk. One test parses
 * text directly through registry_from_text. The thread running through them is that upsert and
 * remove build on what is already stored, so content that cannot be loaded must make the write
 * fail and stay as it was.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "mcp_host/registry.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace {

// Sets just the name and command; the other fields keep the defaults of StoredMcpConfig.
StoredMcpConfig row_of(std::string name, std::string command) {
  StoredMcpConfig row;
  row.name = std::move(name);
  row.command = std::move(command);
  return row;
}

// Binary mode keeps the bytes exact for later comparisons. The temporary stream closes at the end
// of the statement, so the text is on disk before the next call. The parent directory must already
// exist, because ofstream does not create it.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(RegistryFile, MissingAndBlankFilesReadAsEmptyVersionZero) {
  testing::TempDir dir;
  Registry registry(dir.path());
  auto missing = registry.load();
  ASSERT_TRUE(missing) << missing.error().display();
  EXPECT_EQ(missing->version, 0u);
  EXPECT_TRUE(missing->servers.empty());
  // Whitespace alone counts as no content rather than as broken JSON. Version 0 sets this apart
  // from a real file that lacks a version, which reads as 1 in the next test.
  write_text(registry.file(), " \n\t ");
  auto blank = registry.load();
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->version, 0u);
}

TEST(RegistryFile, DefaultsVersionsAndKeyOrderOnRewrite) {
  testing::TempDir dir;
  Registry registry(dir.path());
  // Version and transport are left out to exercise their defaults, the keys are out of order, and
  // `extra` and `other` are unknown fields that reading must tolerate.
  write_text(registry.file(), R"({"servers":[{"command":"npx","name":"a","extra":1}],"other":true})");
  auto file = registry.load();
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(file->version, 1u);
  ASSERT_EQ(file->servers.size(), 1u);
  EXPECT_EQ(file->servers[0].transport, McpTransportKind::Stdio);
  // The row goes back unchanged, so differences between the input and the new text come from the
  // writer alone.
  ASSERT_TRUE(registry.upsert(file->servers[0]));
  auto text = read_file(registry.file());
  ASSERT_TRUE(text);
  // The exact text pins the key order, the two-space indent, nulls for unset values and no final
  // newline. The unknown fields do not survive the rewrite.
  EXPECT_EQ(*text,
            "{\n  \"version\": 1,\n  \"servers\": [\n    {\n      \"name\": \"a\",\n      \"command\": \"npx\",\n"
            "      \"args\": [],\n      \"cwd\": null,\n      \"env_keys\": [],\n      \"transport\": \"stdio\",\n"
            "      \"endpoint\": null,\n      \"tenant_id\": null,\n      \"catalog_id\": null\n    }\n  ]\n}");
  struct stat st {};
  ASSERT_EQ(::stat(registry.file().c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may read or write the rewritten file,
  // although a plain ofstream created the earlier one.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Removing an absent name succeeds, and the stored version 7 is kept rather than reset to the
  // default of 1.
  write_text(registry.file(), R"({"version":7,"servers":[]})");
  ASSERT_TRUE(registry.remove("nobody"));
  auto seven = registry.load();
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->version, 7u);
}

TEST(RegistryFile, MalformedFilesFailAndAreNeverOverwritten) {
  using Kind = RegistryError::Kind;
  // `says` is a fragment looked for anywhere in the error text. Number limits are tested just past
  // the edge: 4294967296 is one more than the largest u32. The row `["a"]` is read by position, so
  // it has a name but lacks a command.
  struct Case {
    std::string text;
    const char* says;
    Kind kind = Kind::Malformed;
  } cases[] = {
      {R"({"servers":[{"name":"a","command":"x","transport":"sse"}]})", "`stdio` or `superhuman_docs`"},
      {R"({"servers":{"a":{"name":"a","command":"x"}}})", "expected a sequence"},
      {R"({"servers":[{"name":"a","command":5}]})", "field `command`"},
      {R"({"servers":[{"name":"a","command":"x","env_keys":"K"}]})", "field `env_keys`"},
      {R"({"servers":[["a"]]})", "missing field `command`"},
      {R"({"version":4294967296})", "u32"},
      {R"({"servers":[{"name":"a","command":"x"})", ""},
      // Not UTF-8: a failed read, never parsed.
      {"{\"servers\":[{\"name\":\"caf\xe9\",\"command\":\"x\"}]}", "mcp-servers.json: ", Kind::Filesystem},
      {R"({"servers":[{"name":"a"}]})", "missing field `command`"},
      {R"({"servers":[{"command":"x"}]})", "missing field `name`"},
      {R"({"servers":[{"name":"a","command":"x","args":null}]})", "args"},
      {R"({"version":1,"version":2})", "duplicate field `version`"},
      {R"({"servers":[{"name":"a","name":"b","command":"x"}]})", "duplicate field `name`"},
      {R"({"version":-1})", "version"},
      {R"({"servers":[]} trailing)", ""},
      {R"("just a string")", "RegistryFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::TempDir dir;
    Registry registry(dir.path());
    write_text(registry.file(), c.text);
    auto loaded = registry.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, c.kind);
    // The prefix follows the kind: bytes that are not UTF-8 are reported as a failed read, the
    // rest as malformed content.
    EXPECT_TRUE(loaded.error().display().starts_with(c.kind == Kind::Malformed ? "malformed mcp server registry: "
                                                                                : "mcp registry filesystem error: read "))
        << loaded.error().display();
    EXPECT_NE(loaded.error().display().find(c.says), std::string::npos) << loaded.error().display();
    // Both writers must refuse, since saving from a failed load would lose the rows in the file.
    EXPECT_FALSE(registry.upsert(row_of("new", "x")));
    EXPECT_FALSE(registry.remove("a"));
    // The comparison is byte for byte. It also covers the text that is not UTF-8, which read_file
    // returns although load refuses it.
    EXPECT_EQ(*read_file(registry.file()), c.text);
  }
}

// Objects may also be written as arrays: version then servers, and within a row the same order as
// the keys in the rewritten file above. Inserting a field in the middle would shift the meaning of
// every later position.
TEST(RegistryFile, PositionalFormReadsInFieldOrder) {
  auto file = registry_from_text(R"([3, [["a", "cmd", ["x"], "/w", ["K"], "superhuman_docs", "https://e", "t", "cat"]]])");
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(file->version, 3u);
  ASSERT_EQ(file->servers.size(), 1u);
  const auto& row = file->servers[0];
  EXPECT_EQ(row.cwd, "/w");
  EXPECT_EQ(row.env_keys, std::vector<std::string>{"K"});
  EXPECT_EQ(row.transport, McpTransportKind::SuperhumanDocs);
  EXPECT_EQ(row.catalog_id, "cat");
  EXPECT_FALSE(registry_from_text(R"([1, [["only-name"]]])"));
}

// Only a missing file reads as empty: a registry that exists but cannot be reached is an error,
// so the next write cannot drop every stored server.
TEST(RegistryFile, UnreachableFileIsAnErrorNotAnEmptyRegistry) {
  testing::TempDir dir;
  Registry dangling(dir.path());
  // The link's target folder does not exist, so opening the path gives the same not-found result
  // as a missing file. The load has to tell the two apart.
  std::filesystem::create_symlink(dir / "elsewhere" / "mcp-servers.json", dangling.file());
  auto via_link = dangling.load();
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().kind, RegistryError::Kind::Filesystem);
  EXPECT_FALSE(dangling.upsert(row_of("a", "x")));
  // is_symlink examines the link itself, so this fails if the refused upsert replaced it with a
  // regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(dangling.file()));

  const auto folder_dir = dir / "folder-in-the-way";
  Registry folder_in_the_way(folder_dir);
  // Puts a directory where the registry file belongs, with a child whose survival is checked after
  // the refused remove.
  std::filesystem::create_directories(folder_in_the_way.file() / "inside");
  auto folder = folder_in_the_way.load();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, RegistryError::Kind::Filesystem);
  EXPECT_FALSE(folder_in_the_way.remove("a"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_in_the_way.file() / "inside"));

  // Here the registry's own folder is a regular file, so the path cannot be walked at all; that
  // too must not read as a missing file.
  Registry under_file(dir / "not-a-folder");
  write_text(dir / "not-a-folder", "x");
  auto blocked = under_file.load();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().display().starts_with("mcp registry filesystem error: ")) << blocked.error().display();
}

TEST(RegistryFile, SameNamesOrderAndExactMatching) {
  testing::TempDir dir;
  Registry registry(dir.path());
  // The commands number the rows by file position, which tells the two rows named `a` apart. `B`
  // and ` a` are near misses for case and whitespace.
  write_text(registry.file(), R"({"servers":[{"name":"b","command":"1"},{"name":"a","command":"2"},
    {"name":"B","command":"3"},{"name":"a","command":"4"},{"name":" a","command":"5"}]})");
  auto rows = registry.read();
  ASSERT_TRUE(rows);
  std::vector<std::string> order;
  for (const auto& r : *rows) order.push_back(r.name + "=" + r.command);
  // read sorts by byte value: space, `B`, `a`, `b`. Equal names keep their file order, so a=2
  // precedes a=4. load keeps file order, which the index checks below rely on.
  EXPECT_EQ(order, (std::vector<std::string>{" a=5", "B=3", "a=2", "a=4", "b=1"}));
  auto first = registry.get("a");
  // The outer check is that the read worked, the inner one that a row was found.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->command, "2");
  // With duplicates, upsert replaces the first match in place: index 1 changes and index 3 keeps
  // command 4.
  ASSERT_TRUE(registry.upsert(row_of("a", "new")));
  auto after = registry.load();
  EXPECT_EQ(after->servers[1].command, "new");
  EXPECT_EQ(after->servers[3].command, "4");
  // remove drops every exact match, unlike upsert: five rows less two leave three, and ` a` moves
  // from index 4 to index 2.
  ASSERT_TRUE(registry.remove("a"));
  after = registry.load();
  ASSERT_EQ(after->servers.size(), 3u);
  EXPECT_EQ(after->servers[2].name, " a");
}

}  // namespace
}  // namespace velmoria::mcp_host
