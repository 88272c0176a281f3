// The routes of the scope bridge and the tenant reads:
//   POST /auth/sign-in/workos            {"workos_access_token", "tenant_id"?}: a scope bearer for the token's
//                                        organisation (the named workspace, else its first one)
//   POST /auth/memberships               {"workos_access_token", "include_joinable"?}: the identity's workspaces
//   POST /tokens/renew                   {"ttl_seconds"}: a new bearer for the calling bearer's scope
//   GET  /admin/retrieval/stats/{tenant} retrieval statistics, for an admin of the workspace
//   GET  /admin/scope-summary/{tenant}   the batched summary, legs withheld by authority
// GET /tenants/me is served with the audit routes; its facts come from tenant_facts_fields().
// The identity token's claims are read, not verified: the identity stand-in signs them and the
// application checks them; a token past its "exp" is refused here.
#include "routes_tenants.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>

#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "routes_team.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// The development provisioning key's private half (Ed25519 seed). It exists only here; the
// application ships the public half in its tenant definitions.
constexpr std::string_view kProvisioningSeedBase64 = "zwUelM0LkgqjUsqAPTyiNnomlg7OxYeEI+eB8YEAHcY=";

// scope_bearers adds a role and an expiry to a token that also has a row in bearers. A
// membership_access row is optional, and a seat without one counts as having a signed binding, the
// same as the column default. tenant_facts.fields holds one JSON object as text.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS scope_bearers (token TEXT PRIMARY KEY, role TEXT NOT NULL, exp INTEGER NOT NULL);
  CREATE TABLE IF NOT EXISTS membership_access (
    user_id TEXT NOT NULL, tenant_id TEXT NOT NULL, personal_access_mode TEXT, personal_account_email TEXT,
    signed_binding INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (user_id, tenant_id));
  CREATE TABLE IF NOT EXISTS invitations (
    user_id TEXT NOT NULL, tenant_id TEXT NOT NULL, org_id TEXT NOT NULL, via TEXT NOT NULL,
    seat_available INTEGER NOT NULL, PRIMARY KEY (user_id, tenant_id));
  CREATE TABLE IF NOT EXISTS tenant_facts (tenant_id TEXT PRIMARY KEY, fields TEXT NOT NULL);
)sql";

// The first-party workspaces of the development tenant definitions, and the seeded member's
// memberships in them.
struct FirstParty {
  const char* tenant_id;
  const char* org_id;
  const char* label;
};
// The first entry doubles as the seeding mark: prepare() looks for its tenant only, so an entry
// added after it does not reach a store that was seeded before.
constexpr FirstParty kFirstParty[] = {
    {"velmoria-internal", "org_01PXH3RKBGPPY4JKSHH2KG7QDY", "Velmoria"},
    {"norv", "org_01ZPTPG73X0KSXMF7MGEH7GSVZ", "Norv"},
};

// Whole seconds since the Unix epoch, the unit of the "exp" claims and of scope_bearers.exp, so
// these compare directly.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Called at the start of the routes and helpers that use these tables, so it has to be repeatable.
// The check and the seeding are separate with_db() calls, and INSERT OR IGNORE makes running the
// seeding twice harmless.
void prepare(Store& store) {
  store.ensure_schema(kSchema);
  bool seeded = store.with_db([](SqliteDb& db) {
    auto q = db.prepare("SELECT 1 FROM tenants WHERE tenant_id = ?1");
    q.bind(1, kFirstParty[0].tenant_id);
    return q.step();
  });
  // Once the first workspace exists nothing is seeded again, so a later change to the seeded
  // member's seats is not undone by the next request.
  if (seeded) return;
  const Seed& seed = store.seed();
  store.with_db([&](SqliteDb& db) {
    for (const auto& fp : kFirstParty) {
      db.prepare("INSERT OR IGNORE INTO organisations (org_id, name) VALUES (?1, ?2)").bind(1, fp.org_id).bind(2, fp.label).run();
      db.prepare("INSERT OR IGNORE INTO tenants (tenant_id, org_id, label, kind, status) VALUES (?1, ?2, ?3, 'team', 'active')")
          .bind(1, fp.tenant_id).bind(2, fp.org_id).bind(3, fp.label).run();
      db.prepare("INSERT OR IGNORE INTO memberships (user_id, tenant_id, role, status) VALUES (?1, ?2, 'member', 'active')")
          .bind(1, seed.user_id).bind(2, fp.tenant_id).run();
    }
  });
}

