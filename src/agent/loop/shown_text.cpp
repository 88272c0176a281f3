#include "agent/loop/shown_text.h"

#include <md4c.h>

#include <algorithm>
#include <limits>

#include "agent/loop/final_checks.h"
#include "core/text/html_entities.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::agent::shown_text {

namespace {

thread_local const std::function<bool()>* stop_check = nullptr;

bool stop_pressed() { return stop_check != nullptr && (*stop_check)(); }

// The plain form of a wide or narrow character, or the character itself.
char32_t plain_width(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  if (c == 0x3000) return ' ';
  if (c == 0xFFE8) return '|';  // the half-width bar
  return c;
}

void append_folded(std::string& out, char32_t c) {
  if (text::is_invisible_mark(c)) return;
  c = plain_width(c);
  if (c < 0x80) out += static_cast<char>(c);
  else text::append_utf8(out, c);
}

// An entity from its "&": its code point and length, when it is one a page decodes.
bool entity_at(std::string_view text, std::size_t at, char32_t& value, std::size_t& length) {
  constexpr std::size_t kLongest = 10;
  // Looked for in the entity's longest reach only: a reply of "&" with no ";" is read once.
  const std::size_t semi = text.substr(0, std::min(text.size(), at + kLongest + 2)).find(';', at + 1);
  if (semi == std::string_view::npos) return false;
  value = text::html_entity_value(text.substr(at + 1, semi - at - 1));
  length = semi - at + 1;
  return value != 0;
}

bool tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether an HTML block that begins with `start` is HTML: a comment, a declaration, a processing
// instruction or CDATA, or an element HTML knows.
bool opens_html(std::string_view start) {
  std::size_t at = 0;
  while (at < start.size() && (start[at] == ' ' || start[at] == '\t')) ++at;
  if (at + 1 >= start.size() || start[at] != '<') return false;
  ++at;
  if (start[at] == '!' || start[at] == '?') return true;
  if (start[at] == '/') ++at;
  std::size_t end = at;
  while (end < start.size() && end - at < final_checks::kTagNameLimit && tag_name_char(start[end])) ++end;
  return end > at && final_checks::is_html_element(start.substr(at, end - at));
}

// How often the run's Stop is asked, in bytes read.
constexpr std::size_t kStopPollBytes = 64 * 1024;

// Whether the words end with "Action:" (spaces or a line break after it allowed) at a line's start
// or a quote's bar: what Command R writes before its list of calls.
bool after_action(std::string_view out) {
  // A few spaces at most: the words may end in a run of them as long as the reply.
  for (int spaces = 0; spaces < 8 && !out.empty() && (out.back() == ' ' || out.back() == '\n'); ++spaces)
    out.remove_suffix(1);
  constexpr std::string_view kAction = "Action:";
  if (!out.ends_with(kAction)) return false;
  out.remove_suffix(kAction.size());
  return out.empty() || out.back() == '\n' || out.back() == '>';
}

struct State {
  HtmlBlocks blocks = HtmlBlocks::code;
  std::string out;
  std::vector<std::string> unfenced_code;
  std::vector<std::string> call_code;
  std::string* collect = nullptr;  // the code being kept, if any
  std::size_t read = 0;            // bytes read, for the Stop check
  std::size_t next_poll = kStopPollBytes;
  bool stopped = false;
  int code = 0;              // inside a code block or span
  bool html_block = false;   // inside an HTML block
  bool html_block_first = false;
  bool html_block_code = false;

  // False once Stop was pressed: md4c ends the reading when a callback answers non-zero.
  bool go_on(std::size_t bytes) {
    read += bytes;
    if (read < next_poll) return true;
    next_poll = read + kStopPollBytes;
    stopped = stop_pressed();
    return !stopped;
  }
  // Whether the words before this point end with a colon: what follows was introduced ("Example:").
  bool introduced() const {
    std::size_t last = out.size();
    for (int marks = 0; marks < 16 && last > 0 && std::string_view(" \n>").find(out[last - 1]) != std::string_view::npos;
         ++marks)
      --last;
    return last > 0 && out[last - 1] == ':';
  }
  void keep(std::vector<std::string>& into) {
    into.emplace_back();
    collect = &into.back();
  }

