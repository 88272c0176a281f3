// The personal plane's routes as the stand-in plays them:
//   POST /auth/sign-in/workos/personal                {workos_access_token, personal_credential, expected_tenant_id?}
//   POST /auth/sign-in/workos/personal-account        {workos_access_token, personal_email, expected_tenant_id?, company_access_token?}
//   POST /tenants/{tenant}/personal/enable            X-Personal-Credential: provisions or reactivates the member's child
//   GET  /tenants/{tenant}/personal/status            whether the member has an active child
//   POST /tenants/{tenant}/personal/token             X-Personal-Credential: a bearer for the child
//   POST /tenants/{tenant}/personal/disable           X-Personal-Credential: suspends the child
//   POST /tenants/{tenant}/personal/recovery/setup    X-Personal-Credential: a new one-time recovery code
//   POST /tenants/{tenant}/personal/confirm-key-backup
//   POST /tenants/{tenant}/personal/recovery/passkey  {passkey_credential_id, wrapped_credential}; GET answers {envelope}
//   POST /tenants/{tenant}/workspaces                 Idempotency-Key: a new workspace of the caller's own
// A personal layer's credential is kept only as its SHA-256, as a sealed probe would check it;
// account-managed brains keep theirs in clear, because the runtime hands it out at every sign-in.
// Credential refusals carry the runtime's X-Velmoria-Personal-Access action header.
#include "routes_personal.h"
#include <httplib.h>

#include <chrono>

#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "routes_tenants.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// personal_brains holds one row per signed-in brain, and personal_children ties a member of a
// parent workspace to a personal child tenant. personal_recovery is keyed by tenant id alone, so a
// brain and a child keep their recovery state the same way; its columns are filled by separate
// routes, which is why code and passkey may be null. workspace_mints keeps the exact reply of a
// mint, so a repeated request can be answered from it. IF NOT EXISTS lets the schema be applied
// again at the start of requests.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS personal_brains (
    tenant_id TEXT PRIMARY KEY, user_id TEXT NOT NULL, access_mode TEXT NOT NULL, email TEXT,
    credential_sha256 TEXT NOT NULL, account_credential TEXT);
  CREATE TABLE IF NOT EXISTS personal_children (
    parent_tenant_id TEXT NOT NULL, user_id TEXT NOT NULL, child_tenant_id TEXT NOT NULL UNIQUE,
    credential_sha256 TEXT NOT NULL, status TEXT NOT NULL, PRIMARY KEY (parent_tenant_id, user_id));
  CREATE TABLE IF NOT EXISTS personal_recovery (
    tenant_id TEXT PRIMARY KEY, code_sha256 TEXT, key_backup_confirmed INTEGER NOT NULL DEFAULT 0,
    passkey_credential_id TEXT, passkey_envelope TEXT);
  CREATE TABLE IF NOT EXISTS workspace_mints (
    user_id TEXT NOT NULL, idempotency_key TEXT NOT NULL, request_sha256 TEXT NOT NULL, reply TEXT NOT NULL,
    PRIMARY KEY (user_id, idempotency_key));
)sql";

// Handed to mint_scope_bearer and also sent as expires_in in the replies that carry it, so the
// lifetime a client is told and the one requested for the bearer stay the same number.
constexpr std::int64_t kBearerLifetime = 604800;
constexpr std::string_view kAccessHeader = "X-Velmoria-Personal-Access";
constexpr std::string_view kDisclosure =
    "Store this recovery code somewhere only you can reach. Velmoria keeps no copy and cannot show it again.";

// Cuts the token to the prefix plus at most twelve further characters: "ws-" gives an id of up to
// 15, "brain-" up to 18. This relies on random_token putting the prefix at the front of what it
// returns.
std::string new_id(std::string_view prefix) { return random_token(prefix).substr(0, prefix.size() + 12); }

// Adds the action header to an ordinary 403, so a client can pick its next step from the header
// without parsing the detail text.
void refuse_with_action(httplib::Response& res, std::string_view detail, std::string_view action) {
  refuse(res, 403, detail);
  res.set_header(std::string(kAccessHeader), std::string(action));
}

