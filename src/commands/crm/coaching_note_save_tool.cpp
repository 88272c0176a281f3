/*
 * Saves one or two coaching notes on a deal, but only for a conversation this chat has read. `run`
 * checks its arguments in turn: the deal and source, the ref against the shared read record, the
 * deal against the card recorded with that read, then each note's quoted words against the
 * seller's own lines. Nothing is written until all of these pass. The note id is then hashed from
 * the checked content and doubles as the idempotency key, so a repeated save carries the same id
 * and `answer_of` can report it as already saved.
 */
#include "commands/crm/coaching_note_save_tool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "commands/crm/client_source.h"
#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/crm/crm_records.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "router_invoke/call_processor/scalars.h"

namespace velmoria::commands::crm {
namespace {

using agent::ToolError;

// Both limits apply to trimmed text and are compared with `scalar_count`, not `size()`. The
// refusal sentences and the tool description repeat the numbers by hand, so change them together.
constexpr std::size_t kTextChars = 600;
constexpr std::size_t kQuoteChars = 300;
// Matched exactly after trimming, so "Email" is refused. The same spelling is used to look up the
// read record.
constexpr std::array<std::string_view, 3> kSources{"email", "call", "whatsapp"};

constexpr std::string_view kDealOrSource = "`deal` is a deal's slug, and `source` is email, call or whatsapp";
constexpr std::string_view kRef = "`ref` is the read's own `ref`";
constexpr std::string_view kNotRead = "save notes only on a conversation this chat read; read it first";
constexpr std::string_view kOtherDeal =
    "these notes are on another deal's conversation: save them on the deal that was read, or on a deal of the company or "
    "the person whose card was read (notes are kept only on a deal)";
constexpr std::string_view kNoteCount = "`notes` holds one or two notes";
constexpr std::string_view kKind = "a note's `kind` is worked or change";
constexpr std::string_view kText = "a note's `text` is 1 to 600 characters";
constexpr std::string_view kQuotedText =
    "a note's `text` puts only the seller's own words in quotation marks; say what the client wrote without quoting it";
constexpr std::string_view kQuote =
    "a `quote` is the seller's own words exactly as read (at most 300 characters); leave it out rather than change them";

// Bad input tells the model to change its arguments; a failed write is returned as an io error
// instead.
std::unexpected<ToolError> refused(std::string_view sentence) { return std::unexpected(ToolError::bad_input(std::string(sentence))); }

// A Unicode letter or number (general category L or N).
bool letter_or_number(char32_t c) {
  return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The deal, source, ref id, texts and quotes all pass through here before they are compared or
// hashed, so stray blanks at either end do not change the note id.
std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

// The closing mark of a character that opens a passage outside one, or nothing.
std::optional<char32_t> closing_of(char32_t c, std::optional<char32_t> before) {
  switch (c) {
    case U'"': return U'"';
    case U'\'':
      // After a letter or number this is an apostrophe: the one in Ana's opens nothing, while the
      // first one in said 'yes' follows a blank and opens a passage.
      if (before && letter_or_number(*before)) return std::nullopt;
      return U'\'';
    case U'\u00AB': return U'\u00BB';
    // Marks may also point inwards, so »ja« is a passage just as «ja» is.
    case U'\u00BB': return U'\u00AB';
    case U'\u2018': return U'\u2019';
    case U'\u201A': return U'\u2018';
    // Both double marks close with the right one, so a text that uses ” at both ends is still read
    // as a quotation.
    case U'\u201C':
    case U'\u201D': return U'\u201D';
    // Here “ closes, although it opens elsewhere. That works because `quoted_spans` looks for an
    // opener only while no passage is open.
    case U'\u201E': return U'\u201C';
    default: return std::nullopt;
  }
}

void keep_span(std::vector<std::string>& spans, const std::string& span) {
  auto t = trimmed(span);
  if (!t.empty()) spans.push_back(std::move(t));
}

// Whether the deal named by the note belongs to the card the conversation was read on.
bool deal_of_card(const CrmBackend& backend, const CardRefs& card, std::string_view deal) {
  // A conversation read on a deal's card settles the question without fetching anything.
  if (card.deal) return *card.deal == deal;
  // A company's or person's card needs the deal's current account and contacts. `read` can return
  // only a string, so the snapshot is turned into text inside the callback and parsed again
  // outside it.
  auto text = backend.read([](const std::string& base, const std::string& bearer) -> Expected<std::string, IpcError> {
    auto snapshot = TRY(fetch_crm_snapshot(base, bearer));
    return snapshot_text(snapshot);
  });
  // A snapshot that cannot be fetched or parsed counts as no match, so nothing is saved on a deal
  // whose link to the card is unconfirmed.
  if (!text) return false;
  auto snapshot = read_snapshot_text(*text);
  if (!snapshot) return false;
  const auto found = std::ranges::find(snapshot->deals, deal, &CrmDeal::slug);
  if (found == snapshot->deals.end()) return false;
  // Either link is enough: the deal's account is the card's, or the card's contact is among the
  // deal's contacts.
  if (card.account && *card.account == found->account) return true;
  return card.contact && std::ranges::find(found->contacts, *card.contact) != found->contacts.end();
}

// Keys in ascending order, as every object the back end builds (Json keeps insertion order).
Json saved_output(std::string_view note_id, bool replay) {
  Json out = Json::object();
  if (replay) out["already_saved"] = true;
  out["note_id"] = note_id;
  out["saved"] = true;
  return out;
}

// Turns the runtime's reply into the tool's output or an error sentence. Only 200, 201 and a 409
// for an existing record count as saved.
Expected<std::string, IpcError> answer_of(const runtime::HttpResult& sent, std::string_view note_id) {
  if (!sent) {
    const auto* reply = sent.error().reply();
    if (reply == nullptr) return std::unexpected(IpcError::runtime("the runtime could not be reached"));
    // The id comes from the content, so an existing record under it means an earlier attempt got
    // through. A 409 of another sort falls to the default refusal below.
    if (reply->status == 409 && record_exists(*reply)) return dump_json(saved_output(note_id, true)).value_or("{}");
    switch (reply->status) {
      case 400:
      case 404: return std::unexpected(IpcError::runtime("this workspace's runtime cannot keep coaching notes yet"));
      case 403: return std::unexpected(IpcError::runtime("this workspace does not let you save coaching notes"));
      default: return std::unexpected(IpcError::runtime(fmt::format("the runtime refused the notes ({})", reply->status)));
    }
  }
  if (sent->status != 200 && sent->status != 201)
    return std::unexpected(IpcError::runtime(fmt::format("the runtime answered {}", sent->status)));
  return dump_json(saved_output(note_id, false)).value_or("{}");
}

}  // namespace

std::vector<std::string> quoted_spans(std::string_view text) {
  std::vector<std::string> spans;
  std::vector<char32_t> chars;
  // Decoding everything first lets the scan below look at the character on either side of a mark,
  // whatever its length in bytes.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = text::decode_utf8_at(text, pos);
    chars.push_back(unit.code_point);
    pos += unit.length;
  }
  std::optional<char32_t> closing;
  std::string span;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (!closing) {
      // The opening mark itself is not added to the span, nor is the closing one, so only the
      // words between them are compared.
      closing = closing_of(c, i == 0 ? std::nullopt : std::optional<char32_t>(chars[i - 1]));
      continue;
    }
    const bool in_word = (c == U'\'' || c == U'\u2019') && i > 0 && i + 1 < chars.size() &&
                         letter_or_number(chars[i - 1]) && letter_or_number(chars[i + 1]);
    if (c == *closing && !in_word) {
      keep_span(spans, span);
      span.clear();
      closing.reset();
      continue;
    }
    text::append_utf8(span, c);
  }
  // A missing closing mark does not exempt the words after the opening one from the seller check.
  if (closing) keep_span(spans, span);
  return spans;
}

