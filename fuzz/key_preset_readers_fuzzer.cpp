// The strict readers of the key service's and the presets' replies on arbitrary bytes: none may
// crash, and whatever one accepts must read back to the same record once written out again (so
// nothing is half-read or invented).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "router_config/key_accounts.h"
#include "router_config/model_presets.h"

namespace {

using namespace velmoria;
using namespace velmoria::router_config;

template <class T, class Read>
void round_trip(std::string_view body, Read read) {
  auto first = read(body);
  if (!first) return;
  const std::string written = write_json(*first).dump();
  auto again = read(written);
  if (!again || !(*again == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  round_trip<StatusResponse>(body, read_status_response);
  round_trip<AddAccountResponse>(body, read_add_account_response);
  round_trip<PrincipalAccountSummary>(body, read_principal_account);
  round_trip<PresetList>(body, read_preset_list);
  round_trip<ModelPreset>(body, read_model_preset);
  round_trip<ResolvedPreset>(body, read_resolved_preset);
  if (auto accounts = read_principal_accounts(body)) {
    Json wrapped = Json::object();
    wrapped["accounts"] = write_json(*accounts);
    auto again = read_principal_accounts(wrapped.dump());
    if (!again || *again != *accounts) std::abort();
  }
  return 0;
}
