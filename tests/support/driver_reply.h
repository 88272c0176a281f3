// One request line through the headless driver over a back end of this process, as the interface's
// bridge sends it: the reply line that echoes the request's id, and every line that came out with
// it (replies and events), for tests that check what the driver wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "app/backend.h"
#include "core/json.h"
#include "headless_driver.h"

namespace velmoria::testing {

struct DriverExchange {
  Json reply;                      // {"id":…,"ok":…} or {"id":…,"err":…}; null when none came
  std::vector<std::string> lines;  // everything the driver wrote, in order
};

inline DriverExchange driver_exchange(Backend& backend, const Json& request,
                                      std::chrono::milliseconds drain = std::chrono::seconds(120)) {
  std::ostringstream out;
  HeadlessDriver driver(backend, std::make_shared<LineWriter>(out));
  std::istringstream in(request.dump() + "\n");
  EXPECT_TRUE(driver.run(in, drain)) << request.dump().substr(0, 200);
  DriverExchange exchange;
  std::istringstream lines(out.str());
  for (std::string text; std::getline(lines, text);) {
    auto parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object() && parsed.contains("id") && parsed["id"] == request.value("id", Json())) exchange.reply = parsed;
    exchange.lines.push_back(std::move(text));
  }
  return exchange;
}

// Request lines through one driver run: every line the driver wrote, parsed (a line that is no
// JSON reads as a discarded value).
inline std::vector<Json> driver_lines(Backend& backend, const std::vector<std::string>& requests,
                                      std::chrono::milliseconds drain = std::chrono::seconds(120)) {
  std::ostringstream out;
  HeadlessDriver driver(backend, std::make_shared<LineWriter>(out));
  std::string text;
  for (const auto& line : requests) text += line + "\n";
  std::istringstream in(text);
  EXPECT_TRUE(driver.run(in, drain));
  std::vector<Json> parsed;
  std::istringstream output(out.str());
  for (std::string line; std::getline(output, line);) parsed.push_back(Json::parse(line, nullptr, false));
  return parsed;
}

}  // namespace velmoria::testing
