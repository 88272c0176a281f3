// The table run over one text: each rule that reads it, in order, each over the previous one's
// output, its matches judged and their secrets replaced by the mask.
#pragma once

#include <vector>

#include "core/text/redact.h"
#include "core/text/redact/rule_table.h"
#include "core/text/redact/span.h"

namespace velmoria::text::redaction {

// Replaces the spans (in order, apart) with the mask; what each span came from in the given text
// (from its first byte's to its last's, a new stretch where it goes back) is added to `found`.
void replace_spans(Tracked& in, const std::vector<Span>& spans, std::vector<Span>& found);

// False when a rule the text needs failed to compile. With `across_breaks`, only the rules that
// read a text whose broken runs were joined (the known shapes of keys).
bool run_rules(const Redactor::Rules& rules, Tracked& text, Reading reading, std::vector<Span>& found,
               bool across_breaks = false);

}  // namespace velmoria::text::redaction
