/*
 * Checks how the downloads folder is chosen, in two layers. The first test hands text straight to
 * the parser with a made-up home, so it touches no disk. The second writes real files under a
 * temporary home and asks through a Context. Its steps share that home: a file written for one
 * expectation stays for the next, so their order matters.
 */
#include "core/downloads/downloads_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // caller reads it. Opening truncates, so a second write to the same path replaces the first.
  std::ofstream(file, std::ios::binary) << text;
}

TEST(DownloadsFolder, ReadsTheLineXdgUserDirsWrites) {
  const fs::path home = "/home/ana";
  struct Case {
    const char* text;
    const char* folder;  // "" for none named
  };
  for (const Case& c : std::initializer_list<Case>{
           {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ana/Downloads"},
           {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n",
            "/home/ana/Descargas"},
           {"XDG_DOWNLOAD_DIR=\"/mnt/data/incoming\"", "/mnt/data/incoming"},
           {"  XDG_DOWNLOAD_DIR=\"$HOME/My Files/Down\\\"loads\"  \r\n", "/home/ana/My Files/Down\"loads"},
           {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/ana/b"},
           {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/ana"},
           // Not lines xdg-user-dirs writes: left out.
           {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", ""},
           {"XDG_DOWNLOAD_DIR=\"Downloads\"\n", ""},
           {"XDG_DOWNLOAD_DIR=\"~/Downloads\"\n", ""},
           {"# XDG_DOWNLOAD_DIR=\"$HOME/old\"\n", ""},
           {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", ""},
           {"XDG_DOWNLOAD_DIR=\"$HOME/x\"y\"\n", ""},
           {"", ""},
       }) {
    // A folder of "" becomes an empty path, so those cases expect the parser to return an empty
    // path.
    EXPECT_EQ(download_dir_in_user_dirs(c.text, home), fs::path(c.folder)) << c.text;
  }
}

TEST(DownloadsFolder, TakesTheEnvironmentThenTheUserDirsFileThenTheHomesDownloads) {
  testing::TempDir home("velmoria-home");
  auto context_with = [&](std::initializer_list<std::pair<const std::string, std::string>> vars) {
    auto env = std::make_shared<MapEnvironment>(vars);
    // Set after `vars`, so the temporary home wins over any HOME a case might pass.
    env->set("HOME", home.path().string());
    return Context(env, std::make_shared<FakeClock>());
  };
  EXPECT_EQ(downloads_folder(context_with({})), home / "Downloads");
  write_text(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
  EXPECT_EQ(downloads_folder(context_with({})), home / "Descargas");
  // The file still names Descargas here, so this shows the variable outranking it.
  EXPECT_EQ(downloads_folder(context_with({{"XDG_DOWNLOAD_DIR", "/srv/in"}})), fs::path("/srv/in"));
  // A relative value in the environment is not a folder anyone named.
  EXPECT_EQ(downloads_folder(context_with({{"XDG_DOWNLOAD_DIR", "in"}})), home / "Descargas");
  write_text(home / "cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Bajadas\"\n");
  // .config/user-dirs.dirs still says Descargas; getting Bajadas shows that XDG_CONFIG_HOME
  // replaces that folder in the lookup.
  EXPECT_EQ(downloads_folder(context_with({{"XDG_CONFIG_HOME", (home / "cfg").string()}})), home / "Bajadas");
  // The home folder itself is how the desktop turns the folder off.
  write_text(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  EXPECT_EQ(downloads_folder(context_with({})), home / "Downloads");

  auto no_home = std::make_shared<MapEnvironment>();
  // With no HOME and no variable there is nothing to build on, and the answer is an empty path.
  EXPECT_EQ(downloads_folder(Context(no_home, std::make_shared<FakeClock>())), fs::path());
}

}  // namespace
}  // namespace velmoria
