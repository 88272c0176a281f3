// Creating and changing companies, people and deals in the member's own name: a create under the
// id the form minted (its idempotency key), a change against the hash the record was read with.
#include "commands/crm/crm_commands.h"
#include "commands/own_calls/own_call_frame.h"

namespace velmoria::commands::crm {
namespace {

// Any kind other than Account gets the contact spec, so a third kind added to the enum would be
// written as a person until it has its own branch here.
const CrmRecordSpec& client_spec(CallClientKind kind) { return kind == CallClientKind::Account ? kAccountSpec : kContactSpec; }

// Runs one write for the member. The tenant id is checked first, and a bad one comes back as an
// answer that is already complete, so `work` is never handed on. T appears only in the return
// type, so each caller has to name it.
template <class T, class Work>
Answer<T> member_attributed(AppHandle& app, std::string tenant_id, Work work) {
  // This check has to come before the next statement, which moves tenant_id away.
  if (auto checked = checked_tenant(tenant_id); !checked) return Answer<T>::ready(std::unexpected(checked.error()));
  return under_own_authority<T>(app, std::move(tenant_id), std::move(work));
}

}  // namespace

// The lambda owns the id, fields and body by move, so the work does not lean on this function's
// parameters after it returns.
Answer<CrmClientCreated> crm_client_create(AppHandle& app, std::string tenant_id, CallClientKind kind, std::string id,
                                           std::map<std::string, std::string> fields, std::optional<std::string> body) {
  return member_attributed<CrmClientCreated>(
      app, std::move(tenant_id),
      [kind, id = std::move(id), fields = std::move(fields), body = std::move(body)](const calls::OwnCallAuthority& authority,
                                                                                    const std::string& bearer) {
        // The id goes in exactly as the form minted it; a fresh one made here would turn a
        // repeated attempt into a second record.
        return write_create(authority.base_url, bearer, client_spec(kind), id, fields, body);
      });
}

Answer<CrmClientUpdated> crm_client_update(AppHandle& app, std::string tenant_id, CallClientKind kind, std::string id,
                                           std::string expected_record_hash, ChangeMap set) {
  return member_attributed<CrmClientUpdated>(
      app, std::move(tenant_id),
      [kind, id = std::move(id), hash = std::move(expected_record_hash), set = std::move(set)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CrmClientUpdated, IpcError> {
        // The kind is used twice, as the last part of the route and to pick the spec, so both must
        // come from the same value. The record's id is not put in this route but passed on its
        // own.
        const std::string route = "/sales/clients/" + std::string(enum_name(kind));
        // TRY leaves the lambda with the error when the write fails, which is why the lambda
        // spells out its return type: it returns both an error and a CrmClientUpdated.
        return CrmClientUpdated{TRY(write_update(authority.base_url, bearer, route, client_spec(kind), id, hash, set))};
      });
}

Answer<CrmClientCreated> crm_deal_create(AppHandle& app, std::string tenant_id, std::string id,
                                         std::map<std::string, std::string> fields) {
  return member_attributed<CrmClientCreated>(
      app, std::move(tenant_id),
      [id = std::move(id), fields = std::move(fields)](const calls::OwnCallAuthority& authority, const std::string& bearer) {
        // A deal is created without a separate body text, hence the nullopt; everything the form
        // gave travels in `fields`.
        return write_create(authority.base_url, bearer, kDealCreateSpec, id, fields, std::nullopt);
      });
}

Answer<CrmClientUpdated> crm_deal_update(AppHandle& app, std::string tenant_id, std::string id,
                                         std::string expected_record_hash, ChangeMap set) {
  return member_attributed<CrmClientUpdated>(
      app, std::move(tenant_id),
      [id = std::move(id), hash = std::move(expected_record_hash), set = std::move(set)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CrmClientUpdated, IpcError> {
        // Changes use kDealUpdateSpec, not the spec for creating a deal, so a key added to one is
        // not thereby added to the other.
        return CrmClientUpdated{TRY(write_update(authority.base_url, bearer, "/sales/deals", kDealUpdateSpec, id, hash, set))};
      });
}

Answer<CrmClientUpdated> crm_touch_update(AppHandle& app, std::string tenant_id, std::string id,
                                          std::string expected_record_hash, ChangeMap set) {
  return member_attributed<CrmClientUpdated>(
      app, std::move(tenant_id),
      [id = std::move(id), hash = std::move(expected_record_hash), set = std::move(set)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CrmClientUpdated, IpcError> {
        return CrmClientUpdated{TRY(write_update(authority.base_url, bearer, "/sales/touches", kTouchSpec, id, hash, set))};
      });
}

Answer<CrmClientTouchReceipt> crm_client_touch(AppHandle& app, std::string tenant_id, CallClientKind kind, std::string id,
                                               CrmClientTouchRequest request) {
  return member_attributed<CrmClientTouchReceipt>(
      app, std::move(tenant_id),
      [kind, id = std::move(id), request = std::move(request)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CrmClientTouchReceipt, IpcError> {
        // Unlike the updates, this passes no expected record hash, and it hands over the kind
        // itself where they pass a route and a spec.
        return write_client_touch(authority.base_url, bearer, kind, id, request);
      });
}

}  // namespace velmoria::commands::crm
