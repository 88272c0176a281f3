// The team's operating rules, carried in the system prompt inside their own <team_rules> fence
// behind a preamble that limits their authority, and only when the whole block fits its budget:
// rules are never cut to fit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "router/controls.h"

namespace velmoria::agent {

using router::OperatingRulesMode;

// The built-in curated rules: one "- Title" line per rule.
extern const std::string_view kDefaultOperatingRules;

inline constexpr std::size_t kOperatingRulesBudget = 9000;

struct OperatingRulesBlock {
  std::optional<std::string> block;  // absent when refused for size
  std::size_t rules_carried = 0;
  std::size_t rules_in_source = 0;
  // (the size the block would have had, the budget), only when refused for size.
  std::optional<std::pair<std::size_t, std::size_t>> refused_for_size;
};

namespace operating_rules {

// The authority-limiting preamble, then the body (already neutralised) inside team_rules tags.
std::string fence(std::string_view neutralised_body);

// The size of the fence around an empty body.
std::size_t empty_fence_size();

// How many lines of the text are rules: a list marker ("-", "*", "+", en or em dash, bullet, or
// digits with "." / ")"), white space, then text holding a letter or digit, in any script.
std::size_t count_rules(std::string_view text);

// The block for a given rules text; operating_rules_block uses the built-in one.
std::optional<OperatingRulesBlock> block_for(std::string_view rules_text);

}  // namespace operating_rules

// Nothing when the mode is off (kept apart from a refusal for size).
std::optional<OperatingRulesBlock> operating_rules_block(OperatingRulesMode mode);

}  // namespace velmoria::agent
