/*
 * Exercises the store that keeps document grants in a file under the app data folder, from refused
 * input through saving to rebinding. The load tests write raw JSON by hand and compare the whole
 * error text, so wording changes in the store show up here. The save test goes the other way, from
 * a registry to the file and back. The rebinding test needs a real folder, because grant ids are
 * derived from its device and inode numbers. The lock test takes a lock that the note writing
 * tests also contend for, so it has to be given back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "documents/grant_store.h"
#include "documents/owner.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;

// Ids in these tests are 64 hexadecimal digits, so c should be a hex digit when the result has to
// pass the loader.
std::string hex(char c) { return std::string(64, c); }

// The doubled braces are fmt escapes for single ones. Arguments go in without JSON escaping, so a
// quote or backslash in a name or root would break the document instead of testing the field. No
// binding is written, which shows that a grant loads without one.
std::string grant_json(std::string id, std::string root = "/srv/docs", std::string name = "Docs") {
  return fmt::format(R"({{"id":"{}","ownerId":"{}","scopeId":"ws-a","root":"{}","name":"{}","sourceKind":"on_device"}})", id,
                     hex('b'), root, name);
}

TEST(GrantStore, LoadRefusesEveryUnsafeOrMalformedShape) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path& file)> make;
    std::string error;  // empty: loads
  };
  // The returned function captures body and mode by value because it runs long after this call has
  // returned. The chmod sets the exact mode whatever the umask was, so the permission check fails
  // only for the case that asks for it.
  auto text = [](std::string body, mode_t mode = 0600) {
    return [body, mode](const std::filesystem::path& file) {
      write_text(file, body);
      ::chmod(file.c_str(), mode);
    };
  };
  // The ids count up from zero as 64 padded hex digits, so all 257 are distinct and the refusal
  // cannot come from the rule on duplicated ids.
  std::string many = R"({"version":2,"grants":[)";
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + grant_json(fmt::format("{:064x}", i));
  many += "]}";
  // Each refused file is meant to break one rule and be acceptable otherwise. The large one is 13
  // bytes of valid JSON followed by 262,132 spaces, 262,145 bytes in total, which leaves its size
  // as the sole reason for refusal. The name cases sit on both sides of the bound: 160 bytes load
  // and 161 do not.
  std::vector<Case> cases{
      {"a link", [](const auto& file) { ASSERT_EQ(::symlink("/etc/hostname", file.c_str()), 0); }, "has an unsupported shape"},
      {"a folder", [](const auto& file) { std::filesystem::create_directory(file); }, "has an unsupported shape"},
      {"262,145 bytes", text(R"({"version":2})" + std::string(262'145 - 13, ' ')), "has an unsupported shape"},
      {"mode 0640", text(R"({"version":2})", 0640), "permissions are unsafe"},
      {"empty", text(""), "is malformed"},
      {"version a string", text(R"({"version":"2"})"), "is malformed"},
      {"version negative", text(R"({"version":-1})"), "is malformed"},
      {"version 3", text(R"({"version":3})"), "has an unsupported shape"},
      {"a repeated key", text(R"({"version":2,"version":2})"), "is malformed"},
      {"257 grants", text(many), "has an unsupported shape"},
      {"duplicated id", text(R"({"version":2,"grants":[)" + grant_json(hex('a')) + "," + grant_json(hex('a')) + "]}"),
       "has an unsupported shape"},
      {"relative root", text(R"({"version":2,"grants":[)" + grant_json(hex('a'), "docs") + "]}"), "has an unsupported shape"},
      {"161-byte name", text(R"({"version":2,"grants":[)" + grant_json(hex('a'), "/d", std::string(161, 'n')) + "]}"),
       "has an unsupported shape"},
      {"blank name", text(R"({"version":2,"grants":[)" + grant_json(hex('a'), "/d", "  ") + "]}"), "has an unsupported shape"},
      {"uppercase id", text(R"({"version":2,"grants":[)" + grant_json(hex('A')) + "]}"), ""},
      {"160-byte name", text(R"({"version":2,"grants":[)" + grant_json(hex('a'), "/d", std::string(160, 'n')) + "]}"), ""},
      {"unknown keys", text(R"({"version":2,"extra":1,"grants":[)" + grant_json(hex('a')).replace(1, 0, R"("x":1,)") + "]}"), ""},
  };
  for (const auto& c : cases) {
    // A new world for each case keeps a link, folder or odd mode left by one case from affecting
    // the next.
    World world;
    std::filesystem::create_directories(world.app_data);
    c.make(world.app_data / kGrantStoreFile);
    auto loaded = load_document_grants(world.app_data);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.has_value()) << c.name << ": " << (loaded ? "" : loaded.error().display());
    } else {
      // This has to be an ASSERT: calling error() on a result that holds a value is undefined. It
      // also ends the whole test, so later cases do not run after a failure here.
      ASSERT_FALSE(loaded.has_value()) << c.name;
      EXPECT_EQ(loaded.error().display(), "runtime error: document consent store " + c.error) << c.name;
    }
  }
}

// The version 1 form lists bare ids with no folder or name, so there is nothing to rebuild a grant
// from. The loader drops the ids and raises needs_review when there was at least one.
TEST(GrantStore, OlderFormReadsEmptyAndAsksForReviewOnlyWhenItHeldGrants) {
  World world;
  std::filesystem::create_directories(world.app_data);
  auto file = world.app_data / kGrantStoreFile;
  EXPECT_FALSE(load_document_grants(world.app_data)->needs_review);  // missing

  write_text(file, R"({"version":1,"grantIds":[]})");
  ::chmod(file.c_str(), 0600);
  auto empty = load_document_grants(world.app_data);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->needs_review);

  write_text(file, R"({"version":1,"grantIds":[")" + hex('c') + R"("]})");
  auto one = load_document_grants(world.app_data);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->needs_review);
  EXPECT_TRUE(one->grants.empty());

  // The ids of the older form are still checked although they are not kept: "abc" is not 64 digits
  // long, so the file is refused rather than read as empty.
  write_text(file, R"({"version":1,"grantIds":["abc"]})");
  EXPECT_EQ(load_document_grants(world.app_data).error().display(),
            "runtime error: document consent store has an unsupported shape");
}

TEST(GrantStore, SaveWritesTheFileFormWithMode0600AndReadsBack) {
  World world;
  // The two grants differ in kind, flag and binding, so the comparison after reading back covers
  // both a present and an absent binding.
  StoredDocumentGrant a{hex('a'), hex('b'), "ws-a", "/srv/docs", "Docs", DocumentSourceKind::Dropbox, true, hex('c')};
  StoredDocumentGrant b{hex('d'), hex('b'), "ws-a", "/srv/more", "More", DocumentSourceKind::OnDevice, false, std::nullopt};
  DocumentGrantRegistry registry;
  registry.grants = {a, b};
  ASSERT_TRUE(save_document_grants(world.app_data, registry));
  auto file = world.app_data / kGrantStoreFile;
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto text = *read_file(file);
  EXPECT_FALSE(text.ends_with('\n'));
  // A missing "version" gives npos, the largest value, and fails here. A missing "grants" would
  // pass this line but is caught by the next one, which also fixes the indentation at two spaces.
  EXPECT_LT(text.find("\"version\""), text.find("\"grants\""));
  EXPECT_NE(text.find("\n  \"grants\""), std::string::npos);
  // The search starts at b's id, so it relies on b being written after a and on the id coming
  // before the binding inside a grant.
  EXPECT_EQ(text.find("\"binding\"", text.find(hex('d'))), std::string::npos);  // only when present
  auto loaded = load_document_grants(world.app_data);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->grants, registry.grants);

  // A registry that breaks the rules writes nothing.
  registry.grants.push_back(a);
  // The registry now holds a twice, so its id is duplicated. The check has to come before the file
  // is touched, or the good contents would be lost with the refused save.
  EXPECT_FALSE(save_document_grants(world.app_data, registry));
  EXPECT_EQ(*read_file(file), text);
}

TEST(GrantStore, AnOlderGrantIsReboundOnceAndAuditedWhileAnUnmatchedOneIsNotRetried) {
  World world;
  auto folder = world.folder("Notes");
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  auto owner = world.owner();
  // The device number is cut to 32 bits and sign-extended, so 0x80000000 becomes a negative
  // number. The older value keeps the bits above the low 24 and puts 5 there, or 2 when the low 12
  // bits are already 5, so it always differs from today's: 0x01000004 becomes 0x01000005.
  auto dev = static_cast<std::int64_t>(static_cast<std::int32_t>(st.st_dev));
  // Made when the volume had the same upper bits and another low part.
  auto older_dev = (dev & ~static_cast<std::int64_t>(0xffffff)) | ((dev & 0xfff) == 5 ? 2 : 5);
  // Owner and inode match the folder as it is now; the device number alone makes this id differ
  // from the current one.
  auto older_id = grant_id_from_identity(owner.principal, "ws-a",
                                         legacy_folder_identity(folder, st.st_uid, older_dev, st.st_ino));
  StoredDocumentGrant older{older_id, owner.owner_id, "ws-a", folder, "Notes", DocumentSourceKind::OnDevice, false, std::nullopt};
  // This grant names the same folder, but its id is not derived from it, so a matching path must
  // not be enough to rebind.
  StoredDocumentGrant stranger{hex('e'), owner.owner_id, "ws-a", folder, "Other", DocumentSourceKind::OnDevice, false,
                               std::nullopt};
  world.store({older, stranger});
  auto env = world.env();
  auto loaded = load_document_grants_for_owners(world.app_data, {{owner.principal, "ws-a"}}, std::nullopt, env.audit);
  ASSERT_TRUE(loaded);
  auto current = *grant_id_for(owner.principal, "ws-a", folder);
  // The old id stays as the grant's name and the folder's current id goes into the binding, so
  // references to the old id still find the grant.
  EXPECT_EQ(loaded->grants[0].id, older_id);
  EXPECT_EQ(loaded->grants[0].binding, current);
  EXPECT_EQ(loaded->grants[1].binding, std::nullopt);
  ASSERT_EQ(world.audits.size(), 1u);
  EXPECT_EQ(world.audits[0].operation, "rebind");
  EXPECT_FALSE(world.audits[0].confirmed);
  EXPECT_EQ(load_document_grants(world.app_data)->grants[0].binding, current);  // saved

  // The unmatched grant is in the memo: a second load rebinds nothing and audits nothing.
  auto again = load_document_grants_for_owners(world.app_data, {{owner.principal, "ws-a"}}, std::nullopt, env.audit);
  ASSERT_TRUE(again);
  EXPECT_EQ(world.audits.size(), 1u);
  EXPECT_EQ(again->grants[1].binding, std::nullopt);
}

TEST(GrantStore, HomeAccessLockRefusesASecondTaker) {
  auto first = try_home_access_lock();
  ASSERT_TRUE(first);
  // The attempt fails at once instead of waiting, even though the same thread holds the lock.
  auto second = try_home_access_lock();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "runtime error: document library is busy; try again");
  first->unlock();
  EXPECT_TRUE(try_home_access_lock());
}

TEST(GrantStore, EpochMillis) {
  using namespace std::chrono;
  // 2 s plus 345,678,901 ns is 2345.678901 ms, and the fraction is dropped rather than rounded up
  // to 2346.
  EXPECT_EQ(epoch_millis(system_clock::time_point(seconds(2) + nanoseconds(345'678'901))), 2345u);
  // The result is unsigned, so a time before the epoch is held at 0 instead of wrapping to a huge
  // number.
  EXPECT_EQ(epoch_millis(system_clock::time_point(-seconds(5))), 0u);
}

}  // namespace
}  // namespace velmoria::documents
