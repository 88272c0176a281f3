// GET /tenants/me/governance: the bearer's workspace's governance record, kept per workspace in
// SQLite as the exact body to answer, so tests can also store one the client must refuse.
#include "routes_router.h"

#include <httplib.h>

#include "standin.h"

namespace velmoria::standin {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS router_governance (tenant_id TEXT PRIMARY KEY, body TEXT NOT NULL)";

void governance_route(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // The client keeps its connections for reuse; closing ours lets a stopping stand-in end at once
  // instead of waiting out the idle connection.
  res.set_header("Connection", "close");
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return;
  ctx.store.ensure_schema(kSchema);
  auto body = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::string> {
    auto q = db.prepare("SELECT body FROM router_governance WHERE tenant_id = ?1");
    q.bind(1, principal->tenant_id);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  });
  if (!body) return reply_json(res, 200, default_governance(principal->tenant_id));
  res.status = 200;
  res.set_content(*body, "application/json");
}

}  // namespace

Json default_governance(const std::string& tenant_id) {
  return Json{{"tenant_id", tenant_id},
              {"routing_policy", "default"},
              {"allowed_providers",
               {"claude-max", "openai-codex", "google-gemini-cli", "anthropic-api", "openai-api", "google-gemini-api",
                "nvidia-build", "nano-banana", "ollama", "lmstudio"}},
              {"minimax_permitted", false},
              {"shared_keys_allowed", false},
              {"mcp_allowlist", nullptr}};
}

void set_governance(Store& store, const std::string& tenant_id, const Json& record) {
  set_governance_body(store, tenant_id, record.dump());
}

void set_governance_body(Store& store, const std::string& tenant_id, std::string_view body) {
  store.ensure_schema(kSchema);
  store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT OR REPLACE INTO router_governance (tenant_id, body) VALUES (?1, ?2)")
        .bind(1, tenant_id)
        .bind(2, std::string(body))
        .run();
  });
}

void add_router_routes(Routes& routes) { routes.add("GET", "/tenants/me/governance", &governance_route); }

}  // namespace velmoria::standin