// JWT segments carry no padding, so tokens must be built with this form.
std::string b64url(std::string_view bytes) { return text::base64url_encode(bytes, text::Base64Padding::without); }

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

// The claims of a JWT-shaped token, unverified; none when it is not one.
std::optional<Json> jwt_claims(std::string_view token) {
  // Exactly two dots are required. For "a.b.c" first is 1 and second is 3, which makes the payload
  // "b"; "a.b" and "a.b.c.d" both give none. With no dot at all, second takes over npos, because
  // searching from npos + 1 would wrap round to the start.
  auto first = token.find('.');
  auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  // Only the middle segment is decoded; the header and the signature segment are not looked at.
  auto payload = text::base64url_decode(token.substr(first + 1, second - first - 1), text::Base64Mode::lenient);
  if (!payload) return std::nullopt;
  auto claims = parse_json(*payload);
  // A payload such as a bare number or an array is valid JSON but has no claims, and callers look
  // claims up by key.
  if (!claims || !claims->is_object()) return std::nullopt;
  return std::move(*claims);
}

// An absent claim, one of another type and an empty text all come back as nothing, so callers have
// a single case to handle. An empty "org_id" thus reads as no organisation.
std::optional<std::string> claim_text(const Json& claims, const char* key) {
  auto it = claims.find(key);
  if (it == claims.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// user_id is never empty when identity_of() returns one. email stays empty when no members row
// matches the user.
struct Identity {
  std::string user_id;
  std::optional<std::string> org_id;
  std::string email;
};

// The identity behind a request's "workos_access_token"; writes the refusal when there is none.
std::optional<Identity> identity_of(const httplib::Request& req, httplib::Response& res, Store& store, Json& body) {
  auto parsed = object_body_or_refuse(req, res, 422, "body must be a JSON object");
  if (!parsed) return std::nullopt;
  // The parsed body is handed out through the parameter so that sign_in() and memberships() can
  // read their other members without parsing again. It is left as it was when parsing is refused.
  body = std::move(*parsed);
  auto token = body.find("workos_access_token");
  if (token == body.end() || !token->is_string()) {
    refuse(res, 422, "workos_access_token is required");
    return std::nullopt;
  }
  auto claims = live_identity_claims(token->get_ref<const std::string&>(), res);
  if (!claims) return std::nullopt;
  // "sub" can be dereferenced without a test because live_identity_claims() has refused any token
  // that lacks it. "org_id" stays optional here; sign_in() insists on it and memberships() does
  // not.
  Identity id{*claim_text(*claims, "sub"), claim_text(*claims, "org_id"), {}};
  // An identity without a members row is not refused; it merely has no e-mail.
  store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT email FROM members WHERE user_id = ?1");
    q.bind(1, id.user_id);
    if (q.step()) id.email = q.text(0);
  });
  return id;
}

// No exp means the bearer has no row in scope_bearers, and scope_principal() then applies no
// expiry.
struct BearerFacts {
  std::string role;
  std::optional<std::int64_t> exp;
};

// A scope_bearers row wins over the membership, so a minted bearer keeps the role it was minted
// with even when the seat's role changes later. For other bearers the role is read from the seat
// at each request.
BearerFacts bearer_facts(Store& store, const Principal& principal) {
  return store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT role, exp FROM scope_bearers WHERE token = ?1");
    q.bind(1, principal.token);
    if (q.step()) return BearerFacts{q.text(0), q.integer(1)};
    // "member" is the lowest common ground: it applies to a bearer with no user and to a user with
    // no active seat. An admin whose seat is revoked therefore drops to "member" on this path.
    BearerFacts facts{"member", std::nullopt};
    if (principal.user_id) {
      auto m = db.prepare("SELECT role FROM memberships WHERE user_id = ?1 AND tenant_id = ?2 AND status = 'active'");
      m.bind(1, *principal.user_id).bind(2, principal.tenant_id);
      if (m.step()) facts.role = m.text(0);
    }
    return facts;
  });
}

