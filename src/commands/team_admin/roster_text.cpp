#include "commands/team_admin/roster_text.h"

#include <algorithm>

#include "commands/desk_scan.h"

namespace velmoria::commands::team_admin {

using namespace desk_scan;

namespace {

// user_id and role; every other member may be missing.
constexpr std::uint64_t kRequired = 0b11;

bool read_teammates(Scanner& scan, std::optional<std::vector<std::string>>& out) {
  scan.skip_space();
  if (scan.peek() == 'n') {
    out.reset();
    return scan.read_word("null");
  }
  auto& names = out.emplace();
  return read_array(scan, [&] { return read_text(scan, names.emplace_back()); });
}

bool read_row(Scanner& scan, std::string& name, TeamMemberRow& row) {
  Seen seen;
  const bool read = read_object(scan, name, [&](std::string_view key) {
    if (key == "user_id") return seen.first(0) && read_text(scan, row.user_id);
    if (key == "role") return seen.first(1) && read_text(scan, row.role);
    if (key == "status") return seen.first(2) && read_text(scan, row.status);
    if (key == "email") return seen.first(3) && read_text_or_null(scan, row.email);
    if (key == "name") return seen.first(4) && read_text_or_null(scan, row.name);
    if (key == "teammates") return seen.first(5) && read_teammates(scan, row.teammates);
    return skip_value(scan);
  });
  return read && seen.has_all(kRequired);
}

bool read_rows(Scanner& scan, std::string& name, std::vector<TeamMemberRow>& rows, std::size_t text_size) {
  // A seat takes some 100 bytes of the reply: room for all of them up front, within reason.
  rows.reserve(std::min<std::size_t>(text_size / 96 + 1, 4096));
  return read_array(scan, [&] {
    scan.skip_space();
    // A row's array form is left to the strict reader.
    return scan.peek() == '{' && read_row(scan, name, rows.emplace_back());
  });
}

}  // namespace

std::optional<RosterText> read_roster_directly(std::string_view text) {
  // A NUL byte or a byte-order mark is refused before the strict parser sees the text; leave
  // both to it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Scanner scan(text);
  RosterText out;
  std::string name;
  scan.skip_space();
  bool read = false;
  if (scan.peek() == '[') {
    read = read_rows(scan, name, out.members, text.size());
  } else {
    Seen seen;
    read = read_object(scan, name, [&](std::string_view key) {
      if (key == "members") return seen.first(0) && read_rows(scan, name, out.members, text.size());
      if (key == "tenant_id") return seen.first(1) && read_text_or_null(scan, out.tenant_id);
      return skip_value(scan);
    }) && seen.has(0);
  }
  scan.skip_space();
  if (!read || !scan.at_end()) return std::nullopt;
  return out;
}

}  // namespace velmoria::commands::team_admin
