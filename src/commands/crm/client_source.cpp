/*
 * Turns the card a tool call names into CRM references and a short list of plain addresses, and
 * remembers which sources were read. card_contacts gathers the people who belong to the deal,
 * company or person and passes their e-mail fields through plain_address. ReadRecord stores the
 * seller's shown words under source and reference, so that a quotation can later be checked
 * against them in squeezed form. Its public methods take the mutex themselves, while its find
 * relies on the caller holding it.
 */
#include "commands/crm/client_source.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::crm {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks, quotes, braces and colons fail here, as do accented letters. An empty string passes, so
// plain_address tests for that itself.
bool acceptable_local(std::string_view local) {
  return std::ranges::all_of(local, [](char c) { return ascii_alnum(c) || std::string_view("._%+-").find(c) != std::string_view::npos; });
}

// A present field, trimmed; blank counts as absent.
std::optional<std::string> trimmed_field(const Json& input, std::string_view key) {
  auto text = agent::opt_str_field(input, key);
  if (!text) return std::nullopt;
  auto trimmed = text::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// An absent value and an empty one are treated alike.
bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

bool acceptable_domain(std::string_view domain) {
  return std::ranges::all_of(domain, [](char c) { return ascii_alnum(c) || c == '-' || c == '.'; });
}

std::optional<std::string> plain_address(std::string_view text) {
  std::string_view bare = text::trim_unicode_whitespace(text);
  while (!bare.empty() && (bare.front() == '<' || bare.front() == '>')) bare.remove_prefix(1);
  while (!bare.empty() && (bare.back() == '<' || bare.back() == '>')) bare.remove_suffix(1);
  std::string lower = text::unicode_lower(bare);
  // The split is at the first "@". A second one falls into the domain, where acceptable_domain
  // refuses it.
  const auto at = lower.find('@');
  if (at == std::string::npos) return std::nullopt;
  const std::string_view local = std::string_view(lower).substr(0, at);
  const std::string_view domain = std::string_view(lower).substr(at + 1);
  // The domain needs a dot inside it, so "ana@localhost" is refused.
  if (local.empty() || domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find('.') == std::string_view::npos)
    return std::nullopt;
  if (!acceptable_local(local) || !acceptable_domain(domain)) return std::nullopt;
  return lower;
}

// Brings two texts to a common form for comparison: runs of white space become one blank, the ends
// are bare and letters are lower case. " Hello \n World " becomes "hello world".
std::string squeeze(std::string_view text) {
  std::string joined;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = text::decode_utf8_at(text, pos);
    if (unit.valid && text::is_unicode_whitespace(unit.code_point)) {
      // The blank is only noted here and written before the next visible character, so leading and
      // trailing space leave no trace.
      pending_space = !joined.empty();
    } else {
      if (pending_space) joined.push_back(' ');
      pending_space = false;
      joined.append(text.substr(pos, unit.length));
    }
    pos += unit.length;
  }
  return text::unicode_lower(joined);
}

// Keeps the date part of a timestamp: "2024-05-07T09:30:00Z" gives "2024-05-07". Only the shape is
// tested, not whether the month or day exists.
std::string calendar_day(std::string_view text) {
  const std::string_view head = text::utf8_prefix_chars(text::trim_unicode_whitespace(text), 10);
  // Ten characters must also be ten bytes, which refuses short texts and multi-byte characters
  // before the positions are read.
  if (head.size() != 10) return {};
  for (std::size_t i = 0; i < head.size(); ++i) {
    const bool ok = (i == 4 || i == 7) ? head[i] == '-' : ascii_digit(head[i]);
    if (!ok) return {};
  }
  return std::string(head);
}

bool contact_of_company(const CrmContact& contact, std::string_view company) {
  return contact.account && *contact.account == company;
}

// Being listed on the deal isn't enough: a person who has a company must share the deal's. Someone
// without a company is accepted.
bool listed_contact_of_deal(const CrmContact& contact, const CrmDeal& deal) {
  if (std::ranges::find(deal.contacts, contact.slug) == deal.contacts.end()) return false;
  return !non_empty(contact.account) || *contact.account == deal.account;
}

// Colleagues at the deal's company whom the deal doesn't list. Leaving out the listed ones keeps a
// person from being gathered twice.
bool further_contact_of_deal(const CrmContact& contact, const CrmDeal& deal) {
  return !deal.account.empty() && contact.account && *contact.account == deal.account &&
         std::ranges::find(deal.contacts, contact.slug) == deal.contacts.end();
}

