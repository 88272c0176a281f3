// The team administration routes of the runtime stand-in:
//   POST   /admin/tenants                                         create a Team workspace, owner seated admin
//   GET    /admin/tenants/{tenant}/members                        the roster (removed seats kept)
//   PUT    /admin/tenants/{tenant}/members/{principal}            {role, teammates}: set a seat
//   DELETE /admin/tenants/{tenant}/members/{principal}            mark a seat removed
//   PUT    /admin/tenants/{tenant}/connector-permissions/{source} a connector's policy
//   GET    /admin/tenants/{tenant}/invitations                    every invitation
//   POST   /admin/tenants/{tenant}/invitations                    {email, role, teammates}
//   POST   /admin/tenants/{tenant}/invitations/{id}/resend|revoke
//   GET|PUT /tenants/{tenant}/branding                            logos and mark, with can_manage
// The roster, invitation and connector routes answer only an active admin of the workspace (403
// otherwise). A workspace's last active admin cannot be demoted or removed; a personal workspace
// has no members; a new e-mail-keyed seat is refused once the workspace has had a sign-in exchange.
#include "routes_team.h"

#include <httplib.h>

#include <algorithm>
#include <mutex>

#include "core/text/time_text.h"
#include "routes_tenants.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// Roles and statuses live in memberships, which this schema does not create. team_seats only adds
// optional details to a membership under the same key. The nullable columns carry meaning: NULL
// teammates means no list, and NULL domains or remaining means that rule does not apply.
constexpr const char* kSchema = R"sql(
  CREATE TABLE IF NOT EXISTS team_seats (user_id TEXT NOT NULL, tenant_id TEXT NOT NULL, email TEXT, name TEXT,
    teammates TEXT, PRIMARY KEY (user_id, tenant_id));
  CREATE TABLE IF NOT EXISTS team_sign_ins (tenant_id TEXT PRIMARY KEY);
  CREATE TABLE IF NOT EXISTS team_connector_permissions (tenant_id TEXT NOT NULL, source TEXT NOT NULL,
    policy TEXT NOT NULL, PRIMARY KEY (tenant_id, source));
  CREATE TABLE IF NOT EXISTS team_invitations (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, tenant_id TEXT NOT NULL,
    email TEXT NOT NULL, role TEXT NOT NULL, teammates TEXT, state TEXT NOT NULL, created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL);
  CREATE TABLE IF NOT EXISTS team_invitation_rules (tenant_id TEXT PRIMARY KEY, domains TEXT, remaining INTEGER);
  CREATE TABLE IF NOT EXISTS team_branding (tenant_id TEXT PRIMARY KEY, logo TEXT, dark_logo TEXT, mark TEXT);
)sql";

// Every read-modify-write of these tables holds it.
std::mutex g_team_mutex;

// Has to run before any statement on the team tables. Routes that go through admin_of get it
// there; the other entry points call it themselves.
void prepare(Store& store) { store.ensure_schema(kSchema); }

// With an offset it gives a future time: invitations pass 24 * 7 = 168 hours to expire a week from
// now.
std::string now_text(std::chrono::seconds ahead = std::chrono::seconds(0)) {
  return text::rfc3339_utc(std::chrono::system_clock::now() + ahead);
}

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
// A NULL column and text that does not parse both come out as JSON null, so one bad row cannot
// fail a whole listing.
Json list_or_null(const std::optional<std::string>& stored) {
  if (!stored) return nullptr;
  auto parsed = parse_json(*stored);
  return parsed ? *parsed : Json(nullptr);
}

// Both values are the raw text from memberships; this code tests for 'active' and writes
// 'removed'.
struct Seat {
  std::string role, status;
};

// Also returns removed seats, so a caller that grants access must check the status as well as the
// role.
std::optional<Seat> seat_of(SqliteDb& db, const std::string& tenant, const std::string& user) {
  auto q = db.prepare("SELECT role, status FROM memberships WHERE user_id = ?1 AND tenant_id = ?2");
  q.bind(1, user).bind(2, tenant);
  if (!q.step()) return std::nullopt;
  return Seat{q.text(0), q.text(1)};
}

// COUNT gives one row even when nothing matches, so the step result needs no check. The last-admin
// rules depend on this number and read it under g_team_mutex.
std::int64_t active_admins(SqliteDb& db, const std::string& tenant) {
  auto q = db.prepare("SELECT COUNT(*) FROM memberships WHERE tenant_id = ?1 AND role = 'admin' AND status = 'active'");
  q.bind(1, tenant);
  q.step();
  return q.integer(0);
}

