/*
 * Builds the operating-rules block for a mode and reports it, or the reason there is none, as one
 * flat view; nothing is kept between calls.
 */
#include "commands/agent/agent_operating_rules.h"

namespace velmoria::commands {

OperatingRulesView operating_rules_view(const std::optional<agent::OperatingRulesBlock>& result) {
  OperatingRulesView view;
  if (!result) return view;
  // Set before the branch, so a refused block still reports its source: 12 rules refused at 9000
  // bytes give totalRules 12, ruleCount 0, bytes 0 and oversizeBytes 9000.
  view.total_rules = result->rules_in_source;
  if (result->block) {
    view.block = result->block;
    view.rule_count = result->rules_carried;
    view.bytes = result->block->size();
  } else if (result->refused_for_size) {
    view.oversize_bytes = result->refused_for_size->first;
  }
  return view;
}

// Constant data: computed on its own task, no blocking pool, no lock.
Expected<OperatingRulesView, std::string> agent_operating_rules(router::OperatingRulesMode mode) {
  return operating_rules_view(agent::operating_rules_block(mode));
}

void declare_agent_operating_rules_commands(CommandTable& table) {
  table.add("agent_operating_rules", &agent_operating_rules, {"mode"})
      .owner(9)
      .doc(" Reports the operating-rules block that a run in `mode` would carry, as described for\n"
           " `OperatingRulesView`; with `off` the run carries nothing and `block` is null.");
}

}  // namespace velmoria::commands
