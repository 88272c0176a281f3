// The coaching notes a seller kept on their deals, as the desk shows them: read back from the
// runtime's typed records, the unreadable ones left out, newest first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace velmoria::commands::crm {

// The notes list is 500 small records; a body past this is not one.
inline constexpr std::size_t kCoachingNotesCap = 8 * 1024 * 1024;

struct CoachingPoint {
  std::string kind;
  std::string text;
  std::optional<std::string> quote;
  VELMORIA_RECORD(CoachingPoint, " One coaching note as the desk shows it.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &CoachingPoint::kind, " The kind the saving tool gave the note; any text."),
                      field("text", &CoachingPoint::text, " The note itself."),
                      optional_field("quote", &CoachingPoint::quote, " The seller's own words the note quotes.")};
  }
  bool operator==(const CoachingPoint&) const = default;
};

struct CoachingNote {
  std::string note_id;
  std::string deal_id;
  std::string source;
  std::optional<std::string> source_ref;
  std::optional<std::string> source_at;
  std::vector<CoachingPoint> notes;
  std::string saved_at;
  std::optional<std::string> member_id;
  VELMORIA_RECORD(CoachingNote, " One save of coaching notes on a deal, on one conversation: its id and day, never what it said.")
  static constexpr auto fields() {
    return std::tuple{field("noteId", &CoachingNote::note_id),
                      field("dealId", &CoachingNote::deal_id),
                      field("source", &CoachingNote::source),
                      optional_field("sourceRef", &CoachingNote::source_ref, " The conversation's own id within its source."),
                      optional_field("sourceAt", &CoachingNote::source_at, " The conversation's day."),
                      field("notes", &CoachingNote::notes, " The notes saved."),
                      field("savedAt", &CoachingNote::saved_at),
                      optional_field("memberId", &CoachingNote::member_id, " The member who saved them.")};
  }
  bool operator==(const CoachingNote&) const = default;
};

struct EmailConnection {
  std::string state;
  VELMORIA_RECORD(EmailConnection, " Where the seller's Gmail stands in their own Claude.")
  static constexpr auto fields() {
    return std::tuple{field("state", &EmailConnection::state,
                            " connected | reconnect | not_connected | not_signed_in | not_granted | unavailable.")};
  }
  bool operator==(const EmailConnection&) const = default;
};

// The notes of the runtime's list answer, in its order; records that cannot be read are left out.
std::vector<CoachingNote> notes_from(const Json& answer);
// Greatest `savedAt` first, byte order; equal ones keep their order.
void sort_newest_first(std::vector<CoachingNote>& notes);

}  // namespace velmoria::commands::crm
