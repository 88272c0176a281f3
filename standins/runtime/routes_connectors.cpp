// The connector routes, as the runtime keeps them (records in SQLite):
//   GET    /readyz                                                   {"status","connector_oauth_configured"} (no bearer)
//   GET    /admin/adapters/{tenant}/{source}/oauth/authorize         a link through the consent page to the return below
//   GET    /admin/adapters/{tenant}/{source}/oauth/status            connected when the source has an account
//   GET    /admin/adapters/{tenant}/{source}/oauth/accounts          (credential/accounts for github)
//   PATCH, DELETE  .../oauth/accounts/{account_id}                   rename; removal receipt (the next account is promoted)
//   POST   /admin/adapters/{tenant}/google/oauth/claim               {"claim"}: 403/409 details for another member, a used claim
//   POST   /admin/adapters/{tenant}/github/oauth/finish              {"state","code"}: {"workspace_connection"}, same refusals
//   PUT    /admin/adapters/{tenant}/{hubspot|github}/credential      {"access_token","account_label"}: masked status
//   GET    /admin/adapters/{tenant}/github/credential/status
//   DELETE /admin/adapters/{tenant}/{source}/connection              purge receipt
//   GET, PUT, DELETE /admin/webhook-secrets/{tenant}[/{source}]      masked secrets and receiver URLs
//   GET, PUT, DELETE /admin/connector-oauth-apps/{scope}[/{provider}] masked apps; "__default__" is for operators (403)
//   POST   /admin/connector-requests/{tenant}; GET /media-gen/v1/backends; GET /tenants/me/connect-capabilities
// and the browser's return from the consent page, GET /__standin/oauth/return/{source}?state=…: it
// connects an account and redirects to the application's hand-back link (Google claim, GitHub
// sign-in) or to a plain page. Secrets are kept here only; every answer shows them masked.
#include <httplib.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>

#include "core/text/time_text.h"
#include "routes_connectors.h"
#include "routes_tenants.h"
#include "standin.h"

namespace velmoria::standin {

namespace {

// Each statement is IF NOT EXISTS, so the schema can be ensured again on each request. seq records
// the order of connecting, which decides who is promoted when a primary account goes. States and
// claims are marked used rather than deleted. The composite primary keys allow one secret, app or
// credential per pair, and the INSERT OR REPLACE statements below rely on that.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS connector_accounts (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, tenant_id TEXT NOT NULL, source TEXT NOT NULL, account_id TEXT NOT NULL,
    label TEXT NOT NULL, email TEXT, is_primary INTEGER NOT NULL, UNIQUE (tenant_id, source, account_id));
  CREATE TABLE IF NOT EXISTS connector_states (
    state TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, source TEXT NOT NULL, user_id TEXT, label TEXT,
    for_self INTEGER NOT NULL, products TEXT NOT NULL DEFAULT '', used INTEGER NOT NULL DEFAULT 0);
  CREATE TABLE IF NOT EXISTS connector_claims (
    claim TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, user_id TEXT, kind TEXT NOT NULL, for_self INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
  CREATE TABLE IF NOT EXISTS connector_webhook_secrets (
    tenant_id TEXT NOT NULL, source TEXT NOT NULL, secret TEXT NOT NULL, updated_at TEXT NOT NULL,
    PRIMARY KEY (tenant_id, source));
  CREATE TABLE IF NOT EXISTS connector_oauth_apps (
    scope TEXT NOT NULL, provider TEXT NOT NULL, client_id TEXT NOT NULL, client_secret TEXT NOT NULL,
    PRIMARY KEY (scope, provider));
  CREATE TABLE IF NOT EXISTS connector_credentials (
    tenant_id TEXT NOT NULL, source TEXT NOT NULL, token TEXT NOT NULL, label TEXT, PRIMARY KEY (tenant_id, source));
)sql";

// The secrets listing has one entry for each of these, in this order, whether or not a secret is
// stored.
constexpr std::string_view kWebhookSources[] = {"zoom", "hubspot", "github", "notion"};
// The scope under which shared apps are stored. app_configured and list_apps fall back to it,
// readyz looks at nothing else, and app_manager refuses it to callers.
constexpr std::string_view kDefaultScope = "__default__";

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// Gives two lower-case digits per byte, so random_hex(16) is 32 characters. It makes account ids,
// states, claims and seeded client secrets.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // RAND_bytes returns 1 on success. Throwing on anything else keeps the zero-filled buffer from
  // being handed out as an id that repeats.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a signed char of 0x80 or more would shift to a negative index into
  // kHex. The byte 0xaf becomes "a" then "f".
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xf]);
  }
  return out;
}

// The OAuth provider behind a source.
std::string provider_of(std::string_view source) {
  // Several Google products share one OAuth app, so they map to one provider; a source not named
  // here is its own provider, as "notion" is.
  if (source == "gmail" || source == "drive" || source == "calendar" || source == "google") return "google";
  if (source == "onedrive") return "microsoft";
  return std::string(source);
}

// Where accounts of a source are stored: Google products under "google".
std::string storage_of(std::string_view source) { return provider_of(source) == "google" ? "google" : std::string(source); }

// Keeps the first three and last four characters, so "standin-client-google" shows as
// "sta...ogle".
std::string masked(std::string_view secret) {
  // Seven characters are shown, which would be most of a short secret; below 12 nothing of it is
  // revealed, not even its length.
  if (secret.size() < 12) return "****";
  return std::string(secret.substr(0, 3)) + "..." + std::string(secret.substr(secret.size() - 4));
}

