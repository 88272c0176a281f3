// The workspace's model presets, kept by the hosted runtime under /model-presets: list, read,
// create, change, delete and resolve, always for the active tenant with its bearer. The device
// never stores a preset and never looks inside one; replies are read strictly (a missing, repeated
// or mistyped member fails the whole reply; unknown members are dropped).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "runtime/token_store.h"

namespace velmoria::router_config {

struct ModelPreset {
  std::string id;
  std::string title;
  std::string system_prompt;
  std::vector<std::string> bound_tool_ids;
  std::vector<std::string> knowledge_source_ids;
  std::string model_id;
  Json model_params;  // any value, null included
  std::uint32_t version = 0;
  bool is_builtin = false;
  std::string created_at;
  std::string updated_at;
  VELMORIA_RECORD(ModelPreset, "")
  static constexpr auto fields() {
    return std::tuple{field("id", &ModelPreset::id),
                      field("title", &ModelPreset::title),
                      field("system_prompt", &ModelPreset::system_prompt),
                      field("bound_tool_ids", &ModelPreset::bound_tool_ids),
                      field("knowledge_source_ids", &ModelPreset::knowledge_source_ids),
                      field("model_id", &ModelPreset::model_id),
                      field("model_params", &ModelPreset::model_params),
                      field("version", &ModelPreset::version),
                      field("is_builtin", &ModelPreset::is_builtin),
                      field("created_at", &ModelPreset::created_at),
                      field("updated_at", &ModelPreset::updated_at)};
  }
  bool operator==(const ModelPreset&) const = default;
};

struct PresetList {
  std::vector<ModelPreset> presets;
  VELMORIA_RECORD(PresetList, " The answer of GET \"/model-presets\".")
  static constexpr auto fields() {
    return std::tuple{field("presets", &PresetList::presets, " The tenant's presets, the four built-in presets first.")};
  }
  bool operator==(const PresetList&) const = default;
};

struct ModelPresetCreateInput {
  std::string id;
  std::string title;
  std::string system_prompt;
  std::optional<std::vector<std::string>> bound_tool_ids;
  std::optional<std::vector<std::string>> knowledge_source_ids;
  std::string model_id;
  std::optional<Json> model_params;  // null reads as not given
  VELMORIA_RECORD(ModelPresetCreateInput, " The body of a new custom preset.")
  static constexpr auto fields() {
    return std::tuple{field("id", &ModelPresetCreateInput::id, " The preset's id."),
                      field("title", &ModelPresetCreateInput::title),
                      field("system_prompt", &ModelPresetCreateInput::system_prompt,
                            " The system prompt, which may hold the dynamic variables that resolving renders."),
                      optional_field("bound_tool_ids", &ModelPresetCreateInput::bound_tool_ids,
                                     " Tools bound to the preset."),
                      optional_field("knowledge_source_ids", &ModelPresetCreateInput::knowledge_source_ids,
                                     " Knowledge sources of the preset."),
                      field("model_id", &ModelPresetCreateInput::model_id, " The model the preset runs on."),
                      optional_field("model_params", &ModelPresetCreateInput::model_params,
                                     " Free-form model parameters.")};
  }
};

struct ModelPresetUpdateInput {
  std::optional<std::string> title;
  std::optional<std::string> system_prompt;
  std::optional<std::vector<std::string>> bound_tool_ids;
  std::optional<std::vector<std::string>> knowledge_source_ids;
  std::optional<std::string> model_id;
  std::optional<Json> model_params;
  VELMORIA_RECORD(ModelPresetUpdateInput, " A partial update of a preset: every field is optional and nullable.")
  static constexpr auto fields() {
    return std::tuple{optional_field("title", &ModelPresetUpdateInput::title),
                      optional_field("system_prompt", &ModelPresetUpdateInput::system_prompt),
                      optional_field("bound_tool_ids", &ModelPresetUpdateInput::bound_tool_ids),
                      optional_field("knowledge_source_ids", &ModelPresetUpdateInput::knowledge_source_ids),
                      optional_field("model_id", &ModelPresetUpdateInput::model_id),
                      optional_field("model_params", &ModelPresetUpdateInput::model_params)};
  }
};

// The caller's context for resolving. The schema exports `extra_variables` as required, and the
// interface always sends it; a caller that leaves it out still reads as the empty map.
struct ResolveContext {
  std::optional<std::string> user_name;
  std::optional<std::vector<std::string>> user_groups;
  std::map<std::string, std::string> extra_variables;
  VELMORIA_RECORD(ResolveContext, " The values that resolving a preset renders into its dynamic variables.")
  static constexpr auto fields() {
    return std::tuple{optional_field("user_name", &ResolveContext::user_name),
                      optional_field("user_groups", &ResolveContext::user_groups),
                      field("extra_variables", &ResolveContext::extra_variables,
                            " Further variables by name; required (possibly empty).")};
  }
};

struct ResolvedPreset {
  std::string preset_id;
  std::uint32_t version = 0;
  std::string system_prompt_rendered;
  std::vector<std::string> bound_tool_ids;
  std::vector<std::string> knowledge_source_ids;
  std::string model_id;
  Json model_params;
  std::string resolved_at;
  VELMORIA_RECORD(ResolvedPreset, " A preset rendered at invocation time.")
  static constexpr auto fields() {
    return std::tuple{field("preset_id", &ResolvedPreset::preset_id),
                      field("version", &ResolvedPreset::version, " The preset version that was resolved."),
                      field("system_prompt_rendered", &ResolvedPreset::system_prompt_rendered,
                            " The system prompt with its variables rendered."),
                      field("bound_tool_ids", &ResolvedPreset::bound_tool_ids,
                            " The tools bound to the preset: the interface never offers to switch one off."),
                      field("knowledge_source_ids", &ResolvedPreset::knowledge_source_ids),
                      field("model_id", &ResolvedPreset::model_id),
                      field("model_params", &ResolvedPreset::model_params),
                      field("resolved_at", &ResolvedPreset::resolved_at, " Time of the resolution.")};
  }
  bool operator==(const ResolvedPreset&) const = default;
};

// Readers of the runtime's replies; the error is the JSON reader's reason.
Expected<PresetList, std::string> read_preset_list(std::string_view body);
Expected<ModelPreset, std::string> read_model_preset(std::string_view body);
Expected<ResolvedPreset, std::string> read_resolved_preset(std::string_view body);

// "{base}/model-presets/{id}" with the id checked as one path segment ("invalid preset id").
Expected<std::string, IpcError> preset_url(std::string_view base, std::string_view preset_id);

// The request bodies: only the members given, never a null.
Json create_body(const ModelPresetCreateInput& input);
Json update_body(const ModelPresetUpdateInput& input);
Json resolve_body(const ResolveContext& context);

// The blocking work of each command for the tenant; checks run base URL, preset id, bearer.
Expected<PresetList, IpcError> list_presets(runtime::TokenStore& tokens, const std::string& tenant_id);
Expected<ModelPreset, IpcError> get_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                           const std::string& preset_id);
Expected<ModelPreset, IpcError> create_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                              const ModelPresetCreateInput& input);
Expected<ModelPreset, IpcError> update_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                              const std::string& preset_id, const ModelPresetUpdateInput& input);
Expected<std::monostate, IpcError> delete_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                 const std::string& preset_id);
Expected<ResolvedPreset, IpcError> resolve_preset(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                  const std::string& preset_id, const ResolveContext& context);

}  // namespace velmoria::router_config

namespace velmoria {

// An absent `extra_variables` reads as empty; null, a non-text value or any other mistyped member
// is refused.
template <>
struct JsonCodec<router_config::ResolveContext> {
  static JsonResult<router_config::ResolveContext> read(const Json& j);
  static Json write(const router_config::ResolveContext& value);
};

}  // namespace velmoria
