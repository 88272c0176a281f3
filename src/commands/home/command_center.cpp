/*
 * Fetches the Home command center of one tenant, with an activity cursor if one is given. The
 * command checks the id and the cursor and bounds the limit, then a blocking worker takes the
 * bearer, builds the URL, sends the GET and passes the reply with the tenant id to the parser.
 */
#include <algorithm>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "commands/home/home_commands.h"
#include "commands/home/home_reader.h"

namespace velmoria::commands::home {

// 0 becomes 1, and a value above kMaxActivityLimit becomes that maximum. std::clamp needs its
// lower bound not to exceed the upper one, so the constant must stay at least 1.
std::uint32_t clamp_activity_limit(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxActivityLimit); }

namespace {

Expected<HomeCommandCenter, IpcError> command_center_blocking(const std::string& tenant_id,
                                                              const std::optional<std::string>& cursor,
                                                              std::uint32_t limit) {
  auto bearer = TRY(home_bearer(tenant_id));
  auto base = base_url();
  // The bearer is already in memory, so this failure has to wipe it by hand before returning.
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  std::string url = fmt::format("{}/home/v1/command-center/{}?activity_limit={}", *base, tenant_id, limit);
  // Both were checked to need no escaping.
  if (cursor) url.append("&activity_cursor=").append(*cursor);
  auto request = home_request("GET", std::move(url), bearer);
  runtime::wipe(bearer);
  request.set_header(kAttentionKindsHeader, kAttentionKinds);
  auto reply = exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime("Home command center is unreachable"));
  return parse_home_command_center(reply->status, reply->text(), tenant_id);
}

}  // namespace

Async<Expected<HomeCommandCenter, IpcError>> home_command_center(std::string tenant_id,
                                                                 std::optional<std::string> activity_cursor,
                                                                 std::uint32_t activity_limit) {
  using R = Expected<HomeCommandCenter, IpcError>;
  if (!auth::valid_scope_id(tenant_id)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid tenant id")));
  if (activity_cursor && !valid_cursor(*activity_cursor))
    return Async<R>::ready(std::unexpected(IpcError::runtime("invalid Home activity cursor")));
  // An out-of-range limit is adjusted here, whereas a bad id or cursor was refused above.
  const std::uint32_t limit = clamp_activity_limit(activity_limit);
  return run_blocking("home command center",
                      [tenant_id = std::move(tenant_id), cursor = std::move(activity_cursor), limit] {
                        return command_center_blocking(tenant_id, cursor, limit);
                      });
}

}  // namespace velmoria::commands::home
