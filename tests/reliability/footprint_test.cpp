// The disk footprint (caps, sizes, eviction, the cache-write guard, agent build caches), the
// tool-server census, and the diagnostics inbox and export.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "reliability/diagnostics.h"
#include "reliability/footprint.h"
#include "reliability/footprint_mcp.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::reliability {
namespace {
namespace fs = std::filesystem;
using velmoria::testing::TempDir;
using velmoria::testing::file_text;

// Builds small trees of files with set sizes and ages, runs the footprint, tool-server and
// diagnostics functions on them, and compares counts, sentences and what is left on disk. Limits
// come in through a context made from a short list of variables, so a test can use caps of a few
// bytes or one mebibyte. Process tests feed the census either hand-written samples or a folder
// laid out like /proc, and one reads the live system. Ages are set after the content is written,
// because writing renews the modification time.
void file_of(const fs::path& path, std::size_t bytes, std::optional<std::chrono::seconds> age = {}) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  if (age) fs::last_write_time(path, fs::file_time_type::clock::now() - *age);
}

Context env_context(std::initializer_list<std::pair<const std::string, std::string>> vars) {
  // The fake clock starts at the real time because file stamps come from the real file clock; idle
  // times measured between the two would otherwise make no sense.
  return Context(std::make_shared<MapEnvironment>(vars), std::make_shared<FakeClock>(std::chrono::system_clock::now()));
}

TEST(FootprintCapsRule, ReadsEveryVariableWithItsDefault) {
  // Zero, empty, non-numeric, negative, a bare sign and a number beyond 64 bits all fall back to
  // 500 MiB. Surrounding spaces and a leading plus are accepted.
  const std::pair<std::string, std::uint64_t> cache_cases[] = {
      {"0", 500ull << 20}, {"", 500ull << 20}, {"abc", 500ull << 20}, {"-5", 500ull << 20}, {"+", 500ull << 20},
      {"99999999999999999999", 500ull << 20}, {" 300 ", 300ull << 20}, {"+300", 300ull << 20},
  };
  for (const auto& [value, bytes] : cache_cases)
    EXPECT_EQ(FootprintCaps::from_env(env_context({{"VELMORIA_CACHE_CAP_MB", value}})).cache_cap_bytes, bytes) << value;
  // 17592186044416 is 2^44, and 2^44 MiB is 2^64 bytes, one more than 64 bits can hold. The cap
  // must stop at the maximum, since wrapping would turn it into zero.
  auto caps = FootprintCaps::from_env(env_context({{"VELMORIA_APP_DATA_CAP_MB", "17592186044416"},
                                                   {"VELMORIA_CACHE_MAX_AGE_DAYS", "1"}}));
  EXPECT_EQ(caps.app_data_cap_bytes, UINT64_MAX);
  EXPECT_EQ(caps.cache_max_age, std::chrono::seconds(86400));
  // Not set in this context, so the default of 10240 MiB applies.
  EXPECT_EQ(caps.agent_cache_cap_bytes, 10240ull << 20);
}

TEST(Eviction, AgesOutThenTrimsOldestFirstAndNeverFollowsLinks) {
  TempDir temp("evict");
  fs::path cache = temp / "cache";
  auto now = std::chrono::system_clock::now();
  file_of(cache / "a/old", 100, std::chrono::seconds(86401));
  // Two seconds short of a day, so a slow run does not push the file over the age limit.
  file_of(cache / "exactly", 100, std::chrono::seconds(86400) - std::chrono::seconds(2));
  file_of(cache / "b/older", 300, std::chrono::hours(10));
  file_of(cache / "newer", 300, std::chrono::hours(1));
  file_of(cache / "future", 50);
  // A stamp ahead of the clock must not become a huge age: the file counts as the newest and
  // outlives both passes.
  fs::last_write_time(cache / "future", fs::file_time_type::clock::now() + std::chrono::hours(48));
  file_of(temp / "outside", 1000);
  fs::create_symlink(temp / "outside", cache / "link");

  EXPECT_EQ(dir_size_bytes(cache), 850u);  // the link adds nothing
  // Under the cap only age counts: strictly older than a day goes, a day old stays.
  auto aged = evict_cache(cache, 1u << 20, std::chrono::seconds(86400), now);
  EXPECT_EQ(aged.files_removed, 1u);
  EXPECT_FALSE(fs::exists(cache / "a/old"));
  EXPECT_TRUE(fs::exists(cache / "exactly"));
  // Over the cap the oldest go first until the rest fits.
  auto report = evict_cache(cache, 400, std::chrono::seconds(86400), now);
  EXPECT_EQ(report.files_removed, 2u);
  EXPECT_EQ(report.bytes_freed, 400u);
  EXPECT_FALSE(fs::exists(cache / "exactly"));
  EXPECT_FALSE(fs::exists(cache / "b/older"));
  EXPECT_TRUE(fs::exists(cache / "newer"));
  EXPECT_TRUE(fs::exists(cache / "future"));
  EXPECT_TRUE(fs::is_directory(cache / "a"));  // folders stay
  EXPECT_TRUE(fs::exists(cache / "link"));
  // The link's target is neither counted nor deleted, although it is larger than the whole cap.
  EXPECT_TRUE(fs::exists(temp / "outside"));
}

