/*
 * Derives a folder name from a scope and a desk, creates that folder under the application data,
 * and answers its canonical path once it is known to lie inside the canonical root. No state is
 * kept; the same pair leads to the same name.
 */
#include "ship/teammate_workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/app_paths.h"
#include "core/text/sha256.h"
#include "ship/legible_slug.h"

namespace velmoria::ship {
namespace {

namespace fs = std::filesystem;

IpcError io(const std::error_code& ec) { return IpcError::io(IoError{"", ec.value()}); }

// Whole components, so "/a/bc" never counts as inside "/a/b".
bool strictly_inside(const fs::path& path, const fs::path& root) {
  // Both ranges are bounded, so a path shorter than the root is handled too. The root itself is
  // not inside: "/a/b" against "/a/b" leaves no component over.
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end() && path_at != path.end();
}

}  // namespace

std::string teammate_folder_name(std::string_view scope_id, std::string_view desk) {
  std::string material;
  material.reserve(scope_id.size() + 1 + desk.size());
  material.append(scope_id);
  // The NUL keeps pairs apart that would otherwise join alike, such as "ab" with "c" and "a" with
  // "bc".
  material.push_back('\0');
  material.append(desk);
  return legible_slug(desk) + "-" + text::sha256_hex(material).substr(0, 16);
}

Expected<fs::path, IpcError> ensure_workspace_dir(const fs::path& app_data, std::string_view scope_id,
                                                  std::string_view desk) {
  std::error_code ec;
  const fs::path parent = app_data / kTeammateWorkspacesFolder;
  create_private_folders(parent, ec);
  if (ec) return std::unexpected(io(ec));
  // canonical fails on a missing path, so the parent is created first.
  const fs::path root = fs::canonical(parent, ec);
  if (ec) return std::unexpected(io(ec));
  const fs::path wanted = root / teammate_folder_name(scope_id, desk);
  create_private_folders(wanted, ec);
  if (ec) return std::unexpected(io(ec));
  fs::path folder = fs::canonical(wanted, ec);
  if (ec) return std::unexpected(io(ec));
  if (!strictly_inside(folder, root))
    return std::unexpected(IpcError::shell(fmt::format("{} resolves outside {} \u2014 refusing to use it as a workspace",
                                                       folder.string(), root.string())));
  return folder;
}

}  // namespace velmoria::ship
