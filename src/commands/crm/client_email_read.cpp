/*
 * Turns mail threads held as JSON into the parts a caller needs: a search query for a card's
 * addresses, the threads that really name one of them, and a readable record of one thread. A
 * search answer goes through client_threads, whose pairs feed other_threads, and a fetched thread
 * goes through thread_read, which gives its messages a role, a day and the text their writer
 * added. The functions keep no state and work on what they are passed. Members that are missing or
 * of the wrong type are mostly read as empty, so odd input yields less output instead of an error.
 */
#include "commands/crm/client_email_read.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "router_invoke/call_processor/scalars.h"

namespace velmoria::commands::crm {
namespace {

// The view points into the object, which must outlive it unchanged. A missing member, a wrong type
// and an empty string look the same to the caller.
std::string_view string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get_ref<const std::string&>();
}

// Null means missing or not an array; an empty array still gives a pointer. The pointer is into
// the object passed in.
const Json* array_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return nullptr;
  return &*found;
}

// The views point into the text. There is one more line than there are newlines: "a\r\nb" gives
// "a" and "b", "a\n" gives "a" and an empty line, and empty text gives one empty line. A carriage
// return goes only when a newline follows it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Tells whether line i starts a quoted or forwarded message, by English and Spanish wording. The
// markers are matched as prefixes because mail programs may add text after them.
bool opens_quoted_matter(const std::vector<std::string_view>& lines, std::size_t i) {
  static constexpr std::array kMarkers{
      std::string_view("-----Original Message-----"), std::string_view("-------- Mensaje original"),
      std::string_view("---------- Forwarded message"), std::string_view("---------- Mensaje reenviado"),
      std::string_view("Begin forwarded message"), std::string_view("Inicio del mensaje reenviado"),
      std::string_view("________________________________")};
  const std::string_view line = text::trim_unicode_whitespace(lines[i]);
  if (line.starts_with("On ") && line.ends_with("wrote:")) return true;
  if (line.starts_with("El ") && line.ends_with("escribi\u00f3:")) return true;
  if (std::ranges::any_of(kMarkers, [&](std::string_view m) { return line.starts_with(m); })) return true;
  if (line.starts_with("From: ") || line.starts_with("De: ")) {
    for (std::size_t j = i + 1; j < lines.size() && j <= i + 3; ++j) {
      const std::string_view next = text::trim_unicode_whitespace(lines[j]);
      if (next.starts_with("Sent:") || next.starts_with("Enviado:") || next.starts_with("Para:") || next.starts_with("To:"))
        return true;
    }
  }
  return false;
}

bool has_label(const Json& message, std::string_view label) {
  const Json* labels = array_member(message, "labelIds");
  return labels != nullptr && std::ranges::any_of(*labels, [&](const Json& l) { return l.is_string() && l.get_ref<const std::string&>() == label; });
}

void add_addresses_of(const Json& message, std::string_view key, std::vector<std::string>& into) {
  const Json* list = array_member(message, key);
  if (list == nullptr) return;
  // One entry may itself hold several addresses separated by commas, so it is split like a sender
  // header.
  for (const auto& header : *list)
    if (header.is_string())
      for (auto& a : addresses(header.get_ref<const std::string&>())) into.push_back(std::move(a));
}

// An exact comparison, so card addresses must be in the same form that addresses returns.
bool in(const std::vector<std::string>& set, std::string_view value) { return std::ranges::find(set, value) != set.end(); }

}  // namespace

bool is_claudeai(const Json& server) { return string_member(server, "source") == "claudeai" || string_member(server, "scope") == "claudeai"; }

// The tool must be listed under exactly this name and marked readOnly by the server. A missing
// mark, or one that is not a boolean, counts as not read-only.
bool reads_gmail(const Json& server, std::string_view tool) {
  const Json* tools = array_member(server, "tools");
  if (tools == nullptr) return false;
  return std::ranges::any_of(*tools, [&](const Json& t) {
    if (string_member(t, "name") != tool || !t.contains("annotations")) return false;
    const Json& annotations = t["annotations"];
    if (!annotations.is_object()) return false;
    auto read_only = annotations.find("readOnly");
    return read_only != annotations.end() && read_only->is_boolean() && read_only->get<bool>();
  });
}

// Works by code point, not by byte, so an accented letter becomes one underscore and not two.
// "claude.ai Gmail" gives "claude_ai_Gmail".
std::string tool_prefix(std::string_view server_name) {
  std::string out;
  for (std::size_t pos = 0; pos < server_name.size();) {
    const auto unit = text::decode_utf8_at(server_name, pos);
    const char32_t c = unit.code_point;
    const bool keep = unit.valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    out.push_back(keep ? static_cast<char>(c) : '_');
    pos += unit.length;
  }
  return out;
}

std::string client_query(const std::vector<std::string>& card) {
  std::vector<std::string> terms;
  for (const auto& a : card) {
    terms.push_back("from:" + a);
    terms.push_back("to:" + a);
    terms.push_back("cc:" + a);
  }
  // Doubled braces print as literal ones, and in a Gmail search braces mean that any one of the
  // terms may match. A card with the single address A gives {from:A to:A cc:A}.
  return fmt::format("{{{}}}", fmt::join(terms, " "));
}

std::vector<std::string> addresses(std::string_view header) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = header.find(',', start);
    std::string_view part = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Takes what follows the last '<', so that one inside a display name is not mistaken for the
    // start of the address.
    if (const auto lt = part.rfind('<'); lt != std::string_view::npos) part = text::trim_end_unicode_whitespace(part.substr(lt + 1));
    if (auto address = plain_address(part)) out.push_back(std::move(*address));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// One message naming a card address as sender, recipient or copy is enough for the whole thread.
