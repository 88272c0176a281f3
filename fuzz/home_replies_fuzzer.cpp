// The Home command-centre and KPI configuration readers on arbitrary bytes: they never crash; a
// reply they accept reads back to the same record from the interface form it is handed on in, the
// seal never lets through a record of another workspace or contract, and a KPI configuration
// answered to the interface always passes its own rules. Where a body is not JSON, the reason the
// priority and floor readers hand on names a line and column inside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/home/home_reader.h"
#include "commands/home_kpis/kpi_commands.h"
#include "fuzz_check.h"
#include "runtime/unread_body.h"
#include "runtime/wire_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  using namespace velmoria::commands::home;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto first = read_home_command_center(body)) {
    const Json written = write_json(*first);
    fuzzing::check(written.size() == 9, "the interface form carries all nine keys");
    auto again = read_home_command_center(written.dump());
    fuzzing::check(again.has_value() && *again == *first, "an accepted reply reads back unchanged");
  }
  if (auto sealed = parse_home_command_center(200, body, "velmoria-dev")) {
    fuzzing::check(sealed->tenant_id == "velmoria-dev" && sealed->contract_version == kContractVersion &&
                       sealed->principal_bound,
                   "only a sealed reply is answered");
  }
  if (auto config = read_runtime_kpi_config(body)) {
    auto again = read_runtime_kpi_config(runtime_kpi_config_body(*config).dump());
    fuzzing::check(again.has_value() && *again == *config, "an accepted configuration reads back unchanged");
  }
  if (auto answered = parse_config_response(200, body, "velmoria-dev")) {
    fuzzing::check(answered->tenant_id == "velmoria-dev", "a configuration of another workspace is never answered");
    fuzzing::check(validate_config(*answered).has_value(), "an answered configuration passes its rules");
  }
  if (auto parsed = runtime::parse_wire_json(body); !parsed && parsed.error().offset) {
    const std::string reason = runtime::wire_reason(body, parsed.error());
    fuzzing::check(reason.find(" at line ") != std::string::npos && reason.find(" column ") != std::string::npos,
                   "a text that is not JSON is named by where it stops");
  }
  return 0;
}