  void blank(char mark) {
    if (out.empty() || out.back() != mark) out += mark;
  }
  void words(std::string_view chunk) {
    for (std::size_t i = 0; i < chunk.size();) {
      const auto byte = static_cast<unsigned char>(chunk[i]);
      if (byte < 0x80) {
        out += chunk[i++];
        continue;
      }
      const text::Utf8Unit unit = text::decode_utf8_at(chunk, i);
      if (unit.valid) append_folded(out, unit.code_point);
      else out.append(chunk.substr(i, unit.length));
      i += unit.length;
    }
  }
};

State& of(void* data) { return *static_cast<State*>(data); }

std::string_view attribute(const MD_ATTRIBUTE& attribute) { return {attribute.text, attribute.size}; }

int enter_block(MD_BLOCKTYPE type, void* detail, void* data) {
  State& reading = of(data);
  if (!reading.go_on(1)) return 1;
  if (type == MD_BLOCK_CODE) {
    ++reading.code;
    const auto& code = *static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
    // Gemma 3 fences its calls as ```tool_code; Command R writes its list after "Action:".
    if (text::ascii_iequals(attribute(code.lang), "tool_code") || after_action(reading.out))
      reading.keep(reading.call_code);
    else if (code.fence_char == 0 && !reading.introduced())
      reading.keep(reading.unfenced_code);
  }
  // The view draws a quote's bar: its mark stays, as Functionary's ">>>name" line needs.
  if (type == MD_BLOCK_QUOTE) reading.out += '>';
  if (type == MD_BLOCK_HTML) {
    reading.html_block = true;
    reading.html_block_first = true;
    reading.html_block_code = false;
  }
  return 0;
}

int leave_block(MD_BLOCKTYPE type, void*, void* data) {
  State& reading = of(data);
  if (type == MD_BLOCK_CODE) --reading.code;
  if (type == MD_BLOCK_HTML) reading.html_block = false;
  if (type == MD_BLOCK_CODE || type == MD_BLOCK_HTML) reading.collect = nullptr;
  switch (type) {
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: reading.blank(' '); break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_DOC:
    case MD_BLOCK_TABLE:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY: break;
    default: reading.out += '\n'; break;
  }
  return 0;
}

int enter_span(MD_SPANTYPE type, void*, void* data) {
  State& reading = of(data);
  if (type != MD_SPAN_CODE) return 0;
  if (reading.code++ == 0 && after_action(reading.out)) reading.keep(reading.call_code);
  return 0;
}

int leave_span(MD_SPANTYPE type, void*, void* data) {
  State& reading = of(data);
  if (type == MD_SPAN_CODE && --reading.code == 0) reading.collect = nullptr;
  return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* chars, MD_SIZE size, void* data) {
  State& reading = of(data);
  if (!reading.go_on(size)) return 1;
  const std::string_view chunk(chars, size);
  if (reading.html_block && reading.html_block_first) {
    reading.html_block_first = false;
    // The view shows every HTML block as code; one of an element HTML knows is code to the reader.
    reading.html_block_code = opens_html(chunk);
    if (reading.html_block_code && !reading.introduced()) reading.keep(reading.unfenced_code);
    reading.html_block_code = reading.html_block_code && reading.blocks == HtmlBlocks::code;
  }
  if (reading.collect) {
    if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) *reading.collect += '\n';
    else reading.collect->append(chunk);
  }
  if (reading.html_block) {
    if (reading.html_block_code) {
      reading.blank(type == MD_TEXT_BR || type == MD_TEXT_SOFTBR ? '\n' : ' ');
      return 0;
    }
  }
  switch (type) {
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR: reading.out += '\n'; break;
    case MD_TEXT_NULLCHAR: reading.out += "\xEF\xBF\xBD"; break;
    case MD_TEXT_ENTITY: {
      char32_t value = 0;
      std::size_t length = 0;
      if (reading.code == 0 && entity_at(chunk, 0, value, length)) append_folded(reading.out, value);
      else if (reading.code == 0) reading.words(chunk);
      else reading.blank(' ');
      break;
    }
    case MD_TEXT_CODE:
      if (reading.code > 0) {
        reading.blank(' ');
        break;
      }
      [[fallthrough]];
    default:
      if (reading.code > 0) reading.blank(' ');
      else reading.words(chunk);
      break;
  }
  return 0;
}

// Where a line's own text begins after a quote's marks, list markers and up to three spaces.
std::size_t after_containers(std::string_view line) {
  std::size_t at = 0;
  for (bool more = true; more;) {
    more = false;
    std::size_t spaces = 0;
    while (at < line.size() && line[at] == ' ' && spaces < 3) ++at, ++spaces;
    if (at < line.size() && line[at] == '>') {
      ++at;
      more = true;
      continue;
    }
    std::size_t marker = at;
    while (marker < line.size() && marker - at < 9 && line[marker] >= '0' && line[marker] <= '9') ++marker;
    if (marker > at && marker < line.size() && (line[marker] == '.' || line[marker] == ')')) ++marker;
    else if (marker == at && at < line.size() && (line[at] == '-' || line[at] == '*' || line[at] == '+')) ++marker;
    else marker = at;
    if (marker > at && marker < line.size() && line[marker] == ' ') {
      at = marker + 1;
      more = true;
    }
  }
  return at;
}

