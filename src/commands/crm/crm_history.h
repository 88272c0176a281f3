// One page of a company's or a person's activity as the runtime pages it out, and its entries as
// the interface receives them: four texts always, eight nullable texts always present, and ten
// fields written only when the entry has them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "router_invoke/call_records/call_associations_records.h"
#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::crm {

// Whether an optional member is declared with `field` or `optional_field` decides what the
// interface sees when it is empty: a null under its key, or no key. The reader accepts a missing
// key for both kinds, so an entry that arrives without "channel" leaves with a null one.
struct CrmHistoryItem {
  std::string id;
  // Kept as text rather than an enum, so a channel this program does not know cannot fail the
  // page. The same holds for `direction`, `kind` and `outcome`.
  std::optional<std::string> channel;
  std::string occurred_at;
  std::string summary;
  std::string body;
  // The four links are read independently: an entry may carry several or none, and the reader does
  // not refuse either.
  std::optional<std::string> account_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> deal_id;
  std::optional<std::string> lead_id;
  std::optional<std::string> direction;
  std::optional<std::string> next_step;
  // Read apart from `next_step`, so code must not take one as proof of the other. Like
  // `occurred_at` it is kept as text and not checked as a date.
  std::optional<std::string> next_step_by;
  std::optional<std::string> kind;
  std::optional<std::string> outcome;
  std::optional<std::string> previous_next_step_by;
  std::optional<std::string> next_step_owner;
  std::optional<std::string> recorded_by;
  // The one nested record of an entry; when it is set, both of its ids are present.
  std::optional<NorvEventRef> event_ref;
  // An unknown mark is kept as it came, so a reader should treat any value, not just the two
  // listed, as words that a member did not write.
  std::optional<std::string> outside_text;
  // Test for it before offering an edit: an entry without a hash is still a valid entry.
  std::optional<std::string> record_hash;
  std::optional<std::string> edited_at;
  std::optional<std::string> edited_by;
  VELMORIA_RECORD(CrmHistoryItem, " One entry of a client's activity.")
  static constexpr auto fields() {
    using H = CrmHistoryItem;
    return std::tuple{
        field("id", &H::id, " The entry's id."), field("channel", &H::channel, " How the interaction happened, in the vocabulary of `CrmTouchChannel`; read as free text."), field("occurredAt", &H::occurred_at, " When the interaction happened, as the runtime wrote it."),
        field("summary", &H::summary, " The entry's short description."), field("body", &H::body, " The entry's notes."), field("accountId", &H::account_id, " The company the entry belongs to."),
        field("contactId", &H::contact_id, " The person the entry belongs to."), field("dealId", &H::deal_id, " The deal the entry belongs to."), field("leadId", &H::lead_id, " The lead the entry belongs to."),
        field("direction", &H::direction, " Who started the interaction, in the vocabulary of `CrmTouchDirection`; free text."), field("nextStep", &H::next_step, " The client's next step set by this entry."), field("nextStepBy", &H::next_step_by, " When that next step is due."),
        optional_field("kind", &H::kind, " The entry's kind, in the vocabulary of `CrmTouchKind`; free text."), optional_field("outcome", &H::outcome, " Whether the client was reached, in the vocabulary of `CrmTouchOutcome`; free text."),
        optional_field("previousNextStepBy", &H::previous_next_step_by, " The due date of the next step before this entry changed it."), optional_field("nextStepOwner", &H::next_step_owner, " Who owns the next step."),
        optional_field("recordedBy", &H::recorded_by, " Who recorded the entry."), optional_field("eventRef", &H::event_ref, " The call event the entry relates to."),
        optional_field("outsideText", &H::outside_text,
                       " Whose words the entry holds when a member did not write them: \"public_form\" for an answer on a\n"
                       " public web form, \"synced\" for anything a sync brought in; absent on a member's own entry."),
        optional_field("recordHash", &H::record_hash,
                       " What an edit or a delete of the entry is made against; absent from a runtime that predates it."),
        optional_field("editedAt", &H::edited_at, " When the entry was last edited; absent for an entry nobody edited."),
        optional_field("editedBy", &H::edited_by, " Who last edited the entry; absent for an entry nobody edited.")};
  }
  bool operator==(const CrmHistoryItem&) const = default;
};

// The numbers are taken as the runtime sent them; the reader does not compare `total` or `limit`
// with the size of `items`.
struct CrmHistoryPage {
  std::vector<CrmHistoryItem> items;
  std::uint32_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  // Where the next page starts, empty when the runtime names none. With 50 here, the next call to
  // `crm_history` passes offset 50 together with this page's `generation`.
  std::optional<std::uint32_t> next_offset;
  // Required on every page, because `crm_history` refuses an offset above 0 that comes without
  // one.
  std::string generation;
  // The runtime's own word for the order of the entries; nothing here sorts by it or checks it.
  std::string order;
  // Unset, false and true are all possible, so test for true and not merely for a value being
  // present.
  std::optional<bool> outside_text_marked;
  // Speaks of the client's own record, whereas `outside_text` on an entry speaks of that entry
  // alone.
  std::optional<std::string> client_outside_text;
  VELMORIA_RECORD(CrmHistoryPage, " One page of a client's activity.")
  static constexpr auto fields() {
    using P = CrmHistoryPage;
    // "nextOffset" uses `field`, so a page without a following one still has the key, with null.
    // The last two keys are left out when empty.
    return std::tuple{field("items", &P::items),
                      field("total", &P::total),
                      field("limit", &P::limit),
                      field("offset", &P::offset),
                      field("nextOffset", &P::next_offset),
                      field("generation", &P::generation),
                      field("order", &P::order),
                      optional_field("outsideTextMarked", &P::outside_text_marked,
                                     " Only a true value marks the page's outside text."),
                      optional_field("clientOutsideText", &P::client_outside_text, " Whose words the record of this company or person holds when a member did not write them\n"
                        " (\"public_form\" or \"synced\"); missing for a member's own words.")};
  }
  bool operator==(const CrmHistoryPage&) const = default;
};

// One JSON document holding exactly one page; a repeated key, a wrong type or a missing required
// key fails the whole page.
runtime::WireResult<CrmHistoryPage> read_history_page_text(std::string_view text);

}  // namespace velmoria::commands::crm
