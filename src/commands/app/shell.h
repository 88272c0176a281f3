// The three file and shell commands the surface keeps but does not serve: their arguments are read
// like any command's, then they answer "not implemented". Nothing touches the disk or runs.
#pragma once

#include <string>
#include <vector>

#include "core/record.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct ShellStubOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t status = 0;
  VELMORIA_RECORD(ShellStubOutput, "")
  static constexpr auto fields() {
    return std::tuple{field("stdout", &ShellStubOutput::stdout_text), field("stderr", &ShellStubOutput::stderr_text),
                      field("status", &ShellStubOutput::status)};
  }
};

Expected<std::string, IpcError> read_file(std::string path);
Expected<std::monostate, IpcError> write_file(std::string path, std::string contents);
Expected<ShellStubOutput, IpcError> shell_exec(std::string cmd, std::vector<std::string> args);

void declare_shell_commands(CommandTable& table);

}  // namespace velmoria::commands
