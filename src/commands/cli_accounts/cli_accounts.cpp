#include "commands/cli_accounts/cli_accounts.h"

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "router_invoke/sentences.h"
#include "router_invoke/subscription_drivers_codex.h"

namespace velmoria::commands {

namespace ri = router_invoke;

Expected<AccountControl, IpcError> authorize_account_control(const AppHandle& app, std::string_view tenant_id) {
  const std::string workspace(text::trim_unicode_whitespace(tenant_id));
  auto principal = ri::authorize_machine_subscription_control(app, workspace);
  if (!principal) return std::unexpected(IpcError::shell(std::move(principal).error()));
  return AccountControl{workspace, std::move(*principal)};
}

Expected<accounts::MachinePrincipalOwner, IpcError> owner_for_principal(const ri::MachinePrincipal& principal) {
  auto owner = accounts::MachinePrincipalOwner::for_workos_user(ri::principal_user(principal));
  if (!owner) return std::unexpected(IpcError::shell(std::string(ri::kSignInDenial)));
  return std::move(*owner);
}

Expected<void, IpcError> require_machine_owner(const Context& context, const accounts::MachinePrincipalOwner& owner) {
  auto path = accounts::CLAUDE.registry_path(context);
  if (!path)
    return std::unexpected(IpcError::shell(ri::machine_subscription_registry_denial(
        accounts::BindOwnerError{accounts::BindOwnerError::Kind::io, path.error()})));
  auto bound = accounts::resolve_owner_at(*path, owner, accounts::CLAUDE.registry_noun);
  if (!bound) return std::unexpected(IpcError::shell(ri::machine_subscription_registry_denial(bound.error())));
  return {};
}

Expected<AccountControl, IpcError> check_account_control(const AppHandle& app, std::string_view tenant_id) {
  auto control = authorize_account_control(app, tenant_id);
  if (!control) return control;
  auto owner = owner_for_principal(control->principal);
  if (!owner) return std::unexpected(std::move(owner).error());
  if (auto bound = require_machine_owner(app.context(), *owner); !bound) return std::unexpected(std::move(bound).error());
  return control;
}

Expected<accounts::ReconciledRegistry, IpcError> load_registry_reconciled(const Context& context) {
  auto loaded = accounts::load_default(accounts::CODEX, context);
  if (!loaded) return std::unexpected(registry_io_error("could not load the account registry", loaded.error()));
  for (const auto& drift : loaded->drifts) log_line("{}: {}", accounts::CODEX.audit_source, drift.notice());
  return std::move(*loaded);
}

CliAccountView view_of(const Context& context, const accounts::ProviderDescriptor& provider,
                       const accounts::CliAccount& account, std::size_t position, const HealthMap& health) {
  CliAccountView view{account.id, account.label, account.email, !account.config_dir.has_value(), position == 0, {}, {}};
  if (auto recorded = health.get(account.id)) {
    view.status = *recorded == accounts::AccountHealth::needs_reauth ? "session_expired" : "quota_limited";
    return view;
  }
  auto liveness = provider.cheap_liveness(context, account.config_dir);
  if (!liveness) view.status = "unavailable";
  else if (*liveness == accounts::ProviderDescriptor::Liveness::linked || health.answered_signed_in(account.id))
    view.status = "linked";
  else view.status = "needs_login";
  return view;
}

std::vector<CliAccountView> views_of(const Context& context, const accounts::ProviderDescriptor& provider,
                                     const std::vector<accounts::CliAccount>& accounts, const HealthMap& health) {
  std::vector<CliAccountView> rows;
  rows.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) rows.push_back(view_of(context, provider, accounts[i], i, health));
  return rows;
}

void audit_account_change(const Context& context, const accounts::ProviderDescriptor& provider, std::string_view action,
                          std::string_view id, const std::optional<std::string>& email,
                          const std::optional<std::filesystem::path>& config_dir) {
  Json payload = Json::object();
  payload["action"] = std::string(action);
  payload["provider"] = std::string(provider.binary);
  payload["id"] = std::string(id);
  payload["email"] = email ? Json(*email) : Json(nullptr);
  payload["config_dir"] = config_dir ? Json(text::repair_utf8(config_dir->native())) : Json(nullptr);
  (void)audit::log_action(context, provider.audit_action, fmt::format("{}:{}", provider.audit_source, action), payload,
                          false);
}

