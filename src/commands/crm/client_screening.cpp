/*
 * Decides which words of a client conversation may be shown, and builds both the model's answer
 * and the record kept on the card. screen_and_keep drives the rest: screened cuts the messages,
 * packs them into scan units and maps each unit's verdict back to its messages, and the resulting
 * Screening feeds the read record, the kept conversation and the answer in that order. A message
 * without a clean verdict is withheld, so a failed scan shows no words. Failure to keep the
 * conversation doesn't stop the answer; it only shows there as `kept` false.
 */
#include "commands/crm/client_screening.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "retrieval/records.h"
#include "router_invoke/call_processor/scalars.h"

namespace velmoria::commands::crm {
namespace {

using calls::scalar_count;

// The limit counts characters, not bytes, so a multi-byte character isn't split. The result is an
// owned copy.
std::string cut(std::string_view text, std::size_t chars) { return std::string(text::utf8_prefix_chars(text, chars)); }

// Trimming comes first, so leading blanks don't use up the message's character limit.
std::string prepared(std::string_view text) { return cut(text::trim_unicode_whitespace(text), kItemChars); }

// Keeps the first 16 of the 32 digest bytes, which gives 32 hex digits.
std::string digest16(std::string_view data) {
  const auto digest = text::sha256(data);
  return text::hex_encode(std::span<const std::uint8_t>(digest.data(), 16));
}

// For the fields of a block heading: a line break inside a sender or day would otherwise end the
// heading early. CR LF becomes two blanks.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\r', ' ');
  std::ranges::replace(out, '\n', ' ');
  return out;
}

// An absent reference is written as null, so the key is still present in the object.
Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::string_view role_name(SourceRole role) {
  switch (role) {
    case SourceRole::Seller: return "seller";
    case SourceRole::Client: return "client";
    case SourceRole::Other: break;
  }
  return "other";
}

// texts, in_budget and unit_of all share the index of read.items, which is how a unit's verdict
// finds its way back to single messages.
Screening screened(const SourceRead& read, const ScanTurn& scan_turn) {
  Screening out;
  const std::size_t n = read.items.size();
  std::vector<std::string> texts;
  texts.reserve(n);
  for (const auto& item : read.items) texts.push_back(prepared(item.text));

  // The budget walks from the newest message when the read keeps the newest; the first message
  // past it ends the walk, so what is shown is one unbroken run of the conversation.
  std::vector<bool> in_budget(n, false);
  std::size_t total = 0;
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t i = read.newest_first ? n - 1 - step : step;
    // The length is added before the test, and the message that overruns is left out together with
    // all those after it in the walk, even short ones. With ten messages of 4000 characters, eight
    // make 32000 and the ninth would make 36000, so two are left out.
    total += scalar_count(texts[i]);
    if (total > kReadChars) break;
    in_budget[i] = true;
  }
  out.left_out = static_cast<std::size_t>(std::ranges::count(in_budget, false));

