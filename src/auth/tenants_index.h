// The tenants index: `tenants.json` in the application data folder, one row per tenant (scope) the
// member can act in, plus the last active tenant and the last identity-provider organisation.
// Every operation reads the file anew (no cache); every read-modify-write holds the index lock
// (one process-wide mutex plus the file's ".lock", taken with a bounded wait). A file that cannot
// be read is never replaced: every writing operation fails with Malformed until a person repairs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/lock_file.h"

namespace velmoria::auth {

struct TenantRow {
  std::string tenant_id;
  std::string label;
  std::string created_at;
  std::vector<std::string> source_aliases;  // carried through unchanged; nothing sets it
  std::optional<std::string> purpose;
  std::optional<bool> is_default_personal;
  std::optional<bool> requires_personal_credential;
  std::optional<std::string> personal_access_mode;
  std::optional<std::string> personal_account_email;
  std::optional<std::string> runtime_status;
  std::optional<std::string> bound_principal_user_id;
  std::optional<std::string> parent_tenant_id;
  bool awaiting_first_credential = false;

  // Runtime status absent or exactly "active".
  bool is_runtime_eligible() const { return !runtime_status || *runtime_status == "active"; }
  bool operator==(const TenantRow&) const = default;
};

struct IndexFile {
  std::uint32_t version = 0;
  std::vector<TenantRow> tenants;
  std::optional<std::string> active_tenant_id;
  std::optional<std::string> last_workos_org_id;
  bool operator==(const IndexFile&) const = default;

  // The first row with exactly this id, or null.
  TenantRow* find(std::string_view tenant_id);
  const TenantRow* find(std::string_view tenant_id) const;
};

class IndexError {
 public:
  enum class Kind { Fs, Malformed, NoAppDataDir };
  static IndexError fs(std::string detail) { return {Kind::Fs, std::move(detail)}; }
  static IndexError malformed(std::string detail) { return {Kind::Malformed, std::move(detail)}; }
  static IndexError no_app_data_dir() { return {Kind::NoAppDataDir, {}}; }

  Kind kind() const { return kind_; }
  // What went wrong underneath, for diagnostics; never part of display().
  const std::string& detail() const { return detail_; }
  // "filesystem error", "malformed tenants index", "could not resolve app data directory".
  std::string display() const;

 private:
  IndexError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The label argument of upsert_inner: both variants label a new row; only Replace relabels an
// existing one.
struct LabelUpdate {
  enum class Mode { Replace, KeepExisting };
  Mode mode;
  std::string label;
  static LabelUpdate replace(std::string label) { return {Mode::Replace, std::move(label)}; }
  static LabelUpdate keep_existing(std::string label) { return {Mode::KeepExisting, std::move(label)}; }
};

// The file format, exposed for tests and tools.
Expected<IndexFile, IndexError> parse_index(std::string_view text);
Expected<std::string, IndexError> serialise_index(const IndexFile& index);

// Held across one read-modify-write of the file.
class IndexLock {
 public:
  IndexLock(std::unique_lock<std::mutex> process, LockFile file) : process_(std::move(process)), file_(std::move(file)) {}

 private:
  std::unique_lock<std::mutex> process_;
  LockFile file_;
};

class TenantsIndex {
 public:
  using DirResolver = std::function<Expected<std::filesystem::path, IoError>()>;

  TenantsIndex(DirResolver resolve_dir, std::shared_ptr<const Clock> clock);
  // An index kept in `folder` (tests, tools).
  static std::shared_ptr<TenantsIndex> in_folder(std::filesystem::path folder,
                                                 std::shared_ptr<const Clock> clock = nullptr);

  Expected<std::filesystem::path, IndexError> resolved_dir() const;
  Expected<std::filesystem::path, IndexError> file_path() const;

  // The whole file, without the lock. Missing or blank file: the empty index (version 0).
  Expected<IndexFile, IndexError> load() const;
  // Writes a whole index atomically. Callers hold lock().
  Expected<void, IndexError> save(const IndexFile& index) const;
  // Every row, sorted by tenant id in byte order (stable), without the lock.
  Expected<std::vector<TenantRow>, IndexError> read() const;
  // For other Parts' own read-modify-write cycles over load() and save().
  Expected<IndexLock, IndexError> lock() const;

  // Creates or refreshes a row; `credential_stored` is true right after a bearer was stored here.
  Expected<void, IndexError> upsert_inner(std::string_view tenant_id, const LabelUpdate& label, bool credential_stored);
  Expected<void, IndexError> set_is_default_personal(std::string_view tenant_id, std::optional<bool> value);
  Expected<void, IndexError> set_requires_personal_credential(std::string_view tenant_id, std::optional<bool> value);
  // Fill the field only while it is unknown; an unknown value does nothing at all.
  Expected<void, IndexError> backfill_is_default_personal(std::string_view tenant_id, std::optional<bool> value);
  Expected<void, IndexError> backfill_requires_personal_credential(std::string_view tenant_id, std::optional<bool> value);
  Expected<void, IndexError> set_runtime_status(std::string_view tenant_id, std::optional<std::string> status);
  Expected<void, IndexError> set_bound_principal_user_id(std::string_view tenant_id, std::string user_id);
  // Mode "account" keeps a non-empty e-mail; "credential" keeps none; any other mode clears both.
  Expected<void, IndexError> set_personal_access_metadata(std::string_view tenant_id, std::optional<std::string> mode,
                                                          std::optional<std::string> email);
  // Always writes, even when unchanged.
  Expected<void, IndexError> set_active(std::string_view tenant_id);
  Expected<void, IndexError> set_last_org(std::optional<std::string> org_id);
  // Removes every row of the id and clears the active id when it names it; always writes.
  Expected<void, IndexError> remove(std::string_view tenant_id);

  // Lock, load, apply `change` to the first row of the id, save when it answers true.
  Expected<void, IndexError> update_row(std::string_view tenant_id, const std::function<bool(TenantRow&)>& change);
  // Lock, load, apply `change` to the whole file, save when it answers true.
  Expected<void, IndexError> update(const std::function<bool(IndexFile&)>& change);

 private:
  std::string now_text() const;
  DirResolver resolve_dir_;
  std::shared_ptr<const Clock> clock_;
};

// ---- the process's index ------------------------------------------------------------------------

// The setup hook points the default index at the application data folder once; later calls are
// ignored.
void set_tenants_index_dir(std::filesystem::path folder);
// Makes `index` the one every caller without an index of its own uses (the back end's assembly,
// tests); replaces any earlier one.
void install_tenants_index(std::shared_ptr<TenantsIndex> index);
// The installed index, else the default: the folder set above, else the application data folder
// of the process context.
std::shared_ptr<TenantsIndex> tenants_index();

}  // namespace velmoria::auth
