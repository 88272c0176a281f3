#include "core/text/redact/scan.h"

#include <algorithm>

#include "core/text/redact/encoded_secret.h"
#include "core/text/redact/judges.h"
#include "core/text/redact/key_material.h"
#include "core/text/redact/needles.h"
#include "core/text/redact/program_options.h"
#include "core/text/redact/random_values.h"

namespace velmoria::text::redaction {

namespace {

// The spans a rule's matches mask, as a replace-all finds its matches: apart, left to right.
std::vector<Span> secret_spans(const RE2& re, const RuleText& rule, std::string_view text, TextSyntax syntax) {
  std::vector<Span> spans;
  re2::StringPiece groups[kMatchGroups];
  const re2::StringPiece whole(text.data(), text.size());
  for (std::size_t pos = 0; pos <= text.size();) {
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, kMatchGroups)) break;
    const auto match_begin = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t next = judge_match(rule, text, groups, syntax, spans);
    pos = std::max({next, match_begin + 1, pos + 1});
  }
  return spans;
}

bool reaches(Reach rule, Reach text) { return rule == Reach::every || rule == text; }

}  // namespace

void replace_spans(Tracked& in, const std::vector<Span>& spans, std::vector<Span>& found) {
  const bool identity = in.origin.empty();
  auto origin_at = [&](std::size_t i) { return identity ? Span{i, i + 1} : in.origin[i]; };
  std::string text;
  std::vector<Span> origin;
  text.reserve(in.text.size());
  origin.reserve(in.text.size());
  std::size_t copied = 0;
  auto copy_to = [&](std::size_t end) {
    text.append(in.text, copied, end - copied);
    for (std::size_t i = copied; i < end; ++i) origin.push_back(origin_at(i));
  };
  for (const Span& span : spans) {
    copy_to(span.begin);
    // What the span's bytes came from, from the first to the last while they go on forward (what a
    // spelling or a joiner took out between them with them); a view laid out as a command writes
    // it (printf's format again after its argument) goes back in the text, and a run starts there.
    Span run = origin_at(span.begin);
    const std::size_t first_run = found.size();
    for (std::size_t i = span.begin + 1; i < span.end; ++i) {
      const Span from = origin_at(i);
      if (from.begin >= run.begin) {
        run.end = std::max(run.end, from.end);
      } else {
        found.push_back(run);
        run = from;
      }
    }
    found.push_back(run);
    origin.insert(origin.end(), kUnredactable.size(), found[first_run]);
    text += kUnredactable;
    copied = span.end;
  }
  copy_to(in.text.size());
  in.text = std::move(text);
  in.origin = std::move(origin);
}

bool run_rules(const Redactor::Rules& rules, Tracked& text, Reading reading, std::vector<Span>& found,
               bool across_breaks) {
  NeedleView view(text.text);
  for (const auto& rule : rules.rules) {
    if (!reaches(rule.text->reach, reading.reach)) continue;
    if (across_breaks && !rule.text->across_breaks) continue;
    if (!view.contains_any(rule.needles, rule.text->case_insensitive)) continue;
    const RE2* re = rule.compiled();
    // A rule that cannot run keeps nothing of the text rather than all of it.
    if (!re) return false;
    const std::vector<Span> spans = secret_spans(*re, *rule.text, text.text, reading.syntax);
    if (spans.empty()) continue;
    replace_spans(text, spans, found);
    view.changed();
  }
  // What no pattern of the table reads: a program's secret option by its catalogue, key material
  // by what it decodes to, a random value given by a name nothing else knows. Read after the
  // table, so they read what a masked text read again holds (a value the table took, with the
  // signs it took with it, is already the mask).
  if (!across_breaks) {
    for (auto* find : {&find_program_secrets, &find_key_material, &find_random_values}) {
      std::vector<Span> spans;
      find(text.text, spans);
      if (!spans.empty()) replace_spans(text, spans, found);
    }
  }
  if (reading.reach == Reach::returned && !across_breaks) {
    std::vector<Span> spans;
    find_encoded_secrets(text.text, spans);
    if (!spans.empty()) replace_spans(text, spans, found);
  }
  return true;
}

}  // namespace velmoria::text::redaction
