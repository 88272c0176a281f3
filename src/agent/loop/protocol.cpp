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

std::optional<std::string_view> last_fenced(std::string_view reply) {
  static constexpr std::string_view kFence = "```";
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = reply.find(kFence, start);
    if (at == std::string_view::npos) {
      parts.push_back(reply.substr(start));
      break;
    }
    parts.push_back(reply.substr(start, at - start));
    start = at + kFence.size();
  }
  if (parts.size() < 2) return std::nullopt;
  std::optional<std::string_view> found;
  for (std::size_t i = 1; i < parts.size(); i += 2) {
    std::string_view part = parts[i];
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
  if (!parsed) return std::unexpected(ProtocolError::parse(parsed.error().message));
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
