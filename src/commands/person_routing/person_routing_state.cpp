// The routing state of one account, read whole and replaced rule list by rule list. The runtime
// judges the revision a put was based on; a stale one comes back as its refusal.
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "commands/connectors/connectors.h"
#include "commands/person_routing/person_routing.h"
#include "commands/person_routing/person_routing_checks.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpRequest;
using runtime::HttpResponse;

namespace connectors {

// Sends one connector request for the tenant and hands back the reply without looking at its HTTP
// status, which is left to the caller's reader. The request is built inside the callback because
// the bearer is known only there; prepare then adds the query, body or limits just before the
// send, so it must not assume anything has gone out yet.
Expected<HttpResponse, IpcError> send_routing(const std::string& tenant, std::string_view method, const std::string& url,
                                              const std::function<void(HttpRequest&)>& prepare) {
  auto credential = auth::cached_personal_credential_for(tenant);
  auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
    auto request = connector_mutation_request(method, url, bearer, credential);
    prepare(request);
    return send_connector(request);
  });
  // The callback borrows the credential by reference, so it can be wiped only after
  // with_connector_bearer has returned. Wiping before the error check covers the failure path too.
  if (credential) runtime::wipe(*credential);
  if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
  return std::move(*reply);
}

}  // namespace connectors

namespace {

// The shared half of get and put. With a body the account is expected inside that JSON; without
// one it goes into the query. Either way the answer is the whole routing state.
Async<Expected<PersonRoutingState, IpcError>> exchange_state(std::string tenant, std::string source,
                                                             std::string account, std::string_view method,
                                                             std::optional<Json> body) {
  // The address is built before the strings are moved into the closure below, which owns copies of
  // its own, the method included, because it may run after this function has returned.
  auto url = base_for(tenant, source, "person-routing");
  if (!url) return refused<PersonRoutingState>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant), source = std::move(source), account = std::move(account),
                                method = std::string(method), body = std::move(body),
                                url = std::move(*url)]() -> Expected<PersonRoutingState, IpcError> {
    auto reply = TRY(send_routing(tenant, method, url, [&](HttpRequest& request) {
      request.body_limit = kRoutingStateBodyLimit;
      if (body) request.json_body(*body);
      else request.add_query("account_id", account);
    }));
    // Source and account are passed along so that the reader can hold the reply against what was
    // asked for.
    return read_person_routing_state(reply, source, account);
  });
}

}  // namespace

Async<Expected<PersonRoutingState, IpcError>> connector_person_routing_get(std::string tenant_id, std::string source,
                                                                           std::string account_id,
                                                                           State<auth::ActiveTenant>) {
  // The checks run at once inside a lambda so that TRY leaves only the lambda; the first failure
  // becomes a finished refusal and nothing is sent.
  auto checked = [&]() -> Expected<void, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(person_routing_source(source));
    TRY(connector_account_id(account_id));
    return {};
  }();
  if (!checked) return refused<PersonRoutingState>(std::move(checked).error());
  return exchange_state(std::move(tenant_id), std::move(source), std::move(account_id), "GET", std::nullopt);
}

Async<Expected<PersonRoutingState, IpcError>> connector_person_routing_put(std::string tenant_id, std::string source,
                                                                           std::string account_id,
                                                                           std::uint64_t expected_revision,
                                                                           std::vector<PersonRoutingRuleDraft> rules,
                                                                           State<auth::ActiveTenant>) {
  auto checked = [&]() -> Expected<void, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(person_routing_source(source));
    // A bad account id, revision, rule count or draft all share this one message, while a bad
    // tenant or source keeps the error of its own check.
    const auto invalid = [] { return std::unexpected(IpcError::tenant("invalid person routing rules")); };
    if (!is_connector_account_id(account_id) || expected_revision > kMaxRoutingRevision ||
        rules.size() > kMaxRoutingRules)
      return invalid();
    for (const auto& draft : rules)
      if (!valid_person_routing_draft(draft)) return invalid();
    return {};
  }();
  if (!checked) return refused<PersonRoutingState>(std::move(checked).error());
  // Starting from an explicit array makes an empty rule list travel as an empty array, which
  // passes the checks above, and not as null.
  Json drafts = Json::array();
  for (const auto& draft : rules) drafts.push_back(write_json(draft));
  // The account id is copied into the body here, since the next statement moves the original away.
  Json body{{"version", 1}, {"account_id", account_id}, {"expected_revision", expected_revision}, {"rules", std::move(drafts)}};
  return exchange_state(std::move(tenant_id), std::move(source), std::move(account_id), "PUT", std::move(body));
}

}  // namespace velmoria::commands
