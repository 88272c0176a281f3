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

struct CrmHistoryItem {
  std::string id;
  std::optional<std::string> channel;
  std::string occurred_at;
  std::string summary;
  std::string body;
  std::optional<std::string> account_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> deal_id;
  std::optional<std::string> lead_id;
  std::optional<std::string> direction;
  std::optional<std::string> next_step;
  std::optional<std::string> next_step_by;
  std::optional<std::string> kind;
  std::optional<std::string> outcome;
  std::optional<std::string> previous_next_step_by;
  std::optional<std::string> next_step_owner;
  std::optional<std::string> recorded_by;
  std::optional<NorvEventRef> event_ref;
  std::optional<std::string> outside_text;
  std::optional<std::string> record_hash;
  std::optional<std::string> edited_at;
  std::optional<std::string> edited_by;
  VELMORIA_RECORD(CrmHistoryItem, " One entry of a client's activity.")
  static constexpr auto fields() {
    using H = CrmHistoryItem;
    return std::tuple{
        field("id", &H::id), field("channel", &H::channel), field("occurredAt", &H::occurred_at),
        field("summary", &H::summary), field("body", &H::body), field("accountId", &H::account_id),
        field("contactId", &H::contact_id), field("dealId", &H::deal_id), field("leadId", &H::lead_id),
        field("direction", &H::direction), field("nextStep", &H::next_step), field("nextStepBy", &H::next_step_by),
        optional_field("kind", &H::kind), optional_field("outcome", &H::outcome),
        optional_field("previousNextStepBy", &H::previous_next_step_by), optional_field("nextStepOwner", &H::next_step_owner),
        optional_field("recordedBy", &H::recorded_by), optional_field("eventRef", &H::event_ref),
        optional_field("outsideText", &H::outside_text,
                       " Whose words the entry holds when a member did not write them: \"public_form\" for an answer on a\n"
                       " public web form, \"synced\" for anything a sync brought in; absent on a member's own entry."),
        optional_field("recordHash", &H::record_hash,
                       " What an edit or a delete of the entry is made against; absent from a runtime that predates it."),
        optional_field("editedAt", &H::edited_at, " When the entry was last edited; absent for an entry nobody edited."),
        optional_field("editedBy", &H::edited_by)};
  }
  bool operator==(const CrmHistoryItem&) const = default;
};

struct CrmHistoryPage {
  std::vector<CrmHistoryItem> items;
  std::uint32_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  std::optional<std::uint32_t> next_offset;
  std::string generation;
  std::string order;
  std::optional<bool> outside_text_marked;
  std::optional<std::string> client_outside_text;
  VELMORIA_RECORD(CrmHistoryPage, " One page of a client's activity.")
  static constexpr auto fields() {
    using P = CrmHistoryPage;
    return std::tuple{field("items", &P::items),
                      field("total", &P::total),
                      field("limit", &P::limit),
                      field("offset", &P::offset),
                      field("nextOffset", &P::next_offset, " Null on the last page."),
                      field("generation", &P::generation, " Sent back with every further page."),
                      field("order", &P::order),
                      optional_field("outsideTextMarked", &P::outside_text_marked,
                                     " Only a true value marks the page's outside text."),
                      optional_field("clientOutsideText", &P::client_outside_text)};
  }
  bool operator==(const CrmHistoryPage&) const = default;
};

// One JSON document holding exactly one page; a repeated key, a wrong type or a missing required
// key fails the whole page.
runtime::WireResult<CrmHistoryPage> read_history_page_text(std::string_view text);

}  // namespace velmoria::commands::crm
