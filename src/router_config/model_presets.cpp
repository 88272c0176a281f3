/*
 * Builds, sends and reads the model preset requests. The public operations share one path: an
 * input becomes a JSON body holding only what was given, preset_request picks the route and sends
 * it with the tenant's bearer, and the reply is read against a static field table. Deleting is the
 * exception, as it reads no reply. The tables serve both these operations and the standalone
 * readers, so changing one changes both. The codec at the end is separate: it converts a resolve
 * context between JSON and the struct, by rules that differ slightly from those of the request
 * body.
 */
#include "router_config/model_presets.h"

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "router_config/keyed_request.h"

namespace velmoria::router_config {

namespace {

using namespace keyed;

// The table is built on the first call and then shared by reference, also by list_fields, which
// nests it for the list's entries.
const Fields<ModelPreset>& preset_fields() {
  using P = WireField<ModelPreset>::Presence;
  // Required concerns the member's presence, not its content: "model_params": null is accepted
  // because its reader takes any value, but leaving model_params out fails the reply.
  static const Fields<ModelPreset> fields{
      {"id", P::Required, wire_member(&ModelPreset::id, runtime::read_wire_string)},
      {"title", P::Required, wire_member(&ModelPreset::title, runtime::read_wire_string)},
      {"system_prompt", P::Required, wire_member(&ModelPreset::system_prompt, runtime::read_wire_string)},
      {"bound_tool_ids", P::Required, wire_member(&ModelPreset::bound_tool_ids, runtime::read_wire_strings)},
      {"knowledge_source_ids", P::Required, wire_member(&ModelPreset::knowledge_source_ids, runtime::read_wire_strings)},
      {"model_id", P::Required, wire_member(&ModelPreset::model_id, runtime::read_wire_string)},
      {"model_params", P::Required, wire_member(&ModelPreset::model_params, runtime::read_wire_any)},
      {"version", P::Required, wire_member(&ModelPreset::version, runtime::read_wire_u32)},
      {"is_builtin", P::Required, wire_member(&ModelPreset::is_builtin, runtime::read_wire_bool)},
      {"created_at", P::Required, wire_member(&ModelPreset::created_at, runtime::read_wire_string)},
      {"updated_at", P::Required, wire_member(&ModelPreset::updated_at, runtime::read_wire_string)},
  };
  return fields;
}

const Fields<PresetList>& list_fields() {
  using P = WireField<PresetList>::Presence;
  // Each entry is read with the full preset table, so one malformed preset fails the whole list
  // instead of being skipped.
  static const Fields<PresetList> fields{{"presets", P::Required, wire_member(&PresetList::presets, runtime::wire_records(preset_fields(), "ModelPreset"))}};
  return fields;
}

const Fields<ResolvedPreset>& resolved_fields() {
  using R = ResolvedPreset;
  using P = WireField<R>::Presence;
  static const Fields<R> fields{
      {"preset_id", P::Required, wire_member(&R::preset_id, runtime::read_wire_string)},
      {"version", P::Required, wire_member(&R::version, runtime::read_wire_u32)},
      {"system_prompt_rendered", P::Required, wire_member(&R::system_prompt_rendered, runtime::read_wire_string)},
      {"bound_tool_ids", P::Required, wire_member(&R::bound_tool_ids, runtime::read_wire_strings)},
      {"knowledge_source_ids", P::Required, wire_member(&R::knowledge_source_ids, runtime::read_wire_strings)},
      {"model_id", P::Required, wire_member(&R::model_id, runtime::read_wire_string)},
      {"model_params", P::Required, wire_member(&R::model_params, runtime::read_wire_any)},
      {"resolved_at", P::Required, wire_member(&R::resolved_at, runtime::read_wire_string)},
  };
  return fields;
}

// One preset request: base URL, the route (the preset id checked here), the bearer, the call.
struct PresetCall {
  std::string method;
  std::optional<std::string> preset_id = std::nullopt;  // none: the collection route
  // Has an effect only together with preset_id; the collection route ignores it.
  std::string suffix = {};                              // after the preset's route
  std::optional<Json> body = std::nullopt;
};

Expected<runtime::HttpResponse, IpcError> preset_request(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                         const PresetCall& call) {
  // TRY returns at the first failure, so an id that is refused never gets as far as reading the
  // token store, and nothing is sent.
  auto base = TRY(base_url());
  // The + binds tighter than ?:, so the suffix joins only the preset's route. With base B, no id
  // gives B/model-presets; an id whose checked segment is p1, with suffix /resolve, gives
  // B/model-presets/p1/resolve.
  std::string url = call.preset_id ? TRY(preset_url(base, *call.preset_id)) + call.suffix : base + "/model-presets";
  auto bearer = TRY(bearer_for(tokens, tenant_id));
  return send(runtime::KeyedCall{.method = call.method, .url = std::move(url), .body = call.body}, bearer);
}

}  // namespace

Expected<PresetList, std::string> read_preset_list(std::string_view body) {
  return runtime::read_wire_body(body, "PresetList", list_fields());
}
Expected<ModelPreset, std::string> read_model_preset(std::string_view body) {
  return runtime::read_wire_body(body, "ModelPreset", preset_fields());
}
Expected<ResolvedPreset, std::string> read_resolved_preset(std::string_view body) {
  return runtime::read_wire_body(body, "ResolvedPreset", resolved_fields());
}

Expected<std::string, IpcError> preset_url(std::string_view base, std::string_view preset_id) {
  // Only the id is checked. The base is joined as it stands, so one ending in a slash would put
  // two slashes before model-presets.
  auto segment = TRY(auth::runtime_path_segment("preset id", preset_id));
  return fmt::format("{}/model-presets/{}", base, segment);
}

Json create_body(const ModelPresetCreateInput& input) {
  Json body = Json::object();
  body["id"] = input.id;
  body["title"] = input.title;
  body["system_prompt"] = input.system_prompt;
  // Presence decides, not content: a list that is given but empty is sent as [], while an absent
  // one leaves the key out.
  if (input.bound_tool_ids) body["bound_tool_ids"] = *input.bound_tool_ids;
  if (input.knowledge_source_ids) body["knowledge_source_ids"] = *input.knowledge_source_ids;
  body["model_id"] = input.model_id;
  // The optional can itself hold a JSON null, so both levels are tested to keep a null out of the
  // body.
  if (input.model_params && !input.model_params->is_null()) body["model_params"] = *input.model_params;
  return body;
}

// An omitted key is how this body says that a field was not given, so an input with nothing set
// yields {}. Since a null model_params is dropped too, it cannot be used to send a null; an empty
// list is still sent.
Json update_body(const ModelPresetUpdateInput& input) {
  Json body = Json::object();
  if (input.title) body["title"] = *input.title;
  if (input.system_prompt) body["system_prompt"] = *input.system_prompt;
  if (input.bound_tool_ids) body["bound_tool_ids"] = *input.bound_tool_ids;
  if (input.knowledge_source_ids) body["knowledge_source_ids"] = *input.knowledge_source_ids;
  if (input.model_id) body["model_id"] = *input.model_id;
  if (input.model_params && !input.model_params->is_null()) body["model_params"] = *input.model_params;
  return body;
}

Json resolve_body(const ResolveContext& context) {
  Json body = Json::object();
  if (context.user_name) body["user_name"] = *context.user_name;
  if (context.user_groups) body["user_groups"] = *context.user_groups;
  // An empty map is left out here, unlike in the codec's write below, which always emits the key.
  if (!context.extra_variables.empty()) {
    Json vars = Json::object();
    for (const auto& [name, value] : context.extra_variables) vars[name] = value;
    body["extra_variables"] = std::move(vars);
  }
  return body;
}

Expected<PresetList, IpcError> list_presets(runtime::TokenStore& tokens, const std::string& tenant_id) {
  auto reply = TRY(preset_request(tokens, tenant_id, PresetCall{.method = "GET"}));
  return runtime::keyed_reply_as(reply, "PresetList", list_fields(), "malformed preset list response");
}

Expected<ModelPreset, IpcError> get_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                           const std::string& preset_id) {
  auto reply = TRY(preset_request(tokens, tenant_id, PresetCall{.method = "GET", .preset_id = preset_id}));
  return runtime::keyed_reply_as(reply, "ModelPreset", preset_fields(), "malformed preset response");
}