TEST(Eviction, TmpEntriesGoWholeAndLinksGoAsLinks) {
  TempDir temp("tmp");
  file_of(temp / "tmp/dir/inner/file", 10);
  file_of(temp / "tmp/file", 5);
  file_of(temp / "target", 7);
  fs::create_symlink(temp / "target", temp / "tmp/link");
  // Three entries go: the folder with its content, the file and the link.
  auto report = clear_tmp(temp / "tmp");
  EXPECT_EQ(report.files_removed, 3u);
  // The tmp folder itself must survive, since is_empty throws for a path that does not exist.
  EXPECT_TRUE(fs::is_empty(temp / "tmp"));
  EXPECT_TRUE(fs::exists(temp / "target"));
}

TEST(Eviction, RealDataIsNeverTouchedAndTheGuardRefuses) {
  TempDir temp("reserve");
  fs::path app = temp / "app";
  file_of(app / "cache/c1", 400 * 1024, std::chrono::hours(2));
  file_of(app / "cache/c2", 400 * 1024, std::chrono::hours(1));
  file_of(app / "real.db", 700 * 1024);
  // The folder holds 400 + 400 + 700 = 1500 KiB against a cap of 1024 KiB, so it is over before
  // the first request.
  auto context = env_context({{"VELMORIA_APP_DATA_CAP_MB", "1"}, {"VELMORIA_CACHE_CAP_MB", "1"}});
  // One byte more than the cache budget can never fit, so it is refused before eviction starts; c1
  // is still there afterwards.
  auto too_big = reserve_cache(app, (1u << 20) + 1, context);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().display(), "cache write of 1048577 B exceeds the cache budget of 1048576 B; refusing");
  EXPECT_TRUE(fs::exists(app / "cache/c1"));
  // 1 MiB cap, 700 KiB of real data: a 300 KiB write fits once both cache files are gone.
  EXPECT_TRUE(reserve_cache(app, 300 * 1024, context));
  EXPECT_FALSE(fs::exists(app / "cache/c1"));
  EXPECT_FALSE(fs::exists(app / "cache/c2"));
  EXPECT_TRUE(fs::exists(app / "real.db"));
  // With the cache already empty, 700 + 400 = 1100 KiB still exceeds 1024 KiB, and the real data
  // may not be touched to make room.
  auto refused = reserve_cache(app, 400 * 1024, context);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "app-data dir is at its 1048576 B cap with only non-evictable data left; refusing the 409600 B cache write");
  // A cap of 100 bytes cannot be met by clearing the cache, so the report says so instead of
  // deleting real.db.
  auto reclaim = reclaim_app_data(app, app / "cache", 100);
  EXPECT_TRUE(reclaim.still_over_cap);
  EXPECT_TRUE(fs::exists(app / "real.db"));
}

