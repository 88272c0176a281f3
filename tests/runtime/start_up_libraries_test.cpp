// What the driver loads for a one-line script: neither libcurl, nor the voice stack, nor the
// keyring's libsecret and GLib, which are loaded when a request, a dictation or a keyring call
// first needs them, and which with their own dependencies were most of a short script's time; nor
// OpenSSL, SQLite, libzip, libdw, PCRE2, libqrencode and Brotli, bound on their first call. The
// dynamic loader's own account (LD_DEBUG=files) names every file it opens, at start-up or later; a
// command that does reach for them shows they are seen.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/child_process.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

struct Run {
  std::set<std::string> files;  // base names
  std::string answers;          // the driver's standard output
};

// The files the loader opened during one run of `script` through the driver, in an English locale
// (the recogniser's model is English only, and it is asked for in no other).
Run run_script(const std::string& script, std::initializer_list<std::string> extra = {}) {
  testing::TempDir home("velmoria-start-up-libraries");
  ChildOptions options;
  options.stdin_bytes = script;
  options.timeout = std::chrono::seconds(60);
  options.head_bytes = 4 << 20;
  options.env = testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9", "LD_DEBUG=files",
                                                                "LC_ALL=C.UTF-8"});
  options.env->insert(options.env->end(), extra);
  auto result = run_child({VELMORIA_HEADLESS_PATH}, options);
  EXPECT_TRUE(result && result->succeeded()) << (result ? result->stderr_text : result.error().display());
  Run out;
  if (!result) return out;
  out.answers = result->stdout_text;
  EXPECT_EQ(result->stderr_dropped, 0u);
  std::istringstream lines(result->stderr_text);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("file=");
    if (at == std::string::npos) continue;
    const std::string name = line.substr(at + 5, line.find_first_of(" \t;", at + 5) - (at + 5));
    out.files.insert(name.substr(name.rfind('/') + 1));
  }
  return out;
}

bool any_starts_with(const std::set<std::string>& files, std::string_view prefix) {
  for (const auto& f : files)
    if (f.starts_with(prefix)) return true;
  return false;
}

TEST(StartUpLibraries, AOneLineScriptLoadsNeitherTheNetworkNorTheVoiceNorTheKeyringLibraries) {
  const auto files = run_script(R"({"id":"1","cmd":"peek_pending_deep_link_nav"})" "\n").files;
  ASSERT_TRUE(any_starts_with(files, "libc.so")) << "the loader's account was not read";
  for (std::string_view library : {"libcurl", "libpocketsphinx", "libsphinxbase", "libpulse", "libvelmoria-speech-engine",
                                   "libgnutls", "libldap", "libssh2", "liblapack", "libsecret", "libgio", "libgobject",
                                   "libglib", "libgmodule", "libgcrypt", "libselinux", "libblkid", "libmount",
                                   "libcrypto", "libsqlite3", "libzip", "libdw", "libelf", "liblzma", "libbz2",
                                   "libpcre2", "libqrencode", "libbrotli"})
    EXPECT_FALSE(any_starts_with(files, library)) << library;
}

// The audit check reads its key from the keyring. On a bus that leads nowhere the keyring cannot
// be reached, which the check of a new install's log takes as no key kept: it passes.
TEST(StartUpLibraries, AKeyringReadLoadsLibsecretAndGLib) {
  const auto run = run_script(R"({"id":"1","cmd":"audit_verify_chain"})" "\n",
                              {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmoria-test-bus"});
  // The log it checks is a SQLite file, opened on this first call.
  for (std::string_view library : {"libsecret-1.so", "libgio-2.0.so", "libgobject-2.0.so", "libglib-2.0.so", "libsqlite3.so"})
    EXPECT_TRUE(any_starts_with(run.files, library)) << library;
  EXPECT_FALSE(any_starts_with(run.files, "libcurl")) << "a keyring read needs no network";
  EXPECT_EQ(run.answers, "{\"id\":\"1\",\"ok\":true}\n");
}

TEST(StartUpLibraries, ADictationVerdictLoadsTheVoiceEngine) {
  const auto files = run_script(R"({"id":"1","cmd":"voice_availability"})" "\n").files;
  EXPECT_TRUE(any_starts_with(files, "libvelmoria-speech-engine"));
  EXPECT_TRUE(any_starts_with(files, "libpocketsphinx"));
}

}  // namespace
}  // namespace velmoria