// The test reads the thread itself and does not rely on the search having matched exactly.
bool names_the_card(const Json& thread, const std::vector<std::string>& card) {
  const Json* messages = array_member(thread, "messages");
  if (messages == nullptr) return false;
  for (const auto& message : *messages) {
    std::vector<std::string> named = addresses(string_member(message, "sender"));
    add_addresses_of(message, "toRecipients", named);
    add_addresses_of(message, "ccRecipients", named);
    if (std::ranges::any_of(named, [&](const std::string& a) { return in(card, a); })) return true;
  }
  return false;
}

// Days are compared as text, which is right as long as calendar_day gives strings whose text order
// is date order. An empty string sorts first, so a thread without messages gives an empty day.
std::string last_day(const Json& thread) {
  std::string latest;
  if (const Json* messages = array_member(thread, "messages"))
    for (const auto& message : *messages) latest = std::max(latest, calendar_day(string_member(message, "date")));
  return latest;
}

std::vector<ThreadPair> client_threads(const Json& search_answer, const std::vector<std::string>& card) {
  std::vector<ThreadPair> pairs;
  const Json* threads = array_member(search_answer, "threads");
  if (threads == nullptr) return pairs;
  for (const auto& thread : *threads) {
    if (!names_the_card(thread, card)) continue;
    // The thread is known to be an object here, since names_the_card found its messages. One
    // without a string id is left out because it could not be asked for later. Search order is
    // kept.
    if (!thread.contains("id") || !thread["id"].is_string()) continue;
    pairs.push_back(ThreadPair{thread["id"].get<std::string>(), last_day(thread)});
  }
  return pairs;
}

std::vector<Json> other_threads(const std::vector<ThreadPair>& threads, std::string_view read_id) {
  std::vector<Json> others;
  for (const auto& pair : threads)
    if (pair.id != read_id) others.push_back(Json{{"at", pair.at}, {"id", pair.id}});
  return others;
}

// Cuts the body at the first line that opens quoted matter, then drops single lines quoted with
// '>', so answers written between such lines survive. A body that opens with "On ... wrote:"
// therefore gives empty text, even if the writer's words stand below the quote.
std::string own_words(std::string_view body) {
  const auto lines = lines_of(body);
  std::size_t stop = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (opens_quoted_matter(lines, i)) {
      stop = i;
      break;
    }
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < stop; ++i) {
    const std::string_view line = lines[i];
    // Leading whitespace is removed just for the '>' test; a kept line keeps its indentation.
    std::string_view rest = line;
    while (!rest.empty()) {
      const auto unit = text::decode_utf8_at(rest, 0);
      if (!(unit.valid && text::is_unicode_whitespace(unit.code_point))) break;
      rest.remove_prefix(unit.length);
    }
    if (!rest.starts_with('>')) kept.push_back(line);
  }
  return std::string(text::trim_unicode_whitespace(fmt::format("{}", fmt::join(kept, "\n"))));
}

// Works in two passes: the first builds an item for each message, the second takes repeated lines
// out of the seller's items, which needs the others' cleaned text. Items stay in the order of the
// messages.
SourceRead thread_read(std::string_view thread_id, const Json& thread, const std::vector<std::string>& card,
                       const CardRefs& refs, std::vector<Json> others) {
  SourceRead read;
  read.source_ref = std::string(thread_id);
  read.day = last_day(thread);
  read.others = std::move(others);
  read.card = refs;
  read.kind = "email";
  read.newest_first = true;
  const Json* messages = array_member(thread, "messages");
  if (messages != nullptr && !messages->empty()) {
    const Json& first = messages->front();
    if (first.is_object() && first.contains("subject") && first["subject"].is_string())
      read.subject = first["subject"].get<std::string>();
  }
  if (messages != nullptr)
    for (const auto& message : *messages) {
      SourceItem item;
      const auto senders = addresses(string_member(message, "sender"));
      // The SENT label is tested before the sender, so a sent message is the seller's even when
      // its address is on the card.
      item.role = has_label(message, "SENT") ? SourceRole::Seller
                  : std::ranges::any_of(senders, [&](const std::string& a) { return in(card, a); }) ? SourceRole::Client
                                                                                                     : SourceRole::Other;
      item.day = calendar_day(string_member(message, "date"));
      if (!senders.empty()) item.from = senders.front();
      item.text = own_words(string_member(message, "plaintextBody"));
      // The snippet does not go through own_words and may hold quoted text, so it stands in for an
      // empty body only when the message is not the seller's.
      if (item.text.empty() && item.role != SourceRole::Seller) item.text = std::string(string_member(message, "snippet"));
      read.items.push_back(std::move(item));
    }

  // A seller's mail client may quote the client without markers: such lines are not the seller's.
  std::vector<const std::string*> heard;
  for (auto& item : read.items) {
    if (item.role != SourceRole::Seller) {
      heard.push_back(&item.text);
      continue;
    }
    std::vector<std::string_view> kept;
    for (std::string_view line : lines_of(item.text)) {
      const std::string_view trimmed = text::trim_unicode_whitespace(line);
      // A line goes only if it appears whole in a collected text and has at least 20 characters,
      // counted as Unicode scalars and not bytes. A short "Thanks!" is kept, since both sides may
      // well write it.
      const bool repeated = calls::scalar_count(trimmed) >= 20 &&
                            std::ranges::any_of(heard, [&](const std::string* t) { return t->find(trimmed) != std::string::npos; });
      if (!repeated) kept.push_back(line);
    }
    // If no line is left the text becomes empty, but the item stays, so items still match messages
    // one to one.
    item.text = fmt::format("{}", fmt::join(kept, "\n"));
  }
  return read;
}

}  // namespace velmoria::commands::crm
