/*
 * Keeps the folder grants as one JSON document that is read, checked and rewritten whole. A load
 * runs from a size-capped read through a UTF-8 check to parsing; parsed version 2 data and data
 * about to be saved pass the same validation. A grant whose id came from the older
 * device-and-inode identity can gain a binding on load, while its id stays as it was. Load, rebind
 * and save take no lock on the file themselves, so a caller that changes grants has to hold the
 * home-access lock across the whole sequence.
 */
#include "documents/grant_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <tuple>

#include "audit/audit_store.h"
#include "auth/tenant_json.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"
#include "documents/owner.h"

namespace velmoria::documents {
namespace {

IpcError unavailable() { return IpcError::runtime("document consent store is unavailable"); }
IpcError unsupported() { return IpcError::runtime("document consent store has an unsupported shape"); }
IpcError malformed() { return IpcError::runtime("document consent store is malformed"); }
IpcError not_saved() { return IpcError::runtime("document consent store could not be saved"); }
IpcError not_secured() { return IpcError::runtime("document consent store could not be secured"); }

// One table serves both directions. The tags are written to disk and into audit rows, so renaming
// one makes files that hold the old tag fail to parse.
constexpr std::array kKindTags{std::pair{DocumentSourceKind::OnDevice, std::string_view{"on_device"}},
                               std::pair{DocumentSourceKind::ICloud, std::string_view{"icloud"}},
                               std::pair{DocumentSourceKind::GoogleDrive, std::string_view{"google_drive"}},
                               std::pair{DocumentSourceKind::OneDrive, std::string_view{"one_drive"}},
                               std::pair{DocumentSourceKind::Dropbox, std::string_view{"dropbox"}},
                               std::pair{DocumentSourceKind::Network, std::string_view{"network"}}};

// Checks only the presence and type of fields; their values are judged later by valid_grant. TRY
// leaves at the first field that fails, and the caller turns whatever error comes back into the
// single malformed answer.
Expected<StoredDocumentGrant, JsonReadError> read_grant(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct StoredDocumentGrant"));
  StoredDocumentGrant grant;
  grant.id = TRY(auth::required_string(value, "id"));
  grant.owner_id = TRY(auth::required_string(value, "ownerId"));
  grant.scope_id = TRY(auth::required_string(value, "scopeId"));
  grant.root = TRY(auth::required_string(value, "root"));
  grant.name = TRY(auth::required_string(value, "name"));
  auto kind_text = TRY(auth::required_string(value, "sourceKind"));
  auto kind = source_kind_from_tag(kind_text);
  if (!kind) return std::unexpected(JsonReadError{"unknown variant `" + kind_text + "`"});
  grant.source_kind = *kind;
  grant.paused = TRY(auth::optional_bool(value, "paused")).value_or(false);
  grant.binding = TRY(auth::optional_string(value, "binding"));
  return grant;
}

// Requires an absolute root and a binding, when present, in the same 64-digit hex form as the id.
// The folder itself is not touched, so a grant for a missing or unmounted folder is still valid.
bool valid_grant(const StoredDocumentGrant& g) {
  if (!is_hex64(g.id) || !is_hex64(g.owner_id) || !is_valid_scope_id(g.scope_id)) return false;
  const auto& root = g.root.native();
  if (root.empty() || root.front() != '/') return false;
  // Measured on the repaired text because that is the form the serialiser writes.
  if (text::repair_utf8(root).size() > 4096) return false;
  if (text::trim_unicode_whitespace(g.name).empty() || g.name.size() > kMaxGrantNameBytes) return false;
  if (g.binding && !is_hex64(*g.binding)) return false;
  return true;
}

}  // namespace

std::string_view source_kind_tag(DocumentSourceKind kind) {
  for (auto [k, tag] : kKindTags)
    if (k == kind) return tag;
  // Reached only by a value outside the enum, since the table covers all six kinds.
  return "on_device";
}

std::optional<DocumentSourceKind> source_kind_from_tag(std::string_view tag) {
  for (auto [k, t] : kKindTags)
    if (t == tag) return k;
  // An unknown tag has no default here, so read_grant can refuse the row instead of filing it
  // under the wrong kind.
  return std::nullopt;
}

// All or nothing: one bad grant rejects the whole registry, so callers never work with a partly
// accepted list.
Expected<void, IpcError> validate_document_grants(const DocumentGrantRegistry& registry) {
  if (registry.version != 2 || registry.grants.size() > kMaxGrants) return std::unexpected(unsupported());
  std::set<std::string> ids;
  for (const auto& g : registry.grants) {
    if (!valid_grant(g)) return std::unexpected(unsupported());
    // Ids that differ only in letter case count as duplicates, which matches the lower-cased
    // comparison used when rebinding.
    if (!ids.insert(text::ascii_lower(g.id)).second) return std::unexpected(unsupported());
  }
  return {};
}

std::string serialise_document_grants(const DocumentGrantRegistry& registry) {
  Json grants = Json::array();
  for (const auto& g : registry.grants) {
    Json row = Json::object();
    row["id"] = g.id;
    row["ownerId"] = g.owner_id;
    row["scopeId"] = g.scope_id;
    row["root"] = text::repair_utf8(g.root.native());
    row["name"] = g.name;
    row["sourceKind"] = source_kind_tag(g.source_kind);
    row["paused"] = g.paused;
    // The key is left out for an unbound grant, and a row without it reads back as unbound.
    if (g.binding) row["binding"] = *g.binding;
    grants.push_back(std::move(row));
  }
  Json file = Json::object();
  file["version"] = registry.version;
  file["grants"] = std::move(grants);
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw from dump.
  return file.dump(2, ' ', false, Json::error_handler_t::replace);
}

Expected<DocumentGrantRegistry, IpcError> parse_document_grants(std::string_view text) {
  auto json = auth::parse_json_strict(text);
  if (!json || !json->is_object()) return std::unexpected(malformed());
  auto version = auth::required_u32(*json, "version");
  if (!version) return std::unexpected(malformed());
  DocumentGrantRegistry registry;
  // Version 1 listed only ids, with no folder or owner to rebuild a grant from. The result is an
  // empty version 2 registry: three listed ids give zero grants and needs_review set, while an
  // empty or absent list leaves it clear.
  if (*version == 1) {
    std::vector<std::string> ids;
    if (auto it = json->find("grantIds"); it != json->end() && !it->is_null()) {
      if (!it->is_array()) return std::unexpected(malformed());
      for (const auto& id : *it) {
        if (!id.is_string()) return std::unexpected(malformed());
        ids.push_back(id.get<std::string>());
      }
    }
    if (ids.size() > kMaxGrants) return std::unexpected(unsupported());
    std::set<std::string> seen;
    for (const auto& id : ids)
      if (!is_hex64(id) || !seen.insert(id).second) return std::unexpected(unsupported());
    registry.needs_review = !ids.empty();
    return registry;
  }
  // Copied unchecked, because validation below accepts only 2. A version 3 file whose rows can be
  // read therefore ends as unsupported, and one whose rows cannot be read ends as malformed before
  // that.
  registry.version = *version;
  if (auto it = json->find("grants"); it != json->end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(malformed());
    for (const auto& row : *it) {
      auto grant = read_grant(row);
      if (!grant) return std::unexpected(malformed());
      registry.grants.push_back(std::move(*grant));
    }
  }
  TRY(validate_document_grants(registry));
  return registry;
}

Expected<DocumentGrantRegistry, IpcError> load_document_grants(const std::filesystem::path& app_data) {
  auto path = app_data / kGrantStoreFile;
  struct stat st{};
  // lstat looks at the entry itself, so a symbolic link fails the regular-file test below. Only
  // ENOENT means no grants yet; other failures must not look like an empty store, or a later save
  // could replace real grants.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return DocumentGrantRegistry{};
    return std::unexpected(unavailable());
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxStoreBytes) return std::unexpected(unsupported());
  // Any group or other bit refuses the file: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
  // does not.
  if ((st.st_mode & 077) != 0) return std::unexpected(IpcError::runtime("document consent store permissions are unsafe"));
  // The entry may have changed since lstat, so the open again refuses a link, and O_NONBLOCK keeps
  // it from hanging on a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(unavailable());
  struct stat opened{};
  // Comparing inodes ties the open descriptor to the file whose size and mode were checked above.
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino)
    return std::unexpected(unsupported());
  std::string text;
  char buffer[16384];
  for (;;) {
    auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(unavailable());
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file grew since it was examined: it is no longer the shape that was checked.
    if (text.size() > kMaxStoreBytes) return std::unexpected(unsupported());
  }
  if (!text::is_valid_utf8(text)) return std::unexpected(unavailable());
  return parse_document_grants(text);
}