// Supplies the member_count that put_member answers; removed seats are not counted.
std::int64_t active_seats(SqliteDb& db, const std::string& tenant) {
  auto q = db.prepare("SELECT COUNT(*) FROM memberships WHERE tenant_id = ?1 AND status = 'active'");
  q.bind(1, tenant);
  q.step();
  return q.integer(0);
}

// The caller's person, when it holds an active admin seat in `tenant`; writes the refusal otherwise.
std::optional<std::string> admin_of(const httplib::Request& req, httplib::Response& res, Store& store,
                                    const std::string& tenant) {
  prepare(store);
  auto caller = authenticate_scope(req, res, store);
  if (!caller) return std::nullopt;
  const auto& user = caller->principal.user_id;
  // The seat is looked up in the workspace from the path, not the one the bearer belongs to, so an
  // admin of one workspace gains nothing in another. A caller without a user id is refused before
  // the database is read.
  const bool admin = user && store.with_db([&](SqliteDb& db) {
    auto seat = seat_of(db, tenant, *user);
    return seat && seat->role == "admin" && seat->status == "active";
  });
  if (!admin) {
    refuse(res, 403, "admin access required");
    return std::nullopt;
  }
  return *user;
}

// Nests the code as {"detail": {"error": code}}. The invitation routes use this form for their
// named outcomes, while malformed roles and teammates go through refuse.
void refuse_code(httplib::Response& res, int status, std::string_view code) {
  reply_json(res, status, Json{{"detail", {{"error", std::string(code)}}}});
}

// On nullopt the 422 has already been written, so the caller just returns.
std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  return object_body_or_refuse(req, res, 422, "body must be a JSON object");
}

// Null is accepted and means no list, but an empty array is refused. So null and ["a"] pass, while
// [] and ["a", 1] fail. seat_teammates relies on this check when it reads each element as a
// string.
bool teammates_shape(const Json& value) {
  if (value.is_null()) return true;
  if (!value.is_array() || value.empty()) return false;
  return std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

// ---- creation -------------------------------------------------------------------------------------

void create_tenant(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // This route does not go through admin_of, because the workspace in question does not exist yet,
  // so it ensures the schema itself.
  prepare(ctx.store);
  auto caller = authenticate_scope(req, res, ctx.store);
  if (!caller) return;
  auto body = object_body(req, res);
  if (!body) return;
  // All four types are checked before the conversions below, which would throw on a value that is
  // not a string.
  for (const char* key : {"name", "tenant_id", "owner_user_id", "workos_org_id"})
    if (!body->contains(key) || !(*body)[key].is_string()) return refuse(res, 422, std::string(key) + " is required");
  const std::string tenant = (*body)["tenant_id"], owner = (*body)["owner_user_id"], org = (*body)["workos_org_id"];
  const std::string name = (*body)["name"];
  // Held from the permission check to the insert, so two requests for the same tenant_id cannot
  // both find it free.
  std::lock_guard lock(g_team_mutex);
  // The creator must be an active admin of a workspace of the same organisation.
  const bool allowed = caller->principal.user_id && ctx.store.with_db([&](SqliteDb& db) {
    auto seat = seat_of(db, caller->principal.tenant_id, *caller->principal.user_id);
    return seat && seat->role == "admin" && seat->status == "active";
  });
  // The caller's own workspace must carry the organisation named in the body. One without an
  // organisation never matches, because an empty optional is unequal to any string.
  auto home = ctx.store.tenant(caller->principal.tenant_id);
  if (!allowed || !home || home->org_id != org) return refuse(res, 403, "admin access required");
  if (ctx.store.tenant(tenant)) return refuse(res, 409, "tenant_id_taken");
  // The admin seat goes to owner_user_id, who need not be the caller. The caller gets no seat here
  // unless the two are the same person.
  add_membership(ctx.store, {.user_id = owner, .tenant_id = tenant, .org_id = org, .role = "admin", .label = name});
  ctx.store.with_db([&](SqliteDb& db) {
    // A logo that is missing or not a string is stored as NULL. The mark starts as NULL too and
    // can be set later through the branding route.
    db.prepare("INSERT OR REPLACE INTO team_branding (tenant_id, logo, dark_logo, mark) VALUES (?1, ?2, ?3, NULL)")
        .bind(1, tenant)
        .bind_optional(2, body->value("logo_data_url", Json()).is_string() ? std::optional((*body)["logo_data_url"].get<std::string>()) : std::nullopt)
        .bind_optional(3, body->value("dark_logo_data_url", Json()).is_string() ? std::optional((*body)["dark_logo_data_url"].get<std::string>()) : std::nullopt)
        .run();
  });
  // The token is minted for the new workspace, not for the one the caller authenticated with.
  const std::string token = ctx.store.mint_bearer(tenant, std::string("team-admin"));
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"tenant_name", name}, {"roles", Json::array({"admin"})},
                            {"token", token}, {"ttl_seconds", 3600}, {"owner_user_id", owner}});
}

