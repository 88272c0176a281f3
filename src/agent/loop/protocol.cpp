#include "agent/loop/protocol.h"

#include <fmt/format.h>

#include <algorithm>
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

// The parser quotes the token it stopped at, which for a reply cut inside a string is the rest of
// the reply: the first part of its message is enough to say what went wrong.
ProtocolError ProtocolError::parse(std::string_view message) {
  constexpr std::size_t kMessageLimit = 512;
  return {Kind::Parse, text::repair_utf8(text::truncate_utf8_bytes(message, kMessageLimit))};
}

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

// One fence: its inside runs from just after the opening back-quotes to the start of the closing
// fence's line (or the end of the reply for an unclosed last fence); `after` is just past the
// closing back-quotes.
struct Fence {
  std::size_t inside = 0;
  std::size_t inside_end = 0;
  std::size_t after = 0;
};

std::vector<Fence> fences(std::string_view reply) {
  std::vector<Fence> found;
  std::optional<std::size_t> open;
  for (std::size_t line = 0; line <= reply.size();) {
    std::size_t fence_end = 0;
    if (fence_line_at(reply, line, fence_end)) {
      if (open) {
        found.push_back({*open, line, fence_end});
        open.reset();
      } else {
        open = fence_end;
      }
    }
    const std::size_t newline = reply.find('\n', line);
    if (newline == std::string_view::npos) break;
    line = newline + 1;
  }
  if (open) found.push_back({*open, reply.size(), reply.size()});
  return found;
}

// The inside of a fence without its language tag line, trimmed; `tag` gets the tag ("" for none).
std::string_view fence_body(std::string_view reply, const Fence& fence, std::string_view& tag) {
  std::string_view part = reply.substr(fence.inside, fence.inside_end - fence.inside);
  tag = {};
  const std::size_t newline = part.find('\n');
  if (newline != std::string_view::npos && is_language_tag(trim_ascii(part.substr(0, newline)))) {
    tag = trim_ascii(part.substr(0, newline));
    part.remove_prefix(newline + 1);
  }
  return trim_ascii(part);
}

std::optional<std::string_view> last_fenced(std::string_view reply, const std::vector<Fence>& all) {
  std::optional<std::string_view> found;
  for (const Fence& fence : all) {
    std::string_view tag;
    const std::string_view part = fence_body(reply, fence, tag);
    if (!part.empty() && part.front() == '{') found = part;
  }
  return found;
}

// A block tagged with another language (```c, ```python) is code for the member to read: its braces
// are never the reply's object. Tags of the json family and untagged blocks are not skipped.
std::vector<std::pair<std::size_t, std::size_t>> code_blocks(std::string_view reply, const std::vector<Fence>& all) {
  std::vector<std::pair<std::size_t, std::size_t>> skipped;
  for (const Fence& fence : all) {
    std::string_view tag;
    const std::string_view part = fence_body(reply, fence, tag);
    if (tag.empty() || text::ascii_iequals(tag.substr(0, 4), "json")) continue;
    if (!part.empty() && part.front() == '{') continue;
    skipped.emplace_back(fence.inside, fence.after);
  }
  return skipped;
}

// Where an object may begin: "{" followed, after white space, by a key's quote or by "}". A brace
// in prose or code ("{ return 0; }", "{x}") opens nothing.
bool opens_object(std::string_view reply, std::size_t at) {
  std::size_t next = at + 1;
  while (next < reply.size() && is_ascii_space(reply[next])) ++next;
  return next < reply.size() && (reply[next] == '"' || reply[next] == '}');
}

struct ObjectScan {
  std::optional<std::string_view> last;  // the completed object ending last (the outermost of those)
  std::optional<std::size_t> cut;        // where an object opens that is never closed
};

// Each place an object may begin is a candidate of its own, read from a fresh state: a stray quote
// in the prose before it cannot swallow it. A candidate read from an earlier one's scan outside a
// string is already settled by that scan, so the text is read about once; a reply that would need
// more than a few passes is given up on as cut.
ObjectScan scan_objects(std::string_view reply, const std::vector<std::pair<std::size_t, std::size_t>>& skipped) {
  ObjectScan result;
  std::vector<std::size_t> starts;
  std::size_t block = 0;
  for (std::size_t i = reply.find('{'); i != std::string_view::npos; i = reply.find('{', i + 1)) {
    while (block < skipped.size() && skipped[block].second <= i) ++block;
    if (block < skipped.size() && skipped[block].first <= i) {
      i = skipped[block].second - 1;
      continue;
    }
    if (opens_object(reply, i)) starts.push_back(i);
  }
  if (starts.empty()) return result;

  std::vector<bool> settled(starts.size(), false);
  std::optional<std::pair<std::size_t, std::size_t>> best;  // start, end (inclusive)
  auto complete = [&](std::size_t start, std::size_t end) {
    if (!best || end > best->second || (end == best->second && start < best->first)) best = {start, end};
  };
  auto mark_cut = [&](std::size_t start) {
    if (!result.cut || start < *result.cut) result.cut = start;
  };

  std::size_t budget = 2 * reply.size() + 65536;
  struct Open {
    std::size_t at;
    bool start;  // one of `starts`
  };
  std::vector<Open> open;
  for (std::size_t s = 0; s < starts.size(); ++s) {
    if (settled[s]) continue;
    settled[s] = true;
    open.assign(1, Open{starts[s], true});
    std::size_t next_start = s + 1;  // the scan moves forward, and so does its place in `starts`
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = starts[s] + 1; i < reply.size() && !open.empty() && budget > 0; ++i, --budget) {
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
        while (next_start < starts.size() && starts[next_start] < i) ++next_start;
        const bool start = next_start < starts.size() && starts[next_start] == i;
        if (start) settled[next_start] = true;
        open.push_back(Open{i, start});
      } else if (c == '}') {
        if (open.back().start) complete(open.back().at, i);
        open.pop_back();
      }
    }
    if (budget == 0) {
      mark_cut(starts[s]);
      break;
    }
    for (const Open& left : open)
      if (left.start) mark_cut(left.at);
  }
  if (best) result.last = reply.substr(best->first, best->second + 1 - best->first);
  return result;
}

