// The floor of a line-driven back end: standard input read in the driver's chunks and cut into
// lines, each line parsed into a JSON document, and one reply line written for it, in one write,
// with the request's id and the answer named for its "cmd" on the command line:
//   velmoria-bare-line-loop peek_pending_deep_link_nav=null acknowledge_pending_deep_link_nav=false
// No checks, no commands, no threads: what any reader of these lines must do at the least.
// With --no-document first, each line is read in one pass for its top-level "id" and "cmd"
// (the line checked as JSON, no document built): the floor of a reader that keeps no tree.
// With --per-chunk (after it, if both), the replies to one read's lines go out in one write.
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

// Keeps the top-level "id" (as its JSON text) and "cmd" of one object; any other value is skipped.
class TopLevelFields final : public nlohmann::json_sax<Json> {
 public:
  std::string id = "null";
  std::string cmd;
  bool is_object = false;

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
  bool number_float(number_float_t value, const string_t& text) override {
    (void)value;
    return scalar(text);
  }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_ == "cmd") cmd = value;
    if (depth_ == 1 && key_ == "id") id = Json(value).dump();
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object = true;
    ++depth_;
    return true;
  }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = value;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar(const std::string& text) {
    if (depth_ == 1 && key_ == "id") id = text;
    return true;
  }
  int depth_ = 0;
  std::string key_;
};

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
  int first = 1;
  const bool no_document = argc > 1 && std::string_view(argv[1]) == "--no-document";
  if (no_document) ++first;
  const bool per_chunk = argc > first && std::string_view(argv[first]) == "--per-chunk";
  if (per_chunk) ++first;
  std::string gathered;
  for (int i = first; i < argc; ++i) {
    std::string_view given(argv[i]);
    auto equals = given.find('=');
    if (equals == std::string_view::npos) return 2;
    answers.emplace_back(given.substr(0, equals), given.substr(equals + 1));
  }
  auto reply_with = [&](const std::string& id, std::string_view cmd) {
    std::string_view answer = "null";
    for (const auto& [name, text] : answers)
      if (name == cmd) answer = text;
    std::string reply = "{\"id\":";
    reply += id;
    reply += ",\"ok\":";
    reply += answer;
    reply += "}\n";
    if (per_chunk) gathered += reply;
    else write_all(reply);
  };
  auto reply_to = [&](std::string_view line) {
    if (no_document) {
      TopLevelFields fields;
      if (!Json::sax_parse(line, &fields) || !fields.is_object) return;
      reply_with(fields.id, fields.cmd);
      return;
    }
    Json request = Json::parse(line, nullptr, false);
    if (!request.is_object()) return;
    std::string_view cmd;
    if (auto found = request.find("cmd"); found != request.end() && found->is_string())
      cmd = found->get_ref<const std::string&>();
    auto id = request.find("id");
    reply_with(id == request.end() ? std::string("null") : id->dump(), cmd);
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
    if (!gathered.empty()) write_all(gathered);
    gathered.clear();
  }
  if (!buffer.empty()) reply_to(buffer);
  if (!gathered.empty()) write_all(gathered);
  return 0;
}
