/*
 * Fetches the sales snapshot with one GET and turns the reply into checked records or a single
 * error code. fetch_crm_snapshot sorts out transport failures, refusals and unusable bodies first,
 * and only then passes the text to read_crm_snapshot. That function parses the JSON and sends each
 * account, contact and deal through its own check. Reading is all or nothing: one item that fails
 * its check rejects the whole snapshot, so callers never see a partly read one.
 */
#include "commands/sales_snapshot.h"

#include <array>

#include "core/text/utf8.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/exact_record.h"
#include "runtime/http.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {
namespace {

using runtime::WireValue;

IpcError snapshot_error(std::string_view code) { return IpcError::runtime(std::string(code)); }

// The listed keys of an object, each at most once (a repeat fails the read); others are skipped.
// A key given as null counts as absent.
template <std::size_t N>
std::optional<std::array<const WireValue*, N>> members(const WireValue& value, const std::array<std::string_view, N>& keys) {
  if (!value.is_object()) return std::nullopt;
  std::array<const WireValue*, N> found{};
  // Kept apart from `found` because a null leaves `found` empty: with "slug": null followed by
  // "slug": "a", only this array shows that the second is a repeat.
  std::array<bool, N> seen{};
  for (const auto& member : value.members)
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] != member.name) continue;
      if (seen[i]) return std::nullopt;
      seen[i] = true;
      if (member.value.kind != WireValue::Kind::Null) found[i] = &member.value;
    }
  return found;
}

// A missing key, a null and a value of another type all give none here, so a required field fails
// the same way in each case. An empty string still passes.
std::optional<std::string> text_of(const WireValue* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->text;
}

// An optional text: absent is fine, another type is not.
bool optional_text(const WireValue* v, std::optional<std::string>& out) {
  // `out` stays as the caller made it, which for a contact's account means no value.
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->text;
  return true;
}

std::optional<std::vector<NorvEventRef>> refs_of(const WireValue& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<NorvEventRef> refs;
  for (const auto& item : value.items) {
    // The order of the names fixes the indexes below: 0 is the connection, 1 the client event.
    auto m = calls::exact_record<2>(item, {"connection_id", "client_event_id"});
    if (!m || !(*m)[0]->is_string() || !(*m)[1]->is_string()) return std::nullopt;
    refs.push_back(NorvEventRef{(*m)[0]->text, (*m)[1]->text});
  }
  return refs;
}

// The reference list and the record hash come together, both checked, or not at all.
bool client_refs(const WireValue* refs, const WireValue* hash, std::optional<std::vector<NorvEventRef>>& out_refs,
                 std::optional<std::string>& out_hash) {
  // True when exactly one of the two is present; a list without a hash, or a hash without a list,
  // fails the record.
  if ((refs == nullptr) != (hash == nullptr)) return false;
  if (refs == nullptr) return true;
  out_refs = refs_of(*refs);
  // `out_refs` is tested before it is dereferenced for valid_refs. It may already be filled when
  // this returns false, so the caller must drop the record, as account_of and contact_of do.
  if (!out_refs || !valid_refs(*out_refs) || !hash->is_string() || !calls::is_digest(hash->text)) return false;
  out_hash = hash->text;
  return true;
}

std::optional<CrmAccount> account_of(const WireValue& value) {
  auto m = members<4>(value, {"norvEventRefs", "recordHash", "slug", "name"});
  if (!m) return std::nullopt;
  CrmAccount account;
  auto slug = text_of((*m)[2]);
  auto name = text_of((*m)[3]);
  // The fields are moved into the record only after every check has passed; client_refs writes its
  // two outputs directly.
  if (!slug || !name || !client_refs((*m)[0], (*m)[1], account.norv_event_refs, account.record_hash)) return std::nullopt;
  account.slug = std::move(*slug);
  account.name = std::move(*name);
  return account;
}

std::optional<CrmContact> contact_of(const WireValue& value) {
  auto m = members<5>(value, {"norvEventRefs", "recordHash", "slug", "name", "account"});
  if (!m) return std::nullopt;
  CrmContact contact;
  auto slug = text_of((*m)[2]);
  auto name = text_of((*m)[3]);
  // An absent or null account leaves the person without a company, but a number there refuses the
  // contact and with it the snapshot.
  if (!slug || !name || !optional_text((*m)[4], contact.account) ||
      !client_refs((*m)[0], (*m)[1], contact.norv_event_refs, contact.record_hash))
    return std::nullopt;
  contact.slug = std::move(*slug);
  contact.name = std::move(*name);
  return contact;
}