// An absent value becomes null, while an empty string stays an empty string.
Json null_or(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Goes through the public connector_caller, so handlers here apply the same workspace check and
// schema set-up as any other user of that function. On an empty result the handler must return at
// once.
std::optional<ScopeCaller> caller_for(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                      const std::string& tenant_id) {
  return connector_caller(req, res, ctx, tenant_id);
}

// Answers 422 itself when the body is unusable, so handlers just return on an empty result. An
// array or a bare string is refused too, because the handlers go on to look up keys.
std::optional<Json> body_object(const httplib::Request& req, httplib::Response& res) {
  // With exceptions switched off, malformed text yields a discarded value instead of a throw.
  auto body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refuse(res, 422, "a JSON object body is required");
    return std::nullopt;
  }
  return body;
}

// Expects a provider, not a source: for gmail the caller must pass provider_of's "google". Either
// the workspace's own app or the shared one is enough.
bool app_configured(SqliteDb& db, const std::string& scope, const std::string& provider) {
  auto q = db.prepare("SELECT 1 FROM connector_oauth_apps WHERE provider = ?1 AND (scope = ?2 OR scope = ?3)");
  q.bind(1, provider).bind(2, scope).bind(3, std::string(kDefaultScope));
  return q.step();
}

// One connected account as read from the table. While a workspace has accounts for a source, one
// of them is primary: add_account marks the first, and remove_account hands the mark on.
struct Account {
  std::string account_id, source, label;
  std::optional<std::string> email;
  bool is_primary = false;
};

// Returns the accounts oldest first. add_account depends on the list being empty for a new source,
// and remove_account takes its front as the next primary.
std::vector<Account> accounts_of(SqliteDb& db, const std::string& tenant_id, const std::string& source) {
  auto q = db.prepare(
      "SELECT account_id, label, email, is_primary FROM connector_accounts WHERE tenant_id = ?1 AND source = ?2 ORDER BY seq");
  q.bind(1, tenant_id).bind(2, source);
  std::vector<Account> out;
  while (q.step()) out.push_back({q.text(0), source, q.text(1), q.optional_text(2), q.integer(3) != 0});
  return out;
}

// A row exists just as long as the account is connected, so connected is fixed at true and expiry
// is not modelled. storage_source is worked out for the answer: "google" for a gmail account,
// "onedrive" for a onedrive one.
Json account_json(const Account& a) {
  return Json{{"account_id", a.account_id}, {"source", a.source},      {"storage_source", storage_of(a.source)},
              {"label", a.label},           {"account_email", null_or(a.email)}, {"is_primary", a.is_primary},
              {"connected", true},          {"expires_at", nullptr},   {"expired", false}};
}

// Adds an account with a fresh id. The emptiness test must come before the insert, or no account
// would ever count as first and become primary. The email is built from the source alone, so
// accounts of one source share it.
void add_account(SqliteDb& db, const std::string& tenant_id, const std::string& source, const std::string& label) {
  const bool first = accounts_of(db, tenant_id, source).empty();
  db.prepare("INSERT INTO connector_accounts (tenant_id, source, account_id, label, email, is_primary) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, tenant_id)
      .bind(2, source)
      .bind(3, random_hex(16))
      .bind(4, label)
      .bind(5, source + "@velmoria.test")
      .bind(6, std::int64_t{first ? 1 : 0})
      .run();
}

// ---- OAuth links --------------------------------------------------------------------------------

// The consent page of the identity stand-in when its origin is known; the return route otherwise.
std::string authorize_link(const httplib::Request& req, const std::string& source, const std::string& state) {
  // Built from the request's Host header, so the browser returns to the host and port the caller
  // used.
  std::string runtime = "http://" + req.get_header_value("Host");
  std::string back = runtime + "/__standin/oauth/return/" + source + "?state=" + state;
  const char* consent = std::getenv("VELMORIA_STANDIN_CONSENT_ORIGIN");
  // An empty variable counts as unset; the link then leads straight to the return route, with no
  // consent page between.
  if (!consent || !*consent) return back;
  // The return link has a query of its own, so it is encoded to travel as the single value of
  // continue.
  return std::string(consent) + "/consent?continue=" + httplib::detail::encode_query_param(back);
}

// Starts a connection: records who asked, for which source and with which options under a random
// state, then hands out a link carrying that state. No account exists yet;
// handle_connector_control adds it when the browser comes back.
void authorize(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  auto caller = caller_for(req, res, ctx, tenant);
  if (!caller) return;
  const std::string provider = provider_of(source);
  const bool configured = ctx.store.with_db([&](SqliteDb& db) { return app_configured(db, tenant, provider); });
  Json out{{"configured", configured}, {"source", source}, {"provider", provider}};
  // A missing app is a normal answer with status 200 and a reason, and no state is stored for it.
  if (!configured) {
    out["reason"] = "no OAuth app is configured for " + provider;
    return reply_json(res, 200, out);
  }
  const std::string state = random_hex(16);
  // Stays empty when no label is given; the return then names each account after its product.
  std::optional<std::string> label;
  if (req.has_param("account_label")) label = req.get_param_value("account_label");
  // Anything but the exact text "true", a missing parameter included, means the connection is for
  // the workspace.
  const bool for_self = req.get_param_value("for_self") == "true";
  // One Google consent connects each chosen product as an account of its own.
  std::string products;
  // Joins the repeated parameter with commas: sources=gmail&sources=drive is stored as
  // "gmail,drive". Without the parameter the text is empty, and the return connects the source in
  // the path.
  for (std::size_t i = 0; i < req.get_param_value_count("sources"); ++i)
    products += (products.empty() ? "" : ",") + req.get_param_value("sources", i);
  // The row has to be stored before the link is sent, because the return accepts nothing but a
  // state it finds here.
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO connector_states (state, tenant_id, source, user_id, label, for_self, products) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, state)
        .bind(2, tenant)
        .bind(3, source)
        .bind_optional(4, caller->principal.user_id)
        .bind_optional(5, label)
        .bind(6, std::int64_t{for_self ? 1 : 0})
        .bind(7, products)
        .run();
  });
  out["authorize_url"] = authorize_link(req, source, state);
  out["state"] = state;
  // The return address without the state, which is reported in its own field.
  out["redirect_uri"] = "http://" + req.get_header_value("Host") + "/__standin/oauth/return/" + source;
  reply_json(res, 200, out);
}