Expected<ModelPreset, IpcError> create_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                              const ModelPresetCreateInput& input) {
  // The new id travels in the body to the collection route, so it does not pass through the path
  // segment check in preset_url.
  auto reply = TRY(preset_request(tokens, tenant_id, PresetCall{.method = "POST", .body = create_body(input)}));
  return runtime::keyed_reply_as(reply, "ModelPreset", preset_fields(), "malformed create response");
}

Expected<ModelPreset, IpcError> update_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                              const std::string& preset_id, const ModelPresetUpdateInput& input) {
  // The route alone names the preset; the update body has no id member, so this call cannot ask
  // for a rename of the id.
  auto reply = TRY(preset_request(tokens, tenant_id,
                                  PresetCall{.method = "PATCH", .preset_id = preset_id, .body = update_body(input)}));
  return runtime::keyed_reply_as(reply, "ModelPreset", preset_fields(), "malformed update response");
}

Expected<std::monostate, IpcError> delete_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                 const std::string& preset_id) {
  // The reply is dropped unread, so the success value carries no data; a failure in any step of
  // the request still returns through TRY.
  TRY(preset_request(tokens, tenant_id, PresetCall{.method = "DELETE", .preset_id = preset_id}));
  return std::monostate{};
}

Expected<ResolvedPreset, IpcError> resolve_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                  const std::string& preset_id, const ResolveContext& context) {
  // The preset is chosen by the route and the values to render go in the body, which is {} when
  // the context is empty.
  auto reply = TRY(preset_request(
      tokens, tenant_id,
      PresetCall{.method = "POST", .preset_id = preset_id, .suffix = "/resolve", .body = resolve_body(context)}));
  return runtime::keyed_reply_as(reply, "ResolvedPreset", resolved_fields(), "malformed resolve response");
}

}  // namespace velmoria::router_config

