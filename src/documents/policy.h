// The managed document policy an organisation may set, where a folder lives, whether a folder is
// allowed, the relative-path rules of the visible catalog, and the permit that bounds document jobs.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/record.h"
#include "documents/grant_store.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

enum class DocumentPolicyMode { Unrestricted, PersonalOnly, ApprovedRoots };

struct ManagedWorkspacePolicy {
  DocumentPolicyMode mode = DocumentPolicyMode::Unrestricted;
  std::vector<std::string> approved_roots;
  std::vector<DocumentSourceKind> disallowed_sources;
};

struct DocumentSourcePolicy {
  bool managed = false;
  DocumentPolicyMode mode = DocumentPolicyMode::Unrestricted;
  std::string description;
  VELMORIA_RECORD(DocumentSourcePolicy, "")
  static constexpr auto fields() {
    return std::tuple{field("managed", &DocumentSourcePolicy::managed), field("mode", &DocumentSourcePolicy::mode),
                      field("description", &DocumentSourcePolicy::description)};
  }
  bool operator==(const DocumentSourcePolicy&) const = default;
};

inline constexpr std::string_view kManagedPolicyVariable = "VELMORIA_DOCUMENTS_MANAGED_POLICY_JSON";
inline constexpr std::size_t kMaxPolicyBytes = 65'536;

// One unit of the two document jobs that may run at once; given back when destroyed.
class DocumentWorkPermit {
 public:
  DocumentWorkPermit(DocumentWorkPermit&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  DocumentWorkPermit& operator=(DocumentWorkPermit&&) = delete;
  ~DocumentWorkPermit();

 private:
  friend Expected<DocumentWorkPermit, IpcError> try_document_work_permit();
  DocumentWorkPermit() : held_(true) {}
  bool held_;
};
Expected<DocumentWorkPermit, IpcError> try_document_work_permit();

// Parses the whole policy value; the entry of `scope_id` when there is one.
Expected<std::optional<ManagedWorkspacePolicy>, IpcError> parse_managed_policy(std::string_view value,
                                                                              std::string_view scope_id);
Expected<std::optional<ManagedWorkspacePolicy>, IpcError> managed_policy_for_scope(const Context& context,
                                                                                  std::string_view scope_id);
DocumentSourcePolicy public_policy(const std::optional<ManagedWorkspacePolicy>& policy);

// A home-relative folder: not blank, not absolute, no "..", no leading "." component.
bool validate_managed_relative_root(std::string_view root);

DocumentSourceKind source_kind_for_root(const std::filesystem::path& folder);
// Linux's network and removable places that the path rules above cannot see: the mount table's
// network and sync file systems. `mounts` is the text of /proc/self/mounts.
bool is_network_mount(const std::filesystem::path& folder, std::string_view mounts);
// source_kind_for_root, then the mount table's network and sync mounts.
DocumentSourceKind source_kind_with_mounts(const std::filesystem::path& folder, std::string_view mounts);
std::string_view source_label_for_kind(DocumentSourceKind kind);

Expected<std::filesystem::path, IpcError> canonical_home(const std::filesystem::path& home);
// Whether `inner` is `outer` or lies below it, by whole components.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

Expected<bool, IpcError> policy_allows_root(const Context& context, const std::optional<ManagedWorkspacePolicy>& policy,
                                            const std::filesystem::path& canonical_folder, DocumentSourceKind kind);
Expected<bool, IpcError> grant_resolves_at(std::string_view principal, std::string_view scope_id,
                                           const StoredDocumentGrant& grant, const std::filesystem::path& canonical_folder);

Expected<void, IpcError> validate_selected_root_path_policy(const std::filesystem::path& relative);

}  // namespace velmoria::documents

namespace velmoria {
template <>
struct EnumTraits<documents::DocumentPolicyMode> {
  static constexpr std::string_view name = "DocumentPolicyMode";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<documents::DocumentPolicyMode>{documents::DocumentPolicyMode::Unrestricted, "unrestricted"},
      EnumVariant<documents::DocumentPolicyMode>{documents::DocumentPolicyMode::PersonalOnly, "personal_only"},
      EnumVariant<documents::DocumentPolicyMode>{documents::DocumentPolicyMode::ApprovedRoots, "approved_roots"}};
};
template <>
struct EnumTraits<documents::DocumentSourceKind> {
  static constexpr std::string_view name = "DocumentSourceKind";
  static constexpr std::string_view docs = " Where a granted folder lives.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<documents::DocumentSourceKind>{documents::DocumentSourceKind::OnDevice, "on_device"},
      EnumVariant<documents::DocumentSourceKind>{documents::DocumentSourceKind::ICloud, "icloud"},
      EnumVariant<documents::DocumentSourceKind>{documents::DocumentSourceKind::GoogleDrive, "google_drive"},
      EnumVariant<documents::DocumentSourceKind>{documents::DocumentSourceKind::OneDrive, "one_drive"},
      EnumVariant<documents::DocumentSourceKind>{documents::DocumentSourceKind::Dropbox, "dropbox"},
      EnumVariant<documents::DocumentSourceKind>{documents::DocumentSourceKind::Network, "network"}};
};
}  // namespace velmoria