// A claim or GitHub sign-in confirmed by the member who started it, once.
void confirm_handback(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, std::string_view kind) {
  // The account was already connected on the browser's return; this step checks that the member
  // confirming is the one who started, and uses up the hand-back value. Both kinds share the code
  // and differ in the body key, the error texts and the answer.
  const std::string tenant = ctx.params["tenant"];
  auto caller = caller_for(req, res, ctx, tenant);
  if (!caller) return;
  auto body = body_object(req, res);
  if (!body) return;
  // Google sends the value back as claim and GitHub as state, but both are looked up in the claim
  // column.
  const std::string key_name = kind == "google" ? "claim" : "state";
  const std::string someone_else =
      kind == "google" ? "google_claim_started_by_someone_else" : "github_sign_in_started_by_someone_else";
  const std::string expired = kind == "google" ? "google_claim_expired" : "github_sign_in_expired";
  if (!body->contains(key_name) || !(*body)[key_name].is_string()) return refuse(res, 422, key_name + " is required");
  const std::string key = (*body)[key_name].get<std::string>();
  // What the check needs from the claim row. user_id may be missing, as the column allows null.
  struct Found {
    std::optional<std::string> user_id;
    bool used = false, for_self = false;
  };
  auto found = ctx.store.with_db([&](SqliteDb& db) -> std::optional<Found> {
    // Workspace and kind are part of the search, so a value from another workspace, or a Google
    // claim sent to the GitHub route, is simply not found.
    auto q = db.prepare("SELECT user_id, used, for_self FROM connector_claims WHERE claim = ?1 AND tenant_id = ?2 AND kind = ?3");
    q.bind(1, key).bind(2, tenant).bind(3, std::string(kind));
    if (!q.step()) return std::nullopt;
    return Found{q.optional_text(0), q.integer(1) != 0, q.integer(2) != 0};
  });
  // An unknown value and a used one get the same 409.
  if (!found || found->used) return refuse(res, 409, expired);
  // Refusing here leaves the claim unused, so the member who started can still confirm it
  // afterwards.
  if (found->user_id != caller->principal.user_id) return refuse(res, 403, someone_else);
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("UPDATE connector_claims SET used = 1 WHERE claim = ?1").bind(1, key).run();
  });
  if (kind == "google") return reply_json(res, 200, Json{{"ok", true}});
  // The stored flag is turned round: a sign-in started with for_self=true answers
  // workspace_connection false.
  reply_json(res, 200, Json{{"workspace_connection", !found->for_self}});
}

// ---- status and accounts ------------------------------------------------------------------------

void status(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (!caller_for(req, res, ctx, tenant)) return;
  const std::string provider = provider_of(source);
  // The app is looked up by provider but the accounts by source, so gmail can be configured
  // through the Google app and still have no account.
  auto [configured, accounts] = ctx.store.with_db([&](SqliteDb& db) {
    return std::pair{app_configured(db, tenant, provider), accounts_of(db, tenant, source)};
  });
  // The primary account's email stands for the source; it stays empty, and goes out as null, when
  // nothing is connected.
  std::optional<std::string> email;
  for (const auto& a : accounts)
    if (a.is_primary) email = a.email;
  // expired is null rather than false without an account, since there is nothing that could
  // expire.
  reply_json(res, 200, Json{{"source", source}, {"provider", provider}, {"configured", configured},
                            {"connected", !accounts.empty()}, {"account_email", null_or(email)}, {"expires_at", nullptr},
                            {"expired", accounts.empty() ? Json(nullptr) : Json(false)}});
}

// Serves both the oauth/accounts and credential/accounts paths. A source without accounts gives an
// empty list, not a 404.
void list_accounts(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (!caller_for(req, res, ctx, tenant)) return;
  const std::string provider = provider_of(source);
  auto [configured, accounts] = ctx.store.with_db([&](SqliteDb& db) {
    // github counts as configured without an OAuth app, as put_credential can connect it by token.
    return std::pair{source == "github" || app_configured(db, tenant, provider), accounts_of(db, tenant, source)};
  });
  Json list = Json::array();
  for (const auto& a : accounts) list.push_back(account_json(a));
  reply_json(res, 200, Json{{"source", source}, {"provider", provider}, {"configured", configured}, {"accounts", list}});
}

