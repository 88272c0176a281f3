// Program detection: the rules on a substitute machine, then the real probes on the stand-in
// programs (found on PATH, --version in parallel, a hang cut at the limit).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "core/unique_fd.h"
#include "reliability/hang_watchdog.h"
#include "router/detect.h"
#include "standins/clis/cli_standins.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::router {
namespace {

using testing::TempDir;

// A machine made of maps: which programs exist, what each prints, which ports listen.
class FakeProbeEnv final : public ProbeEnv {
 public:
  // The transparent std::less<> lets which() look up a string_view directly. A name missing from
  // this map is a program that is not installed.
  std::map<std::string, std::string, std::less<>> programs;  // name -> path
  // A path that is missing here and a path mapped to nullopt give the same answer, so a test can
  // install a program without deciding what it prints.
  std::map<std::string, std::optional<std::string>> outputs;  // path -> --version output
  std::set<std::uint16_t> listening;

  std::optional<std::string> which(std::string_view name) const override {
    auto it = programs.find(name);
    if (it == programs.end()) return std::nullopt;
    return it->second;
  }
  // Detection runs its version probes in parallel, so this can be entered from several threads at
  // once. The lock protects the push into started. The path is recorded before the lookup, so a
  // run that yields no output still counts as a run.
  std::optional<std::string> version_output(const std::string& path) const override {
    std::lock_guard lock(mutex_);
    started.push_back(path);
    auto it = outputs.find(path);
    return it == outputs.end() ? std::nullopt : it->second;
  }
  bool daemon_alive(std::uint16_t port) const override { return listening.contains(port); }