// ---- roster ---------------------------------------------------------------------------------------

void list_members(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  Json members = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // The left joins keep members that have no team_seats or members row. Where both hold an
    // e-mail or name, the one stored for this seat wins over the person's general one.
    auto q = db.prepare(
        "SELECT m.user_id, m.role, m.status, COALESCE(s.email, u.email), COALESCE(s.name, u.name), s.teammates "
        "FROM memberships m LEFT JOIN team_seats s ON s.user_id = m.user_id AND s.tenant_id = m.tenant_id "
        "LEFT JOIN members u ON u.user_id = m.user_id WHERE m.tenant_id = ?1 ORDER BY m.rowid");
    q.bind(1, tenant);
    while (q.step()) {
      Json row{{"user_id", q.text(0)}, {"role", q.text(1)}};
      // The runtime leaves the default status out.
      if (q.text(2) != "active") row["status"] = q.text(2);
      row["email"] = text_or_null(q.optional_text(3));
      row["name"] = text_or_null(q.optional_text(4));
      row["teammates"] = list_or_null(q.optional_text(5));
      members.push_back(std::move(row));
    }
  });
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"members", members}});
}

// Creates the seat if the person has none, otherwise changes its role; in both cases the teammates
// list is replaced by what the body says. The reply carries the number of active seats afterwards.
void put_member(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], principal = ctx.params["principal"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  auto body = object_body(req, res);
  if (!body) return;
  // A missing key becomes null, which fails the role check but passes as no teammates list.
  const Json role = body->value("role", Json());
  const Json teammates = body->value("teammates", Json());
  if (!role.is_string() || (role != "admin" && role != "member" && role != "viewer")) return refuse(res, 422, "invalid role");
  if (!teammates_shape(teammates)) return refuse(res, 422, "invalid teammates");
  // The admin count and the role change must happen under one lock. Otherwise two requests could
  // each see two admins, each demote one, and leave the workspace with none.
  std::lock_guard lock(g_team_mutex);
  auto workspace = ctx.store.tenant(tenant);
  if (!workspace) return refuse(res, 404, "tenant not found");
  if (workspace->kind == "personal") return refuse(res, 403, "personal_child_membership_denied");
  // The lambda returns a refusal code, or nullopt when the change went through. Every code from
  // here is answered with 403.
  std::optional<std::string> refused = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto seat = seat_of(db, tenant, principal);
    if (!seat) {
      // An '@' anywhere in the principal marks it as an e-mail key. The sign-in rule applies only
      // when the seat is new, so an existing e-mail-keyed seat can still be changed after a
      // sign-in exchange.
      const bool keyed_by_email = principal.find('@') != std::string::npos;
      auto q = db.prepare("SELECT 1 FROM team_sign_ins WHERE tenant_id = ?1");
      q.bind(1, tenant);
      if (keyed_by_email && q.step()) return "email_keyed_membership_denied";
      db.prepare("INSERT INTO memberships (user_id, tenant_id, role, status) VALUES (?1, ?2, ?3, 'active')")
          .bind(1, principal).bind(2, tenant).bind(3, role.get<std::string>()).run();
      // For such a seat the key doubles as the address. The upsert further down touches only
      // teammates, so the e-mail written here survives it.
      if (keyed_by_email)
        db.prepare("INSERT OR REPLACE INTO team_seats (user_id, tenant_id, email) VALUES (?1, ?2, ?1)")
            .bind(1, principal).bind(2, tenant).run();
    } else {
      // With one active admin, changing that seat to member is refused; with two, it passes and
      // leaves one. Setting admin again is allowed, and a removed admin is not protected because
      // it is not in the count.
      if (seat->role == "admin" && seat->status == "active" && role != "admin" && active_admins(db, tenant) <= 1)
        return "last_admin_protected";
      // Only the role is written; the seat's status stays as it was.
      db.prepare("UPDATE memberships SET role = ?3 WHERE user_id = ?1 AND tenant_id = ?2")
          .bind(1, principal).bind(2, tenant).bind(3, role.get<std::string>()).run();
    }
    // The seat may have no team_seats row yet, hence the upsert. On an existing row the e-mail and
    // name stay, and null teammates clear the stored list.
    db.prepare("INSERT INTO team_seats (user_id, tenant_id, teammates) VALUES (?1, ?2, ?3) "
               "ON CONFLICT (user_id, tenant_id) DO UPDATE SET teammates = excluded.teammates")
        .bind(1, principal).bind(2, tenant)
        .bind_optional(3, teammates.is_null() ? std::nullopt : std::optional(teammates.dump()))
        .run();
    return std::nullopt;
  });
  if (refused) return refuse(res, 403, *refused);
  // Still under the lock, so the count reflects this change and no other request's seat change in
  // between.
  reply_json(res, 200, Json{{"member_count", ctx.store.with_db([&](SqliteDb& db) { return active_seats(db, tenant); })}});
}

