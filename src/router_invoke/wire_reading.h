// What the router's readers of runtime replies share: the wire vocabulary they read with and the
// one refusal they give for a reply they cannot read.
#pragma once

#include <string>
#include <utility>

#include "runtime/runtime_error.h"
#include "runtime/wire_json.h"

namespace velmoria::router_invoke {

using runtime::RuntimeError;
using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;

inline RuntimeError malformed(std::string message) { return RuntimeError(RuntimeError::Malformed{std::move(message)}); }

}  // namespace velmoria::router_invoke
