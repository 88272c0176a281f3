/*
 * Builds the two callables through which the processor reaches the runtime. The request callable
 * checks the stop flag and the scope, then picks an authority: the one in the slot for reads, a
 * fresh one for the rest. The exchange callable validates a lease, fixes the slug it belongs to
 * and wraps two member routes into a transport for a leased attempt. Both callables own a copy of
 * the scope, whose shared pointers tie them to the same flags and slot as the live record.
 */
#include "router_invoke/call_consumer/exchange.h"

#include <chrono>

#include "auth/session_freshness.h"
#include "documents/owner.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/prompt_template.h"

namespace velmoria::calls {
namespace {

using FKind = Failure::Kind;

// Keeps a closed authority apart from other refusals, because the processor answers Closed for the
// first and counts the second as a failure of the call.
Failure fresh_refusal(const IpcError& error) {
  return Failure::of(error.without_kind_prefix() == kAuthorityClosed ? FKind::Closed : FKind::Unavailable);
}

RequestScope request_scope(const ExchangeScope& s) { return RequestScope{s.app, s.tenant, s.slug, s.subject, s.stop}; }

}  // namespace

decltype(Io::request) production_request(ExchangeScope scope) {
  return [scope = std::move(scope)](std::string_view method, std::string_view path,
                                    const runtime::call_wire::QueryPairs& query,
                                    const std::optional<Json>& body) -> Expected<Json, Failure> {
    if (scope.stop->load(std::memory_order_seq_cst)) return std::unexpected(Failure::of(FKind::Closed));
    if (auto out = in_scope(*scope.app, scope.tenant, scope.slug)) return std::unexpected(*out);
    const bool read = method == "GET";
    if (read) {
      // A held authority serves the read unless the runtime calls it stale. Then the slot is
      // emptied and the read is sent once more under a fresh one; other failures return as they
      // are.
      if (auto held = scope.slot->get()) {
        auto reply = request(request_scope(scope), *held, method, path, query, body, true);
        if (reply || reply.error().kind != FKind::StaleAuthority) return reply;
        scope.slot->clear();
      }
    }
    auto fresh = own_call_authority_now(*scope.app, scope.tenant);
    if (!fresh) return std::unexpected(fresh_refusal(fresh.error()));
    // Stored for the later reads of this cycle. A claim or commit does not leave its authority
    // here.
    if (read) scope.slot->put(*fresh);
    return request(request_scope(scope), **fresh, method, path, query, body, false);
  };
}

decltype(Io::exchange) production_exchange(ExchangeScope scope) {
  return [scope = std::move(scope)](const std::string& call, const Lease& lease)
             -> Expected<std::shared_ptr<LeasedAttempt>, Failure> {
    const auto unavailable = std::unexpected(Failure::of(FKind::Unavailable));
    if (!commands::call_id(call)) return unavailable;
    const auto limit = lease.unit.kind == Kind::Scan ? kScanIndexLimit : kPartIndexLimit;
    // The index becomes part of a URL path below, so it is held under the limit for its kind of
    // unit before that.
    if (lease.unit.index >= limit) return unavailable;

    // The member the unit is leased for: the one signed in now, checked as every request is.
    const AppHandle& app = *scope.app;
    auto authority = own_call_authority_now(app, scope.tenant);
    if (!authority) return unavailable;
    auto leased_slug = with_authority(app, scope.tenant, **authority, true,
                                      [&](const std::string&) { return (*authority)->slug; });
    if (!leased_slug) return unavailable;

    const std::string base = "/calls/" + call + "/processing";
    MemberRoute now_route{&app, scope.tenant, base + "/dispatch",
                          base + "/units/" + std::string(kind_code(lease.unit.kind)) + "/" +
                              std::to_string(lease.unit.index),
                          [app = &app, tenant = scope.tenant] { return own_call_authority_now(*app, tenant); }, true};
    MemberRoute settle_route = now_route;
    // The settling route is bound to the slug read at lease time and has active_only off, so a
    // result can still be delivered after the member switches.
    settle_route.authority = [app = &app, tenant = scope.tenant, slug = *leased_slug] {
      return own_call_authority(*app, tenant, slug, false);
    };
    settle_route.active_only = false;
    // The scope check compares against the leased slug, and the stop flag cancels the transport as
    // a whole.
    UnitTransport transport = cancel_when(
        unit_transport(member_transport(std::move(now_route)), member_transport(std::move(settle_route)),
                       [app = &app, tenant = scope.tenant, slug = *leased_slug] {
                         return scope_changed(*app, tenant, slug);
                       }),
        scope.stop);

    // These values go into the attempt's terms, so a malformed digest, version or token ends here,
    // before an attempt exists.
    if (!is_digest(lease.job_id) || !is_digest(lease.next_dispatch_id) || !is_digest(lease.unit.input_hash) ||
        !valid_prompt_version(lease.prompt_version) || lease.lease_token.empty() || lease.lease_token.size() > 512)
      return unavailable;
    LeaseTerms terms{lease.job_id, lease.lease_token, lease.next_dispatch_id, lease.unit.input_hash,
                     lease.prompt_version};
    // Copies the unit and manifest hash, because the lease is a reference the attempt may outlive.
    auto reader = [unit = lease.unit, manifest = lease.manifest_hash](std::string_view answer) {
      return unit.parse(manifest, answer);
    };
    return std::make_shared<LeasedAttempt>(std::move(terms), std::move(transport), std::move(reader), scope.stop,
                                           scope.drain);
  };
}

}  // namespace velmoria::calls
