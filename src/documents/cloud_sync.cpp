/*
 * Names the sync service that covers a folder by trying one sign after another and stopping at the
 * first that fits. The folder is resolved once; its text is then searched for well-known folder
 * names, and after that the clients' own records under the home folder are read for their roots.
 * The mount table comes last. A record that is absent, too large or unreadable counts as no match,
 * so the search goes on to the next sign. vault_cloud_status puts its own checks before this
 * search and, unlike it, can return an error.
 */
#include "documents/cloud_sync.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "auth/tenant_json.h"
#include "core/atomic_file.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/path_text.h"
#include "documents/policy.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {
namespace fs = std::filesystem;
namespace {

// Falls back to the path as given when it cannot be resolved, for instance because it does not
// exist, so a comparison can still be made on its spelling. Folder and recorded root both pass
// through here; otherwise a symbolic link on one side would hide a match.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

std::string trim(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

// Looks for a mirrored root that holds the target in the Drive client's own database. A failure to
// open or query it gives no answer rather than an error.
std::optional<std::string> drive_mirror_root_for(const fs::path& target, const fs::path& home) {
  auto db_path = home / "Library/Application Support/Google/DriveFS/root_preference_sqlite.db";
  struct stat st{};
  if (::stat(db_path.c_str(), &st) != 0) return std::nullopt;
  auto uri = sqlite_file_uri(db_path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed all the
    // same.
    sqlite3_close(db);
    return std::nullopt;
  }
  std::optional<std::string> answer;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT last_seen_absolute_path, root_path FROM roots WHERE sync_type = 1", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    // A value that is not text, or not valid UTF-8, reads as empty, so the row falls back to its
    // other column or is passed over.
    auto column = [&](int i) -> std::string {
      if (sqlite3_column_type(stmt, i) != SQLITE_TEXT) return {};
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      std::string value = text ? text : "";
      return text::is_valid_utf8(value) ? value : std::string();
    };
    while (!answer && sqlite3_step(stmt) == SQLITE_ROW) {
      auto last = column(0);
      // The last seen path is preferred; root_path stands in when that one is blank.
      auto root = trim(trim(last).empty() ? column(1) : last);
      if (root.empty()) continue;
      if (path_within(target, canonical_or_same(root))) answer = "Google Drive (Mirror)";
    }
  }
  // The statement has to go before the connection, since sqlite3_close refuses while one is still
  // open. Finalizing null, as after a failed prepare, does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return answer;
}

// Nextcloud's client keeps its synced folders as "<n>\Folders\<m>\localPath=<folder>" lines.
std::optional<std::string> nextcloud_folder_for(const fs::path& target, const fs::path& home) {
  for (auto config : {home / ".config/Nextcloud/nextcloud.cfg", home / ".config/Nextcloud/owncloud.cfg"}) {
    auto text = read_file(config);
    if (!text || text->size() > 1'048'576) continue;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      auto eq = line.find('=');
      // The key ends at the first "=", so a folder whose own name contains "=" is still read
      // whole.
      if (eq == std::string::npos || !line.substr(0, eq).ends_with("localPath")) continue;
      auto folder = trim(line.substr(eq + 1));
      // A relative path is passed over: resolving it would depend on the working directory of this
      // process.
      if (!folder.empty() && folder.front() == '/' && path_within(target, canonical_or_same(folder))) return "Nextcloud";
    }
  }
  return std::nullopt;
}

// Dropbox records where its folders are, whatever they are named.
std::optional<std::string> dropbox_info_for(const fs::path& target, const fs::path& home) {
  auto info = read_file(home / ".dropbox/info.json");
  if (!info || info->size() > 262'144) return std::nullopt;
  auto json = auth::parse_json_strict(*info);
  if (!json || !json->is_object()) return std::nullopt;
  // The members are looked at whatever their key, and one without a text "path" is skipped without
  // giving up on the others.
  for (const auto& [kind, value] : json->items()) {
    if (!value.is_object()) continue;
    auto path = value.find("path");
    if (path != value.end() && path->is_string() && path_within(target, canonical_or_same(path->get<std::string>())))
      return "Dropbox";
  }
  return std::nullopt;
}

// Finds the mount the target really lies on, which is the longest mount point containing it, and
// gives a label only if that one is rclone.
std::optional<std::string> cloud_mount_for(const fs::path& target, std::string_view mounts) {
  std::istringstream lines{std::string(mounts)};
  std::string line;
  std::size_t best = 0;
  std::optional<std::string> label;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, fs_type;
    if (!(fields >> device >> point >> fs_type)) continue;
    std::string unescaped;
    for (std::size_t i = 0; i < point.size(); ++i) {
      // The mount table writes awkward bytes as a backslash and three octal digits: "\040" gives
      // 0*64 + 4*8 + 0 = 32, a space. A first digit of at most 3 keeps the value within one byte.
      if (point[i] == '\\' && i + 3 < point.size() && point[i + 1] >= '0' && point[i + 1] <= '3') {
        unescaped.push_back(static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0')));
        i += 3;
      } else {
        unescaped.push_back(point[i]);
      }
    }
    // On equal length the later line wins, as a later mount covers an earlier one at the same
    // point.
    if (!path_within(target, unescaped) || unescaped.size() < best) continue;
    best = unescaped.size();
    if (fs_type == "fuse.rclone" || fs_type == "rclone") label = "rclone";
    else label.reset();
  }
  if (label) return label;
  // GVFS cloud mounts show up under the user's gvfs folder with their backend's name.
  auto text = target.native();
  auto gvfs = text.find("/gvfs/");
  if (gvfs != std::string::npos) {
    // 6 is the length of "/gvfs/", so the rest starts with the backend's name.
    auto rest = std::string_view(text).substr(gvfs + 6);
    if (rest.starts_with("google-drive:")) return "Google Drive";
    if (rest.starts_with("onedrive:")) return "OneDrive";
  }
  return std::nullopt;
}

}  // namespace

