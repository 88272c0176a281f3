#include "agent/loop/shown_text.h"

#include <md4c.h>

#include <limits>

#include "agent/loop/final_checks.h"
#include "core/text/html_entities.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::agent::shown_text {

namespace {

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
  const std::size_t semi = text.find(';', at + 1);
  if (semi == std::string_view::npos || semi - at > kLongest + 1) return false;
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

struct Reading {
  HtmlBlocks blocks = HtmlBlocks::code;
  std::string out;
  int code = 0;              // inside a code block or span
  bool html_block = false;   // inside an HTML block
  bool html_block_first = false;
  bool html_block_code = false;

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

Reading& of(void* data) { return *static_cast<Reading*>(data); }

int enter_block(MD_BLOCKTYPE type, void*, void* data) {
  Reading& reading = of(data);
  if (type == MD_BLOCK_CODE) ++reading.code;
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
  Reading& reading = of(data);
  if (type == MD_BLOCK_CODE) --reading.code;
  if (type == MD_BLOCK_HTML) reading.html_block = false;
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
  if (type == MD_SPAN_CODE) ++of(data).code;
  return 0;
}

int leave_span(MD_SPANTYPE type, void*, void* data) {
  if (type == MD_SPAN_CODE) --of(data).code;
  return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* chars, MD_SIZE size, void* data) {
  Reading& reading = of(data);
  const std::string_view chunk(chars, size);
  if (reading.html_block) {
    if (reading.html_block_first) {
      reading.html_block_first = false;
      reading.html_block_code = reading.blocks == HtmlBlocks::code && opens_html(chunk);
    }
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

std::string shown(std::string_view reply, HtmlBlocks blocks) {
  Reading reading;
  reading.blocks = blocks;
  reading.out.reserve(reply.size());
  // A reply too long for md4c, or a reading that fails (out of memory), is judged as it stands.
  if (reply.size() > std::numeric_limits<MD_SIZE>::max()) return fold_shown(reply);
  const MD_PARSER parser{0, MD_DIALECT_GITHUB, enter_block, leave_block, enter_span, leave_span, text, nullptr, nullptr};
  if (md_parse(reply.data(), static_cast<MD_SIZE>(reply.size()), &parser, &reading) != 0) return fold_shown(reply);
  return reading.out;
}

}  // namespace velmoria::agent::shown_text
