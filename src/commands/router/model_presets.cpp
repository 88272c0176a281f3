/*
 * Runs the model-preset commands for whichever tenant is active when the command is called. Each
 * command packs its arguments into a closure and passes it to for_active_tenant, which reads the
 * tenant, then runs the closure through run_blocking with the keyring token store. Callers cannot
 * name a tenant themselves, and the router_config calls return their result or error unchanged.
 * The closures own what they capture because they run after the command's parameters may be gone.
 */
#include "commands/router/model_presets.h"

#include "auth/keyring_token_store.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands {

namespace rc = router_config;

namespace {

// Runs `work(tokens, tenant)` for the active tenant, read once here; without one nothing is sent.
template <class T, class Work>
Async<Expected<T, IpcError>> for_active_tenant(std::string_view label, const State<auth::ActiveTenant>& active,
                                              Work work) {
  // Read before the work is handed over, so switching tenants while it waits does not send the
  // request to the new one.
  auto tenant = active->get();
  // Answers with a finished Async, so callers handle a missing tenant like any other failed result
  // and no blocking job is started.
  if (!tenant)
    return Async<Expected<T, IpcError>>::ready(
        std::unexpected(runtime::runtime_to_ipc(runtime::RuntimeError::NoActiveTenant{})));
  // The return type is written out so that each closure's result is converted to one common type.
  // The lambda is mutable so that the work object is not const when called. The label is a view;
  // the commands here pass string literals, which outlive the call.
  return run_blocking(label, [tenant = std::move(*tenant), work = std::move(work)]() mutable -> Expected<T, IpcError> {
    // The store is passed by reference for this one call, so a closure should use it there and not
    // keep it.
    return work(*auth::keyring_token_store(), tenant);
  });
}

}  // namespace

Async<Expected<rc::PresetList, IpcError>> model_presets_list(State<auth::ActiveTenant> active) {
  // The result type has to be named, because it appears in the helper's return type alone and
  // cannot be deduced from the arguments.
  return for_active_tenant<rc::PresetList>("model presets list", active,
                                           [](runtime::TokenStore& tokens, const std::string& tenant) {
                                             return rc::list_presets(tokens, tenant);
                                           });
}

Async<Expected<rc::ModelPreset, IpcError>> model_presets_get(std::string preset_id, State<auth::ActiveTenant> active) {
  return for_active_tenant<rc::ModelPreset>(
      "model presets get", active, [preset_id = std::move(preset_id)](runtime::TokenStore& tokens, const std::string& tenant) {
        return rc::get_preset(tokens, tenant, preset_id);
      });
}

Async<Expected<rc::ModelPreset, IpcError>> model_presets_create(rc::ModelPresetCreateInput payload,
                                                                State<auth::ActiveTenant> active) {
  // This closure is not mutable, so the payload is const inside it and goes to create_preset as an
  // lvalue, not moved.
  return for_active_tenant<rc::ModelPreset>(
      "model presets create", active, [payload = std::move(payload)](runtime::TokenStore& tokens, const std::string& tenant) {
        return rc::create_preset(tokens, tenant, payload);
      });
}

Async<Expected<rc::ModelPreset, IpcError>> model_presets_update(std::string preset_id, rc::ModelPresetUpdateInput payload,
                                                                State<auth::ActiveTenant> active) {
  // The id and the changes travel separately: the id selects the preset and the payload holds the
  // fields to change.
  return for_active_tenant<rc::ModelPreset>(
      "model presets update", active,
      [preset_id = std::move(preset_id), payload = std::move(payload)](runtime::TokenStore& tokens, const std::string& tenant) {
        return rc::update_preset(tokens, tenant, preset_id, payload);
      });
}

Async<Expected<std::monostate, IpcError>> model_presets_delete(std::string preset_id, State<auth::ActiveTenant> active) {
  // Success is std::monostate, so the answer does not include the deleted preset.
  return for_active_tenant<std::monostate>(
      "model presets delete", active, [preset_id = std::move(preset_id)](runtime::TokenStore& tokens, const std::string& tenant) {
        return rc::delete_preset(tokens, tenant, preset_id);
      });
}

Async<Expected<rc::ResolvedPreset, IpcError>> model_presets_resolve(std::string preset_id,
                                                                    std::optional<rc::ResolveContext> context,
                                                                    State<auth::ActiveTenant> active) {
  // A missing context is replaced by a default one before the work starts, so resolve_preset
  // receives an object either way. Leaving it out and sending a default context therefore lead to
  // the same call.
  return for_active_tenant<rc::ResolvedPreset>(
      "model presets resolve", active,
      [preset_id = std::move(preset_id), context = context.value_or(rc::ResolveContext{})](runtime::TokenStore& tokens,
                                                                                          const std::string& tenant) {
        return rc::resolve_preset(tokens, tenant, preset_id, context);
      });
}

void declare_model_preset_commands(CommandTable& table) {
  // The names follow the parameter order and leave out the active-tenant state, which is not one
  // of the caller's arguments.
  table.add("model_presets_resolve", &model_presets_resolve, {"preset_id", "context"})
      .owner(27)
      .doc(" POST \"/model-presets/{preset_id}/resolve\": renders the preset's dynamic variables at invocation\n"
           " time, with `context` when given. The bound tool ids of the answer are the security contract: the\n"
           " interface never offers a switch to disable any tool listed in `bound_tool_ids`.");
  table.add("model_presets_delete", &model_presets_delete, {"preset_id"})
      .owner(27)
      .doc(" DELETE \"/model-presets/{preset_id}\".");
  table.add("model_presets_update", &model_presets_update, {"preset_id", "payload"})
      .owner(27)
      .doc(" PATCH \"/model-presets/{preset_id}\": changes the fields the payload carries and answers the preset\n"
           " as stored.");
  table.add("model_presets_create", &model_presets_create, {"payload"})
      .owner(27)
      .doc(" POST \"/model-presets\": creates a custom preset and answers it as stored.");
  table.add("model_presets_get", &model_presets_get, {"preset_id"})
      .owner(27)
      .doc(" GET \"/model-presets/{preset_id}\".");
  // The name list is empty because the active-tenant state is the function's sole parameter.
  table.add("model_presets_list", &model_presets_list, {})
      .owner(27)
      .doc(" GET \"/model-presets\": the tenant's full preset list; the four built-in presets always come first.");
}

}  // namespace velmoria::commands
