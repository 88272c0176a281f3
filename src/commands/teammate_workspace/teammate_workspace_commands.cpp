// A teammate desk's working folder: its own stable folder per workspace under the application data
// folder, or any folder the member picks. Both only answer a path; nothing is recorded or granted.
#include "commands/teammate_workspace/teammate_workspace_commands.h"

#include "core/app_paths.h"
#include "core/text/utf8.h"
#include "platform/dialogs.h"
#include "ship/teammate_workspace.h"

namespace velmoria::commands::teammate_workspace {
namespace {

std::string path_text(const std::filesystem::path& path) { return text::repair_utf8(path.native()); }

}  // namespace

Async<Expected<std::string, IpcError>> teammate_workspace_dir(std::string scope_id, std::string mushroom, AppHandle& app) {
  using R = Expected<std::string, IpcError>;
  auto app_data = resolve_app_data(app.context());
  if (!app_data) return Async<R>::ready(std::unexpected(IpcError::io(IoError{"app_data_dir: " + app_data.error().display(), 0})));
  return run_blocking("teammate workspace dir", [app_data = std::move(*app_data), scope_id = std::move(scope_id),
                                                 mushroom = std::move(mushroom)]() -> R {
    return path_text(TRY(ship::ensure_workspace_dir(app_data, scope_id, mushroom)));
  });
}

Async<Expected<std::optional<std::string>, IpcError>> teammate_workspace_pick_folder(AppHandle& app) {
  using R = Expected<std::optional<std::string>, IpcError>;
  Dialogs* dialogs = app.state<Dialogs>();
  if (!dialogs) return Async<R>::ready(std::unexpected(IpcError::runtime("the selected folder is unavailable")));
  // The picker answers on the window's thread; the command's own task only waits for it.
  return Async<R>([dialogs](Pools&, Async<R>::Completion done) mutable {
    auto finish = std::make_shared<Async<R>::Completion>(std::move(done));
    dialogs->pick_folder(Dialogs::FileChosen([finish](Dialogs::FileChoice choice) {
      if (!choice.chosen) return (*finish)(std::optional<std::string>());
      if (!choice.local) return (*finish)(std::unexpected(IpcError::runtime("the selected folder is unavailable")));
      (*finish)(std::optional(path_text(*choice.local)));
    }));
  });
}

void declare_teammate_workspace_commands(CommandTable& table) {
  table.add("teammate_workspace_pick_folder", &teammate_workspace_pick_folder, {})
      .owner(26)
      .doc(" Lets the member choose any folder for a desk to work in; null when the picker was closed.");
  table.add("teammate_workspace_dir", &teammate_workspace_dir, {"scope_id", "mushroom"})
      .owner(26)
      .doc(" The stable working folder of the desk `mushroom` in the workspace `scopeId`, created on first use.");
}

}  // namespace velmoria::commands::teammate_workspace
