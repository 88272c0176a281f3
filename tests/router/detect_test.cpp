// Program detection: version extraction and comparison, the rows built from a probe double (with
// the version runs overlapping), and the machine probe on real files, programs and ports.
#include "router/detect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "core/unique_fd.h"
#include "support/temp_dir.h"

namespace velmoria::router {
namespace {

using namespace std::chrono_literals;

TEST(Versions, ExtractionAndComparison) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> extract{
      {"claude 2.1.3 (Claude Code)", "2.1.3"},
      {"codex-cli 0.147.0\n", "0.147.0"},
      {"release 1.2 build 7.8.9.10", "7.8.9"},
      {"v01.002.3", "01.002.3"},
      {"4294967296.1.1 then 1.2.3", "1.2.3"},
      {"1..2.3", std::nullopt},  // the whole run is one candidate, and its second piece is empty
      {"no digits here", std::nullopt},
      {"", std::nullopt},
      {"1.2", std::nullopt},
  };
  for (const auto& [output, version] : extract) EXPECT_EQ(extract_version(output), version) << output;

  const std::vector<std::tuple<std::string, std::string, std::optional<bool>>> compare{
      {"0.147.0", "0.147.0", true}, {"0.146.9", "0.147.0", false}, {"0.147.1", "0.147.0", true},
      {"1.0", "0.147.0", true},     {"0.147", "0.147.0", true},    {"0.147.0rc1", "0.147.0", true},
      {"x1.0.0", "0.147.0", std::nullopt}, {"", "0.147.0", std::nullopt},
      {"0.99999999999999999999999.0", "0.147.0", false},  // a piece past 64 bits counts as 0
  };
  for (const auto& [version, floor, at_least] : compare) EXPECT_EQ(version_at_least(version, floor), at_least) << version;
}

// Programs by name with their "--version" output; version runs meet at a barrier so the test
// proves they overlap (it fails by timing out the wait, not by hanging).
class FakeProbe final : public ProbeEnv {
 public:
  std::map<std::string, std::optional<std::string>> programs;  // name -> output
  std::map<std::uint16_t, bool> ports;
  std::size_t expect_concurrent = 0;
  bool all_met = false;

