/*
 * Checks how the environment of a managed Python child is planned, how the bundled uv is run to
 * prepare Python, and how the project's own uv and uvx behave when really executed. The planning
 * tests work on values alone: configured and inherited variables go in, and a list to set and a
 * list to remove come out. The failure tests put small shell scripts in place of uv and uvx, so
 * that exit codes, error output and a hang can be chosen. The last two tests use the built
 * programs with the system's Python. Each test that touches folders has its own temporary root, so
 * no test depends on another.
 */
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/child_process.h"
#include "mcp_host/managed_runtime.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace {
namespace fs = std::filesystem;

// Data and home folders are siblings under the root, which is why the expected paths below begin
// with "data/" or "home/".
RuntimeInputs inputs_in(const fs::path& root, std::vector<std::pair<std::string, std::string>> inherited = {}) {
  return RuntimeInputs{root / "data", root / "home", std::move(inherited)};
}

// Compares whole NAME=value entries, so a stale value left beside the pinned one is noticed as
// well.
bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(HostManagedRuntime, SwitchesAndRemovalNames) {
  // Switch words match in either case but are not trimmed: "Y" is on, while " 1" and "1 " are off.
  for (const char* on : {"1", "t", "Y", "ON", "yes", "TRUE"}) EXPECT_TRUE(is_on(on)) << on;
  for (const char* off : {" 1", "1 ", "2", "enabled", "", "0"}) EXPECT_FALSE(is_on(off)) << off;
  // Removal names also match in either case, unlike the trust-store switch, whose lower-case
  // spelling is refused.
  EXPECT_TRUE(is_managed_spawn_env_removal("pythonpath"));
  EXPECT_TRUE(is_managed_spawn_env_removal("PythonHome"));
  EXPECT_TRUE(is_managed_spawn_env_removal("uv_cache_dir"));
  EXPECT_FALSE(is_managed_spawn_env_removal("PATH"));
  EXPECT_FALSE(is_trust_store_switch("uv_native_tls"));
}

TEST(HostManagedRuntime, PlainAndManagedPlans) {
  testing::TempDir root;
  const std::map<std::string, std::string> configured{{"PYTHONPATH", "/x"}, {"UV_CACHE_DIR", "/c"}, {"TOKEN", "t"}};
  // An unmanaged plan hands the configured variables through untouched, PYTHONPATH included, and
  // leaves the inherited PYTHONHOME alone.
  auto plain = spawn_env_plan(configured, false, inputs_in(root.path(), {{"PYTHONHOME", "/h"}}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->set, configured);
  EXPECT_TRUE(plain->remove.empty());
  EXPECT_FALSE(plain->managed);

  // A managed plan drops the configured PYTHONPATH and puts its own folder in place of the
  // configured UV_CACHE_DIR, so of the three configured values only TOKEN survives.
  auto managed = spawn_env_plan(configured, true,
                                inputs_in(root.path(), {{"PYTHONHOME", "/h"}, {"UV_PYTHON", "3.9"}, {"HOME", "/h"}}));
  ASSERT_TRUE(managed);
  EXPECT_TRUE(managed->managed);
  EXPECT_EQ(managed->set.size(), 11u);  // the ten pinned ones and TOKEN
  EXPECT_EQ(managed->set.at("TOKEN"), "t");
  EXPECT_FALSE(managed->set.contains("PYTHONPATH"));
  EXPECT_EQ(managed->set.at("UV_PYTHON"), "3.13");
  EXPECT_EQ(managed->set.at("UV_CACHE_DIR"), (root / "home/.cache/uv").string());
  EXPECT_EQ(managed->set.at("UV_TOOL_DIR"), (root / "data/managed-runtime/tools").string());
  // UV_PYTHON is inherited too but is not listed, because the pinned value in the set list
  // replaces it.
  EXPECT_EQ(managed->remove, std::vector<std::string>{"PYTHONHOME"});
  // Applying the plan to the same inherited variables must leave one UV_PYTHON, the pinned one,
  // and keep unrelated names such as HOME.
  auto env = child_environment(*managed, {{"PYTHONHOME", "/h"}, {"UV_PYTHON", "3.9"}, {"HOME", "/h"}});
  EXPECT_TRUE(contains(env, "UV_PYTHON=3.13"));
  EXPECT_TRUE(contains(env, "HOME=/h"));
  EXPECT_FALSE(contains(env, "PYTHONHOME=/h"));
  EXPECT_FALSE(contains(env, "UV_PYTHON=3.9"));

  // The system_certs field says whether UV_SYSTEM_CERTS is expected in the plan. A configured
  // value wins over an inherited one, so "0" over "1" gives false. UV_NATIVE_TLS is turned into
  // UV_SYSTEM_CERTS and is not set under its own name.
  struct Case {
    std::map<std::string, std::string> configured;
    std::vector<std::pair<std::string, std::string>> inherited;
    bool system_certs;
  } cases[] = {
      {{{"UV_NATIVE_TLS", "Yes"}}, {}, true},
      {{{"UV_SYSTEM_CERTS", "0"}}, {{"UV_SYSTEM_CERTS", "1"}}, false},
      {{}, {{"UV_NATIVE_TLS", "on"}}, true},
      {{}, {{"uv_native_tls", "on"}}, false},
  };
  for (const auto& c : cases) {
    auto plan = spawn_env_plan(c.configured, true, inputs_in(root.path(), c.inherited));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->set.contains("UV_SYSTEM_CERTS"), c.system_certs);
    EXPECT_FALSE(plan->set.contains("UV_NATIVE_TLS"));
    // With the switch off, an inherited variable has to be removed explicitly, or the child would
    // still receive it. This covers UV_SYSTEM_CERTS=1 in the second row and the lower-case name in
    // the fourth.
    if (!c.system_certs && !c.inherited.empty()) {
      EXPECT_EQ(plan->remove.size(), 1u);
    }
  }
  // A missing home folder alone is enough to refuse the plan, even though the data folder is
  // given.
  auto no_home = spawn_env_plan({}, true, RuntimeInputs{root.path(), std::nullopt, {}});
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().display(), "mcp error: Velmoria could not find this computer's app-data folder for the Python runtime");
  // The byte 0xff cannot occur in UTF-8, so this path has no valid text form to put in a variable.
  auto bad_path = spawn_env_plan({}, true, RuntimeInputs{root / "\xff", root.path(), {}});
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().display(), "mcp error: the Python runtime's folder path is not valid UTF-8");
}