TEST(FootprintStatusRule, WarnsAtEightyPercentAndIsOverAtTheCap) {
  TempDir temp("status");
  fs::path app = temp / "app";
  file_of(app / "data", 838861);  // 80% of 1 MiB, rounded up
  // HOME is set so that the free-space query has a folder to fall back on when the app folder is
  // missing.
  auto context = env_context({{"VELMORIA_APP_DATA_CAP_MB", "1"}, {"HOME", temp.path().string()}});
  auto s = status_for(app, context);
  EXPECT_TRUE(s.app_data_warn);
  EXPECT_FALSE(s.app_data_over_cap);
  // Overwrites the same file, so the total is exactly the cap. Being at the cap already counts as
  // over, and the warning threshold lies below it.
  file_of(app / "data", 1048576);
  s = status_for(app, context);
  EXPECT_TRUE(s.app_data_over_cap);
  EXPECT_TRUE(s.free_disk_bytes);
  EXPECT_EQ(s.app_data_in_cloud_sync, std::nullopt);
  // Not there yet: the home folder's volume answers.
  EXPECT_TRUE(status_for(temp / "missing", context).free_disk_bytes);
  // Neither folder of this path was created: the answer comes from the path's place under the
  // given home.
  EXPECT_EQ(detect_cloud_sync(temp / "Dropbox/x", temp.path()), "Dropbox");
}

TEST(AgentCaches, OnlyIdleUnleasedKeyFoldersAreEvicted) {
  TempDir temp("agents");
  // Both variables point into the temporary folder, so the cap of zero used below cannot reach the
  // caches of whoever runs the test.
  auto context = env_context({{"XDG_CACHE_HOME", temp.path().string()}, {"HOME", temp.path().string()}});
  auto base = agent_cache_base(context);
  ASSERT_TRUE(base);
  EXPECT_EQ(cap_agent_caches(base, 0, context.now()).files_removed, 0u);  // no root yet
  fs::create_directories(*base / ".velmoria-agent-cache-leases");
  // Idle time is read from the stamp and not from the files in the cache, so "obj" may be brand
  // new while the cache counts as two hours idle.
  auto cache = [&](const std::string& key, std::chrono::minutes idle) {
    file_of(*base / key / "obj", 1000);
    // The stamp lies beside the cache, out of its commands' reach.
    const fs::path stamp = *base / ".velmoria-agent-cache-leases" / (key + ".last-used");
    file_of(stamp, 0);
    fs::last_write_time(stamp, fs::file_time_type::clock::now() - idle);
  };
  cache("0123456789abcdef", std::chrono::minutes(120));   // idle: evicted
  cache("1123456789abcdef", std::chrono::minutes(59));    // used within the hour: kept
  cache("2123456789abcdef", std::chrono::minutes(120));   // leased by a running agent: kept
  cache("0123456789ABCDEF", std::chrono::minutes(120));   // not a key: never a candidate
  cache("0123456789abcde", std::chrono::minutes(120));
  // The link has a well-formed key for a name but leads to a folder that is not a candidate.
  // Following it would delete that folder's content, which is checked at the end.
  fs::create_directory_symlink(*base / "0123456789abcde", *base / "3123456789abcdef");
  // The lease is a file named after the key in the leases folder. A flock belongs to the open
  // file, so this lock stands in the way of another open of it even within one process.
  int lease = ::open((*base / ".velmoria-agent-cache-leases/2123456789abcdef").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lease, 0);
  ASSERT_EQ(::flock(lease, LOCK_SH), 0);

  // With a cap of zero no cache fits, so whatever survives does so by a rule and not by its size.
  // The lease must stay open until this call returns.
  auto report = cap_agent_caches(base, 0, context.now());
  ::close(lease);
  EXPECT_EQ(report.files_removed, 1u);
  EXPECT_FALSE(fs::exists(*base / "0123456789abcdef"));
  EXPECT_TRUE(fs::exists(*base / "1123456789abcdef"));
  EXPECT_TRUE(fs::exists(*base / "2123456789abcdef"));
  EXPECT_TRUE(fs::exists(*base / "0123456789ABCDEF"));
  EXPECT_TRUE(fs::exists(*base / "0123456789abcde/obj"));
}

// ---- tool servers -------------------------------------------------------------------------------