// authenticate() plus the bearer's own expiry.
std::optional<std::pair<Principal, BearerFacts>> scope_principal(const httplib::Request& req, httplib::Response& res,
                                                                 Store& store) {
  // Must come first, since bearer_facts() queries scope_bearers and that table may not exist yet.
  prepare(store);
  auto principal = authenticate(req, res, store);
  if (!principal) return std::nullopt;
  auto facts = bearer_facts(store, *principal);
  // The expiry second itself is already too late: with exp 1000, a request at 999 passes and one
  // at 1000 is refused.
  if (facts.exp && *facts.exp <= now_seconds()) {
    refuse(res, 401, "invalid token=*** has expired");
    return std::nullopt;
  }
  return std::make_pair(std::move(*principal), std::move(facts));
}

// facts is expected to be the result of tenant_facts_fields(). A personal workspace gets null
// counts whatever facts holds, so no volume shows through the statistics.
Json stats_of(const TenantRecord& tenant, const Json& facts) {
  if (tenant.kind == "personal")
    return Json{{"tenant_id", tenant.tenant_id}, {"indexed", true}, {"chunks", nullptr}, {"files", nullptr},
                {"scope", "personal"}, {"personal_isolated", true}};
  // "files" is not among the defaults of tenant_facts_fields(), so it reads 0 until
  // set_tenant_facts() stores one.
  return Json{{"tenant_id", tenant.tenant_id},
              {"indexed", true},
              {"chunks", facts.value("chunk_count", Json(0))},
              {"files", facts.value("files", Json(0))},
              {"scope", "company"},
              {"personal_isolated", false},
              {"vector_store_path", "/var/lib/runtime/" + tenant.tenant_id}};
}

Json recent_activity(Store& store, const std::string& tenant_id, std::int64_t limit) {
  Json records = Json::array();
  store.with_db([&](SqliteDb& db) {
    // audit_records is not part of kSchema. Preparing the query below against a missing table
    // would fail, so its absence is answered with an empty list.
    auto exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit_records'");
    if (!exists.step()) return;
    // The inner query picks the newest rows and the outer one turns them back to oldest first.
    // With rows 1 to 5 and a limit of 2, the inner query yields 5, 4 and the answer lists 4, 5.
    // rowid needs the alias r because * does not carry it out of the subquery.
    auto q = db.prepare(
        "SELECT ts, operation, target_path, status FROM (SELECT rowid AS r, * FROM audit_records WHERE tenant_id = ?1 "
        "ORDER BY rowid DESC LIMIT ?2) ORDER BY r ASC");
    q.bind(1, tenant_id).bind(2, limit);
    while (q.step())
      records.push_back({{"ts", q.text(0)}, {"operation", q.text(1)}, {"target_path", q.text(2)}, {"status", q.text(3)}});
  });
  return Json{{"tenant_id", tenant_id}, {"records", records}};
}

// ---- the routes -------------------------------------------------------------------------------------

