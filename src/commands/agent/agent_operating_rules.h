// What the agent carries as team rules: the rendered block a run in a given mode would put in its
// prompt, with its counts and size, so the member can read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/loop/operating_rules.h"
#include "core/error.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct OperatingRulesView {
  std::optional<std::string> block;
  std::size_t rule_count = 0;
  std::size_t total_rules = 0;
  std::size_t bytes = 0;
  std::size_t budget_bytes = agent::kOperatingRulesBudget;
  std::optional<std::size_t> oversize_bytes;

  VELMORIA_RECORD(OperatingRulesView,
                  " The operating-rules block a run would carry, exactly as its prompt carries it. Three states:\n"
                  " carried (`block` set), switched off (`block` and `oversizeBytes` null) and refused for size\n"
                  " (`block` null, `oversizeBytes` set).")
  static constexpr auto fields() {
    return std::tuple{
        field("block", &OperatingRulesView::block,
              " The block as the system prompt carries it; null when the run carries nothing (never collapsed to\n"
              " an empty text)."),
        size_field("ruleCount", &OperatingRulesView::rule_count, " How many rules the block carries."),
        size_field("totalRules", &OperatingRulesView::total_rules, " How many rules the source holds, carried or not."),
        size_field("bytes", &OperatingRulesView::bytes, " The block's length in bytes; 0 when nothing is carried."),
        size_field("budgetBytes", &OperatingRulesView::budget_bytes, " The byte budget of the block."),
        size_field("oversizeBytes", &OperatingRulesView::oversize_bytes,
              " The size the block would have had, when it was refused for being over budget; else null.")};
  }
  bool operator==(const OperatingRulesView&) const = default;
};

// The view of a block result; nothing (mode off) gives the switched-off view.
OperatingRulesView operating_rules_view(const std::optional<agent::OperatingRulesBlock>& result);

Expected<OperatingRulesView, std::string> agent_operating_rules(router::OperatingRulesMode mode);

void declare_agent_operating_rules_commands(CommandTable& table);

}  // namespace velmoria::commands
