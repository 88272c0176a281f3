/*
 * Waits until the session lists at least one connector of the Claude account, then looks for Gmail
 * in two passes over that same list. The first pass takes a connected server that offers both read
 * tools; the second takes a server that is not connected but has gmail in its name, and lets one
 * trial search decide. A failed listing or a trial that fails for another reason than a refusal
 * ends the lookup with that error.
 */
#include "commands/crm/find_gmail.h"

#include <algorithm>
#include <thread>

#include "commands/crm/client_email_read.h"
#include "core/overloaded.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::crm {
namespace {

std::string name_of(const Json& server) {
  return server.is_object() && server.contains("name") && server["name"].is_string() ? server["name"].get<std::string>() : std::string();
}

bool connected(const Json& server) {
  return server.is_object() && server.contains("status") && server["status"].is_string() && server["status"] == "connected";
}

}  // namespace

Expected<GmailLookup, ConnectorError> find_gmail(ConnectorSession& session, const Context& context, std::chrono::milliseconds poll) {
  const auto first = context.clock().steady_now();
  std::vector<Json> servers;
  for (;;) {
    auto listed = session.servers();
    if (!listed) return std::unexpected(listed.error());
    servers = std::move(*listed);
    if (std::ranges::any_of(servers, is_claudeai)) break;
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(context.clock().steady_now() - first);
    // The wait is cut to whole seconds and compared with >, so 7.9 s counts as 7 and polls on, and
    // the loop gives up from 8 s. Both passes below then skip every server and the answer is
    // GmailMissing.
    if (waited > kStatusWait) break;
    std::this_thread::sleep_for(poll);
  }
  for (const auto& server : servers)
    if (is_claudeai(server) && connected(server) && reads_gmail(server, "search_threads") && reads_gmail(server, "get_thread"))
      return GmailFound{tool_prefix(name_of(server))};
  for (const auto& server : servers) {
    if (!is_claudeai(server) || connected(server)) continue;
    if (text::unicode_lower(name_of(server)).find("gmail") == std::string::npos) continue;
    const std::string prefix = tool_prefix(name_of(server));
    // Each outcome below returns, so only the first matching server is tried, and a later one with
    // gmail in its name is not reached.
    auto trial = session.call("mcp__" + prefix + "__search_threads", Json{{"query", kTrialQuery}, {"pageSize", 1}});
    if (trial) return GmailFound{prefix};
    if (trial.error().kind == ConnectorError::Kind::Refused) return GmailReconnect{};
    return std::unexpected(trial.error());
  }
  return GmailMissing{};
}

std::string_view connection_state(const GmailLookup& lookup) {
  return std::visit(Overloaded{[](const GmailFound&) { return std::string_view("connected"); },
                               [](const GmailReconnect&) { return std::string_view("reconnect"); },
                               [](const GmailMissing&) { return std::string_view("not_connected"); }},
                    lookup);
}

std::string_view connection_state(const ConnectorError& error) {
  switch (error.kind) {
    case ConnectorError::Kind::NotSignedIn: return "not_signed_in";
    case ConnectorError::Kind::NotGranted: return "not_granted";
    case ConnectorError::Kind::Unavailable:
    case ConnectorError::Kind::Refused: break;
  }
  return "unavailable";
}

}  // namespace velmoria::commands::crm