TEST(ToolServers, RecogniseAndNameTheirCommandLines) {
  struct Case {
    std::string line;
    bool server;
    std::string signature;
  };
  // Signatures are cut at 28 characters, which leaves "my-mcp-server-with-a-rather-" of this name.
  const std::string long_name = "my-mcp-server-with-a-rather-long-name-xyz";
  // The name mcp-server alone is not enough: the agents claude and codex run with it as an
  // argument are not servers, nor is a program with a flag that merely contains it. The name may
  // come from a folder in the path, as with notion-mcp, or from the last part of a package name.
  const Case cases[] = {
      {"claude --mcp-server x", false, ""},
      {"/usr/bin/codex.exe mcp-server", false, ""},
      {"node /home/a/notion-mcp/dist/index.js", true, "notion-mcp"},
      {"npx -y @modelcontextprotocol/server-filesystem /tmp", true, "server-filesystem"},
      {"npx @modelcontextprotocol/", true, "modelcontextprotocol"},
      {"npx @modelcontextprotocol/server-git@1.2.0", true, "1.2.0"},
      {"uvx mcp-server-fetch", true, "mcp-server-fetch"},
      {"node " + long_name, true, long_name.substr(0, 28)},
      {"python --mcp-server-flag app.py", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_tool_server(c.line), c.server) << c.line;
    // A signature is compared only for lines recognised as servers; the empty signatures in the
    // table are placeholders.
    if (c.server) {
      EXPECT_EQ(tool_server_signature(c.line), c.signature) << c.line;
    }
  }
  // Backslashes separate folders too, and the result is lower-cased. An upper-case .EXE stays as
  // part of the name, while a lower-case .exe is removed, even twice.
  EXPECT_EQ(command_basename("C:\\Tools\\Node.EXE"), "node.exe");
  EXPECT_EQ(command_basename("/usr/bin/codex.exe.exe"), "codex");
}

TEST(ToolServers, TheCensusCountsOnlyOwnDescendantsAndOrphansEverywhere) {
  std::vector<ProcessSample> samples = {
      {100, 1, "velmoria-studio", 1},
      {101, 100, "claude chat", 1},
      {102, 101, "npx @modelcontextprotocol/server-git", 100u << 20},  // started by an agent we started
      {103, 100, "uvx mcp-server-fetch", 300u << 20},
      {200, 1, "uvx mcp-server-fetch", 999u << 20},                     // orphan: counts only as one
      {300, 299, "uvx mcp-server-time", 999u << 20},                    // parent gone
      {400, 401, "node other-app-mcp/index.js", 999u << 20},            // another application's
      {401, 1, "other-app", 1},
  };
  // Own servers are 102, reached through the agent 101, and 103: 100 + 300 = 400 MiB of 500,
  // enough to warn. Orphans are 200, adopted by process 1, and 300, whose parent is not in the
  // list. 400 is neither, because its parent 401 is alive and is not ours.
  auto f = census(100, samples, 500u << 20);
  EXPECT_EQ(f.process_count, 2u);
  EXPECT_EQ(f.rss_bytes, 400u << 20);
  EXPECT_TRUE(f.warn);
  EXPECT_FALSE(f.over_budget);
  EXPECT_EQ(f.orphan_count, 2u);
  ASSERT_EQ(f.by_signature.size(), 2u);
  // Groups are ordered by memory, so the 300 MiB server precedes the 100 MiB one although it comes
  // later in the list.
  EXPECT_EQ(f.by_signature[0].signature, "mcp-server-fetch");
  EXPECT_EQ(launch_line(f), "[footprint:mcp] 2 MCP server process(es), 400 MB / 500 MB budget — nearing budget — WARNING: "
                            "2 orphaned MCP proc(es) (a crashed agent did not reap its children)");
  // Using exactly the budget already counts as over it, and the line then says so instead of
  // warning that it is near.
  auto exact = census(100, {{100, 1, "x", 0}, {103, 100, "uvx mcp-server-fetch", 500u << 20}}, 500u << 20);
  EXPECT_EQ(launch_line(exact), "[footprint:mcp] 1 MCP server process(es), 500 MB / 500 MB budget — OVER BUDGET (pool/defer spawns)");
  // No servers and no orphans make no line at all.
  EXPECT_EQ(launch_line(census(100, {}, 1)), std::nullopt);

  std::vector<ProcessSample> nine = {{1, std::nullopt, "init", 0}};
  // Nine servers with distinct names use 100, 99 and so on down to 93, and the last one 5.
  for (std::uint32_t i = 0; i < 9; ++i) nine.push_back({10 + i, 1, fmt::format("node s{}-mcp", i), (i == 8 ? 5 : 100 - i) * 1ull});
  nine.push_back({30, 1, "node tie-b-mcp", 100});
  auto groups = census(1, nine, 1000).by_signature;
  // Ten signatures are cut to eight: s7 with 93 and s8 with 5 drop out. The cut affects this list
  // and not the process count, which stays at ten.
  ASSERT_EQ(groups.size(), 8u);
  EXPECT_EQ(groups[0].signature, "s0-mcp");
  EXPECT_EQ(groups[1].signature, "tie-b-mcp");  // equal memory: ascending signature
  EXPECT_EQ(census(1, nine, 1000).process_count, 10u);
}

