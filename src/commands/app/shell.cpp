/*
 * Registers three commands whose handlers ignore their arguments and answer a not-implemented
 * error naming the operation.
 */
#include "commands/app/shell.h"

namespace velmoria::commands {

Expected<std::string, IpcError> read_file(std::string) {
  return std::unexpected(IpcError::not_implemented("fs::read_file"));
}

Expected<std::monostate, IpcError> write_file(std::string, std::string) {
  return std::unexpected(IpcError::not_implemented("fs::write_file"));
}

// The parameters stay in the signature, though unnamed, because the declaration below lists an
// argument name for each; change both together.
Expected<ShellStubOutput, IpcError> shell_exec(std::string, std::vector<std::string>) {
  return std::unexpected(IpcError::not_implemented("shell::shell_exec"));
}

void declare_shell_commands(CommandTable& table) {
  table.add("read_file", &read_file, {"path"}).inline_run().owner(1);
  table.add("write_file", &write_file, {"path", "contents"}).inline_run().owner(1);
  table.add("shell_exec", &shell_exec, {"cmd", "args"}).inline_run().owner(1);
}

}  // namespace velmoria::commands