// Validates before touching the disk, so a refused registry leaves the stored file as it was.
Expected<void, IpcError> save_document_grants(const std::filesystem::path& app_data, const DocumentGrantRegistry& registry) {
  TRY(validate_document_grants(registry));
  std::error_code ec;
  create_private_folders(app_data, ec);
  if (ec) return std::unexpected(not_saved());
  auto path = app_data / kGrantStoreFile;
  // write_file_atomic: random temporary in the folder, 0600, flushed, renamed, folder flushed.
  if (!write_file_atomic(path, serialise_document_grants(registry), 0600)) return std::unexpected(not_saved());
  // Loading rejects looser modes, so the mode is set once more after the write. If this fails the
  // new content is already in place, although the caller gets an error.
  if (::chmod(path.c_str(), 0600) != 0) return std::unexpected(not_secured());
  return {};
}

GrantAuditor audit_log_auditor(const Context& context) {
  // Holds the context by reference, so the context must outlive the returned function. The payload
  // carries the grant's id and kind but not its path or name.
  return [&context](std::string_view operation, const StoredDocumentGrant& grant, bool confirmed) -> Expected<void, IpcError> {
    Json payload = Json::object();
    payload["operation"] = operation;
    payload["grant_id"] = grant.id;
    payload["source_kind"] = source_kind_tag(grant.source_kind);
    auto row = audit::log_action(context, audit::ActionType::DocumentsGrantChange, std::string("documents"), payload, confirmed);
    if (!row) return std::unexpected(IpcError::audit("document grant audit failed: " + row.error().display()));
    return {};
  };
}

