// The records of the sales desk's panels and pipeline setup: a member's saved panel, the setup the
// statuses screen saves (closed: it refuses keys it does not know) and the runtime's receipt of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/crm/crm_records.h"
#include "core/record.h"

namespace velmoria::commands::crm {

// `panel_of` fills this by position, so the order of the members matters: swapping `member_id` and
// `saved_at` would still compile, since both are strings, and would put each value under the
// other's key.
struct CrmPanel {
  std::string member_id;
  // Names only, at most twelve on a save; empty when the panel has no seats.
  std::vector<std::string> admired;
  std::string saved_at;
  VELMORIA_RECORD(CrmPanel, " One member's saved panel.")
  static constexpr auto fields() {
    return std::tuple{field("memberId", &CrmPanel::member_id, " The member who saved it, stamped by the runtime."),
                      field("admired", &CrmPanel::admired, " The people the member seated, in the saved order."),
                      field("savedAt", &CrmPanel::saved_at, " When the member saved it, as the desk sent it.")};
  }
  bool operator==(const CrmPanel&) const = default;
};

// `panels_of` leaves out items that it cannot read as a panel, so this list can be shorter than
// the one the runtime sent.
struct CrmPanels {
  std::vector<CrmPanel> panels;
  VELMORIA_RECORD(CrmPanels, " Every saved panel of the workspace, newest first.")
  static constexpr auto fields() { return std::tuple{field("panels", &CrmPanels::panels, " Every saved panel of the workspace, newest first.")}; }
  bool operator==(const CrmPanels&) const = default;
};

struct CrmPipelineSetup {
  // Missing and null both end as an empty optional, so a caller cannot ask for removal here,
  // unlike with `close_reasons`.
  std::optional<std::vector<CrmPipelineStatus>> statuses;
  // Each old name has one destination, but several may share it: {"Demo": "Qualified", "Trial":
  // "Qualified"} sends the deals of both to one status.
  std::map<std::string, std::string> moves;
  std::map<std::string, std::string> unplaced;
  // The outer optional says whether the key was given, the inner one whether it held a value.
  // Assigning `std::nullopt` empties the outer one and so means "leave as they are"; removal needs
  // a set outer optional that holds an empty inner one.
  std::optional<std::optional<CrmCloseReasons>> close_reasons;
  VELMORIA_RECORD(CrmPipelineSetup,
                  " What the statuses screen saves, in the runtime's own keys: the statuses in board order, where the deals of a status it drops\n"
                  " or renames go (`moves`, by name), where the deals that show no status go when a workspace sets its first statuses\n"
                  " (`unplaced`, by stage), and the team's close reasons. Statuses left out stay as they are; the desk never removes them all.\n"
                  " Reasons left out stay as they are, and a null removes them.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using S = CrmPipelineSetup;
    return std::tuple{optional_field("statuses", &S::statuses, " The statuses in board order; missing or null leaves them as they are."), defaulted_field("moves", &S::moves, " For each dropped or renamed status, by name, the status its deals go to."),
                      defaulted_field("unplaced", &S::unplaced, " For each stage, the status that its deals without a status go to."), tristate_field("close_reasons", &S::close_reasons, " The close reasons: missing leaves them as they are, null removes them, a value replaces them.")};
  }
  bool operator==(const CrmPipelineSetup&) const = default;
};

struct CrmPipelineSaved {
  std::uint32_t moved = 0;
  // Zero and null differ: 0 says that no deal is left without a status, null that the number is
  // unknown. It is declared with `field` rather than `optional_field`, so the key is written even
  // when it is null.
  std::optional<std::uint32_t> unresolved_count;
  VELMORIA_RECORD(CrmPipelineSaved, " A saved pipeline setup: how many deals the runtime moved.")
  static constexpr auto fields() {
    return std::tuple{field("moved", &CrmPipelineSaved::moved, " How many deals a renamed, re-staged or dropped status carried with it."), field("unresolved_count", &CrmPipelineSaved::unresolved_count, " How many deals the new statuses still leave without one; null when the runtime could not count\n"
                                                                                                                                             " them.")};
  }
  bool operator==(const CrmPipelineSaved&) const = default;
};

}  // namespace velmoria::commands::crm