// ---- identities and bearers ------------------------------------------------------------------------

std::optional<Json> request_body(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_json(req.body);
  // Arrays, strings and numbers are refused here even when they are valid JSON, because the
  // handlers look up members by key and need an object.
  if (!body || !body->is_object()) {
    refuse(res, 422, "body must be a JSON object");
    return std::nullopt;
  }
  return std::move(*body);
}

// A missing member and one of the wrong type both come back as nullopt, so callers give one
// refusal for the two. An empty string is a value and is returned, which is why callers that need
// text also test for empty.
std::optional<std::string> text_member(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The "sub" of a JWT-shaped identity token that has not expired (claims read, not verified: the
// identity stand-in signs them); the refusal is written when there is none.
std::optional<std::string> identity_user(const Json& body, httplib::Response& res) {
  auto token = text_member(body, "workos_access_token");
  if (!token) {
    refuse(res, 422, "workos_access_token is required");
    return std::nullopt;
  }
  auto claims = live_identity_claims(*token, res);
  if (!claims) return std::nullopt;
  return text_member(*claims, "sub");
}

// The calling bearer when it names the path's tenant and a user.
std::optional<Principal> tenant_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Runs before any query, so handlers that start with tenant_caller can use this file's tables
  // without creating them themselves.
  ctx.store.ensure_schema(kSchema);
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  // The path decides nothing by itself: a bearer for one tenant is refused on another tenant's
  // path. To act on a personal child, a caller therefore needs the child's own bearer, which the
  // personal/token route mints.
  if (principal->tenant_id != ctx.params["tenant_id"]) {
    refuse(res, 403, "tenant mismatch");
    return std::nullopt;
  }
  // Handlers dereference user_id without a check of their own, so this test must stay ahead of
  // them.
  if (!principal->user_id || principal->user_id->empty()) {
    refuse(res, 403, "bearer has no member");
    return std::nullopt;
  }
  return principal;
}

// The request's credential checked against a stored digest; the refusal is written on a miss.
bool credential_matches(const httplib::Request& req, httplib::Response& res, const std::string& digest) {
  // A missing header asks the client to unlock, while a header with the wrong value asks it to
  // sign in again. A header that is present but empty counts as given and goes on to the digest
  // comparison.
  if (!req.has_header("X-Personal-Credential")) {
    refuse_with_action(res, "personal_scope_requires_user_credential", "unlock");
    return false;
  }
  if (text::sha256_hex(req.get_header_value("X-Personal-Credential")) != digest) {
    refuse_with_action(res, "personal_scope_credential_mismatch", "sign_in");
    return false;
  }
  return true;
}

// Filled by position, both from the columns in brain_where and in the two sign-ins. Several
// neighbours are plain strings, so reordering them would still compile and put values in the wrong
// fields; change the SELECT list and the initialisers together.
struct Brain {
  std::string tenant_id, user_id, access_mode;
  std::optional<std::string> email;
  std::string credential_sha256;
  // Set for brains in "account" mode, whose sign-in has to return the credential itself; brains
  // sealed under a member's own credential leave it empty and keep just the digest.
  std::optional<std::string> account_credential;
};

// Takes the condition as SQL text and its values apart: values[0] is bound to ?1, values[1] to ?2,
// as SQLite counts parameters from 1. The text is joined into the statement unescaped, so it has
// to be a literal from the code, with request data passed through values. When several rows match,
// the lowest rowid is taken, so a sign-in without an expected tenant keeps landing on the same
// brain.
std::optional<Brain> brain_where(Store& store, const std::string& sql, const std::vector<std::string>& values) {
  return store.with_db([&](SqliteDb& db) -> std::optional<Brain> {
    auto q = db.prepare("SELECT tenant_id, user_id, access_mode, email, credential_sha256, account_credential "
                        "FROM personal_brains WHERE " + sql + " ORDER BY rowid LIMIT 1");
    for (std::size_t i = 0; i < values.size(); ++i) q.bind(static_cast<int>(i + 1), values[i]);
    if (!q.step()) return std::nullopt;
    return Brain{q.text(0), q.text(1), q.text(2), q.optional_text(3), q.text(4), q.optional_text(5)};
  });
}

// Writes the membership first and the brain row second, in separate steps. The insert has no
// conflict clause, so the tenant id must be new. The access mode also decides the role: an
// "account" brain makes its user a member, any other mode an owner, which matches the roles the
// two sign-ins put in their bearers.
void add_brain(Store& store, const Brain& brain) {
  add_membership(store, MembershipSeed{.user_id = brain.user_id, .tenant_id = brain.tenant_id, .kind = "personal",
                                       .role = brain.access_mode == "account" ? "member" : "owner",
                                       .label = "My Brain", .personal_access_mode = brain.access_mode,
                                       .personal_account_email = brain.email});
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO personal_brains (tenant_id, user_id, access_mode, email, credential_sha256, "
               "account_credential) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, brain.tenant_id).bind(2, brain.user_id).bind(3, brain.access_mode).bind_optional(4, brain.email)
        .bind(5, brain.credential_sha256).bind_optional(6, brain.account_credential).run();
  });
}