// Encoding "?", "#" and "%" keeps a file name from being read as the start of a query, a fragment
// or an escape. A space, 0x20, becomes "%20". The bytes are taken as unsigned so that those above
// 127 index the hex table correctly. With immutable=1 SQLite takes no locks and looks for no
// journal, which leaves the client's files undisturbed.
std::string sqlite_file_uri(const fs::path& file) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file.native()) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri + "?immutable=1";
}

std::optional<std::string> detect_cloud_sync(const fs::path& folder, const fs::path& home, std::string_view mounts) {
  auto target = canonical_or_same(folder);
  auto target_text = text::repair_utf8(target.native());
  static constexpr std::pair<std::string_view, std::array<std::string_view, 3>> table[] = {
      {"OneDrive", {"/OneDrive", "", ""}},
      {"Dropbox", {"/Dropbox", "", ""}},
      {"Google Drive", {"/Google Drive", "/GoogleDrive", "CloudStorage/GoogleDrive"}},
      {"Box", {"/Box/", "/Box Sync", ""}},
      {"iCloud Drive", {"/Mobile Documents/com~apple~CloudDocs", "/Library/Mobile Documents", ""}}};
  // Patterns match anywhere in the resolved path, so "/OneDrive" also takes a folder named
  // "OneDrive - Work". Labels are tried in table order.
  for (const auto& [label, patterns] : table)
    for (auto pattern : patterns)
      if (!pattern.empty() && target_text.find(pattern) != std::string::npos) return std::string(label);
  if (home.empty()) return std::nullopt;
  auto icloud_root = home / "Library/Mobile Documents/com~apple~CloudDocs";
  // Desktop and Documents can be synced while keeping their usual place in the home folder, so the
  // path alone does not tell. The folder counts as synced if iCloud's root has an entry of the
  // same name.
  for (std::string_view name : {"Desktop", "Documents"}) {
    auto d = text::repair_utf8(canonical_or_same(home / std::string(name)).native());
    // The added "/" keeps "Documents2" from passing as part of "Documents".
    bool inside = target_text == d || target_text.starts_with(d + "/");
    struct stat st{};
    if (inside && ::stat((icloud_root / std::string(name)).c_str(), &st) == 0)
      return "iCloud Drive (" + std::string(name) + " sync)";
  }
  if (auto mirror = drive_mirror_root_for(target, home)) return mirror;
  // The Linux clients: Dropbox wherever its info says, Nextcloud's folders, Insync's folder, and
  // rclone or GVFS cloud mounts.
  if (auto dropbox = dropbox_info_for(target, home)) return dropbox;
  if (auto nextcloud = nextcloud_folder_for(target, home)) return nextcloud;
  if (path_within(target, canonical_or_same(home / "Insync"))) return "Insync";
  return cloud_mount_for(target, mounts);
}

// Both a refused path and a vault that is not a directory end in an error, so an empty service in
// the result means the search was made and found nothing.
Expected<VaultCloudStatus, IpcError> vault_cloud_status(const fs::path& vault, const fs::path& home, std::string_view mounts) {
  TRY_VOID(refuse_vault_path(vault));
  struct stat st{};
  if (::stat(vault.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(IpcError::io(IoError{"not a directory: " + vault.string(), 0}));
  if (home.empty()) return std::unexpected(IpcError::io(IoError{"no home directory", 0}));
  VaultCloudStatus status;
  status.service = detect_cloud_sync(vault, home, mounts);
  status.in_sync_root = status.service.has_value();
  struct stat git{};
  status.git_present = ::stat((vault / ".git").c_str(), &git) == 0;
  // A regular file named .git is taken as the pointer, while a .git folder leaves this false. The
  // mode is read only after stat succeeded.
  status.already_sidecared = status.git_present && S_ISREG(git.st_mode);
  return status;
}

}  // namespace velmoria::documents
