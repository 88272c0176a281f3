// What the driver loads for a one-line script: neither libcurl nor the voice stack, which are
// loaded when a request or a dictation first needs them, and which with their own dependencies
// were most of a short script's time. The dynamic loader's own account (LD_DEBUG=files) names every
// file it opens, at start-up or later; a command that does reach for them shows they are seen.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/child_process.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// The base names of the files the loader opened during one run of `script` through the driver, in
// an English locale (the recogniser's model is English only, and it is asked for in no other).
std::set<std::string> files_loaded_by(const std::string& script) {
  testing::TempDir home("velmoria-start-up-libraries");
  ChildOptions options;
  options.stdin_bytes = script;
  options.timeout = std::chrono::seconds(60);
  options.head_bytes = 4 << 20;
  options.env = testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9", "LD_DEBUG=files",
                                                                "LC_ALL=C.UTF-8"});
  auto result = run_child({VELMORIA_HEADLESS_PATH}, options);
  EXPECT_TRUE(result && result->succeeded()) << (result ? result->stderr_text : result.error().display());
  std::set<std::string> out;
  if (!result) return out;
  EXPECT_EQ(result->stderr_dropped, 0u);
  std::istringstream lines(result->stderr_text);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("file=");
    if (at == std::string::npos) continue;
    const std::string name = line.substr(at + 5, line.find_first_of(" \t;", at + 5) - (at + 5));
    out.insert(name.substr(name.rfind('/') + 1));
  }
  return out;
}

bool any_starts_with(const std::set<std::string>& files, std::string_view prefix) {
  for (const auto& f : files)
    if (f.starts_with(prefix)) return true;
  return false;
}

TEST(StartUpLibraries, AOneLineScriptLoadsNeitherTheNetworkNorTheVoiceLibraries) {
  const auto files = files_loaded_by(R"({"id":"1","cmd":"peek_pending_deep_link_nav"})" "\n");
  ASSERT_TRUE(any_starts_with(files, "libc.so")) << "the loader's account was not read";
  for (std::string_view library : {"libcurl", "libpocketsphinx", "libsphinxbase", "libpulse", "libvelmoria-speech-engine",
                                   "libgnutls", "libldap", "libssh2", "liblapack"})
    EXPECT_FALSE(any_starts_with(files, library)) << library;
}

TEST(StartUpLibraries, ADictationVerdictLoadsTheVoiceEngine) {
  const auto files = files_loaded_by(R"({"id":"1","cmd":"voice_availability"})" "\n");
  EXPECT_TRUE(any_starts_with(files, "libvelmoria-speech-engine"));
  EXPECT_TRUE(any_starts_with(files, "libpocketsphinx"));
}

}  // namespace
}  // namespace velmoria