void delete_member(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], principal = ctx.params["principal"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  std::lock_guard lock(g_team_mutex);
  std::optional<std::pair<int, std::string>> refused = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::pair<int, std::string>> {
    // Removed seats are found too, so deleting the same member twice answers 204 both times; only
    // a person who never had a seat gets 404.
    auto seat = seat_of(db, tenant, principal);
    if (!seat) return std::pair{404, std::string("member not found")};
    // The same rule as in put_member: the count includes this seat, so a count of 1 means it is
    // the last active admin.
    if (seat->role == "admin" && seat->status == "active" && active_admins(db, tenant) <= 1)
      return std::pair{403, std::string("last_admin_protected")};
    // The seat stays listed with its departure state; the company brain keeps what it wrote.
    db.prepare("UPDATE memberships SET status = 'removed' WHERE user_id = ?1 AND tenant_id = ?2")
        .bind(1, principal).bind(2, tenant).run();
    return std::nullopt;
  });
  if (refused) return refuse(res, refused->first, refused->second);
  res.status = 204;
}

void put_connector_permission(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"], source = ctx.params["source"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  auto body = object_body(req, res);
  if (!body) return;
  // A single statement that replaces the whole policy without reading the old one, so it takes no
  // g_team_mutex.
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO team_connector_permissions (tenant_id, source, policy) VALUES (?1, ?2, ?3)")
        .bind(1, tenant).bind(2, source).bind(3, body->dump()).run();
  });
  // The policy is stored as sent. Only the reply gets the source from the path, which overrides a
  // "source" key in the body.
  Json echoed = *body;
  echoed["source"] = source;
  reply_json(res, 200, Json{{"connector_permissions", echoed}});
}

// ---- invitations ----------------------------------------------------------------------------------

Json invitation_json(const Statement& q) {
  // Reads by position, so it works only on a statement that selected kInvitationColumns, in that
  // order.
  return Json{{"id", q.text(0)},         {"email", q.text(1)},         {"role", q.text(2)},
              {"teammates", list_or_null(q.optional_text(3))},       {"state", q.text(4)},
              {"created_at", q.text(5)}, {"expires_at", q.text(6)}};
}
// Adding or moving a column here means changing the indexes in invitation_json as well.
constexpr const char* kInvitationColumns = "id, email, role, teammates, state, created_at, expires_at";

// Matching on the workspace as well as the id makes another workspace's invitation look
// nonexistent.
std::optional<Json> invitation(SqliteDb& db, const std::string& tenant, const std::string& id) {
  auto q = db.prepare(std::string("SELECT ") + kInvitationColumns + " FROM team_invitations WHERE id = ?1 AND tenant_id = ?2");
  q.bind(1, id).bind(2, tenant);
  if (!q.step()) return std::nullopt;
  return invitation_json(q);
}

