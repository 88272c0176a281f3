/*
 * Fetches a workspace's onboarding brief or marks it seen, with one shared path for both commands.
 * Each command starts a blocking job that calls send for the HTTP exchange and hands the body, or
 * the failure, to parsed for the typed read. Failures are worded with the route's label, so the
 * text tells which route and which stage broke. Inside send the order matters: id check, bearer,
 * URL, request, wipe, exchange, then status before body checks.
 */
#include "commands/first_proof/first_proof.h"

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime/wire_record.h"

namespace velmoria::commands::first_proof {

namespace {

// The two routes' sentences: "zovud uriri{route} call failed", "… returned", "… read failed" and
// "… parse failed".
struct Route {
  std::string_view label;
  // Whether a refusal is first tried as a typed PersonalAccessFailure before the general
  // "returned" sentence is used.
  bool personal_access;
};
constexpr Route kBrief{"zovud uriri", true};
constexpr Route kOpened{"zovud uriri opened", false};

// The route's success body, or its failure. A bad id is refused before the keychain is read.
Expected<std::string, IpcError> send(const std::string& tenant_id, std::string_view method, std::string_view suffix,
                                     const Route& route) {
  // Run only for its check; the result is dropped, and first_proof_url derives the segment again
  // when it builds the URL.
  TRY(auth::runtime_path_segment("workspace id", tenant_id));
  auto bearer = TRY(home::priority_bearer(tenant_id));
  // From here until the request is built, TRY would return without wiping the bearer, so the two
  // failures are handled by hand.
  auto base = home::base_url();
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  auto url = first_proof_url(*base, tenant_id);
  if (!url) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(url).error());
  }
  auto request = home::home_request(method, *url + std::string(suffix), bearer);
  // Wiped before the exchange so that this variable does not hold the bearer while the network
  // call is waiting.
  runtime::wipe(bearer);
  auto reply = home::exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime(fmt::format("{} call failed: {}", route.label, reply.error())));
  // Checked before length and encoding, so a refusal with an overlong or badly encoded body is
  // still reported by its status. Anything below 400 goes on as a success body.
  if (reply->status >= 400) {
    if (route.personal_access) {
      runtime::HttpResponse refusal;
      refusal.status = reply->status;
      refusal.headers = reply->headers;
      refusal.body = reply->text();
      auto read = runtime::read_personal_access_error(reply->status, refusal);
      // A body that is not a personal access failure falls through to the general sentence below.
      if (auto* failure = std::get_if<PersonalAccessFailure>(&read))
        return std::unexpected(IpcError::personal_access(*failure));
    }
    return std::unexpected(IpcError::runtime(
        fmt::format("{} returned {}: {}", route.label, reply->status, home::quoted_refusal(*reply))));
  }
  if (reply->over_cap)
    return std::unexpected(IpcError::runtime(fmt::format("{} read failed: the reply is longer than allowed", route.label)));
  if (!text::is_valid_utf8(reply->body))
    return std::unexpected(IpcError::runtime(fmt::format("{} read failed: stream did not contain valid UTF-8", route.label)));
  // The explicit move is needed: a member reached through reply would otherwise be copied on
  // return.
  return std::move(reply->body);
}

// A failure from send passes through unchanged, so only errors of the typed read get the "parse
// failed" wording.
template <class T, class Read>
Expected<T, IpcError> parsed(Expected<std::string, IpcError> body, const Route& route, Read read) {
  if (!body) return std::unexpected(std::move(body).error());
  auto value = read(*body);
  if (!value) return std::unexpected(IpcError::runtime(fmt::format("{} parse failed: {}", route.label, value.error().message)));
  return std::move(*value);
}

}  // namespace

// The loop strips every trailing slash, so base "B//" with an id kept as "w1" gives
// "B/first_proof/w1".
Expected<std::string, IpcError> first_proof_url(std::string_view base_url, std::string_view workspace_id) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  auto id = TRY(auth::runtime_path_segment("workspace id", workspace_id));
  return fmt::format("{}/first_proof/{}", base_url, id);
}

runtime::WireResult<FirstProofBrief> read_first_proof(std::string_view body) {
  return runtime::read_wire_body_as<FirstProofBrief>(body);
}

runtime::WireResult<FirstProofOpened> read_first_proof_opened(std::string_view body) {
  return runtime::read_wire_body_as<FirstProofOpened>(body);
}

Async<Expected<FirstProofBrief, IpcError>> get_first_proof(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<FirstProofBrief, IpcError>;
  // The keychain read and the exchange both block, hence the blocking job. The id is moved into
  // the closure because the job may run after this function has returned.
  return run_blocking("get first proof", [tenant_id = std::move(tenant_id)]() -> R {
    return parsed<FirstProofBrief>(send(tenant_id, "GET", "", kBrief), kBrief, read_first_proof);
  });
}

Async<Expected<FirstProofOpened, IpcError>> record_first_proof_opened(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<FirstProofOpened, IpcError>;
  return run_blocking("record first proof opened", [tenant_id = std::move(tenant_id)]() -> R {
    return parsed<FirstProofOpened>(send(tenant_id, "POST", "/opened", kOpened), kOpened, read_first_proof_opened);
  });
}

void declare_first_proof_commands(CommandTable& table) {
  table.add("record_first_proof_opened", &record_first_proof_opened, {"tenant_id"})
      .owner(20)
      .doc(" Marks the workspace's onboarding brief seen; `newly_marked` is true only on the first mark.");
  table.add("get_first_proof", &get_first_proof, {"tenant_id"})
      .owner(20)
      .doc(" Reads the onboarding brief the runtime wrote for the workspace, exactly as stored.");
}

}  // namespace velmoria::commands::first_proof
