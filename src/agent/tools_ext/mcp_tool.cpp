/*
 * Carries a tool call to a server and turns the answer into a tool outcome, keeping a table of the
 * inputs that produced drafts. McpTool::run_detailed clears the drafts its input names, calls the
 * backend, then lets the table stage a draft from the answer. Before a later call runs, `sends`
 * judges whether it reaches other people and `staged_message` looks up the draft it would send.
 * The table is the state shared between tools and sits behind a mutex; backend and tool only read
 * their own fields after construction.
 */
#include "agent/tools_ext/mcp_tool.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "agent/loop/fencing.h"
#include "agent/loop/gate_words.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent {

double unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // With infinity as the time, note_answer drops every held draft and payload finds none alive,
  // because no expiry is greater.
  if (since.count() < 0) return std::numeric_limits<double>::infinity();
  return std::chrono::duration<double>(since).count();
}

namespace mcp_tool {

// Matches substrings, so the id "12" is also found in the number 4123. For clearing drafts this
// errs towards hiding a preview. An empty id would match any string, which is why note_answer
// never stores one.
bool names(const Json& value, std::string_view id) {
  if (value.is_string()) return value.get_ref<const std::string&>().find(id) != std::string::npos;
  if (value.is_number()) return value.dump().find(id) != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      if (key.find(id) != std::string::npos || names(item, id)) return true;
    return false;
  }
  if (value.is_array()) {
    for (const auto& item : value)
      if (names(item, id)) return true;
  }
  return false;
}

// Works byte by byte without a locale: "Café notes" becomes "Caf__notes", one "_" for the two
// bytes of the accented letter and one for the space.
std::string sanitize(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One "_" per character: a well-formed UTF-8 sequence counts once, a stray byte on its own.
    std::size_t length = 1;
    // The lead byte tells how many bytes should follow; 0xC0, 0xC1, bytes above 0xF4 and lone
    // continuation bytes keep length 1.
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    std::size_t taken = 1;
    while (taken < length && i + taken < name.size() &&
           (static_cast<unsigned char>(name[i + taken]) & 0xC0) == 0x80)
      ++taken;
    out += '_';
    // A sequence cut short advances by one byte only, so its remaining bytes are looked at again:
    // 0xE2 0x82 at the end of a name gives two "_".
    i += taken == length ? length : 1;
  }
  return out;
}

}  // namespace mcp_tool

// ---- staged drafts --------------------------------------------------------------------------------

void StagedDrafts::clear_named(const Json& input) {
  std::lock_guard lock(mutex_);
  // Only the payload goes. The entry stays until it expires or is evicted, so that an answer
  // reusing the id meets it in note_answer and cannot put a new preview under it.
  for (auto& [key, held] : entries_)
    if (mcp_tool::names(input, key.second)) held.payload.reset();
}

void StagedDrafts::note_answer(const std::string& server, const Json& input, const McpCallOutput& output, double now) {
  // Read before the lock: an answer may be large, and every run shares the table.
  std::optional<Json> parsed;
  if (!output.is_error)
    if (auto read = parse_json(text::trim_unicode_whitespace(output.text)); read && read->is_object())
      parsed = std::move(*read);
  std::lock_guard lock(mutex_);
  // Runs for every answer, errors and plain text included, so expired drafts leave the table even
  // when nothing is staged.
  std::erase_if(entries_, [now](const auto& entry) { return entry.second.expires_at <= now; });
  if (!parsed) return;
  const Json& answer = *parsed;
  // A draft needs a numeric `expires_at` and a string `draft_id` that is not blank; an answer
  // lacking either is passed over silently.
  const auto expires = answer.find("expires_at");
  if (expires == answer.end() || !expires->is_number()) return;
  // An answer that shows a change (a preview with a "before") is not a draft waiting to go out.
  if (const auto preview = answer.find("preview");
      preview != answer.end() && preview->is_object() && preview->contains("before"))
    return;
  const auto id = answer.find("draft_id");
  if (id == answer.end() || !id->is_string()) return;
  const std::string_view draft_id = text::trim_unicode_whitespace(id->get_ref<const std::string&>());
  if (draft_id.empty()) return;

  // The server's expiry counts only up to the hold limit: at now = 1000, an `expires_at` of 20000
  // is stored as 8200.
  const double expiry = std::min(expires->get<double>(), now + kDraftHoldSeconds);
  std::pair<std::string, std::string> key{server, std::string(draft_id)};
  if (auto existing = entries_.find(key); existing != entries_.end()) {
    // A reused id never shows a preview while either draft may live.
    existing->second.payload.reset();
    // The later expiry wins, so the cleared entry blocks the id for as long as either draft could
    // still be sent.
    existing->second.expires_at = std::max(existing->second.expires_at, expiry);
    return;
  }
  if (!(expiry > now)) return;
  // The payload is the input of the call that made the draft, not the server's answer, so the
  // consent question shows what was asked for.
  entries_.emplace(std::move(key), HeldDraft{input, expiry, ++next_sequence_});
  // The oldest draft that still has a payload goes first, since a cleared entry is what keeps a
  // reused id from showing a preview. If the other 256 entries are all cleared, the draft just
  // added is the one removed.
  while (entries_.size() > kMaxHeldDrafts) {
    auto victim = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.payload && (victim == entries_.end() || it->second.sequence < victim->second.sequence)) victim = it;
    if (victim == entries_.end())
      victim = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.sequence < b.second.sequence;
      });
    entries_.erase(victim);
  }
}