// The temporary stream is closed at the end of its statement. That matters because Linux refuses
// to execute a file that is still open for writing.
void write_program(const fs::path& path, std::string_view text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

TEST(HostManagedRuntime, BothProgramsAreRequiredAndFailuresSayWhy) {
  testing::TempDir root;
  const auto missing = "mcp error: the bundled Python runtime (uv/uvx) is missing from this install; reinstall Velmoria Studio";
  // This uv would succeed, so the refusal can only come from the absent uvx.
  write_program(root / "uv", "#!/bin/sh\nexit 0\n");
  auto only_uv = prepare_python(root.path(), inputs_in(root.path()));
  ASSERT_FALSE(only_uv);
  EXPECT_EQ(only_uv.error().display(), missing);
  EXPECT_EQ(resolve_managed_uv_in(std::nullopt).error().display(), missing);

  // With nothing on standard error, the exit status becomes the reason in the message.
  write_program(root / "uvx", "#!/bin/sh\nexit 0\n");
  write_program(root / "uv", "#!/bin/sh\nexit 2\n");
  auto silent = prepare_python(root.path(), inputs_in(root.path()));
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().display(),
            "mcp error: Could not download the Python runtime Velmoria needs to run this connector: uv exited with exit status: 2");
  // Once uv writes to standard error, that text, trimmed of its outer spaces, is given instead of
  // the exit status.
  write_program(root / "uv", "#!/bin/sh\necho '  no network  ' >&2\nexit 1\n");
  EXPECT_EQ(prepare_python(root.path(), inputs_in(root.path())).error().display(),
            "mcp error: Could not download the Python runtime Velmoria needs to run this connector: no network");

  // A uv that never finishes is stopped at the limit, with everything it started.
  write_program(root / "uv", fmt::format("#!/bin/sh\nsleep 30 &\necho $! > '{}'\nwait\n", (root / "child.pid").string()));
  // The limit is 500 ms and the script would wait 30 s, so returning within 10 s shows that the
  // limit ended it.
  auto started = std::chrono::steady_clock::now();
  auto hung = prepare_python(root.path(), inputs_in(root.path()), std::chrono::milliseconds{500});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{10});
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().display().starts_with(
      "mcp error: Could not download the Python runtime Velmoria needs to run this connector: "))
      << hung.error().display();
  std::ifstream pid_file(root / "child.pid");
  // Zero stays in place if the script never wrote its file, and the check below then fails.
  int pid = 0;
  pid_file >> pid;
  ASSERT_GT(pid, 0);
  // The group was sent SIGKILL; the orphaned sleep dies as soon as the kernel delivers it, which
  // may be a moment after the call returns. Wait for its exit through a process descriptor (it is
  // not our child, so it cannot be waited for otherwise); it must come well before its 30 s.
  if (int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); pidfd >= 0) {
    // The descriptor becomes readable when the process exits. The poll result is not checked,
    // because the state read afterwards decides.
    pollfd ready{.fd = pidfd, .events = POLLIN, .revents = 0};
    ::poll(&ready, 1, 5000);
    ::close(pidfd);
  }
  // Gone, or a zombie waiting for its new parent to reap it: either way it no longer runs.
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  std::getline(stat, line);
  // A stat line looks like "123 (sleep) S 1 ...". The state is two characters after the last
  // closing parenthesis, searched from the end because the program name may contain one itself.
  const auto state = line.empty() ? 'X' : line[line.rfind(')') + 2];
  EXPECT_TRUE(state == 'X' || state == 'Z') << "the sleeping child outlived the limit: " << line;
}

