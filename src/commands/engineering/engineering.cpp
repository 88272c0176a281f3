/*
 * Fetches two read-only views of a tenant over HTTP and registers them as commands. Each command
 * moves its tenant id into a blocking task, where one shared helper sends the GET and hands status
 * and body to the matching parser. Transport errors leave before the parser runs; the parser
 * judges every HTTP status that comes back.
 */
#include "commands/engineering/engineering_commands.h"
#include "commands/engineering/engineering_reader.h"
#include "commands/chief_of_staff/pass_call.h"
#include "commands/wishes/desk_call.h"

namespace velmoria::commands::engineering {

namespace {

// One GET, then the reader with the status and the body.
template <class Reader>
auto read_route(const std::string& tenant_id, std::string_view path, Reader reader)
    -> decltype(reader(std::uint16_t{}, std::string_view{})) {
  // TRY returns the exchange's IpcError at once, so the reader runs only when there is a reply to
  // read.
  auto reply = TRY(chief_of_staff::pass_exchange(
      tenant_id, {"GET", std::string(path), wishes::desk_call_limit(), std::nullopt, {}, {}}));
  return reader(reply.status, reply.body);
}

}  // namespace

Async<Expected<EngineeringRoadmap, IpcError>> engineering_roadmap(std::string tenant_id) {
  // The lambda owns the id because the task may outlive this call's parameter.
  return run_blocking("engineering roadmap", [tenant_id = std::move(tenant_id)]() {
    return read_route(tenant_id, "/engineering/roadmap", parse_roadmap);
  });
}

Async<Expected<EngineeringGuardChain, IpcError>> engineering_guard_chain(std::string tenant_id) {
  return run_blocking("engineering guard chain", [tenant_id = std::move(tenant_id)]() {
    return read_route(tenant_id, "/tenants/me/guards", parse_guard_chain);
  });
}

void declare_engineering_commands(CommandTable& table) {
  table.add("engineering_roadmap", &engineering_roadmap, {"tenant_id"})
      .owner(28)
      .doc(" The tenant's committed build roadmap in committed order, with its honesty states passed through:\n"
           " never connected, nothing open, degraded with its last good items, truncated. Read-only.");
  table.add("engineering_guard_chain", &engineering_guard_chain, {"tenant_id"})
      .owner(28)
      .doc(" The guards the runtime applies to the bearer's tenant, in run order. Read-only.");
}

}  // namespace velmoria::commands::engineering
