// What every converter writes into: Markdown with a byte budget, the escaping of text and table
// cells, and the refusal a converter answers with.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::doc_reader {

struct Refusal {
  bool limit = false;  // a resource limit was reached (size, depth, entries), not a malformed input
  std::string reason;
};
inline Refusal malformed(std::string reason) { return {false, std::move(reason)}; }
inline Refusal limit_reached(std::string reason) { return {true, std::move(reason)}; }

// Output past this many bytes is not wanted: the caller cuts at 262,144 and says so.
inline constexpr std::size_t kOutputBudget = 262'144 + 4096;
inline constexpr int kMaxXmlDepth = 256;

class MarkdownOut {
 public:
  bool full() const { return text_.size() > kOutputBudget; }
  void raw(std::string_view s) {
    if (!full()) text_.append(s);
    last_was_item_ = false;
  }
  // A block (paragraph, heading, list item, table) separated from the previous by a blank line.
  void block(std::string_view s);
  void heading(int level, std::string_view s);
  void list_item(std::string_view s, int depth = 0);
  void table(const std::vector<std::vector<std::string>>& rows);
  std::string take() { return std::move(text_); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool last_was_item_ = false;
};

// What the inline writers do with each byte: copy it, fold it into one space, or copy it escaped.
enum InlineByte : unsigned char { kPlainByte, kSpaceByte, kEscapedByte };
inline constexpr auto kInlineBytes = [] {
  std::array<InlineByte, 256> classes{};
  for (unsigned char c : std::string_view(" \t\n\r\f\v")) classes[c] = kSpaceByte;
  for (unsigned char c : std::string_view("\\*_`[]<>#|")) classes[c] = kEscapedByte;
  return classes;
}();
inline InlineByte inline_byte(char c) { return kInlineBytes[static_cast<unsigned char>(c)]; }

// Markdown's special characters escaped, white space runs folded to one space, trimmed.
std::string escape_inline(std::string_view text);
std::string collapse_space(std::string_view text);
// "[text](url)" for web and mail links only; other schemes keep the text alone.
std::string link(std::string_view text, std::string_view url);
std::string emphasis(std::string_view text, bool bold, bool italic);

}  // namespace velmoria::doc_reader
