// Reading the content idea replies and checking an idea change before it is sent.
#include <fmt/format.h>

#include "commands/marketing/marketing_command.h"
#include "commands/marketing/marketing_readers.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::marketing {

namespace {

// The inner part of an idea reply. Its `type` is checked separately from the outer one, so both
// must say "content-idea" before the idea is used.
struct ContentIdeaStateWire {
  std::string type, angle, content_format;
  // Empty is not an error: parse_content_idea_record reads a missing status as proposed.
  std::optional<std::string> idea_status;
  VELMORIA_RECORD(ContentIdeaStateWire, "")
  static constexpr auto fields() {
    using S = ContentIdeaStateWire;
    return std::tuple{field("type", &S::type), field("angle", &S::angle), field("content_format", &S::content_format),
                      field("idea_status", &S::idea_status)};
  }
};

// One shape serves both the read and the change reply. `ok` and `changed` are optional because
// only a change has to carry them; on a read their values are ignored.
struct ContentIdeaRecordWire {
  std::optional<bool> ok;
  std::optional<std::string> type, tenant_id;
  std::optional<bool> changed;
  std::string sha8;
  ContentIdeaStateWire frontmatter;
  std::string body;
  VELMORIA_RECORD(ContentIdeaRecordWire, "")
  static constexpr auto fields() {
    using S = ContentIdeaRecordWire;
    return std::tuple{field("ok", &S::ok),           field("type", &S::type),   field("tenant_id", &S::tenant_id),
                      field("changed", &S::changed), field("sha8", &S::sha8),   field("frontmatter", &S::frontmatter),
                      field("body", &S::body)};
  }
};

// Both fields are optional so that parse_content_idea_write can settle their absence itself: no id
// is a refusal, no `created` falls back on the HTTP status.
struct TypedWriteWire {
  std::optional<std::string> sha8;
  std::optional<bool> created;
  VELMORIA_RECORD(TypedWriteWire, "")
  static constexpr auto fields() {
    return std::tuple{field("sha8", &TypedWriteWire::sha8), field("created", &TypedWriteWire::created)};
  }
};

constexpr std::string_view kProposed = "proposed";

bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

IpcError refusal(std::string message) { return IpcError::runtime(std::move(message)); }

}  // namespace

// The reference is appended to a request path in content_idea_call, so exactly eight hex digits
// also means no slash, dot or query character can get in. "00ff12AB" passes; "00ff12g0" and a
// seven-digit reference are refused.
Expected<void, IpcError> validate_idea_ref(std::string_view idea_ref) {
  bool ok = idea_ref.size() == 8;
  for (char c : idea_ref)
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  if (!ok) return std::unexpected(refusal("content idea id must be exactly 8 ASCII hexadecimal characters"));
  return {};
}

// Normalises `change` in place and then checks it. The caller sends the same object, so what was
// checked is what goes out; sending a copy taken earlier would bypass the trimming.
Expected<void, IpcError> validate_idea_change(ContentIdeaChange& change) {
  change.action = trimmed(change.action);
  change.expected_status = trimmed(change.expected_status);
  if (change.angle) change.angle = trimmed(*change.angle);
  // A note of only white space becomes no note at all. A reword with the note "  " therefore
  // passes, while one with a real note is refused below.
  if (change.reason_note) {
    change.reason_note = trimmed(*change.reason_note);
    if (change.reason_note->empty()) change.reason_note.reset();
  }
  // The expected angle is deliberately left out of the trimming above and goes out exactly as the
  // desk read it; only an empty one is refused.
  if (change.expected_angle.empty()) return std::unexpected(refusal("the current idea angle is required"));
  if (change.expected_status != "accepted" && change.expected_status != kProposed)
    return std::unexpected(refusal("the current idea status must be accepted or proposed"));
  // The note is optional for a discard. The angle is tested for presence, not content, so even an
  // angle trimmed down to an empty string is refused.
  if (change.action == "discard") {
    if (change.angle) return std::unexpected(refusal("a discard cannot include a replacement angle"));
    return {};
  }
  if (change.action == "reword") {
    if (change.reason_note || !change.angle || change.angle->empty())
      return std::unexpected(refusal("a reword needs only a non-blank replacement angle"));
    return {};
  }
  // Accepting needs the expected status "proposed"; "accepted" got through the general status
  // check but stops here. That status is the caller's claim, so the runtime still has to compare
  // it with the stored one.
  if (change.action == "accept") {
    if (change.expected_status != kProposed)
      return std::unexpected(refusal("only an idea Brisel proposed can be accepted"));
    if (change.angle || change.reason_note)
      return std::unexpected(refusal("an accept cannot include a replacement angle or a note"));
    return {};
  }
  return std::unexpected(refusal("content idea action must be reword, discard or accept"));
}

