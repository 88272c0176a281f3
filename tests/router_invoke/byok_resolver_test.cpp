// The workspace's key accounts through the runtime stand-in: the pool order, the reveal and its
// one-minute cache, and the refusals made before any request.
#include "router_invoke/byok_resolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standins/runtime/routes_ai_keys.h"
#include "standins/runtime/standin.h"

namespace velmoria::router_invoke {
namespace {

using namespace std::chrono_literals;

// Runs without the fixture, so it covers the parts that need neither a runtime nor a token: the
// map from key name to provider, the ordering of a pool, and the reading of a status body.
TEST(ByokRules, ProviderNamesAndPoolOrder) {
  EXPECT_EQ(env_var_to_byok_provider("ANTHROPIC_API_KEY"), "claude");
  EXPECT_EQ(env_var_to_byok_provider("OPENAI_API_KEY"), "openai");
  EXPECT_EQ(env_var_to_byok_provider("GEMINI_API_KEY"), "gemini");
  // Both names lead to one provider, which is why a key revealed under one of them can later be
  // answered from the cache under the other.
  EXPECT_EQ(env_var_to_byok_provider("GOOGLE_API_KEY"), "gemini");
  // The match is case-sensitive, so the lower-case spelling has no provider.
  EXPECT_FALSE(env_var_to_byok_provider("gemini_api_key").has_value());
  EXPECT_FALSE(env_var_to_byok_provider("MISTRAL_API_KEY").has_value());

  using V = std::vector<std::string>;
  auto status = [](std::vector<AccountSummary> accounts, std::optional<std::string> default_id) {
    return ProviderStatus{std::move(accounts), std::move(default_id)};
  };
  // The default id moves to the front and the rest keep their order: a, b, c with default b gives
  // b, a, c.
  EXPECT_EQ(account_pool(status({{"a", false}, {"b", false}, {"c", false}}, "b")), (V{"b", "a", "c"}));
  // No account is called "zz", so the one flagged `is_default` leads instead, giving c, a, b.
  EXPECT_EQ(account_pool(status({{"a", false}, {"b", false}, {"c", true}}, "zz")), (V{"c", "a", "b"}));
  EXPECT_EQ(account_pool(status({{"a", false}, {"b", false}, {"c", false}}, std::nullopt)), (V{"a", "b", "c"}));
  // A repeated id keeps its first place and is dropped after that, so an account is not offered
  // twice.
  EXPECT_EQ(account_pool(status({{"a", false}, {"b", false}, {"a", false}}, std::nullopt)), (V{"a", "b"}));
  EXPECT_TRUE(account_pool(status({}, "a")).empty());

  // A provider listed twice is refused instead of one entry silently replacing the other. Errors
  // are built outside in, one prefix for each level passed on the way down.
  EXPECT_EQ(read_byok_status(R"({"providers":{"claude":{"accounts":[]},"claude":{"accounts":[]}}})").error().message,
            "field `providers`: duplicate field `claude`");
  EXPECT_EQ(read_byok_status(R"({"providers":{"claude":{"accounts":[{"id":"a"}]}}})").error().message,
            "field `providers`: field `claude`: field `accounts`: missing field `is_default`");
  EXPECT_EQ(read_byok_status(R"({})").error().message, "missing field `providers`");
}

// Members are built in the order they are declared: `context_` takes `env_` and `clock_`, and
// `accounts_` takes `context_` and `tokens_`. Moving one above what it uses would hand over an
// unbuilt object.
class ByokResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call names no object, so the cache is shared beyond this fixture. A key left by an
    // earlier test could answer a reveal here and spoil the request counts, hence the clearing on
    // both sides of a test.
    byok_invalidate_resolver_cache();
    ASSERT_TRUE(tokens_.store(tenant_, standin_->seed().bearer).has_value());
    // `accounts_` already exists at this point, so the address has to be picked up from the shared
    // environment when a call is made.
    env_->set("VELMORIA_RUNTIME_URL", standin_->base_url());
  }
  void TearDown() override { byok_invalidate_resolver_cache(); }
  // Counts by the prefix "/byok/" with its closing slash, which leaves out the status request to
  // plain "/byok".
  std::size_t reveals() const {
    std::size_t n = 0;
    for (const auto& r : standin_->requests())
      if (r.path.starts_with("/byok/")) ++n;
    return n;
  }

  std::unique_ptr<standin::RuntimeStandin> standin_ = standin::RuntimeStandin::start().value();
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Context context_{env_, clock_};
  runtime::MemoryTokenStore tokens_;
  RuntimeKeyAccounts accounts_{context_, tokens_};
  const std::string tenant_ = "velmoria-dev";
};

