/*
 * Connects the Master view to the shared registry of live streams: one command replaces the set of
 * tenants and supplies the callback that sends stream events to the interface, the other reads the
 * registry's status. Both answer directly instead of through a worker, and the registry holds all
 * the state.
 */
#include "commands/scopes/master_stream.h"

namespace velmoria::commands {

Expected<std::monostate, std::string> master_stream_set(std::vector<std::string> tenant_ids, AppHandle& app,
                                                        State<runtime::MasterStreams> streams) {
  // The handle outlives the registry it manages, so the streams may keep emitting through it.
  streams->set(tenant_ids, app.context(), [&app](std::string_view event, const Json& payload) { app.emit(event, payload); });
  // Reached whatever the streams do next: a success says that the set was handed over, not that
  // any stream is connected.
  return std::monostate{};
}

Expected<runtime::MasterStreamStatus, std::string> master_stream_status(State<runtime::MasterStreams> streams) {
  return streams->status();
}

void declare_master_stream_commands(CommandTable& table) {
  table.add("master_stream_status", &master_stream_status)
      .inline_run()
      .owner(2)
      .doc(" A read-only snapshot of the stream registry the application manages: the live-stream count, the\n"
           " fan-out cap, the most recent activity time and one row per tenant (connection state, last event,\n"
           " event count). It reads only that registry.");
  // Only `tenant_ids` is named as an argument; the application handle and the registry are not.
  table.add("master_stream_set", &master_stream_set, {"tenant_ids"})
      .inline_run()
      .owner(2)
      .doc(" Sets the live stream subscriptions of the Master view to exactly `tenant_ids`: the interface calls\n"
           " it with the tenants of the visible scopes, and with an empty list when the Master view closes or\n"
           " the member signs out. Idempotent: the same set twice changes nothing.");
}

}  // namespace velmoria::commands
