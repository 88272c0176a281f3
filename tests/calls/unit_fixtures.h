// Golden leases for the call-unit tests (written by fixtures/make_units.py, digests computed there),
// and small ways to alter them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "core/json.h"
#include "router_invoke/call_processor/unit.h"

namespace velmoria::calls::testing {

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/tests/calls/fixtures/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline Json lease_json(const std::string& name) { return Json::parse(fixture_text("lease_" + name + ".json")); }

inline std::optional<Lease> lease_from(const Json& json) { return read_lease(json.dump()); }

inline Lease golden_lease(const std::string& name) {
  auto lease = lease_from(lease_json(name));
  if (!lease) throw std::runtime_error("unreadable fixture " + name);
  return *lease;
}

}  // namespace velmoria::calls::testing
