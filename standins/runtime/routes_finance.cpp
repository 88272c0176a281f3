// The finance routes of the runtime stand-in, behind the workspace's bearer:
//   GET/POST /memory/typed/{kind}            deal and audit-evidence records, newest first, with totals
//   POST     /finance/sox-stamp/{type}       a stamp of a saved decision and saved evidence, found by sha8
//   GET      /tenants/me/schema-packs        the finance packs and entry types
//   GET      /spend/v1/personas              the business-line catalogue (replaceable by a control route)
//   GET      /spend/v1/query                 spend rows by month and business line, newest first
//   POST     /spend/v1/ingest                rows kept once per id; repeats counted as duplicates
//   GET/PUT/DELETE /personal/finance/accounts[/{id}]  personal balance accounts, also behind the
//                                            personal credential, with revisions and remembered mutations
// Amounts stay exact: cents are INTEGER columns, balances canonical TEXT.
#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "routes_finance.h"
#include "routes_personal.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// Runs before the queries on each request, which works because every statement is IF NOT EXISTS.
// For the same reason, editing a column here does not change a table that already exists in a
// database. The seq columns record insertion order, which the newest-first listings rely on, and
// UNIQUE (tenant_id, id) backs the once-per-id rule of the ingest.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS finance_records (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, kind TEXT NOT NULL, sha8 TEXT NOT NULL,
    content TEXT NOT NULL, body TEXT NOT NULL);
  CREATE TABLE IF NOT EXISTS finance_personas (tenant_id TEXT PRIMARY KEY, catalogue TEXT NOT NULL);
  CREATE TABLE IF NOT EXISTS spend_rows (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, id TEXT NOT NULL, occurred_at TEXT NOT NULL,
    vendor TEXT NOT NULL, amount_cents INTEGER NOT NULL, currency TEXT NOT NULL, persona TEXT NOT NULL,
    extra TEXT NOT NULL, UNIQUE (tenant_id, id));
  CREATE TABLE IF NOT EXISTS personal_finance_accounts (
    tenant_id TEXT NOT NULL, id TEXT NOT NULL, label TEXT NOT NULL, kind TEXT NOT NULL, currency TEXT NOT NULL,
    balance TEXT NOT NULL, as_of TEXT NOT NULL, PRIMARY KEY (tenant_id, id));
  CREATE TABLE IF NOT EXISTS personal_finance_revisions (tenant_id TEXT PRIMARY KEY, revision INTEGER NOT NULL);
  CREATE TABLE IF NOT EXISTS personal_finance_mutations (
    tenant_id TEXT NOT NULL, mutation_id TEXT NOT NULL, request TEXT NOT NULL, reply TEXT NOT NULL,
    PRIMARY KEY (tenant_id, mutation_id));
)sql";

// Upper bound for cents and for account revisions. Above it, a JSON reader that holds numbers as
// doubles can round: 2^53 + 1 would be read as 2^53.
constexpr std::int64_t kMaxExact = 9007199254740991;  // 2^53 - 1
constexpr std::size_t kMaxAccounts = 200;
constexpr std::size_t kMaxIngest = 1000;

// Held by the writers that read first and then write on the strength of what they read: the record
// count before a hash, the duplicate check before an insert, the revision before a mutation. The
// listing routes do not take it.
std::mutex g_finance_mutex;

// Entry step of every handler here. The schema is ensured first, so handlers can query their
// tables without checking. On nullopt a handler returns at once and adds no reply of its own.
std::optional<Principal> caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  ctx.store.ensure_schema(kSchema);
  return authenticate(req, res, ctx.store);
}