  std::vector<retrieval::EdgeScanUnit> units;
  std::vector<std::size_t> unit_chars;
  std::vector<std::size_t> unit_of(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!in_budget[i]) continue;
    const std::size_t chars = scalar_count(texts[i]);
    // The 2 stands for the blank line between joined messages. Texts of 1500 and 2000 characters
    // share a unit of 3502; a third of 900 would make 4404 and opens a new one. No text is longer
    // than kUnitChars after the cut, so no message unit is either.
    if (!units.empty() && unit_chars.back() + 2 + chars <= kUnitChars) {
      units.back().text += "\n\n" + texts[i];
      unit_chars.back() += 2 + chars;
    } else {
      const std::string id = fmt::format("{}-{}", read.kind, units.size());
      units.push_back(retrieval::EdgeScanUnit{id, id, texts[i]});
      unit_chars.push_back(chars);
    }
    // Messages in one unit share its verdict, so one flagged message withholds its neighbours too.
    // Messages outside the budget keep the initial 0, so in_budget has to be tested before this
    // index is used.
    unit_of[i] = units.size() - 1;
  }
  const std::string title_id = read.kind + "-title";
  if (read.subject) out.subject = prepared(*read.subject);
  // The subject gets a unit of its own, so a flagged subject doesn't withhold messages, nor a
  // flagged message the subject.
  if (!out.subject.empty()) units.push_back(retrieval::EdgeScanUnit{title_id, title_id, out.subject});

  auto scan_unit = [&](std::string_view text) {
    return edge_scan::scan_unit_on_max(
        text, [&](std::string_view excerpt) { return scan_turn(edge_scan::scanner_prompt(), excerpt); });
  };
  // If the whole scan fails, the verdict map stays empty and each message in the budget is
  // withheld as scan_unavailable.
  auto scanned = edge_scan::scan_units_on_max(edge_scan::ScanLease::unbounded(), units, scan_unit);
  std::map<std::string, std::string, std::less<>> verdicts;
  if (scanned)
    for (auto& [key, verdict] : *scanned) verdicts.emplace(key, verdict);
  auto verdict_of = [&](const std::string& id) -> const std::string* {
    auto found = verdicts.find(id);
    return found == verdicts.end() ? nullptr : &found->second;
  };

  for (std::size_t i = 0; i < n; ++i) {
    if (!in_budget[i]) continue;
    const auto& item = read.items[i];
    const std::string* verdict = verdict_of(units[unit_of[i]].unit_id);
    Json shown = Json::object();
    shown["at"] = item.day;
    // Only an exact clean verdict lets the words and the sender's address out. A withheld item
    // shows just its day, its role and the reason.
    if (verdict != nullptr && *verdict == edge_scan::kClean) {
      shown["from"] = cut(item.from, kFromChars);
      shown["quoted"] = texts[i];
      shown["role"] = role_name(item.role);
      ++out.quoted;
      // These are the same cut texts the model sees, so a later quotation can be checked against
      // what was shown.
      if (item.role == SourceRole::Seller) out.seller_words.push_back(texts[i]);
      out.kept.push_back(SourceItem{item.day, item.from, texts[i], item.role});
    } else {
      shown["role"] = role_name(item.role);
      shown["withheld"] = verdict == nullptr ? "scan_unavailable" : "flagged";
      ++out.withheld;
    }
    out.items.push_back(std::move(shown));
  }
  if (!out.subject.empty()) {
    if (const std::string* verdict = verdict_of(title_id)) out.subject_verdict = *verdict;
  }
  return out;
}

