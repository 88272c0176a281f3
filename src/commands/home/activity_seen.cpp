/*
 * Posts an activity cursor to the tenant's seen endpoint and turns the reply into success or one
 * error sentence. The command checks the id and the cursor at once, then a blocking worker fetches
 * the bearer, sends the request and hands the status and, where needed, the body to the parser.
 */
#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "commands/home/home_commands.h"
#include "runtime/refusals.h"

namespace velmoria::commands::home {

// Success is 204 alone; a 200 ends up in the default as an error.
Expected<std::monostate, IpcError> parse_activity_seen(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 204: return std::monostate{};
    case 401:
      // The order matters: a body that asks for a reconnect wins over one that tells of ended
      // access, and a body that matches neither gives the general denial.
      if (runtime::scope_bearer_reconnect(401, body, runtime::RefusalRoute::General))
        return std::unexpected(IpcError::scope_access());
      if (runtime::scope_bearer_access_ended(401, body)) return std::unexpected(home_revoked_error(401));
      return std::unexpected(IpcError::runtime("runtime denied Home activity access"));
    case 403: return std::unexpected(home_revoked_error(403));
    case 409: return std::unexpected(IpcError::runtime("Home activity cursor is stale"));
    case 410: return std::unexpected(IpcError::runtime("Home activity cursor expired"));
    case 422: return std::unexpected(IpcError::runtime("Home activity cursor is invalid"));
    default:
      return std::unexpected(
          IpcError::runtime(fmt::format("runtime returned status {} while marking Home activity seen", status)));
  }
}

namespace {

Expected<std::monostate, IpcError> mark_seen_blocking(const std::string& tenant_id, const std::string& cursor) {
  auto bearer = TRY(home_bearer(tenant_id));
  auto base = base_url();
  // TRY is not used here because its early return would skip wiping the bearer.
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  auto request = home_request("POST", *base + "/home/v1/activity/" + tenant_id + "/seen", bearer);
  runtime::wipe(bearer);
  request.json_body(Json{{"cursor", cursor}});
  auto reply = exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime("Home activity service is unreachable"));
  // The body is read for 401 alone, the one status whose meaning depends on it.
  return parse_activity_seen(reply->status, reply->status == 401 ? reply->text() : std::string{});
}

}  // namespace

Async<Expected<std::monostate, IpcError>> home_mark_activity_seen(std::string tenant_id, std::string cursor) {
  using R = Expected<std::monostate, IpcError>;
  // The id goes into the URL path as it stands, so it is checked before a worker is started.
  if (!auth::valid_scope_id(tenant_id)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid tenant id")));
  if (!valid_cursor(cursor)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid Home activity cursor")));
  return run_blocking("home mark activity seen", [tenant_id = std::move(tenant_id), cursor = std::move(cursor)] {
    return mark_seen_blocking(tenant_id, cursor);
  });
}

}  // namespace velmoria::commands::home
