/*
 * Builds and sends one runtime request for a scope and sorts the outcome into reply,
 * personal-access failure or sentence. send_personal_plane_call does the lookups and the exchange
 * and passes other statuses through; run_personal_plane_call adds the rule that only 200 succeeds
 * and words the rest with plane_status_sentence.
 */
#include "commands/personal_brain/plane_call.h"

#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "commands/home/home_call.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands::personal_brain {

// The call's own table wins, then its server_error, then the shared sentences. A call that sets
// server_error but lists no 503 therefore words a 503 with server_error, not with "personal scope
// unavailable".
std::string plane_status_sentence(const PlaneCall& call, std::uint16_t status, std::string_view body) {
  for (const auto& [code, sentence] : call.statuses)
    if (code == status) return fmt::format(fmt::runtime(sentence), edge_scan::extract_detail(body));
  if (call.server_error && status >= 500 && status <= 599)
    return fmt::format(fmt::runtime(*call.server_error), edge_scan::extract_detail(body));
  switch (status) {
    case 401: return fmt::format("authentication required: {}", edge_scan::extract_detail(body));
    case 403: return fmt::format("personal credential required: {}", edge_scan::extract_detail(body));
    case 503: return fmt::format("personal scope unavailable: {}", edge_scan::extract_detail(body));
    default: return fmt::format("runtime returned status {}", status);
  }
}

Expected<PlaneReply, IpcError> send_personal_plane_call(const PlaneCall& call) {
  // A missing credential is no error here: the request then goes out without that header and the
  // runtime's status decides.
  const std::optional<std::string> credential = auth::cached_personal_credential_for(call.scope_id);
  auto bearer = TRY(home::priority_bearer(call.scope_id));
  auto base = TRY(home::base_url());
  auto request = home::home_request(call.method, base + call.path, bearer);
  runtime::wipe(bearer);
  // Headers in the order the runtime documents: the bearer, the body's type, then the credential.
  if (call.body) request.json_body(*call.body);
  if (credential) request.set_header(runtime::kPersonalCredentialHeader, *credential);
  auto reply = home::exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error()));
  std::string body = reply->text();
  // The reader gets a response rebuilt around the decoded text. A refusal it does not recognise
  // comes back as text and continues as an ordinary reply with its status.
  if (reply->status >= 400 && call.personal_access_reader) {
    runtime::HttpResponse refusal;
    refusal.status = reply->status;
    refusal.headers = reply->headers;
    refusal.body = body;
    auto read = runtime::read_personal_access_error(reply->status, refusal);
    if (auto* failure = std::get_if<PersonalAccessFailure>(&read)) return std::unexpected(IpcError::personal_access(*failure));
    body = std::get<std::string>(std::move(read));
  }
  PlaneReply out;
  out.status = reply->status;
  out.body = std::move(body);
  // A broken-off reply is reported ahead of an overlong one when both are set.
  if (reply->broken) out.unread = reply->broken_reason;
  else if (reply->over_cap) out.unread = "the reply is longer than allowed";
  return out;
}

Expected<std::string, IpcError> run_personal_plane_call(const PlaneCall& call) {
  auto reply = TRY(send_personal_plane_call(call));
  if (reply.status == 200) return std::move(reply.body);
  return std::unexpected(IpcError::runtime(plane_status_sentence(call, reply.status, reply.body)));
}

}  // namespace velmoria::commands::personal_brain