// The fallback applies only when the parameter is absent; "limit=" with no value gives nullopt, as
// do signs, spaces and letters.
std::optional<std::uint32_t> count_param(const httplib::Request& req, const char* name, std::uint32_t fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  // Ten digits are enough for the largest 32-bit value, 4294967295, and keep stoull from
  // overflowing and throwing. A ten-digit text such as 5000000000 passes here and is turned down
  // by the range test below.
  if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto value = std::stoull(text);
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Shared by the read and the write route, so a kind that can be written can also be listed. A new
// kind has to be added here before either route accepts it.
bool record_kind(const std::string& kind) { return kind == "deal" || kind == "audit-evidence"; }

// ---- typed records ---------------------------------------------------------------------------------

void list_records(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  const std::string kind = ctx.params["kind"];
  if (!record_kind(kind)) return refuse(res, 404, "unknown record type");
  const auto limit = count_param(req, "limit", 50);
  const auto offset = count_param(req, "offset", 0);
  if (!limit || !offset || *limit < 1 || *limit > 500) return refuse(res, 422, "limit must be 1 to 500");
  Json items = Json::array();
  std::int64_t total = 0;
  ctx.store.with_db([&](SqliteDb& db) {
    // The total is counted without the limit, so a client can tell how many pages there are from
    // any one of them.
    auto count = db.prepare("SELECT count(*) FROM finance_records WHERE tenant_id = ?1 AND kind = ?2");
    count.bind(1, who->tenant_id).bind(2, kind);
    count.step();
    total = count.integer(0);
    auto q = db.prepare("SELECT sha8, content, body FROM finance_records WHERE tenant_id = ?1 AND kind = ?2 "
                        "ORDER BY seq DESC LIMIT ?3 OFFSET ?4");
    q.bind(1, who->tenant_id).bind(2, kind).bind(3, std::int64_t{*limit}).bind(4, std::int64_t{*offset});
    while (q.step())
      items.push_back(Json{{"sha8", q.text(0)}, {"frontmatter", parse_json(q.text(1)).value()}, {"body", q.text(2)}});
  });
  reply_json(res, 200, Json{{"tenant_id", who->tenant_id}, {"type", kind}, {"items", std::move(items)}, {"total", total},
                            {"limit", *limit}, {"offset", *offset}});
}

void write_record(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  const std::string kind = ctx.params["kind"];
  if (!record_kind(kind)) return refuse(res, 404, "unknown record type");
  auto body = parse_json(req.body);
  // Indexing a non-const object adds a null under an absent key, so a body without "content" fails
  // the is_object test instead of throwing.
  if (!body || !body->is_object() || !(*body)["content"].is_object()) return refuse(res, 422, "content must be an object");
  const Json& content = (*body)["content"];
  // The record carries its own type, which has to agree with the route; otherwise a deal could be
  // filed under audit-evidence and never be found as a deal.
  if (content.value("type", "") != kind) return refuse(res, 422, "content type does not match the route");
  const Json& text = (*body)["body"];
  if (!text.is_null() && !text.is_string()) return refuse(res, 422, "body must be a string or null");
  // The count and the insert must happen as one step. Two identical writes running side by side
  // could otherwise read the same count and get the same sha8. Written one after the other into an
  // empty table, they hash with 0 and then 1 and so differ.
  std::lock_guard lock(g_finance_mutex);
  std::string sha8;
  ctx.store.with_db([&](SqliteDb& db) {
    auto count = db.prepare("SELECT count(*) FROM finance_records");
    count.step();
    // The seq makes two writes of the same record two references, as the runtime keeps both.
    sha8 = text::sha256_hex(who->tenant_id + "\n" + kind + "\n" + content.dump() + "\n" + std::to_string(count.integer(0)))
               .substr(0, 8);
    // An absent or null body is stored as empty text, because the column is NOT NULL; the listing
    // then shows "" and not null.
    db.prepare("INSERT INTO finance_records (tenant_id, kind, sha8, content, body) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, who->tenant_id).bind(2, kind).bind(3, sha8).bind(4, content.dump())
        .bind(5, text.is_string() ? text.get<std::string>() : std::string()).run();
  });
  // The path is only a name built from the kind and the sha8; nothing is written to a file here.
  reply_json(res, 200, Json{{"sha8", sha8}, {"path", "memory/typed/" + kind + "/" + sha8 + ".md"}, {"type", kind},
                            {"tenant_id", who->tenant_id}, {"created", true}});
}

// The search is limited to one tenant and one kind, so an evidence reference cannot pass as a
// deal, nor can another workspace's record be found. Eight hex digits can repeat, in which case
// the newest record wins.
std::optional<Json> record_by_sha8(Store& store, const std::string& tenant, const std::string& kind, const std::string& sha8) {
  return store.with_db([&](SqliteDb& db) -> std::optional<Json> {
    auto q = db.prepare("SELECT content FROM finance_records WHERE tenant_id = ?1 AND kind = ?2 AND sha8 = ?3 "
                        "ORDER BY seq DESC LIMIT 1");
    q.bind(1, tenant).bind(2, kind).bind(3, sha8);
    if (!q.step()) return std::nullopt;
    return parse_json(q.text(0)).value();
  });
}

// ---- stamps ----------------------------------------------------------------------------------------

void sox_stamp(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  const std::string type = ctx.params["decision_type"];
  if (type != "deal" && type != "journal-entry" && type != "board-pack-decision") return refuse(res, 404, "unknown decision type");
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body)["decision_ref"].is_string() || !(*body)["evidence_refs"].is_array() ||
      !(*body)["control_ids"].is_array())
    return refuse(res, 422, "decision_ref, evidence_refs and control_ids are required");
  // Only deals are kept as records here; other decision kinds have nothing to be found by.
  auto decision = type == "deal" ? record_by_sha8(ctx.store, who->tenant_id, "deal", (*body)["decision_ref"].get<std::string>())
                                 : std::nullopt;
  if (!decision) return refuse(res, 404, "decision not found");
  Json evidence = Json::array();
  // One reference that is not a string or not found refuses the whole stamp, so a stamp never
  // holds a partial evidence list. An empty list passes and gives empty evidence_ids.
  for (const auto& ref : (*body)["evidence_refs"]) {
    auto found = ref.is_string() ? record_by_sha8(ctx.store, who->tenant_id, "audit-evidence", ref.get<std::string>()) : std::nullopt;
    if (!found) return refuse(res, 422, "evidence not found");
    evidence.push_back(Json{{"evidence_id", found->value("evidence_id", "")}, {"hash_sha256", found->value("hash_sha256", "")}});
  }
  // The actual close date wins over the target date. If neither is a string, the stamp gets a null
  // decision_date.
  const Json& date = (*decision)["actual_close_date"].is_string() ? (*decision)["actual_close_date"] : (*decision)["target_close_date"];
  Json stamp{{"decision_type", type},
             {"decision_id", decision->value("deal_id", "")},
             {"decision_text", decision->value("deal_name", "")},
             {"decision_owner", decision->value("deal_lead", "")},
             {"decision_date", date.is_string() ? date : Json(nullptr)},
             {"materiality", decision->value("materiality", "")},
             {"evidence_ids", std::move(evidence)},
             {"control_ids", (*body)["control_ids"]},
             {"evidence_lag_days", nullptr},
             {"stamp_timestamp", text::rfc3339_utc(std::chrono::system_clock::now())}};
  // The right side of the assignment is evaluated first, so the hash covers the stamp without
  // stamp_hash. Whoever recomputes it must remove that member before dumping. The timestamp is
  // part of the hashed text, so stamping the same decision again at another time gives another
  // hash.
  stamp["stamp_hash"] = text::sha256_hex(stamp.dump());
  reply_json(res, 200, Json{{"stamp", std::move(stamp)}});
}