// Turns a reply into an idea only after these gates in order: sign-in, HTTP status, JSON shape,
// requested id, identity, then content. `is_change` picks the wording of refusals and the stricter
// identity check.
Expected<ContentIdeaState, IpcError> parse_content_idea_record(std::uint16_t status, std::string_view body,
                                                               std::string_view tenant_id, std::string_view idea_ref,
                                                               bool is_change) {
  // Has to come before the status switch, where a 401 would otherwise be reported as a missing
  // permission.
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  if (status != 200) {
    const std::string detail = extract_detail(body);
    const std::string_view verb = is_change ? "change" : "read";
    switch (status) {
      case 401:
      case 403: return std::unexpected(refusal(fmt::format("you do not have permission to {} this content idea: {}", verb, detail)));
      case 404: return std::unexpected(refusal("content idea was not found: " + detail));
      // A conflict has a meaning only for a change, whose expected angle or status no longer
      // holds. On a read, 409 is reported like an unexpected status.
      case 409:
        if (is_change) return std::unexpected(refusal("this content idea changed since you opened it: " + detail));
        return std::unexpected(refusal(fmt::format("content idea read failed (status 409): {}", detail)));
      case 422:
        return std::unexpected(refusal(fmt::format("content idea {} was rejected: {}", is_change ? "change" : "id", detail)));
      default:
        return std::unexpected(
            refusal(fmt::format("content idea {} failed (status {}): {}", is_change ? "update" : "read", status, detail)));
    }
  }
  auto record = TRY(read_reply_as<ContentIdeaRecordWire>(body, "malformed content idea response: "));
  if (record.sha8 != idea_ref) return std::unexpected(refusal("content idea response did not match the requested record"));
  // A missing optional never equals a value, so an absent tenant, type or `ok` fails here. For a
  // change, `changed` only has to be present: false is accepted, since it still answers the
  // request.
  const bool identity = record.tenant_id == tenant_id && record.type == "content-idea" &&
                        record.frontmatter.type == "content-idea" &&
                        (!is_change || (record.ok == true && record.changed.has_value()));
  if (!identity) return std::unexpected(refusal("content idea response carried the wrong identity"));
  const std::string idea_status = record.frontmatter.idea_status.value_or(std::string(kProposed));
  const bool known_status =
      idea_status == kProposed || idea_status == "accepted" || idea_status == "published" || idea_status == "discarded";
  // White space counts as missing for the angle and format, but values that pass are kept
  // untrimmed. An unknown status is refused too, so later code meets only the four listed ones.
  if (blank(record.frontmatter.angle) || blank(record.frontmatter.content_format) || !known_status)
    return std::unexpected(refusal("content idea response was missing required fields"));
  ContentIdeaState state;
  state.sha8 = std::move(record.sha8);
  state.angle = std::move(record.frontmatter.angle);
  state.content_format = std::move(record.frontmatter.content_format);
  state.idea_status = idea_status;
  // A body of only white space leaves the optional empty, so callers need one test for "no body".
  if (!blank(record.body)) state.body = std::move(record.body);
  return state;
}

Expected<ContentIdeaReceipt, IpcError> parse_content_idea_write(std::uint16_t status, std::string_view body) {
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  if (status == 200 || status == 201) {
    auto written = TRY(read_reply_as<TypedWriteWire>(body, "malformed content idea write response: "));
    if (!written.sha8 || written.sha8->empty()) return std::unexpected(refusal("content idea write returned no record id"));
    // An explicit `created` wins over the status. Without it, 201 gives true and 200 gives false;
    // a 201 that says `created` false gives false.
    return ContentIdeaReceipt{std::move(*written.sha8), written.created.value_or(status == 201)};
  }
  const std::string detail = extract_detail(body);
  switch (status) {
    case 403:
      // Only this wording in the detail marks the inactive pack, which has its own error. Any
      // other 403 falls through to the permission sentence shared with 401.
      if (detail.find("is not active for this tenant") != std::string::npos) return std::unexpected(pack_denied_error());
      [[fallthrough]];
    case 401: return std::unexpected(refusal("you do not have permission to add content ideas to this workspace: " + detail));
    case 404: return std::unexpected(refusal("this runtime does not accept content ideas: " + detail));
    case 422: return std::unexpected(refusal("the idea was not saved: " + detail));
    default: return std::unexpected(refusal(fmt::format("content idea write failed (status {}): {}", status, detail)));
  }
}

Expected<ProposeIdeasReceipt, IpcError> parse_propose_ideas(std::uint16_t status, std::string_view body) {
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  // Read before the switch because several cases search the detail for known phrases to tell apart
  // refusals that share a status.
  const std::string detail = extract_detail(body);
  const auto says = [&](std::string_view word) { return detail.find(word) != std::string::npos; };
  const std::string permission = "you do not have permission to have Brisel propose ideas for this workspace: " + detail;
  switch (status) {
    case 200: return read_reply_as<ProposeIdeasReceipt>(body, "malformed proposed ideas response: ");
    case 401: return std::unexpected(refusal(permission));
    case 403:
      if (says("is not active for this tenant") || says("not provisioned")) return std::unexpected(pack_denied_error());
      return std::unexpected(refusal(permission));
    case 404: return std::unexpected(refusal("this runtime cannot propose ideas yet: " + detail));
    case 422:
    case 503:
      // The missing key can arrive as either 422 or 503, so its phrase is looked for first.
      // Without a match the two statuses part again: 422 is a refused proposal, 503 an unreadable
      // corpus.
      if (says("inference key required"))
        return std::unexpected(refusal(
            "Brisel needs an API key for this workspace before it can propose ideas. Add one under Connect, in Accounts."));
      if (status == 422) return std::unexpected(refusal("Brisel could not propose ideas: " + detail));
      return std::unexpected(refusal("the runtime could not read your marketing corpus: " + detail));
    default: return std::unexpected(refusal(fmt::format("proposing ideas failed (status {}): {}", status, detail)));
  }
}

}  // namespace velmoria::commands::marketing