  // Both members are mutable because the probe interface is const, yet a call has to leave a
  // trace.
  mutable std::mutex mutex_;
  // With parallel probes the order of these entries is not fixed, so tests compare their number or
  // emptiness and not their sequence.
  mutable std::vector<std::string> started;
};

TEST(VersionText, ExtractsTheFirstThreePartVersion) {
  struct Case {
    std::string output;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"claude 2.1.3 (Claude Code)\n", "2.1.3"},
      {"codex-cli 0.147.0", "0.147.0"},
      {"release 1.2 build 7.8.9.10", "7.8.9"},
      {"v007.01.2", "007.01.2"},                        // as written, leading zeros kept
      {"99999999999.1.1 then 1.2.3", "1.2.3"},          // a piece past 32 bits: look further
      {"1..2.3", std::nullopt},
      {"version 1.2", std::nullopt},
      {"", std::nullopt},
      {"ollama version is 0.12.6", "0.12.6"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_version(c.output), c.version) << c.output;
}

TEST(VersionText, ComparesPositionByPosition) {
  struct Case {
    std::string version, floor;
    // Three answers are possible: nullopt means the version could not be compared at all, which
    // must stay distinct from false, meaning below the floor.
    std::optional<bool> at_least;
  };
  // Pieces compare as numbers: 0.99.100 is below 0.147.0 because 99 < 147, although "99" sorts
  // after "147" as text. A missing third piece does not put 0.147 below 0.147.0, and 1.0.0-beta is
  // already decided by its leading 1.
  const std::vector<Case> cases = {
      {"0.146.9", "0.147.0", false}, {"0.147.0", "0.147.0", true}, {"0.147", "0.147.0", true},
      {"0.147.0.1", "0.147.0", true}, {"1.0.0-beta", "0.147.0", true}, {"0.99.100", "0.147.0", false},
      {"beta", "0.147.0", std::nullopt}, {"", "0.147.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version_at_least(c.version, c.floor), c.at_least) << c.version;
}

struct DetectCase {
  std::string name;
  // A program left out is not installed, while one mapped to nullopt is installed but gives no
  // version output. The first must produce no row, the second a row with an empty version.
  std::map<std::string, std::optional<std::string>> installed;  // program -> --version output
  std::set<std::uint16_t> listening;
  std::vector<DetectedCli> expected;
};

// Builds an expected row. Fields left at nullopt mean "does not apply" or "unknown", so a kind
// without a server has no daemon state, and a Codex without a version has no support verdict.
DetectedCli row(CliKind kind, std::optional<std::string> version, std::optional<bool> daemon = std::nullopt,
                std::optional<bool> supported = std::nullopt) {
  DetectedCli r;
  r.kind = kind;
  r.binary = std::string(program_name(kind));
  // This folder must match the one the DetectAll loop registers programs under, since rows are
  // compared whole.
  r.path = "/bin-of-test/" + r.binary;
  r.version = std::move(version);
  r.daemon_running = daemon;
  r.version_supported = supported;
  // The floor is reported on each Codex row, even when no version was read and version_supported
  // therefore stays empty.
  if (kind == CliKind::Codex) r.minimum_version = "0.147.0";
  return r;
}

TEST(DetectAll, FollowsTheRulesForEachKind) {
  // In the "all five" case the programs are listed out of order and the rows must still come in
  // kind order. The outputs "x" and "y" hold no version, so those rows have none. With 40001 alone
  // listening, Ollama counts as running and LM Studio as stopped.
  const std::vector<DetectCase> cases = {
      {"nothing installed", {}, {}, {}},
      {"codex below the floor", {{"codex", "codex-cli 0.146.9"}}, {}, {row(CliKind::Codex, "0.146.9", {}, false)}},
      {"codex at the floor", {{"codex", "codex-cli 0.147.0"}}, {}, {row(CliKind::Codex, "0.147.0", {}, true)}},
      {"codex without a version", {{"codex", std::nullopt}}, {}, {row(CliKind::Codex, std::nullopt)}},
      {"claude has no floor", {{"claude", "2.1.3 (Claude Code)"}}, {}, {row(CliKind::Claude, "2.1.3")}},
      {"servers stopped", {{"ollama", "0.12.6"}, {"lms", "0.3.31"}}, {},
       {row(CliKind::Ollama, "0.12.6", false), row(CliKind::LmStudio, "0.3.31", false)}},
      {"servers listening", {{"ollama", "0.12.6"}, {"lms", std::nullopt}}, {40001, 40002},
       {row(CliKind::Ollama, "0.12.6", true), row(CliKind::LmStudio, std::nullopt, true)}},
      {"all five, in kind order",
       {{"lms", "x"}, {"gemini", "0.9.0"}, {"ollama", "y"}, {"codex", "0.166.0"}, {"claude", "2.1.3"}},
       {40001},
       {row(CliKind::Claude, "2.1.3"), row(CliKind::Codex, "0.166.0", {}, true), row(CliKind::Gemini, "0.9.0"),
        row(CliKind::Ollama, std::nullopt, true), row(CliKind::LmStudio, std::nullopt, false)}},
  };
  for (const auto& c : cases) {
    // A new environment per case keeps the started list from carrying over into the next count.
    FakeProbeEnv env;
    env.listening = c.listening;
    for (const auto& [name, output] : c.installed) {
      env.programs[name] = "/bin-of-test/" + name;
      env.outputs["/bin-of-test/" + name] = output;
    }
    EXPECT_EQ(detect_all_with(env, LocalPorts{40001, 40002}), c.expected) << c.name;
    // The list is read here without the lock, which relies on detect_all_with having finished its
    // version runs before it returns.
    EXPECT_EQ(env.started.size(), c.installed.size()) << c.name << ": every found program runs once";
  }
}

TEST(DetectAll, AbsentFieldsAreWrittenAsNull) {
  // The comparison is on the dumped text, so it fixes the order of the keys as well as their
  // values. Absent fields must appear as null and not be dropped.
  const Json written = write_json(row(CliKind::Claude, "2.1.3"));
  EXPECT_EQ(written.dump(), R"({"kind":"claude","binary":"claude","path":"/bin-of-test/claude","version":"2.1.3",)"
                            R"("daemon_running":null,"version_supported":null,"minimum_version":null})");
}

TEST(DetectPresent, ListsFoundKindsInTheGivenOrderAndStartsNothing) {
  FakeProbeEnv env;
  env.programs = {{"claude", "/x/claude"}, {"lms", "/x/lms"}};
  // The request order is deliberately not the kind order: LM Studio comes before Claude in the
  // result because the caller asked so, and Codex drops out since it is not installed.
  auto present = detect_present_with({CliKind::LmStudio, CliKind::Codex, CliKind::Claude}, env);
  EXPECT_EQ(present, (std::vector<CliPresence>{{"lms", CliKind::LmStudio}, {"claude", CliKind::Claude}}));
  EXPECT_TRUE(env.started.empty());
}

void write_file(const std::filesystem::path& path, std::string_view text, std::filesystem::perms mode) {
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before its mode changes.
  std::ofstream(path) << text;
  std::filesystem::permissions(path, mode);
}

TEST(FindOnPath, TakesTheFirstExecutableRegularFile) {
  TempDir dir;
  using std::filesystem::perms;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_directories(dir / "c/claude");  // a folder, even with its x bits
  std::filesystem::create_directories(dir / "d");
  // Right name, regular file, but no execute bit: the search has to go on to folder b.
  write_file(dir / "a/claude", "#!/bin/sh\n", perms::owner_read | perms::owner_write);
  write_file(dir / "b/claude", "#!/bin/sh\n", perms::owner_all | perms::others_exec);
  std::filesystem::create_symlink(dir / "b/claude", dir / "d/codex");
  // For "claude" the search meets the folder c/claude, an empty entry, a relative entry and the
  // non-executable a/claude before it reaches b/claude. Folder d holds just the codex link, so
  // that name is found at the very end.
  const std::string path = (dir / "c").string() + "::relative:" + (dir / "a").string() + ":" + (dir / "b").string() +
                           ":" + (dir / "d").string();
  EXPECT_EQ(find_on_path(path, "claude"), (dir / "b/claude").string());
  // A link counts by what it points at, and is answered as found (not resolved).
  EXPECT_EQ(find_on_path(path, "codex"), (dir / "d/codex").string());
  EXPECT_EQ(find_on_path(path, "gemini"), std::nullopt);
  EXPECT_EQ(find_on_path("", "claude"), std::nullopt);
}

TEST(DaemonAlive, ASeverOnTheIpv6LoopbackAloneCounts) {
  UniqueFd listener(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Keeps IPv4 connections away from this socket, so the probe can succeed only by trying the IPv6
  // loopback address.
  int only_v6 = 1;
  ::setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
  // Zero-initialising leaves the port at 0, which makes the kernel choose a free one at bind.
  // getsockname below reads the choice back, in network byte order.
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) GTEST_SKIP() << "no IPv6 loopback";
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  const std::uint16_t port = ntohs(address.sin6_port);
  DefaultProbeEnv env(Context::process());
  EXPECT_TRUE(env.daemon_alive(port));
  // Closing the listener and probing the same port again shows that the earlier true came from
  // this socket.
  listener.reset();
  EXPECT_FALSE(env.daemon_alive(port));
}

// ---- the real probes on the stand-in programs ------------------------------------------------------

class StandinPrograms : public ::testing::Test {
 protected:
  StandinPrograms() {
    // Constructors cannot use the ASSERT macros, which need to return from a void function, so a
    // failed install is recorded with EXPECT.
    auto installed = clis_.install(home_ / "bin");
    EXPECT_TRUE(installed) << (installed ? "" : installed.error());
    env_->set("PATH", (home_ / "bin").string());  // no SHELL: the effective PATH is this alone
  }

  std::uint16_t listening_port() {
    // The socket is kept in the fixture so that it goes on listening after this returns. A second
    // call would replace it and give up the first port.
    listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // No accept is needed: the kernel completes incoming connections into the backlog, which is
    // enough for a probe that just connects.
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

  // A port that was just free: nothing listens there.
  static std::uint16_t closed_port() {
    // Bound but never put into the listening state, and closed when the function returns, so a
    // connection to the returned port finds no server.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

  // Declared first because env_ and clis_ are initialised from its path. Members are destroyed in
  // reverse order, so the folder also outlives them.
  TempDir home_{"velmoria-detect"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  standin::clis::CliStandins clis_{home_.path()};
  UniqueFd listener_;
};

TEST_F(StandinPrograms, FindsThemAndReadsTheirVersions) {
  // Codex is given a version below the floor, Gemini prints nothing, and lms prints a valid
  // version but exits with 1. Claude and Ollama keep their built-in answers.
  ASSERT_TRUE(clis_.scenario({{"programs", {{"codex", {{"version", "codex-cli 0.146.9"}}}, {"gemini", {{"version", nullptr}}}}},
                              {"rules", {{{"program", "lms"}, {"args", {"--version"}}, {"play", {{{"out", "lms 9.9.9"}}, {{"exit", 1}}}}}}}}));
  DefaultProbeEnv env(context_);
  // The first port belongs to Ollama and the second to LM Studio, hence daemon_running is true in
  // rows[3] and false in rows[4].
  const LocalPorts ports{listening_port(), closed_port()};
  auto rows = detect_all_with(env, ports);
  ASSERT_EQ(rows.size(), 5u);
  const std::string bin = (home_ / "bin").string();
  EXPECT_EQ(rows[0], (DetectedCli{CliKind::Claude, "claude", bin + "/claude", "2.1.3", {}, {}, {}}));
  EXPECT_EQ(rows[1], (DetectedCli{CliKind::Codex, "codex", bin + "/codex", "0.146.9", {}, false, "0.147.0"}));
  EXPECT_EQ(rows[2], (DetectedCli{CliKind::Gemini, "gemini", bin + "/gemini", {}, {}, {}, {}}));  // printed nothing
  EXPECT_EQ(rows[3], (DetectedCli{CliKind::Ollama, "ollama", bin + "/ollama", "0.12.6", true, {}, {}}));
  // The 9.9.9 on standard output is discarded because of the failing exit status, yet the program
  // keeps its row.
  EXPECT_EQ(rows[4], (DetectedCli{CliKind::LmStudio, "lms", bin + "/lms", {}, false, {}, {}}));  // exit 1
  // Each program ran once, with --version alone and the back end's HOME.
  auto runs = clis_.wait_for_invocations(5);
  ASSERT_TRUE(runs) << runs.error();
  for (const auto& run : *runs) {
    EXPECT_EQ(run.args(), std::vector<std::string>{"--version"}) << run.program;
    EXPECT_EQ(run.env.at("HOME"), home_.path().string());
  }
}

TEST_F(StandinPrograms, VersionOnStandardErrorOnlyGivesNone) {
  ASSERT_TRUE(clis_.scenario({{"rules", {{{"program", "gemini"}, {"args", {"--version"}}, {"play", {{{"err", "gemini 1.2.3"}}}}}}}}));
  DefaultProbeEnv env(context_);
  EXPECT_EQ(env.version_output((home_ / "bin/gemini").string()), std::nullopt);
  // The text comes back raw, with its line break. Picking the number out of it is
  // extract_version's work.
  EXPECT_EQ(env.version_output((home_ / "bin/claude").string()), "2.1.3 (Claude Code)\n");
}

TEST_F(StandinPrograms, VersionRunsGoInParallel) {
  constexpr int kDelayMs = 200;
  // The rule names no program, so it delays the version run of all five. The built-in step then
  // lets them print their usual answer.
  ASSERT_TRUE(clis_.scenario({{"rules", {{{"args", {"--version"}}, {"play", {{{"delay_ms", kDelayMs}}, {{"builtin", true}}}}}}}}));
  DefaultProbeEnv env(context_);
  const auto start = std::chrono::steady_clock::now();
  auto rows = detect_all_with(env, LocalPorts{closed_port(), closed_port()});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& r : rows) EXPECT_TRUE(r.version) << r.binary << ": the delayed run still answered";
  // The lower bound shows the delay really took effect. Without it, the upper bound could pass on
  // runs that were never slowed down.
  EXPECT_GE(took, std::chrono::milliseconds(kDelayMs));
  // In sequence the five delays alone would take 5 x 200 ms.
  EXPECT_LT(took, std::chrono::milliseconds(5 * kDelayMs)) << std::chrono::duration<double, std::milli>(took).count();
}

TEST_F(StandinPrograms, AHangingProgramIsKilledAtTheLimitAndStillListed) {
  ASSERT_TRUE(clis_.scenario({{"rules", {{{"program", "codex"}, {"args", {"--version"}}, {"play", {{{"hang", true}}}}}}}}));
  DefaultProbeEnv env(context_);
  const auto start = std::chrono::steady_clock::now();
  auto output = env.version_output((home_ / "bin/codex").string());
  const auto took = std::chrono::steady_clock::now() - start;
  // A run cut at the limit answers just like a program without a version, the case DetectAll keeps
  // as a row with an empty version.
  EXPECT_EQ(output, std::nullopt);
  EXPECT_GE(took, kVersionTimeout);
  // The two extra seconds leave room for killing and collecting the process on a busy machine.
  EXPECT_LT(took, kVersionTimeout + std::chrono::seconds(2));
  // The watchdog saw the run start and time out.
  bool timeout_seen = false;
  // The event list is read through a free function and may hold events of other runs, so the loop
  // looks for one match and does not check a position or a count.
  for (const auto& event : reliability::recent_probe_events())
    timeout_seen |= event.executable_class == "cli-version" && event.phase == "end" && event.outcome == "timeout";
  EXPECT_TRUE(timeout_seen);
}

}  // namespace
}  // namespace velmoria::router