// Changes the label and answers with the account as stored afterwards.
void rename_account(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"], id = ctx.params["account_id"];
  if (!caller_for(req, res, ctx, tenant)) return;
  auto body = body_object(req, res);
  if (!body) return;
  if (!body->contains("label") || !(*body)["label"].is_string()) return refuse(res, 422, "label is required");
  auto account = ctx.store.with_db([&](SqliteDb& db) -> std::optional<Account> {
    // An update that matches no row is not an error in SQLite, so an unknown id shows up in the
    // search that follows, which then finds nothing and leads to the 404.
    db.prepare("UPDATE connector_accounts SET label = ?1 WHERE tenant_id = ?2 AND source = ?3 AND account_id = ?4")
        .bind(1, (*body)["label"].get<std::string>())
        .bind(2, tenant)
        .bind(3, source)
        .bind(4, id)
        .run();
    for (auto& a : accounts_of(db, tenant, source))
      if (a.account_id == id) return a;
    return std::nullopt;
  });
  if (!account) return refuse(res, 404, "connected account not found");
  reply_json(res, 200, account_json(*account));
}

// Deletes one account and keeps the rule that the remaining ones have a primary.
void remove_account(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"], id = ctx.params["account_id"];
  if (!caller_for(req, res, ctx, tenant)) return;
  // The outer optional is empty when the account does not exist, which becomes the 404; the inner
  // one is empty when the account was removed and nobody had to be promoted.
  auto outcome = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::optional<std::string>> {
    auto before = accounts_of(db, tenant, source);
    bool was_primary = false, found = false;
    // Remembers whether the account was primary before the row is deleted, as this cannot be read
    // later.
    for (const auto& a : before)
      if (a.account_id == id) found = true, was_primary = a.is_primary;
    if (!found) return std::nullopt;
    db.prepare("DELETE FROM connector_accounts WHERE tenant_id = ?1 AND source = ?2 AND account_id = ?3")
        .bind(1, tenant).bind(2, source).bind(3, id).run();
    std::optional<std::string> promoted;
    // Read again after the delete so the removed account cannot be chosen.
    auto after = accounts_of(db, tenant, source);
    // With accounts A (primary), B and C, removing A promotes B, the oldest left; removing C
    // promotes nobody and the receipt shows null.
    if (was_primary && !after.empty()) {
      promoted = after.front().account_id;
      db.prepare("UPDATE connector_accounts SET is_primary = 1 WHERE tenant_id = ?1 AND source = ?2 AND account_id = ?3")
          .bind(1, tenant).bind(2, source).bind(3, *promoted).run();
    }
    // Even an empty promoted fills the outer optional, so a removal without promotion is not taken
    // for a missing account.
    return promoted;
  });
  if (!outcome) return refuse(res, 404, "connected account not found");
  // Apart from the source, the id and the promoted account, the receipt's values are fixed; no
  // indexed chunks are kept here, hence the zero.
  reply_json(res, 200, Json{{"source", source}, {"account_id", id}, {"chunks_deleted", 0}, {"token_deleted", true},
                            {"sync_state_deleted", true}, {"config_deleted", true}, {"provider_revoke_status", "revoked"},
                            {"promoted_account_id", null_or(*outcome)}});
}

// ---- credentials and the source disconnect ------------------------------------------------------

Json credential_status(const std::string& source, const std::optional<std::pair<std::string, std::optional<std::string>>>& stored) {
  // stored holds the token and its label, or nothing when no credential exists, in which case the
  // fields about it are null. Just the last four characters of the token leave this function.
  // Taking them needs a token of at least four, which put_credential ensures by asking for eight.
  Json out{{"source", source},
           {"connected", stored.has_value()},
           {"credential_type", stored ? Json(source == "github" ? "fine_grained_pat" : "private_app") : Json(nullptr)},
           {"account_label", stored ? null_or(stored->second) : Json(nullptr)},
           {"token_suffix", stored ? Json(stored->first.substr(stored->first.size() - 4)) : Json(nullptr)},
           {"expires_at", nullptr},
           {"expired", stored ? Json(false) : Json(nullptr)}};
  // These fields appear for github alone. The login is a fixed name, and both it and
  // viewer_github_ready depend on whether a token is stored.
  if (source == "github") {
    out["github_login"] = stored ? Json("velmoria-dev-bot") : Json(nullptr);
    out["viewer_github_login"] = nullptr;
    out["viewer_linked_at"] = nullptr;
    out["viewer_can_replace"] = true;
    out["viewer_can_manage"] = true;
    out["viewer_github_ready"] = stored.has_value();
  }
  return out;
}

// The pair's first part is the full token, so a handler passes the result to credential_status and
// does not send it as it is.
std::optional<std::pair<std::string, std::optional<std::string>>> stored_credential(SqliteDb& db, const std::string& tenant,
                                                                                   const std::string& source) {
  auto q = db.prepare("SELECT token, label FROM connector_credentials WHERE tenant_id = ?1 AND source = ?2");
  q.bind(1, tenant).bind(2, source);
  if (!q.step()) return std::nullopt;
  return std::pair{q.text(0), q.optional_text(1)};
}

