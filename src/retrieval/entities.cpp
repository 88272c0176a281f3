#include "retrieval/entities.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "auth/services.h"
#include "core/text/url_encode.h"
#include "core/text/utf8.h"
#include "retrieval/fetch.h"
#include "retrieval/records.h"
#include "retrieval/runtime_access.h"
#include "runtime/client.h"
#include "runtime/wire_json.h"

namespace velmoria::retrieval {

using runtime::WireField;
using runtime::WireValue;
using runtime::wire_member;

namespace {

runtime::WireResult<std::string> string_or_null(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::string();
  return runtime::read_wire_string(v);
}

struct WireSuggestions {
  std::string tenant_id;
  std::string type;
  std::vector<EntityMergeSuggestion> suggestions;
  std::optional<std::uint64_t> count;
};

const std::vector<WireField<EntityMergeSuggestion>>& suggestion_fields() {
  using S = EntityMergeSuggestion;
  using P = WireField<S>::Presence;
  static const std::vector<WireField<S>> f{
      {"survivor_id", P::Required, wire_member(&S::survivor_id, runtime::read_wire_string)},
      {"survivor_name", P::Optional, wire_member(&S::survivor_name, runtime::read_wire_string)},
      {"merged_id", P::Required, wire_member(&S::merged_id, runtime::read_wire_string)},
      {"merged_name", P::Optional, wire_member(&S::merged_name, runtime::read_wire_string)},
      {"confidence", P::Optional, wire_member(&S::confidence, read_wire_f64)},
      {"reason", P::Optional, wire_member(&S::reason, runtime::read_wire_string)},
  };
  return f;
}

Expected<std::string, IpcError> entities_url(const std::string& tenant_id, std::string_view tail) {
  auto base = TRY(runtime_base());
  return fmt::format("{}/admin/entities/{}{}", base, tenant_id, tail);
}

Expected<PostReply, IpcError> send(runtime::HttpRequest request) {
  request.timeout = kEntityCallLimit;
  request.connect_timeout = kEntityCallLimit;
  request.body_limit = kRetrievalReplyLimit;
  auto reply = request.send();
  if (!reply) {
    if (reply.error().is_transport())
      return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error().transport_text()));
    const auto& refused = *reply.error().reply();
    return PostReply{refused.status, refused.body_cut || !text::is_valid_utf8(refused.body) ? std::string() : refused.body};
  }
  if (reply->body_cut || !text::is_valid_utf8(reply->body)) return PostReply{reply->status, {}};
  return PostReply{reply->status, std::move(reply->body)};
}

IpcError admin_refused() { return IpcError::runtime("admin access required for entity curation"); }
IpcError status_sentence(std::uint16_t status) { return IpcError::runtime(fmt::format("runtime returned status {}", status)); }

}  // namespace

Expected<PostReply, IpcError> run_post(const std::string& url, std::string_view bearer, const Json& body) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + std::string(bearer));
  request.json_body(body);
  return send(std::move(request));
}

Expected<PostReply, IpcError> run_get(const std::string& url, std::string_view bearer) {
  runtime::HttpRequest request;
  request.url = url;
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + std::string(bearer));
  return send(std::move(request));
}

std::string error_message(std::string_view body, std::string_view fallback) {
  auto doc = parse_json(body);
  if (doc && doc->is_object()) {
    auto detail = doc->find("detail");
    if (detail != doc->end()) {
      if (detail->is_string()) return detail->get<std::string>();
      if (detail->is_object()) {
        auto message = detail->find("message");
        if (message != detail->end() && message->is_string()) return message->get<std::string>();
      }
    }
  }
  return std::string(fallback);
}

