// Key choice for API routes: the pinned account, the call's own key, then the workspace's pool;
// and an API attempt end to end against the models stand-in.
#include "router_invoke/key_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audit/audit_store.h"
#include "router_invoke/attempt.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/providers.h"
#include "standins/models/models_standin.h"
#include "standins/runtime/routes_ai_keys.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::router_invoke {
namespace {

using runtime::RuntimeError;
using Kind = ProviderError::Kind;

// Key accounts as a table: account id → key (none: revealed as gone; "!": the reveal fails).
class FakeKeyAccounts final : public KeyAccounts {
 public:
  std::vector<std::pair<std::string, std::optional<std::string>>> accounts;
  bool pool_fails = false;
  std::vector<std::string> revealed;
  int pool_reads = 0;

  Expected<std::vector<std::string>, RuntimeError> resolve_account_pool(const std::optional<std::string>& tenant,
                                                                        std::string_view) override {
    ++pool_reads;
    if (pool_fails) return std::unexpected(RuntimeError(RuntimeError::Status{503, "busy"}));
    std::vector<std::string> ids;
    if (tenant)
      for (auto& [id, key] : accounts) ids.push_back(id);
    return ids;
  }
  Expected<std::optional<std::string>, RuntimeError> reveal_key(std::string_view, std::string_view,
                                                                std::string_view account_id) override {
    revealed.emplace_back(account_id);
    for (auto& [id, key] : accounts)
      if (id == account_id) {
        if (key == "!") return std::unexpected(RuntimeError(RuntimeError::Http{"connection reset"}));
        return key;
      }
    return std::optional<std::string>{};
  }
};

// A driver that answers by key: a key listed in `answers` gets that outcome, others succeed.
struct ScriptedDriver {
  std::map<std::string, ProviderError> answers;
  std::vector<std::string> keys_used;
  ProviderResult operator()(const ProviderRequest&, std::string_view key) {
    keys_used.emplace_back(key);
    if (auto it = answers.find(std::string(key)); it != answers.end()) return std::unexpected(it->second);
    ProviderResponse r;
    r.text = "served by " + std::string(key);
    r.model = "m";
    return r;
  }
};

struct KeyCase {
  std::string name;
  std::optional<std::string> tenant;
  std::function<void(RouterInvokeRequest&)> request;
  std::vector<std::pair<std::string, std::optional<std::string>>> accounts;
  std::map<std::string, ProviderError> answers;
  std::string provider = "anthropic-api";
  std::string key_name = "ANTHROPIC_API_KEY";
  // expected
  std::string outcome;  // "served by <key>" or the failure's display text
  std::optional<std::string> account;
  std::vector<std::string> keys_used;
  std::vector<std::string> revealed = {};
  bool pool_fails = false;
};

TEST(KeyChoice, PinnedAccountThenRequestKeyThenPool) {
  const std::string quota = ProviderError::out_of_quota().display();
  const std::string refused = ProviderError::credential_invalid().display();
  auto none = [](RouterInvokeRequest&) {};
  auto with_key = [](std::string name, std::string value) {
    return [name, value](RouterInvokeRequest& r) { r.api_keys[name] = value; };
  };
  const std::vector<KeyCase> cases{
      {"request key, runtime untouched", "t", with_key("ANTHROPIC_API_KEY", "req"), {{"a", "ka"}}, {},
       "anthropic-api", "ANTHROPIC_API_KEY", "served by req", std::nullopt, {"req"}},
      {"empty request key falls to the pool", "t", with_key("ANTHROPIC_API_KEY", ""), {{"a", "ka"}}, {},
       "anthropic-api", "ANTHROPIC_API_KEY", "served by ka", "a", {"ka"}, {"a"}},
      {"gemini key under its advertised name", std::nullopt, with_key("GOOGLE_API_KEY", "g"), {}, {},
       "google-gemini-api", "GEMINI_API_KEY", "served by g", std::nullopt, {"g"}},
      {"gemini name first",
       std::nullopt, [](RouterInvokeRequest& r) { r.api_keys = {{"GOOGLE_API_KEY", "g"}, {"GEMINI_API_KEY", "G"}}; },
       {}, {}, "google-gemini-api", "GEMINI_API_KEY", "served by G", std::nullopt, {"G"}},
      {"google name is not read for other keys", std::nullopt, with_key("GOOGLE_API_KEY", "g"), {}, {},
       "anthropic-api", "ANTHROPIC_API_KEY", "required API key missing: ANTHROPIC_API_KEY", std::nullopt, {}},
      {"pinned account, trimmed, over a request key",
       "t", [](RouterInvokeRequest& r) { r.provider_override = "openai-api"; r.account_id = "  b  "; r.api_keys["OPENAI_API_KEY"] = "req"; },
       {{"a", "ka"}, {"b", "kb"}}, {{"kb", ProviderError::credential_invalid()}}, "openai-api", "OPENAI_API_KEY",
       refused, "b", {"kb"}, {"b"}},
      {"pinned account without a tenant", std::nullopt,
       [](RouterInvokeRequest& r) { r.provider_override = "openai-api"; r.account_id = "b"; }, {}, {}, "openai-api",
       "OPENAI_API_KEY", "required API key missing: BYOK_TENANT_MISSING", std::nullopt, {}},
      {"pinned account gone", "t",
       [](RouterInvokeRequest& r) { r.provider_override = "openai-api"; r.account_id = "zz"; }, {{"a", "ka"}}, {},
       "openai-api", "OPENAI_API_KEY", "response shape unexpected: selected BYOK account is no longer available",
       std::nullopt, {}, {"zz"}},
      {"pinned reveal fails", "t",
       [](RouterInvokeRequest& r) { r.provider_override = "openai-api"; r.account_id = "a"; }, {{"a", "!"}}, {},
       "openai-api", "OPENAI_API_KEY", "transport error: byok reveal: runtime HTTP error: connection reset",
       std::nullopt, {}, {"a"}},
      {"pin with a blank account uses the request key", "t",
       [](RouterInvokeRequest& r) { r.provider_override = "openai-api"; r.account_id = "  "; r.api_keys["OPENAI_API_KEY"] = "req"; },
       {{"a", "ka"}}, {}, "openai-api", "OPENAI_API_KEY", "served by req", std::nullopt, {"req"}},
      {"pin on another provider leaves the account alone", "t",
       [](RouterInvokeRequest& r) { r.provider_override = "claude-max"; r.account_id = "a"; }, {{"a", "ka"}}, {},
       "anthropic-api", "ANTHROPIC_API_KEY", "served by ka", "a", {"ka"}, {"a"}},
      {"429 moves on to the next account", "t", none, {{"a", "ka"}, {"b", "kb"}, {"c", "kc"}},
       {{"ka", ProviderError::out_of_quota()}}, "anthropic-api", "ANTHROPIC_API_KEY", "served by kb", "b",
       {"ka", "kb"}, {"a", "b"}},
      {"every account refused: the last failure", "t", none, {{"a", "ka"}, {"b", "kb"}},
       {{"ka", ProviderError::credential_invalid()}, {"kb", ProviderError::credential_invalid()}}, "anthropic-api",
       "ANTHROPIC_API_KEY", refused, std::nullopt, {"ka", "kb"}, {"a", "b"}},
      {"a transport failure ends the walk", "t", none, {{"a", "ka"}, {"b", "kb"}},
       {{"ka", ProviderError::transport("reset")}}, "anthropic-api", "ANTHROPIC_API_KEY", "transport error: reset",
       std::nullopt, {"ka"}, {"a"}},
      {"a failed reveal stops the walk", "t", none, {{"a", "!"}, {"b", "kb"}}, {}, "anthropic-api",
       "ANTHROPIC_API_KEY", "transport error: byok reveal: runtime HTTP error: connection reset", std::nullopt, {},
       {"a"}},
      {"a revealed nothing", "t", none, {{"a", std::nullopt}, {"b", "kb"}}, {}, "anthropic-api", "ANTHROPIC_API_KEY",
       "required API key missing: BYOK_KEY_MISSING", std::nullopt, {}, {"a"}},
      {"no tenant, no key", std::nullopt, none, {{"a", "ka"}}, {}, "anthropic-api", "ANTHROPIC_API_KEY",
       "required API key missing: ANTHROPIC_API_KEY", std::nullopt, {}},
      {"the pool cannot be read", "t", none, {{"a", "ka"}}, {}, "anthropic-api", "ANTHROPIC_API_KEY",
       "required API key missing: ANTHROPIC_API_KEY", std::nullopt, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    FakeKeyAccounts accounts;
    accounts.accounts = c.accounts;
    accounts.pool_fails = c.pool_fails;
    ScriptedDriver driver{c.answers, {}};
    RouterInvokeRequest request;
    c.request(request);
    KeyedOutcome outcome = invoke_with_provider_key(accounts, c.tenant, request, ProviderRequest{}, c.provider,
                                                    c.key_name, std::ref(driver));
    EXPECT_EQ(outcome.result ? outcome.result->text : outcome.result.error().display(), c.outcome);
    EXPECT_EQ(outcome.key_account_id, c.account);
    if (outcome.result) {
      EXPECT_EQ(outcome.result->account, c.account);
    }
    EXPECT_EQ(driver.keys_used, c.keys_used);
    EXPECT_EQ(accounts.revealed, c.revealed);
    if (c.name == "request key, runtime untouched") {
      EXPECT_EQ(accounts.pool_reads, 0);
    }
    if (c.name == "a failed reveal stops the walk") {
      EXPECT_TRUE(log.contains("byok_resolver: reveal failed for account a (ANTHROPIC_API_KEY): runtime HTTP error: connection reset"));
    }
    if (c.pool_fails) {
      EXPECT_TRUE(log.contains("byok_resolver: account-pool resolve failed for ANTHROPIC_API_KEY: runtime returned 503: busy"));
    }
    for (const auto& line : log.all()) EXPECT_EQ(line.find("ka"), std::string::npos) << line;
  }
}

// An API attempt through the driver table against the models stand-in: the answer, the audit row,
// and no key anywhere it is written.
TEST(ApiAttempt, RequestKeyServesAndStaysOutOfEveryRecord) {
  auto models = standin::models::ModelsStandin::start().value();
  testing::TempDir home("api-attempt");
  auto env = testing::home_environment(home.path());
  env->set(std::string(kAnthropicUrlVariable), models->api_url());
  env->set(std::string(kGeminiUrlVariable), models->api_url());
  env->set(std::string(kOllamaPortVariable), std::to_string(models->ollama_port()));
  Context context(env, std::make_shared<SystemClock>());
  FakeKeyAccounts accounts;
  DriverTable table;
  add_api_drivers(table, context, accounts);

  testing::LogCapture log;
  RouterInvokeRequest request;
  request.api_keys["ANTHROPIC_API_KEY"] = "sk-ant-secret";
  request.user = "hello";
  const router::PresetRoute anthropic{"anthropic-api", std::nullopt, "sonnet", "why", "ANTHROPIC_API_KEY"};
  auto served = attempt_route_with_unit(AttemptServices{context, table}, std::nullopt, anthropic, request, 100, false,
                                        fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_TRUE(served.has_value()) << served.error().display();
  EXPECT_EQ(served->text, "Stand-in answer.");
  EXPECT_EQ(served->model_used, "sonnet");
  EXPECT_EQ(accounts.pool_reads, 0);

  // A refused key: the sentence, and still no key in the row.
  models->accept_keys(standin::models::Provider::Anthropic, {"other"});
  auto refused = attempt_route_with_unit(AttemptServices{context, table}, std::nullopt, anthropic, request, 100, false,
                                         fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), IpcError::shell(std::string(kClaudeKeyRefused)));

  // Gemini takes the key under the name the presets advertise.
  RouterInvokeRequest gemini_request;
  gemini_request.api_keys["GOOGLE_API_KEY"] = "g-secret";
  const router::PresetRoute gemini{"google-gemini-api", std::nullopt, "gemini-flash", "why", "GOOGLE_API_KEY"};
  auto gemini_served = attempt_route_with_unit(AttemptServices{context, table}, std::nullopt, gemini, gemini_request,
                                               100, false, fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_TRUE(gemini_served.has_value()) << gemini_served.error().display();
  EXPECT_EQ(models->requests_to("/v1beta/models/gemini-3.5-flash:generateContent").at(0).header("x-goog-api-key"),
            "g-secret");

  // Ollama through the same table.
  const router::PresetRoute ollama{"ollama", router::CliKind::Ollama, "llama3.1:70b", "why", std::nullopt};
  auto local = attempt_route_with_unit(AttemptServices{context, table}, std::nullopt, ollama, request, 100, true,
                                       fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_TRUE(local.has_value()) << local.error().display();
  EXPECT_TRUE(local->used_fallback);

  auto store = audit::AuditStore::open(audit::audit_db_path(context).value()).value();
  std::vector<std::string> payloads;
  ASSERT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
    payloads.emplace_back(row.payload_text);
    return true;
  }));
  ASSERT_EQ(payloads.size(), 4u);
  for (const auto& text : payloads) {
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("byok_account_id":null)"), std::string::npos) << text;
  }
  for (const auto& line : log.all()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The workspace's pool through the runtime stand-in: the default account first, a rate-limited key
// moving on to the next account, which is the one the audit row names.
TEST(ApiAttempt, ThePoolMovesPastARateLimitedKey) {
  byok_invalidate_resolver_cache();
  auto runtime_standin = standin::RuntimeStandin::start().value();
  auto models = standin::models::ModelsStandin::start().value();
  const std::string tenant = "velmoria-dev";
  standin::add_byok_account(runtime_standin->store(), tenant, "claude", "a", "key-a");
  standin::add_byok_account(runtime_standin->store(), tenant, "claude", "b", "key-b", true);
  standin::add_byok_account(runtime_standin->store(), tenant, "claude", "c", "key-c");
  models->answer(standin::models::Provider::Anthropic, {.text = {"slow down"}, .status = 429, .times = 1});

  testing::TempDir home("pool");
  auto env = testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", runtime_standin->base_url());
  env->set(std::string(kAnthropicUrlVariable), models->api_url());
  Context context(env, std::make_shared<SystemClock>());
  runtime::MemoryTokenStore tokens;
  ASSERT_TRUE(tokens.store(tenant, runtime_standin->seed().bearer).has_value());
  RuntimeKeyAccounts accounts(context, tokens);
  DriverTable table;
  add_api_drivers(table, context, accounts);

  RouterInvokeRequest request;
  request.tenant_id = tenant;
  const router::PresetRoute route{"anthropic-api", std::nullopt, "sonnet", "why", "ANTHROPIC_API_KEY"};
  auto served = attempt_route_with_unit(AttemptServices{context, table}, tenant, route, request, 100, false,
                                        fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_TRUE(served.has_value()) << served.error().display();
  EXPECT_FALSE(served->used_fallback);
  std::vector<std::string> keys_sent;
  for (const auto& r : models->requests_to("/v1/messages")) keys_sent.push_back(r.header("x-api-key").value_or(""));
  EXPECT_EQ(keys_sent, (std::vector<std::string>{"key-b", "key-a"}));

  auto store = audit::AuditStore::open(audit::audit_db_path(context).value()).value();
  std::vector<Json> rows;
  ASSERT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
    rows.push_back(Json::parse(row.payload_text));
    return true;
  }));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["byok_account_id"], "a");
  EXPECT_EQ(rows[0]["tenant_id"], tenant);
  byok_invalidate_resolver_cache();
}

}  // namespace
}  // namespace velmoria::router_invoke