// Stores a pasted token and makes sure the source has an account to show for it. The answer is
// built from what was read back, with the token cut to its suffix.
void put_credential(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  // Comes before the bearer check, so any other source gets a 404 whoever asks.
  if (source != "hubspot" && source != "github") return refuse(res, 404, "unknown credential source");
  if (!caller_for(req, res, ctx, tenant)) return;
  auto body = body_object(req, res);
  if (!body) return;
  // The type is tested before the length, as get would throw on a value that is not a string. A
  // token of seven characters is refused.
  if (!body->contains("access_token") || !(*body)["access_token"].is_string() || (*body)["access_token"].get<std::string>().size() < 8)
    return refuse(res, 422, "access_token is required");
  // A label of another type is ignored, not refused.
  std::optional<std::string> label;
  if (body->contains("account_label") && (*body)["account_label"].is_string()) label = (*body)["account_label"].get<std::string>();
  auto stored = ctx.store.with_db([&](SqliteDb& db) {
    // Replaces the whole row, so a new token sent without a label also clears the earlier one.
    db.prepare("INSERT OR REPLACE INTO connector_credentials (tenant_id, source, token, label) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, tenant).bind(2, source).bind(3, (*body)["access_token"].get<std::string>()).bind_optional(4, label).run();
    // The first credential adds an account, which is what makes status report the source as
    // connected. Replacing a token later leaves the account, its id and its label as they were.
    if (accounts_of(db, tenant, source).empty()) add_account(db, tenant, source, label.value_or(source));
    return stored_credential(db, tenant, source);
  });
  reply_json(res, 200, credential_status(source, stored));
}

// Having no credential is a normal 200 answer with connected false.
void github_credential_status(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  if (!caller_for(req, res, ctx, tenant)) return;
  auto stored = ctx.store.with_db([&](SqliteDb& db) { return stored_credential(db, tenant, "github"); });
  reply_json(res, 200, credential_status("github", stored));
}

// Removes all accounts and the credential of a source at once, so no promotion is needed. It
// succeeds even if nothing was connected.
void disconnect_source(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (!caller_for(req, res, ctx, tenant)) return;
  auto [accounts, tokens] = ctx.store.with_db([&](SqliteDb& db) {
    // Counted before the delete, because the receipt has to say what was there.
    auto before = accounts_of(db, tenant, source).size();
    db.prepare("DELETE FROM connector_accounts WHERE tenant_id = ?1 AND source = ?2").bind(1, tenant).bind(2, source).run();
    db.prepare("DELETE FROM connector_credentials WHERE tenant_id = ?1 AND source = ?2").bind(1, tenant).bind(2, source).run();
    // changes() reports the latest statement, here the credential delete, so no other statement
    // may come between them. It is 0 or 1, as there is one credential per source.
    return std::pair{before, db.changes()};
  });
  // With neither accounts nor a token the receipt says token_deleted false and "not_connected".
  reply_json(res, 200, Json{{"source", source}, {"chunks_deleted", 0}, {"token_deleted", accounts > 0 || tokens > 0},
                            {"sync_state_deleted", accounts > 0}, {"config_deleted", accounts > 0},
                            {"provider_revoke_status", accounts > 0 ? "revoked" : "not_connected"},
                            {"provider_revoke_detail", "kept at the runtime"}});
}

// ---- webhook secrets and OAuth apps -------------------------------------------------------------

void list_webhook_secrets(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Any member's bearer for this workspace may list the secrets, but they are sent masked.
  const std::string tenant = ctx.params["tenant"];
  if (!caller_for(req, res, ctx, tenant)) return;
  // The receiver URLs take the host the caller used, as the OAuth links do.
  const std::string origin = "http://" + req.get_header_value("Host");
  Json list = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    for (auto source : kWebhookSources) {
      auto q = db.prepare("SELECT secret, updated_at FROM connector_webhook_secrets WHERE tenant_id = ?1 AND source = ?2");
      q.bind(1, tenant).bind(2, source);
      // The columns may be read just when a row was found, which is why each use below tests this
      // flag first.
      const bool found = q.step();
      // The receiver URL is given even without a stored secret; it ends in the source and the
      // workspace, such as /webhooks/zoom/ and then the workspace id.
      list.push_back(Json{{"source", source}, {"configured", found},
                          {"secret_masked", found ? Json(masked(q.text(0))) : Json(nullptr)},
                          {"updated_at", found ? Json(q.text(1)) : Json(nullptr)},
                          {"webhook_url", origin + "/webhooks/" + std::string(source) + "/" + tenant}});
    }
  });
  reply_json(res, 200, list);
}

// Sets or replaces the secret of one source.
void put_webhook_secret(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (!caller_for(req, res, ctx, tenant)) return;
  auto body = body_object(req, res);
  if (!body) return;
  if (!body->contains("secret") || !(*body)["secret"].is_string() || (*body)["secret"].get<std::string>().empty())
    return refuse(res, 422, "secret must not be empty");
  ctx.store.with_db([&](SqliteDb& db) {
    // Replacing the row also renews updated_at, even if the secret is the same as before.
    db.prepare("INSERT OR REPLACE INTO connector_webhook_secrets (tenant_id, source, secret, updated_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, tenant).bind(2, source).bind(3, (*body)["secret"].get<std::string>()).bind(4, now_text()).run();
  });
  // The answer has no body, so the secret is not sent back.
  res.status = 204;
}

// Deleting a secret that is not there gives the same 204, so the call can be repeated.
void delete_webhook_secret(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (!caller_for(req, res, ctx, tenant)) return;
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("DELETE FROM connector_webhook_secrets WHERE tenant_id = ?1 AND source = ?2").bind(1, tenant).bind(2, source).run();
  });
  res.status = 204;
}