IpcError registry_io_error(std::string_view description, const accounts::AccountError& error) {
  return IpcError::shell(fmt::format("{}: {}", description, error.display()));
}

HealthMap codex_health(const Context& context) {
  auto store = accounts::HealthStore::load_for(accounts::CODEX, context);
  const std::string own(kCodexAmbientId);
  if (store.get(own) || store.answered_signed_in(own)) return store;
  const auto claude = accounts::HealthStore::load_for(accounts::CLAUDE, context);
  const std::string recorded(router_invoke::kCodexOwnLoginHealthId);
  if (auto mark = claude.get(recorded)) store.statuses[own] = *mark;
  else if (claude.answered_signed_in(recorded)) store.signed_in.insert(own);
  return store;
}

}  // namespace velmoria::commands

namespace velmoria {

JsonResult<commands::CliLoginFlow> JsonCodec<commands::CliLoginFlow>::read(const Json& j) {
  using F = commands::CliLoginFlow;
  if (!j.is_object() || !j.contains("status") || !j["status"].is_string())
    return std::unexpected(invalid_type(j, "enum CliLoginFlow"));
  const auto& status = j["status"].get_ref<const std::string&>();
  if (status == "pending") {
    if (!j.contains("retry_after_ms")) return std::unexpected(JsonReadError{"missing field `retry_after_ms`"});
    return F::pending(TRY(read_json<std::uint64_t>(j["retry_after_ms"])));
  }
  if (status == "linked") {
    if (!j.contains("account")) return std::unexpected(JsonReadError{"missing field `account`"});
    return F::linked(TRY(read_json<commands::CliAccountView>(j["account"])));
  }
  if (status == "failed") {
    if (!j.contains("message")) return std::unexpected(JsonReadError{"missing field `message`"});
    return F::failed(TRY(read_json<std::string>(j["message"])));
  }
  return std::unexpected(
      JsonReadError{fmt::format("unknown variant `{}`, expected one of `pending`, `linked`, `failed`", status)});
}

Json JsonCodec<commands::CliLoginFlow>::write(const commands::CliLoginFlow& v) {
  using F = commands::CliLoginFlow;
  Json out = Json::object();
  switch (v.status) {
    case F::Status::Pending:
      out["status"] = "pending";
      out["retry_after_ms"] = v.retry_after_ms;
      break;
    case F::Status::Linked:
      out["status"] = "linked";
      out["account"] = v.account ? write_json(*v.account) : Json(nullptr);
      break;
    case F::Status::Failed:
      out["status"] = "failed";
      out["message"] = v.message;
      break;
  }
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

TypeDescription SchemaType<commands::CliLoginFlow>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"CliLoginFlow", identity_value("CliLoginFlow", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "CliLoginFlow";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    inner.tag = "status";
    VariantDescription pending{"pending", " The browser handoff has not completed yet. Keep polling.",
                               VariantDescription::Data::Named, {}};
    pending.fields.push_back(FieldDescription{"retry_after_ms", " Poll again after this many milliseconds.", false,
                                              SchemaType<std::uint64_t>::describe(registry)});
    VariantDescription linked{"linked", " The account is linked; its row.", VariantDescription::Data::Named, {}};
    linked.fields.push_back(
        FieldDescription{"account", "", false, SchemaType<commands::CliAccountView>::describe(registry)});
    VariantDescription failed{"failed", " The sign-in ended without a linked account; the reason is in `message`.",
                              VariantDescription::Data::Named, {}};
    failed.fields.push_back(FieldDescription{"message", "", false, SchemaType<std::string>::describe(registry)});
    inner.variants.push_back(std::move(pending));
    inner.variants.push_back(std::move(linked));
    inner.variants.push_back(std::move(failed));
    return NamedTypeDescription{
        "CliLoginFlow",
        " The honest lifecycle states of a sign-in completed by a browser callback. Expected outcomes stay inside\n"
        " this tagged answer; only an unexpected fault of the command or its worker is the command's error.",
        id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