// Builds four groups of four characters joined by dashes, 19 in all, so the random text must have
// at least 16. The digest covers the code with its dashes, exactly as it is shown to the user. An
// existing row gets the new digest in place of the old one, so the latest code replaces the
// earlier one, while the backup flag and passkey columns are left alone.
std::string new_recovery_code(Store& store, const std::string& tenant_id) {
  std::string raw = random_token("");
  std::string code = raw.substr(0, 4) + "-" + raw.substr(4, 4) + "-" + raw.substr(8, 4) + "-" + raw.substr(12, 4);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO personal_recovery (tenant_id, code_sha256) VALUES (?1, ?2) "
               "ON CONFLICT(tenant_id) DO UPDATE SET code_sha256 = excluded.code_sha256")
        .bind(1, tenant_id).bind(2, text::sha256_hex(code)).run();
  });
  set_tenant_facts(store, tenant_id, Json{{"has_personal_recovery", true}});
  return code;
}

// ---- sign-ins ----------------------------------------------------------------------------------------

void personal_sign_in(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  ctx.store.ensure_schema(kSchema);
  auto body = request_body(req, res);
  if (!body) return;
  auto user = identity_user(*body, res);
  if (!user) return;
  auto credential = text_member(*body, "personal_credential");
  if (!credential || credential->size() < 8) return refuse(res, 422, "personal_credential must be at least 8 characters");
  auto expected = text_member(*body, "expected_tenant_id");
  // With an expected tenant the row must match that tenant, this user and the mode; without one,
  // the user's first credential brain is taken. Filtering on access_mode keeps account-managed
  // brains out of this sign-in.
  std::optional<Brain> brain =
      expected ? brain_where(ctx.store, "tenant_id = ?1 AND user_id = ?2 AND access_mode = 'credential'", {*expected, *user})
               : brain_where(ctx.store, "user_id = ?1 AND access_mode = 'credential'", {*user});
  // Has to come before provisioning: a client that names a tenant expects an existing brain, so a
  // miss is refused and no new, empty one is created in its place.
  if (expected && !brain) return refuse(res, 403, "personal_expected_tenant_mismatch");
  Json reply = Json::object();
  if (!brain) {
    // The first personal sign-in provisions the brain sealed under this credential.
    brain = Brain{new_id("brain-"), *user, "credential", std::nullopt, text::sha256_hex(*credential), std::nullopt};
    add_brain(ctx.store, *brain);
    reply["personal_recovery_code"] = new_recovery_code(ctx.store, brain->tenant_id);
    reply["personal_recovery_disclosure"] = std::string(kDisclosure);
  } else if (text::sha256_hex(*credential) != brain->credential_sha256) {
    return refuse_with_action(res, "personal_scope_credential_mismatch", "sign_in");
  }
  reply["tenant_id"] = brain->tenant_id;
  reply["user_id"] = *user;
  reply["token"] = mint_scope_bearer(ctx.store, brain->tenant_id, *user, "owner", kBearerLifetime);
  reply["role"] = "owner";
  reply["status"] = "active";
  reply["expires_in"] = kBearerLifetime;
  reply_json(res, 200, reply);
}

