// SOX decision stamps and the finance provision state.
#include "commands/finance/finance_commands.h"
#include "commands/finance/finance_pipeline.h"
#include "commands/finance/finance_wire.h"

namespace velmoria::commands::finance {

Answer<FinanceSoxStamp> finance_sox_stamp(std::string tenant_id, FinanceDecisionType decision_type, std::string decision_ref,
                                          std::vector<std::string> evidence_refs, std::vector<std::string> control_ids) {
  using A = Answer<FinanceSoxStamp>;
  bool references_ok = is_lower_hex(decision_ref, 8);
  for (const auto& ref : evidence_refs) references_ok = references_ok && is_lower_hex(ref, 8);
  if (!references_ok) return A::ready(std::unexpected(fail("Choose a saved decision and saved evidence before creating a stamp.")));
  // The route's last segment comes from the closed vocabulary, never from free text.
  std::string route = "/finance/sox-stamp/" + std::string(enum_name(decision_type));
  Json body = Json::object();
  body["control_ids"] = std::move(control_ids);
  body["decision_ref"] = std::move(decision_ref);
  body["evidence_refs"] = std::move(evidence_refs);
  return company_operation<FinanceSoxStamp>(
      std::move(tenant_id),
      [decision_type, route = std::move(route), body = std::move(body)](const FinanceCall& call) -> Expected<FinanceSoxStamp, IpcError> {
        auto stamped = TRY(request_record(call, "POST", route, {}, body, read_sox_stamp));
        // The stamp names no workspace; decision_id and the evidence items are the runtime's to
        // judge, so only the kind of decision and the form of the hash are held to the request.
        if (stamped.stamp.decision_type != decision_type || !is_lower_hex(stamped.stamp.stamp_hash, 64))
          return std::unexpected(fail("The finance evidence stamp could not be verified."));
        return stamped;
      });
}

Answer<FinanceProvisionState> finance_provision_state(std::string tenant_id) {
  return company_operation<FinanceProvisionState>(
      tenant_id, [tenant_id](const FinanceCall& call) -> Expected<FinanceProvisionState, IpcError> {
        auto state = TRY(request_record(call, "GET", "/tenants/me/schema-packs", {}, std::nullopt, read_provision_state));
        TRY_VOID(matches_tenant(tenant_id, state.tenant_id));
        return state;
      });
}

}  // namespace velmoria::commands::finance