TEST(ToolServers, TheSnapshotSeesThisProcessAndTheBudgetHasItsDefault) {
  auto samples = live_samples();
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](const ProcessSample& s) {
    return s.pid == static_cast<std::uint32_t>(::getpid()) && s.rss_bytes > 0 && s.parent_pid == static_cast<std::uint32_t>(::getppid());
  }));
  // A negative budget is rejected in favour of the default, 1500 MiB.
  EXPECT_EQ(mcp_rss_budget_bytes(env_context({{"VELMORIA_MCP_RSS_BUDGET_MB", "-1"}})), 1572864000u);
  EXPECT_EQ(mcp_rss_budget_bytes(env_context({{"VELMORIA_MCP_RSS_BUDGET_MB", "100"}})), 104857600u);
}

TEST(ToolServers, TheSnapshotSkipsProcessesWhoseFilesCannotBeRead) {
  // A process that ends between the listing and the reads leaves files that open but fail to read
  // (ESRCH); a folder where a file is expected fails the same way (EISDIR).
  TempDir proc("proc");
  auto process = [&](const std::string& pid, const std::string& stat, const std::string& cmdline) {
    fs::create_directories(proc / pid);
    std::ofstream(proc / pid / "stat") << stat;
    // The second number is the resident size in pages, here 25.
    std::ofstream(proc / pid / "statm") << "100 25 0 0 0 0 0\n";
    std::ofstream(proc / pid / "cmdline", std::ios::binary) << cmdline;
  };
  // The length is given because a string built from the bare literal would end at the first zero
  // byte. Arguments are separated by zero bytes, which become spaces, and those at the end are
  // dropped.
  process("10", "10 (node) S 1 10", std::string("node\0server.js\0", 16));
  process("11", "11 (gone) S 1 11", "");
  fs::remove(proc / "11" / "cmdline");
  // A folder in place of cmdline makes the read fail, so process 11 is left out while its
  // neighbours are still listed.
  fs::create_directory(proc / "11" / "cmdline");
  // The name is "a) b". Cutting at the first closing bracket would take "b)" for the state and
  // misread the parent, which is 10.
  process("12", "12 (a) b) R 10 12", "x");
  // One stray byte is replaced on its own; the valid characters beside it stay.
  process("13", "13 (node) S 10 13", std::string("node\0caf\xc3\xa9\xff-mcp\0", 16));
  fs::create_directory(proc / "self");  // not a process

  auto samples = live_samples(proc.path());
  // The order of a folder listing is not fixed, so the samples are sorted before they are checked
  // by position.
  std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].pid, 10u);
  EXPECT_EQ(samples[0].parent_pid, 1u);
  EXPECT_EQ(samples[0].command_line, "node server.js");
  EXPECT_EQ(samples[0].rss_bytes, 25u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(samples[1].pid, 12u);
  EXPECT_EQ(samples[1].parent_pid, 10u) << "the name may hold ')': the fields follow the last one";
  EXPECT_EQ(samples[2].command_line, "node caf\u00e9\ufffd-mcp");
}