// Signs a user in to an account-managed brain, where the credential is generated here and returned
// at each sign-in, not supplied by the user. Without an expected tenant, brains are told apart by
// user and email, so one user can hold several, one for each address.
void personal_account_sign_in(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  ctx.store.ensure_schema(kSchema);
  auto body = request_body(req, res);
  if (!body) return;
  auto user = identity_user(*body, res);
  if (!user) return;
  auto email = text_member(*body, "personal_email");
  if (!email || email->find('@') == std::string::npos) return refuse(res, 422, "personal_email_required");
  auto expected = text_member(*body, "expected_tenant_id");
  std::optional<Brain> brain =
      expected ? brain_where(ctx.store, "tenant_id = ?1 AND user_id = ?2 AND access_mode = 'account'", {*expected, *user})
               : brain_where(ctx.store, "user_id = ?1 AND email = ?2 AND access_mode = 'account'", {*user, *email});
  if (expected && !brain) return refuse(res, 403, "personal_expected_tenant_mismatch");
  if (!brain) {
    // Encodes the token's first 32 characters as bytes, which gives 43 base64url characters
    // without padding. The digest below is taken over this encoded text, the same form the client
    // receives and later sends back in X-Personal-Credential.
    std::string credential = text::base64url_encode(random_token("").substr(0, 32), text::Base64Padding::without);
    brain = Brain{new_id("acct-"), *user, "account", *email, text::sha256_hex(credential), credential};
    add_brain(ctx.store, *brain);
  }
  reply_json(res, 200,
             Json{{"tenant_id", brain->tenant_id},
                  {"user_id", *user},
                  {"role", "member"},
                  {"status", "active"},
                  {"token", mint_scope_bearer(ctx.store, brain->tenant_id, *user, "member", kBearerLifetime)},
                  {"personal_credential", brain->account_credential.value_or("")},
                  {"personal_email", brain->email.value_or("")},
                  {"access_mode", "account"}});
}

// ---- a workspace's personal child -----------------------------------------------------------------

struct Child {
  std::string tenant_id, credential_sha256, status;
};

// The primary key on parent and user allows one row at most. A suspended child is returned too, so
// callers have to look at status themselves.
std::optional<Child> child_of(Store& store, const std::string& parent, const std::string& user) {
  return store.with_db([&](SqliteDb& db) -> std::optional<Child> {
    auto q = db.prepare("SELECT child_tenant_id, credential_sha256, status FROM personal_children "
                        "WHERE parent_tenant_id = ?1 AND user_id = ?2");
    q.bind(1, parent).bind(2, user);
    if (!q.step()) return std::nullopt;
    return Child{q.text(0), q.text(1), q.text(2)};
  });
}

void set_child_status(Store& store, const std::string& child, const std::string& status) {
  store.with_db([&](SqliteDb& db) {
    db.prepare("UPDATE personal_children SET status = ?2 WHERE child_tenant_id = ?1").bind(1, child).bind(2, status).run();
  });
}

