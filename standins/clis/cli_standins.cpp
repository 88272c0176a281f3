#include "cli_standins.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/unique_fd.h"
#include "scenario.h"

namespace velmoria::standin::clis {

namespace {

// Waits until `ready()` holds, looking again whenever something changes in `folder` (and at least
// every 100 ms, for changes inotify cannot see), until `timeout`.
bool wait_in(const std::filesystem::path& folder, std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
  std::error_code ec;
  // The folder has to exist before it can be watched, and the programs may not have made it yet.
  std::filesystem::create_directories(folder, ec);
  // The watch is set up before the first look, so a change made between that look and the poll
  // still wakes it. Non-blocking mode is what lets the draining loop below end.
  UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (watch) ::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looked at before the deadline is, so even a timeout of zero gives one chance.
    if (ready()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // poll ignores a negative descriptor, so without inotify this is a plain pause between looks.
    pollfd fd{watch ? watch.get() : -1, POLLIN, 0};
    // With 250 ms left the pauses are at most 100, 100 and 50 ms, so the deadline is not overrun
    // by a full interval.
    if (::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100))) > 0) {
      char events[4096];
      // What changed does not matter, as `ready` looks for itself. The events must still be
      // consumed, or poll would return at once every time and the loop would spin.
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }
}

}  // namespace

std::filesystem::path CliStandins::default_program() {
#ifdef VELMORIA_STANDIN_CLI_PATH
  return VELMORIA_STANDIN_CLI_PATH;
#else
  return "velmoria-standin-cli";
#endif
}

CliStandins::CliStandins(std::filesystem::path home, std::filesystem::path program)
    : home_(std::move(home)), program_(std::move(program)) {}

std::filesystem::path CliStandins::state_folder() const { return state_paths(home_).root; }

// Two failures are told apart: the program could not be run at all, or it ran and did not succeed,
// in which case its standard error is the message.
Expected<void, std::string> CliStandins::install(const std::filesystem::path& dir) const {
  ChildOptions options;
  options.timeout = std::chrono::seconds(30);
  auto result = run_child({program_.string(), "install", dir.string()}, options);
  if (!result) return std::unexpected("cannot run " + program_.string() + ": " + result.error().display());
  if (!result->succeeded()) return std::unexpected("install failed: " + result->stderr_text);
  return {};
}

// The text is parsed before it is written, so a scenario that does not parse leaves the current
// file alone. scenario_text makes no such check and writes what it is given.
Expected<void, std::string> CliStandins::scenario(const Json& scenario) const {
  const std::string text = scenario.dump(2);
  if (auto parsed = parse_scenario(text); !parsed) return std::unexpected(parsed.error());
  return scenario_text(text);
}

Expected<void, std::string> CliStandins::scenario_text(std::string_view text) const {
  const auto paths = state_paths(home_);
  std::error_code ec;
  std::filesystem::create_directories(paths.root, ec);
  if (ec) return std::unexpected("cannot create " + paths.root.string() + ": " + ec.message());
  if (auto written = write_file_atomic(paths.scenario(), text); !written) return std::unexpected(written.error().display());
  // Removed after the new scenario is in place, so a failed write keeps the old scenario together
  // with its counters. A missing file is fine, and the result is not looked at.
  std::filesystem::remove(paths.counters(), ec);
  return {};
}