TEST(ToolServers, TheToolServerSnapshotAnswersTheCensusOfTheWholeListWithFewerReads) {
  TempDir proc("proc");
  auto process = [&](std::uint32_t pid, std::uint32_t parent, const std::string& argv0, const std::string& arg) {
    const auto folder = proc / std::to_string(pid);
    fs::create_directories(folder);
    std::ofstream(folder / "stat") << pid << " (p) S " << parent << " " << pid;
    // The resident pages equal the pid, so a sum of memory shows which processes were counted.
    std::ofstream(folder / "statm") << "100 " << pid << " 0 0 0 0 0\n";
    std::ofstream(folder / "cmdline", std::ios::binary) << argv0 << '\0' << arg << '\0';
  };
  process(1, 0, "/sbin/init", "splash");
  process(100, 1, "velmoria-studio", "--serve");         // this application
  process(101, 100, "node", "github-mcp");               // its tool server
  process(102, 100, "bash", "-c");                       // a shell it started
  process(103, 102, "npx", "@modelcontextprotocol/server-fs");  // the shell's tool server
  process(200, 1, "python3", "notes_mcp.py");            // an orphan
  process(201, 999, "uvx", "mcp-server-time");           // its parent is gone
  process(300, 1, "make", "-j6");                        // another program...
  process(400, 300, "node", "other-mcp");                // ...with a tool server of its own
  process(301, 1, "cc1plus", "x.cpp");                   // unrelated

  const auto all = live_samples(proc.path());
  const auto few = tool_server_samples(proc.path());
  std::set<std::uint32_t> read;
  for (const auto& s : few) read.insert(s.pid);
  // The tool servers 101, 103, 200, 201 and 400 are there together with their chains of parents,
  // which the census needs to tell own, orphaned and foreign servers apart. The compiler 301 is on
  // no such chain and is left out.
  EXPECT_EQ(read, (std::set<std::uint32_t>{1, 100, 101, 102, 103, 200, 201, 300, 400}));
  EXPECT_EQ(few.size(), read.size()) << "no process twice";

  const auto whole = census(100, all, 1 << 20);
  const auto quick = census(100, few, 1 << 20);
  EXPECT_EQ(quick.process_count, 2u);
  // 200 was adopted by process 1, and 201 names a parent, 999, that does not exist.
  EXPECT_EQ(quick.orphan_count, 2u);
  // 101 + 103 = 204 pages: the shell 102 passes ownership on to its server but adds no memory of
  // its own.
  EXPECT_EQ(quick.rss_bytes, (101u + 103u) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(quick.process_count, whole.process_count);
  EXPECT_EQ(quick.orphan_count, whole.orphan_count);
  EXPECT_EQ(quick.rss_bytes, whole.rss_bytes);
  ASSERT_EQ(quick.by_signature.size(), whole.by_signature.size());
  // Compared by position, so the shorter list must also give the groups in the same order.
  for (std::size_t i = 0; i < quick.by_signature.size(); ++i)
    EXPECT_EQ(quick.by_signature[i].signature, whole.by_signature[i].signature);
}

// The launch census of a process that is ending stops where it is and says nothing, so the exit
// never waits for a walk of every process; not stopped, it answers the whole walk.
TEST(ToolServers, AStoppedCensusAnswersNothingRatherThanPartOfTheMachine) {
  TempDir proc("proc");
  for (std::uint32_t pid : {1u, 101u}) {
    const auto folder = proc / std::to_string(pid);
    fs::create_directories(folder);
    // Process 1 is written as its own parent, so the two samples expected below also show that the
    // search for parents ends and lists it once.
    std::ofstream(folder / "stat") << pid << " (p) S 1 " << pid;
    std::ofstream(folder / "statm") << "100 10 0 0 0 0 0\n";
    std::ofstream(folder / "cmdline", std::ios::binary) << "node" << '\0' << "github-mcp" << '\0';
  }
  std::stop_source source;
  auto running = tool_server_samples(proc.path(), source.get_token());
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->size(), 2u);
  // The stop comes before the next calls begin, so they must return empty rather than a partial
  // list that would pass for a full count.
  source.request_stop();
  EXPECT_FALSE(tool_server_samples(proc.path(), source.get_token()).has_value());
  EXPECT_FALSE(mcp_footprint(env_context({}), source.get_token()).has_value());
  // A default token can never be stopped. This call reads the real process list, so the test
  // checks that there is an answer and not what it says.
  EXPECT_TRUE(mcp_footprint(env_context({}), std::stop_token{}).has_value());
}

// ---- diagnostics --------------------------------------------------------------------------------