// Three outcomes share one reply. With no row a child is created and sealed under the credential
// sent, giving provisioned true; a suspended child whose credential matches becomes active again,
// giving reactivated true; an active child with the right credential is left as it is and both
// flags are false. Repeating the call is therefore harmless and returns the same
// personal_scope_id.
void enable(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  const std::string& parent = caller->tenant_id;
  const std::string& user = *caller->user_id;
  if (!req.has_header("X-Personal-Credential"))
    return refuse_with_action(res, "personal_scope_requires_user_credential", "unlock");
  auto child = child_of(ctx.store, parent, user);
  bool provisioned = false, reactivated = false;
  if (!child) {
    // The child's id extends the parent's: parent "ws-1" gives the prefix "ws-1-p-" and up to
    // twelve more characters. The schema also holds child ids unique across parents.
    child = Child{new_id(parent + "-p-"), text::sha256_hex(req.get_header_value("X-Personal-Credential")), "active"};
    add_membership(ctx.store, MembershipSeed{.user_id = user, .tenant_id = child->tenant_id, .kind = "personal",
                                             .role = "owner", .label = "My Brain"});
    ctx.store.with_db([&](SqliteDb& db) {
      db.prepare("INSERT INTO personal_children (parent_tenant_id, user_id, child_tenant_id, credential_sha256, status) "
                 "VALUES (?1, ?2, ?3, ?4, 'active')")
          .bind(1, parent).bind(2, user).bind(3, child->tenant_id).bind(4, child->credential_sha256).run();
    });
    provisioned = true;
  } else {
    // A reactivation must present the credential from the first enable, because the stored digest
    // is compared and not replaced. The check comes before the status change, so a refused call
    // leaves a suspended child suspended.
    if (!credential_matches(req, res, child->credential_sha256)) return;
    if (child->status != "active") {
      set_child_status(ctx.store, child->tenant_id, "active");
      reactivated = true;
    }
  }
  reply_json(res, 200, Json{{"personal_scope_id", child->tenant_id}, {"provisioned", provisioned}, {"reactivated", reactivated}});
}

void status(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  auto child = child_of(ctx.store, caller->tenant_id, *caller->user_id);
  // A suspended child is reported just like one that never existed. Enable still tells the two
  // apart, since it reads the row itself.
  if (!child || child->status != "active") return reply_json(res, 200, Json{{"provisioned", false}});
  reply_json(res, 200, Json{{"provisioned", true}, {"personal_scope_id", child->tenant_id}});
}

// Exchanges the parent workspace's bearer plus the personal credential for an owner's bearer on
// the child tenant. That bearer passes tenant_caller on paths naming the child, which is how the
// recovery routes are reached for a child's layer.
void child_token(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  auto child = child_of(ctx.store, caller->tenant_id, *caller->user_id);
  if (!child || child->status != "active") return refuse(res, 404, "personal scope not provisioned");
  if (!credential_matches(req, res, child->credential_sha256)) return;
  reply_json(res, 200,
             Json{{"user_id", *caller->user_id},
                  {"personal_scope_id", child->tenant_id},
                  {"token", mint_scope_bearer(ctx.store, child->tenant_id, *caller->user_id, "owner", kBearerLifetime)},
                  {"expires_in", kBearerLifetime}});
}

void disable(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  auto child = child_of(ctx.store, caller->tenant_id, *caller->user_id);
  if (!child || child->status != "active") return refuse(res, 404, "personal scope not provisioned");
  if (!credential_matches(req, res, child->credential_sha256)) return;
  // Changes the status and keeps the row, so the child's id and digest survive for a later enable.
  // A second disable finds no active child and answers 404.
  set_child_status(ctx.store, child->tenant_id, "suspended");
  reply_json(res, 200, Json{{"personal_scope_id", child->tenant_id}, {"status", "suspended"}});
}

// ---- recovery ---------------------------------------------------------------------------------------

// The digest that seals the tenant's personal layer: a credential brain's or a child's.
std::optional<std::string> sealed_digest(Store& store, const std::string& tenant_id) {
  if (auto brain = brain_where(store, "tenant_id = ?1", {tenant_id})) return brain->credential_sha256;
  return store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT credential_sha256 FROM personal_children WHERE child_tenant_id = ?1");
    q.bind(1, tenant_id);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  });
}

// Issues a fresh code for the tenant the bearer belongs to, replacing the digest of any earlier
// one. The credential is checked before new_recovery_code runs, so a refused call leaves the
// existing code in force.
void recovery_setup(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  auto digest = sealed_digest(ctx.store, caller->tenant_id);
  if (!digest) return refuse(res, 400, "recovery_unsupported_for_non_crypto_tenant");
  if (!credential_matches(req, res, *digest)) return;
  reply_json(res, 200,
             Json{{"personal_recovery_code", new_recovery_code(ctx.store, caller->tenant_id)},
                  {"personal_recovery_disclosure", std::string(kDisclosure)}});
}