void sign_in(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  prepare(ctx.store);
  Json body;
  auto identity = identity_of(req, res, ctx.store, body);
  if (!identity) return;
  if (!identity->org_id) return refuse(res, 403, "token has no organization");
  struct Workspace {
    std::string tenant_id, label, role, status;
  };
  // A named workspace of the organisation, else its first one the identity has a seat in.
  const Json wanted = body.value("tenant_id", Json());
  // An explicit null is treated like an absent tenant_id: the choice is left to the query.
  if (!wanted.is_null() && !wanted.is_string()) return refuse(res, 422, "tenant_id must be a string");
  auto workspace = ctx.store.with_db([&](SqliteDb& db) -> std::optional<Workspace> {
    // The seat's status is selected rather than filtered on, so a revoked seat can be told apart
    // from having none. Binding null as ?3 switches the name condition off, which lets one query
    // serve both the named and the unnamed case. Personal workspaces are never chosen here.
    auto q = db.prepare(
        "SELECT t.tenant_id, t.label, m.role, m.status FROM tenants t JOIN memberships m ON m.tenant_id = t.tenant_id "
        "WHERE t.org_id = ?1 AND t.kind = 'team' AND m.user_id = ?2 AND (?3 IS NULL OR t.tenant_id = ?3) "
        "ORDER BY t.rowid LIMIT 1");
    q.bind(1, *identity->org_id).bind(2, identity->user_id).bind_optional(3, wanted.is_string() ? std::optional(wanted.get<std::string>()) : std::nullopt);
    if (!q.step()) return std::nullopt;
    return Workspace{q.text(0), q.text(1), q.text(2), q.text(3)};
  });
  if (!workspace) return refuse(res, 403, "not a member of any workspace of this organization");
  if (workspace->status != "active") return refuse(res, 403, "team membership revoked");
  auto tenant = ctx.store.tenant(workspace->tenant_id);
  // An active seat is not enough; the workspace itself must be active too. One the store does not
  // return is reported as "deleted".
  if (!tenant || tenant->status != "active") return refuse(res, 401, "tenant status is " + (tenant ? tenant->status : "deleted"));
  // Seven days in seconds: 7 * 86400 = 604800. It equals the longest lifetime renew() grants.
  constexpr std::int64_t kLifetime = 604800;
  auto token = mint_scope_bearer(ctx.store, workspace->tenant_id, identity->user_id, workspace->role, kLifetime);
  // Reached only after every refusal above has been passed, so a failed sign-in does not count as
  // an exchange.
  record_sign_in_exchange(ctx.store, workspace->tenant_id);
  reply_json(res, 200,
             Json{{"tenant_id", workspace->tenant_id},
                  {"user_id", identity->user_id},
                  {"role", workspace->role},
                  {"status", tenant->status},
                  {"token", token},
                  {"expires_in", kLifetime},
                  {"workspace_display_name", workspace->label}});
}

void memberships(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  prepare(ctx.store);
  Json body;
  auto identity = identity_of(req, res, ctx.store, body);
  if (!identity) return;
  Json list = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // Seats of every status and kind are listed, each with its status, and no organisation is
    // needed in the token. The LEFT JOIN keeps seats without a membership_access row, and COALESCE
    // gives those a signed binding.
    auto q = db.prepare(
        "SELECT m.tenant_id, t.org_id, m.role, m.status, t.kind, t.label, a.personal_access_mode, "
        "a.personal_account_email, COALESCE(a.signed_binding, 1) FROM memberships m JOIN tenants t ON t.tenant_id = m.tenant_id "
        "LEFT JOIN membership_access a ON a.user_id = m.user_id AND a.tenant_id = m.tenant_id "
        "WHERE m.user_id = ?1 ORDER BY m.rowid");
    q.bind(1, identity->user_id);
    while (q.step()) {
      Json entry{{"tenant_id", q.text(0)}, {"role", q.text(2)}, {"status", q.text(3)}, {"kind", q.text(4)},
                 {"workspace_display_name", q.text(5)}};
      auto org = q.optional_text(1);
      // A personal workspace is listed without organisation or signature even if its row names an
      // organisation.
      if (org && q.text(4) != "personal") {
        entry["workos_org_id"] = *org;
        // With signed_binding 0 the organisation id is still sent but key_id and binding_sig are
        // left out, which gives the application an unsigned membership to deal with.
        if (q.integer(8) != 0) {
          auto binding = sign_org_binding(q.text(0), *org);
          entry["key_id"] = binding.key_id;
          entry["binding_sig"] = binding.signature;
        }
      }
      // These two keys are omitted, not sent as null, when no value is stored.
      if (auto mode = q.optional_text(6)) entry["personal_access_mode"] = *mode;
      if (auto email = q.optional_text(7)) entry["personal_account_email"] = *email;
      list.push_back(std::move(entry));
    }
  });
  Json answer{{"memberships", list}};
  // Without the flag both "joinable" and "joinable_check" are missing from the answer. With it, a
  // user without invitations gets an empty array and "ok".
  if (body.value("include_joinable", false) == true) {
    Json joinable = Json::array();
    ctx.store.with_db([&](SqliteDb& db) {
      auto q = db.prepare("SELECT tenant_id, org_id, via, seat_available FROM invitations WHERE user_id = ?1 ORDER BY rowid");
      q.bind(1, identity->user_id);
      while (q.step()) {
        // Every invitation is signed; the signed_binding switch applies to existing seats only.
        // The organisation comes from the invitation's own row, not from the tenant's.
        auto binding = sign_org_binding(q.text(0), q.text(1));
        joinable.push_back({{"tenant_id", q.text(0)}, {"workos_org_id", q.text(1)}, {"key_id", binding.key_id},
                            {"binding_sig", binding.signature}, {"via", q.text(2)}, {"seat_available", q.integer(3) != 0}});
      }
    });
    answer["joinable"] = std::move(joinable);
    answer["joinable_check"] = "ok";
  }
  reply_json(res, 200, answer);
}

