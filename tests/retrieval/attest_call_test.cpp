// The attestation call against the runtime stand-in: batches of at most 500 sent one after
// another, the headers, and a failing batch ending the call with the earlier ones kept.
#include <gtest/gtest.h>

#include "commands/retrieval/retrieval_edge_scan.h"
#include "standins/runtime/standin.h"

namespace velmoria::commands::edge_scan {
namespace {

class AttestCallTest : public ::testing::Test {
 protected:
  static std::vector<ContentVerdict> pairs(std::size_t n) {
    std::vector<ContentVerdict> out;
    for (std::size_t i = 0; i < n; ++i) out.emplace_back("hash-" + std::to_string(i), i % 7 == 0 ? "flagged" : "clean");
    return out;
  }
  std::vector<std::size_t> batch_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& r : standin_->requests_to("/retrieve/v1/attest-scan"))
      sizes.push_back(Json::parse(r.body).at("verdicts").size());
    return sizes;
  }
  std::unique_ptr<standin::RuntimeStandin> standin_ = standin::RuntimeStandin::start().value();
};

TEST_F(AttestCallTest, BatchesOfAtMostFiveHundredInOrder) {
  for (std::size_t n : {500u, 501u, 1200u}) {
    standin_->clear_requests();
    auto total = run_attest_scan_call(standin_->base_url() + "//", "/retrieve/v1/attest-scan", standin_->seed().bearer,
                                      std::string(), pairs(n));
    ASSERT_TRUE(total.has_value()) << total.error().display();
    EXPECT_EQ(*total, n);
    const std::vector<std::size_t> expected =
        n == 500 ? std::vector<std::size_t>{500} : n == 501 ? std::vector<std::size_t>{500, 1} : std::vector<std::size_t>{500, 500, 200};
    EXPECT_EQ(batch_sizes(), expected);
    const auto sent = standin_->requests_to("/retrieve/v1/attest-scan");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().target, "/retrieve/v1/attest-scan");  // one slash between base and path
    EXPECT_FALSE(sent.front().header("X-Personal-Credential").has_value());  // an empty credential is none
    const Json first = Json::parse(sent.front().body).at("verdicts").at(0);
    EXPECT_EQ(first, Json({{"content_hash", "hash-0"}, {"verdict", "flagged"}}));
  }
}

TEST_F(AttestCallTest, AFailedBatchEndsTheCall) {
  standin_->script({.method = "POST", .path = "/retrieve/v1/attest-scan", .status = 200,
                    .body = R"({"attested":500})", .times = 1});
  standin_->script({.method = "POST", .path = "/retrieve/v1/attest-scan", .status = 409,
                    .body = R"({"detail":"corpus changed"})", .times = 1});
  auto total = run_attest_scan_call(standin_->base_url(), "/retrieve/v1/attest-scan", standin_->seed().bearer,
                                    std::string("cred"), pairs(1200));
  ASSERT_FALSE(total.has_value());
  EXPECT_EQ(total.error().kind(), IpcError::Kind::EdgeAttestationRefused);
  EXPECT_EQ(total.error().display(), "edge attestation refused: corpus changed");
  const auto sent = standin_->requests_to("/retrieve/v1/attest-scan");
  ASSERT_EQ(sent.size(), 2u);  // the third batch is never sent
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), "cred");
}

// The runtime's detail of a refusal: its `detail` text, else the trimmed body, "unavailable" for
// nothing at all; a page from something in front of the runtime counts as nothing.
TEST(ExtractDetail, ThePagesOfOthersReadAsUnavailable) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"detail":"decision is required"})", "decision is required"},
      {"  upstream timed out \n", "upstream timed out"},
      {"", "unavailable"},
      {"<html><body><h1>500 Internal Server Error</h1></body></html>", "unavailable"},
      {"\r\n<!DOCTYPE html><title>Bad gateway</title>", "unavailable"},
  };
  for (const auto& [body, detail] : cases) EXPECT_EQ(extract_detail(body), detail) << body;
  EXPECT_EQ(parse_attest(403, "<html>forbidden</html>").error().display(), "runtime error: edge attestation unauthorized: unavailable");
}

}  // namespace
}  // namespace velmoria::commands::edge_scan
