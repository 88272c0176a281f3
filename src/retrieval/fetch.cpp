#include "retrieval/fetch.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <variant>

#include "core/text/unicode_text.h"
#include "core/text/text_cut.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "telemetry/otel.h"
#include "telemetry/run_rollup.h"

namespace velmoria::retrieval {

namespace {

std::string trimmed_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Expected<runtime::HttpRequest, IpcError> post_json(std::string_view base, std::string_view path, std::string_view bearer,
                                                   const std::optional<std::string>& credential, const Json& body,
                                                   std::chrono::seconds limit) {
  std::optional<std::string_view> cred;
  if (credential && !credential->empty()) cred = *credential;
  auto request = runtime::bearer_request("POST", trimmed_base(base) + std::string(path), bearer, cred,
                                         static_cast<std::uint64_t>(limit.count()));
  if (!request) return std::unexpected(runtime::to_ipc_error(request.error()));
  request->json_body(body);
  request->body_limit = kRetrievalReplyLimit;
  return std::move(*request);
}

// Sends the request; transport failures and refusals are handed to `refused`.
template <class Refused>
Expected<RetrievalResponse, IpcError> exchange(const runtime::HttpRequest& request, Refused refused) {
  auto reply = request.send();
  if (!reply) {
    if (reply.error().is_transport())
      return std::unexpected(IpcError::runtime("runtime call failed: " + reply.error().transport_text()));
    return std::unexpected(refused(*reply.error().reply()));
  }
  return read_retrieval_reply(*reply);
}

}  // namespace

Expected<RetrievalResponse, IpcError> read_retrieval_reply(const runtime::HttpResponse& reply) {
  if (reply.body_cut)
    return std::unexpected(IpcError::runtime(
        fmt::format("runtime response read failed: the reply is longer than {} bytes", kRetrievalReplyLimit)));
  if (!text::is_valid_utf8(reply.body))
    return std::unexpected(IpcError::runtime("runtime response read failed: the reply is not UTF-8 text"));
  auto record = read_retrieval_response(reply.body);
  if (!record) return std::unexpected(IpcError::runtime("runtime response parse failed: " + record.error()));
  return std::move(*record);
}

Expected<runtime::HttpRequest, IpcError> retrieval_request(const RetrievalQuery& q) {
  Json body = Json::object();
  body["tenant_id"] = q.tenant_id;
  body["query"] = q.query;
  body["max_citations"] = q.max_citations;
  body["model_preset"] = q.model_preset;
  return post_json(q.base_url, "/retrieve/v1/query", q.bearer, q.personal_credential, body, kQueryLimit);
}

Expected<runtime::HttpRequest, IpcError> sources_request(const SourcesQuery& q) {
  Json body = Json::object();
  body["tenant_id"] = q.tenant_id;
  body["query"] = q.query;
  body["max_citations"] = q.max_citations;
  if (q.first_proof_probe) body["first_proof_probe"] = *q.first_proof_probe;
  return post_json(q.base_url, "/retrieve/v1/sources", q.bearer, q.personal_credential, body, kSourcesLimit);
}

std::chrono::system_clock::time_point recall_span_start(std::chrono::system_clock::time_point end, double latency_ms) {
  if (!(latency_ms > 0)) return end;  // negative, zero and NaN alike
  const double seconds = latency_ms / 1000.0;
  const auto since_epoch = std::chrono::duration<double>(end.time_since_epoch()).count();
  if (!std::isfinite(seconds) || seconds >= since_epoch) return end;
  return end - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

Expected<RetrievalResponse, IpcError> fetch_retrieval(const RetrievalQuery& q) {
  auto request = TRY(retrieval_request(q));
  auto record = TRY(exchange(request, [](const runtime::HttpResponse& reply) {
    auto read = runtime::read_personal_access_error(reply.status, reply);
    if (auto* failure = std::get_if<PersonalAccessFailure>(&read)) return IpcError::personal_access(*failure);
    const std::string& body = std::get<std::string>(read);
    if (runtime::scope_bearer_access_ended(reply.status, body))
      return IpcError::personal_access(PersonalAccessFailure::AccessEnded);
    if (runtime::scope_bearer_reconnect(reply.status, body, runtime::RefusalRoute::TenantBoundBody))
      return IpcError::scope_access();
    return IpcError::runtime(fmt::format("runtime returned {}: {}", reply.status, body));
  }));

  namespace otel = telemetry::otel;
  const auto end = std::chrono::system_clock::now();
  otel::Attributes attributes{
      {"gen_ai.system", std::string("velmoria-runtime")},
      {"gen_ai.request.model", record.model_used},
      {"velmoria.retrieval.citation_count", static_cast<std::int64_t>(record.citations.size())},
      {"velmoria.retrieval.search_width", static_cast<std::int64_t>(q.max_citations)},
  };
  auto span = otel::tracer().start_span("recall", otel::redact_banned(std::move(attributes)),
                                        recall_span_start(end, record.latency_ms));
  span.set_status(otel::StatusCode::Ok);
  span.end(end);
  telemetry::add_run_recall();
  return record;
}

Expected<RetrievalResponse, IpcError> fetch_sources_with_probe(const SourcesQuery& q) {
  auto request = TRY(sources_request(q));
  const bool probe = q.first_proof_probe.has_value();
  return exchange(request, [probe](const runtime::HttpResponse& reply) {
    auto read = runtime::read_personal_access_error(reply.status, reply);
    if (auto* failure = std::get_if<PersonalAccessFailure>(&read)) return IpcError::personal_access(*failure);
    const std::string& body = std::get<std::string>(read);
    // Masked before it is cut: a proxy between may echo the request's credentials.
    const std::string head = text::returned_excerpt(body, kSourcesDetailChars);
    if (reply.status == 409 && probe) {
      std::string code;
      if (auto doc = parse_json(body); doc && doc->is_object()) {
        const Json* at = &*doc;
        if (at->contains("detail") && (*at)["detail"].is_object() && (*at)["detail"].contains("code") &&
            (*at)["detail"]["code"].is_string())
          code = (*at)["detail"]["code"].get<std::string>();
      }
      if (code == "first_proof_device_not_ready")
        return IpcError::runtime("first_proof_probe_not_ready: runtime returned 409");
      if (code == "first_proof_device_ineligible")
        return IpcError::runtime("first_proof_probe_ineligible: runtime returned 409");
      return IpcError::runtime("first_proof_probe_refused: runtime returned 409: " + head);
    }
    if (runtime::scope_bearer_access_ended(reply.status, body))
      return IpcError::personal_access(PersonalAccessFailure::AccessEnded);
    if (runtime::scope_bearer_reconnect(reply.status, body, runtime::RefusalRoute::TenantBoundBody))
      return IpcError::bearer_rejected(reply.status);
    return IpcError::runtime(fmt::format("runtime returned {}: {}", reply.status, head));
  });
}

bool should_flag_personal_layer_locked(const RetrievalResponse& reply, bool credential_sent, bool layer_may_be_locked,
                                       const std::vector<std::string_view>& quiet_reasons) {
  if (!layer_may_be_locked || credential_sent) return false;
  if (reply.answer && !text::trim_unicode_whitespace(*reply.answer).empty()) return false;
  if (!reply.reason) return true;
  for (auto quiet : quiet_reasons)
    if (*reply.reason == quiet) return true;
  return false;
}

}  // namespace velmoria::retrieval
