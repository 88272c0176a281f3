/*
 * Turns a member's itinerary input into Markdown with a front-matter header and puts it in place
 * of the trip's file. render_itinerary checks each value and builds header and body;
 * write_itinerary resolves the folder, takes the path lock, reads the current file, decides whose
 * body to keep and parses the result back. The file is replaced last, and each TRY returns the
 * first error to the caller, so a refusal at an earlier step ends the write before the replacement
 * is reached.
 */
#include "commands/trips/itinerary_writer.h"

#include <fmt/format.h>

#include "commands/trips/itinerary.h"
#include "commands/trips/write_checks.h"

namespace velmoria::trips {
namespace {

std::string_view state_word(BookingState s) { return enum_name(s); }

}  // namespace

// Its exact bytes matter: write_itinerary compares this result with the body in an existing file,
// so after a change of layout here, bodies written earlier would count as the member's own text.
std::string itinerary_body(std::string_view title, const std::optional<std::string>& notes) {
  std::string body = "\n# " + std::string(title) + "\n";
  if (notes) body += "\n" + *notes + "\n";
  return body;
}

// slug is set as soon as it passes its check, so it can hold a value even when a later check
// fails.
Expected<ItineraryText, IpcError> render_itinerary(const TripItineraryInput& input, std::string& slug) {
  slug = TRY(validated_slug(input.slug));
  auto title = TRY(required_scalar(input.title, "The trip name"));
  auto notes = TRY(optional_scalar(input.notes, "The notes"));
  auto start = TRY(validated_date(input.window_start, "The start date"));
  auto end = TRY(validated_date(input.window_end, "The end date"));
  // Equal dates pass, which allows a one-day trip.
  if (end < start) return std::unexpected(refusal("The trip cannot end before it starts."));
  if (input.segments.size() > kMaxLegs) return std::unexpected(refusal(fmt::format("A trip can hold up to {} stops.", kMaxLegs)));
  std::string h = "---\n";
  h += "type: " + quote("travel_itinerary") + "\n";
  h += "slug: " + quote(slug) + "\n";
  h += "title: " + quote(title) + "\n";
  h += "scope: " + quote("personal") + "\n";
  h += "window_start: " + quote(start) + "\n";
  h += "window_end: " + quote(end) + "\n";
  optional_line(h, "", "notes", notes);
  h += "segments:\n";
  for (const auto& leg : input.segments) {
    auto city = TRY(required_scalar(leg.city, "A city"));
    auto country = TRY(required_scalar(leg.country, "A country"));
    auto arrive = TRY(validated_date(leg.arrive, "An arrival date"));
    auto depart = TRY(validated_date(leg.depart, "A departure date"));
    if (depart < arrive) return std::unexpected(refusal(fmt::format("{} cannot be left before it is reached.", city)));
    auto note = TRY(optional_scalar(leg.note, "A stop note"));
    auto companions = TRY(optional_companions(leg.companions));
    h += "- city: " + quote(city) + "\n";
    h += "  country: " + quote(country) + "\n";
    h += "  arrive: " + quote(arrive) + "\n";
    h += "  depart: " + quote(depart) + "\n";
    h += "  status: " + quote(enum_name(leg.status)) + "\n";
    h += "  scope: " + quote(enum_name(leg.scope)) + "\n";
    optional_line(h, "  ", "note", note);
    optional_line(h, "  ", "companions", companions);
    // A missing booking becomes three Unknown states, and the loop below writes no line for
    // Unknown, so such a leg gets no booking lines at all.
    auto booking = leg.booking.value_or(SegmentBooking{});
    for (auto [key, state] : {std::pair{"flights", booking.flights}, std::pair{"accommodation", booking.accommodation},
                              std::pair{"activities", booking.activities}})
      if (state != BookingState::Unknown) h += fmt::format("  {}: {}\n", key, quote(state_word(state)));
  }
  h += "---\n";
  return ItineraryText{std::move(h), itinerary_body(title, notes)};
}

// Both views point into text and together cover it without a gap. "---\na: 1\n---\nHi" gives
// "---\na: 1\n---\n" and "Hi".
std::optional<std::pair<std::string_view, std::string_view>> split_header(std::string_view text) {
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    auto next = end == std::string_view::npos ? text.size() : end + 1;
    auto line = text.substr(pos, next - pos);
    // Trimming serves the comparison alone, so fences in CRLF files match; the returned views keep
    // the original line endings.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (first) {
      if (line != "---" && line != "\xEF\xBB\xBF---") return std::nullopt;
      first = false;
    } else if (line == "---" || line == "...") {
      return std::pair{text.substr(0, next), text.substr(next)};
    }
    pos = next;
  }
  return std::nullopt;
}

Expected<TripWriteResult, IpcError> write_itinerary(const ScopeRootsSource& source, std::string_view scope_id,
                                                    const TripItineraryInput& input) {
  auto target = TRY(resolve_write_target(source, scope_id));
  std::string slug;
  auto rendered = TRY(render_itinerary(input, slug));
  const std::string name = slug + ".md";
  const std::string relative = std::string(kItinerariesFolder) + "/" + name;

  // Taken before the read and held until return, so one lock covers reading, merging and
  // replacing.
  PathLock lock(target.root.root, relative);
  auto existing = TRY(read_for_rewrite(target.root, kItinerariesFolder, name));
  std::string text = rendered.header + rendered.body;
  if (existing) {
    // The header is the writer's; the member's own text below it stays as it is.
    auto old = parse_itinerary(*existing, scope_id, target.scope_name);
    auto parts = split_header(*existing);
    if (!old || !parts)
      return std::unexpected(refusal(
          "That trip's file could not be read, so Wayfen did not replace it. Open it in your vault and fix it first."));
    // A body equal to what the old title and notes produce was not edited, so the new one takes
    // its place and a changed title shows in the heading. A body that differs is kept under the
    // new header.
    if (parts->second != itinerary_body(old->title, old->notes)) text = rendered.header + std::string(parts->second);
  }
  auto itinerary = parse_itinerary(text, scope_id, target.scope_name);
  if (!itinerary) return std::unexpected(refusal("Wayfen could not read back the trip it just wrote, so nothing was saved."));
  TRY_VOID(replace_if_unchanged(target.root, relative, text, existing));
  return TripWriteResult{std::move(*itinerary), target.root.name, relative};
}

}  // namespace velmoria::trips