std::string plain_decimal(double value) {
  std::array<char, 512> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

Expected<EntityMergeResult, IpcError> merge_reply(const PostReply& reply) {
  switch (reply.status) {
    case 200: break;
    case 401:
    case 403: return std::unexpected(admin_refused());
    case 404: return std::unexpected(IpcError::runtime(error_message(reply.body, "entity not found")));
    case 409: return std::unexpected(IpcError::runtime(error_message(reply.body, "merge conflicts with existing state")));
    case 422: return std::unexpected(IpcError::runtime(error_message(reply.body, "invalid merge (self-merge?)")));
    default: return std::unexpected(status_sentence(reply.status));
  }
  using M = EntityMergeResult;
  using P = WireField<M>::Presence;
  static const std::vector<WireField<M>> fields{
      {"tenant_id", P::Optional, wire_member(&M::tenant_id, string_or_null)},
      {"survivor_id", P::Optional, wire_member(&M::survivor_id, string_or_null)},
      {"merged_id", P::Optional, wire_member(&M::merged_id, string_or_null)},
      {"mentions_moved", P::Optional, wire_member(&M::mentions_moved, runtime::read_wire_u64)},
      {"already_merged", P::Optional, wire_member(&M::already_merged, runtime::read_wire_bool)},
  };
  auto record = read_object_body<M>(reply.body, "WireMerge", fields);
  if (!record) return std::unexpected(IpcError::runtime("malformed merge response: " + record.error()));
  return std::move(*record);
}

Expected<EntitySplitResult, IpcError> split_reply(const PostReply& reply) {
  switch (reply.status) {
    case 200: break;
    case 401:
    case 403: return std::unexpected(admin_refused());
    case 404: return std::unexpected(IpcError::runtime(error_message(reply.body, "entity not found")));
    case 422: return std::unexpected(IpcError::runtime(error_message(reply.body, "invalid split request")));
    default: return std::unexpected(status_sentence(reply.status));
  }
  using S = EntitySplitResult;
  using P = WireField<S>::Presence;
  static const std::vector<WireField<S>> fields{
      {"tenant_id", P::Optional, wire_member(&S::tenant_id, string_or_null)},
      {"new_entity_id", P::Required, wire_member(&S::new_entity_id, runtime::read_wire_string)},
      {"from_entity_id", P::Required, wire_member(&S::from_entity_id, runtime::read_wire_string)},
      {"mentions_moved", P::Optional, wire_member(&S::mentions_moved, runtime::read_wire_u64)},
  };
  auto record = read_object_body<S>(reply.body, "WireSplit", fields);
  if (!record) return std::unexpected(IpcError::runtime("malformed split response: " + record.error()));
  return std::move(*record);
}

Expected<EntityMergeSuggestions, IpcError> suggestions_reply(const PostReply& reply) {
  switch (reply.status) {
    case 200: break;
    case 401:
    case 403: return std::unexpected(admin_refused());
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    case 422: return std::unexpected(IpcError::runtime(error_message(reply.body, "invalid entity type")));
    default: return std::unexpected(status_sentence(reply.status));
  }
  using W = WireSuggestions;
  using P = WireField<W>::Presence;
  static const std::vector<WireField<W>> fields{
      {"tenant_id", P::Required, wire_member(&W::tenant_id, runtime::read_wire_string)},
      {"type", P::Optional, wire_member(&W::type, runtime::read_wire_string)},
      {"suggestions", P::Optional, wire_member(&W::suggestions, [](const WireValue& v) -> runtime::WireResult<std::vector<EntityMergeSuggestion>> {
         if (!v.is_array()) return std::unexpected(runtime::WireReadError{"invalid type: expected a sequence"});
         std::vector<EntityMergeSuggestion> out;
         for (const auto& item : v.items)
           out.push_back(TRY(read_object<EntityMergeSuggestion>(item, "WireSuggestion", suggestion_fields())));
         return out;
       })},
      {"count", P::Optional, wire_member(&W::count, [](const WireValue& v) -> runtime::WireResult<std::optional<std::uint64_t>> {
         if (v.kind == WireValue::Kind::Null) return std::optional<std::uint64_t>{};
         return std::optional<std::uint64_t>(TRY(runtime::read_wire_u64(v)));
       })},
  };
  auto wire = read_object_body<W>(reply.body, "WireSuggestions", fields);
  if (!wire) return std::unexpected(IpcError::runtime("malformed suggest-merges response: " + wire.error()));
  EntityMergeSuggestions out;
  out.tenant_id = std::move(wire->tenant_id);
  out.entity_type = std::move(wire->type);
  out.count = wire->count.value_or(wire->suggestions.size());
  out.suggestions = std::move(wire->suggestions);
  return out;
}

Expected<EntityMergeResult, IpcError> entities_merge_body(const std::string& tenant_id, const std::string& survivor_id,
                                                          const std::string& merged_id) {
  auto bearer = TRY(stored_bearer(tenant_id));
  auto url = entities_url(tenant_id, "/merge");
  if (!url) {
    runtime::wipe(bearer);
    return std::unexpected(url.error());
  }
  auto reply = run_post(*url, bearer, Json{{"survivor_id", survivor_id}, {"merged_id", merged_id}});
  runtime::wipe(bearer);
  return merge_reply(TRY(std::move(reply)));
}

Expected<EntitySplitResult, IpcError> entities_split_body(const std::string& tenant_id, const std::string& from_entity_id,
                                                          const std::string& new_surface,
                                                          const std::vector<std::string>& mention_ids,
                                                          const std::string& entity_type) {
  auto bearer = TRY(stored_bearer(tenant_id));
  auto url = entities_url(tenant_id, "/split");
  if (!url) {
    runtime::wipe(bearer);
    return std::unexpected(url.error());
  }
  Json body = Json::object();
  body["from_entity_id"] = from_entity_id;
  body["new_surface"] = new_surface;
  body["mention_ids"] = mention_ids;
  body["type"] = entity_type;
  auto reply = run_post(*url, bearer, body);
  runtime::wipe(bearer);
  return split_reply(TRY(std::move(reply)));
}

Expected<EntityMergeSuggestions, IpcError> entities_suggest_merges_body(const std::string& tenant_id,
                                                                       const std::string& entity_type,
                                                                       double min_confidence) {
  auto bearer = TRY(stored_bearer(tenant_id));
  auto url = entities_url(tenant_id, fmt::format("/suggest-merges?type={}&min_confidence={}",
                                                 text::percent_encode(entity_type), plain_decimal(min_confidence)));
  if (!url) {
    runtime::wipe(bearer);
    return std::unexpected(url.error());
  }
  auto reply = run_get(*url, bearer);
  runtime::wipe(bearer);
  return suggestions_reply(TRY(std::move(reply)));
}

}  // namespace velmoria::retrieval
