// The Coaching tab's two reads: the workspace's kept coaching notes (workspace bearer alone), and
// whether the seller's Gmail answers through their own Claude (a connector session on this
// computer, closed before the answer; nothing sent to the runtime).
#include <fmt/format.h>

#include "commands/crm/claude_session.h"
#include "commands/crm/coaching_notes.h"
#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_commands.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/crm/find_gmail.h"

namespace velmoria::commands::crm {

Answer<std::vector<CoachingNote>> crm_coaching_notes(std::string crm_tenant) {
  if (auto checked = checked_tenant(crm_tenant); !checked)
    return Answer<std::vector<CoachingNote>>::ready(std::unexpected(checked.error()));
  return run_blocking("coaching notes", [tenant = std::move(crm_tenant)]() -> Expected<std::vector<CoachingNote>, IpcError> {
    auto bearer = TRY(desk_bearer(tenant));
    auto base = TRY(desk_base_url());
    auto request = desk_request("GET", base, "/memory/typed/sales-coaching-note", bearer, kCoachingNotesCap);
    request.add_query("sort", "recent");
    request.add_query("limit", "500");
    auto sent = request.send();
    if (!sent) {
      const auto* reply = sent.error().reply();
      if (reply == nullptr) return std::unexpected(IpcError::runtime("coaching notes unavailable (offline)"));
      // The desk turned off says so as every other sales read does, so the tab offers to turn it on.
      return std::unexpected(refused(*reply, fmt::format("coaching notes unavailable ({})", reply->status)));
    }
    if (sent->body_cut || sent->body.size() > kCoachingNotesCap) return std::unexpected(IpcError::runtime("coaching notes unreadable"));
    auto parsed = parse_json(sent->body);
    if (!parsed) return std::unexpected(IpcError::runtime("coaching notes unreadable"));
    auto notes = notes_from(*parsed);
    sort_newest_first(notes);
    return notes;
  });
}

Answer<EmailConnection> crm_email_connection(std::string crm_tenant, std::optional<std::string> account_id) {
  return run_blocking("email connection", [tenant = std::move(crm_tenant),
                                           account = std::move(account_id)]() -> Expected<EmailConnection, IpcError> {
    const Context& context = Context::process();
    const AccountConnectors connectors(context, tenant, account);
    auto session = connectors.open();
    if (!session) return EmailConnection{std::string(connection_state(session.error()))};
    auto found = find_gmail(**session, context);
    session->reset();  // the program and its folder end before the answer
    return EmailConnection{std::string(found ? connection_state(*found) : connection_state(found.error()))};
  });
}

}  // namespace velmoria::commands::crm
