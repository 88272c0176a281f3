#include "router_invoke/account_choice.h"

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "router_invoke/sentences.h"

namespace velmoria::router_invoke {
namespace {

// No accounts and no grant metadata: nothing was ever linked here.
bool never_linked(const accounts::CliAccountRegistry& registry) {
  return registry.accounts.empty() && !registry.grant_schema_version;
}

}  // namespace

Expected<std::optional<accounts::CliAccount>, IpcError> resolve_codex_account_for_route(
    const Context& context, const RouterInvokeRequest& request, const RunAuthorizer& authorizer) {
  const auto& codex = accounts::CODEX;
  // The stored file as it is, before anything is proven: a failed read falls through to the
  // reconciled load, which reports it.
  if (auto path = codex.registry_path(context)) {
    if (auto stored = accounts::CliAccountRegistry::load(*path, codex.registry_noun); stored && never_linked(*stored))
      return std::nullopt;
  }
  if (auto denial = authorizer()) return std::unexpected(IpcError::shell(std::move(*denial)));
  auto reconciled = accounts::load_default(codex, context);
  if (!reconciled)
    return std::unexpected(IpcError::shell(
        fmt::format("could not load the reconciled Codex account registry: {}", reconciled.error().display())));
  const accounts::CliAccountRegistry& registry = reconciled->registry;
  if (never_linked(registry)) return std::nullopt;
  if (!request.tenant_id) return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kScopeDenial)));
  auto granted = registry.accounts_granted_to(*request.tenant_id, codex.registry_noun);
  if (!granted) return std::unexpected(IpcError::shell(granted.error().display()));
  if (registry.accounts.empty()) return std::nullopt;

  std::optional<std::string> chosen;
  if (request.account_id) {
    const std::string_view trimmed = text::trim_unicode_whitespace(*request.account_id);
    if (!trimmed.empty()) chosen = std::string(trimmed);
  }
  if (chosen && pinned_provider(request) == "openai-codex") {
    bool found = false;
    for (const auto& account : *granted) found = found || account.id == *chosen;
    if (!found)
      return std::unexpected(IpcError::sentence(IpcError::Kind::Shell,
          fmt::format("Codex account '{}' is not linked and granted in the live account registry. Choose a linked "
                      "account in Connect before running this task.",
                      *chosen)));
  }
  auto ordered = accounts::prefer_first(std::move(*granted), chosen);
  if (ordered.empty()) return std::nullopt;
  return std::move(ordered.front());
}

bool same_linked_account(const accounts::CliAccount& a, const accounts::CliAccount& b) {
  auto same_folder = [](const std::optional<std::filesystem::path>& x, const std::optional<std::filesystem::path>& y) {
    if (!x || !y) return !x && !y;
    return x->compare(*y) == 0;  // component by component
  };
  return a.id == b.id && same_folder(a.config_dir, b.config_dir) && a.email == b.email &&
         a.account_uuid == b.account_uuid;
}

}  // namespace velmoria::router_invoke
