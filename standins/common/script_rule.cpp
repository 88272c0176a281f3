/*
 * Answers requests as a script rule says: from_json checks and builds the rule, matches tests a
 * request's method and path, and answer shapes the response, whole or broken on purpose. answer
 * reads neither delay nor times, so applying them is up to its caller. The content providers run
 * after answer has returned, so they own or copy what they need and refer to neither the rule nor
 * the request. The socket helpers search /proc/self/fd, which ties them to Linux.
 */
#include "script_rule.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <thread>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmoria::standin {

namespace {

// An endless answer stops here, so a client without a cap fails its test instead of eating the
// machine.
constexpr std::size_t kEndlessGiveUp = std::size_t{64} << 20;
// A stalled answer ends here, so a client without a time limit fails its test instead of waiting.
constexpr std::chrono::seconds kStallGiveUp{10};

// Other families, such as Unix sockets, give -1, which no real port equals.
int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The library does not hand out the socket, so it is found by its two ports; -1 when it is gone.
int socket_of(int local_port, int remote_port) {
  // With the error code, a directory that cannot be opened gives an empty loop and so the answer
  // -1.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    // Fails for descriptors that are not sockets, such as files, which are passed over.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    // The local port alone is shared by all the server's connections. Order matters too: a client
    // in the same process has a socket with the same two ports swapped.
    if (port_of(local) == local_port && port_of(peer) == remote_port) return fd;
  }
  return -1;
}

// Whether the client closed its side: a read that would not wait finds the end of the stream.
bool client_gone(int local_port, int remote_port) {
  const int fd = socket_of(local_port, remote_port);
  if (fd < 0) return true;
  char byte = 0;
  // Peeking leaves any byte in place for the library to read, and MSG_DONTWAIT keeps an open but
  // quiet connection from blocking: that one fails with EAGAIN and counts as still there.
  const auto got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

void drop_connection(const httplib::Request& req) {
  // Shut down rather than closed, because the library still owns the descriptor and will close it
  // itself.
  if (const int fd = socket_of(req.local_port, req.remote_port); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

Expected<ScriptRule, std::string> ScriptRule::from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("a script rule is a JSON object");
  ScriptRule rule;
  // value() and get() throw when a key is present with the wrong type; the catch turns that into
  // an error for the caller.
  try {
    rule.method = j.value("method", "");
    rule.path = j.value("path", "");
    if (rule.path.empty()) return std::unexpected("a script rule needs a path");
    std::string action = j.value("action", "respond");
    if (action == "respond") rule.action = Action::Respond;
    else if (action == "cut") rule.action = Action::Cut;
    else if (action == "drop") rule.action = Action::Drop;
    else if (action == "endless") rule.action = Action::Endless;
    else if (action == "stall") rule.action = Action::Stall;
    else return std::unexpected("unknown action " + action);
    rule.status = j.value("status", 200);
    // A body that is not a string is sent as its JSON text, so an object can be written in the
    // rule without quoting it.
    if (auto it = j.find("body"); it != j.end()) rule.body = it->is_string() ? it->get<std::string>() : it->dump();
    rule.content_type = j.value("content_type", "application/json");
    if (auto it = j.find("headers"); it != j.end() && it->is_object())
      for (const auto& [name, value] : it->items()) rule.headers.emplace_back(name, value.get<std::string>());
    rule.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
    rule.times = j.value("times", 0);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("malformed script rule: ") + e.what());
  }
  return rule;
}

bool ScriptRule::matches(const httplib::Request& req) const {
  return (method.empty() || method == req.method) && path == req.path;
}

void ScriptRule::answer(const httplib::Request& req, httplib::Response& res) const {
  switch (action) {
    case Action::Drop:
      drop_connection(req);
      res.status = 500;
      return;
    case Action::Respond:
      res.status = status;
      for (const auto& [name, value] : headers) res.headers.emplace(name, value);
      res.set_content(body, content_type);
      return;
    case Action::Cut: {
      res.status = status;
      for (const auto& [name, value] : headers) res.headers.emplace(name, value);
      // Promise more than is sent, so the client sees the body end early.
      auto sent = std::make_shared<std::string>(body);
      // A 10-byte body is announced as 1034 bytes. Returning false after the 10 makes the library
      // give up on the response with the rest unsent.
      res.set_content_provider(sent->size() + 1024, content_type,
                               [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset < sent->size()) sink.write(sent->data() + offset, sent->size() - offset);
                                 return false;
                               });
      return;
    }
    case Action::Stall: {
      res.status = status;
      for (const auto& [name, value] : headers) res.headers.emplace(name, value);
      auto sent = std::make_shared<std::string>(body);
      const int local_port = req.local_port, remote_port = req.remote_port;
      res.set_content_provider(sent->size() + 1024, content_type,
                               [sent, local_port, remote_port](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The first call sends the body; the next comes with offset at
                                 // its end and goes on to the wait. An empty body waits at once.
                                 if (offset < sent->size()) return sink.write(sent->data() + offset, sent->size() - offset);
                                 // The rest never comes: hold the connection until the client ends it.
                                 const auto give_up = std::chrono::steady_clock::now() + kStallGiveUp;
                                 // Polling every 20 ms frees the server's thread soon after the
                                 // client leaves, instead of holding it for the full limit.
                                 while (std::chrono::steady_clock::now() < give_up && !client_gone(local_port, remote_port))
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               });
      return;
    }
    case Action::Endless: {
      res.status = status;
      for (const auto& [name, value] : headers) res.headers.emplace(name, value);
      // Pieces of at least 64 KiB, so even a one-byte body streams quickly.
      auto piece = std::make_shared<std::string>(body.empty() ? std::string(" ") : body);
      while (piece->size() < 64 * 1024) piece->append(*piece);
      // Doubling takes a one-byte body to 65536 bytes in 16 steps, and a 3-byte body to 98304 in
      // 15.
      res.set_chunked_content_provider(content_type, [piece](std::size_t offset, httplib::DataSink& sink) {
        // Tested before each piece, so the total can pass the cap by part of a piece. done() ends
        // the chunked body properly, so the client sees a complete answer.
        if (offset >= kEndlessGiveUp) {
          sink.done();
          return true;
        }
        return sink.write(piece->data(), piece->size());
      });
      return;
    }
  }
}

}  // namespace velmoria::standin
