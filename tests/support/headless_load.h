// A mixed load for the headless driver: inline commands, refusals, unknown names, commands that run
// on the pools and, when asked, calls to the runtime (slow when the runtime is), with a link among
// them now and then whose events interleave with the replies.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

namespace velmoria::testing {

struct DriverLoad {
  std::string input;              // one request a line
  std::vector<std::string> ids;   // each request's id as it must come back
};

enum class Pools { used, unused };

// `count` requests; every `runtime_every`-th (0: none) is a runtime call (client_update_status).
// With Pools::unused only commands that answer without the blocking pool's disk work are sent.
inline DriverLoad mixed_driver_load(std::size_t count, std::size_t runtime_every = 0, Pools pools = Pools::used) {
  static constexpr const char* kCommands[] = {
      R"("cmd":"peek_pending_deep_link_nav")",
      R"("cmd":"acknowledge_pending_deep_link_nav","args":{"generation":"0"})",
      R"("cmd":"no_such_command")",
      R"("cmd":"read_file","args":{"path":"/x"})",
      R"("cmd":"master_stream_status")",
      R"("cmd":"tenant_list")",
      R"("cmd":"footprint_status")",
      R"("cmd":"telemetry_status")",
      R"("cmd":"app_log_path")",
  };
  const std::size_t kinds = pools == Pools::used ? std::size(kCommands) : 5;
  DriverLoad load;
  load.input.reserve(count * 64);
  load.ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Numbers and texts both, as scripts send them.
    std::string id = i % 7 == 3 ? fmt::format("\"r-{}\"", i) : fmt::format("{}", i);
    const char* command = runtime_every != 0 && i % runtime_every == 0
                              ? R"("cmd":"client_update_status")"
                              : kCommands[i % kinds];
    load.input += fmt::format("{{\"id\":{},{}}}\n", id, command);
    load.ids.push_back(std::move(id));
    if (i % 1000 == 500) load.input += R"({"deep_link":"velmoria-studio://settings"})" "\n";
  }
  return load;
}

}  // namespace velmoria::testing
