/*
 * Decides which folders and document paths may be read. A managed policy is parsed from JSON for
 * one scope, and policy_allows_root then weighs a folder against it, using the source kind worked
 * out from the folder's path and the mount table. Paths are compared component by component
 * through path_within. The file also limits how much document work runs at once, through a counter
 * shared by the whole process, and keeps hidden and tool folders out of relative document paths.
 */
#include "documents/policy.h"

#include <fstream>
#include <sstream>

#include "auth/tenant_json.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/owner.h"
#include "documents/path_text.h"

namespace velmoria::documents {
namespace {

// The static lives inside the function, so it is set up on first use and there is one count for
// the process.
std::atomic<int>& permits_in_flight() {
  static std::atomic<int> count{0};
  return count;
}

// "Malformed" is for JSON that does not have the expected keys and types; "unsupported" is for a
// policy that reads well but breaks a limit or has another version.
IpcError policy_malformed() { return IpcError::runtime("managed document policy is malformed"); }
IpcError policy_unsupported() { return IpcError::runtime("managed document policy has an unsupported shape"); }

std::optional<DocumentPolicyMode> mode_from_tag(std::string_view tag) {
  if (tag == "unrestricted") return DocumentPolicyMode::Unrestricted;
  if (tag == "personal_only") return DocumentPolicyMode::PersonalOnly;
  if (tag == "approved_roots") return DocumentPolicyMode::ApprovedRoots;
  return std::nullopt;
}

// Reads one entry's types; the shape rules are checked only for the scope asked about.
Expected<ManagedWorkspacePolicy, IpcError> read_entry(const Json& value) {
  if (!value.is_object()) return std::unexpected(policy_malformed());
  ManagedWorkspacePolicy entry;
  bool has_mode = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "mode") {
      if (!member.is_string()) return std::unexpected(policy_malformed());
      auto mode = mode_from_tag(member.get<std::string>());
      if (!mode) return std::unexpected(policy_malformed());
      entry.mode = *mode;
      has_mode = true;
    } else if (key == "approvedRoots") {
      // null counts as the key being left out, so the list stays empty.
      if (member.is_null()) continue;
      if (!member.is_array()) return std::unexpected(policy_malformed());
      for (const auto& root : member) {
        if (!root.is_string()) return std::unexpected(policy_malformed());
        entry.approved_roots.push_back(root.get<std::string>());
      }
    } else if (key == "disallowedSources") {
      if (member.is_null()) continue;
      if (!member.is_array()) return std::unexpected(policy_malformed());
      for (const auto& tag : member) {
        if (!tag.is_string()) return std::unexpected(policy_malformed());
        auto kind = source_kind_from_tag(tag.get<std::string>());
        if (!kind) return std::unexpected(policy_malformed());
        entry.disallowed_sources.push_back(*kind);
      }
    } else {
      // An unknown key refuses the entry instead of being skipped, so a misspelt restriction
      // cannot pass unnoticed.
      return std::unexpected(policy_malformed());
    }
  }
  if (!has_mode) return std::unexpected(policy_malformed());
  return entry;
}

// The root is a part of its own: "/a/b" gives "/", "a" and "b". A trailing slash adds an empty
// last part, which path_within drops.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) out.push_back(part.native());
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

// Mount points in the table are written with octal escapes for space, tab, newline and backslash.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      auto a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // The first digit stops at 3 so that the value fits a byte: \377 is 3*64 + 7*8 + 7 = 255. A
      // space is written \040, which is 4*8 = 32. Anything else after a backslash is copied as it
      // stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool is_network_fs(std::string_view fs) {
  static constexpr std::string_view kinds[] = {"nfs",         "nfs4",       "cifs",        "smb3",       "smbfs",
                                               "fuse.sshfs",  "sshfs",      "fuse.rclone", "rclone",     "fuse.gvfsd-fuse",
                                               "9p",          "afs",        "ceph",        "glusterfs",  "fuse.s3fs",
                                               "davfs",       "fuse.davfs2"};
  for (auto k : kinds)
    if (fs == k) return true;
  return false;
}

}  // namespace

// Gives the slot back only while the permit still holds one; otherwise the count would fall twice
// for one take.
DocumentWorkPermit::~DocumentWorkPermit() {
  if (held_) permits_in_flight().fetch_sub(1);
}

