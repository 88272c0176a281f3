// The router_invoke command as the interface reaches it: JSON lines through the headless driver
// into the whole back end, against the runtime, models and programs stand-ins. What each call
// answered, which keys each provider request carried, the audit rows, and that no key used ever
// lands in an answer, a log or any file of the home.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "audit/audit_store.h"
#include "headless_driver.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/sentences.h"
#include "standins/runtime/routes_ai_keys.h"
#include "standins/runtime/routes_router.h"
#include "support/model_world.h"
#include "support/audit_log.h"

namespace velmoria::router_invoke {
namespace {

using standin::models::Provider;

const std::string kTenant = "velmoria-dev";  // the runtime stand-in's seed workspace, with a bearer
// Entry 0 travels inside requests; entries 1 to 3 belong to the pool accounts a, b and c. The
// sweep at the end of RouteCases searches for exactly these strings, so a key used by a new case
// must be added here to be covered.
const std::vector<std::string> kKeys{"sk-request-7f3a", "key-a-51c0", "key-b-93de", "key-c-2b77"};

class RouterInvokeCommand : public testing::ModelWorld {
 protected:
  // One input line through the driver; its reply line.
  Json send_line(const std::string& line) {
    // The driver and its buffer are new for each line, so a reply cannot come from an earlier
    // call, while backend_ and whatever it caches live on.
    std::ostringstream out;
    HeadlessDriver driver(*backend_, std::make_shared<LineWriter>(out));
    std::istringstream in(line + "\n");
    EXPECT_TRUE(driver.run(in, std::chrono::seconds(60)));
    std::istringstream lines(out.str());
    Json reply;
    for (std::string text; std::getline(lines, text);) {
      // Parsing without exceptions turns a line that is not JSON into a value that is no object,
      // which is then skipped. Lines without an id are skipped too. If several carry one, the last
      // wins; if none does, the reply stays null.
      auto parsed = Json::parse(text, nullptr, false);
      if (parsed.is_object() && parsed.contains("id")) reply = parsed;
    }
    // The whole output is kept, not just the reply, so that the key sweep also covers lines
    // without an id.
    answers_.push_back(out.str());
    return reply;
  }
  Json invoke(const Json& req) { return send_line(Json{{"id", 1}, {"cmd", "router_invoke"}, {"args", {{"req", req}}}}.dump()); }

  // Outcomes come back in scan order, and a missing log counts as no rows. That lets a case
  // refused before the attempt simply expect an empty list.
  std::vector<std::string> audit_outcomes() const {
    std::vector<std::string> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    if (!path) return out;
    auto store = audit::AuditStore::open(*path).value();
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      // at() throws when a row has no outcome, so a malformed row cannot pass for an absent one.
      if (row.action_type == "router_invoke") out.push_back(Json::parse(row.payload_text).at("outcome").get<std::string>());
      return true;
    }));
    return out;
  }

  // The member's programs run for anything but reporting their version.
  std::size_t program_runs() const {
    std::size_t runs = 0;
    // Only an argument list that is exactly `--version` is left out; the same flag beside other
    // arguments counts as a run.
    for (const auto& run : clis->invocations())
      if (run.args() != std::vector<std::string>{"--version"}) ++runs;
    return runs;
  }

  void reset() {
    byok_invalidate_resolver_cache();
    standin_->clear_scripts();
    standin_->clear_requests();
    standin::set_governance(standin_->store(), kTenant, standin::default_governance(kTenant));
    models->clear_requests();
    models->reset_answers();
    // An empty list lifts the restriction: the first case runs right after this call and its key
    // is served. It undoes the 401 case, which accepts key b alone.
    models->accept_keys(Provider::Anthropic, {});
    clis->clear_invocations();
    velmoria::testing::remove_audit_log(context_);
  }

  // reset() leaves this alone, so the final sweep sees the output of every case and not just the
  // last.
  std::vector<std::string> answers_;
};

