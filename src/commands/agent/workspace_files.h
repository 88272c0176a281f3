// The composer's mention menu: the file names of the folder an agent desk works in, either its own
// teammate workspace or a folder of the member's that an agent folder grant covers. Names only; no
// file is opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "documents/path_text.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"
#include "schema/schema_type.h"

namespace velmoria::commands {

// Tagged, so that a folder whose listing was refused is never read as an empty folder.
struct WorkspaceFilesReply {
  enum class Kind : std::uint8_t { Listed, FolderNotHeld };
  Kind kind = Kind::Listed;
  std::vector<std::string> files;  // Listed only

  static WorkspaceFilesReply listed(std::vector<std::string> files) { return {Kind::Listed, std::move(files)}; }
  static WorkspaceFilesReply folder_not_held() { return {Kind::FolderNotHeld, {}}; }
  bool operator==(const WorkspaceFilesReply&) const = default;
};

// The member folder's text is checked with documents::folder_path_refusal.
inline constexpr std::size_t kMemberFolderMaxBytes = documents::kFolderPathMaxBytes;

// The text as the audit row keeps it: its first 4,096 characters when it is longer than 4,096 bytes.
std::string audit_requested_text(std::string_view folder);

Async<Expected<WorkspaceFilesReply, IpcError>> workspace_files(std::string scope_id, std::string mushroom,
                                                               std::optional<std::string> member_folder,
                                                               AppHandle& app);

void declare_workspace_files_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {

template <>
struct JsonCodec<commands::WorkspaceFilesReply> {
  static JsonResult<commands::WorkspaceFilesReply> read(const Json& j);
  static Json write(const commands::WorkspaceFilesReply& v);
};

}  // namespace velmoria

namespace velmoria::schema {

template <>
struct SchemaType<commands::WorkspaceFilesReply> {
  static TypeDescription describe(TypeRegistry& registry);
};

}  // namespace velmoria::schema
