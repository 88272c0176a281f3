// Reading one client's e-mail through the Gmail connector of the seller's own Claude: which server
// is that connector, the Gmail search for a card, which threads are the client's, and one thread
// turned into a source read (each message's own words, its role, the sender's plain address).
// Connector answers are untrusted JSON: a member of another type counts as absent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/crm/client_screening.h"
#include "core/json.h"

namespace velmoria::commands::crm {

// A connector that Claude's own account settings added.
bool is_claudeai(const Json& server);
// The server offers `tool` marked read-only.
bool reads_gmail(const Json& server, std::string_view tool);
// The server name with each character outside ASCII letters, digits and "-" as "_".
std::string tool_prefix(std::string_view server_name);
// "{from:a to:a cc:a from:b ...}": Gmail's any-of group over the card's addresses.
std::string client_query(const std::vector<std::string>& addresses);

// The plain addresses a header names, in order.
std::vector<std::string> addresses(std::string_view header);
bool names_the_card(const Json& thread, const std::vector<std::string>& card);
std::string last_day(const Json& thread);

struct ThreadPair {
  std::string id;
  std::string at;
  bool operator==(const ThreadPair&) const = default;
};

// The client's threads of a search answer, in its order; threads without a string id are never offered.
std::vector<ThreadPair> client_threads(const Json& search_answer, const std::vector<std::string>& card);
// Every pair but the one read, as {"at","id"} objects.
std::vector<Json> other_threads(const std::vector<ThreadPair>& threads, std::string_view read_id);

// The words the author wrote in this message: quoted and forwarded matter cut away.
std::string own_words(std::string_view body);

SourceRead thread_read(std::string_view thread_id, const Json& thread, const std::vector<std::string>& card,
                       const CardRefs& refs, std::vector<Json> others);

}  // namespace velmoria::commands::crm