TEST_F(ByokResolver, PoolsComeFromTheRuntimeDefaultFirst) {
  standin::add_byok_account(standin_->store(), tenant_, "claude", "a", "ka");
  standin::add_byok_account(standin_->store(), tenant_, "claude", "b", "kb");
  standin::add_byok_account(standin_->store(), tenant_, "claude", "c", "kc", true);
  standin::add_byok_account(standin_->store(), tenant_, "gemini", "g", "kg");
  using V = std::vector<std::string>;
  EXPECT_EQ(accounts_.resolve_account_pool(tenant_, "ANTHROPIC_API_KEY").value(), (V{"c", "a", "b"}));
  standin::set_byok_default(standin_->store(), tenant_, "claude", "b");
  // The tenant id is trimmed here, unlike in `reveal_key`. The new default shows at once because
  // the pool is asked for again on this call.
  EXPECT_EQ(accounts_.resolve_account_pool(" " + tenant_ + " ", "ANTHROPIC_API_KEY").value(), (V{"b", "a", "c"}));
  EXPECT_EQ(accounts_.resolve_account_pool(tenant_, "GOOGLE_API_KEY").value(), V{"g"});
  EXPECT_EQ(accounts_.resolve_account_pool(tenant_, "GEMINI_API_KEY").value(), V{"g"});
  EXPECT_TRUE(accounts_.resolve_account_pool(tenant_, "OPENAI_API_KEY").value().empty());
  auto sent = standin_->requests_to("/byok");
  // Five lookups made five requests, so pools are not cached, and a provider without accounts
  // still costs a request.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + standin_->seed().bearer);

  // Emptied so that the last check of this group sees just the three lookups below: no tenant, a
  // blank tenant and an unknown key name. They give an empty pool, not an error.
  standin_->clear_requests();
  EXPECT_TRUE(accounts_.resolve_account_pool(std::nullopt, "ANTHROPIC_API_KEY").value().empty());
  EXPECT_TRUE(accounts_.resolve_account_pool("  ", "ANTHROPIC_API_KEY").value().empty());
  EXPECT_TRUE(accounts_.resolve_account_pool(tenant_, "anthropic_api_key").value().empty());
  EXPECT_TRUE(standin_->requests().empty());

  standin_->script({.method = "GET", .path = "/byok", .body = R"({"providers":{"claude":{"accounts":"a"}}})", .times = 1});
  EXPECT_EQ(accounts_.resolve_account_pool(tenant_, "ANTHROPIC_API_KEY").error().display(),
            "runtime response malformed: byok status: field `providers`: field `claude`: field `accounts`: expected a "
            "sequence");
  // A tenant that is named but has no stored token is an error, in contrast to a missing or blank
  // tenant.
  EXPECT_EQ(accounts_.resolve_account_pool("acme", "ANTHROPIC_API_KEY").error().display(),
            "active tenant acme has no token in keychain (was it deleted?)");
}

TEST_F(ByokResolver, RevealedKeysStayFreshForUnderAMinute) {
  standin::add_byok_account(standin_->store(), tenant_, "gemini", "g", "secret-g");
  EXPECT_EQ(accounts_.reveal_key(tenant_, "GEMINI_API_KEY", "g").value(), "secret-g");
  EXPECT_EQ(reveals(), 1u);
  auto sent = standin_->requests_to("/byok/gemini/accounts/g/reveal");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");

  // At 59 seconds the entry still serves; one second later, at exactly 60, it is stale. The hit in
  // between does not prolong it, since the age runs from the reveal.
  clock_->advance(59s);
  EXPECT_EQ(accounts_.reveal_key(tenant_, "GOOGLE_API_KEY", "g").value(), "secret-g");  // same provider, same entry
  EXPECT_EQ(reveals(), 1u);
  clock_->advance(1s);
  EXPECT_EQ(accounts_.reveal_key(tenant_, "GEMINI_API_KEY", "g").value(), "secret-g");
  EXPECT_EQ(reveals(), 2u);
  byok_invalidate_resolver_cache();
  EXPECT_TRUE(accounts_.reveal_key(tenant_, "GEMINI_API_KEY", "g").has_value());
  EXPECT_EQ(reveals(), 3u);

  // Tenant ids differing by spaces are different entries (and the spaced one has its own bearer).
  ASSERT_TRUE(tokens_.store(" " + tenant_, standin_->seed().bearer).has_value());
  EXPECT_TRUE(accounts_.reveal_key(" " + tenant_, "GEMINI_API_KEY", "g").has_value());
  EXPECT_EQ(reveals(), 4u);

  // A key name without a provider reveals nothing and asks nothing.
  EXPECT_EQ(accounts_.reveal_key(tenant_, "MISTRAL_API_KEY", "g").value(), std::nullopt);
  EXPECT_EQ(reveals(), 4u);
}

TEST_F(ByokResolver, UnsafeAccountIdsAndBrokenRevealsAreRefused) {
  // The id becomes part of the request path, where a slash or ".." would point elsewhere, a
  // question mark would start a query, and an empty id would leave a gap.
  for (std::string id : {"a/b", "", "..", "a b", "a?x=1"}) {
    auto refused = accounts_.reveal_key(tenant_, "OPENAI_API_KEY", id);
    ASSERT_FALSE(refused.has_value()) << id;
    EXPECT_EQ(refused.error().display(), "invalid byok account id") << id;
  }
  EXPECT_EQ(reveals(), 0u);

  // This id is well formed, so the request is made and the runtime's own status and message come
  // back.
  EXPECT_EQ(accounts_.reveal_key(tenant_, "OPENAI_API_KEY", "missing").error().display(),
            "runtime returned 404: key account not found");
  // The body breaks off inside the key. The error expected below says just "malformed JSON", so
  // the piece of key that did arrive is not repeated in it.
  standin_->script({.method = "POST", .path = "/byok/openai/accounts/x/reveal", .body = R"({"api_key":"sk-partial-se)",
                    .times = 1});
  auto cut = accounts_.reveal_key(tenant_, "OPENAI_API_KEY", "x");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().display(), "runtime response malformed: byok reveal: malformed JSON");
  standin_->script({.method = "POST", .path = "/byok/openai/accounts/x/reveal", .body = R"({"api_key":7})", .times = 1});
  EXPECT_EQ(accounts_.reveal_key(tenant_, "OPENAI_API_KEY", "x").error().display(),
            "runtime response malformed: byok reveal: field `api_key`: expected a string");
  // Nothing was cached by the failures.
  standin::add_byok_account(standin_->store(), tenant_, "openai", "x", "sk-real");
  EXPECT_EQ(accounts_.reveal_key(tenant_, "OPENAI_API_KEY", "x").value(), "sk-real");
}

}  // namespace
}  // namespace velmoria::router_invoke