// Apps of a workspace are for its admins; the shared scope is for operators, which no stand-in
// bearer is.
std::optional<ScopeCaller> app_manager(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // The gate for the three app routes. Each failed check has already written its refusal, so the
  // handler just returns on an empty result.
  auto caller = authenticate_scope(req, res, ctx.store);
  if (!caller) return std::nullopt;
  const std::string scope = ctx.params["scope"];
  // Tested before the workspace check so that the shared scope gets its own message instead of
  // "tenant mismatch".
  if (scope == kDefaultScope) {
    refuse(res, 403, "operator access required for the shared OAuth apps");
    return std::nullopt;
  }
  if (caller->principal.tenant_id != scope) {
    refuse(res, 403, "tenant mismatch");
    return std::nullopt;
  }
  // Being a member of the right workspace is not enough here; connector_caller, by contrast, does
  // not look at the role.
  if (caller->role != "admin" && caller->role != "owner") {
    refuse(res, 403, "admin access required for this tenant");
    return std::nullopt;
  }
  // These routes do not pass through connector_caller, so the tables have to be ensured here,
  // before a handler touches them.
  ctx.store.ensure_schema(kSchema);
  return caller;
}

// Lists the six providers in a fixed order, each with the app that would serve the workspace, or
// with resolved_from "none".
void list_apps(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!app_manager(req, res, ctx)) return;
  const std::string scope = ctx.params["scope"];
  Json list = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    for (std::string provider : {"google", "microsoft", "notion", "github", "hubspot", "zoom"}) {
      std::optional<std::pair<std::string, std::string>> found;
      std::string from = "none";
      // The workspace's own app is tried first and the search stops at the first hit, so it hides
      // a shared one. The order of the two scopes is what gives it priority.
      for (const std::string& where : {scope, std::string(kDefaultScope)}) {
        auto q = db.prepare("SELECT client_id, client_secret FROM connector_oauth_apps WHERE scope = ?1 AND provider = ?2");
        q.bind(1, where).bind(2, provider);
        if (q.step()) {
          found = std::pair{q.text(0), q.text(1)};
          // scope cannot be the shared one here, since app_manager refused it, so equality does
          // mean the workspace's own app.
          from = where == scope ? "workspace" : "shared_default";
          break;
        }
      }
      // The id and the secret are both masked, whichever scope they come from, so an admin does
      // not see the shared app's values either.
      list.push_back(Json{{"provider", provider}, {"configured", found.has_value()}, {"resolved_from", from},
                          {"client_id_masked", found ? Json(masked(found->first)) : Json(nullptr)},
                          {"client_secret_masked", found ? Json(masked(found->second)) : Json(nullptr)}});
    }
  });
  reply_json(res, 200, list);
}

// Stores the workspace's app for a provider, replacing an earlier one.
void put_app(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!app_manager(req, res, ctx)) return;
  auto body = body_object(req, res);
  if (!body) return;
  // Both values are required on each call because the row is replaced as a whole; a client that
  // wants to change one must send the other again.
  for (const char* key : {"client_id", "client_secret"})
    if (!body->contains(key) || !(*body)[key].is_string() || (*body)[key].get<std::string>().empty())
      return refuse(res, 422, std::string(key) + " must not be empty");
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO connector_oauth_apps (scope, provider, client_id, client_secret) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, ctx.params["scope"]).bind(2, ctx.params["provider"])
        .bind(3, (*body)["client_id"].get<std::string>()).bind(4, (*body)["client_secret"].get<std::string>()).run();
  });
  res.status = 204;
}

// Removes just the workspace's own app. If a shared one exists, list_apps then reports
// "shared_default" and OAuth links stay configured.
void delete_app(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!app_manager(req, res, ctx)) return;
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("DELETE FROM connector_oauth_apps WHERE scope = ?1 AND provider = ?2")
        .bind(1, ctx.params["scope"]).bind(2, ctx.params["provider"]).run();
  });
  res.status = 204;
}

// ---- readiness, requests, back ends, capability -------------------------------------------------

void readyz(const httplib::Request&, httplib::Response& res, RouteContext& ctx) {
  // This route asks for no bearer, so no check has ensured the tables before it; without this line
  // the query could run against a new database without them.
  ctx.store.ensure_schema(kSchema);
  Json configured = Json::object();
  ctx.store.with_db([&](SqliteDb& db) {
    for (std::string provider : {"google", "microsoft", "notion", "github", "hubspot", "zoom"}) {
      auto q = db.prepare("SELECT 1 FROM connector_oauth_apps WHERE scope = ?1 AND provider = ?2");
      // Looks at shared apps alone. A provider can be false here and still be configured for a
      // workspace with an app of its own.
      q.bind(1, std::string(kDefaultScope)).bind(2, provider);
      configured[provider] = q.step();
    }
  });
  reply_json(res, 200, Json{{"status", "ok"}, {"connector_oauth_configured", configured}});
}

// Nothing is stored: the answer depends on the source alone. A request for gmail gives
// "available", one for zoom gives "filed".
void submit_request(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  if (!caller_for(req, res, ctx, tenant)) return;
  auto body = body_object(req, res);
  if (!body) return;
  if (!body->contains("source") || !(*body)["source"].is_string()) return refuse(res, 422, "source is required");
  const std::string source = (*body)["source"].get<std::string>();
  const bool available = source == "gmail" || source == "drive" || source == "notion" || source == "github";
  reply_json(res, 201, Json{{"already_available", available}, {"manifest_status", available ? "available" : "filed"}});
}

// Needs a valid bearer but no particular workspace, because the answer is the same for all.
void backends(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  if (!authenticate(req, res, ctx.store)) return;
  reply_json(res, 200, Json{{"backends", Json::array({Json{{"backend_key", "standin-image"}, {"vendor", "Velmoria Stand-in"},
                                                           {"tier", 1}, {"supported_kinds", Json::array({"image"})},
                                                           {"byok_provider", "openai"}, {"byok_configured", false}}})}});
}