namespace {

using RebindKey = std::tuple<std::string, std::string, std::uint32_t, std::uint64_t, std::int64_t>;

std::mutex& memo_mutex() {
  static std::mutex m;
  return m;
}
// Lives as long as the process and may be touched only with memo_mutex held. The key covers grant
// id, resolved path, owner uid, inode and device, so a change in any of them allows a fresh
// attempt.
std::set<RebindKey>& failed_legacy_rebinds() {
  static std::set<RebindKey> memo;
  return memo;
}

// The old id cannot be turned back into its inputs, so the id is recomputed for each candidate
// device number and compared with the stored one.
bool legacy_grant_id_matches(const StoredDocumentGrant& grant, std::string_view principal, std::string_view scope,
                             const std::filesystem::path& folder, std::uint32_t uid, std::int64_t dev, std::uint64_t ino) {
  auto matches = [&](std::int64_t candidate) {
    return grant_id_from_identity(principal, scope, legacy_folder_identity(folder, uid, candidate, ino)) ==
           text::ascii_lower(grant.id);
  };
  if (matches(dev)) return true;
  // A volume remounted keeps its upper device bits; the low part names the mount and may change.
  std::int64_t upper = dev & ~static_cast<std::int64_t>(0xffffff);
  // For a device of 0x01000005 the upper part is 0x01000000, and the loop tries 0x01000000 to
  // 0x01000fff. A miss costs 4097 computations counting the exact try, which is why failures are
  // remembered.
  for (std::int64_t low = 0; low <= 4095; ++low)
    if (matches(upper | low)) return true;
  return false;
}

}  // namespace

