/*
 * Turns an audited action into its stored text and back, the latter by searching the EnumTraits
 * table in order.
 */
#include "audit/action_type.h"

namespace velmoria::audit {

std::string_view as_str(ActionType action) { return enum_name(action); }

Expected<ActionType, std::string> action_type_from_str(std::string_view text) {
  for (const auto& v : EnumTraits<ActionType>::variants)
    if (v.name == text) return v.value;
  return std::unexpected(std::string("unknown action_type"));
}

}  // namespace velmoria::audit
