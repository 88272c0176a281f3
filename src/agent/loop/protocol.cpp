#include "agent/loop/protocol.h"

#include <fmt/format.h>

#include <vector>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::agent {

std::string ProtocolError::display() const {
  switch (kind) {
    case Kind::NoJsonBlock: return "no actionable JSON block found in model output";
    case Kind::MissingField: return fmt::format("JSON block present but missing required field: {}", detail);
    case Kind::Parse: return fmt::format("JSON parse error: {}", detail);
  }
  return {};
}

ProtocolError ProtocolError::parse(std::string_view message) { return {Kind::Parse, text::repair_utf8(message)}; }

namespace protocol {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_language_tag(std::string_view line) {
  if (line.empty() || line.front() == '{') return false;
  for (char c : line) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// True when the line starting at `at` opens or closes a fence: its first characters other than
// spaces and tabs are three back-quotes. Back-quotes anywhere else (inside a JSON string, whose line
// breaks are written "\n", or inline in prose) are text.
bool fence_line_at(std::string_view reply, std::size_t at, std::size_t& fence_end) {
  while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\t')) ++at;
  if (reply.substr(at, 3) != "```") return false;
  fence_end = at + 3;
  return true;
}

std::optional<std::string_view> last_fenced(std::string_view reply) {
  // The insides of fences: from just after an opening fence's back-quotes to the start of the
  // closing fence's line (or the end of the reply for an unclosed last fence).
  std::vector<std::string_view> insides;
  std::optional<std::size_t> open;
  for (std::size_t line = 0; line <= reply.size();) {
    std::size_t fence_end = 0;
    if (fence_line_at(reply, line, fence_end)) {
      if (open) {
        insides.push_back(reply.substr(*open, line - *open));
        open.reset();
      } else {
        open = fence_end;
      }
    }
    const std::size_t newline = reply.find('\n', line);
    if (newline == std::string_view::npos) break;
    line = newline + 1;
  }
  if (open) insides.push_back(reply.substr(*open));
  std::optional<std::string_view> found;
  for (std::string_view part : insides) {
    const std::size_t newline = part.find('\n');
    if (newline != std::string_view::npos && is_language_tag(trim_ascii(part.substr(0, newline))))
      part.remove_prefix(newline + 1);
    part = trim_ascii(part);
    if (!part.empty() && part.front() == '{') found = part;
  }
  return found;
}

std::optional<std::string_view> last_balanced_object(std::string_view reply) {
  std::optional<std::string_view> found;
  std::size_t depth = 0;
  std::size_t start = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == '}' && depth > 0) {
      if (--depth == 0) found = reply.substr(start, i + 1 - start);
    }
  }
  return found;
}

bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return text::ascii_iequals(trim_ascii(value.get_ref<const std::string&>()), "true");
  return false;
}

}  // namespace

std::optional<std::string_view> last_json_candidate(std::string_view reply) {
  if (auto fenced = last_fenced(reply)) return fenced;
  return last_balanced_object(reply);
}

Expected<ParsedReply, ProtocolError> parse_reply(std::string_view reply) {
  const auto candidate = last_json_candidate(reply);
  if (!candidate) return std::unexpected(ProtocolError::no_json_block());
  auto parsed = parse_json(*candidate);
  if (!parsed) {
    // A fence closed on the same line as its object, or left open, holds more than the object:
    // the object itself is still found by the scan of the whole reply.
    const auto scanned = last_balanced_object(reply);
    if (!scanned || *scanned == *candidate) return std::unexpected(ProtocolError::parse(parsed.error().message));
    auto rescanned = parse_json(*scanned);
    if (!rescanned) return std::unexpected(ProtocolError::parse(parsed.error().message));
    parsed = std::move(rescanned);
  }
  const Json& value = *parsed;
  if (!value.is_object()) return std::unexpected(ProtocolError::missing_field(std::string(kFieldActionOrFinal)));

  ParsedReply result;
  if (const auto final_it = value.find("final"); final_it != value.end()) {
    if (!final_it->is_string()) return std::unexpected(ProtocolError::missing_field(std::string(kFieldFinalString)));
    const auto fact = value.find("needs_fact");
    result.body = FinalReply{final_it->get<std::string>(), fact != value.end() && truthy(*fact)};
  } else if (const auto action = value.find("action"); action != value.end()) {
    const auto tool = action->is_object() ? action->find("tool") : action->end();
    if (!action->is_object() || tool == action->end() || !tool->is_string())
      return std::unexpected(ProtocolError::missing_field(std::string(kFieldActionTool)));
    const auto input = action->find("input");
    result.body = ActionReply{tool->get<std::string>(), input != action->end() ? *input : Json(nullptr)};
  } else {
    return std::unexpected(ProtocolError::missing_field(std::string(kFieldActionOrFinal)));
  }
  if (const auto thought = value.find("thought");
      thought != value.end() && thought->is_string() && !thought->get_ref<const std::string&>().empty())
    result.thought = thought->get<std::string>();
  return result;
}

}  // namespace protocol

}  // namespace velmoria::agent