Expected<DocumentWorkPermit, IpcError> try_document_work_permit() {
  auto& count = permits_in_flight();
  int seen = count.load();
  for (;;) {
    if (seen >= 2) return std::unexpected(IpcError::runtime("document library is busy; try again"));
    // A failed exchange loads the current count into seen, so the limit is tested again before the
    // next try. If two threads both see 1, one makes it 2 and the other then finds 2 and is told
    // the library is busy. Nobody waits for a slot.
    if (count.compare_exchange_weak(seen, seen + 1)) return DocumentWorkPermit();
  }
}

bool validate_managed_relative_root(std::string_view root) {
  // The blank test also catches an empty root and must stay ahead of front(), which needs at least
  // one character.
  if (root.size() > 4096 || text::trim_unicode_whitespace(root).empty() || root.front() == '/') return false;
  std::filesystem::path path{std::string(root)};
  bool first = true;
  for (const auto& part : path) {
    const auto& name = part.native();
    if (name.empty()) continue;  // trailing separator
    if (name == "..") return false;
    // A "." is refused only before the first name: "./Work" fails, while "Work/./Notes" and
    // "Work/" pass.
    if (name == ".") {
      if (first) return false;
      continue;
    }
    first = false;
  }
  return true;
}

Expected<std::optional<ManagedWorkspacePolicy>, IpcError> parse_managed_policy(std::string_view value,
                                                                              std::string_view scope_id) {
  // Size is checked before parsing, so an oversized value never reaches the parser.
  if (value.size() > kMaxPolicyBytes) return std::unexpected(IpcError::runtime("managed document policy exceeds its safe limit"));
  auto json = auth::parse_json_strict(value);
  if (!json || !json->is_object()) return std::unexpected(policy_malformed());
  std::optional<std::uint32_t> version;
  const Json* workspaces = nullptr;
  for (const auto& [key, member] : json->items()) {
    if (key == "version") {
      // Looked up on the whole object, not on member, so the helper itself checks that the value
      // is there and fits.
      auto v = auth::required_u32(*json, "version");
      if (!v) return std::unexpected(policy_malformed());
      version = *v;
    } else if (key == "workspaces") {
      if (!member.is_null() && !member.is_object()) return std::unexpected(policy_malformed());
      if (member.is_object()) workspaces = &member;
    } else {
      return std::unexpected(policy_malformed());
    }
  }
  if (!version) return std::unexpected(policy_malformed());
  std::optional<ManagedWorkspacePolicy> asked;
  if (workspaces) {
    for (const auto& [key, member] : workspaces->items()) {
      // Entries for other scopes are read too, so one malformed entry refuses the policy for each
      // scope that asks. Only the entry asked about is kept and held to the limits below.
      auto entry = read_entry(member);
      if (!entry) return std::unexpected(entry.error());
      if (key == scope_id) asked = std::move(*entry);
    }
  }
  // The version is judged after all types have been read, so a version 2 document with an unknown
  // key is reported as malformed, not unsupported.
  if (*version != 1 || (workspaces && workspaces->size() > 256)) return std::unexpected(policy_unsupported());
  if (!asked) return std::nullopt;
  // Six is the number of source kinds that have a label below; repeated kinds count too, so a
  // seventh tag is refused. An approved-roots policy without roots is refused here instead of
  // quietly allowing nothing.
  if (asked->approved_roots.size() > 256 || asked->disallowed_sources.size() > 6 ||
      (asked->mode == DocumentPolicyMode::ApprovedRoots && asked->approved_roots.empty()))
    return std::unexpected(policy_unsupported());
  for (const auto& root : asked->approved_roots)
    if (!validate_managed_relative_root(root)) return std::unexpected(policy_unsupported());
  return asked;
}

Expected<std::optional<ManagedWorkspacePolicy>, IpcError> managed_policy_for_scope(const Context& context,
                                                                                  std::string_view scope_id) {
  auto value = context.var(kManagedPolicyVariable);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return parse_managed_policy(*value, scope_id);
}

