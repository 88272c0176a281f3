// One person-routed sync of a Google read account: the runtime runs it within the request and
// answers its final status and counts, which must be the asked workspace's and possible.
#include "commands/connectors/connectors.h"
#include "commands/person_routing/person_routing.h"
#include "commands/person_routing/person_routing_checks.h"

namespace velmoria::commands {

using namespace connectors;

namespace {

// Guards against a reply that parses but cannot be true: another tenant or source, a status other
// than the two final ones, more than one account, or a negative count. An account_count of 2 or an
// items_fetched of -1 is refused, while zero counts pass. A status of "failed" also passes, so
// callers get it as a normal result and not as an error.
bool result_matches(const PersonRoutedSyncResult& result, std::string_view tenant, std::string_view source) {
  return result.tenant_id == tenant && result.source == source &&
         (result.status == "completed" || result.status == "failed") &&
         (result.account_count == 0 || result.account_count == 1) && result.items_fetched >= 0 &&
         result.chunks_upserted >= 0 && result.review_count >= 0;
}

}  // namespace

Async<Expected<PersonRoutedSyncResult, IpcError>> connector_person_routed_sync(std::string tenant_id,
                                                                               std::string source,
                                                                               std::string account_id,
                                                                               State<auth::ActiveTenant>) {
  // Validation and address building share one lambda, so the first failing step gives the refusal.
  // It must run before the ids are moved into the closure below.
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(person_routing_source(source));
    TRY(connector_account_id(account_id));
    return base_for(tenant_id, source, "person-routing/sync");
  }();
  if (!url) return refused<PersonRoutedSyncResult>(std::move(url).error());
  return run_connector_network([tenant = std::move(tenant_id), source = std::move(source),
                                account = std::move(account_id),
                                url = std::move(*url)]() -> Expected<PersonRoutedSyncResult, IpcError> {
    // The account goes in the query only; the body is empty.
    auto reply = TRY(send_routing(tenant, "POST", url,
                                  [&](runtime::HttpRequest& request) { request.add_query("account_id", account); }));
    // Two separate refusals follow: one for a reply that does not parse as the record, one for a
    // record that parses but fails result_matches. Keeping them apart tells a format problem from
    // a mismatched answer.
    auto result = read_connector_reply(reply, "PersonRoutedSyncResult", PersonRoutedSyncResult::wire());
    if (!result)
      return std::unexpected(IpcError::tenant("malformed person routed sync result: Failed to read JSON: " + result.error()));
    if (!result_matches(*result, tenant, source))
      return std::unexpected(IpcError::tenant("person routed sync result did not match the request"));
    return std::move(*result);
  });
}

}  // namespace velmoria::commands
