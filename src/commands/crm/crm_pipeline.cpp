// The statuses screen's save: the team's statuses and close reasons replaced in one request; the
// runtime moves the deals of a renamed or dropped status and says how many.
#include "commands/crm/crm_commands.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/own_calls/own_call_frame.h"
#include "runtime/call_wire.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::crm {
namespace {

IpcError pipeline_error(std::string_view code) { return client_error(code); }

// {"tenant_id", "moved"?, "unresolved_count"?}, a repeated key refused; other keys skipped.
std::optional<std::pair<std::string, CrmPipelineSaved>> receipt_of(std::string_view text) {
  auto value = runtime::parse_wire_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  struct Receipt {
    std::string tenant_id;
    CrmPipelineSaved saved;
  };
  using runtime::WireField;
  using runtime::WireValue;
  // A missing or wrongly typed tenant_id fails the whole read, while the two counts may be absent.
  // The table is static, so it is built on the first call and then shared.
  static const std::vector<WireField<Receipt>> fields{
      {"tenant_id", WireField<Receipt>::Presence::Required, runtime::wire_member(&Receipt::tenant_id, runtime::read_wire_string)},
      {"moved", WireField<Receipt>::Presence::Defaulted,
       // Absent reads as 0; null is no count at all, and the receipt cannot be used.
       [](const WireValue& v, Receipt& out) -> Expected<void, runtime::WireReadError> {
         out.saved.moved = TRY(runtime::read_wire_u32(v));
         return {};
       }},
      {"unresolved_count", WireField<Receipt>::Presence::Defaulted,
       [](const WireValue& v, Receipt& out) -> Expected<void, runtime::WireReadError> {
         // Null is accepted here, unlike in moved: it leaves unresolved_count at its default, the
         // same result as a missing key.
         if (v.kind != WireValue::Kind::Null) out.saved.unresolved_count = TRY(runtime::read_wire_u32(v));
         return {};
       }}};
  auto read = runtime::read_wire_record<Receipt>(*value, "PipelineReceipt", fields);
  if (!read) return std::nullopt;
  return std::pair{std::move(read->tenant_id), read->saved};
}

// Matches exactly {"detail": {"error": "outcome_change"}}, extra keys allowed. Any other shape, or
// a body that was cut, gives false, and the caller then reports the 422 as pipeline_invalid.
bool outcome_change(const runtime::HttpResponse& reply) {
  if (reply.body_cut) return false;
  auto body = strict_json(reply.body);
  if (!body || !body->is_object()) return false;
  auto detail = body->find("detail");
  if (detail == body->end() || !detail->is_object()) return false;
  auto error = detail->find("error");
  return error != detail->end() && error->is_string() && error->get_ref<const std::string&>() == "outcome_change";
}

}  // namespace

Answer<CrmPipelineSaved> crm_pipeline_put(AppHandle& app, std::string tenant_id, CrmPipelineSetup setup) {
  // The id becomes part of the request path below, so it is checked before any authority is asked
  // for or any request is built.
  if (auto checked = checked_tenant(tenant_id); !checked)
    return Answer<CrmPipelineSaved>::ready(std::unexpected(checked.error()));
  // tenant_id is copied into the closure, not moved, because the same call also passes it as an
  // argument and the order in which arguments are evaluated is unspecified.
  return under_own_authority<CrmPipelineSaved>(
      app, tenant_id,
      [tenant_id, setup = std::move(setup)](const calls::OwnCallAuthority& authority,
                                            const std::string& bearer) -> Expected<CrmPipelineSaved, IpcError> {
        auto request = desk_request("PUT", authority.base_url, "/admin/sales/pipeline/" + tenant_id, bearer,
                                    runtime::call_wire::kReplyCap);
        request.json_body(write_json(setup));
        auto sent = request.send();
        if (!sent) {
          const auto* reply = sent.error().reply();
          // No reply at all means no HTTP answer came back, so it has its own code. The checks
          // below need a reply to read a status from.
          if (reply == nullptr) return std::unexpected(pipeline_error("pipeline_offline"));
          if (reply->status == 401) return std::unexpected(pipeline_error("pipeline_session"));
          if (reply->status == 403) return std::unexpected(pipeline_error("pipeline_denied"));
          if (reply->status == 422)
            return std::unexpected(pipeline_error(outcome_change(*reply) ? "pipeline_outcome" : "pipeline_invalid"));
          return std::unexpected(pipeline_error("pipeline_unavailable"));
        }
        // A successful send is not enough: another 2xx status, a cut body or one longer than
        // kReplyCap is refused before parsing.
        if (sent->status != 200 || sent->body_cut || sent->body.size() > runtime::call_wire::kReplyCap)
          return std::unexpected(pipeline_error("pipeline_unavailable"));
        auto receipt = receipt_of(sent->body);
        // The receipt must name the tenant that was sent. The server has already answered 200 at
        // this point, so pipeline_unavailable here does not prove that the statuses were left
        // unchanged.
        if (!receipt || receipt->first != tenant_id) return std::unexpected(pipeline_error("pipeline_unavailable"));
        return receipt->second;
      });
}

}  // namespace velmoria::commands::crm
