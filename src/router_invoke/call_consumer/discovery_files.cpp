/*
 * Turns the processor's listing position and its pause into small JSON texts and back, and loads
 * both from disk. Writing is left to the caller; here the texts are built by hand in a fixed key
 * order. Reading goes through the strict wire parser and an exact record check, then field by
 * field through type and size limits. The two loaders differ on failure: an unreadable discovery
 * file is an error, since guessing a position would be wrong, while an unreadable hold file just
 * means no pause.
 */
#include "router_invoke/call_consumer/discovery_files.h"

#include <array>
#include <fstream>
#include <system_error>

#include "router_invoke/call_records/call_status_records.h"
#include "core/json.h"
#include "router_invoke/call_processor/exact_record.h"
#include "runtime/wire_json.h"

namespace velmoria::calls {
namespace {

using runtime::WireValue;

bool sized(const std::string& text, std::size_t max) { return !text.empty() && text.size() <= max; }

// The outer optional tells whether the field is valid, the inner one whether it holds text. JSON
// null gives a valid empty value; an empty string, an overlong one or another type gives nullopt.
std::optional<std::optional<std::string>> nullable_text(const WireValue& value, std::size_t max) {
  if (value.kind == WireValue::Kind::Null) return std::optional<std::string>();
  if (!value.is_string() || !sized(value.text, max)) return std::nullopt;
  return std::optional<std::string>(value.text);
}

std::optional<Current> read_current(const WireValue& value) {
  auto f = exact_record<5>(value, {"call_id", "source_revision", "resume_cursor", "pass_end_reached", "failed"});
  if (!f) return std::nullopt;
  auto [id, revision, resume, end, failed] = *f;
  if (!id->is_string() || !commands::call_id(id->text)) return std::nullopt;
  if (!revision->is_string() || !sized(revision->text, 4096)) return std::nullopt;
  auto cursor = nullable_text(*resume, 8192);
  if (!cursor || end->kind != WireValue::Kind::Bool) return std::nullopt;
  auto count = read_unsigned(*failed);
  // The count is kept in eight bits, so 256 is refused here instead of wrapping to 0 in the cast.
  if (!count || *count > 255) return std::nullopt;
  return Current{id->text, revision->text, std::move(*cursor), end->boolean, static_cast<std::uint8_t>(*count)};
}

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Looks the code up through hold_code, so writing and reading share one spelling; an unknown code
// makes the file invalid.
std::optional<Hold> hold_of(std::string_view code) {
  for (Hold h : {Hold::Capped, Hold::NeedsReauth, Hold::UpdateRequired, Hold::Unavailable})
    if (hold_code(h) == code) return h;
  return std::nullopt;
}

}  // namespace

std::string_view hold_code(Hold hold) {
  switch (hold) {
    case Hold::Capped: return "capped";
    case Hold::NeedsReauth: return "needs_reauth";
    case Hold::UpdateRequired: return "update_required";
    case Hold::Unavailable: return "unavailable";
  }
  return "unavailable";
}

std::filesystem::path discovery_path(const std::filesystem::path& folder, std::string_view key) {
  return folder / (std::string(key) + ".json");
}

// The extension is replaced on a copy, so "k.json" gives "k.hold" beside it and the caller's path
// stays as it was.
std::filesystem::path hold_path(const std::filesystem::path& discovery) {
  auto path = discovery;
  return path.replace_extension("hold");
}

// With no cursor and no call in hand the text is {"pass_cursor":null,"current":null}. Strings go
// through the JSON writer for escaping; dump throws on text that is not UTF-8.
std::string discovery_json(const Discovery& d) {
  // Keys in the file's order, so the text is the same on every write.
  std::string out = "{\"pass_cursor\":" + nullable(d.pass_cursor).dump() + ",\"current\":";
  if (!d.current) return out + "null}";
  const Current& c = *d.current;
  return out + "{\"call_id\":" + Json(c.call_id).dump() + ",\"source_revision\":" + Json(c.source_revision).dump() +
         ",\"resume_cursor\":" + nullable(c.resume_cursor).dump() +
         ",\"pass_end_reached\":" + (c.pass_end_reached ? "true" : "false") +
         ",\"failed\":" + std::to_string(c.failed) + "}}";
}

std::optional<Discovery> read_discovery(std::string_view text) {
  if (text.size() > kDiscoveryFileMax) return std::nullopt;
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::nullopt;
  auto f = exact_record<2>(*value, {"pass_cursor", "current"});
  if (!f) return std::nullopt;
  auto cursor = nullable_text(*(*f)[0], 8192);
  if (!cursor) return std::nullopt;
  Discovery out{std::move(*cursor), std::nullopt};
  if ((*f)[1]->kind != WireValue::Kind::Null) {
    out.current = read_current(*(*f)[1]);
    // An invalid current record rejects the whole file; keeping the pass cursor alone could skip
    // the call that was in hand.
    if (!out.current) return std::nullopt;
  }
  return out;
}

Expected<Discovery, IoError> load_discovery(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Only a file known to be absent counts as a first start. If the existence check itself fails,
    // the error is reported, so a saved position is not mistaken for none.
    if (!std::filesystem::exists(path, ec) && !ec) return Discovery{};
    return std::unexpected(IoError{"call discovery file could not be opened"});
  }
  // One byte over the limit is requested, so an oversized file yields 24577 bytes and fails the
  // size check instead of being cut to a length that passes.
  std::string text(kDiscoveryFileMax + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the end and fail bits, which is the normal case; bad is
  // the one that means a real read error.
  if (in.bad()) return std::unexpected(IoError{"call discovery file could not be read"});
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (auto read = read_discovery(text)) return std::move(*read);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);  // never repaired: the pass starts again
  return Discovery{};
}

std::string hold_json(const SavedHold& h) {
  return "{\"hold\":\"" + std::string(hold_code(h.hold)) + "\",\"until\":" + std::to_string(h.until) +
         ",\"failures\":" + std::to_string(h.failures) + "}";
}

std::optional<SavedHold> read_hold(std::string_view text) {
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::nullopt;
  auto f = exact_record<3>(*value, {"hold", "until", "failures"});
  if (!f) return std::nullopt;
  auto [kind, until, failures] = *f;
  auto hold = kind->is_string() ? hold_of(kind->text) : std::nullopt;
  auto end = read_unsigned(*until);
  auto count = read_unsigned(*failures);
  // The bound comes before the narrowing cast, so a larger count is refused and not wrapped.
  if (!hold || !end || !count || *count > UINT32_MAX) return std::nullopt;
  return SavedHold{*hold, *end, static_cast<std::uint32_t>(*count)};
}

std::optional<SavedHold> load_hold(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // At most 1024 bytes are read; whatever lies beyond them is not seen by the parser.
  std::string text(kHoldFileMax, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return read_hold(text);
}

}  // namespace velmoria::calls