// Changes the registry in memory only; saving and auditing are left to the caller. The returned
// indexes hold only while the grant list keeps its order.
std::vector<std::size_t> rebind_legacy_grants(DocumentGrantRegistry& registry,
                                              const std::vector<std::pair<std::string, std::string>>& owners,
                                              const std::optional<std::string>& grant_id) {
  std::vector<std::size_t> rebound;
  for (const auto& [principal, scope] : owners) {
    auto owner = owner_id_for(principal, scope);
    for (std::size_t i = 0; i < registry.grants.size(); ++i) {
      auto& grant = registry.grants[i];
      if (grant.binding || grant.scope_id != scope || grant.owner_id != owner) continue;
      if (grant_id && grant.id != *grant_id) continue;
      std::error_code ec;
      auto canonical = std::filesystem::canonical(grant.root, ec);
      // A folder that cannot be resolved now is skipped without being remembered as failed, so it
      // gets another try once it is back.
      if (ec) continue;
      auto current = grant_id_for(principal, scope, canonical);
      // An id that already equals the current identity needs no binding.
      if (!current || *current == text::ascii_lower(grant.id)) continue;
      struct stat st{};
      if (::stat(canonical.c_str(), &st) != 0) continue;
      // Going through 32 bits keeps the sign: 0x80000001 becomes -2147483647 and not a large
      // positive number, and the identity is computed from this signed value.
      auto dev = static_cast<std::int64_t>(static_cast<std::int32_t>(st.st_dev));
      RebindKey key{grant.id, canonical.native(), static_cast<std::uint32_t>(st.st_uid),
                    static_cast<std::uint64_t>(st.st_ino), dev};
      // Held through the search as well, so two threads cannot run the same long search for one
      // key.
      std::lock_guard lock(memo_mutex());
      if (failed_legacy_rebinds().contains(key)) continue;
      if (legacy_grant_id_matches(grant, principal, scope, canonical, static_cast<std::uint32_t>(st.st_uid), dev,
                                  static_cast<std::uint64_t>(st.st_ino))) {
        // The id stays, so references to it still work, while identity() now answers with the
        // binding.
        grant.binding = *current;
        rebound.push_back(i);
      } else {
        failed_legacy_rebinds().insert(std::move(key));
      }
    }
  }
  return rebound;
}

Expected<DocumentGrantRegistry, IpcError> load_document_grants_for_owners(
    const std::filesystem::path& app_data, const std::vector<std::pair<std::string, std::string>>& owners,
    const std::optional<std::string>& grant_id, const GrantAuditor& audit) {
  auto registry = TRY(load_document_grants(app_data));
  auto rebound = rebind_legacy_grants(registry, owners, grant_id);
  if (rebound.empty()) return registry;
  // The caller still gets the bindings made in memory. Nothing is audited, because nothing was
  // stored, and since only misses are remembered the next load can find the same matches again.
  if (auto saved = save_document_grants(app_data, registry); !saved) {
    log_line("[documents] re-bound grants were not saved; the next load retries: {}", saved.error().without_kind_prefix());
    return registry;
  }
  for (auto index : rebound) {
    // Runs after the save, so a row describes a change that is on disk; a failed audit is only
    // logged and does not undo it.
    if (auto row = audit("rebind", registry.grants[index], false); !row)
      log_line("[documents] re-bound grant was saved but not audited: {}", row.error().without_kind_prefix());
  }
  return registry;
}

// The pointers lead into the caller's vector and dangle once it is destroyed or reallocated.
std::vector<const StoredDocumentGrant*> grants_for_owner(const std::vector<StoredDocumentGrant>& grants,
                                                         std::string_view scope_id, std::string_view owner_id) {
  std::vector<const StoredDocumentGrant*> out;
  for (const auto& g : grants)
    if (g.scope_id == scope_id && g.owner_id == owner_id) out.push_back(&g);
  return out;
}

std::uint64_t epoch_millis(std::chrono::system_clock::time_point time) {
  auto since = time.time_since_epoch();
  if (since.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  auto s = static_cast<std::uint64_t>(seconds.count());
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Tests by dividing the limit, since multiplying first could already wrap. A time of 1.5 s
  // splits into 1 second and 500,000,000 ns and gives 1000 + 500 = 1500.
  if (s > (max - static_cast<std::uint64_t>(nanos / 1'000'000)) / 1000) return max;
  return s * 1000 + static_cast<std::uint64_t>(nanos / 1'000'000);
}

std::mutex& home_access_lock() {
  static std::mutex lock;
  return lock;
}

// Never waits. On success the returned object owns the lock and releases it when destroyed, so the
// caller must keep it for the whole operation.
Expected<std::unique_lock<std::mutex>, IpcError> try_home_access_lock() {
  std::unique_lock lock(home_access_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return std::unexpected(IpcError::runtime("document library is busy; try again"));
  return lock;
}

}  // namespace velmoria::documents
