// The ship flow in a folder the member has already allowed: its status, a commit of exactly the
// chosen files, and the push and pull request. Every git run goes through the runner; commit and
// publish first refuse a repository whose own configuration would make git run a program, and
// publish writes its audit row before anything leaves the machine.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "ship/git.h"
#include "ship/ship_records.h"

namespace velmoria::ship {

// "not a directory: {}", or the runner's rev-parse failure when the folder is in no work tree.
Expected<void, IpcError> require_repo(const GitSetting& setting, const std::filesystem::path& folder);

// The push destinations of origin, trimmed, in git's order (insteadOf rules applied).
Expected<std::vector<std::string>, IpcError> push_urls(const GitSetting& setting, const std::filesystem::path& folder);

// Never an error: what git cannot tell is null.
ShipStatus ship_status_in(const GitSetting& setting, const std::filesystem::path& folder);

Expected<ShipCommit, IpcError> ship_commit_in(const GitSetting& setting, const std::filesystem::path& folder,
                                              std::string_view branch, std::string_view message,
                                              const std::vector<std::string>& paths);

// Writes the audit row of a publish (its JSON payload); the store's error text when it cannot.
using ShipAudit = std::function<Expected<void, std::string>(const Json& payload)>;

Expected<ShipPublish, IpcError> ship_publish_in(const GitSetting& setting, const std::filesystem::path& folder,
                                                std::string_view branch, std::string_view title, std::string_view body,
                                                const ShipAudit& audit);

// The pull request `gh` opened, or the note that tells the member why there is none.
struct PullRequest {
  std::optional<std::string> url;
  std::optional<std::string> note;
};
// gh pr create --head <branch> --title <title> --body <body> in the folder, on the effective PATH,
// within the git limit (after which gh and what it started are killed).
PullRequest gh_pr_create(const GitSetting& setting, const std::filesystem::path& folder, std::string_view branch,
                         std::string_view title, std::string_view body);
// The first https:// token of at least eight characters holding "/pull/", without trailing "." and ",".
std::optional<std::string> pull_request_link(std::string_view gh_output);

}  // namespace velmoria::ship