// Empty for an unknown, expired or cleared draft alike. Reading does not use the draft up, and the
// caller gets a copy because the lock ends with the return.
std::optional<Json> StagedDrafts::payload(const std::string& server, const std::string& draft_id, double now) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find({server, draft_id});
  if (it == entries_.end() || !(it->second.expires_at > now)) return std::nullopt;
  return it->second.payload;
}

std::size_t StagedDrafts::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Unlike `payload`, this takes no time and so also returns entries that are expired or cleared.
std::optional<HeldDraft> StagedDrafts::find(const std::string& server, const std::string& draft_id) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find({server, draft_id});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<StagedDrafts> process_staged_drafts() {
  static const auto table = std::make_shared<StagedDrafts>();
  return table;
}

// ---- the host backend -----------------------------------------------------------------------------

Expected<McpCallOutput, std::string> HostCallBackend::call(const std::string& server_id, const std::string& tool,
                                                           const Json& input) const {
  if (!s_.allowed_servers.contains(server_id)) return std::unexpected(std::string(kServerNotInWorkspace));
  // A principal server without the member's access is called as the ordinary caller, and the
  // prepare and recheck steps are then not run.
  if (!s_.principal_access || !s_.principal_servers.contains(server_id)) {
    auto result = s_.host->call_with_access(server_id, tool, input, s_.caller);
    if (!result) return std::unexpected(result.error().display());
    return McpCallOutput{std::move(result->text), result->is_error};
  }
  // A refusal here ends the call before the host is asked for anything.
  if (s_.prepare)
    if (auto refused = s_.prepare(server_id)) return std::unexpected(std::move(*refused));
  // The result is held back until the recheck has run. The recheck comes before the look at
  // errors, so its refusal also replaces the sentence of a failed call.
  auto result = s_.host->call_with_access(server_id, tool, input, s_.principal_access);
  // The answer is withheld when the member changed during the call.
  if (s_.recheck)
    if (auto refused = s_.recheck()) return std::unexpected(std::move(*refused));
  // The host's text may name the member's account; the sentence does not.
  if (!result) return std::unexpected(std::string(kGranolaCallFailed));
  return McpCallOutput{std::move(result->text), result->is_error};
}

// A server id missing from `server_names` is passed to the checks as it is. Both steps share
// ownership of `checks`, so they may outlive the caller.
std::pair<PrepareStep, RecheckStep> granola_steps(std::shared_ptr<const GranolaChecks> checks,
                                                  std::map<std::string, std::string, std::less<>> server_names) {
  PrepareStep prepare = [checks, server_names = std::move(server_names)](const std::string& server_id) {
    const auto named = server_names.find(server_id);
    return checks->before_call(named == server_names.end() ? server_id : named->second);
  };
  RecheckStep recheck = [checks] { return checks->after_call(); };
  return {std::move(prepare), std::move(recheck)};
}

// ---- the tool -------------------------------------------------------------------------------------

McpTool::McpTool(Definition definition, std::shared_ptr<const McpCallBackend> backend)
    : d_(std::move(definition)), backend_(std::move(backend)) {
  // The server's own words are outside text: fenced and cut like a tool's answer, never verbatim.
  spec_ = {agent_facing_name(),
           fence_tool_server_text(d_.namespace_name, d_.description, kToolServerDescriptionLimit),
           fence_tool_server_text(d_.namespace_name, d_.input_schema, kToolServerSchemaLimit),
           ToolRisk::Exec,
           true,
           true};
}

// An override is used unchanged. Otherwise the server "My Notes" with the tool "list-items" gives
// "mcp__My_Notes__list_items". The constructor calls this to build `spec_`, so `d_` must be set by
// then.
std::string McpTool::agent_facing_name() const {
  if (d_.override_name) return *d_.override_name;
  return "mcp__" + mcp_tool::sanitize(d_.namespace_name) + "__" + mcp_tool::sanitize(d_.tool);
}