// "final" or "action" written as a key ("final": or 'action' :) outside another language's code.
std::optional<std::size_t> protocol_key(std::string_view reply,
                                        const std::vector<std::pair<std::size_t, std::size_t>>& skipped) {
  auto in_code = [&](std::size_t at) {
    const auto after = std::upper_bound(skipped.begin(), skipped.end(), std::pair(at, reply.size()));
    return after != skipped.begin() && at < std::prev(after)->second;
  };
  for (std::string_view key : {std::string_view("final"), std::string_view("action")}) {
    for (std::size_t at = reply.find(key); at != std::string_view::npos; at = reply.find(key, at + 1)) {
      if (at == 0 || at + key.size() >= reply.size() || in_code(at)) continue;
      const char quote = reply[at - 1];
      if ((quote != '"' && quote != '\'') || reply[at + key.size()] != quote) continue;
      std::size_t next = at + key.size() + 1;
      while (next < reply.size() && is_ascii_space(reply[next])) ++next;
      if (next < reply.size() && reply[next] == ':') return at - 1;
    }
  }
  return std::nullopt;
}

// Why the text from `at` on is not a JSON value, in the parser's words.
ProtocolError unreadable_from(std::string_view reply, std::size_t at) {
  const auto parsed = parse_json(reply.substr(at));
  return ProtocolError::parse(parsed ? std::string_view("the object is not the whole reply") : parsed.error().message);
}

bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return text::ascii_iequals(trim_ascii(value.get_ref<const std::string&>()), "true");
  return false;
}

bool holds_protocol_member(const Json& object) {
  for (std::string_view key : {"final", "action", "thought", "needs_fact"})
    if (object.contains(std::string(key))) return true;
  return false;
}

}  // namespace

std::string outside_fences(std::string_view reply) {
  std::string out(reply);
  for (const Fence& fence : fences(reply))
    for (std::size_t i = fence.inside; i < fence.inside_end; ++i)
      if (out[i] != '\n') out[i] = ' ';
  return out;
}

std::string around_block(std::string_view reply, const ParsedReply& parsed) {
  const std::size_t from = std::min(parsed.block_at, reply.size());
  const std::size_t to = std::min(from + parsed.block_size, reply.size());
  std::string out;
  out.reserve(reply.size() - (to - from) + 1);
  out.append(reply.substr(0, from));
  out += ' ';
  out.append(reply.substr(to));
  return out;
}

std::optional<std::string_view> last_json_candidate(std::string_view reply) {
  const auto all = fences(reply);
  if (auto fenced = last_fenced(reply, all)) return fenced;
  return scan_objects(reply, code_blocks(reply, all)).last;
}

Expected<ParsedReply, ProtocolError> parse_reply(std::string_view reply) {
  const auto all = fences(reply);
  const auto fenced = last_fenced(reply, all);
  std::optional<Expected<Json, JsonReadError>> parsed;
  std::string_view block;
  if (fenced) {
    parsed = parse_json(*fenced);
    block = *fenced;
  }
  if (!parsed || !*parsed) {
    // No fenced block, or one that does not parse (a fence closed on the object's own line, or
    // left open): the object itself is looked for in the whole reply. A reply cut off inside an
    // object, or one that writes the protocol's keys with no object to read, is unreadable: it is
    // never taken for the member's answer.
    const auto code = code_blocks(reply, all);
    const ObjectScan scan = scan_objects(reply, code);
    if (scan.cut) {
      if (parsed) return std::unexpected(ProtocolError::parse((*parsed).error().message));
      return std::unexpected(unreadable_from(reply, *scan.cut));
    }
    if (!scan.last) {
      if (parsed) return std::unexpected(ProtocolError::parse((*parsed).error().message));
      if (const auto key = protocol_key(reply, code)) return std::unexpected(unreadable_from(reply, *key));
      return std::unexpected(ProtocolError::no_json_block());
    }
    if (parsed && *scan.last == *fenced) return std::unexpected(ProtocolError::parse((*parsed).error().message));
    auto scanned = parse_json(*scan.last);
    if (!scanned) {
      const std::string message = parsed ? (*parsed).error().message : scanned.error().message;
      return std::unexpected(ProtocolError::parse(message));
    }
    parsed = std::move(scanned);
    block = *scan.last;
  }
  const Json& value = **parsed;
  if (!value.is_object()) return std::unexpected(ProtocolError::missing_field(std::string(kFieldActionOrFinal)));
  if (!holds_protocol_member(value) && !protocol_key(reply, code_blocks(reply, all)))
    return std::unexpected(ProtocolError::no_json_block());

  ParsedReply result;
  result.block_at = static_cast<std::size_t>(block.data() - reply.data());
  result.block_size = block.size();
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