void schema_packs(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  reply_json(res, 200, Json{{"tenant_id", who->tenant_id},
                            {"schema_packs", Json::array({"finance-core", "sox-controls"})},
                            {"active_entry_types", Json::array({"deal", "audit-evidence"})}});
}

// ---- spend -----------------------------------------------------------------------------------------

Json default_catalogue() {
  // The scopes refer to personas by key, so a key that is renamed or removed in one list must be
  // changed in the other too.
  return Json{{"personas", Json::array({Json{{"key", "enterprise-ops"}, {"label", "Operations"}},
                                        Json{{"key", "enterprise-sales"}, {"label", "Sales"}},
                                        Json{{"key", "founder"}, {"label", "Founder"}}})},
              {"scopes", Json{{"enterprise", Json::array({"enterprise-ops", "enterprise-sales"})},
                              {"personal", Json::array({"founder"})}}}};
}

// A stored catalogue is returned whole and is not merged with the default one; the default serves
// tenants without a row and stored text that does not parse.
Json catalogue_of(Store& store, const std::string& tenant) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT catalogue FROM finance_personas WHERE tenant_id = ?1");
    q.bind(1, tenant);
    if (q.step())
      if (auto stored = parse_json(q.text(0))) return *stored;
    return default_catalogue();
  });
}

