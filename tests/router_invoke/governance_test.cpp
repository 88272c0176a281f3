// Tenant governance: the reply reader, the check against the residency contract, the fetch through
// the runtime stand-in, the shared client's time limit and the egress table.
#include "router_invoke/governance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "standins/runtime/routes_router.h"
#include "standins/runtime/standin.h"

namespace velmoria::router_invoke {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Follows a tenant's governance record from reply text to effective rules. read_governance_reply()
// parses the text strictly, check_governance() compares the result with the tenant asked for and
// with residency_contract(), and fetch_effective_governance() does both after it has looked up a
// bearer and called the runtime. The first tests take the reader and the check alone, with JSON
// made from this base record; the fetch tests run against a local server that each fixture starts,
// where the stored token decides whose record comes back. The egress table and the client's time
// limit are tested separately.
Json valid_reply(std::string tenant = "t") {
  return Json{{"tenant_id", tenant},
              {"routing_policy", "default"},
              {"allowed_providers", {"anthropic-api", "ollama"}},
              {"minimax_permitted", false},
              {"shared_keys_allowed", false}};
}

// ---- reading the reply ----------------------------------------------------------------------------

struct ReadCase {
  std::string name;
  std::string body;
  // A part of the expected message, or "?" where a refusal is required but its wording, which
  // comes from the JSON parser, is left open.
  std::string error;  // empty: reads
};

// Unknown members are ignored, but a repeated one is refused even when both values are equal, as
// with `minimax_permitted` here. No value is converted: the text "false" is not taken for a
// boolean. An error inside a list entry names the outer field first and then the missing one.
TEST(GovernanceReply, ReadsTheRecordAndRefusesWhatDoesNotFit) {
  const std::vector<ReadCase> cases{
      {"valid", valid_reply().dump(), ""},
      {"unknown members are skipped", R"({"tenant_id":"t","allowed_providers":[],"minimax_permitted":false,
        "shared_keys_allowed":false,"tier":"gold"})", ""},
      {"repeated member", R"({"tenant_id":"t","allowed_providers":[],"minimax_permitted":false,
        "minimax_permitted":false,"shared_keys_allowed":false})", "duplicate field `minimax_permitted`"},
      {"repeated tenant", R"({"tenant_id":"t","tenant_id":"u","allowed_providers":[],"minimax_permitted":false,
        "shared_keys_allowed":false})", "duplicate field `tenant_id`"},
      {"missing providers", R"({"tenant_id":"t","minimax_permitted":false,"shared_keys_allowed":false})",
       "missing field `allowed_providers`"},
      {"boolean as text", R"({"tenant_id":"t","allowed_providers":[],"minimax_permitted":"false",
        "shared_keys_allowed":false})", "field `minimax_permitted`"},
      {"entry without command", R"({"tenant_id":"t","allowed_providers":[],"minimax_permitted":false,
        "shared_keys_allowed":false,"mcp_allowlist":[{"args":["x"]}]})", "field `mcp_allowlist`: missing field `command`"},
      {"allowlist not a list", R"({"tenant_id":"t","allowed_providers":[],"minimax_permitted":false,
        "shared_keys_allowed":false,"mcp_allowlist":{}})", "field `mcp_allowlist`"},
      {"trailing garbage", valid_reply().dump() + "x", "?"},
      {"not JSON", "<html>", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_governance_reply(c.body);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // good read.
      EXPECT_TRUE(read.has_value()) << read.error().message;
    } else {
      // ASSERT leaves the test here, because the next lines call error(), which needs a failed
      // read.
      ASSERT_FALSE(read.has_value());
      if (c.error != "?") {
        EXPECT_THAT(read.error().message, HasSubstr(c.error));
      }
    }
  }
}

TEST(GovernanceReply, AllowlistAbsentNullAndEmptyStayDistinct) {
  // An empty argument leaves the member out; any other is inserted as raw JSON. The body stays
  // without its closing brace until the return, so that the member can be added at the end.
  auto with = [](std::string allowlist) {
    std::string body = R"({"tenant_id":"t","allowed_providers":[],"minimax_permitted":false,"shared_keys_allowed":false)";
    if (!allowlist.empty()) body += R"(,"mcp_allowlist":)" + allowlist;
    // value() throws if the read failed, which fails the test, so a refused reply cannot pass for
    // an absent allowlist.
    return read_governance_reply(body + "}").value().mcp_allowlist;
  };
  // Absent and null both read as no list at all, while [] reads as a list that is present and
  // empty. Code that uses the allowlist must test has_value() before empty(), or the two states
  // merge.
  EXPECT_FALSE(with("").has_value());
  EXPECT_FALSE(with("null").has_value());
  ASSERT_TRUE(with("[]").has_value());
  EXPECT_TRUE(with("[]")->empty());
  auto one = with(R"([{"command":"npx"},{"command":"uvx","args":["srv"],"cwd":"/srv","env_keys":["TOKEN"]}])");
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 2u);
  // Only `command` is required: the other members read as no arguments, no directory and no
  // environment keys.
  EXPECT_EQ((*one)[0], (McpAllowlistEntry{"npx", {}, std::nullopt, {}}));
  EXPECT_EQ((*one)[1], (McpAllowlistEntry{"uvx", {"srv"}, "/srv", {"TOKEN"}}));
}