// Our own uv over the system's python3: a venv made once, then confirmed.
TEST(HostManagedRuntime, OwnUvMakesThenConfirmsTheManagedPython) {
  testing::TempDir root;
  const fs::path built = fs::path(VELMORIA_BINARY_DIR) / "apps" / "uv";
  auto first = prepare_python(built, inputs_in(root.path(), {{"PATH", "/usr/bin:/bin"}}));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->ready);
  const auto python = root / "data/managed-runtime/python/bin/python3";
  ASSERT_TRUE(fs::exists(python));
  // Same root as before, so this run meets the Python that the first one left there.
  auto again = prepare_python(built, inputs_in(root.path(), {{"PATH", "/usr/bin:/bin"}}));
  ASSERT_TRUE(again) << again.error().display();
}

// uvx installs a package from a wheel made here (no index, nothing downloaded) and runs its program.
TEST(HostManagedRuntime, OwnUvxInstallsALocalWheelAndRunsItsEntry) {
  testing::TempDir root;
  // The parts of a wheel's file name carry its name, version and tags, so they have to agree with
  // the metadata written below.
  const auto wheel = root / "hello_tool-1.0-py3-none-any.whl";
  auto made = run_child({"/usr/bin/python3", "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('hello_tool/__init__.py', 'import sys\ndef main():\n    print("hello " + " ".join(sys.argv[1:]))\n')
    z.writestr('hello_tool-1.0.dist-info/METADATA', 'Metadata-Version: 2.1\nName: hello-tool\nVersion: 1.0\n')
    z.writestr('hello_tool-1.0.dist-info/WHEEL', 'Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n')
    z.writestr('hello_tool-1.0.dist-info/entry_points.txt', '[console_scripts]\nhello-tool = hello_tool:main\n')
    z.writestr('hello_tool-1.0.dist-info/RECORD', '')
)",
                          wheel.string()});
  ASSERT_TRUE(made && made->succeeded()) << (made ? made->stderr_text : made.error().display());

  auto plan = spawn_env_plan({}, true, inputs_in(root.path()));
  ASSERT_TRUE(plan);
  ChildOptions options;
  // HOME matches the home folder given to the plan, and PIP_NO_INDEX keeps pip from asking a
  // package index.
  options.env = child_environment(*plan, {{"PATH", "/usr/bin:/bin"}, {"HOME", (root / "home").string()},
                                          {"PIP_NO_INDEX", "1"}});
  options.timeout = std::chrono::seconds{120};
  const auto uvx = (fs::path(VELMORIA_BINARY_DIR) / "apps/uv/uvx").string();
  auto ran = run_child({uvx, "--from", wheel.string(), "hello-tool", "a", "b"}, options);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
  EXPECT_EQ(ran->stdout_text, "hello a b\n");  // pip's own output went to standard error
  EXPECT_TRUE(fs::exists(root / "data/managed-runtime/tools"));

  // The package installs but has no such program, so the child itself starts normally and the
  // failure shows in its exit code and error text.
  auto wrong = run_child({uvx, "--from", wheel.string(), "no-such-entry"}, options);
  ASSERT_TRUE(wrong);
  EXPECT_NE(wrong->exit_code, 0);
  EXPECT_NE(wrong->stderr_text.find("does not provide a program named no-such-entry"), std::string::npos);
}

}  // namespace
}  // namespace velmoria::mcp_host
