// The capture probe against sound servers that cannot be recorded from: a socket no one made, one
// whose server is gone, and a listener that never answers. Each answers an error within its
// limit, and the session's verdict says dictation is not available here, before any tap.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "commands/voice/voice_session.h"
#include "platform/pulse_source_probe.h"
#include "support/speech_doubles.h"
#include "support/temp_dir.h"

namespace velmoria::platform::speech {
namespace {

// The variables the sound client reads, pointed into the test's folder for the test's length.
class SoundServerAt {
 public:
  SoundServerAt(const velmoria::testing::TempDir& home, const std::filesystem::path& socket) {
    for (const char* name : {"PULSE_SERVER", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      const char* was = std::getenv(name);
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  }
  ~SoundServerAt() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  SoundServerAt(const SoundServerAt&) = delete;
  SoundServerAt& operator=(const SoundServerAt&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A unix socket bound at `path`; listening when asked, else closed at once so its file is left
// with no one behind it.
class BoundSocket {
 public:
  BoundSocket(const std::filesystem::path& path, bool listening) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
             (!listening || ::listen(fd_, 4) == 0);
    if (!listening) close();
  }
  ~BoundSocket() { close(); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool bound_ = false;
};

enum class Server { Absent, Gone, Silent };

TEST(CaptureProbe, AServerThatCannotBeRecordedFromIsRefusedInTime) {
  struct Case {
    std::string name;
    Server server;
    std::chrono::milliseconds limit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no socket", Server::Absent, kSourceProbeLimit, "Connection refused"},
      {"a socket with no server behind it", Server::Gone, kSourceProbeLimit, "Connection refused"},
      {"a listener that never answers", Server::Silent, std::chrono::milliseconds(300),
       "the sound server did not answer in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmoria::testing::TempDir home;
    const auto socket = home / "pulse.sock";
    std::optional<BoundSocket> bound;
    if (c.server != Server::Absent) {
      bound.emplace(socket, c.server == Server::Silent);
      ASSERT_TRUE(bound->bound());
    }
    const SoundServerAt at(home, socket);
    const auto before = std::chrono::steady_clock::now();
    auto probed = c.limit == kSourceProbeLimit ? pulse_input()->probe() : probe_default_source(c.limit);
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error(), c.error);
    EXPECT_LT(took, c.limit + std::chrono::milliseconds(1000));
    // A probe starts no server of its own in the member's place.
    EXPECT_FALSE(c.server == Server::Absent && std::filesystem::exists(socket));
  }
}

TEST(CaptureProbe, WithoutASoundServerTheVerdictIsThatDictationIsNotHere) {
  velmoria::testing::TempDir home;
  const auto socket = home / "pulse.sock";
  const BoundSocket gone(socket, false);
  ASSERT_TRUE(gone.bound());
  const SoundServerAt at(home, socket);
  auto counts = std::make_shared<velmoria::testing::SpeechCounts>();
  commands::voice::VoiceSession session(commands::voice::VoicePlatform{
      std::make_shared<velmoria::testing::ScriptedRecognizer>(counts), std::shared_ptr<AudioInput>(pulse_input()),
      [] { return true; }});
  const auto verdict = session.availability();
  EXPECT_FALSE(verdict.available);
  EXPECT_FALSE(verdict.needs_permission);
  EXPECT_EQ(verdict.reason, commands::voice::VoiceUnavailableReason::PlatformUnsupported);
}

}  // namespace
}  // namespace velmoria::platform::speech
