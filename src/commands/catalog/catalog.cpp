/*
 * Serves the storefront's three commands, turning each into one request to the runtime. A command
 * goes through `for_scope`, which checks the tenant id before a worker starts, then
 * `catalog_call`, which gets the bearer, builds the URL, sends, and decodes the reply with the
 * reader it was given. Decoded values then meet the content rules: browse drops the rows that
 * fail, while a single item or a receipt fails as a whole.
 */
#include "auth/scope_ids.h"
#include "commands/catalog/catalog_commands.h"
#include "commands/catalog/catalog_reader.h"
#include "commands/home/home_call.h"
#include "commands/wishes/desk_call.h"
#include "commands/wishes/wish_reader.h"

namespace velmoria::commands::catalog {

namespace {

// The bearer and base URL, then (for one item) its URL, then the one request; its outcome is read
// by the wish desks' reply rule, which is this Part's too.
template <class Reader>
auto catalog_call(const std::string& tenant_id, std::string_view method, const std::optional<std::string>& item_id,
                  std::string_view suffix, Reader reader)
    -> Expected<typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type, IpcError> {
  auto bearer = TRY(wishes::desk_bearer(tenant_id));
  // Built inside a lambda so that a failing TRY ends up in `url` instead of leaving
  // `catalog_call`, which would skip wiping the bearer. Item "abc" with suffix "/install" gives a
  // path ending in "/catalog/items/abc/install"; without an item the list path is used and
  // `suffix` is ignored.
  auto url = [&]() -> Expected<std::string, IpcError> {
    auto base = TRY(home::base_url());
    if (!item_id) return base + "/catalog/items?limit=" + std::to_string(kBrowseLimit);
    return TRY(item_url(base, *item_id)) + std::string(suffix);
  }();
  if (!url) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(url).error());
  }
  auto request = wishes::desk_request(method, std::move(*url), bearer);
  // The request has been built from the bearer by now, so this copy is wiped before the exchange
  // rather than kept through the network wait.
  runtime::wipe(bearer);
  // An install has no parameters beyond the path, so its body is an empty JSON object.
  if (method == "POST") request.json_body(Json::object());
  return wishes::read_wish_reply(wishes::desk_exchange(std::move(request)), reader);
}

// A refused tenant id comes back as an already finished result, with no worker started and no
// bearer fetched. The resolved scope serves as a check only; `body` goes on using the id it
// captured.
template <class R, class Body>
Async<R> for_scope(std::string_view label, const std::string& tenant_id, Body body) {
  if (auto scope = auth::resolve_personal_scope(tenant_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking(label, std::move(body));
}

}  // namespace

Async<Expected<CatalogBrowseResult, IpcError>> catalog_browse(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<CatalogBrowseResult, IpcError>;
  // `tenant_id` is copied into the lambda, not moved, because the same call also passes it by
  // reference to `for_scope`; a move could empty it before the scope check reads it.
  return for_scope<R>("catalog browse", tenant_id, [tenant_id]() -> R {
    return browse_result(TRY(catalog_call(tenant_id, "GET", std::nullopt, "", read_items)));
  });
}

Async<Expected<CatalogItemPublicDto, IpcError>> catalog_get_item(std::string tenant_id, std::string item_id,
                                                                  State<auth::ActiveTenant>) {
  using R = Expected<CatalogItemPublicDto, IpcError>;
  return for_scope<R>("catalog get item", tenant_id, [tenant_id, item_id = std::move(item_id)]() -> R {
    auto item = TRY(catalog_call(tenant_id, "GET", item_id, "", read_item));
    // With a single item there is no row to drop, so a failed check becomes the command's error.
    TRY_VOID(validate_item(item));
    return item;
  });
}

Async<Expected<InstallOutDto, IpcError>> catalog_install(std::string tenant_id, std::string item_id,
                                                         State<auth::ActiveTenant>) {
  using R = Expected<InstallOutDto, IpcError>;
  return for_scope<R>("catalog install", tenant_id, [tenant_id, item_id = std::move(item_id)]() -> R {
    auto receipt = TRY(catalog_call(tenant_id, "POST", item_id, "/install", read_receipt));
    // The runtime has already answered the POST at this point, so an error from this check does
    // not show that nothing was installed.
    TRY_VOID(check_receipt(receipt, item_id));
    return receipt;
  });
}

void declare_catalog_commands(CommandTable& table) {
  table.add("catalog_install", &catalog_install, {"tenant_id", "item_id"})
      .owner(28)
      .doc(" Installs (enrolls) the viewed scope in one item; free and priced items are the same call and the runtime\n"
           " answers with the receipt. Sends no idempotency key: the interface keeps a second click from sending.");
  table.add("catalog_get_item", &catalog_get_item, {"tenant_id", "item_id"})
      .owner(28)
      .doc(" One published item for the detail panel; a draft or an item this scope may not see is the runtime's 404.");
  table.add("catalog_browse", &catalog_browse, {"tenant_id"})
      .owner(28)
      .doc(" One page of the published items the viewed scope can see, malformed rows dropped and counted, and\n"
           " `partial` when a full page came back.");
}

}  // namespace velmoria::commands::catalog
