/*
 * Finds the application log and shows its folder in the file manager. Both commands ask the
 * process-wide log where it lives, and a machine without a data folder gives null for the path but
 * an error for the reveal.
 */
#include "commands/app/app_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/opener.h"
#include "telemetry/app_log.h"

namespace velmoria::commands {

std::optional<std::string> app_log_path() {
  auto file = telemetry::process_app_log()->file();
  if (!file) return std::nullopt;
  return file->string();
}

// The opener is looked up before the work moves to a blocking worker, which then holds only the
// pointer.
Async<Expected<std::monostate, IpcError>> app_log_reveal(AppHandle& app) {
  Opener* opener = app.state<Opener>();
  if (!opener) fatal("state() called before manage() for Opener");
  return run_blocking("app log reveal", [opener]() -> Expected<std::monostate, IpcError> {
    auto dir = telemetry::process_app_log()->dir();
    if (!dir) return std::unexpected(IpcError::runtime("this machine has no app data folder"));
    // Must come before the open, because O_CREAT makes a missing file but not a missing folder.
    auto created = telemetry::create_log_dir(*dir);
    if (!created) return std::unexpected(IpcError::io(created.error()));
    // The file manager can only show a file that exists.
    const auto file = *dir / "app.log";
    // Without O_TRUNC or O_EXCL, an existing log keeps its content and is simply opened and
    // closed; 0600 applies only to a new file.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(IpcError::io(IoError::from_errno("open " + file.string())));
    ::close(fd);
    auto shown = opener->reveal_folder(dir->string());
    if (!shown) return std::unexpected(IpcError::runtime("could not reveal the log file: " + shown.error()));
    return std::monostate{};
  });
}

void declare_app_log_commands(CommandTable& table) {
  table.add("app_log_reveal", &app_log_reveal)
      .owner(3)
      .doc(" Shows the folder of the application log in the file manager, creating the file first when\n"
           " nothing has been logged yet. It takes no path, so only this file can be revealed.");
  table.add("app_log_path", &app_log_path)
      .owner(3)
      .doc(" The path of the application log file, for the About settings; null when this machine has no\n"
           " application data folder.");
}

}  // namespace velmoria::commands
