// The floor of a line-driven back end: standard input read in the driver's chunks and cut into
// lines, each line parsed into a JSON document, and one reply line written for it, in one write,
// with the request's id and the answer named for its "cmd" on the command line:
//   velmoria-bare-line-loop peek_pending_deep_link_nav=null acknowledge_pending_deep_link_nav=false
// No checks, no commands, no threads: what any reader of these lines must do at the least.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace {

using velmoria::Json;

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> answers;
  for (int i = 1; i < argc; ++i) {
    std::string_view given(argv[i]);
    auto equals = given.find('=');
    if (equals == std::string_view::npos) return 2;
    answers.emplace_back(given.substr(0, equals), given.substr(equals + 1));
  }
  auto reply_to = [&](std::string_view line) {
    Json request = Json::parse(line, nullptr, false);
    if (!request.is_object()) return;
    std::string_view answer = "null";
    if (auto cmd = request.find("cmd"); cmd != request.end() && cmd->is_string())
      for (const auto& [name, text] : answers)
        if (name == cmd->get_ref<const std::string&>()) answer = text;
    std::string reply = "{\"id\":";
    auto id = request.find("id");
    reply += id == request.end() ? std::string("null") : id->dump();
    reply += ",\"ok\":";
    reply += answer;
    reply += "}\n";
    write_all(reply);
  };

  std::string buffer;
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(got));
    while (!data.empty()) {
      auto end = data.find('\n');
      if (end == std::string_view::npos) {
        buffer.append(data);
        break;
      }
      if (buffer.empty()) {
        reply_to(data.substr(0, end));
      } else {
        buffer.append(data.substr(0, end));
        reply_to(buffer);
        buffer.clear();
      }
      data.remove_prefix(end + 1);
    }
  }
  if (!buffer.empty()) reply_to(buffer);
  return 0;
}