// Makes one entry for each start line, in the order of the log, and adds later lines to it by id.
// For start a, start b, end a, the result is a finished and b unfinished. Lines that are not JSON
// objects, or whose id has not started, are skipped.
std::vector<CliInvocation> parse_invocations(std::string_view log) {
  std::vector<CliInvocation> runs;
  // Holds positions rather than pointers, because the vector moves its elements as it grows. If an
  // id starts twice, both runs are listed and later lines go to the second.
  std::map<std::string, std::size_t> by_id;
  std::size_t pos = 0;
  while (pos < log.size()) {
    auto nl = log.find('\n', pos);
    if (nl == std::string_view::npos) break;  // a line still being written
    auto parsed = parse_json(log.substr(pos, nl - pos));
    pos = nl + 1;
    if (!parsed || !parsed->is_object()) continue;
    const Json& line = *parsed;
    const std::string id = line.value("id", "");
    try {
      if (line.value("phase", "") == "start") {
        CliInvocation run;
        run.id = id;
        run.program = line.value("program", "");
        run.argv = line.value("argv", std::vector<std::string>{});
        run.cwd = line.value("cwd", "");
        run.env = line.value("env", std::map<std::string, std::string>{});
        run.started = line.value("started", "");
        // Reached after every field has been read, so a start line with a value of the wrong type
        // throws earlier and adds no run.
        by_id[id] = runs.size();
        runs.push_back(std::move(run));
      } else if (auto it = by_id.find(id); it == by_id.end()) {
        continue;
      } else if (line.value("phase", "") == "input") {
        if (line["line"].is_string()) runs[it->second].input_lines.push_back(line["line"].get<std::string>());
      } else {
        CliInvocation& run = runs[it->second];
        // Any phase other than start and input counts as the end. This is set first, so the run is
        // finished even if a later value has the wrong type and throws.
        run.finished = true;
        // A null here and in the fields below leaves the run's default, so a missing exit code is
        // not mistaken for a zero.
        if (line["stdin"].is_string()) run.stdin_text = line["stdin"].get<std::string>();
        if (line["exit"].is_number_integer()) run.exit_code = line["exit"].get<int>();
        if (line["signal"].is_number_integer()) run.signal = line["signal"].get<int>();
        if (line["rule"].is_number_integer()) run.rule = line["rule"].get<int>();
        if (line["error"].is_string()) run.error = line["error"].get<std::string>();
        run.ended = line.value("ended", "");
        run.ms = line.value("ms", 0.0);
      }
    } catch (const Json::exception&) {
      continue;  // a line of another shape: not ours to read
    }
  }
  return runs;
}

std::vector<CliInvocation> CliStandins::invocations() const {
  auto text = read_file(state_paths(home_).invocations());
  // A log that cannot be read counts as no runs, which is the normal state before the first one.
  if (!text) return {};
  return parse_invocations(*text);
}

// `count` is a minimum over the whole log, not over runs made after the call: with two finished
// runs already logged, waiting for 2 returns at once. The list returned is the reading that met
// the condition and can hold more runs, including unfinished ones.
Expected<std::vector<CliInvocation>, std::string> CliStandins::wait_for_invocations(std::size_t count,
                                                                                    std::chrono::milliseconds timeout,
                                                                                    bool started_only) const {
  std::vector<CliInvocation> runs;
  const bool ok = wait_in(state_folder(), timeout, [&] {
    runs = invocations();
    auto done = static_cast<std::size_t>(std::ranges::count_if(runs, [&](const CliInvocation& r) {
      return started_only || r.finished;
    }));
    return done >= count;
  });
  if (!ok)
    return std::unexpected(fmt::format("{} of {} program runs {} after {} ms", runs.size(), count,
                                       started_only ? "started" : "finished", timeout.count()));
  return runs;
}

void CliStandins::clear_invocations() const {
  std::error_code ec;
  std::filesystem::remove(state_paths(home_).invocations(), ec);
}

Expected<void, std::string> CliStandins::release(std::string_view name) const {
  // The name becomes a file name inside the releases folder, so it is checked before any path is
  // built.
  if (!is_release_name(name)) return std::unexpected("not a release name: " + std::string(name));
  const auto folder = state_paths(home_).releases();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The file's existence is the message, so it is empty. A folder that could not be created shows
  // up here as a failed write.
  if (auto written = write_file_atomic(folder / std::string(name), ""); !written)
    return std::unexpected(written.error().display());
  return {};
}

// A waiting program is known by a marker file whose name ends in its process id. For the name "go"
// the prefix "go.waiting." is 11 characters long, so "go.waiting.4242" gives process 4242.
Expected<void, std::string> CliStandins::wait_for_waiter(std::string_view name, std::chrono::milliseconds timeout) const {
  const auto folder = state_paths(home_).releases();
  const std::string prefix = std::string(name) + ".waiting.";
  // A marker left by a run that was killed while it waited names a process that is gone.
  auto someone_waits = [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string file = entry.path().filename().string();
      if (!file.starts_with(prefix)) continue;
      const int pid = std::atoi(file.c_str() + prefix.size());
      // Signal 0 delivers nothing and just tests whether the process exists; EPERM means that it
      // does but belongs to someone else. atoi gives 0 for a suffix without digits, and that must
      // not reach kill, where 0 means the caller's own group.
      if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) return true;
    }
    return false;
  };
  if (!wait_in(folder, timeout, someone_waits))
    return std::unexpected(fmt::format("no program waited for {} within {} ms", name, timeout.count()));
  return {};
}

}  // namespace velmoria::standin::clis