// The model relies on this text for the kinds, sources and limits that `run` enforces, so a change
// to either must be made in both.
agent::ToolSpec CoachingNoteSave::spec() const {
  return agent::ToolSpec{
      "crm_coaching_note_save",
      "Save the one or two coaching notes you gave on a client conversation, on its deal, when the seller wants them kept. "
      "Only for a conversation this chat read with client_email (or client_calls, client_whatsapp): `source` and `ref` "
      "exactly as the read gave them. Each note has `kind` (worked or change), `text` (at most 600 characters; put only the "
      "seller's own words in quotation marks) and, if you quoted the seller, `quote`: their own words exactly as read, never "
      "a client's. The seller approves the exact notes before anything is saved. Nothing of the conversation itself is "
      "saved.",
      R"({"deal": "the deal's slug", "source": "email | call | whatsapp", "ref": {"id": "as read", "at": "as read"}, "notes": [{"kind": "worked | change", "text": "...", "quote": "optional"}]})",
      agent::ToolRisk::Write, true};
}

Expected<std::string, ToolError> CoachingNoteSave::run(const Json& input, const agent::ToolContext&) const {
  // Kept out of the hash below; otherwise each retry would get a new id and be stored as another
  // record.
  const std::string saved_at = text::rfc3339_utc(std::chrono::system_clock::now());
  const std::string deal = trimmed(TRY(agent::str_field(input, "deal")));
  const std::string source = trimmed(TRY(agent::str_field(input, "source")));
  if (deal.empty() || std::ranges::find(kSources, source) == kSources.end()) return refused(kDealOrSource);

  const auto ref = input.find("ref");
  if (ref == input.end() || !ref->is_object()) return refused(kRef);
  // Only `id` is read from the ref; the conversation's day is taken from the read record, not from
  // the model.
  const auto id = ref->find("id");
  if (id == ref->end() || !id->is_string()) return refused(kRef);
  const std::string ref_id = trimmed(id->get_ref<const std::string&>());
  if (ref_id.empty()) return refused(kRef);

  const auto card = record_->card(source, ref_id);
  if (!card) return refused(kNotRead);
  if (!deal_of_card(*backend_, *card, deal)) return refused(kOtherDeal);

  const auto notes = input.find("notes");
  if (notes == input.end() || !notes->is_array() || notes->empty() || notes->size() > 2) return refused(kNoteCount);
  Json kept = Json::array();
  for (const auto& note : *notes) {
    // `find` is asked only of an object; for anything else the end iterator stands in and the next
    // line refuses the note.
    const auto kind = note.is_object() ? note.find("kind") : note.end();
    if (!note.is_object() || kind == note.end() || !(*kind == "worked" || *kind == "change")) return refused(kKind);
    const auto text_member = note.find("text");
    if (text_member == note.end() || !text_member->is_string()) return refused(kText);
    const std::string text = trimmed(text_member->get_ref<const std::string&>());
    const auto chars = calls::scalar_count(text);
    if (chars < 1 || chars > kTextChars) return refused(kText);
    // One quoted passage that is not found in the seller's lines refuses the whole call, including
    // a note already accepted in this loop.
    for (const auto& span : quoted_spans(text))
      if (!record_->sellers_words(source, ref_id, span)) return refused(kQuotedText);
    Json entry = Json::object();
    entry["kind"] = *kind;
    // The quote is optional: a missing, non-string or blank one is left out, while a quote that is
    // too long or not the seller's refuses the call.
    if (const auto quote_member = note.find("quote"); quote_member != note.end() && quote_member->is_string()) {
      const std::string quote = trimmed(quote_member->get_ref<const std::string&>());
      if (!quote.empty()) {
        if (calls::scalar_count(quote) > kQuoteChars || !record_->sellers_words(source, ref_id, quote)) return refused(kQuote);
        entry["quote"] = quote;
      }
    }
    entry["text"] = text;
    kept.push_back(std::move(entry));
  }

  // The order of the array and of each entry's keys (kind, quote, text) is part of the id.
  // Changing it would give the same notes a new id, and a retry would no longer match its earlier
  // record.
  const std::string digested = dump_json(Json::array({deal, source, ref_id, kept})).value_or(std::string());
  const auto digest = text::sha256(digested);
  // The first 16 bytes of the digest give an id of 32 hex characters.
  const std::string note_id = text::hex_encode(std::span<const std::uint8_t>(digest.data(), 16));
  // Keys in ascending order: the record's text is the same for the same content.
  Json content = Json::object();
  content["deal_id"] = deal;
  content["note_id"] = note_id;
  content["notes"] = kept;
  content["saved_at"] = saved_at;
  content["source"] = source;
  // The key is left out when no usable day is known. Like `saved_at` it is not hashed, so a day
  // learned by a later read leaves the id unchanged.
  if (const auto day = record_->day(source, ref_id)) {
    if (auto kept_day = calendar_day(*day); !kept_day.empty()) content["source_at"] = std::move(kept_day);
  }
  content["source_ref"] = ref_id;

  // The callback captures locals by reference, so `write` must be done with it before returning.
  auto written = backend_->write([&](const std::string& base, const std::string& bearer) -> Expected<std::string, IpcError> {
    auto http = desk_request("POST", base, "/memory/typed/sales-coaching-note", bearer, kRefusalBodyCap);
    http.set_header("Idempotency-Key", note_id);
    http.json_body(Json{{"content", content}});
    return answer_of(http.send(), note_id);
  });
  if (!written) return std::unexpected(ToolError::io(written.error().display()));
  return std::move(*written);
}

}  // namespace velmoria::commands::crm
