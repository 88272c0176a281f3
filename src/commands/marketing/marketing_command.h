// The shape every content-planning command shares: the workspace checked on the calling task, then
// on one blocking worker the base URL, the bearer, one request and the command's reply reader.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "auth/scope_ids.h"
#include "commands/marketing/marketing_frame.h"
#include "ipc/async.h"
#include "runtime/wire_record.h"

namespace velmoria::commands::marketing {

// The body read whole as T; `lead_in` and the reader's message when it is not.
template <class T>
Expected<T, IpcError> read_reply_as(std::string_view body, std::string_view lead_in) {
  auto record = runtime::read_wire_body_as<T>(body);
  if (!record) return std::unexpected(IpcError::runtime(std::string(lead_in) + record.error().message));
  return std::move(*record);
}

// Base URL, bearer, the call, then `reader(reply, bearer)`; the first failure is the answer. The
// bearer is replaced in every refusal's body before the reader takes a detail from it.
template <class T, class Reader>
Expected<T, IpcError> marketing_exchange(const std::string& tenant_id, const MarketingCall& call, Reader& reader) {
  auto base = TRY(marketing_base_url());
  return with_marketing_bearer(tenant_id, [&](const std::string& bearer) -> Expected<T, IpcError> {
    auto reply = TRY(send_marketing(base, bearer, call));
    // A refusal that quotes the bearer must not carry it into a sentence.
    if (reply.status != 200) reply.body = replace_bearer(reply.body, bearer, "[redacted bearer]");
    return reader(reply, bearer);
  });
}

// The whole command: "invalid scope id" before anything else, the rest under `label`.
template <class T, class Reader>
Async<Expected<T, IpcError>> marketing_command(std::string_view label, std::string tenant_id, MarketingCall call,
                                               Reader reader) {
  using R = Expected<T, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking(label, [tenant = std::move(*scope), call = std::move(call), reader = std::move(reader)]() mutable -> R {
    return marketing_exchange<T>(tenant, call, reader);
  });
}

}  // namespace velmoria::commands::marketing