  std::optional<std::filesystem::path> which(std::string_view program) override {
    if (!programs.contains(std::string(program))) return std::nullopt;
    return std::filesystem::path("/opt/bin") / program;
  }
  std::optional<std::string> version_output(const std::filesystem::path& program) override {
    std::unique_lock lock(mutex_);
    if (++arrived_ >= expect_concurrent) {
      all_met = true;
      met_.notify_all();
    }
    met_.wait_for(lock, 5s, [&] { return all_met; });
    return programs.at(program.filename().string());
  }
  bool daemon_alive(std::uint16_t port) override { return ports.contains(port) && ports.at(port); }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  std::size_t arrived_ = 0;
};

TEST(Detection, RowsInKindOrderWithVersionsAskedTogether) {
  FakeProbe probe;
  probe.programs = {{"ollama", "ollama version is 0.5.7"},
                    {"codex", "codex-cli 0.146.9"},
                    {"claude", "2.1.3 (Claude Code)"},
                    {"lms", std::nullopt}};
  probe.ports = {{kOllamaPort, false}, {kLmStudioPort, true}};
  probe.expect_concurrent = 4;
  auto rows = detect_with(probe);
  EXPECT_TRUE(probe.all_met) << "the version runs did not overlap";
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(write_json(rows[0]).dump(),
            R"({"kind":"claude","binary":"claude","path":"/opt/bin/claude","version":"2.1.3","daemon_running":null,)"
            R"("version_supported":null,"minimum_version":null})");
  EXPECT_EQ(write_json(rows[1]).dump(),
            R"({"kind":"codex","binary":"codex","path":"/opt/bin/codex","version":"0.146.9","daemon_running":null,)"
            R"("version_supported":false,"minimum_version":"0.147.0"})");
  EXPECT_EQ(rows[2].kind, CliKind::Ollama);
  EXPECT_EQ(rows[2].daemon_running, false);
  EXPECT_EQ(rows[2].version, "0.5.7");
  EXPECT_EQ(rows[3].kind, CliKind::LmStudio);
  EXPECT_EQ(rows[3].binary, "lms");
  EXPECT_EQ(rows[3].daemon_running, true);
  EXPECT_FALSE(rows[3].version.has_value());

  FakeProbe silent_codex;
  silent_codex.programs = {{"codex", std::nullopt}};
  silent_codex.expect_concurrent = 1;
  auto codex = detect_with(silent_codex);
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_FALSE(codex[0].version.has_value());
  EXPECT_FALSE(codex[0].version_supported.has_value());
  EXPECT_EQ(codex[0].minimum_version, "0.147.0");

  FakeProbe nothing;
  EXPECT_TRUE(detect_with(nothing).empty());
  probe.all_met = false;
  EXPECT_EQ(detect_present_with({CliKind::LmStudio, CliKind::Gemini, CliKind::Claude}, probe),
            (std::vector<CliPresence>{{"lms", CliKind::LmStudio}, {"claude", CliKind::Claude}}));
}

void write_program(const std::filesystem::path& file, const std::string& script, bool executable = true) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
  std::filesystem::permissions(file, executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
}

TEST(MachineProbe, WhichFindsTheFirstExecutableOnThePath) {
  testing::TempDir dir("which");
  write_program(dir / "a" / "claude", "echo no", false);
  write_program(dir / "b" / "claude", "echo 1.2.3");
  std::filesystem::create_directories(dir / "c");
  std::filesystem::create_symlink(dir / "b" / "claude", dir / "c" / "codex");
  DefaultProbeEnv env((dir / "missing").string() + "::" + (dir / "a").string() + ":" + (dir / "b").string() + ":" +
                      (dir / "c").string());
  EXPECT_EQ(env.which("claude"), dir / "b" / "claude");
  EXPECT_EQ(env.which("codex"), dir / "c" / "codex");  // a link to an executable counts, unresolved
  EXPECT_EQ(env.which("gemini"), std::nullopt);
  EXPECT_EQ(DefaultProbeEnv("").which("sh"), std::nullopt);
}

TEST(MachineProbe, VersionOutputOnlyFromACleanExitWithText) {
  testing::TempDir dir("version");
  write_program(dir / "good", "echo 'codex-cli 0.147.0'");
  write_program(dir / "failing", "echo 'codex-cli 0.147.0'; exit 1");
  write_program(dir / "stderr-only", "echo 'codex-cli 0.147.0' >&2");
  write_program(dir / "blank", "echo '   '");
  write_program(dir / "hanging", "exec sleep 30");
  DefaultProbeEnv env("");
  EXPECT_EQ(env.version_output(dir / "good"), "codex-cli 0.147.0\n");
  EXPECT_EQ(env.version_output(dir / "failing"), std::nullopt);
  EXPECT_EQ(env.version_output(dir / "stderr-only"), std::nullopt);
  EXPECT_EQ(env.version_output(dir / "blank"), std::nullopt);
  EXPECT_EQ(env.version_output(dir / "absent"), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(env.version_output(dir / "hanging"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A listening socket on a free loopback port of one family.
std::pair<UniqueFd, std::uint16_t> listener(int family) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    int only = 1;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                               : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return {std::move(fd), port};
}

TEST(MachineProbe, DaemonAliveOnEitherLoopback) {
  DefaultProbeEnv env("");
  auto [v4, v4_port] = listener(AF_INET);
  EXPECT_TRUE(env.daemon_alive(v4_port));
  auto [v6, v6_port] = listener(AF_INET6);
  EXPECT_TRUE(env.daemon_alive(v6_port));
  const std::uint16_t closed = v4_port;
  v4.reset();
  EXPECT_FALSE(env.daemon_alive(closed));
}

}  // namespace
}  // namespace velmoria::router
