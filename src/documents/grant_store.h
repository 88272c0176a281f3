// The folder-grant store `document-home-access.json`: every grant of every owner on this machine,
// loaded with validation, rebound from the older identity form, saved whole and atomically, and
// the process-wide lock that serialises document work on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

enum class DocumentSourceKind { OnDevice, ICloud, GoogleDrive, OneDrive, Dropbox, Network };

std::string_view source_kind_tag(DocumentSourceKind kind);
std::optional<DocumentSourceKind> source_kind_from_tag(std::string_view tag);

struct StoredDocumentGrant {
  std::string id;
  std::string owner_id;
  std::string scope_id;
  std::filesystem::path root;
  std::string name;
  DocumentSourceKind source_kind = DocumentSourceKind::OnDevice;
  bool paused = false;
  std::optional<std::string> binding;

  // The identity the grant answers to.
  const std::string& identity() const { return binding ? *binding : id; }
  bool operator==(const StoredDocumentGrant&) const = default;
};

struct DocumentGrantRegistry {
  std::uint32_t version = 2;
  std::vector<StoredDocumentGrant> grants;
  bool needs_review = false;  // never written
};

inline constexpr std::string_view kGrantStoreFile = "document-home-access.json";
inline constexpr std::size_t kMaxGrants = 256;
inline constexpr std::size_t kMaxGrantNameBytes = 160;
inline constexpr std::uintmax_t kMaxStoreBytes = 262'144;

Expected<void, IpcError> validate_document_grants(const DocumentGrantRegistry& registry);
// The file's text: pretty-printed, two-space indent, no trailing newline.
std::string serialise_document_grants(const DocumentGrantRegistry& registry);
Expected<DocumentGrantRegistry, IpcError> parse_document_grants(std::string_view text);

Expected<DocumentGrantRegistry, IpcError> load_document_grants(const std::filesystem::path& app_data);
Expected<void, IpcError> save_document_grants(const std::filesystem::path& app_data, const DocumentGrantRegistry& registry);

// Writes the `documents_grant_change` audit row.
using GrantAuditor = std::function<Expected<void, IpcError>(std::string_view operation, const StoredDocumentGrant& grant,
                                                            bool member_confirmed)>;
GrantAuditor audit_log_auditor(const Context& context);

// Tries the older identity form of each unbound grant of the owners and binds the matches.
// Answers the indexes of the grants rebound.
std::vector<std::size_t> rebind_legacy_grants(DocumentGrantRegistry& registry,
                                              const std::vector<std::pair<std::string, std::string>>& owners,
                                              const std::optional<std::string>& grant_id);

// Load, rebind, and save and audit what was rebound. The caller holds the home-access lock.
Expected<DocumentGrantRegistry, IpcError> load_document_grants_for_owners(
    const std::filesystem::path& app_data, const std::vector<std::pair<std::string, std::string>>& owners,
    const std::optional<std::string>& grant_id, const GrantAuditor& audit);

std::vector<const StoredDocumentGrant*> grants_for_owner(const std::vector<StoredDocumentGrant>& grants,
                                                         std::string_view scope_id, std::string_view owner_id);

// Milliseconds since the epoch; 0 before it, saturating.
std::uint64_t epoch_millis(std::chrono::system_clock::time_point time);

// The process-wide home-access lock.
std::mutex& home_access_lock();
// The lock, or "document library is busy; try again" when another operation holds it.
Expected<std::unique_lock<std::mutex>, IpcError> try_home_access_lock();

}  // namespace velmoria::documents
