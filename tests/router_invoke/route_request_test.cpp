// The routed-call request: its reader, the pin and account-choice rules, and the workspace scope
// read from the tenants index.
#include "router_invoke/route_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::router_invoke {
namespace {

using ::testing::HasSubstr;
using router::PresetCategory;
using router::ReasoningEffort;

// One row of the table below. `error` is a part of the message to look for, not the whole of it,
// and two values are special: an empty one means the body must read, and "?" means it must be
// refused with the wording left open.
struct ReadCase {
  std::string name;
  std::string body;
  std::string error;  // empty: reads
};

TEST(RouterInvokeRequest, ReadsWithDefaultsAndRefusesBadInput) {
  const std::vector<ReadCase> cases{
      {"minimal", R"({"category":"judgment","system":"","user":"hi"})", ""},
      {"extra key ignored", R"({"category":"code","system":"s","user":"u","stream":true})", ""},
      {"every field", R"({"tenant_id":"t","category":"privacy","system":"s","user":"u","api_keys":{"K":"v"},
        "max_tokens":0,"model_override":"opus","effort":"xhigh","account_id":"a","provider_override":"ollama"})", ""},
      {"category as a one-member object", R"({"category":{"judgment":null},"system":"s","user":"u"})", ""},
      {"category object with a value", R"({"category":{"judgment":1},"system":"s","user":"u"})", "field `category`"},
      {"category as a number", R"({"category":3,"system":"s","user":"u"})", "field `category`: invalid type"},
      {"nulls for optionals", R"({"tenant_id":null,"category":"code","system":"s","user":"u","max_tokens":null})", ""},
      {"repeated key", R"({"category":"code","system":"s","user":"u","user":"v"})", "duplicate field `user`"},
      {"repeated key name in api_keys", R"({"category":"code","system":"s","user":"u","api_keys":{"K":"a","K":"b"}})",
       "field `api_keys`: duplicate field `K`"},
      {"no user", R"({"category":"code","system":"s"})", "missing field `user`"},
      {"no category", R"({"system":"s","user":"u"})", "missing field `category`"},
      {"unknown category", R"({"category":"poetry","system":"s","user":"u"})",
       "field `category`: unknown variant `poetry`"},
      {"category in display form", R"({"category":"CheapAndFast","system":"s","user":"u"})", "unknown variant"},
      {"user not a string", R"({"category":"code","system":"s","user":7})", "field `user`"},
      {"negative budget", R"({"category":"code","system":"s","user":"u","max_tokens":-1})", "field `max_tokens`"},
      {"budget past u32", R"({"category":"code","system":"s","user":"u","max_tokens":4294967296})", "field `max_tokens`"},
      {"key value not a string", R"({"category":"code","system":"s","user":"u","api_keys":{"K":1}})", "field `api_keys`"},
      {"effort null", R"({"category":"code","system":"s","user":"u","effort":null})", "field `effort`"},
      {"not an object", R"("judgment")", "RouterInvokeRequest"},
      {"trailing garbage", R"({"category":"code","system":"s","user":"u"} x)", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_router_invoke_request(c.body);
    if (c.error.empty()) {
      // The streamed part runs only when the expectation fails, so `error()` is not reached for a
      // body that did read.
      EXPECT_TRUE(read.has_value()) << read.error().message;
      continue;
    }
    // An assertion rather than an expectation: the check below takes `error()`, which exists only
    // when the read failed.
    ASSERT_FALSE(read.has_value());
    // Text after the closing brace must be refused, but its message is not pinned here, so a
    // change in how the parser words it leaves this test passing.
    if (c.error != "?") {
      EXPECT_THAT(read.error().message, HasSubstr(c.error));
    }
  }
}

TEST(RouterInvokeRequest, MissingOptionalsReadAsTheirDefaults) {
  // The body spells the category "cheap-and-fast"; the table above shows that the display form
  // "CheapAndFast" is refused, so the two spellings are not interchangeable on input.
  auto read = read_router_invoke_request(R"({"category":"cheap-and-fast","system":"","user":"hi"})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->category, PresetCategory::CheapAndFast);
  EXPECT_TRUE(read->api_keys.empty());
  EXPECT_EQ(read->effort, ReasoningEffort::Auto);
  // A missing budget stays unset instead of becoming 0, because 0 is a value a caller may send, as
  // the second body here does. Filling in a default at this point would hide that difference from
  // the later budget choice.
  EXPECT_FALSE(read->max_tokens.has_value());
  EXPECT_FALSE(read->tenant_id.has_value());

  auto full = read_router_invoke_request(
      R"({"category":"image","system":"s","user":"u","api_keys":{"K":"v"},"max_tokens":0,"effort":"max"})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->max_tokens, 0u);
  EXPECT_EQ(full->effort, ReasoningEffort::Max);
  EXPECT_EQ(full->api_keys.at("K"), "v");
}

TEST(RouterInvokeRequest, ResponseWritesItsFiveKeysInOrder) {
  // The sixth value, the finish reason "max_tokens", is carried in the struct but left out of the
  // JSON. Comparing the dumped text instead of a parsed object pins the order of the keys as well
  // as their values.
  RouterInvokeResponse r{"hello", "ollama", "llama3.1:70b", 12, true, "max_tokens"};
  EXPECT_EQ(write_json(r).dump(),
            R"({"text":"hello","provider":"ollama","model_used":"llama3.1:70b","latency_ms":12,"used_fallback":true})");
}

TEST(RouteRules, PinsAndAccountChoices) {
  // `pin` is the provider expected after trimming, or none. `claude_choice` says whether the
  // account id counts as a choice among this machine's Claude accounts.
  struct Case {
    std::optional<std::string> account_id;
    std::optional<std::string> provider_override;
    std::optional<std::string> pin;
    bool claude_choice;
  };
  // An account id counts when it is not blank and the pin is absent or exactly "claude-max". So "
  // claude-max " is trimmed and matches, "   " is the same as no pin, "openai-api" turns the
  // choice off, and "Claude-Max" passes through as a pin with its capitals but does not match.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, std::nullopt, false},
      {"acct", std::nullopt, std::nullopt, true},
      {"acct", " claude-max ", "claude-max", true},
      {"acct", "openai-api", "openai-api", false},
      {"acct", "   ", std::nullopt, true},
      {"  ", std::nullopt, std::nullopt, false},
      {"", "claude-max", "claude-max", false},
      {"acct", "Claude-Max", "Claude-Max", false},
  };
  for (const auto& c : cases) {
    RouterInvokeRequest r;
    r.account_id = c.account_id;
    r.provider_override = c.provider_override;
    EXPECT_EQ(pinned_provider(r), c.pin) << c.provider_override.value_or("<none>");
    EXPECT_EQ(account_id_is_machine_selection(r), c.claude_choice)
        << c.account_id.value_or("<none>") << " / " << c.provider_override.value_or("<none>");
  }
  // The id is compared exactly, with case and spaces counting, so a caller has to trim it first,
  // as `pinned_provider` does.
  for (std::string id : {"claude-max", "openai-codex", "google-gemini-cli"}) EXPECT_TRUE(is_machine_subscription_provider(id));
  for (std::string id : {"anthropic-api", "ollama", "lmstudio", "Claude-max", " claude-max", ""})
    EXPECT_FALSE(is_machine_subscription_provider(id)) << id;
}

auth::TenantRow row(std::string id) {
  auth::TenantRow r;
  r.tenant_id = std::move(id);
  return r;
}

TEST(RouteRules, UniqueTenantRow) {
  // "b" stands twice to make a match ambiguous, and " c" keeps its leading space to show which
  // side of the comparison is trimmed.
  const std::vector<auth::TenantRow> rows{row("a"), row("b"), row("b"), row(" c")};
  EXPECT_EQ(unique_tenant_row("a", rows)->tenant_id, "a");
  EXPECT_EQ(unique_tenant_row("  a\t", rows)->tenant_id, "a");  // the request's id is trimmed
  EXPECT_FALSE(unique_tenant_row("b", rows).has_value());       // ambiguous
  EXPECT_FALSE(unique_tenant_row("c", rows).has_value());       // the row's id is not trimmed
  EXPECT_FALSE(unique_tenant_row("   ", rows).has_value());
  EXPECT_FALSE(unique_tenant_row(std::nullopt, rows).has_value());
  EXPECT_FALSE(unique_tenant_row("a", {}).has_value());
}

TEST(RouteRules, MachineSubscriptionScopeFromTheTenantsIndex) {
  testing::TempDir dir("scope");
  auto index = auth::TenantsIndex::in_folder(dir.path());
  auth::IndexFile file;
  file.version = 1;
  // One row for "team" and two for "twice": the checks below separate an id that names a single
  // row from one that names several or none.
  file.tenants = {row("team"), row("twice"), row("twice")};
  ASSERT_TRUE(index->save(file).has_value());

  // The result is false only for the id that matches exactly one row, also when spaces surround
  // it. A repeated id, an unlisted one, a blank one and a missing one give true, the same result
  // as an index that cannot be read.
  EXPECT_FALSE(machine_subscription_access("team", *index));
  EXPECT_FALSE(machine_subscription_access(" team ", *index));
  EXPECT_TRUE(machine_subscription_access("twice", *index));
  EXPECT_TRUE(machine_subscription_access("elsewhere", *index));
  EXPECT_TRUE(machine_subscription_access("   ", *index));
  EXPECT_TRUE(machine_subscription_access(std::nullopt, *index));

  // The capture has to exist before the failing read, or the warning would be logged with nothing
  // listening.
  testing::LogCapture log;
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the next call. "team" gave false above and gives true now through the same `index` object,
  // which shows that the file is read again for each question.
  std::ofstream(index->file_path().value()) << "{not json";
  EXPECT_TRUE(machine_subscription_access("team", *index));
  EXPECT_TRUE(log.contains("router_invoke: tenant index could not verify machine-subscription scope: malformed tenants index"));
}

}  // namespace
}  // namespace velmoria::router_invoke
