// The one exchange of the team desks whose readers judge every status themselves: the tenant's
// bearer, the base URL and one request, then the status and the body (the empty text when the
// body could not be read whole), or "runtime unreachable: ..." when no answer came.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::chief_of_staff {

// The passes run long on the runtime.
inline constexpr std::chrono::seconds kPassLimit{55};

struct PassCall {
  std::string_view method;
  std::string path;  // after the base URL
  std::chrono::milliseconds limit;
  std::optional<Json> body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Asked once the bearer and the base URL were found, before anything is sent.
  std::function<Expected<void, IpcError>()> ready;
};

struct PassReply {
  std::uint16_t status = 0;
  std::string body;
};

Expected<PassReply, IpcError> pass_exchange(std::string_view tenant_id, const PassCall& call);

// kPassLimit, or the shortened desk limit tests set.
std::chrono::milliseconds pass_limit();

}  // namespace velmoria::commands::chief_of_staff
