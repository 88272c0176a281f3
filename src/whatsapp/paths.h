// Where the WhatsApp connection keeps what it owns: one folder of the application data folder with
// the downloaded release, the bridge's working folder (message store, backups, port file), its media
// and the saved record. Pure path arithmetic: nothing here creates or checks a folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmoria::whatsapp {

// The pinned release of the bridge program and the tools package; it also names the bin folder.
inline constexpr std::string_view kReleaseVersion = "0.6.0";

struct Paths {
  std::filesystem::path root;   // <app data>/whatsapp: state.json, the tools server's working folder
  std::filesystem::path bin;    // root/bin/0.6.0: the release assets
  std::filesystem::path store;  // root/store: the bridge's working folder
  std::filesystem::path media;  // root/media: the bridge's media files

  static Paths under(const std::filesystem::path& app_data);

  std::filesystem::path state_file() const { return root / "state.json"; }
  // Where the bridge announces the port it listens on.
  std::filesystem::path port_file() const { return store / "bridge.port"; }
};

// A path as the text handed to the bridge and the tools server (invalid UTF-8 replaced).
std::string path_text(const std::filesystem::path& path);

}  // namespace velmoria::whatsapp
