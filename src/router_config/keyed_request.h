// What the key accounts and the model presets share: the wire vocabulary of their strict readers and
// the three steps of one keyed request (the runtime's address, the tenant's bearer, the call), each
// refusal turned into the command's error.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/keyed_call.h"
#include "runtime/token_store.h"
#include "runtime/wire_json.h"

namespace velmoria::router_config::keyed {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

template <class T>
using Fields = std::vector<WireField<T>>;

// The runtime base URL; a refusal is the runtime kind.
Expected<std::string, IpcError> base_url();

Expected<runtime::CallBearer, IpcError> bearer_for(runtime::TokenStore& tokens, const std::string& tenant_id);

Expected<runtime::HttpResponse, IpcError> send(const runtime::KeyedCall& call, const runtime::CallBearer& bearer);

}  // namespace velmoria::router_config::keyed
