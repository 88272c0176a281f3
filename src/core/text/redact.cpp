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

// Reads one view of the text (the text itself, or a piece of it laid out as its syntax reads it),
// adding the stretches of the given text it masks to `found`. False when a rule failed to compile.
bool read_view(const Redactor::Rules& rules, Tracked view, Reach reach, TextSyntax syntax, std::vector<Span>& found) {
  // A secret in another spelling (JSON escapes, percent-encoding, HTML entities, compatibility
  // forms, a joiner, a mark or a dash inside it) is judged in its plain form, and what the member
  // sees of it is masked. The plain form is the given text's, so a key broken by a joiner is
  // read whole there though its first part alone was masked in the text as given.
  std::optional<Tracked> plain = redaction::decode_spellings(view.text);
  if (plain) plain->origin = composed(plain->origin, view.origin);
  // A key of a known shape broken by a line break, a continuation or a string join before its
  // shortest length is read whole where the break after its start is taken out, as written and
  // in its plain form.
  const auto read_joined = [&](std::string_view read, const std::vector<Span>& origin) {
    std::optional<Tracked> joined = redaction::join_broken_runs(read, origin, rules.across_breaks_needles);
    return !joined || redaction::run_rules(rules, *joined, {reach, syntax}, found, true);
  };
  if (!read_joined(view.text, view.origin) || (plain && !read_joined(plain->text, plain->origin))) return false;
  if (!redaction::run_rules(rules, view, {reach, syntax}, found)) return false;
  return !plain || redaction::run_rules(rules, *plain, {reach, syntax}, found);
}

std::string redact_as(const Redactor::Rules& rules, std::string_view input, Reach reach, TextSyntax syntax) {
  std::vector<Span> found;
  // Read as a shell reads a command line where that changes what a value is: a here-document's
  // body, a substitution's parts and what printf and echo write are read as a file's text.
  redaction::ShellViews views = redaction::shell_views(input, syntax == TextSyntax::shell_command);
  Tracked command = views.command ? std::move(*views.command) : Tracked{std::string(input), {}};
  if (!read_view(rules, std::move(command), reach, syntax, found) ||
      (views.written && !read_view(rules, std::move(*views.written), reach, TextSyntax::unknown, found)))
    return std::string(kUnredactable);
  if (found.empty()) return std::string(input);
  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  for (const Span& span : found) {
    if (!merged.empty() && span.begin < merged.back().end) merged.back().end = std::max(merged.back().end, span.end);
    else merged.push_back(span);
  }
  Tracked given{std::string(input), {}};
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
