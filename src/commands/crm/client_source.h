// What the sales agent's client-conversation tools share: the card a tool names (its identity and
// the client's e-mail addresses, from one snapshot), the text normalisers they compare with, and
// the run's record of the conversations read in this chat, which the coaching-note tool checks a
// note against.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool.h"
#include "commands/crm/crm_records.h"
#include "core/error.h"
#include "core/json.h"

namespace velmoria::commands::crm {

inline constexpr std::size_t kCardAddressLimit = 20;

// The address in one lower-cased form ("<Ana@X.io>" and "ana@x.io" agree), or nothing when the
// text is not a plain address; Gmail operators and display names never pass.
std::optional<std::string> plain_address(std::string_view text);
// The domain rule of a plain address: ASCII letters, digits, "-" and "." only.
bool acceptable_domain(std::string_view domain);
// Runs of white space as one blank, no white space at either end, lower-cased.
std::string squeeze(std::string_view text);
// "YYYY-MM-DD" from the front of a timestamp, or empty. A label only: the digits are not
// range-checked.
std::string calendar_day(std::string_view text);

struct CardContacts {
  std::vector<std::string> addresses;
  std::optional<std::string> deal;
  std::optional<std::string> account;
  std::optional<std::string> contact;
  bool operator==(const CardContacts&) const = default;
};

// The people of a card: a company's, a deal's listed people of its own company (or of none), then
// the rest of the deal's company.
bool contact_of_company(const CrmContact& contact, std::string_view company);
bool listed_contact_of_deal(const CrmContact& contact, const CrmDeal& deal);
bool further_contact_of_deal(const CrmContact& contact, const CrmDeal& deal);

// The card named by `deal`, or by `kind` and `id`; BadInput with the sentence the model reads.
Expected<CardContacts, agent::ToolError> card_contacts(const CrmSnapshot& snapshot, const Json& input);

struct CardRefs {
  std::optional<std::string> deal;
  std::optional<std::string> account;
  std::optional<std::string> contact;
  bool operator==(const CardRefs&) const = default;
};

struct ReadEntry {
  std::string source;
  std::string ref;
  std::string day;
  std::vector<std::string> seller_lines;
  CardRefs card;
};

// The conversations read in one chat; shared by the run's client tools, never written to disk.
class ReadRecord {
 public:
  std::optional<CardRefs> card(std::string_view source, std::string_view ref) const;
  std::optional<std::string> day(std::string_view source, std::string_view ref) const;
  bool sellers_words(std::string_view source, std::string_view ref, std::string_view words) const;
  // One read whose messages were at least partly shown: new lines follow the earlier ones, a known
  // day replaces the earlier one, the card stays as first recorded.
  void record_read(std::string_view source, std::string_view ref, std::string_view day, const CardRefs& card,
                   const std::vector<std::string>& lines);

 private:
  const ReadEntry* find(std::string_view source, std::string_view ref) const;
  mutable std::mutex mutex_;
  std::vector<ReadEntry> entries_;
};

}  // namespace velmoria::commands::crm
