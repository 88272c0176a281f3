// One stored grant as the interface shows it, the GitHub repository of a checkout, and whether a
// working folder has no copy anywhere but this machine. Nothing here fails: every doubt answers
// "not the only copy".
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"
#include "documents/grant_store.h"
#include "ship/remote.h"
#include "documents/policy.h"

namespace velmoria::documents {

// The text form of each value lives in the EnumTraits specialization at the end of this header, so
// a new status needs an entry there too.
enum class DocumentGrantStatus { Active, Paused, Unavailable };

// A plain value that holds no handle to the folder. A member is part of the record only through
// its entry in fields(), so a new one has to be added in both places.
struct DocumentFolderGrant {
  std::string id;
  std::string name;
  // Differs from path inside the home folder: with home /home/u, the folder /home/u/Docs reads
  // ~/Docs here, while /srv/x keeps its full form.
  std::string location;
  std::string path;
  std::string source;
  DocumentSourceKind source_kind = DocumentSourceKind::OnDevice;
  DocumentGrantStatus status = DocumentGrantStatus::Active;
  std::string reason;
  std::optional<std::string> github_repo;
  // False stands for a known copy and for every doubt alike, so it must not be read as proof that
  // a backup exists.
  bool only_on_this_mac = false;
  VELMORIA_RECORD(DocumentFolderGrant, " A folder the member granted to a Workspace.")
  static constexpr auto fields() {
    // The record names are set by hand and need not match the members: source_kind goes by
    // sourceKind.
    return std::tuple{
        field("id", &DocumentFolderGrant::id, " The grant's id."), field("name", &DocumentFolderGrant::name, " The grant's name."),
        field("location", &DocumentFolderGrant::location, " The folder for display: \"~\" for the home folder itself, \"~/\" and the path below the home folder\n"
          " (every backslash written as \"/\"), else the absolute path; invalid UTF-8 replaced."),
        field("path", &DocumentFolderGrant::path,
              " The folder's absolute path, for display and pre-filling a prompt only; no command accepts it back."),
        field("source", &DocumentFolderGrant::source, " The display label of the source kind."), field("sourceKind", &DocumentFolderGrant::source_kind, " `on_device`, `icloud`, `google_drive`, `one_drive`, `dropbox` or `network`."),
        field("status", &DocumentFolderGrant::status, " `active`, `paused` or `unavailable`, given by the caller."), field("reason", &DocumentFolderGrant::reason, " Why the folder may be used; the catalog build replaces it for unavailable grants."),
        optional_field("githubRepo", &DocumentFolderGrant::github_repo,
                       " `<owner>/<repo>` when the folder is itself a checkout of that GitHub repository."),
        field("onlyOnThisMac", &DocumentFolderGrant::only_on_this_mac,
              " True when this active on-device folder has no copy anywhere but this machine.")};
  }
  // Compares every member, display texts included, so a changed reason alone makes two records of
  // one grant unequal.
  bool operator==(const DocumentFolderGrant&) const = default;
};

// Whether a system backup has a destination. Linux has no such system service, so the real probe
// answers unknown; tests play the other answers.
enum class BackupAnswer { NoDestination, HasDestination, Unknown };
class BackupProbe {
 public:
  virtual ~BackupProbe() = default;
  // Three answers instead of a bool, so a probe that cannot find out is not forced to claim that
  // no destination exists.
  virtual BackupAnswer has_destination() = 0;
};
std::shared_ptr<BackupProbe> unknown_backup_probe();

// A default-built value has an empty home and a null probe pointer.
struct GrantViewEnv {
  std::filesystem::path home;  // empty when unknown
  std::shared_ptr<BackupProbe> backup;
};

DocumentFolderGrant public_folder_grant(const StoredDocumentGrant& grant, DocumentGrantStatus status, bool managed,
                                        const GrantViewEnv& env);
std::string location_text(const std::filesystem::path& path, const std::filesystem::path& home);

// Takes the text of the config, not its path, and answers with a string of its own, so the view
// need not outlive the call.
std::optional<std::string> origin_url_in_git_config(std::string_view config);
using ship::github_repo_slug;  // one rule for the checkout folders and the ship flow
std::optional<std::string> github_repo_of_checkout(int folder_fd);
std::vector<std::string> off_machine_remotes(std::string_view config);
bool safe_ref_name(std::string_view name);
bool only_on_this_machine(const std::filesystem::path& folder, const GrantViewEnv& env);

}  // namespace velmoria::documents

namespace velmoria {
template <>
struct EnumTraits<documents::DocumentGrantStatus> {
  static constexpr std::string_view name = "DocumentGrantStatus";
  static constexpr std::string_view docs = " Whether a granted folder is in use.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The array size is deduced from the entries, so a status left out here would not stop this
  // initializer from compiling.
  static constexpr std::array variants{
      EnumVariant<documents::DocumentGrantStatus>{documents::DocumentGrantStatus::Active, "active"},
      EnumVariant<documents::DocumentGrantStatus>{documents::DocumentGrantStatus::Paused, "paused"},
      EnumVariant<documents::DocumentGrantStatus>{documents::DocumentGrantStatus::Unavailable, "unavailable"}};
};
}  // namespace velmoria
