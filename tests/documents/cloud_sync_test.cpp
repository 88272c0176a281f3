/*
 * Feeds folder paths under a temporary home to cloud sync detection and checks which service
 * label, if any, comes back. Evidence is built up step by step: folder names, a client's SQLite
 * database or config file, then mount table text passed as a third argument. Several tests ask
 * about the same or a similar path before and after the evidence exists, so the order of the steps
 * matters. The last test covers the status call built for vaults, including its path refusals and
 * JSON form.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "documents/cloud_sync.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;
namespace fs = std::filesystem;

TEST(CloudSync, ServiceTableAndICloudCounterparts) {
  World world;
  auto h = world.home;
  struct Case {
    std::string folder;
    std::optional<std::string> label;
  };
  // Matching differs by service: "Dropboxes/x" still counts as Dropbox, while "Boxes/x" must not
  // count as Box. The last row has to run before the iCloud folders are created below, because the
  // same path then gets a label.
  std::vector<Case> cases{
      {"Library/CloudStorage/OneDrive-Personal/x", "OneDrive"},
      {"Library/CloudStorage/GoogleDrive-me@example.com/My Drive", "Google Drive"},
      {"Dropboxes/x", "Dropbox"},
      {"Box/x", "Box"},
      {"Boxes/x", std::nullopt},
      {"Documents/vault", std::nullopt},  // no counterpart yet
  };
  for (const auto& c : cases) EXPECT_EQ(detect_cloud_sync(world.folder(c.folder), h), c.label) << c.folder;
  // Creating these two counterparts is what turns Documents and Desktop into synced folders; the
  // vault that gave no label in the table gives one now.
  world.folder("Library/Mobile Documents/com~apple~CloudDocs/Documents");
  world.folder("Library/Mobile Documents/com~apple~CloudDocs/Desktop");
  EXPECT_EQ(detect_cloud_sync(world.folder("Documents/vault"), h), "iCloud Drive (Documents sync)");
  EXPECT_EQ(detect_cloud_sync(world.folder("Desktop"), h), "iCloud Drive (Desktop sync)");
  // A whole path component has to match, so "Documents2" is not taken for something inside
  // "Documents".
  EXPECT_EQ(detect_cloud_sync(world.folder("Documents2/x"), h), std::nullopt);
}

TEST(CloudSync, GoogleDriveMirrorRootsFromTheClientDatabase) {
  World world;
  auto mirror = world.folder("Mirror Root");
  auto other = world.folder("Plain");
  EXPECT_EQ(detect_cloud_sync(mirror, world.home), std::nullopt);  // no database, no error
  auto db_dir = world.home / "Library/Application Support/Google/DriveFS";
  fs::create_directories(db_dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((db_dir / "root_preference_sqlite.db").c_str(), &db), SQLITE_OK);
  // The first row has a blank last_seen_absolute_path, so the mirror can be found through
  // root_path alone. The second row names a real folder but has sync_type 0, which must keep it
  // from matching.
  auto sql = fmt::format(
      "CREATE TABLE roots(last_seen_absolute_path TEXT, root_path TEXT, sync_type INTEGER);"
      "INSERT INTO roots VALUES('  ', '{}', 1);"
      "INSERT INTO roots VALUES('{}', '', 0);",
      mirror.string(), other.string());
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The trailing "." checks that the path is normalised before it is compared with the stored
  // root.
  EXPECT_EQ(detect_cloud_sync(mirror / ".", world.home), "Google Drive (Mirror)");
  EXPECT_EQ(detect_cloud_sync(world.folder("Mirror Root/sub"), world.home), "Google Drive (Mirror)");
  // "Mirror Rootless" begins with the text "Mirror Root" but is a sibling, so a plain string
  // prefix test would wrongly match it.
  EXPECT_EQ(detect_cloud_sync(world.folder("Mirror Rootless"), world.home), std::nullopt);
  EXPECT_EQ(detect_cloud_sync(other, world.home), std::nullopt);  // not a mirror row
  // Unescaped, "?" and "#" would end the path part of the URI and "%" would start an escape. The
  // immutable flag makes SQLite open the file without locking or change detection.
  EXPECT_EQ(sqlite_file_uri("/a b/c#d?e%f"), "file:/a%20b/c%23d%3Fe%25f?immutable=1");
}

TEST(CloudSync, LinuxClientsAndMounts) {
  World world;
  auto h = world.home;
  auto shared = world.folder("Shared Work");
  // Doubled braces are fmt escapes; the file holds {"personal":{"path":"..."}} with the folder
  // filled in.
  write_text(h / ".dropbox/info.json", fmt::format(R"({{"personal":{{"path":"{}"}}}})", shared.string()));
  // "x" is never created, so detection has to work for a path that does not exist yet.
  EXPECT_EQ(detect_cloud_sync(shared / "x", h), "Dropbox");
  auto cloud = world.folder("Cloud");
  // The written key is 0\Folders\1\localPath with single backslashes, and its value ends in a
  // slash that must not stop "Cloud/notes" from matching.
  write_text(h / ".config/Nextcloud/nextcloud.cfg", "[Accounts]\n0\\Folders\\1\\localPath=" + cloud.string() + "/\n");
  EXPECT_EQ(detect_cloud_sync(world.folder("Cloud/notes"), h), "Nextcloud");
  EXPECT_EQ(detect_cloud_sync(world.folder("Insync/me/x"), h), "Insync");
  auto remote = world.folder("remote");
  std::string mounts = "remote: " + remote.string() + " fuse.rclone rw 0 0\n";
  EXPECT_EQ(detect_cloud_sync(remote / "a", h, mounts), "rclone");
  // Nothing exists at this path and no mount table is passed; the label comes from the path text
  // itself.
  EXPECT_EQ(detect_cloud_sync("/run/user/1000/gvfs/google-drive:host=gmail.com,user=me/x", h), "Google Drive");
  EXPECT_EQ(detect_cloud_sync(world.folder("Local"), h, mounts), std::nullopt);
}

TEST(CloudSync, VaultStatus) {
  World world;
  auto vault = world.folder("Vault");
  auto status = vault_cloud_status(vault, world.home);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->git_present);
  EXPECT_FALSE(status->already_sidecared);
  // Here .git is a file pointing elsewhere, not a directory. It counts as git being present and
  // also as the repository already being kept outside the vault.
  write_text(vault / ".git", "gitdir: /elsewhere\n");
  status = vault_cloud_status(vault, world.home);
  EXPECT_TRUE(status->git_present);
  EXPECT_TRUE(status->already_sidecared);
  write_text(vault / "file.md", "x");
  EXPECT_EQ(vault_cloud_status(vault / "file.md", world.home).error().display(),
            "io error: not a directory: " + (vault / "file.md").string());
  // The explicit length 3 keeps the NUL byte; built from the bare literal, the string would be
  // empty and the path valid.
  EXPECT_EQ(vault_cloud_status(vault.string() + std::string("\0/x", 3), world.home).error().display(),
            "runtime error: vault path must not contain control characters");
  EXPECT_EQ(vault_cloud_status(fs::path("relative/vault"), world.home).error().display(),
            "io error: the folder must be given as an absolute path");
  EXPECT_EQ(vault_cloud_status(vault / "..", world.home).error().display(),
            "io error: the folder path must not contain \"..\" or a NUL byte");
  // Comparing the dumped text pins the key names and their order as well as the values.
  EXPECT_EQ(write_json(*vault_cloud_status(world.folder("Dropbox/v"), world.home)).dump(),
            R"({"in_sync_root":true,"service":"Dropbox","already_sidecared":false,"git_present":false})");
}

}  // namespace
}  // namespace velmoria::documents
