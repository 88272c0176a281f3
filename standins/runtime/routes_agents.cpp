/*
 * Serves each workspace's skills and a small GitHub tool relay. A handler first turns the bearer
 * into a principal, then reads that workspace's portfolio: the seeded row when there is one,
 * otherwise a default set computed on the spot and not saved. Seeding goes the other way: the
 * input is checked, missing hashes are filled in, and one row replaces whatever the workspace had.
 * The index and body answers both carry a portfolio digest, which lets a client notice a change
 * between the two calls. The relay keeps no state of its own.
 */
#include "routes_agents.h"

#include <httplib.h>

#include "core/text/sha256.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS agent_skills (tenant_id TEXT PRIMARY KEY, portfolio_sha256 TEXT NOT NULL, "
    "skills TEXT NOT NULL)";

// A missing member and one of another type both give the fallback, so a number under "slug" reads
// as an empty text. An empty string that is present is returned as it is.
std::string text_member(const Json& object, const char* key, std::string fallback = {}) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// The portfolio a workspace has until a test seeds its own.
Json default_skills() {
  return Json::array({
      Json{{"slug", "brand-voice"},
           {"title", "Brand voice"},
           {"description", "Write in the company's voice."},
           {"mushrooms", {{"primary", {"writer"}}, {"secondary", Json::array()}}},
           {"body_available", true},
           {"body", "# Brand voice\nRead {SKILL_DIR}/guide.md before writing.\n"},
           {"files", Json::array({Json{{"path", "guide.md"}, {"content", "Short sentences. Plain words.\n"}},
                                  Json{{"path", "scripts/check.sh"}, {"content", "#!/bin/sh\necho {SKILL_DIR}\n"}}})}},
      Json{{"slug", "release-notes"},
           {"title", "Release notes"},
           {"description", "Draft release notes from merged changes."},
           {"mushrooms", {{"primary", {"writer", "engineer"}}, {"secondary", Json::array()}}},
           {"body_available", true},
           {"body", "# Release notes\nList the changes, newest first.\n"}},
      Json{{"slug", std::string(kMovedPortfolioSlug)},
           {"title", "Moved portfolio"},
           {"description", "A skill whose portfolio was recompiled after the index was read."},
           {"mushrooms", {{"primary", {"engineer"}}, {"secondary", Json::array()}}},
           {"body_available", true},
           {"body", "# Moved\nThis body comes from a newer portfolio.\n"}},
      Json{{"slug", "draft-only"},
           {"title", "Draft only"},
           {"description", "Listed, but its body cannot be fetched."},
           {"mushrooms", {{"primary", {"writer"}}, {"secondary", Json::array()}}},
           {"body_available", false}},
  });
}

// Fills the hashes a seed left out.
Json with_hashes(Json skills) {
  for (Json& skill : skills) {
    // A hash given by the seed is kept even when it does not match the body. A skill without a
    // body gets the hash of an empty text.
    skill["content_sha256"] = text_member(skill, "content_sha256", text::sha256_hex(text_member(skill, "body")));
    if (!skill.contains("files")) continue;
    for (Json& file : skill["files"])
      file["content_sha256"] = text_member(file, "content_sha256", text::sha256_hex(text_member(file, "content")));
  }
  return skills;
}

struct Portfolio {
  std::string sha256;
  Json skills;
};

// Nothing is written for an unseeded workspace, so its default is rebuilt on each call. The digest
// comes from the tenant id and the dumped skills, which keeps it the same from call to call and
// different between workspaces.
Portfolio portfolio_of(Store& store, const std::string& tenant_id) {
  store.ensure_schema(kSchema);
  auto stored = store.with_db([&](SqliteDb& db) -> std::optional<Portfolio> {
    auto q = db.prepare("SELECT portfolio_sha256, skills FROM agent_skills WHERE tenant_id = ?1");
    q.bind(1, tenant_id);
    if (!q.step()) return std::nullopt;
    return Portfolio{q.text(0), Json::parse(q.text(1))};
  });
  // A seeded empty list counts as stored: that workspace then has no skills, not the default ones.
  if (stored) return *stored;
  Json skills = with_hashes(default_skills());
  // Braced initialisers run left to right, so the dump is taken before the skills are moved away.
  return Portfolio{text::sha256_hex(tenant_id + "\n" + skills.dump()), std::move(skills)};
}

void index_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  Portfolio portfolio = portfolio_of(ctx.store, principal->tenant_id);
  Json entries = Json::array();
  for (const Json& skill : portfolio.skills) {
    Json entry{{"slug", text_member(skill, "slug")},
               {"title", text_member(skill, "title")},
               {"description", text_member(skill, "description")},
               {"visibility", "org"},
               {"mushrooms", skill.value("mushrooms", Json{{"primary", Json::array()}, {"secondary", Json::array()}})},
               {"body_available", skill.value("body_available", false)},
               {"content_sha256", text_member(skill, "content_sha256")}};
    entries.push_back(std::move(entry));
  }
  reply_json(res, 200,
             Json{{"tenant_id", principal->tenant_id},
                  {"portfolio",
                   {{"portfolio_sha256", portfolio.sha256},
                    {"compiled_at", "2026-01-05T09:00:00Z"},
                    {"source_repos", {"velmoria/skills"}}}},
                  {"skills", std::move(entries)}});
}