void spend_personas(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  reply_json(res, 200, catalogue_of(ctx.store, who->tenant_id));
}

// Drops empty pieces: "a,,b" gives a and b, while "" and "," give an empty list, which spend_query
// takes as no filter.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test is <= so that text ending in a comma gets one more pass with start at its end; that
  // pass adds nothing and leaves through the break.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void spend_query(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  // An absent workspace_id reads as empty text and is refused in the same way as another
  // workspace's id.
  if (req.get_param_value("workspace_id") != who->tenant_id) return refuse(res, 403, "workspace_id is not the bearer's workspace");
  const auto limit = count_param(req, "limit", 50);
  const auto offset = count_param(req, "offset", 0);
  if (!limit || !offset || *limit < 1 || *limit > 200) return refuse(res, 422, "limit must be 1 to 200");
  const std::string period = req.get_param_value("period");
  const auto personas = split_commas(req.get_param_value("personas"));
  Json items = Json::array();
  std::uint32_t total = 0;
  ctx.store.with_db([&](SqliteDb& db) {
    // Dates are compared as text, so they sort by time only if rows use one sortable form, year
    // first. The seq decides between equal dates, which keeps the order fixed from one page to the
    // next.
    auto q = db.prepare("SELECT id, occurred_at, vendor, amount_cents, currency, persona, extra FROM spend_rows "
                        "WHERE tenant_id = ?1 ORDER BY occurred_at DESC, seq DESC");
    q.bind(1, who->tenant_id);
    while (q.step()) {
      const std::string occurred = q.text(1);
      const std::string persona = q.text(5);
      // The first seven characters are the month: "2024-05-17" matches the period "2024-05".
      if (!period.empty() && occurred.substr(0, 7) != period) continue;
      if (!personas.empty() && std::find(personas.begin(), personas.end(), persona) == personas.end()) continue;
      ++total;
      // Filtering happens in this loop and not in SQL, so paging has to count matches here too.
      // With offset 2, limit 2 and five matches, the first two are skipped, the third and fourth
      // are returned, and the fifth only raises the total to 5.
      if (total <= *offset || items.size() >= *limit) continue;
      Json extra = parse_json(q.text(6)).value();
      items.push_back(Json{{"id", q.text(0)}, {"occurred_at", occurred}, {"vendor", q.text(2)}, {"amount_cents", q.integer(3)},
                           {"currency", q.text(4)}, {"persona", persona}, {"category", extra["category"]},
                           {"category_confidence", extra["category_confidence"]}, {"description", extra["description"]},
                           {"source", "manual"}, {"account_label", extra["account_label"]}});
    }
  });
  // Must come before items is moved into the reply. The sum is 64-bit because offset may be close
  // to the 32-bit maximum. In the example above next is 4, below the total of 5, so next_offset is
  // 4; the page from there ends at 5 and next_offset is null.
  const std::uint64_t next = std::uint64_t{*offset} + items.size();
  reply_json(res, 200, Json{{"tenant_id", who->tenant_id}, {"items", std::move(items)}, {"total", total}, {"limit", *limit},
                            {"offset", *offset}, {"next_offset", next < total ? Json(next) : Json(nullptr)}});
}

