// The desk-read family: the whole desk, one page of a client's activity, and turning the sales
// pack on. The workspace bearer alone; the body on the blocking pool under its label.
#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_commands.h"
#include "commands/crm/crm_read_wire.h"

namespace velmoria::commands::crm {

// The emptiness test is needed because `all_of` is true for an empty range. The ranges are spelled
// out so that the locale has no say: "acme-01" fits, "a/b" and "" do not.
Expected<void, IpcError> checked_tenant(std::string_view tenant_id) {
  const bool fits = !tenant_id.empty() && std::all_of(tenant_id.begin(), tenant_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!fits) return std::unexpected(IpcError::runtime("invalid tenant id"));
  return {};
}

Answer<CrmSnapshot> crm_snapshot(std::string crm_tenant) {
  // A bad tenant is answered at once with a ready error, so nothing is queued on the blocking
  // pool.
  if (auto checked = checked_tenant(crm_tenant); !checked) return Answer<CrmSnapshot>::ready(std::unexpected(checked.error()));
  // The lambda takes the tenant by move because it runs after this function may have returned.
  return run_blocking("crm snapshot", [tenant = std::move(crm_tenant)]() -> Expected<CrmSnapshot, IpcError> {
    // The bearer comes first, so when both lookups would fail the caller sees the keychain error.
    auto bearer = TRY(desk_bearer(tenant));
    auto base = TRY(desk_base_url());
    return fetch_crm_snapshot(base, bearer);
  });
}

Answer<CrmHistoryPage> crm_history(std::string crm_tenant, std::string kind, std::string id, std::uint32_t offset,
                                   std::optional<std::string> generation) {
  if (auto checked = checked_tenant(crm_tenant); !checked)
    return Answer<CrmHistoryPage>::ready(std::unexpected(checked.error()));
  // A later page needs the generation of the page before it: offset 50 without one is refused,
  // offset 0 without one passes. The kind is matched exactly, so "Account" is refused too.
  if ((kind != "account" && kind != "contact") || is_blank(id) || (offset > 0 && !generation))
    return Answer<CrmHistoryPage>::ready(std::unexpected(IpcError::runtime("invalid activity request")));
  return run_blocking("crm history", [tenant = std::move(crm_tenant), kind = std::move(kind), id = std::move(id), offset,
                                      generation = std::move(generation)]() -> Expected<CrmHistoryPage, IpcError> {
    auto bearer = TRY(desk_bearer(tenant));
    auto base = TRY(desk_base_url());
    return fetch_crm_history(base, bearer, kind, id, offset, generation);
  });
}

Answer<Done> crm_activate_sales(std::string crm_tenant) {
  if (auto checked = checked_tenant(crm_tenant); !checked) return Answer<Done>::ready(std::unexpected(checked.error()));
  return run_blocking("sales activation", [tenant = std::move(crm_tenant)]() -> Expected<Done, IpcError> {
    auto bearer = TRY(desk_bearer(tenant));
    auto base = TRY(desk_base_url());
    // The body is never read: the status alone decides.
    auto sent = desk_request("POST", base, "/tenants/me/schema-packs/sales/activate", bearer, 0).send();
    // A null `reply()` means that no answer arrived; otherwise the error carries the runtime's
    // reply and its status picks the message.
    if (!sent) {
      const auto* reply = sent.error().reply();
      if (reply == nullptr) return std::unexpected(IpcError::runtime("Sales activation connection failed"));
      // Only 403 and 409 have codes of their own; another status is reported by number, as in
      // "Sales activation returned 500".
      if (reply->status == 403) return std::unexpected(client_error("sales_activation_denied"));
      if (reply->status == 409) return std::unexpected(client_error("sales_activation_removed"));
      return std::unexpected(IpcError::runtime("Sales activation returned " + std::to_string(reply->status)));
    }
    // Nothing but 200 counts as activated, so a 204 handed back by `send` would still be an error.
    if (sent->status != 200) return std::unexpected(IpcError::runtime("Sales activation returned " + std::to_string(sent->status)));
    return Done{};
  });
}

}  // namespace velmoria::commands::crm
