/*
 * Turns the runtime's list answer into typed notes and orders them. `notes_from` hands each item's
 * frontmatter to `note_of`, which brings snake-case keys and positional lists to the one object
 * shape `read_json` expects. A record that does not fit is dropped alone, without failing the
 * list. Sorting is a separate step that the caller runs afterwards.
 */
#include "commands/crm/coaching_notes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmoria::commands::crm {
namespace {

// The order is the positional layout and the length is the required list size, so a key added here
// makes lists of the old length unreadable.
constexpr std::array<std::string_view, 8> kNoteKeys{"noteId", "dealId", "source", "sourceRef", "sourceAt", "notes", "savedAt", "memberId"};
constexpr std::array<std::string_view, 3> kPointKeys{"kind", "text", "quote"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSnakeKeys{{{"note_id", "noteId"},
                                                                                  {"deal_id", "dealId"},
                                                                                  {"source_ref", "sourceRef"},
                                                                                  {"source_at", "sourceAt"},
                                                                                  {"saved_at", "savedAt"},
                                                                                  {"member_id", "memberId"}}};

// A record given by position becomes the object of its keys; a list of another length is none.
template <std::size_t N>
std::optional<Json> by_position(const Json& value, const std::array<std::string_view, N>& keys) {
  // Anything but a list passes through unchanged; the caller or `read_json` judges its shape.
  if (!value.is_array()) return value;
  if (value.size() != N) return std::nullopt;
  Json object = Json::object();
  // Nulls are left out, so an optional field is absent rather than null: ["worked", "Good
  // opening", null] becomes an object with only `kind` and `text`.
  for (std::size_t i = 0; i < N; ++i)
    if (!value[i].is_null()) object[std::string(keys[i])] = value[i];
  return object;
}

std::optional<CoachingNote> note_of(Json record) {
  if (record.is_object())
    for (const auto& [snake, camel] : kSnakeKeys) {
      auto found = record.find(snake);
      if (found == record.end()) continue;
      // The value is taken out before the erase, which invalidates `found`. If a record holds both
      // spellings, the snake-case value replaces the other.
      Json moved = std::move(*found);
      record.erase(std::string(snake));
      record[std::string(camel)] = std::move(moved);
    }
  auto object = by_position(record, kNoteKeys);
  if (!object || !object->is_object()) return std::nullopt;
  if (auto notes = object->find("notes"); notes != object->end() && notes->is_array())
    for (auto& point : *notes) {
      auto read = by_position(point, kPointKeys);
      // One point list of the wrong length drops the whole note, so a save is not shown with some
      // of its points missing.
      if (!read) return std::nullopt;
      point = std::move(*read);
    }
  auto note = read_json<CoachingNote>(*object);
  if (!note) return std::nullopt;
  return std::move(*note);
}

}  // namespace

std::vector<CoachingNote> notes_from(const Json& answer) {
  std::vector<CoachingNote> notes;
  // An answer without an `items` list gives no notes rather than an error.
  if (!answer.is_object() || !answer.contains("items") || !answer["items"].is_array()) return notes;
  for (const auto& item : answer["items"]) {
    if (!item.is_object() || !item.contains("frontmatter")) continue;
    if (auto note = note_of(item["frontmatter"])) notes.push_back(std::move(*note));
  }
  return notes;
}

void sort_newest_first(std::vector<CoachingNote>& notes) {
  // Comparing the stamps as text matches their order in time only while they share one format, as
  // in 2024-05-02T09:00:00Z after 2024-05-01T18:00:00Z.
  std::ranges::stable_sort(notes, [](const CoachingNote& a, const CoachingNote& b) { return a.saved_at > b.saved_at; });
}

}  // namespace velmoria::commands::crm