Expected<CardContacts, agent::ToolError> card_contacts(const CrmSnapshot& snapshot, const Json& input) {
  // Static, so the reference below stays valid when the snapshot carries no contacts; people is
  // then simply empty.
  static const std::vector<CrmContact> kNobody;
  const auto& people = snapshot.contacts ? *snapshot.contacts : kNobody;
  CardContacts card;
  std::vector<const CrmContact*> members;

  // A deal takes precedence: when it is given, `kind` and `id` aren't looked at.
  if (auto deal_slug = trimmed_field(input, "deal")) {
    auto deal = std::ranges::find(snapshot.deals, *deal_slug, &CrmDeal::slug);
    if (deal == snapshot.deals.end())
      return std::unexpected(agent::ToolError::bad_input(fmt::format("no deal `{}`; name a deal by the slug crm_read gave", *deal_slug)));
    // Listed people come first, in the deal's own order. This matters when the address limit cuts
    // the list, as further colleagues are then the ones to fall away.
    for (const auto& slug : deal->contacts) {
      auto person = std::ranges::find(people, slug, &CrmContact::slug);
      if (person != people.end() && listed_contact_of_deal(*person, *deal)) members.push_back(&*person);
    }
    for (const auto& person : people)
      if (further_contact_of_deal(person, *deal)) members.push_back(&person);
    card.deal = deal->slug;
    if (!deal->account.empty()) card.account = deal->account;
  } else {
    auto kind = trimmed_field(input, "kind");
    auto id = trimmed_field(input, "id");
    if (!kind || !id || (*kind != "account" && *kind != "contact"))
      return std::unexpected(agent::ToolError::bad_input("name a deal (`deal`), or a client by `kind` account or contact and `id`"));
    if (*kind == "account") {
      if (std::ranges::find(snapshot.accounts, *id, &CrmAccount::slug) == snapshot.accounts.end())
        return std::unexpected(agent::ToolError::bad_input(fmt::format("no company `{}`", *id)));
      for (const auto& person : people)
        if (contact_of_company(person, *id)) members.push_back(&person);
      card.account = *id;
    } else {
      auto person = std::ranges::find(people, *id, &CrmContact::slug);
      if (person == people.end()) return std::unexpected(agent::ToolError::bad_input(fmt::format("no person `{}`", *id)));
      members.push_back(&*person);
      // A person's card carries their company too, and conversation_content files the conversation
      // under that company when it is set.
      card.account = person->account;
      card.contact = person->slug;
    }
  }

  for (const auto* person : members) {
    if (card.addresses.size() == kCardAddressLimit) break;
    if (!person->email) continue;
    auto address = plain_address(*person->email);
    if (address && std::ranges::find(card.addresses, *address) == card.addresses.end())
      card.addresses.push_back(std::move(*address));
  }
  return card;
}

// Callers must hold mutex_, both for the search and for as long as they use the returned pointer.
const ReadEntry* ReadRecord::find(std::string_view source, std::string_view ref) const {
  auto found = std::ranges::find_if(entries_, [&](const ReadEntry& e) { return e.source == source && e.ref == ref; });
  return found == entries_.end() ? nullptr : &*found;
}

std::optional<CardRefs> ReadRecord::card(std::string_view source, std::string_view ref) const {
  std::lock_guard lock(mutex_);
  const auto* entry = find(source, ref);
  if (entry == nullptr) return std::nullopt;
  // Returns a copy, so the caller needs no lock afterwards.
  return entry->card;
}

std::optional<std::string> ReadRecord::day(std::string_view source, std::string_view ref) const {
  std::lock_guard lock(mutex_);
  const auto* entry = find(source, ref);
  if (entry == nullptr || entry->day.empty()) return std::nullopt;
  return entry->day;
}

bool ReadRecord::sellers_words(std::string_view source, std::string_view ref, std::string_view words) const {
  const std::string wanted = squeeze(words);
  // An empty string is found in any line, so blank words have to be refused before the search.
  if (wanted.empty()) return false;
  std::lock_guard lock(mutex_);
  const auto* entry = find(source, ref);
  if (entry == nullptr) return false;
  // The quotation must lie within one recorded message, since each line is searched alone.
  // Differences in case and spacing don't matter; other changes to the wording do.
  return std::ranges::any_of(entry->seller_lines,
                             [&](const std::string& line) { return squeeze(line).find(wanted) != std::string::npos; });
}

void ReadRecord::record_read(std::string_view source, std::string_view ref, std::string_view day, const CardRefs& card,
                             const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  // A repeated read of one source adds its lines to the earlier ones, so words shown before can
  // still be quoted. The newer day replaces the old unless it is empty, and the card of the first
  // read stays.
  if (auto* entry = const_cast<ReadEntry*>(find(source, ref))) {
    entry->seller_lines.insert(entry->seller_lines.end(), lines.begin(), lines.end());
    if (!day.empty()) entry->day = std::string(day);
    return;
  }
  entries_.push_back(ReadEntry{std::string(source), std::string(ref), std::string(day), lines, card});
}

}  // namespace velmoria::commands::crm