std::string hang_report(std::string when, std::string extra) {
  // The first line is what marks the file as a hang report. Text passed in `extra` must bring its
  // own line ends, since the headers are read line by line.
  return "Velmoria Studio — main-thread hang report\nversion: 1.0.0\nwhen:    " + when + "\n" + extra;
}

TEST(Diagnostics, ListsReportsFromTheirHeadersNewestFirst) {
  TempDir temp("inbox");
  fs::path app = temp.path();
  // The folders for hangs and crashes do not exist yet, which gives an empty inbox and not an
  // error.
  auto empty = list_inbox(app);
  EXPECT_EQ(empty.total, 0u);
  EXPECT_FALSE(empty.oldest_occurred_at);

  fs::create_directories(app / "hangs");
  fs::create_directories(app / "crashes");
  // "maybe" and "unavailable" are not values these fields can take, so both stay unset and the
  // report is still listed.
  std::ofstream(app / "hangs/hang-a.txt") << hang_report("2026-01-02T00:00:00Z", "process_suspension: maybe\nload_average: unavailable\n");
  std::ofstream(app / "hangs/hang-b.txt") << hang_report("2026-01-02T00:00:00Z",
                                                         "stalled_for_ms: +7000\nprocess_suspension: yes\nstack_class: system_xpc_blocked:libx\n"
                                                         "load_average: 4.30 3.90 3.10 cores=10\nsurface: /home\u00a0\n");
  // Has neither a version nor a time, and zero cores is treated as unknown.
  std::ofstream(app / "hangs/hang-c.txt") << "Velmoria Studio — main-thread hang report\nstack_class: system_xpc_blocked:liby\nload_average: 1 2 3 cores=0\n";
  // Skipped for its extension, and the next file for its first line, so neither counts towards the
  // total of four.
  std::ofstream(app / "hangs/hang-d.log") << hang_report("2027", "");
  std::ofstream(app / "hangs/hang-e.txt") << "not a report\n";
  // Crash reports carry their time under "armed" instead of "when", and it is sorted together with
  // the others.
  std::ofstream(app / "crashes/crash-x.txt") << "Velmoria Studio — native crash report\nversion: 0.9.0\narmed:   2025-12-01T00:00:00Z\n";
  std::ofstream(app / "crashes/reports.jsonl") << "{}\n";

  auto inbox = list_inbox(app);
  ASSERT_EQ(inbox.total, 4u);
  EXPECT_EQ(inbox.reports[0].id, "hang-b.txt");  // same stamp: the higher name first
  EXPECT_EQ(inbox.reports[1].id, "hang-a.txt");
  EXPECT_EQ(inbox.reports[2].id, "crash-x.txt");
  EXPECT_EQ(inbox.reports[3].id, "hang-c.txt");  // no stamp: last
  const auto& b = inbox.reports[0];
  EXPECT_EQ(b.stalled_for_ms, 7000u);
  EXPECT_EQ(b.process_suspension, true);
  EXPECT_EQ(b.load_average_1m, 4.3);
  EXPECT_EQ(b.cores, 10u);
  EXPECT_EQ(b.surface, "/home");  // trimmed of Unicode white space too
  EXPECT_EQ(inbox.reports[1].process_suspension, std::nullopt);
  EXPECT_EQ(inbox.reports[1].load_average_1m, std::nullopt);
  EXPECT_EQ(inbox.reports[3].cores, std::nullopt);
  EXPECT_EQ(inbox.hang_count, 3u);
  EXPECT_EQ(inbox.crash_count, 1u);
  EXPECT_EQ(inbox.starved_count, 1u);  // the suspended one, though its class names a system wait
  // This is hang-c, which has a system wait and no suspension; a report counts under one heading
  // and not both.
  EXPECT_EQ(inbox.system_count, 1u);
  // Distinct versions in ascending order: 1.0.0 occurs in two reports and is listed once, and
  // hang-c adds none.
  EXPECT_EQ(inbox.app_versions, (std::vector<std::string>{"0.9.0", "1.0.0"}));
  EXPECT_EQ(inbox.oldest_occurred_at, "2025-12-01T00:00:00Z");
  EXPECT_EQ(inbox.newest_occurred_at, "2026-01-02T00:00:00Z");
  EXPECT_FALSE(inbox.hang_at_cap);

  // With hang-a, hang-b and hang-c these 22 make 25 hang reports, which is where the flag turns
  // on.
  for (int i = 0; i < 22; ++i) std::ofstream(app / fmt::format("hangs/hang-z{}.txt", i)) << hang_report("t", "");
  EXPECT_TRUE(list_inbox(app).hang_at_cap);  // 25
}