void confirm_key_backup(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  ctx.store.with_db([&](SqliteDb& db) {
    // The upsert works whether or not a recovery code or passkey came first, and touches just the
    // flag, so whatever the row already holds stays. Confirming again changes nothing.
    db.prepare("INSERT INTO personal_recovery (tenant_id, key_backup_confirmed) VALUES (?1, 1) "
               "ON CONFLICT(tenant_id) DO UPDATE SET key_backup_confirmed = 1")
        .bind(1, caller->tenant_id).run();
  });
  set_tenant_facts(ctx.store, caller->tenant_id, Json{{"personal_key_backup_confirmed", true}});
  reply_json(res, 200, Json{{"personal_key_backup_confirmed", true}});
}

void store_passkey_envelope(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  auto body = request_body(req, res);
  if (!body) return;
  auto id = text_member(*body, "passkey_credential_id");
  auto envelope = text_member(*body, "wrapped_credential");
  if (!id || id->empty() || !envelope || envelope->empty())
    return refuse(res, 422, "passkey_credential_id and wrapped_credential are required");
  // Keeps one passkey per tenant: enrolling another overwrites id and envelope together, so the
  // stored pair always comes from the same request. The envelope is stored as received and handed
  // back unchanged by the GET route.
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO personal_recovery (tenant_id, passkey_credential_id, passkey_envelope) VALUES (?1, ?2, ?3) "
               "ON CONFLICT(tenant_id) DO UPDATE SET passkey_credential_id = excluded.passkey_credential_id, "
               "passkey_envelope = excluded.passkey_envelope")
        .bind(1, caller->tenant_id).bind(2, *id).bind(3, *envelope).run();
  });
  set_tenant_facts(ctx.store, caller->tenant_id, Json{{"has_passkey_recovery", true}});
  reply_json(res, 200, Json{{"has_passkey_recovery", true}});
}

void fetch_passkey_envelope(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  // Two cases end as nullopt: no recovery row at all, and a row made by a recovery code or backup
  // confirmation whose envelope column is still null. Both answer 404.
  auto envelope = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT passkey_envelope FROM personal_recovery WHERE tenant_id = ?1");
    q.bind(1, caller->tenant_id);
    if (!q.step()) return std::nullopt;
    return q.optional_text(0);
  });
  if (!envelope) return refuse(res, 404, "passkey recovery not enrolled");
  reply_json(res, 200, Json{{"envelope", *envelope}});
}

// ---- workspace mint ---------------------------------------------------------------------------------

