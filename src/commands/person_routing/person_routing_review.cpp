// Around the routing state: a review item turned into a rule, the workspaces a rule may name, and
// the receipts of routing. An answer that cannot be trusted or shown safely is refused whole.
#include <unordered_set>

#include "auth/scope_ids.h"
#include "commands/connectors/connectors.h"
#include "commands/person_routing/person_routing.h"
#include "commands/person_routing/person_routing_checks.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands {

using namespace connectors;
using runtime::HttpRequest;
using runtime::HttpResponse;

namespace {

// Passes the list only as a whole: one bad target hides the others too. An empty list passes.
bool targets_safe(const PersonRoutingTargets& answer) {
  if (answer.targets.size() > kMaxRoutingTargets) return false;
  // Holds views into the answer's own strings, so the answer must outlive the set and stay
  // unchanged; both hold because it is a const reference for the length of the call.
  std::unordered_set<std::string_view> seen;
  seen.reserve(answer.targets.size());
  for (const auto& target : answer.targets) {
    // insert reports false in its second part when the id was already seen, so two targets with
    // the same id fail even if their names differ.
    if (!valid_person_routing_target(target.tenant_id) || !valid_bounded_person_routing_text(target.name, 256) ||
        (target.kind != "workspace" && target.kind != "personal") || !seen.insert(target.tenant_id).second)
      return false;
  }
  return true;
}

// Ties the answer to the requested workspace before looking at any receipt, then needs every
// receipt to pass.
bool receipts_match(const PersonRoutingReceipts& answer, std::string_view tenant) {
  if (answer.tenant_id != tenant) return false;
  for (const auto& receipt : answer.receipts) {
    // The trimmed view serves only the blank test; the limit of 128 applies to the label as
    // received, outer white space included.
    const auto label = text::trim_unicode_whitespace(receipt.account_label);
    // Only the success of the source test matters here; its message is dropped, and the caller
    // reports one mismatch for all causes.
    if (!person_routing_source(receipt.source) || !is_connector_account_id(receipt.account_id) ||
        !is_connector_account_id(receipt.rule_id) || label.empty() || receipt.account_label.size() > 128 ||
        receipt.item_count < 1 || !valid_person_routing_predicate({receipt.predicate_kind, receipt.predicate_value}))
      return false;
  }
  return true;
}

}  // namespace

// Settles every argument first, then posts the rule and accepts only an answer that repeats it.
Async<Expected<PersonRoutingRule, IpcError>> connector_person_routing_resolve(std::string tenant_id, std::string source,
                                                                              std::string review_id,
                                                                              PersonRoutingPredicate predicate,
                                                                              std::string target_tenant_id,
                                                                              State<auth::ActiveTenant>) {
  // The lambda runs at once, so a failing TRY leaves only the lambda and its error lands in `url`,
  // where a single test handles all refusals.
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(person_routing_source(source));
    if (!is_connector_account_id(review_id) || !valid_person_routing_predicate(predicate) ||
        !valid_person_routing_target(target_tenant_id))
      return std::unexpected(IpcError::tenant("invalid person routing answer"));
    // The review id is joined into the path as it is, so this line must stay below the identifier
    // test.
    return base_for(tenant_id, source, "person-routing/review/" + review_id + "/resolve");
  }();
  // Returns the error through the same asynchronous type without starting any network work.
  if (!url) return refused<PersonRoutingRule>(std::move(url).error());
  // The task takes ownership of its strings because it may run after this function has returned.
  // The moves come after the URL is built, which still needed the tenant.
  return run_connector_network([tenant = std::move(tenant_id), predicate = std::move(predicate),
                                target = std::move(target_tenant_id),
                                url = std::move(*url)]() -> Expected<PersonRoutingRule, IpcError> {
    auto reply = TRY(send_routing(tenant, "POST", url, [&](HttpRequest& request) {
      request.json_body(Json{{"predicate", write_json(predicate)}, {"target_tenant_id", target}});
    }));
    auto rule = read_connector_reply(reply, "PersonRoutingRule", PersonRoutingRule::wire());
    if (!rule) return std::unexpected(IpcError::tenant("malformed person routing answer: Failed to read JSON: " + rule.error()));
    // A well-formed rule is not enough. If the kind "domain" was sent and the answer says "label"
    // with the same value, it is refused. The id and creation fields are new to the caller, so
    // only their form can be tested.
    if (!valid_person_routing_rule(*rule) || rule->predicate.kind != predicate.kind ||
        rule->predicate.value != predicate.value || rule->target_tenant_id != target)
      return std::unexpected(IpcError::tenant("person routing answer did not match the request"));
    return std::move(*rule);
  });
}

// The source selects the path, but the answer names no source, so the targets are judged by their
// content alone.
Async<Expected<PersonRoutingTargets, IpcError>> connector_person_routing_targets(std::string tenant_id,
                                                                                std::string source,
                                                                                State<auth::ActiveTenant>) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    TRY(person_routing_source(source));
    return base_for(tenant_id, source, "person-routing/targets");
  }();
  if (!url) return refused<PersonRoutingTargets>(std::move(url).error());
  return run_connector_network(
      [tenant = std::move(tenant_id), url = std::move(*url)]() -> Expected<PersonRoutingTargets, IpcError> {
        // The empty callback leaves the request as send_routing made it, since this read has no
        // query or body to add.
        auto reply = TRY(send_routing(tenant, "GET", url, [](HttpRequest&) {}));
        auto targets = read_connector_reply(reply, "PersonRoutingTargets", PersonRoutingTargets::wire());
        if (!targets)
          return std::unexpected(IpcError::tenant("malformed person routing targets: Failed to read JSON: " + targets.error()));
        if (!targets_safe(*targets)) return std::unexpected(IpcError::tenant("person routing targets were not safe to display"));
        return std::move(*targets);
      });
}

// Takes no source: the receipts cover the whole workspace, and each one names its own source and
// account.
Async<Expected<PersonRoutingReceipts, IpcError>> connector_person_routing_receipts(std::string tenant_id) {
  auto url = [&]() -> Expected<std::string, IpcError> {
    TRY(document_source_tenant(tenant_id));
    // The tenant goes into the path directly, so it is checked on the line before.
    return TRY(connector_base_url()) + "/admin/adapters/" + tenant_id + "/person-routing/receipts";
  }();
  if (!url) return refused<PersonRoutingReceipts>(std::move(url).error());
  return run_connector_network(
      [tenant = std::move(tenant_id), url = std::move(*url)]() -> Expected<PersonRoutingReceipts, IpcError> {
        // A plain read: the bearer alone.
        auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
          return send_connector_read(connector_read_request(url, bearer));
        });
        // The failure here is still a runtime error and has to be translated, whereas send_routing
        // hands back errors already in the caller's type.
        if (!reply) return std::unexpected(runtime_to_ipc(reply.error()));
        auto receipts = read_connector_reply(*reply, "PersonRoutingReceipts", PersonRoutingReceipts::wire());
        if (!receipts)
          return std::unexpected(IpcError::tenant("malformed person routing receipts: Failed to read JSON: " + receipts.error()));
        // Uses the tenant captured by the task, the same one the URL was built from, so receipts
        // of another workspace are not shown as this one's.
        if (!receipts_match(*receipts, tenant))
          return std::unexpected(IpcError::tenant("person routing receipts did not match the workspace"));
        return std::move(*receipts);
      });
}

}  // namespace velmoria::commands