void list_invitations(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  Json invitations = Json::array();
  ctx.store.with_db([&](SqliteDb& db) {
    // There is no filter on state, so accepted, revoked and expired invitations are listed beside
    // the pending ones, in the order they were made.
    auto q = db.prepare(std::string("SELECT ") + kInvitationColumns + " FROM team_invitations WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, tenant);
    while (q.step()) invitations.push_back(invitation_json(q));
  });
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"invitations", invitations}});
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which the
// bytes of non-ASCII text can be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Makes an invitation or returns the pending one for the same address. The rules run in a fixed
// order that decides which answer wins: permitted domain, existing member, pending invitation,
// then the remaining allowance.
void create_invitation(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  const std::string tenant = ctx.params["tenant"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  auto body = object_body(req, res);
  if (!body) return;
  const Json email = body->value("email", Json()), role = body->value("role", Json()), teammates = body->value("teammates", Json());
  if (!email.is_string() || email.get<std::string>().find('@') == std::string::npos) return refuse_code(res, 400, "invalid_email");
  // Unlike put_member, an invitation cannot carry the viewer role.
  if (!role.is_string() || (role != "admin" && role != "member")) return refuse(res, 422, "invalid role");
  if (!teammates_shape(teammates)) return refuse(res, 422, "invalid teammates");
  const std::string address = email.get<std::string>();
  const std::string domain = lower(address.substr(address.find('@') + 1));
  // Covers the duplicate check, the allowance and the next sequence number, all of which are read
  // first and written afterwards.
  std::lock_guard lock(g_team_mutex);
  auto workspace = ctx.store.tenant(tenant);
  // An unknown workspace gets the same answer as one without an organisation.
  if (!workspace || !workspace->org_id) return refuse_code(res, 409, "no_workos_org");
  // Carries the result out of the database lambda, so the response is written after it ends. A
  // status of 200 means reply is filled; otherwise code names the refusal.
  struct Outcome { int status = 200; std::string code; Json reply; };
  Outcome outcome = ctx.store.with_db([&](SqliteDb& db) -> Outcome {
    auto rules = db.prepare("SELECT domains, remaining FROM team_invitation_rules WHERE tenant_id = ?1");
    rules.bind(1, tenant);
    std::optional<std::int64_t> remaining;
    // No rules row means no restriction at all.
    if (rules.step()) {
      // NULL domains permit every domain, but a stored empty list permits none, since allowed then
      // stays false. Entries are compared without regard to case and must match the whole domain,
      // so example.com does not cover mail.example.com.
      if (auto domains = rules.optional_text(0)) {
        auto listed = parse_json(*domains);
        bool allowed = false;
        if (listed && listed->is_array())
          for (const auto& d : *listed) allowed = allowed || (d.is_string() && lower(d.get<std::string>()) == domain);
        if (!allowed) return {403, "domain_not_permitted", {}};
      }
      // Reading the number as optional text keeps NULL, meaning no limit, apart from 0, meaning
      // none left.
      if (auto left = rules.optional_text(1)) remaining = std::stoll(*left);
    }
    // An address can belong to a member in three ways: as the key of the seat, as the seat's
    // e-mail or as the person's. Only active seats count, so someone who was removed can be
    // invited again.
    auto seated = db.prepare(
        "SELECT 1 FROM memberships m LEFT JOIN team_seats s ON s.user_id = m.user_id AND s.tenant_id = m.tenant_id "
        "LEFT JOIN members u ON u.user_id = m.user_id WHERE m.tenant_id = ?1 AND m.status = 'active' AND "
        "(lower(m.user_id) = ?2 OR lower(s.email) = ?2 OR lower(u.email) = ?2)");
    seated.bind(1, tenant).bind(2, lower(address));
    if (seated.step()) return {409, "already_member", {}};
    auto pending = db.prepare(std::string("SELECT ") + kInvitationColumns +
                              " FROM team_invitations WHERE tenant_id = ?1 AND lower(email) = ?2 AND state = 'pending'");
    pending.bind(1, tenant).bind(2, lower(address));
    // Comes before the allowance check, so repeating a request costs nothing and works even at
    // zero. The invitation is returned as it stands; a different role or teammates list in the new
    // request is not applied.
    if (pending.step()) return {200, "", Json{{"tenant_id", tenant}, {"reused", true}, {"invitation", invitation_json(pending)}}};
    // With remaining at 1, the first new address is accepted and leaves 0, and the next one gets
    // 429.
    if (remaining && *remaining <= 0) return {429, "rate_limited", {}};
    if (remaining)
      db.prepare("UPDATE team_invitation_rules SET remaining = remaining - 1 WHERE tenant_id = ?1").bind(1, tenant).run();
    // The sequence runs across all workspaces, because the id is derived from it and must be
    // unique in the table.
    auto seq = db.prepare("SELECT COALESCE(MAX(seq), 0) + 1 FROM team_invitations");
    seq.step();
    const std::int64_t n = seq.integer(0);
    // The first invitation has n = 1, so 100000 + 1 gives the id invitation_01100001. The offset
    // keeps ids the same length up to n = 899999.
    const std::string id = "invitation_01" + std::to_string(100000 + n);
    // The address is stored as typed; lower case is used only for comparing.
    db.prepare("INSERT INTO team_invitations (id, seq, tenant_id, email, role, teammates, state, created_at, expires_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?8)")
        .bind(1, id).bind(2, n).bind(3, tenant).bind(4, address).bind(5, role.get<std::string>())
        .bind_optional(6, teammates.is_null() ? std::nullopt : std::optional(teammates.dump()))
        .bind(7, now_text()).bind(8, now_text(std::chrono::hours(24 * 7))).run();
    // Read back from the table so that the reply has the same form as a listing. The row was
    // inserted just above, so the optional holds a value.
    return {200, "", Json{{"tenant_id", tenant}, {"reused", false}, {"invitation", *invitation(db, tenant, id)}}};
  });
  if (outcome.status != 200) return refuse_code(res, outcome.status, outcome.code);
  reply_json(res, 200, outcome.reply);
}

// Serves resend and revoke, which share the lookup and the rule that only a pending invitation can
// change. Resend moves only the expiry; the id, role and creation time stay.
void change_invitation(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, bool revoke) {
  const std::string tenant = ctx.params["tenant"], id = ctx.params["id"];
  if (!admin_of(req, res, ctx.store, tenant)) return;
  std::lock_guard lock(g_team_mutex);
  struct Outcome { int status = 200; std::string code; Json invitation; };
  Outcome outcome = ctx.store.with_db([&](SqliteDb& db) -> Outcome {
    auto found = invitation(db, tenant, id);
    if (!found) return {404, "invitation_not_found", {}};
    // A second revoke gets this 409, as does a resend after the invitation was accepted, revoked
    // or expired.
    if ((*found)["state"] != "pending") return {409, "invitation_not_pending", {}};
    if (revoke)
      db.prepare("UPDATE team_invitations SET state = 'revoked' WHERE id = ?1").bind(1, id).run();
    else
      db.prepare("UPDATE team_invitations SET expires_at = ?2 WHERE id = ?1").bind(1, id).bind(2, now_text(std::chrono::hours(24 * 7))).run();
    return {200, "", *invitation(db, tenant, id)};
  });
  if (outcome.status != 200) return refuse_code(res, outcome.status, outcome.code);
  reply_json(res, 200, Json{{"tenant_id", tenant}, {"invitation", outcome.invitation}});
}

// ---- branding -------------------------------------------------------------------------------------

void branding(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // Members who are not admins may read branding, so this route cannot use admin_of and has to
  // ensure the schema itself.
  prepare(ctx.store);
  const std::string tenant = ctx.params["tenant"];
  auto caller = authenticate_scope(req, res, ctx.store);
  if (!caller) return;
  const auto& user = caller->principal.user_id;
  auto seat = user ? ctx.store.with_db([&](SqliteDb& db) { return seat_of(db, tenant, *user); }) : std::nullopt;
  // Reading is open to a bearer of this workspace, with or without a seat, and to a bearer of
  // another workspace whose person holds an active seat here.
  if (caller->principal.tenant_id != tenant && !(seat && seat->status == "active")) return refuse(res, 403, "not a member");
  // Managing always needs the seat: a bearer of this workspace whose person has none can read but
  // gets can_manage false.
  const bool can_manage = seat && seat->role == "admin" && seat->status == "active";
  if (req.method == "PUT") {
    if (!can_manage) return refuse(res, 403, "admin access required");
    auto body = object_body(req, res);
    if (!body) return;
    // A missing key, null and a value that is not a string all give nullopt, which is bound as
    // NULL and clears the column.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = body->find(key);
      return it != body->end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
    };
    std::lock_guard lock(g_team_mutex);
    ctx.store.with_db([&](SqliteDb& db) {
      // The row is made first if needed and then updated, rather than replaced, so that an
      // existing mark survives a request that only sends logos.
      db.prepare("INSERT OR IGNORE INTO team_branding (tenant_id) VALUES (?1)").bind(1, tenant).run();
      db.prepare("UPDATE team_branding SET logo = ?2, dark_logo = ?3 WHERE tenant_id = ?1")
          .bind(1, tenant).bind_optional(2, text("logo_data_url")).bind_optional(3, text("dark_logo_data_url")).run();
      // The mark changes only when its key is sent, while both logos are written on every PUT. So
      // {"logo_data_url": "x"} sets the logo, clears the dark logo and keeps the mark;
      // {"mark_data_url": null} clears all three.
      if (body->contains("mark_data_url"))
        db.prepare("UPDATE team_branding SET mark = ?2 WHERE tenant_id = ?1").bind(1, tenant).bind_optional(2, text("mark_data_url")).run();
    });
  }
  // These nulls stand when the workspace has no branding row. A PUT also ends here, so its reply
  // shows what is now stored.
  Json reply{{"tenant_id", tenant}, {"logo_data_url", nullptr}, {"dark_logo_data_url", nullptr}, {"mark_data_url", nullptr},
             {"can_manage", can_manage}};
  ctx.store.with_db([&](SqliteDb& db) {
    auto q = db.prepare("SELECT logo, dark_logo, mark FROM team_branding WHERE tenant_id = ?1");
    q.bind(1, tenant);
    if (!q.step()) return;
    reply["logo_data_url"] = text_or_null(q.optional_text(0));
    reply["dark_logo_data_url"] = text_or_null(q.optional_text(1));
    reply["mark_data_url"] = text_or_null(q.optional_text(2));
    // There is no column for a dark mark; the reply repeats the mark.
    reply["dark_mark_data_url"] = reply["mark_data_url"];
  });
  reply_json(res, 200, reply);
}