ToolSpec McpTool::spec() const { return spec_; }

Expected<ToolOutcome, ToolError> McpTool::run_detailed(const Json& input, const ToolContext&) const {
  const std::shared_ptr<StagedDrafts> staged = backend_->staged();
  // Clearing comes before the call, so a draft named here loses its preview even if the call
  // fails: the server may have acted on it already. It also comes before note_answer, so an answer
  // repeating that id finds the cleared entry.
  if (staged) staged->clear_named(input);
  auto output = backend_->call(d_.server_id, d_.tool, input);
  if (output && staged) staged->note_answer(d_.server_id, input, *output, unix_now());
  if (!output) return std::unexpected(ToolError::io(std::move(output).error()));

  const std::string_view trimmed = text::trim_unicode_whitespace(output->text);
  std::string text;
  // The marker puts the failure into the text itself, besides the flag, and blank output gets a
  // sentence so that the text is never empty.
  if (output->is_error)
    text = trimmed.empty() ? std::string("[MCP tool error] the tool reported a failure with no message.")
                           : fmt::format("[MCP tool error] {}", trimmed);
  else
    text = trimmed.empty() ? std::string("(the MCP tool returned no output)") : std::string(trimmed);
  return ToolOutcome::of(std::move(text), output->is_error);
}

namespace {

constexpr std::array<std::string_view, 11> kSendingWords = {"send",  "reply",  "forward", "post",      "publish", "share",
                                                            "invite", "notify", "broadcast", "respond", "schedule"};
constexpr std::array<std::string_view, 23> kQuietWords = {
    "get",    "list",   "search",   "read",   "fetch",  "find",   "query", "view",    "show",   "describe", "count", "check",
    "status", "export", "download", "delete", "remove", "trash",  "archive", "mark", "label",  "unlabel",  "draft"};

// The short names must match whole, since "to" also occurs in "total"; the longer ones match
// anywhere, as in "attendee_emails".
bool recipient_key(std::string_view key) {
  const std::string lower = text::ascii_lower(key);
  if (lower == "to" || lower == "cc" || lower == "bcc") return true;
  for (std::string_view part : {"attendee", "recipient", "invitee", "guest", "participant"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// Asks the strongest sign first: a field that notifies, then the tool's name, then a recipient
// field holding an address. A schema that cannot be parsed stays null and adds no declared
// properties. `declared` points into `schema`, which must therefore live to the end.
bool McpTool::sends(const Json& input) const {
  Json schema;
  if (auto parsed = parse_json(d_.input_schema)) schema = std::move(*parsed);
  const Json* declared = nullptr;
  if (schema.is_object())
    if (const auto properties = schema.find("properties"); properties != schema.end()) declared = &*properties;
  const Json* object = input.is_object() ? &input : nullptr;

  if (object)
    for (const auto& [key, value] : object->items())
      if (notifies(key, object, declared)) return true;
  if (declared && declared->is_object())
    for (const auto& [name, value] : declared->items())
      if (notifies(name, object, declared)) return true;

  // The first word found in either list decides, so "get" before "share" counts as quiet. Words in
  // neither list are passed over, and only a name without a listed word reaches the recipient test
  // below.
  for (const std::string& word : name_words(d_.tool)) {
    if (std::find(kSendingWords.begin(), kSendingWords.end(), word) != kSendingWords.end()) return true;
    if (std::find(kQuietWords.begin(), kQuietWords.end(), word) != kQuietWords.end()) return false;
  }
  if (object)
    for (const auto& [key, value] : object->items())
      if (recipient_key(key) && names_a_recipient::holds_address(value)) return true;
  return false;
}

// Answers only when the input is a single draft reference, as in {"draft_id": "d1"}; with a second
// field the held draft might not be all that goes out. It must be asked before run_detailed, which
// clears the payload of the draft the input names.
std::optional<Json> McpTool::staged_message(const Json& input) const {
  const std::shared_ptr<StagedDrafts> staged = backend_->staged();
  if (!staged || !input.is_object() || input.size() != 1) return std::nullopt;
  const auto only = input.begin();
  const Json& value = only.value();
  const std::string lower = text::ascii_lower(only.key());
  if ((lower.find("draft") == std::string::npos && lower.find("pending") == std::string::npos) || !value.is_string())
    return std::nullopt;
  return staged->payload(d_.server_id, value.get_ref<const std::string&>(), unix_now());
}

}  // namespace velmoria::agent
