#pragma once
// The member's journal as the runtime stand-in keeps it: one table the journal ingest writes, the
// passes cite and the floor profile reads, and the stand-in's own floor scale.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmoria::standin {

inline constexpr const char* kJournalSchema = R"sql(
  CREATE TABLE IF NOT EXISTS journal_entries (seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL,
                                              ref TEXT NOT NULL, floor TEXT NOT NULL, ts TEXT, body TEXT NOT NULL);
)sql";

// The stand-in's 34-floor scale, lowest first. The runtime's own scale is its business; a client
// passes every name and count through.
inline constexpr std::array<std::string_view, 34> kJournalFloors = {
    "Shame",   "Guilt",    "Apathy",   "Grief",     "Fear",     "Dread",    "Craving", "Anger",   "Resentment",
    "Pride",   "Numbness", "Doubt",    "Restless",  "Bored",    "Tired",    "Neutral", "Steady",  "Willing",
    "Curious", "Hopeful",  "Calm",     "Accepting", "Content",  "Grateful", "Focused", "Reason",  "Playful",
    "Warm",    "Love",     "Joy",      "Awe",       "Serene",   "Peace",    "Clear"};

// The floor's place on the scale, lowest 0; none for a name off it (names are exact).
inline std::optional<std::size_t> journal_floor_level(std::string_view floor) {
  for (std::size_t i = 0; i < kJournalFloors.size(); ++i)
    if (kJournalFloors[i] == floor) return i;
  return std::nullopt;
}

}  // namespace velmoria::standin