void renew(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // The caller's bearer must still be live, so an expired one cannot be renewed.
  auto caller = scope_principal(req, res, ctx.store);
  if (!caller) return;
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) return refuse(res, 422, "body must be a JSON object");
  auto ttl = body->find("ttl_seconds");
  // Both ends are allowed. The unsigned test comes before the conversions, so -60 is refused as a
  // type and never read as a huge unsigned number.
  if (ttl == body->end() || !ttl->is_number_unsigned() || ttl->get<std::uint64_t>() < 60 || ttl->get<std::uint64_t>() > 604800)
    return refuse(res, 422, "ttl_seconds must be 60 to 604800");
  const auto& [principal, facts] = *caller;
  // The new bearer takes over the caller's role as bearer_facts() found it. The calling bearer's
  // rows are left alone, so renewing does not end it. A bearer without a user is renewed with an
  // empty user_id.
  auto token = mint_scope_bearer(ctx.store, principal.tenant_id, principal.user_id.value_or(""), facts.role,
                                 static_cast<std::int64_t>(ttl->get<std::uint64_t>()));
  reply_json(res, 200, Json{{"token", token}, {"tenant_id", principal.tenant_id}, {"expires_in", ttl->get<std::uint64_t>()}});
}

void retrieval_stats(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = scope_principal(req, res, ctx.store);
  if (!caller) return;
  const std::string tenant_id = ctx.params["tenant_id"];
  auto tenant = ctx.store.tenant(tenant_id);
  // The order of the checks decides the answer: an unknown workspace gives 404 before the bearer's
  // tenant is compared, and the role matters only within the bearer's own workspace.
  if (!tenant) return refuse(res, 404, "tenant not found");
  if (caller->first.tenant_id != tenant_id) return refuse(res, 403, "tenant mismatch");
  if (caller->second.role != "admin") return refuse(res, 403, "admin access required for this tenant");
  reply_json(res, 200, stats_of(*tenant, tenant_facts_fields(ctx.store, *tenant)));
}

