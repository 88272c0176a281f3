// Finds the matching lines of a text with a pattern compiled in two PCRE2 forms. The multiline
// form searches the whole buffer to jump to a candidate line, then the single-line form tests that
// line alone and decides. Patterns or texts for which the two forms could disagree are read line
// by line instead. The compiled pair is built once and shared, while each matcher owns the memory
// and limits its matches use. Errors of a match travel up as text through the scan. The width
// macro must stand before pcre2.h, since it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "agent/tools/grep_regex.h"

#include <pcre2.h>

#include <algorithm>
#include <array>

#include "core/text/unicode_text.h"

namespace velmoria::agent {
namespace {

// Bounds on one match call, so a pattern that backtracks catastrophically ends with an error.
constexpr std::uint32_t kMatchLimit = 5'000'000;
// The depth and heap limits hold the interpreter; JIT code ignores them and is bounded by the
// match limit and its own stack.
constexpr std::uint32_t kDepthLimit = 100'000;
// PCRE2 takes this limit in kibibytes, so 64 * 1024 means 64 MiB.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

// PCRE2 objects must go back through their own free functions. These deleters let unique_ptr do
// that on the early error returns too.
struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

// Serves both compile and match error codes. PCRE2 answers the message length, or a negative
// number for an unknown code, in which case the bare number is shown.
std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  int n = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
}

// UTF and UCP make classes such as \w and \d follow Unicode, and a pattern that is not valid UTF-8
// fails to compile. The newline convention must be in the context before compiling, because it is
// fixed into the code.
Expected<std::unique_ptr<pcre2_code, CodeFree>, std::string> compile_one(std::string_view pattern,
                                                                          std::uint32_t options,
                                                                          std::uint32_t newline) {
  std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
  if (!context) return std::unexpected(std::string("out of memory"));
  pcre2_set_newline(context.get(), newline);
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, CodeFree> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                                           PCRE2_UTF | PCRE2_UCP | options, &error, &offset,
                                                           context.get()));
  // The offset counts bytes of the pattern, not characters.
  if (!code) return std::unexpected(pcre2_message(error) + " at offset " + std::to_string(offset));
  // Without JIT (an unsupported machine) the interpreter runs under the same limits.
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

// A lone carriage return ends a line for the buffer search but not for the line split.
bool has_lone_cr(std::string_view text) {
  // "a\r\nb" has none, while "a\rb" and a text ending in "\r" do.
  for (std::size_t pos = text.find('\r'); pos != std::string_view::npos; pos = text.find('\r', pos + 1))
    if (pos + 1 >= text.size() || text[pos + 1] != '\n') return true;
  return false;
}

// Takes the bytes from start up to the line feed at end and drops one carriage return, so "ab\r\n"
// is tested as "ab" and a pattern ending in $ still matches.
std::string_view line_body(std::string_view text, std::size_t start, std::size_t end) {
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// Compiled once and only read afterwards (matching does not change a compiled pattern).
struct GrepRegex::Code {
  std::unique_ptr<pcre2_code, CodeFree> buffer, line;
  bool per_line_only = false;
};

// The shared pointer keeps the compiled pattern alive for as long as a matcher uses it, even once
// its GrepRegex is gone.
struct GrepMatcher::State {
  std::shared_ptr<const GrepRegex::Code> code;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> stack;
  std::unique_ptr<pcre2_match_data, MatchDataFree> buffer_data, line_data;
};

Expected<GrepRegex, std::string> GrepRegex::compile(std::string_view pattern) {
  auto code = std::make_shared<Code>();
  code->buffer = TRY(compile_one(pattern, PCRE2_MULTILINE, PCRE2_NEWLINE_ANYCRLF));
  code->line = TRY(compile_one(pattern, 0, PCRE2_NEWLINE_LF));
  for (std::string_view anchor : {"\\A", "\\z", "\\Z", "\\G"})
    if (pattern.find(anchor) != std::string_view::npos) code->per_line_only = true;
  GrepRegex out;
  out.code_ = std::move(code);
  return out;
}

bool GrepRegex::per_line_only() const { return code_->per_line_only; }

// The special members are defined here because unique_ptr needs the complete State to delete it.
GrepMatcher::GrepMatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
GrepMatcher::GrepMatcher(GrepMatcher&&) noexcept = default;
GrepMatcher& GrepMatcher::operator=(GrepMatcher&&) noexcept = default;
GrepMatcher::~GrepMatcher() = default;

Expected<GrepMatcher, std::string> GrepMatcher::of(const GrepRegex& regex) {
  auto state = std::make_unique<State>();
  state->code = regex.code_;
  state->context.reset(pcre2_match_context_create(nullptr));
  // Starts at 32 KiB and may grow to 4 MiB. The context keeps a bare pointer to it, so both live
  // in State, and moving a matcher leaves their addresses unchanged.
  state->stack.reset(pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr));
  if (!state->context || !state->stack) return std::unexpected(std::string("out of memory"));
  pcre2_set_match_limit(state->context.get(), kMatchLimit);
  pcre2_set_depth_limit(state->context.get(), kDepthLimit);
  pcre2_set_heap_limit(state->context.get(), kHeapLimitKiB);
  pcre2_jit_stack_assign(state->context.get(), nullptr, state->stack.get());
  state->buffer_data.reset(pcre2_match_data_create_from_pattern(state->code->buffer.get(), nullptr));
  state->line_data.reset(pcre2_match_data_create_from_pattern(state->code->line.get(), nullptr));
  if (!state->buffer_data || !state->line_data) return std::unexpected(std::string("out of memory"));
  return GrepMatcher(std::move(state));
}

