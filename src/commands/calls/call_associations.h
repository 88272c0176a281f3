// What a meeting call can be tied to: a sales client's references to events (replaced whole), and
// the pages of event targets the member chooses from. Runtime only, in the member's own name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "router_invoke/call_records/call_associations_records.h"
#include "commands/crm/crm_records.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

// The catch-all code: it covers arguments refused before sending, a missing reply, error statuses
// other than 403 and 409, and a 200 reply that fails its checks.
inline constexpr std::string_view kAssociationUnavailable = "association_unavailable";
// Given for a 403 alone; a 401 comes back as association_unavailable.
inline constexpr std::string_view kAssociationDenied = "association_denied";
// Given for a 409, so a caller can tell a conflict from a plain failure.
inline constexpr std::string_view kAssociationChanged = "association_changed";

// The outcome of a put once the runtime's answer has been checked: record_hash has digest form,
// and refs equals the list that was sent, in the same order.
struct ClientEventRefsResult {
  std::string record_hash;
  std::vector<NorvEventRef> refs;
  VELMORIA_RECORD(ClientEventRefsResult, "")
  static constexpr auto fields() {
    return std::tuple{field("record_hash", &ClientEventRefsResult::record_hash),
                      field("refs", &ClientEventRefsResult::refs)};
  }
  bool operator==(const ClientEventRefsResult&) const = default;
};

// event_id and path keep the letter case received, so code that compares or looks up ids must fold
// the case itself.
struct CallEventTarget {
  std::string event_id;
  std::string event_name;
  std::string client_label;
  std::string path;
  VELMORIA_RECORD(CallEventTarget, " One event a call can be tied to.")
  static constexpr auto fields() {
    return std::tuple{field("event_id", &CallEventTarget::event_id, " The event: exactly 36 characters that read as a hyphenated UUID of any version, either letter\n"
                        " case."), field("event_name", &CallEventTarget::event_name, " The event's name: at most 300 characters (counted as Unicode characters, not bytes); may be\n"
                                     " empty."),
                      field("client_label", &CallEventTarget::client_label, " The label of the client the event belongs to: at most 300 characters; may be empty."), field("path", &CallEventTarget::path, " The path of the event's page: \"/equipo/eventos/\" followed by the `event_id`, compared ignoring\n"
                                                                                                                                                                       " ASCII letter case.")};
  }
  bool operator==(const CallEventTarget&) const = default;
};

// One page of at most 50 targets, no two sharing an event_id. An empty items list is accepted.
struct CallEventTargets {
  // Must be a canonical version 4 UUID, a stricter form than event_id has to meet.
  std::string connection_id;
  std::vector<CallEventTarget> items;
  // None when the runtime sent null; otherwise 1 to 4096 bytes, to be passed to call_event_targets
  // as its cursor.
  std::optional<std::string> next_cursor;
  // Must have digest form, or the whole page is refused.
  std::string catalog_revision;
  VELMORIA_RECORD(CallEventTargets, "")
  static constexpr auto fields() {
    return std::tuple{field("connection_id", &CallEventTargets::connection_id),
                      field("items", &CallEventTargets::items),
                      field("next_cursor", &CallEventTargets::next_cursor),
                      field("catalog_revision", &CallEventTargets::catalog_revision)};
  }
  bool operator==(const CallEventTargets&) const = default;
};

// The page read (keys present, none repeated, others skipped) and checked whole; none otherwise.
std::optional<CallEventTargets> checked_event_targets(const runtime::WireValue& value);

// id must be usable as a path segment and take at most 200 bytes, and expected_record_hash must
// have digest form. Both are checked inside the asynchronous work, so a bad value shows up in the
// awaited result.
Async<Expected<ClientEventRefsResult, IpcError>> client_event_refs_put(AppHandle& app, std::string tenant_id,
                                                                       CallClientKind kind, std::string id,
                                                                       std::string expected_record_hash,
                                                                       std::vector<NorvEventRef> refs);
Async<Expected<CallEventTargets, IpcError>> call_event_targets(AppHandle& app, std::string tenant_id,
                                                               std::optional<std::string> cursor);

// The sales clients calls can be tied to: the sales snapshot, unchanged.
Async<Expected<crm::CrmSnapshot, IpcError>> call_association_clients(AppHandle& app, std::string tenant_id);

void declare_call_association_commands(CommandTable& table);

}  // namespace velmoria::commands
