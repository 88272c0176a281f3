// One command invocation as the shell (window bridge or headless driver) hands it to the dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "ipc/app_handle.h"

namespace velmoria {

using Bytes = std::vector<std::uint8_t>;

// The arguments: a parsed JSON value (null when the call sent none) or raw bytes.
using Payload = std::variant<Json, Bytes>;

// One reply: `json` is the JSON text of the result (ok) or of the error string (not ok).
struct Reply {
  bool ok = true;
  std::string json;
  // A failure whose text is a sentence written for a person (IpcError::is_sentence), shown as it is.
  bool said = false;
};

using ReplyHandle = std::move_only_function<void(Reply)>;

struct Invocation {
  std::string name;
  Payload payload;
  CallingWindow window;
  ReplyHandle reply;  // called exactly once for every handled invocation
};

}  // namespace velmoria
