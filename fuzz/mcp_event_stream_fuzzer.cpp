// Feeds an arbitrary body to the remote tool-server transport's event-stream reader. Whatever
// arrives: it answers, never more events than the body has lines, and events written back as
// data lines read back the same.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "mcp_host/http_transport.h"

using velmoria::fuzzing::check;
using namespace velmoria::mcp_host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto events = parse_sse_data_events(body);
  check(events.size() <= static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1,
        "more events than lines");
  // A carriage return at the end of a data line is part of the line ending, so only events
  // without one survive being written again unchanged.
  if (std::none_of(events.begin(), events.end(), [](const std::string& e) { return e.find('\r') != std::string::npos; })) {
    std::string again;
    for (const auto& event : events) {
      std::string_view rest = event;
      for (;;) {
        const auto newline = rest.find('\n');
        again += "data: ";
        again += rest.substr(0, newline);
        again += '\n';
        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
      }
      again += '\n';
    }
    check(parse_sse_data_events(again) == events, "events written back as data lines read differently");
  }
  return 0;
}