// The first value tells whether an organization's policy applies. Without one the mode is still
// Unrestricted, but the text says that the choice is the member's.
DocumentSourcePolicy public_policy(const std::optional<ManagedWorkspacePolicy>& policy) {
  if (!policy) return {false, DocumentPolicyMode::Unrestricted, "You choose which folders this Workspace can read."};
  switch (policy->mode) {
    case DocumentPolicyMode::Unrestricted:
      return {true, policy->mode, "Your organization blocks specific document sources."};
    case DocumentPolicyMode::PersonalOnly:
      return {true, policy->mode, "Your organization allows only local folders in your home directory."};
    case DocumentPolicyMode::ApprovedRoots:
      break;
  }
  return {true, policy->mode, "Your organization allows only approved folder locations."};
}

DocumentSourceKind source_kind_for_root(const std::filesystem::path& folder) {
  // Lower-cased once, so the lower-case names below match however the folder is spelt; bytes that
  // are not UTF-8 are repaired first.
  auto path = text::ascii_lower(text::repair_utf8(folder.native()));
  // Sync providers are looked for before mount prefixes, so "/mnt/dropbox/work" is Dropbox and not
  // a network drive.
  if (contains_any(path, {"com~apple~clouddocs", "icloud"})) return DocumentSourceKind::ICloud;
  if (contains_any(path, {"google drive", "googledrive"})) return DocumentSourceKind::GoogleDrive;
  if (contains_any(path, {"onedrive"})) return DocumentSourceKind::OneDrive;
  if (contains_any(path, {"dropbox"})) return DocumentSourceKind::Dropbox;
  if (path.size() < 2) return DocumentSourceKind::OnDevice;
  if (path.starts_with("//")) return DocumentSourceKind::Network;
  if (path.starts_with("\\\\?\\unc\\")) return DocumentSourceKind::Network;
  if (path.starts_with("\\\\") && !path.substr(2).starts_with("?\\")) return DocumentSourceKind::Network;
  if (path.starts_with("/volumes/") || path.starts_with("/mnt/") || path.starts_with("/media/"))
    return DocumentSourceKind::Network;
  // Linux's removable media and GVFS mounts (SMB, SFTP, WebDAV, phones) are external drives too. A
  // sync client's folder (Nextcloud and the like) is an ordinary folder on this device.
  if (path.starts_with("/run/media/") || contains_any(path, {"/gvfs/", "/.gvfs/"})) return DocumentSourceKind::Network;
  return DocumentSourceKind::OnDevice;
}

// Finds the mount the folder lies on and judges its file system type. With "/" on ext4 and "/srv"
// on nfs, "/srv/docs" lies within both; the lengths are 1 and 4, so nfs decides and the answer is
// true. Lines with fewer than three fields are skipped, and no matching mount gives false.
bool is_network_mount(const std::filesystem::path& folder, std::string_view mounts) {
  std::size_t best_length = 0;
  bool best_network = false;
  std::istringstream lines{std::string(mounts)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, fs;
    if (!(fields >> device >> mount_point >> fs)) continue;
    std::filesystem::path point = unescape_mount_field(mount_point);
    if (!path_within(folder, point)) continue;
    auto length = point.native().size();
    // The deepest mount holding the folder decides; a later line for the same point shadows.
    if (length >= best_length) {
      best_length = length;
      best_network = is_network_fs(fs);
    }
  }
  return best_network;
}

DocumentSourceKind source_kind_with_mounts(const std::filesystem::path& folder, std::string_view mounts) {
  auto kind = source_kind_for_root(folder);
  // The table is asked only when the path itself says nothing, so a provider's folder on a network
  // mount keeps the provider's kind.
  if (kind == DocumentSourceKind::OnDevice && is_network_mount(folder, mounts)) return DocumentSourceKind::Network;
  return kind;
}

std::string_view source_label_for_kind(DocumentSourceKind kind) {
  switch (kind) {
    case DocumentSourceKind::OnDevice: return "On this device";
    case DocumentSourceKind::ICloud: return "iCloud Drive";
    case DocumentSourceKind::GoogleDrive: return "Google Drive";
    case DocumentSourceKind::OneDrive: return "OneDrive";
    case DocumentSourceKind::Dropbox: return "Dropbox";
    case DocumentSourceKind::Network: return "External or network drive";
  }
  return "On this device";
}

