#include "core/text/redact.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text/redact/line_joins.h"
#include "core/text/redact/rule_table.h"
#include "core/text/redact/scan.h"
#include "core/text/redact/shell_words.h"
#include "core/text/redact/spellings.h"

namespace velmoria::text {

Redactor::Redactor(std::unique_ptr<Rules> rules) : rules_(std::move(rules)) {}
Redactor::~Redactor() = default;

const Redactor* Redactor::shared() {
  static const Redactor* table = new Redactor(std::make_unique<Rules>());
  return table;
}

namespace {

using redaction::Reach;
using redaction::Span;
using redaction::Tracked;

// `inner`'s bytes, each standing for the stretch of the given text that the bytes of `outer` it
// came from stand for.
std::vector<Span> composed(const std::vector<Span>& inner, const std::vector<Span>& outer) {
  if (outer.empty()) return inner;
  std::vector<Span> out;
  out.reserve(inner.size());
  for (const Span& span : inner) out.push_back({outer[span.begin].begin, outer[span.end - 1].end});
  return out;
}

// Reads a text as written: its rules, and the key-shape rules again where a line break broke a key
// of a known shape before its shortest length (the break after the key's start taken out).
bool read_as_written(const Redactor::Rules& rules, Tracked text, Reach reach, TextSyntax syntax, std::vector<Span>& found) {
  std::optional<Tracked> joined = redaction::join_broken_runs(text.text, text.origin, rules.across_breaks_needles);
  if (joined && !redaction::run_rules(rules, *joined, {reach, syntax}, found, true)) return false;
  return redaction::run_rules(rules, text, {reach, syntax}, found);
}

// The text without the bytes that stand for a stretch of the given text in `taken` (in order).
Tracked without(Tracked text, const std::vector<Span>& taken) {
  if (taken.empty()) return text;
  Tracked out;
  out.text.reserve(text.text.size());
  out.origin.reserve(text.text.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.text.size(); ++i) {
    const Span from = text.origin.empty() ? Span{i, i + 1} : text.origin[i];
    while (next < taken.size() && taken[next].end <= from.begin) ++next;
    if (next < taken.size() && taken[next].begin < from.end) continue;
    out.text += text.text[i];
    out.origin.push_back(from);
  }
  return out;
}

std::string redact_as(const Redactor::Rules& rules, std::string_view input, Reach reach, TextSyntax syntax) {
  std::vector<Span> found;
  // A secret in another spelling (JSON escapes, percent-encoding, HTML entities, compatibility
  // forms, a joiner, a mark or a dash inside it) is judged in its plain form, and what the member
  // sees of it is masked. The plain form is the given text's, so a key broken by a joiner is
  // read whole there though its first part alone was masked in the text as given.
  Tracked given{std::string(input), {}};
  std::optional<Tracked> plain = redaction::decode_spellings(input);
  // Each read also as a shell reads a command line where that changes what a value is: a
  // here-document's body, a substitution's parts and what printf and echo write are a file's text
  // (read there), and the command's own reading leaves them out, as written and in the plain form
  // (where a command inside a JSON string has its quotes back).
  const bool shell_line = syntax == TextSyntax::shell_command;
  redaction::ShellViews views = redaction::shell_views(input, shell_line);
  std::vector<Span> taken = std::move(views.taken);
  std::optional<Tracked> plain_written;
  if (plain) {
    redaction::ShellViews plain_views = redaction::shell_views(plain->text, shell_line);
    for (const Span& span : plain_views.taken)
      taken.push_back({plain->origin[span.begin].begin, plain->origin[span.end - 1].end});
    std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // What the plain form writes is most often what the given text writes (a printf's escapes are
    // undone either way): read once.
    if (plain_views.written && !(views.written && views.written->text == plain_views.written->text)) {
      plain_views.written->origin = composed(plain_views.written->origin, plain->origin);
      plain_written = std::move(plain_views.written);
    }
  }
  if (!read_as_written(rules, without(given, taken), reach, syntax, found) ||
      (plain && !read_as_written(rules, without(std::move(*plain), taken), reach, syntax, found)) ||
      (views.written && !read_as_written(rules, std::move(*views.written), reach, TextSyntax::unknown, found)) ||
      (plain_written && !read_as_written(rules, std::move(*plain_written), reach, TextSyntax::unknown, found)))
    return std::string(kUnredactable);
  if (found.empty()) return std::string(input);
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const Span& span : found) {
    if (!merged.empty() && span.begin < merged.back().end) merged.back().end = std::max(merged.back().end, span.end);
    else merged.push_back(span);
  }
  std::vector<Span> unused;
  redaction::replace_spans(given, merged, unused);
  return std::move(given.text);
}

}  // namespace

std::string Redactor::redact(std::string_view text, TextSyntax syntax) const {
  return redact_as(*rules_, text, Reach::kept, syntax);
}

std::string Redactor::redact_returned(std::string_view text) const {
  return redact_as(*rules_, text, Reach::returned, TextSyntax::unknown);
}

}  // namespace velmoria::text
