// The roster read straight from the reply's text into its rows: the list is read on every visit to
// the team desk, and building the reply's tree first grew with the roster faster than the rest of
// the read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/team_admin/roster_records.h"

namespace velmoria::commands::team_admin {

// The rows of a roster and the workspace it names, when it names one.
struct RosterText {
  std::vector<TeamMemberRow> members;
  std::optional<std::string> tenant_id;
};

// A reply the strict reader accepts in its usual form: an array of row objects, bare or as the
// object {members, tenant_id?}. Nullopt for any other text, malformed or merely unusual (a row given
// as an array of its fields), which the strict reader then reads for its exact answer.
std::optional<RosterText> read_roster_directly(std::string_view text);

}  // namespace velmoria::commands::team_admin
