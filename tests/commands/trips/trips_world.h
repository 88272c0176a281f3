// Granted folders on disk for the travel desk's writers and readers, without the application: each
// brain's roots are temporary folders handed out by a stub source.
#pragma once

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "commands/trips/folders.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::trips::testing {

struct TripsWorld {
  velmoria::testing::TempDir dir{"velmoria-trips"};
  std::map<std::string, ScopeFolderRoots, std::less<>> scopes;

  // A brain with `roots` granted folders named after it ("<scope>-0", ...).
  void add_scope(const std::string& id, const std::string& name, int roots = 1) {
    ScopeFolderRoots scope{id, name, {}};
    for (int i = 0; i < roots; ++i) {
      auto folder = dir.path() / (id + "-" + std::to_string(i));
      std::filesystem::create_directories(folder);
      // Pinned as the grant check pins it: a folder put at the path later is another folder.
      UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      scope.roots.push_back({id + std::to_string(i), "Folder " + id + "-" + std::to_string(i),
                             std::filesystem::canonical(folder), documents::pin_of(opened.get())});
    }
    scopes[id] = std::move(scope);
  }

  std::filesystem::path root(const std::string& id, int i = 0) const { return scopes.at(id).roots.at(i).root; }
  const documents::ActiveRoot& active(const std::string& id, int i = 0) const { return scopes.at(id).roots.at(i); }

  ScopeRootsSource source() const {
    return [this](std::string_view id) -> Expected<ScopeFolderRoots, IpcError> {
      auto it = scopes.find(id);
      if (it == scopes.end()) return std::unexpected(IpcError::runtime("invalid scope id"));
      return it->second;
    };
  }

  static void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
};

inline const std::string kTravel = "\xF0\x9F\xA7\xB3 Travel";

}  // namespace velmoria::trips::testing
