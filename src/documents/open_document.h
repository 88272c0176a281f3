// Opening a document named by a grant and a relative path: the path checked, then walked one
// component at a time from the canonical root on open handles, never following a link and never
// opening a pipe, socket or device.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_fd.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

struct OpenedDocument {
  UniqueFd fd;
  UniqueFd parent;  // the folder that holds it
  std::string name;  // its name in that folder
  bool package = false;  // an iWork package folder
  std::string extension;
  std::filesystem::path relative;
};

bool is_supported_document_extension(std::string_view extension);
// The path rules and the supported extension; answers the extension.
Expected<std::string, IpcError> validate_document_relative_path(std::string_view relative);
// `listed`: an iWork package folder opens as the document (preview, open, reveal). The root is
// opened without following a link anywhere on its path: one there is a folder swapped since.
Expected<OpenedDocument, IpcError> open_document_beneath(const std::filesystem::path& canonical_root,
                                                         std::string_view relative, bool listed);
// The same beneath a folder already open, which stays open: many documents read under one folder
// are looked up from that handle, and a folder moved or swapped meanwhile is not followed.
Expected<OpenedDocument, IpcError> open_document_at(int folder_fd, std::string_view relative, bool listed);

}  // namespace velmoria::documents