// Tells the client which controls to offer. The first two follow the same roles app_manager
// accepts, and the shared apps are false for everyone, as app_manager refuses that scope.
void capabilities(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = authenticate_scope(req, res, ctx.store);
  if (!caller) return;
  const bool admin = caller->role == "admin" || caller->role == "owner";
  reply_json(res, 200, Json{{"can_manage_workspace_oauth_apps", admin}, {"can_manage_zoom_webhook_infrastructure", admin},
                            {"can_manage_shared_oauth_apps", false}});
}

}  // namespace

bool handle_connector_control(Store& store, std::string_view what, const httplib::Request& req, httplib::Response& res) {
  if (what == "connectors/accounts" && req.method == "POST") {
    auto body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("tenant_id") || !body.contains("source") ||
        !body["tenant_id"].is_string() || !body["source"].is_string()) {
      refuse(res, 400, "tenant_id and source required");
      return true;
    }
    // One account is added when count is left out.
    seed_connector_accounts(store, body["tenant_id"].get<std::string>(), body["source"].get<std::string>(),
                            body.value("count", 1));
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  if (what == "connectors/apps" && req.method == "POST") {
    auto body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("provider") || !body["provider"].is_string()) {
      refuse(res, 400, "provider required");
      return true;
    }
    // Without a scope the app is stored as the shared one, which configures the provider for each
    // workspace.
    seed_connector_app(store, body.value("scope", std::string(kDefaultScope)), body["provider"].get<std::string>());
    reply_json(res, 200, Json{{"ok", true}});
    return true;
  }
  constexpr std::string_view kReturn = "oauth/return/";
  // The last path known here, so anything else, or another method on it, is left to the caller.
  if (!what.starts_with(kReturn) || req.method != "GET") return false;
  // The browser arrives without passing connector_caller, so the tables are ensured here.
  store.ensure_schema(kSchema);
  const std::string source(what.substr(kReturn.size()));
  const std::string state = req.get_param_value("state");
  // What authorize stored under the state. The browser's return brings no identity of its own, so
  // workspace, member and options are taken from this row.
  struct Pending {
    std::string tenant_id, source;
    std::optional<std::string> user_id, label;
    bool for_self = false;
  };
  // Finds the state, uses it up and connects the accounts. An empty result means nothing was
  // changed.
  auto pending = store.with_db([&](SqliteDb& db) -> std::optional<Pending> {
    auto q = db.prepare(
        "SELECT tenant_id, source, user_id, label, for_self, products FROM connector_states WHERE state = ?1 AND used = 0");
    q.bind(1, state);
    // The source in the path must be the one the state was issued for. On a mismatch the state is
    // not marked used, so the right link still works.
    if (!q.step() || q.text(1) != source) return std::nullopt;
    Pending p{q.text(0), q.text(1), q.optional_text(2), q.optional_text(3), q.integer(4) != 0};
    std::vector<std::string> connected;
    const std::string products = q.text(5);
    // Splits at commas: "gmail,drive" gives "gmail" and leaves "drive", which has no comma, so it
    // is taken whole and the rest becomes empty. The parts are copied into strings, as rest is
    // just a view of products.
    for (std::string_view rest = products; !rest.empty();) {
      auto comma = rest.find(',');
      connected.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // No products were chosen in authorize, so the source itself is connected.
    if (connected.empty()) connected.push_back(p.source);
    // Loading the return link a second time finds no unused state and gets the 409 below, so
    // accounts are not added twice.
    db.prepare("UPDATE connector_states SET used = 1 WHERE state = ?1").bind(1, state).run();
    // A label given at the start is used for each product; otherwise each account is named after
    // its product. The first of a source becomes its primary in add_account.
    for (const auto& product : connected) add_account(db, p.tenant_id, product, p.label.value_or(product));
    return p;
  });
  if (!pending) {
    refuse(res, 409, "authorization state is unknown or was used");
    return true;
  }
  const char* scheme_env = std::getenv("VELMORIA_STANDIN_HANDBACK_SCHEME");
  // An empty variable counts as unset here too.
  const std::string scheme = scheme_env && *scheme_env ? scheme_env : "velmoria-studio";
  // A new value separate from the state, which is used up by now. The application sends this one
  // back to confirm_handback.
  const std::string handback = random_hex(16);
  std::string location;
  // Google products and GitHub go back to the application for confirmation. Other sources,
  // onedrive among them, leave location empty and end on the plain page.
  if (provider_of(source) == "google" || source == "github") {
    const std::string kind = source == "github" ? "github" : "google";
    // Must be stored before the redirect is answered. The kind has to be the same text the routes
    // pass to confirm_handback, which searches by it.
    store.with_db([&](SqliteDb& db) {
      db.prepare("INSERT INTO connector_claims (claim, tenant_id, user_id, kind, for_self) VALUES (?1, ?2, ?3, ?4, ?5)")
          .bind(1, handback).bind(2, pending->tenant_id).bind_optional(3, pending->user_id).bind(4, kind)
          .bind(5, std::int64_t{pending->for_self ? 1 : 0}).run();
    });
    // For GitHub the hand-back value travels as github_state, the one confirm_handback looks up;
    // the code beside it is random and not stored.
    location = kind == "google"
                   ? scheme + "://callback?google_claim=" + handback + "&tenant=" + pending->tenant_id
                   : scheme + "://callback?github_code=" + random_hex(8) + "&github_state=" + handback + "&tenant=" + pending->tenant_id;
  }
  // The account is already connected at this point, so the browser just needs to be told.
  if (location.empty()) {
    res.status = 200;
    res.set_content("<!doctype html><title>Connected</title><p>" + source + " is connected. You can close this tab.</p>",
                    "text/html; charset=utf-8");
    return true;
  }
  // A temporary redirect, which the browser follows to the application through its own link
  // scheme.
  res.status = 302;
  res.set_header("Location", location);
  return true;
}