// Line ends are unified first, because a lone CR would otherwise hide a line start from the
// heading test. "a\r\n## b" becomes "a\n ## b".
std::string as_kept(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified.push_back(text[i]);
    }
  }
  std::string out;
  out.reserve(unified.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = unified.find('\n', start);
    const std::string_view line = std::string_view(unified).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.starts_with("##")) out.push_back(' ');
    out.append(line);
    if (end == std::string::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::string conversation_record(const SourceRead& read, const Screening& screening) {
  std::optional<std::string> title;
  // A subject is kept only when its own unit was judged clean.
  if (screening.subject_verdict == edge_scan::kClean && !screening.subject.empty())
    title = "# " + as_kept(screening.subject) + "\n";
  std::vector<std::string> blocks;
  for (const auto& item : screening.kept)
    blocks.push_back(fmt::format("## {} \u00b7 {} \u00b7 {}\n{}\n", one_line(item.day), role_name(item.role),
                                 one_line(item.from), as_kept(text::trim_unicode_whitespace(item.text))));
  // Each part counts one extra character for the newline that joins it to the next. The last part
  // has no such newline, so the count is one above the real length.
  std::size_t count = title ? scalar_count(*title) + 1 : 0;
  for (const auto& block : blocks) count += scalar_count(block) + 1;
  std::size_t first = 0;
  std::size_t last = blocks.size();
  while (count >= kKeptBodyLimit && first < last) {
    // Newest-first reads lose blocks from the front, the oldest, and other reads lose them from
    // the end. The title isn't dropped, and the loop stops once no block is left.
    const std::size_t drop = read.newest_first ? first++ : --last;
    count -= scalar_count(blocks[drop]) + 1;
  }
  // The parts are views into title and blocks, which must stay unchanged until the join is done.
  std::vector<std::string_view> parts;
  if (title) parts.push_back(*title);
  for (std::size_t i = first; i < last; ++i) parts.push_back(blocks[i]);
  return fmt::format("{}", fmt::join(parts, "\n"));
}

// The id depends only on kind and reference, so reading the same thread again, even after it has
// grown, gives the same id.
std::string conversation_id(std::string_view kind, std::string_view ref) { return digest16(fmt::format("{}\n{}\n", kind, ref)); }

std::optional<Json> conversation_content(const SourceRead& read) {
  // Keys in byte order, as every object the back end builds at run time.
  Json content = Json::object();
  // Just one owner is written: the company if known, else the person, else the deal. A deal that
  // has a company is therefore filed under account_id, and its slug appears only in the payload's
  // `card`.
  if (read.card.account) content["account_id"] = *read.card.account;
  else if (read.card.contact) content["contact_id"] = *read.card.contact;
  else if (!read.card.deal) return std::nullopt;
  content["conversation_id"] = conversation_id(read.kind, read.source_ref);
  if (!read.card.account && !read.card.contact) content["deal_id"] = *read.card.deal;
  content["source"] = read.kind;
  content["source_ref"] = read.source_ref;
  return content;
}

// The key covers the body as well as the content. An unchanged thread repeats its key, while a new
// message that changes the body gives a new key under the same conversation id.
std::string keep_key(const Json& content, std::string_view body) {
  const Json pair = Json::array({content, std::string(body)});
  return digest16(dump_json(pair).value_or(std::string()));
}

Json conversation_payload(const Json& content, std::string_view body, const SourceRead& read) {
  Json payload = Json::object();
  payload["body"] = std::string(body);
  payload["card"] = Json{{"company", nullable(read.card.account)}, {"deal", nullable(read.card.deal)},
                         {"person", nullable(read.card.contact)}};
  payload["content"] = content;
  return payload;
}

Expected<void, std::string> keep(const Json& content, std::string_view body, const SourceRead& read,
                                 const CrmBackend& backend) {
  const Json payload = conversation_payload(content, body, read);
  const std::string key = keep_key(content, body);
  // What the request itself met; a failure of the write's authority carries its own text.
  std::optional<std::string> failure;
  auto written = backend.write([&](const std::string& base, const std::string& bearer) -> Expected<std::string, IpcError> {
    auto http = desk_request("POST", base, "/memory/typed/sales-conversation", bearer, 65536);
    http.set_header("Idempotency-Key", key);
    http.json_body(payload);
    auto sent = http.send();
    if (sent) return std::string();
    // A 409 counts as kept only when record_exists confirms it; other conflicts are failures. No
    // reply at all is reported as unreachable.
    const auto* reply = sent.error().reply();
    // The key is a digest of the content and the body: the runtime already keeps this very record.
    if (reply != nullptr && reply->status == 409 && record_exists(*reply)) return std::string();
    failure = reply == nullptr ? std::string("unreachable") : std::to_string(reply->status);
    return std::unexpected(IpcError::runtime(*failure));
  });
  if (!written) return std::unexpected("the conversation was not kept: " + failure.value_or(written.error().without_kind_prefix()));
  return {};
}

agent::ToolOutcome screen_and_keep(const SourceRead& read, const ScanTurn& scan_turn, const CrmBackend& backend,
                                   ReadRecord& record) {
  Screening screening = screened(read, scan_turn);
  // Recorded before the attempt to keep, so a failed request doesn't cost the coaching note its
  // source. A read with nothing quoted is neither recorded nor kept.
  if (screening.quoted > 0) record.record_read(read.kind, read.source_ref, read.day, read.card, screening.seller_words);

  bool kept = false;
  if (backend.keeps_conversations() && screening.quoted > 0) {
    if (auto content = conversation_content(read)) kept = keep(*content, conversation_record(read, screening), read, backend).has_value();
  }

  const Json ref = Json{{"at", read.day}, {"id", read.source_ref}};
  Json answer = Json::object();
  answer["about"] = nullptr;
  answer["items"] = std::move(screening.items);
  answer["items_left_out"] = screening.left_out;
  answer["kept"] = kept;
  answer["others"] = Json(read.others);
  answer["ref"] = ref;
  answer["source"] = read.kind;
  // A missing subject adds no key. Otherwise the answer holds either the title or the reason it
  // was withheld.
  if (!screening.subject.empty()) {
    if (screening.subject_verdict == edge_scan::kClean) answer["title"] = screening.subject;
    else answer["title_withheld"] = screening.subject_verdict ? "flagged" : "scan_unavailable";
  }
  // This second text carries counts and the reference only, no words of the messages and no
  // subject.
  const Json source_ref = Json{{"items", screening.quoted}, {"kept", kept}, {"ref", ref}, {"source", read.kind},
                               {"withheld", screening.withheld}};
  agent::ToolOutcome outcome = agent::ToolOutcome::of(dump_json(answer).value_or("{}"));
  outcome.member_text = dump_json(source_ref).value_or("{}");
  return outcome;
}

}  // namespace velmoria::commands::crm
