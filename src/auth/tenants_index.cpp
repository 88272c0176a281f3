/*
 * Stores tenant rows in one JSON file and changes them by rewriting the whole file. Reads go
 * through load and parse_index; each setter passes a callback to update, which locks, loads, runs
 * the callback and saves if it returns true. A TenantsIndex holds just a folder resolver and a
 * clock, so separate objects on one folder see the same data. Code that pairs load with save
 * itself must hold lock() across both. At process level, tenants_index returns the installed index
 * or a fallback built on first use.
 */
#include "auth/tenants_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "auth/tenant_json.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/state_file.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::auth {
namespace {

constexpr std::string_view kFileName = "tenants.json";
// Long enough for a slow disk under another writer, short enough that a stuck holder surfaces.
constexpr std::chrono::milliseconds kLockWait{5000};

// The process-wide lock around every read-modify-write of the file.
std::mutex& index_mutex() {
  // Shared by every TenantsIndex, whatever its folder. It is not recursive, so a callback given to
  // update must not call another updating method.
  static std::mutex m;
  return m;
}

// One bad row fails the whole file, so a later save cannot silently drop it. Keys not named here
// are not kept: a new field must be added both here and in write_row, or the next save loses it.
Expected<TenantRow, JsonReadError> read_row(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct TenantRow"));
  TenantRow row;
  row.tenant_id = TRY(required_string(j, "tenant_id"));
  row.label = TRY(required_string(j, "label"));
  row.created_at = TRY(required_string(j, "created_at"));
  row.source_aliases = TRY(string_list_or_empty(j, "source_aliases"));
  row.purpose = TRY(optional_string(j, "purpose"));
  row.is_default_personal = TRY(optional_bool(j, "is_default_personal"));
  row.requires_personal_credential = TRY(optional_bool(j, "requires_personal_credential"));
  row.personal_access_mode = TRY(optional_string(j, "personal_access_mode"));
  row.personal_account_email = TRY(optional_string(j, "personal_account_email"));
  row.runtime_status = TRY(optional_string(j, "runtime_status"));
  row.bound_principal_user_id = TRY(optional_string(j, "bound_principal_user_id"));
  row.parent_tenant_id = TRY(optional_string(j, "parent_tenant_id"));
  row.awaiting_first_credential = TRY(bool_or(j, "awaiting_first_credential", row.awaiting_first_credential));
  return row;
}

// A missing version reads as 1, while load gives version 0 when there is no file. The number is
// written back as it was read, and nothing here branches on it.
Expected<IndexFile, JsonReadError> read_index(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct IndexFile"));
  IndexFile file;
  file.version = TRY(u32_or(j, "version", 1));  // a file that names no version is an old one
  // A null pointer means the file has no such list, which reads as no rows.
  if (const Json* rows = TRY(optional_array(j, "tenants")))
    for (const auto& row : *rows) file.tenants.push_back(TRY(read_row(row)));
  file.active_tenant_id = TRY(optional_string(j, "active_tenant_id"));
  file.last_workos_org_id = TRY(optional_string(j, "last_workos_org_id"));
  return file;
}

// An unset optional is written as an explicit null, so the key stays in the row and unset remains
// distinct from false or an empty string.
Json nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json nullable(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

Json write_row(const TenantRow& row) {
  Json j = Json::object();
  j["tenant_id"] = row.tenant_id;
  j["label"] = row.label;
  j["created_at"] = row.created_at;
  // Left out when empty; read_row gives an empty list for the missing key, so the row reads back
  // unchanged.
  if (!row.source_aliases.empty()) j["source_aliases"] = row.source_aliases;
  j["purpose"] = nullable(row.purpose);
  j["is_default_personal"] = nullable(row.is_default_personal);
  j["requires_personal_credential"] = nullable(row.requires_personal_credential);
  j["personal_access_mode"] = nullable(row.personal_access_mode);
  j["personal_account_email"] = nullable(row.personal_account_email);
  j["runtime_status"] = nullable(row.runtime_status);
  j["bound_principal_user_id"] = nullable(row.bound_principal_user_id);
  j["parent_tenant_id"] = nullable(row.parent_tenant_id);
  j["awaiting_first_credential"] = row.awaiting_first_credential;
  return j;
}

// Guards g_override_dir, which the setup hook may write while another thread resolves the folder.
// g_installed is atomic and needs no lock.
std::mutex g_override_mutex;
std::optional<std::filesystem::path> g_override_dir;
std::atomic<std::shared_ptr<TenantsIndex>> g_installed;

}  // namespace

// The pointer leads into the tenants vector, so adding or erasing rows makes it invalid.
TenantRow* IndexFile::find(std::string_view tenant_id) {
  auto it = std::find_if(tenants.begin(), tenants.end(), [&](const TenantRow& r) { return r.tenant_id == tenant_id; });
  return it == tenants.end() ? nullptr : &*it;
}

const TenantRow* IndexFile::find(std::string_view tenant_id) const {
  // The cast is sound because the other overload only searches, and the result becomes const again
  // on return.
  return const_cast<IndexFile*>(this)->find(tenant_id);
}

std::string IndexError::display() const {
  switch (kind_) {
    case Kind::Fs: return "filesystem error";
    case Kind::Malformed: return "malformed tenants index";
    case Kind::NoAppDataDir: return "could not resolve app data directory";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind is not handled.
  return "filesystem error";
}

// Broken JSON and a wrong shape both end as Malformed; the detail text tells them apart.
Expected<IndexFile, IndexError> parse_index(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(IndexError::malformed(doc.error().message));
  auto file = read_index(*doc);
  if (!file) return std::unexpected(IndexError::malformed(file.error().message));
  return std::move(*file);
}

Expected<std::string, IndexError> serialise_index(const IndexFile& index) {
  Json j = Json::object();
  j["version"] = index.version;
  Json rows = Json::array();
  for (const auto& row : index.tenants) rows.push_back(write_row(row));
  j["tenants"] = std::move(rows);
  // Unlike the optional fields of a row, these two keys are left out when unset.
  if (index.active_tenant_id) j["active_tenant_id"] = *index.active_tenant_id;
  if (index.last_workos_org_id) j["last_workos_org_id"] = *index.last_workos_org_id;
  // dump can throw, for example on a string that is not valid UTF-8. Turning that into an error
  // lets save return before it touches the existing file.
  try {
    return j.dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(IndexError::malformed(e.what()));
  }
}

// A null clock is replaced by the system clock, so now_text can use clock_ unchecked. The resolver
// is not called here; a folder that cannot be resolved shows up in the operation that needs it.
TenantsIndex::TenantsIndex(DirResolver resolve_dir, std::shared_ptr<const Clock> clock)
    : resolve_dir_(std::move(resolve_dir)), clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

std::shared_ptr<TenantsIndex> TenantsIndex::in_folder(std::filesystem::path folder, std::shared_ptr<const Clock> clock) {
  return std::make_shared<TenantsIndex>([folder]() -> Expected<std::filesystem::path, IoError> { return folder; },
                                        std::move(clock));
}

Expected<std::filesystem::path, IndexError> TenantsIndex::resolved_dir() const {
  auto dir = resolve_dir_();
  // The resolver's own error is dropped, and callers see only the kind.
  if (!dir) return std::unexpected(IndexError::no_app_data_dir());
  return std::move(*dir);
}

Expected<std::filesystem::path, IndexError> TenantsIndex::file_path() const {
  return TRY(resolved_dir()) / kFileName;
}

Expected<IndexFile, IndexError> TenantsIndex::load() const {
  auto path = TRY(file_path());
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a file that is not there reads as the empty index. Any other failure to look is an
    // error: answering "empty" would let the next write replace every row.
    if (errno == ENOENT || errno == ENOTDIR) return IndexFile{};
    return std::unexpected(IndexError::fs(IoError::from_errno("stat " + path.string()).display()));
  }
  auto text = read_state_bytes(path);
  if (!text) return std::unexpected(IndexError::fs(text.error().display()));
  // Checked before parsing, so such a file is reported as Fs and not as Malformed.
  if (!text::is_valid_utf8(*text)) return std::unexpected(IndexError::fs("tenants.json is not UTF-8"));
  // Empty text is not valid JSON, so without this line a blank file would be an error in place of
  // an empty index.
  if (text::trim_unicode_whitespace(*text).empty()) return IndexFile{};
  return parse_index(*text);
}

Expected<void, IndexError> TenantsIndex::save(const IndexFile& index) const {
  auto dir = TRY(resolved_dir());
  std::error_code ec;
  create_private_folders(dir, ec);
  if (ec) return std::unexpected(IndexError::fs(fmt::format("create {}: {}", dir.string(), ec.message())));
  // Serialised before the write starts, so a failure here leaves the old file as it was.
  auto bytes = TRY(serialise_index(index));
  // Mode 0600 lets only the owning user read or write the file.
  auto written = write_file_atomic(dir / kFileName, bytes, 0600);
  if (!written) return std::unexpected(IndexError::fs(written.error().display()));
  return {};
}

Expected<std::vector<TenantRow>, IndexError> TenantsIndex::read() const {
  auto file = TRY(load());
  // Sorts the loaded copy; the file keeps its own order. Being stable, the sort leaves rows with
  // equal ids in file order, so the first of them is still the one find would return.
  std::stable_sort(file.tenants.begin(), file.tenants.end(),
                   [](const TenantRow& a, const TenantRow& b) { return a.tenant_id < b.tenant_id; });
  return std::move(file.tenants);
}

Expected<IndexLock, IndexError> TenantsIndex::lock() const {
  // The mutex comes first and the file lock second, in every caller, so threads of this process
  // queue here and only one at a time waits on the file. kLockWait limits the file lock alone; the
  // wait for the mutex has no limit. An early return below releases the mutex.
  std::unique_lock process(index_mutex());
  auto dir = TRY(resolved_dir());
  std::error_code ec;
  // The folder must exist before a lock file can be created in it, which matters on the very first
  // write.
  create_private_folders(dir, ec);
  if (ec) return std::unexpected(IndexError::fs(fmt::format("create {}: {}", dir.string(), ec.message())));
  auto file = LockFile::acquire(dir / kFileName, kLockWait);
  if (!file) return std::unexpected(IndexError::fs(file.error().display()));
  // IndexLock destroys its members in reverse order, so the file lock goes before the mutex and
  // the next thread does not meet a lock this one still holds.
  return IndexLock(std::move(process), std::move(*file));
}

Expected<void, IndexError> TenantsIndex::update(const std::function<bool(IndexFile&)>& change) {
  auto guard = TRY(lock());
  // Loaded only after the lock is held; a copy read earlier could overwrite another writer's
  // change. The guard lives until save returns.
  auto file = TRY(load());
  // Answering false discards whatever the callback did to this copy, and the call still counts as
  // a success.
  if (!change(file)) return {};
  return save(file);
}

Expected<void, IndexError> TenantsIndex::update_row(std::string_view tenant_id,
                                                    const std::function<bool(TenantRow&)>& change) {
  return update([&](IndexFile& file) {
    TenantRow* row = file.find(tenant_id);
    // An id without a row means no change and no write. The caller gets success, so it cannot tell
    // this from a value that was already set.
    return row != nullptr && change(*row);
  });
}

std::string TenantsIndex::now_text() const {
  auto now = clock_->now();
  // A clock set before 1970 is raised to the epoch, so created_at never holds an earlier time.
  if (now < std::chrono::system_clock::time_point{}) now = {};
  return text::rfc3339_utc_millis(now);
}

Expected<void, IndexError> TenantsIndex::upsert_inner(std::string_view tenant_id, const LabelUpdate& label,
                                                      bool credential_stored) {
  return update([&](IndexFile& file) {
    if (TenantRow* row = file.find(tenant_id)) {
      if (label.mode == LabelUpdate::Mode::Replace) row->label = label.label;
      // The flag is only cleared here. A later call with credential_stored false does not set it
      // again.
      if (credential_stored) row->awaiting_first_credential = false;
      return true;  // an existing row is always written back
    }
    TenantRow row;
    row.tenant_id = std::string(tenant_id);
    row.label = label.label;
    row.created_at = now_text();
    // With a stored credential the row starts as not awaiting one and leaves is_default_personal
    // unset, so backfill_is_default_personal can still fill it.
    row.awaiting_first_credential = !credential_stored;
    // A row recorded before its first bearer is the member's personal brain.
    if (!credential_stored) row.is_default_personal = true;
    file.tenants.push_back(std::move(row));
    return true;
  });
}

Expected<void, IndexError> TenantsIndex::set_is_default_personal(std::string_view tenant_id, std::optional<bool> value) {
  // std::exchange stores the new value and returns the old one, so one expression both assigns and
  // reports a change. Going from unset to false counts as a change and is saved; false to false is
  // not.
  return update_row(tenant_id, [&](TenantRow& row) { return std::exchange(row.is_default_personal, value) != value; });
}

Expected<void, IndexError> TenantsIndex::set_requires_personal_credential(std::string_view tenant_id,
                                                                          std::optional<bool> value) {
  return update_row(tenant_id,
                    [&](TenantRow& row) { return std::exchange(row.requires_personal_credential, value) != value; });
}

Expected<void, IndexError> TenantsIndex::backfill_is_default_personal(std::string_view tenant_id,
                                                                      std::optional<bool> value) {
  // Returns before the lock is taken, so an unknown value costs no file access and cannot fail.
  if (!value) return {};
  return update_row(tenant_id, [&](TenantRow& row) {
    // Tests whether a value is present, not whether it is true: a stored false is kept even when
    // the new value is true.
    if (row.is_default_personal) return false;
    row.is_default_personal = value;
    return true;
  });
}

Expected<void, IndexError> TenantsIndex::backfill_requires_personal_credential(std::string_view tenant_id,
                                                                               std::optional<bool> value) {
  if (!value) return {};
  return update_row(tenant_id, [&](TenantRow& row) {
    if (row.requires_personal_credential) return false;
    row.requires_personal_credential = value;
    return true;
  });
}

// Passing none clears the status, which makes is_runtime_eligible true again. Any text other than
// "active" makes the row ineligible.
Expected<void, IndexError> TenantsIndex::set_runtime_status(std::string_view tenant_id, std::optional<std::string> status) {
  return update_row(tenant_id, [&](TenantRow& row) {
    if (row.runtime_status == status) return false;
    row.runtime_status = std::move(status);
    return true;
  });
}

// Takes a plain string, so this method can replace the user id but not return it to unset.
Expected<void, IndexError> TenantsIndex::set_bound_principal_user_id(std::string_view tenant_id, std::string user_id) {
  return update_row(tenant_id, [&](TenantRow& row) {
    if (row.bound_principal_user_id == user_id) return false;
    row.bound_principal_user_id = std::move(user_id);
    return true;
  });
}

Expected<void, IndexError> TenantsIndex::set_personal_access_metadata(std::string_view tenant_id,
                                                                      std::optional<std::string> mode,
                                                                      std::optional<std::string> email) {
  // Both values are normalised before the comparison below, so repeating an unsupported mode does
  // not rewrite the file. An unset mode also differs from both literals, and resetting it is
  // harmless.
  if (mode != "account" && mode != "credential") mode.reset();
  // Depends on the mode left by the line above. Mode "account" with an empty e-mail keeps the mode
  // and stores no e-mail; mode "credential" drops any e-mail given.
  if (mode != "account" || (email && email->empty())) email.reset();
  return update_row(tenant_id, [&](TenantRow& row) {
    if (row.personal_access_mode == mode && row.personal_account_email == email) return false;
    row.personal_access_mode = mode;
    row.personal_account_email = email;
    return true;
  });
}

// Does not look for a row with this id, so the active id may name a tenant for which find returns
// null.
Expected<void, IndexError> TenantsIndex::set_active(std::string_view tenant_id) {
  return update([&](IndexFile& file) {
    file.active_tenant_id = std::string(tenant_id);
    return true;
  });
}

Expected<void, IndexError> TenantsIndex::set_last_org(std::optional<std::string> org_id) {
  return update([&](IndexFile& file) {
    // Two unset values compare equal, so clearing an id that is already unset writes nothing.
    if (file.last_workos_org_id == org_id) return false;
    file.last_workos_org_id = std::move(org_id);
    return true;
  });
}

Expected<void, IndexError> TenantsIndex::remove(std::string_view tenant_id) {
  return update([&](IndexFile& file) {
    // Erases every match, because find would otherwise turn up the next row with the same id.
    std::erase_if(file.tenants, [&](const TenantRow& row) { return row.tenant_id == tenant_id; });
    if (file.active_tenant_id == tenant_id) file.active_tenant_id.reset();
    return true;
  });
}

void set_tenants_index_dir(std::filesystem::path folder) {
  std::lock_guard lock(g_override_mutex);
  // The first folder wins. The fallback reads it at each operation, so it also takes effect on a
  // fallback that already exists.
  if (!g_override_dir) g_override_dir = std::move(folder);
}

// Callers that already hold the earlier index keep it alive and go on using it. Storing null
// brings the fallback back.
void install_tenants_index(std::shared_ptr<TenantsIndex> index) { g_installed.store(std::move(index)); }

std::shared_ptr<TenantsIndex> tenants_index() {
  // The loaded pointer is a counted reference, so the index stays alive for this caller even if
  // another is installed meanwhile.
  if (auto installed = g_installed.load()) return installed;
  static const auto fallback = std::make_shared<TenantsIndex>(
      []() -> Expected<std::filesystem::path, IoError> {
        {
          // The inner block releases the mutex before resolve_app_data runs, so the lock covers
          // only the copy of the folder.
          std::lock_guard lock(g_override_mutex);
          if (g_override_dir) return *g_override_dir;
        }
        return resolve_app_data(Context::process());
      },
      std::make_shared<SystemClock>());
  return fallback;
}

}  // namespace velmoria::auth