// Whether the text opens a footnote's definition: "[^label]:", the label without spaces.
bool opens_footnote(std::string_view text) {
  if (!text.starts_with("[^")) return false;
  for (std::size_t i = 2; i < text.size() && i < 1000; ++i) {
    if (text[i] == ']') return i > 2 && i + 1 < text.size() && text[i + 1] == ':';
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '[') return false;
  }
  return false;
}

// The fence a line opens or closes at the top level: its mark and length, or nothing.
std::pair<char, std::size_t> fence_of(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && at < 3 && line[at] == ' ') ++at;
  if (at >= line.size() || (line[at] != '`' && line[at] != '~')) return {0, 0};
  std::size_t end = at;
  while (end < line.size() && line[end] == line[at]) ++end;
  return end - at >= 3 ? std::pair(line[at], end - at) : std::pair<char, std::size_t>(0, 0);
}

// md4c has no footnotes and drops a definition ("[^1]: ...") as a link definition, while the view
// prints it under the answer. Each definition gets a backslash before its "[", so md4c reads it as
// the paragraph the view shows, and its further paragraphs (indented by four, after it) lose that
// indent, so they are words there too and not code. Fenced code is left as it is. One pass.
std::string footnotes_as_words(std::string_view reply) {
  std::string out;
  out.reserve(reply.size() + reply.size() / 16);
  std::pair<char, std::size_t> fence{0, 0};
  bool in_footnote = false;
  bool last_blank = true;
  for (std::size_t from = 0; from < reply.size();) {
    const std::size_t newline = reply.find('\n', from);
    const std::size_t to = newline == std::string_view::npos ? reply.size() : newline + 1;
    std::string_view line = reply.substr(from, to - from);
    from = to;
    const auto mark = fence_of(line);
    if (fence.first) {
      if (mark.first == fence.first && mark.second >= fence.second) fence = {0, 0};
      out += line;
      continue;
    }
    if (mark.first) {
      fence = mark;
      in_footnote = false;
      out += line;
      continue;
    }
    const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
    const bool after_blank = last_blank;
    last_blank = blank;
    if (in_footnote && !blank) {
      if (line.starts_with('\t')) line.remove_prefix(1);
      else if (line.starts_with("    ")) line.remove_prefix(4);
      else if (after_blank) in_footnote = false;  // else a lazy line of the definition's paragraph
    }
    const std::size_t own = after_containers(line);
    if (opens_footnote(line.substr(own))) {
      out += line.substr(0, own);
      out += '\\';
      out += line.substr(own);
      in_footnote = true;
      continue;
    }
    out += line;
  }
  return out;
}

// md4c analyses every line of a document before it calls back once, so a long reply is read in
// pieces of about this size, Stop asked between them.
constexpr std::size_t kPiece = 1 << 20;

// A piece of a long reply, and the line that reopens the fence or HTML block it begins inside of
// (empty for none), so that code stays code across the cut.
struct Piece {
  std::string_view text;
  std::string_view reopen;
};

bool contains_ignoring_case(std::string_view line, std::string_view needle) {
  for (std::size_t at = 0; at + needle.size() <= line.size(); ++at)
    if (text::ascii_iequals(line.substr(at, needle.size()), needle)) return true;
  return false;
}

// The closing marker of an HTML block that runs past blank lines (a comment, <pre>, <script>,
// <style>, <textarea>), for the line's own text that opens one; empty for any other line.
std::string_view html_block_end(std::string_view own) {
  if (own.starts_with("<!--")) return "-->";
  for (std::string_view tag : {"pre", "script", "style", "textarea"}) {
    if (own.size() < tag.size() + 1 || own[0] != '<' || !text::ascii_iequals(own.substr(1, tag.size()), tag)) continue;
    const std::size_t after = tag.size() + 1;
    if (after == own.size() || own[after] == '>' || own[after] == ' ' || own[after] == '\t' || own[after] == '\n' ||
        own[after] == '\r') {
      if (tag == "pre") return "</pre>";
      if (tag == "script") return "</script>";
      if (tag == "style") return "</style>";
      return "</textarea>";
    }
  }
  return {};
}

