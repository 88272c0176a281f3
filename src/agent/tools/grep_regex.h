// The grep tool's regular expression and the search of one file's text with it. The compiled
// pattern is shared read-only by every thread reading files; each thread matches through its own
// GrepMatcher (match data, limits and JIT stack cannot be shared between threads).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::agent {

class GrepRegex {
 public:
  // Two compiled forms: one searching a whole buffer (lines end at LF, CR LF or CR), one testing
  // a single line (no line ends inside).
  static Expected<GrepRegex, std::string> compile(std::string_view pattern);

  // Anchors that mean the subject's ends differ between a buffer and a line: test line by line.
  bool per_line_only() const;

  struct Code;

 private:
  std::shared_ptr<const Code> code_;
  friend class GrepMatcher;
};

class GrepMatcher {
 public:
  // Fails only when out of memory.
  static Expected<GrepMatcher, std::string> of(const GrepRegex& regex);
  GrepMatcher(GrepMatcher&&) noexcept;
  GrepMatcher& operator=(GrepMatcher&&) noexcept;
  ~GrepMatcher();

  // Offset of the first match at or after `from` in the buffer; none; or an error text.
  Expected<std::optional<std::size_t>, std::string> find_in_buffer(std::string_view text, std::size_t from) const;
  Expected<bool, std::string> line_matches(std::string_view line) const;
  bool per_line_only() const;

 private:
  struct State;
  explicit GrepMatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One matching line of a file: its number from 1 and its text without trailing white space.
struct LineMatch {
  std::uint64_t line;
  std::string text;
};

enum class Scan { Go, Full };

// Finds the matching lines of one file's text in order. Answers Full once a match arrives with
// `cap` held; on an error the matches found before it stay in `matches`.
Expected<Scan, std::string> scan_text(const GrepMatcher& matcher, std::string_view text,
                                      std::vector<LineMatch>& matches, std::size_t cap);

}  // namespace velmoria::agent