// The check behind the workspace routes: a bearer, and a path that names the bearer's own
// workspace. It does not test the role, so a handler that needs an admin must do that itself.
std::optional<ScopeCaller> connector_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                            const std::string& tenant_id) {
  auto caller = authenticate_scope(req, res, ctx.store);
  if (!caller) return std::nullopt;
  if (caller->principal.tenant_id != tenant_id) {
    refuse(res, 403, "tenant mismatch");
    return std::nullopt;
  }
  // Done for each accepted request, which is why handlers that begin with caller_for use the
  // tables without ensuring them.
  ctx.store.ensure_schema(kSchema);
  return caller;
}

// Gives other code the accounts in the order they were connected. It takes the workspace as given
// and checks no bearer, so the caller must have done that.
std::vector<ConnectorAccountRef> connector_accounts_of(Store& store, const std::string& tenant_id,
                                                       const std::string& source) {
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    std::vector<ConnectorAccountRef> out;
    for (auto& a : accounts_of(db, tenant_id, source)) out.push_back({a.account_id, a.label, a.is_primary});
    return out;
  });
}

// A workspace app for a provider, so its OAuth links are configured (tests and the demo).
void seed_connector_app(Store& store, const std::string& scope, const std::string& provider) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Seeding the same pair again replaces the app and gives it a new random secret; the client id
    // stays the same.
    db.prepare("INSERT OR REPLACE INTO connector_oauth_apps (scope, provider, client_id, client_secret) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, scope).bind(2, provider).bind(3, "standin-client-" + provider).bind(4, random_hex(16)).run();
  });
}

// Accounts for a source, for tests and benchmarks.
void seed_connector_accounts(Store& store, const std::string& tenant_id, const std::string& source, int count) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    // Numbers start at 1 on each call, so a second call repeats labels; the ids are random, so the
    // rows still differ. A count of zero adds nothing, and the first account becomes primary just
    // when the source had none.
    for (int i = 0; i < count; ++i) add_account(db, tenant_id, source, source + " account " + std::to_string(i + 1));
  });
}

// Registers the handlers by method and path. The names in braces are the keys the handlers read
// from ctx.params, so the two must change together. The consent return is not among these paths;
// it is reached through handle_connector_control.
void add_connector_routes(Routes& routes) {
  routes.add("GET", "/readyz", &readyz);
  routes.add("GET", "/admin/adapters/{tenant}/{source}/oauth/authorize", &authorize);
  routes.add("GET", "/admin/adapters/{tenant}/{source}/oauth/status", &status);
  routes.add("GET", "/admin/adapters/{tenant}/{source}/oauth/accounts", &list_accounts);
  // The credential paths share their handlers with the oauth ones, so a change to list, rename or
  // removal applies to both.
  routes.add("GET", "/admin/adapters/{tenant}/{source}/credential/accounts", &list_accounts);
  routes.add("PATCH", "/admin/adapters/{tenant}/{source}/oauth/accounts/{account_id}", &rename_account);
  routes.add("PATCH", "/admin/adapters/{tenant}/{source}/credential/accounts/{account_id}", &rename_account);
  routes.add("DELETE", "/admin/adapters/{tenant}/{source}/oauth/accounts/{account_id}", &remove_account);
  routes.add("DELETE", "/admin/adapters/{tenant}/{source}/credential/accounts/{account_id}", &remove_account);
  // The provider is fixed in the path, so a small lambda passes it on as the kind; it must be
  // "google" or "github", as stored with the claim.
  routes.add("POST", "/admin/adapters/{tenant}/google/oauth/claim",
             [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { confirm_handback(req, res, ctx, "google"); });
  routes.add("POST", "/admin/adapters/{tenant}/github/oauth/finish",
             [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { confirm_handback(req, res, ctx, "github"); });
  routes.add("PUT", "/admin/adapters/{tenant}/{source}/credential", &put_credential);
  // Status has its own route for github alone, though put_credential also accepts hubspot and
  // answers with the same form.
  routes.add("GET", "/admin/adapters/{tenant}/github/credential/status", &github_credential_status);
  routes.add("DELETE", "/admin/adapters/{tenant}/{source}/connection", &disconnect_source);
  routes.add("GET", "/admin/webhook-secrets/{tenant}", &list_webhook_secrets);
  routes.add("PUT", "/admin/webhook-secrets/{tenant}/{source}", &put_webhook_secret);
  routes.add("DELETE", "/admin/webhook-secrets/{tenant}/{source}", &delete_webhook_secret);
  routes.add("GET", "/admin/connector-oauth-apps/{scope}", &list_apps);
  routes.add("PUT", "/admin/connector-oauth-apps/{scope}/{provider}", &put_app);
  routes.add("DELETE", "/admin/connector-oauth-apps/{scope}/{provider}", &delete_app);
  routes.add("POST", "/admin/connector-requests/{tenant}", &submit_request);
  routes.add("GET", "/media-gen/v1/backends", &backends);
  routes.add("GET", "/tenants/me/connect-capabilities", &capabilities);
}

}  // namespace velmoria::standin