namespace velmoria {

JsonResult<router_config::ResolveContext> JsonCodec<router_config::ResolveContext>::read(const Json& j) {
  using router_config::ResolveContext;
  // Tested first because the member lookups below need an object: value() throws on any other JSON
  // type.
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct ResolveContext"));
  Json with_default = j;
  // Fills in only a missing key. An explicit null counts as present, so it stays and reaches the
  // map reader, which refuses it.
  if (!with_default.contains("extra_variables")) with_default["extra_variables"] = Json::object();
  ResolveContext out;
  // The null fallback makes an absent member and an explicit null look the same to the optional
  // reader.
  auto name = JsonCodec<std::optional<std::string>>::read(with_default.value("user_name", Json(nullptr)));
  // The first bad field ends the read, with its name put before the reason. If user_name and
  // user_groups are both mistyped, only user_name is reported.
  if (!name) return std::unexpected(JsonReadError{fmt::format("field `user_name`: {}", name.error().message)});
  auto groups = JsonCodec<std::optional<std::vector<std::string>>>::read(with_default.value("user_groups", Json(nullptr)));
  if (!groups) return std::unexpected(JsonReadError{fmt::format("field `user_groups`: {}", groups.error().message)});
  auto vars = JsonCodec<std::map<std::string, std::string>>::read(with_default["extra_variables"]);
  if (!vars) return std::unexpected(JsonReadError{fmt::format("field `extra_variables`: {}", vars.error().message)});
  out.user_name = std::move(*name);
  out.user_groups = std::move(*groups);
  out.extra_variables = std::move(*vars);
  return out;
}

Json JsonCodec<router_config::ResolveContext>::write(const router_config::ResolveContext& value) {
  Json out = Json::object();
  if (value.user_name) out["user_name"] = *value.user_name;
  if (value.user_groups) out["user_groups"] = *value.user_groups;
  Json vars = Json::object();
  for (const auto& [name, text] : value.extra_variables) vars[name] = text;
  // Written even when empty, because the exported schema lists the key as required; the two
  // optional members are left out rather than written as null.
  out["extra_variables"] = std::move(vars);
  return out;
}

}  // namespace velmoria
