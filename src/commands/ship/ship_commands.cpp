/*
 * Runs the status, commit and publish commands for a folder the member has allowed. Each command
 * body first passes the folder through held_root, then builds a git setting and hands both to the
 * matching function of the ship flow, which does the git work. Publish also supplies a callback
 * that writes the audit row. Because held_root comes first, a folder that is not allowed ends the
 * command before a git setting is built.
 */
#include "commands/ship/ship_commands.h"

#include <chrono>

#include "agent_grants/grant_store.h"
#include "agent_grants/run_root.h"
#include "audit/audit_store.h"
#include "commands/app_grants.h"
#include "commands/ship/git_setting.h"
#include "core/app_paths.h"
#include "shell/sandbox/profile.h"
#include "ship/ship_flow.h"

namespace velmoria::commands::ship_desk {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotHeld =
    "That folder is not one you have allowed, so nothing was committed or pushed. Send your teammate a message there "
    "first, and allow the folder when asked.";


// The git setting of a command that checks repository configuration: the application data folder
// names the thread checkouts an agent can write.
Expected<ship::GitSetting, IpcError> setting_with_app_data(const Context& context) {
  // Commit and publish stop with an io error when this folder cannot be resolved; ship_status
  // accepts that case.
  auto app_data = resolve_app_data(context);
  if (!app_data) return std::unexpected(IpcError::io(app_data.error()));
  return app_git_setting(context, *app_data);
}

}  // namespace

// Opens the folder, then looks for a grant by the opened root together with its device and inode
// numbers, so the match concerns the directory really opened and not just the text of its path.
// Errors in loading the grants or opening the folder are returned before any grant is compared.
Expected<fs::path, IpcError> held_root(const Context& context, std::string_view folder) {
  auto loaded = TRY(load_app_grants(context));
  auto& store = loaded.store;
  auto opened = grants::open_root(folder);
  if (!opened) return std::unexpected(IpcError::folder_not_allowed(opened.error()));
  auto covering = store.covering(opened->root, opened->pin.dev, opened->pin.ino);
  // Called even when no grant covers the folder, with an empty ceiling, because the loaded facts
  // alone can still allow it. The ceiling that comes back, not the grant, decides below.
  const grants::Classified held =
      grants::classify(opened->root, covering ? std::optional(covering->ceiling) : std::nullopt, loaded.facts);
  if (!held.ceiling) return std::unexpected(IpcError::sentence(IpcError::Kind::FolderNotAllowed, std::string(kNotHeld)));
  // Returns the opened root rather than the caller's text, so the git work uses the path that was
  // checked.
  return opened->root;
}

Async<Expected<ship::ShipStatus, IpcError>> ship_status(std::string workspace_root, AppHandle& app) {
  using R = Expected<ship::ShipStatus, IpcError>;
  // The worker holds a pointer to the context, not a copy, so the application's context must
  // outlive the task. The strings are moved in and belong to the worker.
  return run_blocking("ship status", [context = &app.context(), workspace_root = std::move(workspace_root)]() -> R {
    const fs::path folder = TRY(held_root(*context, workspace_root));
    // Status reads only; it needs no application data folder, only somewhere for the hooks.
    auto app_data = resolve_app_data(*context);
    // If the data folder cannot be resolved, an empty path takes its place and the status is still
    // answered.
    return ship::ship_status_in(app_git_setting(*context, app_data.value_or(fs::path())), folder);
  });
}

Async<Expected<ship::ShipCommit, IpcError>> ship_commit(std::string workspace_root, std::string branch,
                                                         std::string message, std::vector<std::string> paths,
                                                         AppHandle& app) {
  using R = Expected<ship::ShipCommit, IpcError>;
  return run_blocking("ship commit", [context = &app.context(), workspace_root = std::move(workspace_root),
                                      branch = std::move(branch), message = std::move(message),
                                      paths = std::move(paths)]() -> R {
    // Checked on each call, so an answer from an earlier ship_status gives no permission here.
    const fs::path folder = TRY(held_root(*context, workspace_root));
    const ship::GitSetting setting = TRY(setting_with_app_data(*context));
    return ship::ship_commit_in(setting, folder, branch, message, paths);
  });
}

Async<Expected<ship::ShipPublish, IpcError>> ship_publish(std::string workspace_root, std::string branch,
                                                           std::string title, std::string body, AppHandle& app) {
  using R = Expected<ship::ShipPublish, IpcError>;
  return run_blocking("ship publish", [context = &app.context(), workspace_root = std::move(workspace_root),
                                       branch = std::move(branch), title = std::move(title),
                                       body = std::move(body)]() -> R {
    const fs::path folder = TRY(held_root(*context, workspace_root));
    const ship::GitSetting setting = TRY(setting_with_app_data(*context));
    // Reports a failed audit write as text, so that ship_publish_in can refuse the publish. The
    // callback only writes the row; the ship flow chooses the payload and the moment.
    auto audit = [context](const Json& payload) -> Expected<void, std::string> {
      auto written = audit::log_action(*context, audit::ActionType::Ship, "ship", payload, true);
      if (!written) return std::unexpected(written.error().display());
      return {};
    };
    return ship::ship_publish_in(setting, folder, branch, title, body, audit);
  });
}

// The names listed for each command follow the order of its parameters, without the AppHandle,
// which does not come from the caller. Keep the two in step when a signature changes.
void declare_ship_commands(CommandTable& table) {
  table.add("ship_publish", &ship_publish, {"workspace_root", "branch", "title", "body"})
      .owner(28)
      .doc(" Pushes the branch to origin and opens a pull request with gh. Audited before the push, and refused when\n"
           " the row cannot be written; a pull request that could not be opened leaves the compare link and a note.");
  table.add("ship_commit", &ship_commit, {"workspace_root", "branch", "message", "paths"})
      .owner(28)
      .doc(" Commits exactly the chosen files to the branch (created when the repository is not on it); nothing leaves\n"
           " the machine.");
  table.add("ship_status", &ship_status, {"workspace_root"})
      .owner(28)
      .doc(" The branch, masked push destinations, work-tree top and upstream counts of an allowed folder; a folder\n"
           " that is not a repository is an answer, not an error.");
}

}  // namespace velmoria::commands::ship_desk