// Treats a value of the wrong type like a missing key, so the handler below needs only one check
// for each required member.
std::optional<std::string> text_member(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

}  // namespace

// Returns true once it has answered, refusals included, and false for a name it does not know. The
// comma in the returns runs the reply first and then yields true.
bool handle_team_control(std::string_view what, const Json& body, httplib::Response& res, Store& store) {
  prepare(store);
  // A control may name a first-party workspace before any route has made it.
  ensure_tenant_seed(store);
  auto tenant = text_member(body, "tenant_id");
  if (what == "team/accept") {
    auto id = text_member(body, "invitation_id");
    auto user = text_member(body, "user_id");
    if (!tenant || !id || !user) return refuse(res, 400, "tenant_id, invitation_id and user_id required"), true;
    // Held from the pending check to the state change, so one invitation cannot be accepted twice
    // or be revoked in between.
    std::lock_guard lock(g_team_mutex);
    auto found = store.with_db([&](SqliteDb& db) { return invitation(db, *tenant, *id); });
    if (!found || (*found)["state"] != "pending") return refuse(res, 409, "invitation_not_pending"), true;
    auto workspace = store.tenant(*tenant);
    if (!workspace) return refuse(res, 404, "unknown tenant"), true;
    auto org = workspace->org_id;
    // The role comes from the invitation, not from the control body.
    add_membership(store, {.user_id = *user, .tenant_id = *tenant, .org_id = org, .role = (*found)["role"].get<std::string>()});
    store.with_db([&](SqliteDb& db) {
      // Replaces the whole seat row, so details from an earlier seat of this person are dropped.
      // The invitation's e-mail is what later lets create_invitation recognise the address as a
      // member, even if the user id is not an e-mail.
      db.prepare("INSERT OR REPLACE INTO team_seats (user_id, tenant_id, email, name, teammates) VALUES (?1, ?2, ?3, ?4, ?5)")
          .bind(1, *user).bind(2, *tenant).bind(3, (*found)["email"].get<std::string>())
          .bind_optional(4, text_member(body, "name"))
          .bind_optional(5, (*found)["teammates"].is_null() ? std::nullopt : std::optional((*found)["teammates"].dump()))
          .run();
      db.prepare("UPDATE team_invitations SET state = 'accepted' WHERE id = ?1").bind(1, *id).run();
    });
    return reply_json(res, 200, Json{{"ok", true}}), true;
  }
  // A pending invitation as an admin of the workspace would have sent it, for workspaces whose
  // seeded member holds no admin seat (the first-party ones).
  if (what == "team/invite") {
    auto email = text_member(body, "email");
    // Without a role the invitation is for a member; without teammates it carries no list.
    const Json role = body.value("role", Json("member")), teammates = body.value("teammates", Json());
    if (!tenant || !email || email->find('@') == std::string::npos) return refuse(res, 400, "tenant_id and email required"), true;
    if (!role.is_string() || (role != "admin" && role != "member") || !teammates_shape(teammates))
      return refuse(res, 422, "invalid role or teammates"), true;
    if (!store.tenant(*tenant)) return refuse(res, 404, "unknown tenant"), true;
    std::lock_guard lock(g_team_mutex);
    // Skips the rules of create_invitation: no domain list, member check or allowance applies, and
    // a second call for the same address makes a second pending invitation.
    auto id = store.with_db([&](SqliteDb& db) {
      auto seq = db.prepare("SELECT COALESCE(MAX(seq), 0) + 1 FROM team_invitations");
      seq.step();
      // Uses the same sequence and id form as create_invitation, so both must take g_team_mutex to
      // avoid picking the same number.
      const std::int64_t n = seq.integer(0);
      std::string made = "invitation_01" + std::to_string(100000 + n);
      db.prepare("INSERT INTO team_invitations (id, seq, tenant_id, email, role, teammates, state, created_at, expires_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?8)")
          .bind(1, made).bind(2, n).bind(3, *tenant).bind(4, *email).bind(5, role.get<std::string>())
          .bind_optional(6, teammates.is_null() ? std::nullopt : std::optional(teammates.dump()))
          .bind(7, now_text()).bind(8, now_text(std::chrono::hours(24 * 7))).run();
      return made;
    });
    return reply_json(res, 200, Json{{"invitation_id", id}}), true;
  }
  if (what == "team/expire") {
    auto id = text_member(body, "invitation_id");
    if (!id) return refuse(res, 400, "invitation_id required"), true;
    // Expiry is a state set here; this code never compares expires_at with the clock. The previous
    // state is not checked, and an unknown id changes nothing but still answers ok.
    store.with_db([&](SqliteDb& db) { db.prepare("UPDATE team_invitations SET state = 'expired' WHERE id = ?1").bind(1, *id).run(); });
    return reply_json(res, 200, Json{{"ok", true}}), true;
  }
  if (what == "team/domains" || what == "team/limit") {
    if (!tenant) return refuse(res, 400, "tenant_id required"), true;
    store.with_db([&](SqliteDb& db) {
      // Both rules share one row, so it is made with NULLs if absent and then only the named
      // column is set. Setting a limit of 3 thus leaves the domains unrestricted or as they were.
      db.prepare("INSERT OR IGNORE INTO team_invitation_rules (tenant_id) VALUES (?1)").bind(1, *tenant).run();
      // Leaving the value out is strict, not neutral: no domains stores an empty list, which
      // permits none, and no limit stores 0, which stops new invitations.
      if (what == "team/domains")
        db.prepare("UPDATE team_invitation_rules SET domains = ?2 WHERE tenant_id = ?1").bind(1, *tenant)
            .bind(2, body.value("domains", Json::array()).dump()).run();
      else
        db.prepare("UPDATE team_invitation_rules SET remaining = ?2 WHERE tenant_id = ?1").bind(1, *tenant)
            .bind(2, body.value("limit", std::int64_t{0})).run();
    });
    return reply_json(res, 200, Json{{"ok", true}}), true;
  }
  return false;
}