void mint_workspace(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = tenant_caller(req, res, ctx);
  if (!caller) return;
  const std::string key = req.get_header_value("Idempotency-Key");
  if (key.empty()) return refuse(res, 400, "Idempotency-Key header required");
  auto body = request_body(req, res);
  if (!body) return;
  auto name = text_member(*body, "name");
  if (!name || name->empty()) return refuse(res, 422, "name is required");
  // An absent purpose and an explicit null are treated alike, and the reply shows null for both.
  Json purpose = body->contains("purpose") ? (*body)["purpose"] : Json(nullptr);
  if (!purpose.is_null() && !purpose.is_string()) return refuse(res, 422, "purpose must be a string or null");
  const std::string& user = *caller->user_id;
  // Hashes the raw body, not the parsed JSON, so a retry has to resend the same bytes:
  // {"name":"A"} and {"name": "A"} count as different requests and the second gets 409 under the
  // same key.
  const std::string digest = text::sha256_hex(req.body);
  // Keys are scoped to the user and not to the workspace in the path, so one user's repeat through
  // another workspace finds the same mint, while two users may use the same key independently.
  auto earlier = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::pair<std::string, std::string>> {
    auto q = db.prepare("SELECT request_sha256, reply FROM workspace_mints WHERE user_id = ?1 AND idempotency_key = ?2");
    q.bind(1, user).bind(2, key);
    if (!q.step()) return std::nullopt;
    return std::make_pair(q.text(0), q.text(1));
  });
  if (earlier) {
    if (earlier->first != digest) return refuse(res, 409, "idempotency key reused with a different request");
    // The replay sends the stored text with the same 201, so the tenant id, created_at and token
    // are those of the first reply and no second workspace or bearer is made.
    res.status = 201;
    res.set_content(earlier->second, "application/json");
    return;
  }
  std::string tenant_id = new_id("ws-");
  add_membership(ctx.store, MembershipSeed{.user_id = user, .tenant_id = tenant_id, .kind = "team", .role = "owner",
                                           .label = *name});
  // Kept with the workspace, so GET /tenants/me tells what it is for.
  if (purpose.is_string()) set_tenant_facts(ctx.store, tenant_id, Json{{"purpose", purpose}});
  Json reply{{"tenant_id", tenant_id},
             {"name", *name},
             {"tier", "team"},
             {"purpose", purpose},
             {"status", "active"},
             {"created_at", text::rfc3339_utc(std::chrono::system_clock::now())},
             {"token", mint_scope_bearer(ctx.store, tenant_id, user, "owner", kBearerLifetime)},
             {"expires_in", kBearerLifetime}};
  // Serialised once, so that the text stored for replays and the text sent now are identical.
  std::string text = reply.dump();
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO workspace_mints (user_id, idempotency_key, request_sha256, reply) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, user).bind(2, key).bind(3, digest).bind(4, text).run();
  });
  res.status = 201;
  res.set_content(text, "application/json");
}

}  // namespace

// Gives code outside this file the same check, with the same refusals and action header, as the
// routes here use.
bool personal_credential_matches(const httplib::Request& req, httplib::Response& res, const std::string& digest) {
  return credential_matches(req, res, digest);
}

std::optional<std::string> personal_sealed_digest(Store& store, const std::string& tenant_id) {
  // A caller from elsewhere may arrive before any route here has created the tables, so the schema
  // is ensured before the lookup.
  store.ensure_schema(kSchema);
  return sealed_digest(store, tenant_id);
}

// Seals a tenant's layer under the given credential without a sign-in. A new row gets the
// "credential" mode; if the tenant already has one, its digest alone is replaced and the stored
// user and mode stay. It writes no membership, unlike add_brain.
void seal_personal_layer(Store& store, const std::string& tenant_id, const std::string& user_id,
                         const std::string& credential) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO personal_brains (tenant_id, user_id, access_mode, credential_sha256) "
               "VALUES (?1, ?2, 'credential', ?3) ON CONFLICT(tenant_id) DO UPDATE SET "
               "credential_sha256 = excluded.credential_sha256")
        .bind(1, tenant_id).bind(2, user_id).bind(3, text::sha256_hex(credential)).run();
  });
}

// The placeholder must be spelled tenant_id, since tenant_caller reads the path's tenant under
// that name. The two sign-in paths have none, because they take an identity token from the body in
// place of a bearer.
void add_personal_routes(Routes& routes) {
  routes.add("POST", "/auth/sign-in/workos/personal", &personal_sign_in);
  routes.add("POST", "/auth/sign-in/workos/personal-account", &personal_account_sign_in);
  routes.add("POST", "/tenants/{tenant_id}/personal/enable", &enable);
  routes.add("GET", "/tenants/{tenant_id}/personal/status", &status);
  routes.add("POST", "/tenants/{tenant_id}/personal/token", &child_token);
  routes.add("POST", "/tenants/{tenant_id}/personal/disable", &disable);
  routes.add("POST", "/tenants/{tenant_id}/personal/recovery/setup", &recovery_setup);
  routes.add("POST", "/tenants/{tenant_id}/personal/confirm-key-backup", &confirm_key_backup);
  routes.add("POST", "/tenants/{tenant_id}/personal/recovery/passkey", &store_passkey_envelope);
  routes.add("GET", "/tenants/{tenant_id}/personal/recovery/passkey", &fetch_passkey_envelope);
  routes.add("POST", "/tenants/{tenant_id}/workspaces", &mint_workspace);
}

}  // namespace velmoria::standin
