// The desktop's side of opening and revealing, played by programs of our own: a file manager on a
// message bus of its own (dbus-run-session), and a default application that records what it is
// handed, found by GIO through a temporary XDG data and config home.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/child_process.h"
#include "core/spawn.h"
#include "core/unique_fd.h"
#include "support/temp_dir.h"

namespace velmoria::testing {

using std::chrono::milliseconds;

// Waits up to `timeout` for `fd` to be readable; false at the deadline.
inline bool wait_readable(int fd, milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  while (n < 0 && errno == EINTR);
  return n > 0;
}

// The file manager stand-in on a bus of its own. dbus-run-session, its bus and the stand-in share one
// process group, ended together when the object goes.
class FileManagerBus {
 public:
  explicit FileManagerBus(std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {"dbus-run-session", "--", VELMORIA_FILEMANAGER_STANDIN};
    argv.insert(argv.end(), args.begin(), args.end());
    auto program = find_program(argv[0]);
    int out[2];
    if (!program || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "dbus-run-session cannot be started";
      return;
    }
    auto spawned = spawn_program(*program, argv, std::nullopt, std::nullopt, SpawnStreams{-1, out[1], STDERR_FILENO},
                                 SpawnGroup::Own);
    ::close(out[1]);
    out_ = UniqueFd(out[0]);
    if (!spawned) {
      ADD_FAILURE() << "dbus-run-session: " << spawned.error().display();
      return;
    }
    pid_ = *spawned;
    auto first = next_line(milliseconds{15000});
    auto ready = first ? nlohmann::json::parse(*first, nullptr, false) : nlohmann::json();
    if (ready.is_object() && ready.contains("ready")) address_ = ready["ready"].get<std::string>();
    if (address_.empty()) ADD_FAILURE() << "the file manager stand-in never became ready: " << first.value_or("");
  }
  ~FileManagerBus() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  FileManagerBus(const FileManagerBus&) = delete;
  FileManagerBus& operator=(const FileManagerBus&) = delete;

  const std::string& address() const { return address_; }

  // The next ShowItems call the stand-in took, waiting up to `timeout`; none at the deadline. It
  // prints a call before answering it, so a call that was answered is here at once.
  std::optional<nlohmann::json> next_call(milliseconds timeout = milliseconds{0}) {
    auto line = next_line(timeout);
    if (!line) return std::nullopt;
    auto call = nlohmann::json::parse(*line, nullptr, false);
    if (!call.is_object() || !call.contains("ShowItems")) {
      ADD_FAILURE() << "unexpected stand-in line: " << *line;
      return std::nullopt;
    }
    return call["ShowItems"];
  }

 private:
  std::optional<std::string> next_line(milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!out_ || !wait_readable(out_.get(), std::max(left, milliseconds{0}))) return std::nullopt;
      char buffer[4096];
      ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  UniqueFd out_;
  std::string pending_;
  std::string address_;
};

// A default application for notes, text, PDFs and folders that appends each path it is handed to a
// log. It must exist before GIO is first used in the process (GIO reads the XDG folders once):
// test files take it at static initialisation. The process's session bus is pointed at a socket
// that does not exist, so nothing reaches a real desktop.
class DefaultHandler {
 public:
  static DefaultHandler& instance() {
    static DefaultHandler handler;
    return handler;
  }

  // Every path handed over so far, in order.
  std::vector<std::string> opened() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The paths once there are at least `count` (the application starts on its own time), or what
  // there is at the deadline.
  std::vector<std::string> wait_for(std::size_t count, milliseconds timeout = milliseconds{15000}) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto lines = opened();
      auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (lines.size() >= count || left.count() <= 0) return lines;
      if (wait_readable(watch_.get(), left)) {
        char events[4096];
        while (::read(watch_.get(), events, sizeof events) > 0) {
        }
      }
    }
  }
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  DefaultHandler() {
    namespace fs = std::filesystem;
    auto data = home_ / "data";
    auto config = home_ / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    log_ = home_ / "log" / "opened.log";
    fs::create_directories(log_.parent_path());
    auto script = home_ / "record-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log_.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(data / "applications" / "velmoria-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << script.string()
        << " %f\nMimeType=text/markdown;text/plain;application/pdf;inode/directory;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\ntext/markdown=velmoria-recorder.desktop\ntext/plain=velmoria-recorder.desktop\n"
           "application/pdf=velmoria-recorder.desktop\ninode/directory=velmoria-recorder.desktop\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "no-bus").string()).c_str(), 1);
    watch_ = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ::inotify_add_watch(watch_.get(), log_.parent_path().c_str(), IN_CLOSE_WRITE | IN_MODIFY);
  }

  TempDir home_{"velmoria-default-handler"};
  std::filesystem::path log_;
  UniqueFd watch_;
};

}  // namespace velmoria::testing
