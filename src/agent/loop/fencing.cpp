/*
 * Turns outside text into prompt text that stays within its fence. The loop's own entries are
 * clamped when they are made, while append_fenced_observation wraps text without cutting it, so
 * size has to be settled before fencing. Tool server text takes its own path: folded onto one
 * line, cut, its tags defused, then wrapped.
 */
#include "agent/loop/fencing.h"

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::agent {

namespace {

bool ascii_ci_at(std::string_view text, std::size_t pos, std::string_view word) {
  // pos must not exceed text.size(), or the unsigned subtraction wraps.
  return text.size() - pos >= word.size() && text::ascii_iequals(text.substr(pos, word.size()), word);
}

// The first character boundary at or after pos: a lone continuation byte counts as a character of
// its own, so invalid text moves at most to the end of the sequence pos sits in.
std::size_t boundary_at_or_after(std::string_view text, std::size_t pos) {
  // Three steps back suffice because a UTF-8 sequence has at most four bytes. With a four-byte
  // character at 10 and pos 12, byte 11 is skipped as a continuation, byte 10 decodes to length 4,
  // and the result is 14.
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    const std::size_t lead = pos - back;
    if ((static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) continue;
    const auto unit = text::decode_utf8_at(text, lead);
    return lead + unit.length > pos ? lead + unit.length : pos;
  }
  return pos;
}

// Control and line-break characters become spaces, ill-formed bytes U+FFFD: the text stays on
// the catalogue line it belongs to.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto unit = text::decode_utf8_at(text, i);
    const char32_t c = unit.code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      out += ' ';
    } else if (!unit.valid) {
      // One bad byte can grow to the three bytes of U+FFFD, so the result may be longer than the
      // input.
      text::append_utf8(out, 0xFFFD);
    } else {
      out.append(text.substr(i, unit.length));
    }
    i += unit.length;
  }
  return out;
}

std::string attribute_value(std::string_view value) {
  std::string out;
  for (char c : one_line(value)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view source_label(ObservationSource source) {
  switch (source) {
    case ObservationSource::Tool: return "tool";
    case ObservationSource::Loop: return "loop";
    case ObservationSource::User: return "user";
  }
  return "tool";
}

ScratchpadEntry ScratchpadEntry::automatic(std::string name, std::string_view text) {
  return ScratchpadEntry{std::move(name), {}, clamp_observation(text), ObservationSource::Loop};
}

void append_if_present(Scratchpad& pad, std::optional<ScratchpadEntry> entry) {
  if (entry) pad.push_back(std::move(*entry));
}

void append_fenced_observation(std::string& out, ObservationSource source, std::string_view name,
                               std::string_view text) {
  // The pattern leaves out the final bracket, so a tag with spaces before it is caught too; what
  // follows the name is copied as it stands.
  static constexpr std::string_view kClosing = "</observation";
  out.reserve(out.size() + text.size() + name.size() + 80);
  out += "<observation source=\"";
  out += source_label(source);
  out += ':';
  for (char c : name) {
    if (c == '"') out += "&quot;";
    else out += c;
  }
  out += "\" trust=\"untrusted\">\n";
  // Copied a run at a time up to each '<'; only a closing tag is rewritten.
  std::size_t from = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (!ascii_ci_at(text, at, kClosing)) continue;
    out.append(text.substr(from, at - from));
    out += "<\\/observation";
    from = at + kClosing.size();
    // The loop's own step adds one: a match at 1 is 13 bytes long, so from is 14, at is 13 and the
    // search resumes at 14.
    at = from - 1;
  }
  out.append(text.substr(from));
  out += "\n</observation>";
}

std::string fence_observation(ObservationSource source, std::string_view name, std::string_view text) {
  std::string out;
  append_fenced_observation(out, source, name, text);
  return out;
}

std::string clamp_observation(std::string_view text) {
  if (text.size() <= kObservationLimit) return std::string(text);
  const std::string_view head = text::truncate_utf8_bytes(text, kObservationHead);
  const std::size_t tail_start = boundary_at_or_after(text, text.size() - kObservationTail);
  const std::string_view tail = text.substr(tail_start);
  // Counted from the real cut points, which may shift to character boundaries: 70000 ASCII bytes
  // keep 65024 and 512, so 4464 are reported. Head and tail cannot overlap, as the text is longer
  // than both together.
  const std::size_t cut = tail_start - head.size();
  std::string out;
  out.reserve(head.size() + tail.size() + 200);
  out += head;
  out += fmt::format(
      "\n… (the agent loop cut {} bytes from the middle to stay within {}; the tool returned {}. The tool's own "
      "closing note, if any, follows.)\n",
      cut, kObservationLimit, text.size());
  out += tail;
  return out;
}

std::string neutralize_fence_tags(std::string_view text, std::string_view tag) {
  const std::string closing = "</" + std::string(tag);
  const std::string opening = "<" + std::string(tag);
  std::string out;
  out.reserve(text.size() + 16);
  // A rewritten tag has a backslash after its bracket and no longer matches, so a second pass,
  // with the same or another tag, leaves it alone.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '<' && ascii_ci_at(text, i, closing)) {
      out += "<\\/";
      out += tag;
      i += closing.size();
    } else if (text[i] == '<' && ascii_ci_at(text, i, opening)) {
      out += "<\\";
      out += tag;
      i += opening.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string fence_tool_server_text(std::string_view server, std::string_view text, std::size_t limit) {
  // Folding comes first because it can change the length; limit, and the size reported after a
  // cut, refer to the folded text.
  std::string body = one_line(text);
  if (body.size() > limit) {
    const std::size_t whole = body.size();
    body.resize(text::truncate_utf8_bytes(body, limit).size());
    body += fmt::format(" … (cut here: the text is {} bytes, the first {} are shown)", whole, body.size());
  }
  // Runs after the cut, so the added backslashes and the cut note come on top of limit.
  for (std::string_view tag : {kToolServerTextTag, std::string_view("observation"), std::string_view("skill_index"),
                               std::string_view("team_rules")})
    body = neutralize_fence_tags(body, tag);
  return fmt::format("<{0} server=\"{1}\" trust=\"untrusted\">{2}</{0}>", kToolServerTextTag, attribute_value(server),
                     body);
}

}  // namespace velmoria::agent