Expected<std::filesystem::path, IpcError> canonical_home(const std::filesystem::path& home) {
  std::error_code ec;
  // canonical resolves links and needs the folder to exist, so a missing home is an error here and
  // not a path that later comparisons would fail to match.
  auto canonical = std::filesystem::canonical(home, ec);
  if (ec || home.empty()) return std::unexpected(IpcError::runtime("home directory could not be resolved safely"));
  return canonical;
}

// Compares parts, not characters, so "/home/anna" is not within "/home/ann". A folder is within
// itself. Only the text is normalised and links are not resolved, so callers that care about links
// must pass canonical paths.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto a = components(inner.lexically_normal());
  auto b = components(outer.lexically_normal());
  while (!b.empty() && b.back().empty()) b.pop_back();
  while (!a.empty() && a.back().empty()) a.pop_back();
  if (b.size() > a.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

Expected<bool, IpcError> policy_allows_root(const Context& context, const std::optional<ManagedWorkspacePolicy>& policy,
                                            const std::filesystem::path& folder, DocumentSourceKind kind) {
  if (!policy) return true;
  // Blocked sources are refused in all three modes, before the mode is looked at.
  for (auto k : policy->disallowed_sources)
    if (k == kind) return false;
  // Returned before the home folder is needed, so an unrestricted policy still works when home is
  // unavailable.
  if (policy->mode == DocumentPolicyMode::Unrestricted) return true;
  auto home = context.home();
  if (home.empty()) return std::unexpected(IpcError::runtime("home directory is unavailable"));
  auto canonical = TRY(canonical_home(home));
  // The home folder itself is refused although path_within would accept it; only folders beneath
  // it qualify.
  if (policy->mode == DocumentPolicyMode::PersonalOnly)
    return kind == DocumentSourceKind::OnDevice && folder.lexically_normal() != canonical.lexically_normal() &&
           path_within(folder, canonical);
  for (const auto& root : policy->approved_roots) {
    // Checked again because a policy handed in need not have come from the parser. An absolute
    // root would replace the home folder in the join below instead of extending it.
    if (!validate_managed_relative_root(root))
      return std::unexpected(IpcError::runtime("managed document policy contains an invalid root"));
    std::error_code ec;
    auto approved = std::filesystem::canonical(canonical / root, ec);
    // A root that does not exist on this device is passed over, and the others can still match.
    if (ec) continue;
    if (path_within(folder, approved)) return true;
  }
  return false;
}

Expected<bool, IpcError> grant_resolves_at(std::string_view principal, std::string_view scope_id,
                                           const StoredDocumentGrant& grant, const std::filesystem::path& folder) {
  // The id is computed afresh from the folder as it is now, so a changed path, owner or inode
  // makes the answer false. The stored id is lower-cased because the digest is written in lower
  // case.
  auto current = TRY(grant_id_for(principal, scope_id, folder));
  return current == text::ascii_lower(grant.identity());
}

// Rules for a path below a granted folder. Names starting with a dot and a few tool folders are
// refused at any depth: "a/Target/b.md" fails because case is ignored, while "a/targets/b.md"
// passes.
Expected<void, IpcError> validate_selected_root_path_policy(const std::filesystem::path& relative) {
  TRY_VOID(refuse_control_characters(relative.native()));
  auto invalid = [] { return std::unexpected(IpcError::runtime("invalid document path")); };
  auto outside = [] { return std::unexpected(IpcError::runtime("document path is outside the visible catalog")); };
  std::size_t count = 0;
  bool first = true;
  for (const auto& part : relative) {
    const auto& name = part.native();
    if (name.empty()) continue;  // trailing separator
    if (name == "/" || name == "..") return invalid();
    if (name == ".") {
      if (first) return invalid();
      continue;
    }
    first = false;
    if (!text::is_valid_utf8(name)) return invalid();
    auto lower = text::ascii_lower(name);
    if (name.front() == '.' || lower == "node_modules" || lower == "__pycache__" || lower == "target") return outside();
    ++count;
  }
  // Counts names only, not "." or a trailing slash, so an empty path is refused here with 0, and
  // so is one more than 32 names deep.
  if (count < 1 || count > 32) return outside();
  return {};
}

}  // namespace velmoria::documents