// Null counts as absent: acceptable for an optional member, refused for a required one. An empty
// string passes either way.
bool text_member(const Json& row, const char* name, bool required) {
  auto it = row.find(name);
  if (it == row.end() || it->is_null()) return !required;
  return it->is_string();
}

void spend_ingest(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !(*body)["entries"].is_array()) return refuse(res, 422, "entries must be a list");
  if ((*body).value("workspace_id", "") != who->tenant_id) return refuse(res, 403, "workspace_id is not the bearer's workspace");
  const Json& entries = (*body)["entries"];
  if (entries.empty() || entries.size() > kMaxIngest) return refuse(res, 422, "between 1 and 1000 entries");
  // Every entry is checked before the first insert, so one bad entry refuses the whole batch and
  // stores nothing.
  for (const auto& row : entries) {
    if (!row.is_object()) return refuse(res, 422, "an entry must be an object");
    for (const char* name : {"id", "occurred_at", "vendor", "currency", "persona"})
      if (!text_member(row, name, true)) return refuse(res, 422, std::string(name) + " is required");
    for (const char* name : {"category", "description", "account_label"})
      if (!text_member(row, name, false)) return refuse(res, 422, std::string(name) + " must be a string");
    const Json& amount = row["amount_cents"];
    // The type test turns down 12.0 as well as 12.5, since both are floating point. An unsigned
    // value too large for int64 turns negative in the signed read and is refused there; the
    // remaining unsigned values are compared as unsigned.
    if (!amount.is_number_integer() || amount.get<std::int64_t>() < 0 ||
        (amount.is_number_unsigned() ? amount.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxExact)
                                     : amount.get<std::int64_t>() > kMaxExact))
      return refuse(res, 422, "amount_cents must be an exact whole number of cents");
  }
  std::uint32_t accepted = 0, duplicate = 0;
  std::lock_guard lock(g_finance_mutex);
  ctx.store.with_db([&](SqliteDb& db) {
    for (const auto& row : entries) {
      // Looked up row by row inside the loop, so an id repeated within one batch counts as a
      // duplicate too. The first version stays: a repeat with another amount does not update the
      // stored row.
      auto seen = db.prepare("SELECT count(*) FROM spend_rows WHERE tenant_id = ?1 AND id = ?2");
      seen.bind(1, who->tenant_id).bind(2, row["id"].get<std::string>());
      seen.step();
      if (seen.integer(0) > 0) {
        ++duplicate;
        continue;
      }
      // The optional members share one JSON column, with null for an absent one, so spend_query
      // can read each of these keys without a check.
      Json extra{{"category", row.value("category", Json(nullptr))},
                 {"category_confidence", row.value("category_confidence", Json(nullptr))},
                 {"description", row.value("description", Json(nullptr))},
                 {"account_label", row.value("account_label", Json(nullptr))}};
      db.prepare("INSERT INTO spend_rows (tenant_id, id, occurred_at, vendor, amount_cents, currency, persona, extra) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
          .bind(1, who->tenant_id).bind(2, row["id"].get<std::string>()).bind(3, row["occurred_at"].get<std::string>())
          .bind(4, row["vendor"].get<std::string>()).bind(5, row["amount_cents"].get<std::int64_t>())
          .bind(6, row["currency"].get<std::string>()).bind(7, row["persona"].get<std::string>()).bind(8, extra.dump()).run();
      ++accepted;
    }
  });
  reply_json(res, 200, Json{{"tenant_id", who->tenant_id}, {"accepted", accepted}, {"duplicate", duplicate}});
}

// ---- personal accounts -----------------------------------------------------------------------------