void scope_summary(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Lack of authority within the bearer's own workspace does not fail the request. A withheld leg
  // is sent as null and named in "redactions": a member lacks stats and recent_activity, an admin
  // of a personal workspace lacks facts, and an admin of a team workspace lacks nothing.
  auto caller = scope_principal(req, res, ctx.store);
  if (!caller) return;
  const std::string tenant_id = ctx.params["tenant_id"];
  auto tenant = ctx.store.tenant(tenant_id);
  if (!tenant) return refuse(res, 404, "tenant not found");
  if (caller->first.tenant_id != tenant_id) return refuse(res, 403, "operator or tenant-self bearer required for scope summary");
  std::int64_t limit = 50;
  if (req.has_param("activity_limit")) {
    // std::stoll throws both for text that is no number and for one too large for the type; the
    // two end in the same 422.
    try {
      limit = std::stoll(req.get_param_value("activity_limit"));
    } catch (...) {
      return refuse(res, 422, "activity_limit must be a number");
    }
  }
  // The lower bound also protects the query in recent_activity(), because SQLite reads a negative
  // LIMIT as no limit at all.
  if (limit < 1 || limit > 200) return refuse(res, 422, "activity_limit must be 1 to 200");
  Json facts = tenant_facts_fields(ctx.store, *tenant);
  const bool admin = caller->second.role == "admin";
  const bool personal = tenant->kind == "personal";
  Json redactions = Json::array();
  Json answer{{"tenant_id", tenant_id}, {"authority", admin ? "admin" : "member"}};
  if (admin) {
    answer["stats"] = stats_of(*tenant, facts);
    answer["recent_activity"] = recent_activity(ctx.store, tenant_id, limit);
  } else {
    answer["stats"] = nullptr;
    answer["recent_activity"] = nullptr;
    redactions.push_back("stats");
    redactions.push_back("recent_activity");
  }
  // Both conditions are needed: a member of a personal workspace does get its facts. The admin's
  // stats leg gives no volume away either, since stats_of() sends null counts for a personal
  // workspace.
  if (admin && personal) {
    answer["facts"] = nullptr;  // an operator never sees an isolated brain's volume
    redactions.push_back("facts");
  } else {
    // Only the listed keys go out. Others in facts, such as "tier", "purpose" or anything added
    // through set_tenant_facts(), stay behind unless named here.
    Json wire_facts = Json::object();
    for (const char* key : {"fact_count", "chunk_count", "has_personal_recovery", "personal_key_backup_confirmed",
                            "has_passkey_recovery"})
      if (facts.contains(key)) wire_facts[key] = facts[key];
    answer["facts"] = std::move(wire_facts);
  }
  // There is no default for brain_health, so it appears only after set_tenant_facts() stored one.
  // It is sent to admins and members alike.
  if (personal && facts.contains("brain_health")) answer["brain_health"] = facts["brain_health"];
  answer["redactions"] = std::move(redactions);
  reply_json(res, 200, answer);
}

}  // namespace

// Signs the pair of ids with Ed25519. The signature is deterministic, so the same pair gives the
// same result on each call. A verifier has to rebuild the message byte for byte, so its layout
// cannot change on one side alone.
OrgBinding sign_org_binding(std::string_view tenant_id, std::string_view org_id) {
  auto seed = text::base64_decode(kProvisioningSeedBase64).value();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                   seed.size()),
      &EVP_PKEY_free);
  std::string message("velmoria.org-binding.v1");
  // The zero byte ends the tag and is appended separately, because constructing a string from a
  // literal stops at the first zero.
  message.push_back('\0');
  // Each field is preceded by its length as four big-endian bytes: "norv" becomes 00 00 00 04 and
  // then its four letters. Without the lengths, the pairs "ab", "c" and "a", "bc" would produce
  // the same message.
  for (auto field : {tenant_id, org_id}) {
    auto n = static_cast<std::uint32_t>(field.size());
    for (int shift : {24, 16, 8, 0}) message.push_back(static_cast<char>((n >> shift) & 0xff));
    message.append(field);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so OpenSSL wants a null digest here and the whole message in one
  // EVP_DigestSign() call rather than in pieces.
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
  // An Ed25519 signature is 64 bytes and its public key 32. The length variables go in as the
  // buffer size and come back as the number of bytes written.
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  std::string public_key(32, '\0');
  std::size_t public_length = public_key.size();
  EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(public_key.data()), &public_length);
  // The key id is the first 16 hex digits, or 8 bytes, of the public key's SHA-256, so it follows
  // the key without being kept separately.
  return OrgBinding{text::sha256_hex(public_key).substr(0, 16), text::base64_encode(signature)};
}