// The reply cut at line starts into pieces of kPiece or more: at a blank line where one comes
// before twice that size, else at the next line. A line is never cut; a piece that begins inside a
// fence or a long HTML block carries the line that opened it.
std::vector<Piece> pieces(std::string_view reply) {
  std::vector<Piece> out;
  std::size_t piece_from = 0;
  std::string_view reopen;  // of the piece being built
  std::pair<char, std::size_t> fence{0, 0};
  std::string_view html_end;
  std::string_view open_line;
  for (std::size_t from = 0; from < reply.size();) {
    const std::size_t newline = reply.find('\n', from);
    const std::size_t to = newline == std::string_view::npos ? reply.size() : newline + 1;
    const std::string_view line = reply.substr(from, to - from);
    const bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (from - piece_from >= kPiece && (blank || from - piece_from >= 2 * kPiece)) {
      out.push_back({reply.substr(piece_from, from - piece_from), reopen});
      piece_from = from;
      reopen = fence.first || !html_end.empty() ? open_line : std::string_view();
    }
    from = to;
    const std::string_view own = line.substr(after_containers(line));
    if (fence.first) {
      const auto mark = fence_of(own);
      if (mark.first == fence.first && mark.second >= fence.second) fence = {0, 0};
      continue;
    }
    if (!html_end.empty()) {
      if (contains_ignoring_case(line, html_end)) html_end = {};
      continue;
    }
    if (const auto mark = fence_of(own); mark.first) {
      fence = mark;
      open_line = line;
      continue;
    }
    html_end = html_block_end(own);
    if (!html_end.empty() && contains_ignoring_case(own.substr(1), html_end)) html_end = {};
    if (!html_end.empty()) open_line = line;
  }
  out.push_back({reply.substr(piece_from), reopen});
  return out;
}

}  // namespace

std::string fold_shown(std::string_view text, bool entities) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t value = 0;
    std::size_t length = 0;
    if (c == '&' && entities && entity_at(text, i, value, length)) {
      append_folded(out, value);
      i += length;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
      continue;
    }
    const text::Utf8Unit unit = text::decode_utf8_at(text, i);
    if (unit.valid) append_folded(out, unit.code_point);
    else out.append(text.substr(i, unit.length));
    i += unit.length;
  }
  return out;
}

StopScope::StopScope(const std::function<bool()>& stopped) : outer_(stop_check) {
  if (stopped) stop_check = &stopped;
}

StopScope::~StopScope() { stop_check = outer_; }

bool StopScope::watched() { return stop_check != nullptr; }

Reading read(std::string_view reply, HtmlBlocks blocks) {
  Reading result;
  // A reply too long for md4c is judged as it stands.
  if (reply.size() > std::numeric_limits<MD_SIZE>::max()) {
    result.words = fold_shown(reply);
    return result;
  }
  std::string rewritten;
  if (reply.find("[^") != std::string_view::npos) {
    rewritten = footnotes_as_words(reply);
    reply = rewritten;
  }
  State reading;
  reading.blocks = blocks;
  reading.out.reserve(reply.size());
  // GitHub's dialect as the view reads it (tables, strike-through, task lists), without the
  // permissive autolinks: their text is shown as written, and md4c reads them in quadratic time.
  constexpr unsigned kDialect = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
  const MD_PARSER parser{0, kDialect, enter_block, leave_block, enter_span, leave_span, text, nullptr, nullptr};
  int failed = 0;
  std::string reopened;
  for (const Piece& piece : pieces(reply)) {
    if (stop_pressed()) {
      reading.stopped = true;
      break;
    }
    std::string_view part = piece.text;
    if (!piece.reopen.empty()) {
      reopened.assign(piece.reopen);
      if (!reopened.ends_with('\n')) reopened += '\n';
      reopened.append(piece.text);
      part = reopened;
    }
    failed = md_parse(part.data(), static_cast<MD_SIZE>(part.size()), &parser, &reading);
    if (failed != 0) break;
  }
  if (reading.stopped) {
    result.stopped = true;
    return result;
  }
  // A reading that fails (out of memory) is judged as it stands.
  if (failed != 0) {
    result.words = fold_shown(reply);
    return result;
  }
  result.words = std::move(reading.out);
  result.unfenced_code = std::move(reading.unfenced_code);
  result.call_code = std::move(reading.call_code);
  return result;
}

std::string shown(std::string_view reply, HtmlBlocks blocks) { return read(reply, blocks).words; }

}  // namespace velmoria::agent::shown_text
