// What a rule's match masks: each judge reads the match's groups and the text around it, appends
// the spans of the secrets (in order, apart) and answers where the rule's next search starts.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "core/text/redact/rule_table.h"
#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

inline constexpr int kMatchGroups = 10;

// The next search starts at the answer or later. A match that masks nothing hands on from inside
// itself only where a later match may start there, so every rule reads a text in time linear in
// it (a run of "sk-word-" pieces, a line of header names). `syntax` is what the caller knows of the
// text: where a value after its name ends.
std::size_t judge_match(const RuleText& rule, std::string_view text, const re2::StringPiece (&groups)[kMatchGroups],
                        TextSyntax syntax, std::vector<Span>& spans);

}  // namespace velmoria::text::redaction