// Builds a token with the shape and claims of a JWT, then records it. The third segment is 32
// random bytes and not a computed signature, so what this code knows of a bearer comes from
// looking up the whole token in the tables.
std::string mint_scope_bearer(Store& store, const std::string& tenant_id, const std::string& user_id,
                              const std::string& role, std::int64_t ttl_seconds) {
  prepare(store);
  store.ensure_tenant(tenant_id);
  // Read once so that "iat", "exp" and the stored expiry agree: at 1000 with a ttl of 60, the
  // claim and the row both say 1060.
  const std::int64_t now = now_seconds();
  Json header{{"alg", "HS256"}, {"typ", "JWT"}};
  Json claims{{"sub", user_id}, {"tenant_id", tenant_id}, {"role", role}, {"iat", now}, {"exp", now + ttl_seconds},
              {"jti", b64url(random_bytes(12))}};
  std::string token = b64url(header.dump()) + "." + b64url(claims.dump()) + "." + b64url(random_bytes(32));
  // Both rows are needed. With the bearers row alone, bearer_facts() would fall back to the seat's
  // role and the token would have no expiry here.
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO bearers (token, tenant_id, user_id) VALUES (?1, ?2, ?3)")
        .bind(1, token).bind(2, tenant_id).bind(3, user_id).run();
    db.prepare("INSERT INTO scope_bearers (token, role, exp) VALUES (?1, ?2, ?3)")
        .bind(1, token).bind(2, role).bind(3, now + ttl_seconds).run();
  });
  return token;
}

void ensure_tenant_seed(Store& store) { prepare(store); }

// An existing tenant keeps its organisation, label and kind, so those parts of the seed count only
// the first time. The seat and its access row are replaced whole: a second call without
// personal_access_mode clears the earlier value.
void add_membership(Store& store, const MembershipSeed& seed) {
  prepare(store);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR IGNORE INTO tenants (tenant_id, org_id, label, kind, status) VALUES (?1, ?2, ?3, ?4, 'active')")
        .bind(1, seed.tenant_id).bind_optional(2, seed.org_id).bind(3, seed.label.empty() ? seed.tenant_id : seed.label)
        .bind(4, seed.kind).run();
    db.prepare("INSERT OR REPLACE INTO memberships (user_id, tenant_id, role, status) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, seed.user_id).bind(2, seed.tenant_id).bind(3, seed.role).bind(4, seed.status).run();
    db.prepare("INSERT OR REPLACE INTO membership_access (user_id, tenant_id, personal_access_mode, personal_account_email, "
               "signed_binding) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, seed.user_id).bind(2, seed.tenant_id).bind_optional(3, seed.personal_access_mode)
        .bind_optional(4, seed.personal_account_email).bind(5, std::int64_t{seed.signed_binding ? 1 : 0}).run();
  });
}

// An unknown organisation is named after its id, and an unknown tenant is labelled with its own
// id, which is why ?1 appears twice; known ones keep their names. Inviting the same user to the
// same tenant again replaces the invitation and moves it to the end of the joinable list.
void add_invitation(Store& store, const std::string& user_id, const std::string& tenant_id, const std::string& org_id,
                    const std::string& via, bool seat_available) {
  prepare(store);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR IGNORE INTO organisations (org_id, name) VALUES (?1, ?2)").bind(1, org_id).bind(2, org_id).run();
    db.prepare("INSERT OR IGNORE INTO tenants (tenant_id, org_id, label, kind, status) VALUES (?1, ?2, ?1, 'team', 'active')")
        .bind(1, tenant_id).bind(2, org_id).run();
    db.prepare("INSERT OR REPLACE INTO invitations (user_id, tenant_id, org_id, via, seat_available) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, user_id).bind(2, tenant_id).bind(3, org_id).bind(4, via).bind(5, std::int64_t{seat_available ? 1 : 0}).run();
  });
}