TEST(Diagnostics, AnUnreadableReportDropsItsFolderAndSaysSo) {
  TempDir temp("inbox");
  fs::create_directories(temp / "crashes");
  for (int i = 0; i < 3; ++i) std::ofstream(temp / fmt::format("crashes/crash-{}.txt", i)) << "Velmoria Studio — native crash report\n";
  fs::create_directories(temp / "crashes/crash-bad.txt");  // a folder by a report's name cannot be read
  auto inbox = list_inbox(temp.path());
  // The three readable reports are not counted either: a single failed read empties the result for
  // the folder, and the reason appears under the name of the entry that failed.
  EXPECT_EQ(inbox.crash_count, 0u);
  ASSERT_EQ(inbox.unreadable.size(), 1u);
  EXPECT_TRUE(inbox.unreadable[0].starts_with("crash-bad.txt: ")) << inbox.unreadable[0];
}

TEST(Diagnostics, TheBundleRefusesWhatIsNotABareReportName) {
  TempDir temp("bundle");
  fs::create_directories(temp / "hangs");
  // Without a final line end, the closing marker would stick to the report's last line. The bundle
  // adds one here and none to hang-2, which already has it.
  std::ofstream(temp / "hangs/hang-1.txt") << "Velmoria Studio — main-thread hang report\nno newline at the end";
  std::ofstream(temp / "hangs/hang-2.txt") << "Velmoria Studio — main-thread hang report\n";
  std::ofstream(temp / "hangs/hang-3.txt") << "something else\n";
  // The names are checked before the disk is read: the path with ".." leads to a genuine report
  // and is refused all the same, and crash-1.log is refused for its name although it does not
  // exist. The last two pass the name check and fail on content and on reading.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{}, "no reports selected to export"},
      {{""}, "empty report id"},
      {{"../hangs/hang-1.txt"}, "refusing a report id that is not a bare file name: ../hangs/hang-1.txt"},
      {{"crash-1.log"}, "not a diagnostic report name: crash-1.log"},
      {{"hang-3.txt"}, "hang-3.txt is not a Velmoria diagnostic report"},
      {{"hang-9.txt"}, "could not read hang-9.txt: No such file or directory"},
  };
  for (const auto& [ids, sentence] : refused) {
    auto bundle = build_bundle(temp.path(), ids, "t");
    ASSERT_FALSE(bundle) << sentence;
    EXPECT_EQ(bundle.error(), sentence);
  }
  // Reports appear in the order of the ids given.
  auto bundle = build_bundle(temp.path(), {"hang-1.txt", "hang-2.txt"}, "2026-01-01T00:00:00Z");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(*bundle,
            "Velmoria Studio — diagnostics bundle\nexported_at: 2026-01-01T00:00:00Z\nreport_count: 2\ncontents: each report "
            "below is reproduced verbatim, including the surface path and scope type recorded at capture time.\n"
            "\n===== BEGIN HANG REPORT: hang-1.txt =====\nVelmoria Studio — main-thread hang report\nno newline at the end\n"
            "===== END REPORT: hang-1.txt =====\n"
            "\n===== BEGIN HANG REPORT: hang-2.txt =====\nVelmoria Studio — main-thread hang report\n"
            "===== END REPORT: hang-2.txt =====\n");

  EXPECT_EQ(write_bundle("relative.txt", *bundle).error(), "destination must be an absolute path, got: relative.txt");
  // A missing destination folder is reported and not created.
  EXPECT_EQ(write_bundle(temp / "no/such/x.txt", *bundle).error(),
            "destination folder does not exist: " + (temp / "no/such").string());
  auto written = write_bundle(temp / "out.txt", *bundle);
  ASSERT_TRUE(written);
  // The size is in bytes, so the dash in the headings counts as more than one.
  EXPECT_EQ(*written, bundle->size());
  EXPECT_EQ(file_text(temp / "out.txt"), *bundle);
}

}  // namespace
}  // namespace velmoria::reliability
