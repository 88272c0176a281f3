// Reading a builder-session start strictly and holding it to its atomic contract: a session id, a
// wish id, this scope, and the session's own "build-<session>" gathering (never the standing one).
#pragma once

#include <string_view>

#include "commands/builder_sessions/builder_session_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::builder_sessions {

runtime::WireResult<BuilderSessionStartResponse> read_start(const runtime::WireValue& v);

// "builder-session response failed its atomic contract" unless the start is complete for `scope`.
Expected<void, IpcError> check_atomic_contract(const BuilderSessionStartResponse& start, std::string_view scope);

}  // namespace velmoria::commands::builder_sessions
