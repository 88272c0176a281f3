// The one request recipe of the key and preset calls: what the request carries and its limits,
// the bearer read, and a 3xx on a route that wants 2xx.
#include <gtest/gtest.h>

#include "runtime/keyed_call.h"
#include "standins/runtime/standin.h"

namespace velmoria::runtime {
namespace {

TEST(KeyedCall, TheRequestCarriesOnlyTheBearerAndItsBodyUnderThirtySeconds) {
  CallBearer bearer("b-123");
  auto get = keyed_request(KeyedCall{.method = "GET", .url = "http://127.0.0.1:9/byok"}, bearer).value();
  EXPECT_EQ(get.timeout, std::chrono::seconds(30));
  EXPECT_EQ(get.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(get.body_limit, kKeyedReplyLimit);
  // The count is asserted fatally first, because indexing headers[0] on an empty list would be
  // undefined.
  ASSERT_EQ(get.headers.size(), 1u);
  EXPECT_EQ(get.headers[0], (HttpHeader{"Authorization", "Bearer b-123"}));
  EXPECT_FALSE(get.body.has_value());

  // Giving a body is what adds the second header: the GET above has one, this POST has two.
  auto post = keyed_request(KeyedCall{.method = "POST", .url = "http://127.0.0.1:9/x", .body = Json{{"a", 1}}}, bearer).value();
  ASSERT_EQ(post.headers.size(), 2u);
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.body, R"({"a":1})");

  auto refused = keyed_request(KeyedCall{.method = "GET", .url = "http://example.com/byok"}, bearer);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<RuntimeError::InsecureTransport>());
}

TEST(KeyedCall, TheBearerIsReadOnceAndItsAbsenceOrAFailedReadAreTold) {
  MemoryTokenStore tokens;
  EXPECT_EQ(read_call_bearer(tokens, "t1").error().display(), "active tenant t1 has no token in keychain (was it deleted?)");
  ASSERT_TRUE(tokens.store("t1", "bearer-1").has_value());
  EXPECT_EQ(read_call_bearer(tokens, "t1").value().value(), "bearer-1");
  // The token for t1 is still stored, so this shows a failed read reported as such rather than as
  // a missing token; the store's own word, locked, stays out of the message.
  tokens.fail_with(TokenStoreError{"locked"});
  EXPECT_EQ(read_call_bearer(tokens, "t1").error().display(), "keychain access failed");
}

TEST(KeyedCall, ARedirectIsARefusalWhereOnlySuccessCountsAndIsNeverFollowed) {
  auto standin = standin::RuntimeStandin::start().value();
  standin->script({.method = "POST", .path = "/moved", .status = 302, .body = "",
                   .headers = {{"Location", standin->base_url() + "/elsewhere"}}});
  CallBearer bearer("b");
  const std::string url = standin->base_url() + "/moved";
  auto strict = send_keyed(KeyedCall{.method = "POST", .url = url, .body = Json::object(), .success = CallSuccess::Only2xx}, bearer);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().display(), "runtime returned 302: 302");
  // Without a success rule the 302 counts as an answer and is handed back with its status.
  auto lenient = send_keyed(KeyedCall{.method = "POST", .url = url, .body = Json::object()}, bearer);
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->status, 302);
  EXPECT_TRUE(standin->requests_to("/elsewhere").empty());
  standin->stop();
}

}  // namespace
}  // namespace velmoria::runtime
