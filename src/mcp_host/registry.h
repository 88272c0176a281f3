// The member's stored tool servers: `mcp-servers.json` in the application data folder, the records
// the management commands exchange with the interface, and the process-wide lock every change to
// the stored servers takes. Secret values never reach this file: rows carry only their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "mcp_host/session.h"

namespace velmoria::mcp_host {

enum class McpTransportKind { Stdio, SuperhumanDocs };

}  // namespace velmoria::mcp_host

namespace velmoria {
template <>
struct EnumTraits<mcp_host::McpTransportKind> {
  static constexpr std::string_view name = "McpTransportKind";
  static constexpr std::string_view docs = " How a stored tool server is reached.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<mcp_host::McpTransportKind>{mcp_host::McpTransportKind::Stdio, "stdio"},
      EnumVariant<mcp_host::McpTransportKind>{mcp_host::McpTransportKind::SuperhumanDocs, "superhuman_docs"}};
};
}  // namespace velmoria

namespace velmoria::mcp_host {

// One stored server (a row of `servers`).
struct StoredMcpConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::vector<std::string> env_keys;  // sorted by bytes, no repeats
  McpTransportKind transport = McpTransportKind::Stdio;
  std::optional<std::string> endpoint;
  std::optional<std::string> tenant_id;
  std::optional<std::string> catalog_id;
  bool operator==(const StoredMcpConfig&) const = default;
};

struct RegistryFile {
  std::uint32_t version = 1;
  std::vector<StoredMcpConfig> servers;
  bool operator==(const RegistryFile&) const = default;
};

struct RegistryError {
  enum class Kind { Filesystem, Malformed, NoFolder };
  Kind kind = Kind::Filesystem;
  std::string detail;  // the file-system error's or the reader's text
  bool sentence = false;  // `detail` is the member's sentence for the file error (io_sentence)
  std::string display() const;
  IpcError to_ipc() const { return sentence ? IpcError::sentence(IpcError::Kind::Mcp, display()) : IpcError::mcp(display()); }
};

// A tool server's configuration as the interface or the import supplies it. `env` values are
// secrets: they never reach disk or any answer.
struct McpConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::map<std::string, std::string> env;
  std::optional<std::string> catalog_id;
  bool operator==(const McpConfig&) const = default;
  VELMORIA_RECORD(McpConfig, "")
  static constexpr auto fields() {
    return std::tuple{
        field("name", &McpConfig::name, " The server's name, the key of the registry."),
        field("command", &McpConfig::command, " The program to start."),
        defaulted_field("args", &McpConfig::args, " Its arguments."),
        defaulted_field("cwd", &McpConfig::cwd,
                        " The working directory of the server process; absent or null keeps the one the application\n"
                        " inherited. It is handed to the process spawner as it is, never to a shell."),
        defaulted_field("env", &McpConfig::env,
                        " Environment variables for the spawned server. Values go to the keychain and are read back\n"
                        " for each spawn; only their names are stored or returned."),
        defaulted_field("catalog_id", &McpConfig::catalog_id,
                        " The id of the tool catalogue entry this configuration was built from, carried forward on\n"
                        " every edit, import or restart of the row; null for a hand-added server. Not a secret.")};
  }
};

}  // namespace velmoria::mcp_host

namespace velmoria {
// The interface may leave out `args`, `cwd`, `env` and `catalog_id` (empty or none); unknown keys
// are ignored. Written like any record.
template <>
struct JsonCodec<mcp_host::McpConfig> {
  static JsonResult<mcp_host::McpConfig> read(const Json& j);
  static Json write(const mcp_host::McpConfig& value);
};
}  // namespace velmoria

namespace velmoria::mcp_host {

struct McpServerEntry {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  McpTransportKind transport = McpTransportKind::Stdio;
  std::optional<std::string> endpoint;
  std::optional<std::string> tenant_id;
  std::vector<std::string> env_keys;
  bool connected = false;
  std::vector<McpToolInfo> tools;
  std::optional<std::string> error;
  std::optional<std::string> catalog_id;
  VELMORIA_RECORD(McpServerEntry, " One stored tool server joined with its live state.")
  static constexpr auto fields() {
    using E = McpServerEntry;
    return std::tuple{field("name", &E::name), field("command", &E::command), field("args", &E::args),
                      field("cwd", &E::cwd), field("transport", &E::transport), field("endpoint", &E::endpoint),
                      field("tenant_id", &E::tenant_id),
                      field("env_keys", &E::env_keys, " Names of the keychain-held variables; never values."),
                      field("connected", &E::connected, " A live session of this name runs."),
                      field("tools", &E::tools),
                      field("error", &E::error, " Why the last start of this server failed while it is stopped: the start this command\n attempted, or in a list the last one since launch; null while it runs."),
                      field("catalog_id", &E::catalog_id)};
  }
};

// Serialises every change to the stored servers and to the set of running stored servers. Taken
// before the host's own lock, never inside it.
std::mutex& mutation_lock();

// The registry in one folder. The process's registry is `mcp_registry()`, pinned to the
// application data folder by the setup hook.
class Registry {
 public:
  explicit Registry(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "mcp-servers.json"; }

  Expected<RegistryFile, RegistryError> load() const;
  Expected<void, RegistryError> save(const RegistryFile& file) const;
  // Rows sorted by name (byte order, stable).
  Expected<std::vector<StoredMcpConfig>, RegistryError> read() const;
  // The first row of exactly this name.
  Expected<std::optional<StoredMcpConfig>, RegistryError> get(std::string_view name) const;
  // Replaces the first row of the same name in place, or appends.
  Expected<void, RegistryError> upsert(const StoredMcpConfig& row) const;
  // Drops every row of exactly this name; writes the file also when none matched.
  Expected<void, RegistryError> remove(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

// Records the application data folder (the setup hook, once per back end).
void pin_registry_dir(const std::filesystem::path& folder);
// The pinned folder, else the application data folder of the process context.
Expected<std::filesystem::path, RegistryError> resolved_dir();
Expected<Registry, RegistryError> mcp_registry();

// The file's text form and its strict reader (exposed for the fuzz target and tests).
std::string registry_to_text(const RegistryFile& file);
Expected<RegistryFile, RegistryError> registry_from_text(std::string_view text);

// Parses JSON, refusing a key given twice in one object, except in objects nested exactly
// `repeat_ok_depth` objects deep (0 is the top object), where the last value wins.
Expected<Json, std::string> parse_json_unique_keys(std::string_view text, int repeat_ok_depth = -1);

}  // namespace velmoria::mcp_host