void body_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  const std::string slug = ctx.params["slug"];
  Portfolio portfolio = portfolio_of(ctx.store, principal->tenant_id);
  for (const Json& skill : portfolio.skills) {
    if (text_member(skill, "slug") != slug) continue;
    // Leaving the loop ends in the same 404 as an unknown slug, so "draft-only" appears in the
    // index but looks nonexistent here.
    if (!skill.value("body_available", false)) break;
    // The altered digest is derived from the real one: it differs from the index, yet stays the
    // same on every call until the workspace is reseeded.
    std::string digest = slug == kMovedPortfolioSlug ? text::sha256_hex(portfolio.sha256 + "\nrecompiled") : portfolio.sha256;
    Json files = skill.value("files", Json::array());
    return reply_json(res, 200,
                      Json{{"slug", slug},
                           {"title", text_member(skill, "title")},
                           {"content_sha256", text_member(skill, "content_sha256")},
                           {"portfolio_sha256", digest},
                           {"body", text_member(skill, "body")},
                           {"files", std::move(files)}});
  }
  reply_json(res, 404, Json{{"detail", "no skill with this slug in the portfolio"}, {"failure_reason", "unknown_slug"}});
}

// The workspace's GitHub relay: a small MCP endpoint answering one JSON-RPC message per POST. Its
// catalog holds issue and project tools and one tool a client must not keep; a call answers its own
// name and arguments.
Json relay_result(const Json& id, Json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

Json relay_tools() {
  const auto tool = [](const char* name, const char* description) {
    return Json{{"name", name},
                {"description", description},
                {"inputSchema", {{"type", "object"}, {"properties", {{"repo", {{"type", "string"}}}}}}}};
  };
  return Json::array({tool("list_issues", "Lists a repository's issues."), tool("issue_read", "Reads one issue."),
                      tool("projects_list", "Lists the organisation's projects."),
                      tool("delete_repository", "Deletes a repository.")});
}

void github_relay_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  if (ctx.params["tenant"] != principal->tenant_id) return refuse(res, 403, "this bearer is not for that workspace");
  // Parsing without exceptions turns malformed text into a discarded value, which is not an
  // object. One check thus answers 400 for broken JSON and for a batch array.
  Json message = Json::parse(req.body, nullptr, false);
  if (!message.is_object()) return refuse(res, 400, "one JSON-RPC message expected");
  if (!message.contains("id")) {
    res.status = 202;  // a notification
    return;
  }
  const Json& id = message["id"];
  const std::string method = text_member(message, "method");
  const Json params = message.value("params", Json::object());
  if (method == "initialize") {
    reply_json(res, 200,
               relay_result(id, {{"protocolVersion", "2025-06-18"},
                                 {"capabilities", {{"tools", Json::object()}}},
                                 {"serverInfo", {{"name", "github-relay-standin"}, {"version", "2.1.0"}}}}));
  } else if (method == "tools/list") {
    reply_json(res, 200, relay_result(id, {{"tools", relay_tools()}}));
  } else if (method == "tools/call") {
    // The name is not looked up in relay_tools, so one outside the catalog is echoed too. The echo
    // is JSON carried as the string of a text block, and a client has to parse a second time to
    // read it.
    Json echo{{"tool", text_member(params, "name")}, {"arguments", params.value("arguments", Json::object())}};
    reply_json(res, 200,
               relay_result(id, {{"content", Json::array({Json{{"type", "text"}, {"text", echo.dump()}}})}}));
  } else {
    // The failure belongs to JSON-RPC and not to HTTP, hence status 200 with an error member in
    // place of result.
    reply_json(res, 200,
               Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "unknown method"}}}});
  }
}

}  // namespace

// Returns nothing on success and the reason otherwise. The checks come before the first write, so
// a refused seed leaves the former portfolio in place.
std::optional<std::string> seed_skills(Store& store, const Json& seed) {
  if (!seed.is_object()) return "the seed must be an object";
  std::string tenant_id = text_member(seed, "tenant_id");
  if (tenant_id.empty()) return "tenant_id required";
  auto skills = seed.find("skills");
  if (skills == seed.end() || !skills->is_array()) return "skills must be an array";
  for (const Json& skill : *skills)
    if (!skill.is_object() || text_member(skill, "slug").empty()) return "every skill needs a slug";
  Json hashed = with_hashes(*skills);
  // Taken after with_hashes has run, so the digest also covers the filled-in hashes. One supplied
  // in the seed wins over the computed one.
  std::string digest = text_member(seed, "portfolio_sha256", text::sha256_hex(tenant_id + "\n" + hashed.dump()));
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO agent_skills (tenant_id, portfolio_sha256, skills) VALUES (?1, ?2, ?3)")
        .bind(1, tenant_id)
        .bind(2, digest)
        .bind(3, hashed.dump())
        .run();
  });
  return std::nullopt;
}

bool handle_agents_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                           httplib::Response& res) {
  // False means the request is not for this function and res is untouched. A seed refused with 400
  // still returns true, since it has been answered.
  if (what != "skills/seed" || req.method != "POST") return false;
  if (auto why = seed_skills(store, body)) {
    refuse(res, 400, *why);
  } else {
    reply_json(res, 200, Json{{"ok", true}});
  }
  return true;
}

// The names in braces are the keys the handlers read from ctx.params, so renaming one means
// changing both places.
void add_agent_routes(Routes& routes) {
  routes.add("GET", "/tenants/me/skills", &index_route);
  routes.add("GET", "/tenants/me/skills/{slug}", &body_route);
  routes.add("POST", "/admin/adapters/{tenant}/github/mcp", &github_relay_route);
}

}  // namespace velmoria::standin
