// One seat of a team workspace's roster, as the runtime sends it and as the interface receives it:
// the same snake_case keys, every key written, an absent value as null.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::team_admin {

struct TeamMemberRow {
  std::string user_id;
  std::string role;
  std::string status = "active";
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> teammates;

  VELMORIA_RECORD(TeamMemberRow, " One seat of a Team workspace's roster, active and removed seats alike.")
  static constexpr auto fields() {
    using R = TeamMemberRow;
    return std::tuple{
        field("user_id", &R::user_id,
              " The key every write takes: the WorkOS subject once the person has signed in, or the address the seat"
              " was created under."),
        field("role", &R::role),
        defaulted_field("status", &R::status,
              " The seat's state; \"active\" for a working seat; removed seats keep the runtime's departure state."),
        defaulted_field("email", &R::email, " The person's sign-in address when the runtime knows it; for display only."),
        defaulted_field("name", &R::name, " The person's display name when the runtime knows it."),
        defaulted_field("teammates", &R::teammates, " The teammates this seat may use; null means all of them.")};
  }
  bool operator==(const TeamMemberRow&) const = default;
};

}  // namespace velmoria::commands::team_admin