// Gives nullopt when the person has no seat row, when the seat has no list and when the stored
// text is not an array, so a caller cannot tell these apart.
std::optional<std::vector<std::string>> seat_teammates(Store& store, const std::string& tenant_id,
                                                       const std::string& user_id) {
  prepare(store);
  auto stored = store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT teammates FROM team_seats WHERE user_id = ?1 AND tenant_id = ?2");
    q.bind(1, user_id).bind(2, tenant_id);
    return q.step() ? q.optional_text(0) : std::nullopt;
  });
  if (!stored) return std::nullopt;
  auto parsed = parse_json(*stored);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> names;
  // The conversion throws on an element that is not a string; the writers of this column let only
  // lists of strings through teammates_shape.
  for (const auto& name : *parsed) names.push_back(name.get<std::string>());
  return names;
}

// From this call on, put_member refuses new e-mail-keyed seats in the workspace. Repeated calls
// leave one row, and nothing here deletes it.
void record_sign_in_exchange(Store& store, const std::string& tenant_id) {
  prepare(store);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR IGNORE INTO team_sign_ins (tenant_id) VALUES (?1)").bind(1, tenant_id).run();
  });
}

// The path names in braces are the keys the handlers read from ctx.params, so renaming one here
// means changing its handler too.
void add_team_routes(Routes& routes) {
  routes.add("POST", "/admin/tenants", &create_tenant);
  routes.add("GET", "/admin/tenants/{tenant}/members", &list_members);
  routes.add("PUT", "/admin/tenants/{tenant}/members/{principal}", &put_member);
  routes.add("DELETE", "/admin/tenants/{tenant}/members/{principal}", &delete_member);
  routes.add("PUT", "/admin/tenants/{tenant}/connector-permissions/{source}", &put_connector_permission);
  routes.add("GET", "/admin/tenants/{tenant}/invitations", &list_invitations);
  routes.add("POST", "/admin/tenants/{tenant}/invitations", &create_invitation);
  // Resend and revoke differ only in the flag, which a plain function pointer could not pass
  // along, hence the small lambdas.
  routes.add("POST", "/admin/tenants/{tenant}/invitations/{id}/resend",
             [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { change_invitation(req, res, ctx, false); });
  routes.add("POST", "/admin/tenants/{tenant}/invitations/{id}/revoke",
             [](const httplib::Request& req, httplib::Response& res, RouteContext& ctx) { change_invitation(req, res, ctx, true); });
  // One handler serves both methods and branches on req.method, so a PUT answers with the same
  // body as a GET.
  routes.add("GET", "/tenants/{tenant}/branding", &branding);
  routes.add("PUT", "/tenants/{tenant}/branding", &branding);
}

}  // namespace velmoria::standin
