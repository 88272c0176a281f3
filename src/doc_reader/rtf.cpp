// RTF by our own parser: text, paragraphs, hexadecimal and Unicode escapes; font, colour and style
// tables, pictures and other destinations are skipped; groups are bounded in depth and \bin runs
// must lie inside the file.
#include <vector>

#include "core/text/utf8.h"
#include "doc_reader/converters.h"

namespace velmoria::doc_reader {
namespace {

// Counts entries of the group stack, including the base entry that exists before the first brace.
constexpr int kMaxGroupDepth = 512;

// Names the control words whose group holds something other than body text. The match is exact and
// case matters.
bool skipped_destination(std::string_view word) {
  static constexpr std::string_view words[] = {"fonttbl", "colortbl", "stylesheet", "info",     "pict",   "object",
                                               "header",  "footer",   "headerl",    "headerr",  "footerl", "footerr",
                                               "themedata", "colorschememapping", "datastore", "latentstyles",
                                               "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
                                               "fldinst", "filetbl", "revtbl", "bkmkstart", "bkmkend"};
  for (auto w : words)
    if (w == word) return true;
  return false;
}

// Windows-1252 for the bytes of \'hh escapes (the usual \ansicpg); 0x80-0x9F mapped, the rest Latin-1.
char32_t cp1252(unsigned char byte) {
  static constexpr char32_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  // Subtracting 0x80 makes byte 0x80 entry 0 and byte 0x9F entry 31, the last one. Other bytes
  // already equal their code point.
  if (byte >= 0x80 && byte < 0xA0) return high[byte - 0x80];
  return byte;
}

// Returns -1 for a character that is not a hexadecimal digit, which the caller tests before
// combining two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One pass over the bytes with a stack of group states. Visible characters go through emit into
// the current paragraph, and paragraph marks send that to the output. Reading stops early once the
// output budget is passed.
Expected<std::string, Refusal> rtf_to_markdown(std::string_view in) {
  if (!in.starts_with("{\\rtf")) return std::unexpected(malformed("not an RTF document"));
  // State that a group inherits from its parent and that its closing brace undoes: whether text is
  // dropped, and how many fallback characters follow a Unicode escape.
  struct Group {
    bool skip = false;
    int uc = 1;
  };
  // The base entry keeps groups.back() valid outside any brace, so it must never be popped.
  std::vector<Group> groups{{}};
  MarkdownOut out;
  std::string paragraph;
  int pending_skip = 0;  // characters to drop after a \u escape
  // Text has to pass both tests here: a skipped group drops it, and a pending fallback count uses
  // it up.
  auto emit = [&](char32_t c) {
    if (groups.back().skip) return;
    if (pending_skip > 0) {
      --pending_skip;
      return;
    }
    text::append_utf8(paragraph, c);
  };
  // Escaping waits until the paragraph is complete, so white space that came from separate control
  // words is folded together.
  auto end_paragraph = [&] {
    out.block(escape_inline(paragraph));
    paragraph.clear();
  };
  std::size_t i = 0;
  while (i < in.size() && !out.full()) {
    char c = in[i];
    if (c == '{') {
      if (groups.size() >= kMaxGroupDepth) return std::unexpected(limit_reached("the RTF groups nest too deeply"));
      // Copying the parent carries skip into nested groups, so a font table's inner groups stay
      // silent too.
      groups.push_back(groups.back());
      ++i;
    } else if (c == '}') {
      // A closing brace with only the base entry left ends the reading, with the text so far kept.
      if (groups.size() == 1) break;
      groups.pop_back();
      ++i;
    } else if (c == '\\') {
      ++i;
      if (i >= in.size()) break;
      char n = in[i];
      if (std::isalpha(static_cast<unsigned char>(n))) {
        std::size_t start = i;
        while (i < in.size() && std::isalpha(static_cast<unsigned char>(in[i])) && i - start < 32) ++i;
        std::string word(in.substr(start, i - start));
        bool has_param = false;
        long long param = 0;
        bool negative = false;
        if (i < in.size() && in[i] == '-') {
          negative = true;
          ++i;
        }
        std::size_t digits = 0;
        // Ten digits at most keep the value well inside long long; any further digits are read as
        // text.
        while (i < in.size() && std::isdigit(static_cast<unsigned char>(in[i])) && digits < 10) {
          param = param * 10 + (in[i] - '0');
          has_param = true;
          ++i;
          ++digits;
        }
        if (negative) param = -param;
        // One space after a control word only ends it and is not text; a second space would be.
        if (i < in.size() && in[i] == ' ') ++i;
        if (word == "bin") {
          // Binary data of `param` bytes follows; it must lie inside the file.
          if (!has_param || param < 0 || static_cast<unsigned long long>(param) > in.size() - i)
            return std::unexpected(malformed("an RTF binary run ends past the file"));
          // The check above leaves i at most at the end of the input. Jumping over the data keeps
          // its braces and backslashes from being read as RTF.
          i += static_cast<std::size_t>(param);
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
          // A table row also ends a paragraph, with its cells parted by the spaces written below.
          if (!groups.back().skip) end_paragraph();
        } else if (word == "tab" || word == "cell") {
          emit(U' ');
        } else if (word == "uc" && has_param) {
          groups.back().uc = static_cast<int>(std::clamp<long long>(param, 0, 8));
        } else if (word == "u" && has_param) {
          // The parameter is a signed 16-bit number, so values above 32767 are written as
          // negatives: -3913 becomes 61623.
          emit(static_cast<char32_t>(param < 0 ? param + 65536 : param));
          pending_skip = groups.back().uc;
        } else if (skipped_destination(word)) {
          // Nothing turns skip off inside the group; text returns when the closing brace restores
          // the parent's state.
          groups.back().skip = true;
        } else if (word == "emdash") {
          emit(0x2014);
        } else if (word == "endash") {
          emit(0x2013);
        } else if (word == "bullet") {
          emit(0x2022);
        } else if (word == "lquote" || word == "rquote") {
          emit(word == "lquote" ? 0x2018 : 0x2019);
        }
      } else if (n == '\'') {
        if (i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
          // The two digits form one byte: e9 gives 14 * 16 + 9 = 233.
          emit(cp1252(static_cast<unsigned char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]))));
          i += 3;
        } else {
          // Only the quote is passed over, so what follows is read as ordinary input.
          ++i;
        }
      } else if (n == '*') {
        groups.back().skip = true;  // an optional destination this reader does not know
        ++i;
      } else if (n == '~') {
        emit(0xA0);
        ++i;
      } else if (n == '\n' || n == '\r') {
        if (!groups.back().skip) end_paragraph();
        ++i;
      } else {
        // This is how an escaped brace or backslash reaches the text.
        emit(static_cast<unsigned char>(n));
        ++i;
      }
    } else if (c == '\n' || c == '\r') {
      // Bare line breaks only wrap the RTF source and are not text.
      ++i;
    } else {
      emit(static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : cp1252(static_cast<unsigned char>(c)));
      ++i;
    }
  }
  // The last paragraph may have no mark after it, so what is left is written here.
  end_paragraph();
  return out.take();
}

}  // namespace velmoria::doc_reader
