// Finding the seller's Gmail connector among the servers of a connector session: the Claude
// account's connector that is connected with read-only search and thread tools, or one that is
// added but does not answer (reconnect), or none.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "commands/crm/claude_session.h"
#include "core/context.h"

namespace velmoria::commands::crm {

// The trial search of a connector that says it is not connected: mail from an address on a
// reserved example domain, which can receive none.
inline constexpr std::string_view kTrialQuery = "from:nobody@gmail-check.example";
inline constexpr std::chrono::milliseconds kStatusPoll{400};
inline constexpr std::chrono::seconds kStatusWait{7};

struct GmailFound {
  std::string prefix;
  bool operator==(const GmailFound&) const = default;
};
struct GmailReconnect {
  bool operator==(const GmailReconnect&) const = default;
};
struct GmailMissing {
  bool operator==(const GmailMissing&) const = default;
};
using GmailLookup = std::variant<GmailFound, GmailReconnect, GmailMissing>;

// Polls `servers` while the account's connectors have not appeared (every kStatusPoll, for up to
// kStatusWait whole seconds on the context's clock), then picks the Gmail connector.
Expected<GmailLookup, ConnectorError> find_gmail(ConnectorSession& session, const Context& context,
                                                 std::chrono::milliseconds poll = kStatusPoll);

// "connected", "reconnect", "not_connected", "not_signed_in", "not_granted" or "unavailable".
std::string_view connection_state(const GmailLookup& lookup);
std::string_view connection_state(const ConnectorError& error);

}  // namespace velmoria::commands::crm
