#include "agent/loop/reply_code.h"

#include <md4c.h>

#include <limits>

#include "core/text/unicode_text.h"

namespace velmoria::agent::reply_code {

namespace {

bool name_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '/'; }

struct Reading {
  std::string_view source;
  std::string out;
  int code_blocks = 0;  // inside an indented or fenced block
  int code_spans = 0;
  int html_code = 0;             // open <pre> and <code> elements
  std::size_t html_from = 0;     // where the outermost of them began holding code
  std::size_t text_end = 0;      // just past the last text read from the source

  void blank(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (out[i] != '\n') out[i] = ' ';
  }

  // Only text that lies in the source is judged: md4c hands line breaks and tab expansions from
  // strings of its own.
  bool place(const char* text, std::size_t size, std::size_t& at) const {
    if (text < source.data() || text + size > source.data() + source.size()) return false;
    at = static_cast<std::size_t>(text - source.data());
    return true;
  }

  // A chunk of raw HTML: its <pre>, <code>, </pre> and </code> tags open and close code.
  void html(std::size_t at, std::size_t size) {
    const std::string_view chunk = source.substr(at, size);
    for (std::size_t lt = chunk.find('<'); lt != std::string_view::npos; lt = chunk.find('<', lt + 1)) {
      std::size_t from = lt + 1;
      const bool closing = from < chunk.size() && chunk[from] == '/';
      if (closing) ++from;
      std::size_t length = 0;
      for (std::string_view name : {std::string_view("pre"), std::string_view("code")})
        if (chunk.size() - from > name.size() && text::ascii_iequals(chunk.substr(from, name.size()), name) &&
            name_end(chunk[from + name.size()]))
          length = name.size();
      if (length == 0) continue;
      const std::size_t gt = chunk.find('>', from + length);
      const std::size_t tag_end = gt == std::string_view::npos ? chunk.size() : gt + 1;
      if (closing) {
        if (html_code > 0 && --html_code == 0) blank(html_from, at + lt);
      } else if (gt == std::string_view::npos || chunk[gt - 1] != '/') {
        if (html_code++ == 0) html_from = at + tag_end;
      }
      lt = tag_end - 1;
    }
  }

  // A leaf block ends: an element left open holds code to its end.
  void end_block() {
    if (html_code == 0) return;
    if (text_end > html_from) blank(html_from, text_end);
    html_code = 0;
  }
};

Reading& of(void* data) { return *static_cast<Reading*>(data); }

int enter_block(MD_BLOCKTYPE type, void*, void* data) {
  if (type == MD_BLOCK_CODE) ++of(data).code_blocks;
  return 0;
}

int leave_block(MD_BLOCKTYPE type, void*, void* data) {
  Reading& reading = of(data);
  switch (type) {
    case MD_BLOCK_CODE: --reading.code_blocks; [[fallthrough]];
    case MD_BLOCK_P:
    case MD_BLOCK_H:
    case MD_BLOCK_HTML:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: reading.end_block(); break;
    default: break;
  }
  return 0;
}

int enter_span(MD_SPANTYPE type, void*, void* data) {
  if (type == MD_SPAN_CODE) ++of(data).code_spans;
  return 0;
}

int leave_span(MD_SPANTYPE type, void*, void* data) {
  if (type == MD_SPAN_CODE) --of(data).code_spans;
  return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* chars, MD_SIZE size, void* data) {
  Reading& reading = of(data);
  std::size_t at = 0;
  if (!reading.place(chars, size, at)) return 0;
  reading.text_end = at + size;
  if (type == MD_TEXT_CODE && (reading.code_blocks > 0 || reading.code_spans > 0)) reading.blank(at, at + size);
  else if (type == MD_TEXT_HTML) reading.html(at, size);
  return 0;
}

}  // namespace

std::string outside_code(std::string_view reply) {
  Reading reading{reply, std::string(reply)};
  if (reply.size() > std::numeric_limits<MD_SIZE>::max()) return reading.out;
  const MD_PARSER parser{0, MD_DIALECT_GITHUB, enter_block, leave_block, enter_span, leave_span, text, nullptr, nullptr};
  // A reading that fails (md4c out of memory) judges the whole reply.
  if (md_parse(reply.data(), static_cast<MD_SIZE>(reply.size()), &parser, &reading) != 0) return std::string(reply);
  reading.end_block();
  return reading.out;
}

}  // namespace velmoria::agent::reply_code