// Minor-unit digits of the codes whose minor unit is not two cents; every other listed code has two.
int minor_digits(const std::string& code) {
  // These lists decide both how many decimals a balance may have and how far it is padded. Moving
  // a code between them does not rewrite balances already stored.
  static constexpr std::array<std::string_view, 17> kZero{"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                                           "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
  static constexpr std::array<std::string_view, 7> kThree{"BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"};
  if (std::find(kZero.begin(), kZero.end(), code) != kZero.end()) return 0;
  if (std::find(kThree.begin(), kThree.end(), code) != kThree.end()) return 3;
  if (code == "CLF" || code == "UYW") return 4;
  return 2;
}

// The stored form of a balance: digits, at most the currency's minor digits after one ".", padded.
std::optional<std::string> stored_balance(const std::string& currency, const std::string& balance) {
  // Only the shape of the code is tested, three capital letters; a code in none of the lists above
  // is treated as having two digits.
  if (currency.size() != 3 || !std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return std::nullopt;
  const int m = minor_digits(currency);
  const auto dot = balance.find('.');
  // Without a dot, find gives npos and substr takes the whole text. A second dot, as in "1.2.3",
  // ends up in the fraction and fails the digit test.
  const std::string whole = balance.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : balance.substr(dot + 1);
  auto digits = [](const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  // No sign is accepted, so stored balances are never negative; the account's kind tells an asset
  // from a liability. "5." and ".5" are refused as well.
  if (whole.empty() || !digits(whole) || !digits(fraction) || (dot != std::string::npos && fraction.empty())) return std::nullopt;
  // Together with the padding, this gives each amount one spelling per currency: "0.5" is fine,
  // "007" is not.
  if (whole.size() > 1 && whole[0] == '0') return std::nullopt;
  if (static_cast<int>(fraction.size()) > m || balance.size() > 32) return std::nullopt;
  if (m == 0) return whole;
  // For USD "12.5" becomes "12.50" and "100" becomes "100.00"; for KWD "1.2" becomes "1.200". The
  // length check above keeps the subtraction from wrapping below zero.
  return whole + "." + fraction + std::string(static_cast<std::size_t>(m) - fraction.size(), '0');
}

// The bearer comes first because it names the tenant whose personal digest is looked up. The
// callers add no reply when this gives nullopt.
std::optional<Principal> personal_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return std::nullopt;
  // A workspace without a personal layer has nothing any credential could open.
  const std::string digest = personal_sealed_digest(ctx.store, who->tenant_id).value_or("unset");
  if (!personal_credential_matches(req, res, digest)) return std::nullopt;
  return who;
}

// A tenant without a row is at revision 0, so its first mutation must send expected_revision 0 and
// brings it to 1.
std::int64_t revision_of(SqliteDb& db, const std::string& tenant) {
  auto q = db.prepare("SELECT revision FROM personal_finance_revisions WHERE tenant_id = ?1");
  q.bind(1, tenant);
  return q.step() ? q.integer(0) : 0;
}

Json accounts_of(SqliteDb& db, const std::string& tenant) {
  Json accounts = Json::array();
  auto q = db.prepare("SELECT id, label, kind, currency, balance, as_of FROM personal_finance_accounts WHERE tenant_id = ?1 "
                      "ORDER BY label, id");
  q.bind(1, tenant);
  while (q.step())
    accounts.push_back(Json{{"id", q.text(0)}, {"label", q.text(1)}, {"kind", q.text(2)}, {"currency", q.text(3)},
                            {"balance", q.text(4)}, {"as_of", q.text(5)}});
  return accounts;
}

// Returns the revision together with the accounts, since a client has to send it back as
// expected_revision with its next change.
void accounts_list(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = personal_caller(req, res, ctx);
  if (!who) return;
  Json reply = ctx.store.with_db([&](SqliteDb& db) {
    return Json{{"tenant_id", who->tenant_id}, {"revision", revision_of(db, who->tenant_id)}, {"accounts", accounts_of(db, who->tenant_id)}};
  });
  reply_json(res, 200, reply);
}

// One mutation: the mutation id answers its first reply again (replayed) or 409 when reused for
// another change; a stale revision is 409; the change is then applied and the revision raised.
void mutate(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, bool put) {
  auto who = personal_caller(req, res, ctx);
  if (!who) return;
  auto body = parse_json(req.body);
  // The unsigned test accepts 5 and refuses -1 and 5.0.
  if (!body || !body->is_object() || !(*body)["expected_revision"].is_number_unsigned() || !(*body)["mutation_id"].is_string())
    return refuse(res, 422, "expected_revision and mutation_id are required");
  const std::string id = ctx.params["account_id"];
  const std::string mutation = (*body)["mutation_id"].get<std::string>();
  const std::uint64_t expected = (*body)["expected_revision"].get<std::uint64_t>();
  std::optional<Json> account;
  if (put) {
    const Json& a = (*body)["account"];
    if (!a.is_object()) return refuse(res, 422, "account is required");
    for (const char* name : {"label", "kind", "currency", "balance", "as_of"})
      if (!a.contains(name) || !a[name].is_string()) return refuse(res, 422, std::string(name) + " is required");
    const std::string kind = a["kind"].get<std::string>();
    // Trimmed before the empty check, so a label made only of whitespace is refused.
    const std::string label(text::trim_unicode_whitespace(a["label"].get<std::string>()));
    auto balance = stored_balance(a["currency"].get<std::string>(), a["balance"].get<std::string>());
    if ((kind != "asset" && kind != "liability") || label.empty() || !balance) return refuse(res, 422, "invalid account");
    account = Json{{"label", label}, {"kind", kind}, {"currency", a["currency"]}, {"balance", *balance}, {"as_of", a["as_of"]}};
  }
  // Identifies the change for replay. It is built from the trimmed label and the padded balance,
  // so a retry with "12.5" in place of "12.50" USD is still the same request. The expected
  // revision is left out, but the id counts exactly as written, letter case included.
  const std::string request = (put ? "PUT " : "DELETE ") + id + "\n" + (account ? account->dump() : "");
  std::lock_guard lock(g_finance_mutex);
  // Set inside the database callback and answered after it. The null returned along with it is
  // dropped.
  std::optional<std::pair<int, std::string>> refusal;
  Json reply = ctx.store.with_db([&](SqliteDb& db) -> Json {
    auto seen = db.prepare("SELECT request, reply FROM personal_finance_mutations WHERE tenant_id = ?1 AND mutation_id = ?2");
    seen.bind(1, who->tenant_id).bind(2, mutation);
    // Must come before the revision check. A mutation sent with expected_revision 4 raises the
    // revision to 5; if the client repeats it, 4 is stale by then, and testing that first would
    // answer 409 for a change that was made. A replay returns the account list as it was then, not
    // as it is now.
    if (seen.step()) {
      if (seen.text(0) != request) {
        refusal = {409, "finance_mutation_id_reused"};
        return nullptr;
      }
      Json again = parse_json(seen.text(1)).value();
      again["replayed"] = true;
      return again;
    }
    const std::int64_t revision = revision_of(db, who->tenant_id);
    // Refuses a change based on an older list. This and the other refusals come before any write
    // and are not remembered, so the same mutation id can be sent again with a fresh revision.
    if (static_cast<std::uint64_t>(revision) != expected) {
      refusal = {409, "finance_stale_revision"};
      return nullptr;
    }
    if (revision + 1 > kMaxExact) {
      refusal = {409, "finance_revision_limit"};
      return nullptr;
    }
    if (put) {
      // Ids match regardless of ASCII letter case here, while the primary key tells case apart, so
      // the lookup has to use lower() on both sides.
      auto exists = db.prepare("SELECT count(*) FROM personal_finance_accounts WHERE tenant_id = ?1 AND lower(id) = lower(?2)");
      exists.bind(1, who->tenant_id).bind(2, id);
      exists.step();
      auto count = db.prepare("SELECT count(*) FROM personal_finance_accounts WHERE tenant_id = ?1");
      count.bind(1, who->tenant_id);
      count.step();
      // The limit stops new accounts only; with 200 stored, an existing one can still be replaced.
      if (exists.integer(0) == 0 && static_cast<std::size_t>(count.integer(0)) >= kMaxAccounts) {
        refusal = {409, "finance_account_limit"};
        return nullptr;
      }
      // Delete and insert, not an upsert: an upsert on the primary key would keep "Main" and add
      // "main" beside it. The id keeps the spelling of the latest PUT.
      db.prepare("DELETE FROM personal_finance_accounts WHERE tenant_id = ?1 AND lower(id) = lower(?2)").bind(1, who->tenant_id).bind(2, id).run();
      db.prepare("INSERT INTO personal_finance_accounts (tenant_id, id, label, kind, currency, balance, as_of) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
          .bind(1, who->tenant_id).bind(2, id).bind(3, (*account)["label"].get<std::string>())
          .bind(4, (*account)["kind"].get<std::string>()).bind(5, (*account)["currency"].get<std::string>())
          .bind(6, (*account)["balance"].get<std::string>()).bind(7, (*account)["as_of"].get<std::string>()).run();
    } else {
      // Deleting an id that is not there is no error; the revision still rises and the mutation is
      // remembered.
      db.prepare("DELETE FROM personal_finance_accounts WHERE tenant_id = ?1 AND lower(id) = lower(?2)").bind(1, who->tenant_id).bind(2, id).run();
    }
    db.prepare("INSERT INTO personal_finance_revisions (tenant_id, revision) VALUES (?1, ?2) "
               "ON CONFLICT(tenant_id) DO UPDATE SET revision = excluded.revision")
        .bind(1, who->tenant_id).bind(2, revision + 1).run();
    // Read after the change, so the reply shows the new list. It is stored with replayed false,
    // and a later replay flips the flag in its own copy.
    Json out{{"tenant_id", who->tenant_id}, {"revision", revision + 1}, {"accounts", accounts_of(db, who->tenant_id)},
             {"replayed", false}};
    db.prepare("INSERT INTO personal_finance_mutations (tenant_id, mutation_id, request, reply) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, who->tenant_id).bind(2, mutation).bind(3, request).bind(4, out.dump()).run();
    return out;
  });
  if (refusal) return refuse(res, refusal->first, refusal->second);
  reply_json(res, 200, reply);
}

}  // namespace

// The names in braces are the keys the handlers look up in ctx.params, so a rename here must be
// made in the handler too. PUT and DELETE share mutate and differ only in its last argument.
void add_finance_routes(Routes& routes) {
  routes.add("GET", "/memory/typed/{kind}", &list_records);
  routes.add("POST", "/memory/typed/{kind}", &write_record);
  routes.add("POST", "/finance/sox-stamp/{decision_type}", &sox_stamp);
  routes.add("GET", "/tenants/me/schema-packs", &schema_packs);
  routes.add("GET", "/spend/v1/personas", &spend_personas);
  routes.add("GET", "/spend/v1/query", &spend_query);
  routes.add("POST", "/spend/v1/ingest", &spend_ingest);
  routes.add("GET", "/personal/finance/accounts", &accounts_list);
  routes.add("PUT", "/personal/finance/accounts/{account_id}",
             [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { mutate(req, res, ctx, true); });
  routes.add("DELETE", "/personal/finance/accounts/{account_id}",
             [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { mutate(req, res, ctx, false); });
}

// False means the path is not this one and nothing was answered; after true the reply is complete,
// refusals included.
bool handle_finance_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                            httplib::Response& res) {
  if (what != "finance/personas") return false;
  if (req.method != "POST" || !body.is_object() || !body["tenant_id"].is_string() || !body.contains("catalogue")) {
    refuse(res, 400, "tenant_id and catalogue required");
    return true;
  }
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Setting a catalogue again replaces the earlier one. Its shape is not checked here, and
    // spend_personas hands it out as stored, so a test gets back what it put in.
    db.prepare("INSERT INTO finance_personas (tenant_id, catalogue) VALUES (?1, ?2) "
               "ON CONFLICT(tenant_id) DO UPDATE SET catalogue = excluded.catalogue")
        .bind(1, body["tenant_id"].get<std::string>()).bind(2, body["catalogue"].dump()).run();
  });
  reply_json(res, 200, Json{{"ok", true}});
  return true;
}

}  // namespace velmoria::standin
