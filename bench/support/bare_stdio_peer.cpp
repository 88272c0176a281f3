/*
 * Starts a child on two pipes and talks to it in lines, blocking on plain reads and writes with no
 * timeout. An exchange sends one line, then reads until a line with the wanted id turns up, while
 * bytes read beyond a line wait in a buffer for the next call. The object owns the process and
 * both pipe ends, and its destructor ends the child.
 */
#include "bench/support/bare_stdio_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace velmoria::bench {

Expected<std::unique_ptr<BareStdioPeer>, std::string> BareStdioPeer::start(const std::vector<std::string>& argv) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the child, which gets only the copies dup2
  // makes on its standard input and output. Were it to inherit the write end of its own input, it
  // would never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::unexpected(std::string(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does no PATH search, and it returns the error number itself, which is why the
  // message below uses that and not errno.
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::unexpected(fmt::format("{} did not start: {}", argv[0], std::strerror(spawned)));
  }
  return std::unique_ptr<BareStdioPeer>(new BareStdioPeer(pid, in[1], out[0]));
}

BareStdioPeer::~BareStdioPeer() {
  ::close(to_child_);
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(from_child_);
}

Expected<void, std::string> BareStdioPeer::send(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::string_view rest = out;
  // A pipe may take only part of a long line, so the loop drops what was written and goes on with
  // the rest.
  while (!rest.empty()) {
    const ssize_t n = ::write(to_child_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("the child's input closed"));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Expected<std::string, std::string> BareStdioPeer::read_line() {
  while (true) {
    // The buffer is searched before any read, since one read can bring several lines: "a\nb\nc"
    // answers "a", then "b" without another read, and "c" stays until its newline comes.
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[64 * 1024];
    const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("the child's output closed"));
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

Expected<std::string, std::string> BareStdioPeer::exchange(std::string_view line, long id) {
  TRY_VOID(send(line));
  // The match is on text, so the child must write the id with no space after the colon; a line
  // with a space there is passed over like a notification.
  const std::string key = fmt::format("\"id\":{}", id);
  while (true) {
    auto read = TRY(read_line());
    // The key, not followed by a further digit (id 1 must not match id 12).
    for (auto at = read.find(key); at != std::string::npos; at = read.find(key, at + 1)) {
      const auto after = at + key.size();
      if (after == read.size() || read[after] < '0' || read[after] > '9') return read;
    }
  }
}

}  // namespace velmoria::bench