TEST(GovernanceReply, ReadsTheHostsPerTenantAllowlists) {
  // The outer object maps tenants to allowlists and follows the same rule for each: null gives an
  // entry without a list, [] an entry with an empty one.
  auto read = read_mcp_allowlist_tenants(R"({"a":null,"b":[],"c":[{"command":"node","args":["s.js"]}]})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_FALSE(read->at("a").has_value());
  // has_value() comes first, so the list is not touched when it is absent.
  EXPECT_TRUE(read->at("b").has_value() && read->at("b")->empty());
  EXPECT_EQ(read->at("c")->at(0), (McpAllowlistEntry{"node", {"s.js"}, std::nullopt, {}}));

  // A repeated tenant is refused instead of letting the later value win, which here would turn no
  // list into an empty one.
  auto twice = read_mcp_allowlist_tenants(R"({"a":null,"a":[]})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "duplicate field `a`");
  // A null `cwd` raises no complaint of its own; the error names the missing `command`, under the
  // tenant it belongs to.
  auto bad = read_mcp_allowlist_tenants(R"({"a":[{"cwd":null}]})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "field `a`: missing field `command`");
  EXPECT_FALSE(read_mcp_allowlist_tenants("[]").has_value());
}

// ---- the check --------------------------------------------------------------------------------------

struct CheckCase {
  std::string name;
  // The tenant asked for. The reply names "t" in every case, so another spelling here tests the
  // comparison.
  std::string requested;
  Json reply;
  std::string error;  // empty: accepted
  // The policy expected in the accepted result, as the reply wrote it. It is "default" where the
  // reply has none, null, or only blanks.
  std::string policy = "default";
  bool shared = false;
  bool china = false;
};

// Starts from the valid record without its policy and sets each member of the patch over it. An
// empty patch therefore gives a record with no `routing_policy`, which the "absent" case needs.
Json reply_with(Json patch) {
  Json r = valid_reply();
  r.erase("routing_policy");
  for (auto& [k, v] : patch.items()) r[k] = v;
  return r;
}

TEST(GovernanceCheck, AppliesTheResidencyContract) {
  const std::string kDisagrees = "runtime response malformed: runtime governance disagrees with the shipped residency contract";
  // Three members that must agree for a policy with China egress: the policy name, the permission
  // and "minimax" in the provider list. Changing just one of them gives a record that contradicts
  // itself.
  const Json smb_minimax{{"routing_policy", "smb"},
                         {"minimax_permitted", true},
                         {"allowed_providers", {"anthropic-api", "minimax"}}};
  // Sets the patch over the base, and reply_with() then sets the result over the valid record.
  // With {"MiniMax"} as the provider list, the policy and permission from the base stay and only
  // the list changes.
  auto patched = [&](Json base, Json patch) {
    for (auto& [k, v] : patch.items()) base[k] = v;
    return reply_with(base);
  };
  // Blanks around a policy are ignored when it is looked up but kept in the result, so " smb "
  // passes as smb and comes back with its spaces. Letter case counts: "SMB" is unknown. An unknown
  // policy is accepted as long as it claims nothing extra, and refused once it claims minimax. The
  // tenant must match exactly, with neither trimming nor folding of case.
  const std::vector<CheckCase> cases{
      {"policy absent", "t", reply_with({}), ""},
      {"policy null", "t", reply_with({{"routing_policy", nullptr}}), ""},
      {"policy empty", "t", reply_with({{"routing_policy", ""}}), ""},
      {"policy blank", "t", reply_with({{"routing_policy", " \t "}}), ""},
      {"smb with minimax", "t", reply_with(smb_minimax), "", "smb", false, true},
      {"smb padded keeps its spaces", "t", patched(smb_minimax, {{"routing_policy", " smb "}}), "", " smb ", false, true},
      {"smb without minimax disagrees", "t", reply_with({{"routing_policy", "smb"}}), kDisagrees},
      {"minimax in other case", "t", patched(smb_minimax, {{"allowed_providers", {"MiniMax"}}}), kDisagrees},
      {"minimax listed but not permitted", "t", reply_with({{"allowed_providers", {"minimax"}}}), kDisagrees},
      {"default with shared keys", "t", reply_with({{"routing_policy", "default"}, {"shared_keys_allowed", true}}),
       kDisagrees},
      {"unknown policy, nothing allowed", "t", reply_with({{"routing_policy", "gold"}}), "", "gold"},
      {"policy in other case reads as unknown", "t", reply_with({{"routing_policy", "SMB"}}), "", "SMB"},
      {"unknown policy claiming china", "t", patched(smb_minimax, {{"routing_policy", "SMB"}}), kDisagrees},
      {"enterprise", "t", reply_with({{"routing_policy", "enterprise"}}), "", "enterprise"},
      {"tenant in other case", "T", reply_with({}),
       "runtime response malformed: governance tenant mismatch: requested T, received t"},
      {"tenant with spaces", " t", reply_with({}),
       "runtime response malformed: governance tenant mismatch: requested  t, received t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record goes through the reader as text, so the check gets what it would get from a real
    // reply.
    auto reply = read_governance_reply(c.reply.dump());
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    auto checked = check_governance(c.requested, std::move(*reply), residency_contract());
    if (!c.error.empty()) {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(checked.has_value()) << checked.error().display();
    EXPECT_EQ(checked->tenant_id, "t");
    EXPECT_EQ(checked->routing_policy, c.policy);
    EXPECT_EQ(checked->allow_shared_keys, c.shared);
    EXPECT_EQ(checked->allow_china_egress, c.china);
    // Of the providers asked about here, only minimax depends on the policy. The next two are
    // permitted in every accepted case, even "some-new-provider", which no record lists, so this
    // function does not consult `allowed_providers`.
    EXPECT_EQ(residency_permits(*checked, "minimax"), c.china);
    EXPECT_TRUE(residency_permits(*checked, "ollama"));
    EXPECT_TRUE(residency_permits(*checked, "some-new-provider"));
  }
}

TEST(GovernanceCheck, TheShippedContractIsTheFivePolicyTable) {
  // The flags are shared keys first, then China egress, so smb's {false, true} allows the second
  // only. The comparison is of vectors: a policy added, removed or moved in the contract fails it.
  const std::vector<std::pair<std::string, PolicyEntry>> expected{
      {"default", {false, false}}, {"local_us_only", {false, false}}, {"cost_sensitive", {false, true}},
      {"smb", {false, true}},      {"enterprise", {false, false}},
  };
  EXPECT_EQ(residency_contract().policies, expected);
  EXPECT_THAT(std::string(embedded_governance_contract()), HasSubstr("_comment"));
}

// The contract is read as strictly as a reply: a policy must state both flags, since a missing one
// is not taken as false, and a repeated policy is refused even when both copies agree.
TEST(GovernanceCheck, ContractReaderRefusesRepeatsAndMissingFlags) {
  EXPECT_EQ(read_contract(R"({"policies":{"a":{"allow_shared_keys":false}}})").error().message,
            "field `a`: missing field `allow_china_egress`");
  EXPECT_EQ(read_contract(R"({"policies":{"a":{"allow_shared_keys":false,"allow_china_egress":true},"a":{"allow_shared_keys":false,"allow_china_egress":true}}})")
                .error()
                .message,
            "duplicate field `a`");
  // `_comment` is passed over and only the missing `policies` is reported, which lets the embedded
  // contract carry its comment.
  EXPECT_EQ(read_contract(R"({"_comment":"x"})").error().message, "missing field `policies`");
}

// Ids are neither trimmed nor folded here. "MiniMax" and " minimax" give "unknown" and not
// "china", so a caller must pass the exact id and have an answer for "unknown".
TEST(Egress, ClassifiesKnownProvidersByteExactly) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"claude-max", "us"}, {"openai-codex", "us"},   {"google-gemini-cli", "us"}, {"anthropic-api", "us"},
      {"openai-api", "us"}, {"google-gemini-api", "us"}, {"nvidia-build", "us"},    {"nano-banana", "us"},
      {"minimax", "china"}, {"ollama", "local"},      {"lmstudio", "local"},       {"MiniMax", "unknown"},
      {"Ollama", "unknown"}, {"", "unknown"},          {" minimax", "unknown"},
  };
  for (const auto& [id, egress] : cases) EXPECT_EQ(egress_text(provider_egress(id)), egress) << id;
}

// ---- the fetch ------------------------------------------------------------------------------------

class GovernanceFetch : public ::testing::Test {
 protected:
  // The environment holds just the runtime's address, so the machine's own variables have no part
  // in the result.
  Context context_for(const std::string& url) const {
    return Context(std::make_shared<MapEnvironment>(
                       std::initializer_list<std::pair<const std::string, std::string>>{{"VELMORIA_RUNTIME_URL", url}}),
                   std::make_shared<SystemClock>());
  }
  // Members are built before SetUp() runs, so the server is already up and its seeded bearer can
  // be stored. The token is filed under tenant_, the key the fetch looks it up by.
  void SetUp() override { ASSERT_TRUE(tokens_.store(tenant_, standin_->seed().bearer).has_value()); }

  // GoogleTest makes a new fixture object for each test, so each has its own server, with its own
  // records, scripts and request log.
  std::unique_ptr<standin::RuntimeStandin> standin_ = standin::RuntimeStandin::start().value();
  runtime::MemoryTokenStore tokens_;
  const std::string tenant_ = "velmoria-dev";
};

struct FetchCase {
  std::string name;
  // Changes the server after it was reset to the default record, so a case states only what
  // differs.
  std::function<void(standin::RuntimeStandin&)> arrange;
  std::string error;  // empty: accepted
  std::string policy = "default";
};

TEST_F(GovernanceFetch, ATableOfRepliesGivesTheirResult) {
  // Some cases change the stored record and go through the normal endpoint; the 503 and the
  // overlong reply are scripted instead and replace the answer for that path.
  const std::vector<FetchCase> cases{
      {"the seeded record", [](auto&) {}, ""},
      {"a valid smb record",
       [&](standin::RuntimeStandin& s) {
         set_governance(s.store(), tenant_,
                        Json{{"tenant_id", tenant_}, {"routing_policy", "smb"}, {"allowed_providers", {"minimax"}},
                             {"minimax_permitted", true}, {"shared_keys_allowed", false},
                             {"mcp_allowlist", Json::array()}});
       },
       "", "smb"},
      {"a repeated key",
       [&](standin::RuntimeStandin& s) {
         // Raw text is needed because a Json object keeps one value per key and could not hold the
         // repeated member.
         set_governance_body(s.store(), tenant_,
                             R"({"tenant_id":"velmoria-dev","allowed_providers":[],"minimax_permitted":false,)"
                             R"("shared_keys_allowed":false,"shared_keys_allowed":true})");
       },
       "runtime response malformed: duplicate field `shared_keys_allowed`"},
      {"another tenant's record",
       [&](standin::RuntimeStandin& s) { set_governance(s.store(), tenant_, standin::default_governance("norv")); },
       "runtime response malformed: governance tenant mismatch: requested velmoria-dev, received norv"},
      {"a record breaking the contract",
       [&](standin::RuntimeStandin& s) {
         Json record = standin::default_governance(tenant_);
         record["shared_keys_allowed"] = true;
         set_governance(s.store(), tenant_, record);
       },
       "runtime response malformed: runtime governance disagrees with the shipped residency contract"},
      {"a refusal",
       [](standin::RuntimeStandin& s) {
         s.script({.method = "GET", .path = "/tenants/me/governance", .status = 503, .body = R"({"detail":"busy"})"});
       },
       "runtime returned 503: busy"},
      {"an endless reply",
       [](standin::RuntimeStandin& s) {
         // The limit is 1048576 bytes and this body has 1048586. It is all spaces, so it is not
         // valid JSON either; the error about length shows that the size is judged before the text
         // is parsed.
         s.script({.method = "GET", .path = "/tenants/me/governance", .body = std::string(kMaxGovernanceReply + 10, ' ')});
       },
       "runtime response malformed: governance reply longer than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts, request log and record are all reset for each case, since the cases share one
    // server. arrange() must come after this, or its changes would be overwritten.
    standin_->clear_scripts();
    standin_->clear_requests();
    standin::set_governance(standin_->store(), tenant_, standin::default_governance(tenant_));
    c.arrange(*standin_);
    auto fetched = fetch_effective_governance(context_for(standin_->base_url()), tokens_, tenant_);
    auto sent = standin_->requests_to("/tenants/me/governance");
    // Exactly one request in every case, refusals included: a 503 or an unusable reply is not
    // retried.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + standin_->seed().bearer);
    if (!c.error.empty()) {
      ASSERT_FALSE(fetched.has_value());
      EXPECT_EQ(fetched.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(fetched.has_value()) << fetched.error().display();
    EXPECT_EQ(fetched->tenant_id, tenant_);
    EXPECT_EQ(fetched->routing_policy, c.policy);
  }
}

TEST_F(GovernanceFetch, TheSeededRecordIsDefaultWithoutAllowlist) {
  auto fetched = fetch_effective_governance(context_for(standin_->base_url()), tokens_, tenant_);
  ASSERT_TRUE(fetched.has_value()) << fetched.error().display();
  EXPECT_EQ(fetched->routing_policy, "default");
  EXPECT_FALSE(fetched->mcp_allowlist.has_value());
  EXPECT_FALSE(fetched->allow_china_egress);
  EXPECT_FALSE(fetched->allow_shared_keys);
  EXPECT_THAT(fetched->allowed_providers, ::testing::Not(::testing::Contains("minimax")));
}

TEST_F(GovernanceFetch, NothingIsSentWithoutABearerOrOverAnInsecureUrl) {
  // No token is stored for "acme", so the fetch ends before it sends anything.
  auto missing = fetch_effective_governance(context_for(standin_->base_url()), tokens_, "acme");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "active tenant acme has no token in keychain (was it deleted?)");

  // A store that fails differs from one that has no token: tenant_ does have one, yet the result
  // is the access error, without the store's own word "locked".
  tokens_.fail_with(runtime::TokenStoreError{"locked"});
  auto locked = fetch_effective_governance(context_for(standin_->base_url()), tokens_, tenant_);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().display(), "keychain access failed");
  // Puts the store back in order, so that the next refusal can only be about the address.
  tokens_.fail_with(std::nullopt);

  auto insecure = fetch_effective_governance(context_for("http://runtime.example.com"), tokens_, tenant_);
  ASSERT_FALSE(insecure.has_value());
  EXPECT_THAT(insecure.error().display(), HasSubstr("insecure runtime transport"));
  // Checked after all the attempts, so it also shows that the two aimed at this server stopped
  // before the network.
  EXPECT_TRUE(standin_->requests_to("/tenants/me/governance").empty());
}

// The request path says "me" and names no tenant, so the bearer alone selects the record. With two
// tokens in one store, each fetch must take the one filed under its own tenant, or the check would
// report a mismatch.
TEST_F(GovernanceFetch, ABearerOfAnotherWorkspaceGetsThatWorkspacesRecord) {
  std::string bearer = standin_->store().mint_bearer("acme");
  ASSERT_TRUE(tokens_.store("acme", bearer).has_value());
  Json record = standin::default_governance("acme");
  record["routing_policy"] = "enterprise";
  standin::set_governance(standin_->store(), "acme", record);
  auto acme = fetch_effective_governance(context_for(standin_->base_url()), tokens_, "acme");
  ASSERT_TRUE(acme.has_value()) << acme.error().display();
  EXPECT_EQ(acme->routing_policy, "enterprise");
  auto dev = fetch_effective_governance(context_for(standin_->base_url()), tokens_, tenant_);
  ASSERT_TRUE(dev.has_value()) << dev.error().display();
  EXPECT_EQ(dev->routing_policy, "default");
}

TEST_F(GovernanceFetch, TheSharedClientHoldsEveryRequestToItsLimit) {
  // Only the configured value is read here; waiting for it to expire would take five seconds.
  EXPECT_EQ(governance_agent().timeout(), std::chrono::milliseconds(5000));
  // The same agent shape with a short limit against a reply that takes far longer.
  runtime::HttpAgent agent(300ms);
  // The answer comes after 5000 ms, far beyond the agent's 300 ms but well within the request's
  // own 60 s, so a quick failure can only come from the agent.
  standin_->script({.method = "GET", .path = "/slow", .body = "{}", .delay = 5000ms});
  runtime::HttpRequest request;
  request.url = standin_->base_url() + "/slow";
  request.timeout = 60s;  // the agent's limit wins
  const auto start = std::chrono::steady_clock::now();
  auto reply = agent.send(request);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().is_transport());
  // Leaves a slow machine ten times the limit and still stays below the 5 s delay, so waiting for
  // the reply would fail the check.
  EXPECT_LT(took, 3s);
  // Requests after that go through the same agent normally.
  standin_->script({.method = "GET", .path = "/fast", .status = 200, .body = "{}"});
  // The request is reused with its 60 s timeout and only the address changes, so the earlier
  // timeout must not have left the agent unusable.
  request.url = standin_->base_url() + "/fast";
  auto fast = agent.send(request);
  ASSERT_TRUE(fast.has_value()) << fast.error().display();
  EXPECT_EQ(fast->body, "{}");
}

}  // namespace
}  // namespace velmoria::router_invoke
