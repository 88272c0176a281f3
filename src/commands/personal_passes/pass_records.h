// The records of the personal passes and the journal ingest: read from the runtime by the strict
// rules (a repeated member fails, unknown members are skipped) and written to the interface with
// every field, an absent optional value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::personal_passes {

// The strings given to `field` are the wire names and need not match the C++ members: `reference`
// travels as `ref`. Renaming the member is a local change, while changing the string changes what
// is read and written. `ts` stays text and is not parsed as a date here.
struct PassCitation {
  std::string reference;
  std::string floor;
  std::optional<std::string> ts;

  VELMORIA_RECORD(PassCitation, " One grounding citation of a pass: the journal entry it drew on.")
  static constexpr auto fields() {
    return std::tuple{
        field("ref", &PassCitation::reference,
              " Short content hash of the cited entry; the pass's text cites it as a bracketed marker such as \"[abcd1234]\"."),
        field("floor", &PassCitation::floor, " The floor of the cited entry."),
        defaulted_field("ts", &PassCitation::ts, " The cited entry's time stamp as the runtime gives it, or null.")};
  }
  // PersonalPass compares its `citations` vector element by element, so its own defaulted
  // comparison needs this one.
  bool operator==(const PassCitation&) const = default;
};

// Reaching the caller as a success means only that the status was 200 and the body could be read:
// parse_personal_pass does not look at `ok`, `degraded` or `reason`. An empty corpus, for
// instance, arrives as a normal record with an empty text and the reason "no_readings".
struct PersonalPass {
  bool ok = false;
  std::string kind;
  std::string text;
  std::vector<std::string> voice_warnings;
  std::vector<PassCitation> citations;
  bool degraded = false;
  std::optional<std::string> reason;

  VELMORIA_RECORD(PersonalPass, " The grounded output of one personal pass over the member's own journal.")
  static constexpr auto fields() {
    using P = PersonalPass;
    return std::tuple{
        field("ok", &P::ok),
        field("kind", &P::kind),
        field("text", &P::text),
        defaulted_field("voice_warnings", &P::voice_warnings,
                        " Hits of the runtime's voice firewall; surfaced, the text is never altered for them."),
        defaulted_field("citations", &P::citations, " The grounding citations, in the runtime's order."),
        defaulted_field("degraded", &P::degraded, " True when the generation was only partial."),
        defaulted_field("reason", &P::reason, " Why the pass is empty: \"no_readings\" on an empty corpus; other values passed through.")};
  }
  bool operator==(const PersonalPass&) const = default;
};

// Two rules from check_journal_entries apply before a batch is sent: the batch is not empty, and
// `floor` holds more than whitespace. `body` may be empty, and `ts` is forwarded without a check
// of its format.
struct JournalEntryInput {
  std::string floor;
  std::optional<std::string> ts;
  std::string body;

  VELMORIA_RECORD(JournalEntryInput, " One journal entry to seal, as the interface hands it over.")
  static constexpr auto fields() {
    return std::tuple{
        field("floor", &JournalEntryInput::floor,
              " The floor the entry is tagged with: a level of the 34-floor scale, or any other name (kept off the scale)."),
        defaulted_field("ts", &JournalEntryInput::ts, " When the entry was written, as an ISO-8601 stamp; null when undated."),
        defaulted_field("body", &JournalEntryInput::body, " The entry's prose; missing reads as empty.")};
  }
  bool operator==(const JournalEntryInput&) const = default;
};

// The counts are the runtime's own figures. Nothing here compares `received` with the number of
// entries sent, so a caller that cares about a difference has to look for it.
struct JournalIngestResult {
  bool ok = false;
  std::uint32_t received = 0;
  std::uint32_t stored_total = 0;
  std::vector<std::string> unmapped_floors;

  VELMORIA_RECORD(JournalIngestResult, " The runtime's answer to one batch of journal entries.")
  static constexpr auto fields() {
    using J = JournalIngestResult;
    return std::tuple{
        field("ok", &J::ok),
        field("received", &J::received),
        field("stored_total", &J::stored_total),
        defaulted_field("unmapped_floors", &J::unmapped_floors,
                        " Floor names of this batch that were stored but are not on the 34-floor scale.")};
  }
  bool operator==(const JournalIngestResult&) const = default;
};

}  // namespace velmoria::commands::personal_passes
