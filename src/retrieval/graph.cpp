/*
 * Fetches a tenant's entity graph, whole or matched against a search text, with one blocking POST
 * to the runtime. A public body function builds the JSON request and hands it to graph_call with a
 * path, a time limit and a strict reader. graph_call gathers the personal credential, the bearer
 * and the base URL, sends the request, sorts failures into IpcError messages and gives the reply
 * text to the reader. The readers check the outer record through tables of keys and leave the
 * graph itself as uninterpreted JSON.
 */
#include "retrieval/graph.h"

#include <fmt/format.h>

#include <variant>

#include "auth/personal_plane.h"
#include "auth/services.h"
#include "retrieval/fetch.h"
#include "retrieval/records.h"
#include "retrieval/runtime_access.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime/wire_json.h"

namespace velmoria::retrieval {

using runtime::WireField;
using runtime::wire_member;

namespace {

// Null becomes an empty optional, so a caller has one state to test for no graph. Another value
// that read_wire_any accepts, such as an empty object, counts as present.
auto optional_any(const runtime::WireValue& v) -> runtime::WireResult<std::optional<Json>> {
  if (v.kind == runtime::WireValue::Kind::Null) return std::optional<Json>{};
  return std::optional<Json>(TRY(runtime::read_wire_any(v)));
}

template <class T>
Expected<T, IpcError> graph_call(const std::string& tenant_id, std::string_view path, const Json& body,
                                 std::chrono::seconds limit,
                                 Expected<T, std::string> (*reader)(std::string_view)) {
  auto credential = auth::cached_personal_credential_for(tenant_id);
  auto bearer = TRY(stored_bearer(tenant_id));
  auto base = runtime_base();
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(base.error());
  }
  // A view into the credential's own storage, so that string must stay intact until bearer_request
  // has run. An empty stored credential is treated like none.
  std::optional<std::string_view> cred;
  if (credential && !credential->empty()) cred = *credential;
  auto request = runtime::bearer_request("POST", *base + std::string(path), bearer, cred,
                                         static_cast<std::uint64_t>(limit.count()));
  // Wiped once the request is built and before the blocking send, so these local strings do not
  // hold the secrets while the call waits.
  runtime::wipe(bearer);
  if (credential) runtime::wipe(*credential);
  if (!request) return std::unexpected(runtime::to_ipc_error(request.error()));
  request->json_body(body);
  request->body_limit = kRetrievalReplyLimit;
  auto reply = request->send();
  if (!reply) {
    if (reply.error().is_transport())
      return std::unexpected(IpcError::runtime("runtime call failed: " + reply.error().transport_text()));
    // An error that is not a transport failure carries the runtime's reply, hence the dereference
    // without a test. A reply recognised as a personal access failure keeps its own error kind;
    // the rest become a status and a text.
    const auto& refused = *reply.error().reply();
    auto read = runtime::read_personal_access_error(refused.status, refused);
    if (auto* failure = std::get_if<PersonalAccessFailure>(&read)) return std::unexpected(IpcError::personal_access(*failure));
    return std::unexpected(
        IpcError::runtime(fmt::format("runtime returned {}: {}", refused.status, std::get<std::string>(read))));
  }
  // Tested before parsing, since JSON cut at the limit would otherwise be reported as malformed.
  // The limit is 64 << 20, so the message says 67108864 bytes.
  if (reply->body_cut)
    return std::unexpected(IpcError::runtime(
        fmt::format("runtime response read failed: the reply is longer than {} bytes", kRetrievalReplyLimit)));
  auto record = reader(reply->body);
  if (!record) return std::unexpected(IpcError::runtime("runtime response parse failed: " + record.error()));
  return std::move(*record);
}

}  // namespace

Expected<WholeBrainGraphResponse, std::string> read_whole_brain_graph(std::string_view text) {
  using R = WholeBrainGraphResponse;
  static const std::vector<WireField<R>> fields{
      {"tenant_id", WireField<R>::Presence::Required, wire_member(&R::tenant_id, runtime::read_wire_string)},
      {"entity_graph", WireField<R>::Presence::Optional, wire_member(&R::entity_graph, optional_any)},
      {"ingest_coverage", WireField<R>::Presence::Optional, wire_member(&R::ingest_coverage, optional_any)},
  };
  return read_object_body<R>(text, "WholeBrainGraphResponse", fields);
}

Expected<BrainEntitySearchResponse, std::string> read_entity_search(std::string_view text) {
  using R = BrainEntitySearchResponse;
  static const std::vector<WireField<R>> fields{
      {"tenant_id", WireField<R>::Presence::Required, wire_member(&R::tenant_id, runtime::read_wire_string)},
      {"query", WireField<R>::Presence::Required, wire_member(&R::query, runtime::read_wire_string)},
      {"entity_graph", WireField<R>::Presence::Optional, wire_member(&R::entity_graph, optional_any)},
  };
  return read_object_body<R>(text, "BrainEntitySearchResponse", fields);
}

Expected<WholeBrainGraphResponse, IpcError> graph_whole_brain_body(const std::string& tenant_id,
                                                                   std::uint32_t max_entities) {
  Json body = Json::object();
  body["tenant_id"] = tenant_id;
  body["layer_filter"] = "unified";
  // Goes out unchanged, 0 included; no bound is applied here.
  body["max_entities"] = max_entities;
  return graph_call<WholeBrainGraphResponse>(tenant_id, "/retrieve/v1/graph", body, kGraphLimit, &read_whole_brain_graph);
}

Expected<BrainEntitySearchResponse, IpcError> brain_entity_search_body(const std::string& tenant_id,
                                                                       const std::string& query, std::uint32_t limit) {
  Json body = Json::object();
  body["tenant_id"] = tenant_id;
  body["query"] = query;
  body["layer_filter"] = "unified";
  body["limit"] = limit;
  return graph_call<BrainEntitySearchResponse>(tenant_id, "/retrieve/v1/graph/search", body, kSearchLimit,
                                               &read_entity_search);
}

}  // namespace velmoria::retrieval