// Members of `extra` replace the defaults of the same name: the Ollama case passes category
// `privacy`, which overwrites `judgment` and keeps the system and user texts.
Json request(Json extra) {
  Json req{{"category", "judgment"}, {"system", "Be brief."}, {"user", "hello"}};
  for (auto& [key, value] : extra.items()) req[key] = value;
  return req;
}

TEST_F(RouterInvokeCommand, RouteCases) {
  // A set `provider` means the call must succeed and `answer` is the served text; without it
  // `answer` must equal the whole error text. The other expectations are checked either way.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Json req;
    std::string answer;                  // the answered text, or the error line's text
    std::optional<std::string> provider;  // the provider that served (success only)
    std::vector<std::string> keys_sent;   // the key of each Anthropic request, in order
    std::vector<std::string> audit;       // outcomes of the router's audit rows
    bool byok_listed = false;             // the runtime's key accounts were asked for
    // The empty default lets the loop call check() without testing for it.
    std::function<void()> check = [] {};
  };
  // Account b is added with the extra flag set and is tried ahead of a, although a was added
  // first.
  auto seed_pool = [this] {
    standin::add_byok_account(standin_->store(), kTenant, "claude", "a", kKeys[1]);
    standin::add_byok_account(standin_->store(), kTenant, "claude", "b", kKeys[2], true);
    standin::add_byok_account(standin_->store(), kTenant, "claude", "c", kKeys[3]);
  };
  // Starts from the default record so that only the policy and the minimax members differ. The
  // provider list gains minimax together with the permission, which keeps those two in step; what
  // then decides is the policy: `default` with minimax breaks the contract, `smb` with minimax is
  // accepted.
  auto governance = [this](std::string policy, bool minimax) {
    Json record = standin::default_governance(kTenant);
    record["routing_policy"] = std::move(policy);
    record["minimax_permitted"] = minimax;
    if (minimax) record["allowed_providers"].push_back("minimax");
    standin::set_governance(standin_->store(), kTenant, record);
  };
  const std::string served = "Stand-in answer.";
  const std::string pinned_anthropic = "shell error: this run was pinned to Claude, so it did not fall back to "
                                       "another provider. ";
  // Carries a tenant but no key, so the keys have to come from the runtime's pool.
  const Json anthropic_pin{{"tenant_id", kTenant}, {"provider_override", "anthropic-api"}};
  const std::vector<Case> cases{
      {"a request key never asks the runtime for keys", [] {},
       request({{"tenant_id", kTenant}, {"provider_override", "anthropic-api"}, {"api_keys", {{"ANTHROPIC_API_KEY", kKeys[0]}}}}),
       served, "anthropic-api", {kKeys[0]}, {"ok:sonnet"}, false},
      {"pool b, a, c: a 429 moves on to the next key",
       [&] {
         seed_pool();
         // The 429 is played once. Key b gets it, key a gets the normal answer, and c is never
         // reached, hence the two expected keys `key-b-93de` and `key-a-51c0`.
         models->answer(Provider::Anthropic, {.text = {"slow down"}, .status = 429, .times = 1});
       },
       request(anthropic_pin), served, "anthropic-api", {kKeys[2], kKeys[1]}, {"ok:sonnet"}, true},
      {"a pinned key account's 401 stops the walk",
       [&] {
         seed_pool();
         // Only b's key would be accepted. Pinned to a, the call gets a 401; had the walk gone on
         // to b it would have succeeded, so the single expected key proves that it stopped.
         models->accept_keys(Provider::Anthropic, {kKeys[2]});
       },
       request({{"tenant_id", kTenant}, {"provider_override", "anthropic-api"}, {"account_id", "a"}}),
       pinned_anthropic + std::string(kClaudeKeyRefused), std::nullopt, {kKeys[1]},
       {"err:account credential invalid \u2014 rotate to next account"}, false},
      {"a governance reply breaking the contract refuses before any provider call", [&] { governance("default", true); },
       request({{"tenant_id", kTenant}, {"provider_override", "anthropic-api"}, {"api_keys", {{"ANTHROPIC_API_KEY", kKeys[0]}}}}),
       "tenant error: runtime response malformed: runtime governance disagrees with the shipped residency contract",
       std::nullopt, {}, {}, false},
      {"a minimax pin under the default policy is residency-denied", [] {},
       request({{"tenant_id", kTenant}, {"provider_override", "minimax"}}),
       "shell error: minimax is residency-denied by this workspace's policy (allow_china_egress=false), so it cannot "
       "be pinned for this run",
       std::nullopt, {}, {}, false},
      {"a minimax pin under smb reaches the attempt", [&] { governance("smb", true); },
       request({{"tenant_id", kTenant}, {"provider_override", "minimax"}}),
       "shell error: this run was pinned to minimax, so it did not fall back to another provider. unknown provider: "
       "minimax",
       std::nullopt, {}, {"err:unknown provider: minimax"}, false},
      {"Ollama is sent the context window /api/show reports",
       [&] {
         // 2048 is stated only in the model's own information, so finding it in num_ctx below
         // shows that the value was read from there and passed on.
         models->set_ollama_model(
             {.model = "gate-window:1b", .model_info = Json{{"llama.context_length", 2048}}, .parameters = std::nullopt});
       },
       request({{"tenant_id", kTenant}, {"category", "privacy"}, {"provider_override", "ollama"},
                {"model_override", "gate-window:1b"}}),
       served, "ollama", {}, {"ok:gate-window:1b"}, false,
       [&] {
         auto chats = models->requests_to("/api/chat");
         // Guards the index on the next line. Inside a lambda a failed ASSERT leaves only the
         // lambda, and the loop goes on to the next case.
         ASSERT_EQ(chats.size(), 1u);
         auto body = Json::parse(chats[0].body);
         EXPECT_EQ(body["options"]["num_ctx"], 2048) << chats[0].body;
         EXPECT_EQ(body["model"], "gate-window:1b");
       }},
      // The missing key's kind is the attempt's; the pinned answer keeps only its key name.
      {"no tenant and no key: the missing key, nothing asked of the runtime", [] {},
       request({{"provider_override", "anthropic-api"}}), pinned_anthropic + "ANTHROPIC_API_KEY", std::nullopt, {},
       {"err:required API key missing: ANTHROPIC_API_KEY"}, false,
       [&] { EXPECT_TRUE(standin_->requests().empty()); }},
      {"a machine-subscription pin nobody signed in for is refused by the gate", [] {},
       request({{"tenant_id", kTenant}, {"provider_override", "claude-max"}}),
       "shell error: this run was pinned to Claude, so it did not fall back to another provider. " +
           std::string(kSignInDenial),
       std::nullopt, {}, {"err:machine_subscription_principal_denied"}, false,
       [&] { EXPECT_EQ(program_runs(), 0u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede arrange(), since it would wipe the scripted answers, accepted keys and
    // governance set there.
    reset();
    c.arrange();
    Json reply = invoke(c.req);
    if (c.provider) {
      // A failure here ends the test, because the lines below read members of `ok` that would not
      // exist.
      ASSERT_TRUE(reply.contains("ok")) << reply.dump();
      const Json& ok = reply["ok"];
      std::vector<std::string> keys;
      for (const auto& [key, value] : ok.items()) keys.push_back(key);
      // Compares names and order together. The expected list is not alphabetical, so this also
      // relies on Json keeping members in the order they were written.
      EXPECT_EQ(keys, (std::vector<std::string>{"text", "provider", "model_used", "latency_ms", "used_fallback"}));
      EXPECT_EQ(ok["text"], c.answer);
      EXPECT_EQ(ok["provider"], *c.provider);
      EXPECT_TRUE(ok["latency_ms"].is_number_unsigned());
      EXPECT_EQ(ok["used_fallback"], false);
    } else {
      // When there is no `err`, the whole reply takes its place, so the failure message shows what
      // came back instead.
      EXPECT_EQ(reply.value("err", reply.dump()), c.answer);
    }
    std::vector<std::string> keys;
    // A request without the header adds an empty string, so a call sent without a key still shows
    // up as a mismatch.
    for (const auto& r : models->requests_to("/v1/messages")) keys.push_back(r.header("x-api-key").value_or(""));
    EXPECT_EQ(keys, c.keys_sent);
    EXPECT_EQ(audit_outcomes(), c.audit);
    EXPECT_EQ(!standin_->requests_to("/byok").empty(), c.byok_listed);
    c.check();
  }
  // The cache is reached through a free function and not through the fixture, so it is emptied
  // here for whatever test runs next.
  byok_invalidate_resolver_cache();

  // Not one key used shows in an answer or in any file the back end wrote (the app log, the audit
  // log, settings), nor in anything the member's programs were started with.
  backend_->shutdown();
  // All four keys are searched for, including c's, which was put in the pool but never sent to a
  // provider.
  for (const auto& key : kKeys)
    for (const auto& answer : answers_) EXPECT_EQ(answer.find(key), std::string::npos) << key << " in " << answer;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    if (!entry.is_regular_file()) continue;
    // Binary reading with stream-buffer iterators keeps each byte, whitespace included, so a key
    // inside a database file is found as readily as one in a text log.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& key : kKeys) EXPECT_EQ(bytes.find(key), std::string::npos) << key << " in " << entry.path();
  }
}

TEST_F(RouterInvokeCommand, ARequestTheReaderRefusesRoutesNothing) {
  struct Case {
    std::string name;
    // Kept as text because a Json object cannot hold the same key twice, and several cases are
    // about exactly that.
    std::string args;  // the JSON text of the line's "args"
    std::string error;
  };
  const std::string prefix = "invalid args `req` for command `router_invoke`: ";
  const std::vector<Case> cases{
      {"no user", R"({"req":{"category":"code","system":"s"}})", prefix + "missing field `user`"},
      {"a repeated key", R"({"req":{"category":"code","system":"s","user":"u","user":"v"}})",
       prefix + "duplicate field `user`"},
      {"a repeated request", R"({"req":{"category":"code","system":"s","user":"u"},"req":{"category":"code","system":"s","user":"u"}})",
       prefix + "duplicate field `req`"},
      {"a repeated key name", R"({"req":{"category":"code","system":"s","user":"u","api_keys":{"K":"a","K":"b"}}})",
       prefix + "duplicate field `K`"},
      {"a wrong type", R"({"req":{"category":"code","system":"s","user":7}})",
       prefix + "field `user`: expected a string"},
      {"an unknown category", R"({"req":{"category":"poetry","system":"s","user":"u"}})",
       prefix + "field `category`: unknown variant `poetry`, expected one of `cheap-and-fast`, `judgment`, "
                "`strategy`, `code`, `vision`, `image`, `privacy`"},
      {"no req", R"({})", prefix + "command router_invoke missing required key req"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // The line is joined by hand for the same reason: building it through Json would drop the
    // repeated keys before the reader saw them. The id differs from invoke()'s 1, so the echo is
    // checked as well.
    Json reply = send_line(R"({"id":3,"cmd":"router_invoke","args":)" + c.args + "}");
    EXPECT_EQ(reply["id"], 3);
    EXPECT_EQ(reply.value("err", reply.dump()), c.error);
    // A refused request leaves no trace on any side: no audit row, no provider call and no
    // question to the runtime.
    EXPECT_TRUE(audit_outcomes().empty());
    EXPECT_TRUE(models->requests().empty());
    EXPECT_TRUE(standin_->requests().empty());
  }

  // The smallest request is whole: no keys, effort auto with its budget, no pin; an extra member
  // such as `stream` is skipped.
  reset();
  Json reply = invoke(Json{{"tenant_id", kTenant}, {"category", "judgment"}, {"system", "s"}, {"user", "u"},
                           {"provider_override", "anthropic-api"}, {"stream", true},
                           {"api_keys", {{"ANTHROPIC_API_KEY", kKeys[0]}}}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  auto sent = models->requests_to("/v1/messages");
  ASSERT_EQ(sent.size(), 1u);
  // The request names no effort, so 4096 is what the defaults give for `judgment`.
  EXPECT_EQ(Json::parse(sent[0].body)["max_tokens"], 4096);
}

}  // namespace
}  // namespace velmoria::router_invoke
