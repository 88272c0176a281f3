// A sales write under the member's own call authority: the write reaches the runtime, and a
// sign-out while the runtime still holds the request turns its answer into the authority's code.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "auth/session.h"
#include "calls/own_call_world.h"

namespace velmoria::calls {
namespace {

using testing::kSlug;
using testing::kTenant;

class SalesWriteAuthority : public testing::OwnCallWorld {};

TEST_F(SalesWriteAuthority, SignOutDuringTheWriteHidesItsAnswer) {
  const std::string hash(64, 'a');
  standin_->script({.method = "PATCH", .path = "/sales/deals/d1", .status = 200,
                    .body = Json{{"record_hash", std::string(64, 'b')}}.dump(), .delay = std::chrono::milliseconds(1500)});
  const Json args{{"tenantId", kTenant}, {"id", "d1"}, {"expectedRecordHash", hash}, {"set", {{"stage", "Proposal"}}}};
  auto pending = std::async(std::launch::async, [&] { return call("crm_deal_update", args.dump()); });
  // Signed out once the write is on its way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (standin_->requests_to("/sales/deals/d1").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(auth::delete_session(kSlug).has_value());
  const auto reply = pending.get();
  EXPECT_FALSE(reply.ok) << reply.json;
  EXPECT_EQ(Json::parse(reply.json), "runtime error: call_authority_unavailable");
  const auto sent = standin_->requests_to("/sales/deals/d1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"expected_record_hash", hash}, {"set", {{"stage", "Proposal"}}}}));
}

TEST_F(SalesWriteAuthority, WithoutASessionNothingIsSent) {
  ASSERT_TRUE(auth::delete_session(kSlug).has_value());
  const Json args{{"tenantId", kTenant}, {"id", "d1"}, {"expectedRecordHash", std::string(64, 'a')}, {"set", {{"stage", "Lead"}}}};
  const auto reply = call("crm_deal_update", args.dump());
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(standin_->requests_to("/sales/deals/d1").empty());
}

}  // namespace
}  // namespace velmoria::calls