// A deal is passed over, but its record hash, when it has one, must be a digest.
bool deal_fits(const WireValue& value) {
  auto m = members<1>(value, {"recordHash"});
  if (!m) return false;
  return (*m)[0] == nullptr || ((*m)[0]->is_string() && calls::is_digest((*m)[0]->text));
}

// The refusal header's values, or the JSON detail's code, name the mark.
bool marked(const runtime::HttpResponse& reply, std::string_view mark, bool body_too) {
  for (const auto& value : reply.header_values("x-velmoria-refusal"))
    if (value == mark) return true;
  if (!body_too) return false;
  // A body that is not JSON counts as unmarked rather than as an error of its own, so the caller
  // falls back to the plain status code. A match looks like {"detail": {"code":
  // "pack_not_active"}}.
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return false;
  auto top = members<1>(*value, {"detail"});
  if (!top || (*top)[0] == nullptr) return false;
  auto detail = members<1>(*(*top)[0], {"code"});
  return detail && (*detail)[0] != nullptr && (*detail)[0]->is_string() && (*detail)[0]->text == mark;
}

}  // namespace

std::optional<CrmSnapshot> read_crm_snapshot(std::string_view text) {
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::nullopt;
  auto m = members<3>(*value, {"accounts", "contacts", "deals"});
  // Accounts and deals must both be arrays; contacts may be missing or null, which is handled
  // below.
  if (!m || (*m)[0] == nullptr || !(*m)[0]->is_array() || (*m)[2] == nullptr || !(*m)[2]->is_array())
    return std::nullopt;
  CrmSnapshot snapshot;
  for (const auto& item : (*m)[0]->items) {
    auto account = account_of(item);
    if (!account) return std::nullopt;
    snapshot.accounts.push_back(std::move(*account));
  }
  if ((*m)[1] != nullptr) {
    if (!(*m)[1]->is_array()) return std::nullopt;
    // Created before the loop so that an empty array gives an empty list, while an absent key
    // leaves the field null.
    snapshot.contacts.emplace();
    for (const auto& item : (*m)[1]->items) {
      auto contact = contact_of(item);
      if (!contact) return std::nullopt;
      snapshot.contacts->push_back(std::move(*contact));
    }
  }
  for (const auto& deal : (*m)[2]->items)
    if (!deal_fits(deal)) return std::nullopt;
  return snapshot;
}

Expected<CrmSnapshot, IpcError> fetch_crm_snapshot(std::string_view base_url, std::string_view bearer) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  runtime::HttpRequest request;
  request.url = std::string(base_url) + "/sales/snapshot";
  request.timeout = std::chrono::seconds(30);
  // One byte over the cap, so a body of 10485761 bytes can still be told from one of exactly
  // 10485760, which is accepted.
  request.body_limit = kSnapshotCap + 1;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header("Authorization", authorization);
  // The wipe has to come after set_header, which takes its value from this string.
  runtime::wipe(authorization);
  request.set_header(kSalesContractHeader, kSalesContract);
  auto sent = request.send();
  if (!sent) {
    const auto* reply = sent.error().reply();
    // No reply at all means that no status exists to report.
    if (reply == nullptr) return std::unexpected(snapshot_error("snapshot_unreachable"));
    if (reply->status == 426 && marked(*reply, "sales_contract_update_required", true))
      return std::unexpected(snapshot_error("sales_contract_update_required"));
    // Only the header is consulted for this mark, whereas the 426 case also looks in the body. A
    // 403 without the mark ends as snapshot_http_403.
    if (reply->status == 403 && marked(*reply, "pack_not_active", false))
      return std::unexpected(snapshot_error("sales_not_active"));
    return std::unexpected(snapshot_error("snapshot_http_" + std::to_string(reply->status)));
  }
  // Success other than 200 is refused too: a 204 handed back here becomes snapshot_http_204.
  if (sent->status != 200) return std::unexpected(snapshot_error("snapshot_http_" + std::to_string(sent->status)));
  // Cut, oversized or badly encoded bodies are refused before parsing and share the code for no
  // reply; snapshot_invalid is kept for text that was read but failed the checks.
  if (sent->body_cut || sent->body.size() > kSnapshotCap || !text::is_valid_utf8(sent->body))
    return std::unexpected(snapshot_error("snapshot_unreachable"));
  auto snapshot = read_crm_snapshot(sent->body);
  if (!snapshot) return std::unexpected(snapshot_error("snapshot_invalid"));
  return std::move(*snapshot);
}

}  // namespace velmoria::commands