Expected<std::optional<std::size_t>, std::string> GrepMatcher::find_in_buffer(std::string_view text,
                                                                              std::size_t from) const {
  // The start offset is passed instead of a shortened text, so lookbehind and ^ still see what
  // comes before it. The UTF check is skipped, so the caller must hand in valid UTF-8. Though the
  // method is const, it writes the match data.
  int rc = pcre2_match(state_->code->buffer.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                       PCRE2_NO_UTF_CHECK, state_->buffer_data.get(), state_->context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<std::size_t>();
  if (rc < 0) return std::unexpected(pcre2_message(rc));
  return std::optional<std::size_t>(pcre2_get_ovector_pointer(state_->buffer_data.get())[0]);
}

Expected<bool, std::string> GrepMatcher::line_matches(std::string_view line) const {
  int rc = pcre2_match(state_->code->line.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                       PCRE2_NO_UTF_CHECK, state_->line_data.get(), state_->context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) return std::unexpected(pcre2_message(rc));
  return true;
}

bool GrepMatcher::per_line_only() const { return state_->code->per_line_only; }

Expected<Scan, std::string> scan_text(const GrepMatcher& matcher, std::string_view text,
                                      std::vector<LineMatch>& matches, std::size_t cap) {
  // The cap counts what the vector already holds on entry. With a cap of 2, two matching lines
  // still end in Go; the third is not stored and gives Full.
  auto take = [&](std::uint64_t number, std::string_view line) -> bool {
    if (matches.size() >= cap) return false;
    matches.push_back({number, std::string(text::trim_end_unicode_whitespace(line))});
    return true;
  };
  // With a lone carriage return the buffer form sees a line end where the line form sees an
  // ordinary character: foo.bar matches the line "foo\rbar" but not the buffer.
  if (matcher.per_line_only() || has_lone_cr(text)) {
    std::uint64_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++number;
      std::string_view line = line_body(text, start, end);
      if (TRY(matcher.line_matches(line)) && !take(number, line)) return Scan::Full;
      // Steps over the line feed, so a text ending in one does not yield an extra empty line.
      start = end + 1;
    }
    return Scan::Go;
  }
  // The whole buffer is searched; only a hit's own line is split out and tested alone.
  std::size_t pos = 0;
  std::size_t counted_to = 0;
  std::uint64_t number = 1;
  while (pos < text.size()) {
    std::optional<std::size_t> hit = TRY(matcher.find_in_buffer(text, pos));
    if (!hit) break;
    std::size_t at = *hit;
    // Finds the start of the hit's line: in "ab\ncd" a hit at 4 finds the line feed at 2, so the
    // line starts at 3. Searching from at - 1 keeps a hit on a line feed with the line it ends.
    std::size_t line_start = at == 0 ? 0 : text.rfind('\n', at - 1);
    line_start = line_start == std::string_view::npos ? 0 : (at == 0 ? 0 : line_start + 1);
    // Never steps back before pos, so no line is taken twice and the loop always moves on.
    if (line_start < pos) line_start = pos;
    // A hit just past the final line feed belongs to no line.
    if (line_start >= text.size()) break;
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    number += static_cast<std::uint64_t>(std::count(text.begin() + static_cast<long>(counted_to),
                                                    text.begin() + static_cast<long>(line_start), '\n'));
    counted_to = line_start;
    std::string_view line = line_body(text, line_start, line_end);
    // A hit may span lines: a\nb is found in the buffer, but the line "a" alone does not match and
    // is passed over.
    if (TRY(matcher.line_matches(line)) && !take(number, line)) return Scan::Full;
    pos = line_end + 1;
  }
  return Scan::Go;
}

}  // namespace velmoria::agent
