// Moving a vault's repository machinery (its git directory, scratch worktrees and tool caches)
// out of the vault into a per-vault sidecar under ~/.velmoria/sidecar, and back. Guards refuse
// folders that are not vaults and vaults in use; a manifest records every move as it is made.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/context.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "ship/git.h"

namespace velmoria::documents {

struct MachineryMove {
  std::string kind;
  std::string vault_rel;
  std::string target;
  std::string mode;
  VELMORIA_RECORD(MachineryMove, " One relocated (or restored) piece of a vault's machinery.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &MachineryMove::kind), field("vault_rel", &MachineryMove::vault_rel),
                      field("target", &MachineryMove::target), field("mode", &MachineryMove::mode)};
  }
  bool operator==(const MachineryMove&) const = default;
};

struct RelocationReport {
  bool dry_run = false;
  std::string vault;
  std::string sidecar;
  std::string slug;
  std::vector<MachineryMove> moves;
  bool git_pointer = false;
  std::optional<std::string> refused_reason;
  VELMORIA_RECORD(RelocationReport, " What a vault machinery relocation or rollback did, or why it refused.")
  static constexpr auto fields() {
    return std::tuple{field("dry_run", &RelocationReport::dry_run), field("vault", &RelocationReport::vault),
                      field("sidecar", &RelocationReport::sidecar), field("slug", &RelocationReport::slug),
                      field("moves", &RelocationReport::moves), field("git_pointer", &RelocationReport::git_pointer),
                      field("refused_reason", &RelocationReport::refused_reason)};
  }
};

// Runs git with "-C <vault>" and the arguments; the real one is the ship flow's git runner
// (120-second deadline, hooks off, no pager).
using GitRunner = std::function<Expected<ChildResult, IoError>(const std::filesystem::path& vault,
                                                               const std::vector<std::string>& args)>;
GitRunner git_with_deadline(ship::GitSetting setting);

struct VaultEnv {
  std::filesystem::path home;
  std::chrono::system_clock::time_point now;
  GitRunner git;
};

std::filesystem::path studio_sidecar(const std::filesystem::path& home);
std::string stable_slug(const std::filesystem::path& vault);
std::optional<std::string> vault_target_guard(const std::filesystem::path& vault, const std::filesystem::path& home);
bool has_vault_evidence(const std::filesystem::path& vault);

Expected<RelocationReport, IpcError> relocate_machinery(const VaultEnv& env, const std::filesystem::path& vault_path,
                                                        bool dry_run);
Expected<RelocationReport, IpcError> rollback_machinery(const VaultEnv& env, const std::filesystem::path& vault_path);

}  // namespace velmoria::documents
