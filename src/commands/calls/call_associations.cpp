/*
 * Serves the commands that tie calls to sales clients and events. Each runs its work through
 * under_own_authority, which supplies the authority and the bearer; the two event commands then
 * check their arguments, send, pass the reply through judged, parse it and check its fields.
 * Nothing is returned in part: a page or reference list with one bad entry is refused whole. The
 * client list takes a shorter way and hands back what fetch_crm_snapshot gives.
 */
#include "commands/calls/call_associations.h"

#include <set>

#include "auth/scope_ids.h"
#include "core/text/unicode_text.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/own_calls/own_call_frame.h"
#include "router_invoke/call_consumer/authority.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/exact_record.h"
#include "router_invoke/call_processor/scalars.h"
#include "runtime/call_wire.h"

namespace velmoria::commands {
namespace {

using runtime::HttpResponse;
using runtime::WireValue;
namespace call_wire = runtime::call_wire;

IpcError association_error(std::string_view code) { return calls::own_call_error(code); }

// 200 alone passes, with its body within the cap; 403 and 409 have codes of their own.
Expected<HttpResponse, IpcError> judged(runtime::HttpResult sent) {
  if (!sent) {
    // A null reply means there is no status to judge; it ends as unavailable, like the statuses
    // not named below.
    const auto* reply = sent.error().reply();
    if (reply != nullptr && reply->status == 403) return std::unexpected(association_error(kAssociationDenied));
    if (reply != nullptr && reply->status == 409) return std::unexpected(association_error(kAssociationChanged));
    return std::unexpected(association_error(kAssociationUnavailable));
  }
  // A cut body is refused before parsing, since its JSON could be incomplete.
  if (sent->status != 200 || sent->body_cut || sent->body.size() > call_wire::kReplyCap)
    return std::unexpected(association_error(kAssociationUnavailable));
  return std::move(*sent);
}


// The answer's references, read leniently: other keys inside a reference are skipped.
std::optional<std::vector<NorvEventRef>> answered_refs(const WireValue& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<NorvEventRef> refs;
  for (const auto& item : value.items) {
    // The pointers are used in the order of the names given, so index 0 is connection_id and 1 is
    // client_event_id.
    auto m = calls::known_record<2>(item, {"connection_id", "client_event_id"});
    if (!m || !(*m)[0]->is_string() || !(*m)[1]->is_string()) return std::nullopt;
    refs.push_back(NorvEventRef{(*m)[0]->text, (*m)[1]->text});
  }
  return refs;
}


}  // namespace

// Works in two passes: first the types of the fields, so that text can be read from them, then the
// rules on their values. The first breach ends it with none.
std::optional<CallEventTargets> checked_event_targets(const WireValue& value) {
  auto m = calls::known_record<4>(value, {"connection_id", "items", "next_cursor", "catalog_revision"});
  if (!m) return std::nullopt;
  const auto& f = *m;
  if (!f[0]->is_string() || !f[1]->is_array() || !f[3]->is_string()) return std::nullopt;
  // The key must be present, but null is allowed and leaves next_cursor empty; a number or an
  // object fails the page.
  if (f[2]->kind != WireValue::Kind::Null && !f[2]->is_string()) return std::nullopt;
  CallEventTargets page{f[0]->text, {}, std::nullopt, f[3]->text};
  if (f[2]->is_string()) page.next_cursor = f[2]->text;
  for (const auto& item : f[1]->items) {
    auto t = calls::known_record<4>(item, {"event_id", "event_name", "client_label", "path"});
    if (!t) return std::nullopt;
    for (const auto* v : *t)
      if (!v->is_string()) return std::nullopt;
    page.items.push_back(CallEventTarget{(*t)[0]->text, (*t)[1]->text, (*t)[2]->text, (*t)[3]->text});
  }
  // 50 matches the limit call_event_targets asks for, so a longer page is refused, not shortened.
  if (!call_wire::is_canonical_uuid4(page.connection_id) || page.items.size() > 50 ||
      !calls::is_digest(page.catalog_revision))
    return std::nullopt;
  // The same bounds apply to a cursor passed in, so one accepted here can be sent back for the
  // next page.
  if (page.next_cursor && (page.next_cursor->empty() || page.next_cursor->size() > 4096)) return std::nullopt;
  std::set<std::string> seen;
  for (const auto& target : page.items) {
    // Ids are compared in lower case, so two that differ only in letter case count as a duplicate.
    if (!hyphenated_uuid(target.event_id) || !seen.insert(text::ascii_lower(target.event_id)).second) return std::nullopt;
    if (calls::scalar_count(target.event_name) > 300 || calls::scalar_count(target.client_label) > 300)
      return std::nullopt;
    if (text::ascii_lower(target.path) != text::ascii_lower("/equipo/eventos/" + target.event_id)) return std::nullopt;
  }
  return page;
}

Async<Expected<ClientEventRefsResult, IpcError>> client_event_refs_put(AppHandle& app, std::string tenant_id,
                                                                       CallClientKind kind, std::string id,
                                                                       std::string expected_record_hash,
                                                                       std::vector<NorvEventRef> refs) {
  return under_own_authority<ClientEventRefsResult>(
      app, std::move(tenant_id),
      [kind, id = std::move(id), hash = std::move(expected_record_hash), refs = std::move(refs)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<ClientEventRefsResult, IpcError> {
        // The id is joined into the path below as it stands, so it must pass as a path segment
        // first. TRY hands on that check's own error, not an association code.
        TRY(auth::runtime_path_segment("client", id));
        if (id.size() > 200 || !calls::is_digest(hash) || !valid_refs(refs))
          return std::unexpected(association_error(kAssociationUnavailable));
        // The expected hash travels with the new list; a 409 reply comes back as
        // association_changed, distinct from other failures.
        const Json body{{"expected_record_hash", hash}, {"refs", write_json(refs)}};
        const std::string path = "/sales/clients/" + std::string(enum_name(kind)) + "/" + id + "/event-refs";
        auto reply = TRY(judged(call_wire::send(authority.base_url, bearer, "PUT", path, {}, body)));
        auto value = runtime::parse_wire_json(reply.body);
        if (!value) return std::unexpected(association_error(kAssociationUnavailable));
        auto m = calls::known_record<2>(*value, {"record_hash", "refs"});
        if (!m || !(*m)[0]->is_string()) return std::unexpected(association_error(kAssociationUnavailable));
        auto answered = answered_refs(*(*m)[1]);
        // The reply must repeat the references sent, in the same order: sending A then B and
        // getting B then A is refused as unavailable, although the runtime answered 200.
        if (!answered || !calls::is_digest((*m)[0]->text) || !valid_refs(*answered) || *answered != refs)
          return std::unexpected(association_error(kAssociationUnavailable));
        return ClientEventRefsResult{(*m)[0]->text, std::move(*answered)};
      });
}

Async<Expected<CallEventTargets, IpcError>> call_event_targets(AppHandle& app, std::string tenant_id,
                                                               std::optional<std::string> cursor) {
  return under_own_authority<CallEventTargets>(
      app, std::move(tenant_id),
      [cursor = std::move(cursor)](const calls::OwnCallAuthority& authority,
                                   const std::string& bearer) -> Expected<CallEventTargets, IpcError> {
        // An empty cursor is refused, not taken as the first page; that page is asked for by
        // leaving the cursor out.
        if (cursor && (cursor->empty() || cursor->size() > 4096))
          return std::unexpected(association_error(kAssociationUnavailable));
        call_wire::QueryPairs query{{"limit", "50"}};
        if (cursor) query.emplace_back("cursor", *cursor);
        auto reply = TRY(judged(call_wire::send(authority.base_url, bearer, "GET", "/calls/event-targets", query,
                                                std::nullopt)));
        auto value = runtime::parse_wire_json(reply.body);
        if (!value) return std::unexpected(association_error(kAssociationUnavailable));
        auto page = checked_event_targets(*value);
        if (!page) return std::unexpected(association_error(kAssociationUnavailable));
        return std::move(*page);
      });
}

Async<Expected<crm::CrmSnapshot, IpcError>> call_association_clients(AppHandle& app, std::string tenant_id) {
  return under_own_authority<crm::CrmSnapshot>(
      app, std::move(tenant_id), [](const calls::OwnCallAuthority& authority, const std::string& bearer) {
        // Errors from here bypass judged, so this file does not map them to the association codes.
        return crm::fetch_crm_snapshot(authority.base_url, bearer);
      });
}

void declare_call_association_commands(CommandTable& table) {
  // The names follow the parameter order after the app handle, which is not listed.
  table.add("client_event_refs_put", &client_event_refs_put,
            {"tenant_id", "kind", "id", "expected_record_hash", "refs"})
      .owner(16);
  table.add("call_event_targets", &call_event_targets, {"tenant_id", "cursor"})
      .owner(16);
  table.add("call_association_clients", &call_association_clients, {"tenant_id"})
      .owner(16);
}

}  // namespace velmoria::commands