// Merges at the top level only: stored {"a":1,"b":2} with fields {"b":3} becomes {"a":1,"b":3}. A
// nested object such as readiness_detail is replaced as a whole, and a null is stored as null
// rather than removing the key.
void set_tenant_facts(Store& store, const std::string& tenant_id, const Json& fields) {
  prepare(store);
  store.with_db([&](SqliteDb& db) {
    Json merged = Json::object();
    auto q = db.prepare("SELECT fields FROM tenant_facts WHERE tenant_id = ?1");
    q.bind(1, tenant_id);
    // A missing row, or stored text that is no JSON object, starts the merge from an empty object.
    if (q.step())
      if (auto old = parse_json(q.text(0)); old && old->is_object()) merged = std::move(*old);
    for (const auto& [key, value] : fields.items()) merged[key] = value;
    db.prepare("INSERT OR REPLACE INTO tenant_facts (tenant_id, fields) VALUES (?1, ?2)").bind(1, tenant_id).bind(2, merged.dump()).run();
  });
}

// Builds defaults from the tenant's kind and lays the stored fields over them, so a stored value
// wins over any default. The recovery flags default to false for a personal workspace and to null
// for others, where they do not apply.
Json tenant_facts_fields(Store& store, const TenantRecord& tenant) {
  prepare(store);
  const bool personal = tenant.kind == "personal";
  Json fields{{"tenant_id", tenant.tenant_id},
              {"fact_count", 0},
              {"chunk_count", 0},
              {"has_personal_recovery", personal ? Json(false) : Json(nullptr)},
              {"personal_key_backup_confirmed", personal ? Json(false) : Json(nullptr)},
              {"has_passkey_recovery", personal ? Json(false) : Json(nullptr)},
              {"readiness_detail", {{"inference_path_resolvable", true}, {"corpus_at_floor", false}}},
              {"tier", personal ? "personal-standalone" : "team"},
              {"purpose", nullptr}};
  store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT fields FROM tenant_facts WHERE tenant_id = ?1");
    q.bind(1, tenant.tenant_id);
    // Without stored facts the defaults stand as they are.
    if (!q.step()) return;
    if (auto extra = parse_json(q.text(0)); extra && extra->is_object())
      for (const auto& [key, value] : extra->items()) fields[key] = value;
  });
  return fields;
}

// The expiry is dropped from the result because scope_principal() has already enforced it.
std::optional<ScopeCaller> authenticate_scope(const httplib::Request& req, httplib::Response& res, Store& store) {
  auto caller = scope_principal(req, res, store);
  if (!caller) return std::nullopt;
  return ScopeCaller{std::move(caller->first), std::move(caller->second.role)};
}

// The name in braces must stay tenant_id, the key under which the two admin routes read
// ctx.params.
void add_tenant_routes(Routes& routes) {
  routes.add("POST", "/auth/sign-in/workos", &sign_in);
  routes.add("POST", "/auth/memberships", &memberships);
  routes.add("POST", "/tokens/renew", &renew);
  routes.add("GET", "/admin/retrieval/stats/{tenant_id}", &retrieval_stats);
  routes.add("GET", "/admin/scope-summary/{tenant_id}", &scope_summary);
}

// Unlike live_identity_claims(), this checks neither "sub" nor "exp", so an expired token still
// yields its claims.
std::optional<Json> token_claims(std::string_view token) { return jwt_claims(token); }

std::optional<Json> live_identity_claims(std::string_view token, httplib::Response& res) {
  auto claims = jwt_claims(token);
  if (!claims || !claim_text(*claims, "sub")) {
    refuse(res, 401, "invalid WorkOS access token");
    return std::nullopt;
  }
  auto exp = claims->find("exp");
  // A missing or non-integer "exp" is treated as expired, so a token cannot pass by leaving it
  // out. As with scope bearers, the expiry second itself is too late.
  if (exp == claims->end() || !exp->is_number_integer() || exp->get<std::int64_t>() <= now_seconds()) {
    refuse(res, 401, "WorkOS access token expired");
    return std::nullopt;
  }
  return claims;
}

}  // namespace velmoria::standin
