// The deal update tool's own checks (five fields, strings or null) before anything is written,
// what the model reads when the write itself is refused, and its answer when the runtime takes the
// change.
#include <gtest/gtest.h>
#include <httplib.h>

#include "auth/keyring.h"
#include "auth/services.h"
#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_deal_update_tool.h"
#include "standins/runtime/routes_sales.h"
#include "standins/runtime/standin.h"

namespace velmoria::commands::crm {
namespace {

class RefusingBackend final : public CrmBackend {
 public:
  std::string_view tenant_id() const override { return "t"; }
  Expected<std::string, IpcError> read(const CrmRequest&) const override { return std::string(); }
  Expected<std::string, IpcError> write(const CrmRequest& request) const override {
    // Counted before the request runs, so a write that fails the request's own checks still counts
    // as one.
    ++writes;
    // An unreachable runtime: the request's own checks still run first.
    return request("http://127.0.0.1:1", "bearer");
  }
  Expected<std::string, IpcError> scan_turn(std::string_view, std::string_view) const override { return std::string("NO"); }
  std::shared_ptr<EmailBackend> email() const override { return nullptr; }
  bool keeps_conversations() const override { return false; }
  // Mutable because the interface declares write as const.
  mutable int writes = 0;
};

TEST(CrmDealUpdateTool, RefusalsTheModelReads) {
  // Of the right length, so a row that uses it is refused for some other reason; only the row with
  // "short" has a malformed hash.
  const std::string hash(64, 'a');
  const std::string set_refused =
      "bad input: `set` changes one or more of stage, pipeline_status, next_action, next_action_by, close_date";
  struct Case {
    Json input;
    std::string error;
    // Zero means the tool refused the input itself, one means it handed the write to the backend.
    int writes;
  };
  // The rows follow an input through two gates. A missing set, a string, an unknown key or a
  // number as stage stops in the tool with no write. An empty set or a null stage gets past the
  // tool and is then refused as client_invalid. The last row passes both gates, with a number as
  // id and a null close_date, so it fails only on the connection, as client_offline.
  const Case cases[] = {
      {Json{{"expected_record_hash", hash}, {"set", Json::object()}}, "bad input: missing field: id (expected a string)", 0},
      {Json{{"id", nullptr}, {"expected_record_hash", hash}, {"set", Json::object()}}, "bad input: field `id`: expected a string, got null", 0},
      {Json{{"id", "d"}, {"set", Json::object()}}, "bad input: missing field: expected_record_hash (expected a string)", 0},
      {Json{{"id", "d"}, {"expected_record_hash", hash}}, set_refused, 0},
      {Json{{"id", "d"}, {"expected_record_hash", hash}, {"set", "stage"}}, set_refused, 0},
      {Json{{"id", "d"}, {"expected_record_hash", hash}, {"set", Json{{"deal_name", "x"}}}}, set_refused, 0},
      {Json{{"id", "d"}, {"expected_record_hash", hash}, {"set", Json{{"stage", 3}}}}, set_refused, 0},
      {Json{{"id", "d"}, {"expected_record_hash", hash}, {"set", Json::object()}}, "io: runtime error: client_invalid", 1},
      {Json{{"id", "d"}, {"expected_record_hash", hash}, {"set", Json{{"stage", nullptr}}}}, "io: runtime error: client_invalid", 1},
      {Json{{"id", "d"}, {"expected_record_hash", "short"}, {"set", Json{{"stage", "Lead"}}}}, "io: runtime error: client_invalid", 1},
      {Json{{"id", 42}, {"expected_record_hash", hash}, {"set", Json{{"close_date", nullptr}}}}, "io: runtime error: client_offline", 1},
  };
  for (const auto& c : cases) {
    // A new backend for each row starts the count at zero.
    auto backend = std::make_shared<RefusingBackend>();
    CrmDealUpdate tool(backend);
    auto answer = tool.run(c.input, agent::ToolContext{});
    ASSERT_FALSE(answer) << c.input.dump();
    EXPECT_EQ(answer.error().display(), c.error) << c.input.dump();
    EXPECT_EQ(backend->writes, c.writes) << c.input.dump();
  }
  const auto spec = CrmDealUpdate(std::make_shared<RefusingBackend>()).spec();
  // Fixes the example's length in bytes, so an edit that changes its length has to be made here
  // too.
  EXPECT_EQ(spec.input_example.size(), 99u);
  EXPECT_EQ(spec.risk, agent::ToolRisk::Write);
}

// Writes through the runtime stand-in under its seeded bearer.
class StandinBackend final : public CrmBackend {
 public:
  StandinBackend(std::string base, std::string bearer) : base_(std::move(base)), bearer_(std::move(bearer)) {}
  std::string_view tenant_id() const override { return "velmoria-dev"; }
  Expected<std::string, IpcError> read(const CrmRequest&) const override { return std::string(); }
  Expected<std::string, IpcError> write(const CrmRequest& request) const override { return request(base_, bearer_); }
  Expected<std::string, IpcError> scan_turn(std::string_view, std::string_view) const override { return std::string("NO"); }
  std::shared_ptr<EmailBackend> email() const override { return nullptr; }
  bool keeps_conversations() const override { return false; }

 private:
  std::string base_, bearer_;
};

class CrmDealUpdateWrites : public ::testing::Test {
 protected:
  // The order matters: the sign-in services go in before any call is made, and the sales pack is
  // switched on and the deals are seeded before the hashes can be read from the reply.
  void SetUp() override {
    // The desk's call limit is read from the sign-in context; kept short so a stuck call fails fast.
    env_->set("VELMORIA_SALES_CALL_LIMIT_MS", "5000");
    // The services hold a plain pointer to context_, so TearDown has to clear them while the
    // fixture still exists.
    auth::install_sign_in_services(auth::SignInServices{&context_, std::make_shared<auth::MemorySecretStore>(), nullptr, nullptr});
    auto started = standin::RuntimeStandin::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    standin_ = std::move(*started);
    standin::set_sales_pack_active(standin_->store(), true);
    httplib::Client control(standin_->base_url());
    // Both deals name the account by its slug, "acme". The second deal's slug is the text "42", so
    // that a numeric id has something to match.
    const Json seed = {{"accounts", Json::array({Json{{"slug", "acme"}, {"name", "Acme S.L."}}})},
                       {"deals", Json::array({Json{{"slug", "d1"}, {"name", "Acme renewal"}, {"account", "acme"},
                                                   {"stage", "Proposal"}},
                                              Json{{"slug", "42"}, {"name", "Numbered"}, {"account", "acme"},
                                                   {"stage", "Lead"}}})}};
    auto sent = control.Post(std::string(standin::kControlPrefix) + "sales/seed", seed.dump(), "application/json");
    ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : "no answer");
    // Keyed by deal slug; the test looks up the hash it must send first from here.
    hashes_ = Json::parse(sent->body).at("record_hashes");
  }
  void TearDown() override {
    if (standin_) standin_->stop();
    auth::install_sign_in_services({});
  }
  Expected<std::string, agent::ToolError> update(const Json& input) {
    return CrmDealUpdate(std::make_shared<StandinBackend>(standin_->base_url(), standin_->seed().bearer))
        .run(input, agent::ToolContext{});
  }

  // Declared before context_, which is initialised from it; members are built in the order of
  // declaration.
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  Context context_{env_, std::make_shared<SystemClock>()};
  std::unique_ptr<standin::RuntimeStandin> standin_;
  Json hashes_;
};

// Each row makes three updates on one deal: a change with the seeded hash, a second one with that
// same hash, which is refused, and a third with the hash the first one answered.
TEST_F(CrmDealUpdateWrites, ASavedChangeAnswersTheIdAndTheNewHashCompactly) {
  struct Case {
    std::string what;
    Json id;            // as the model sends it
    std::string shown;  // the id in the answer
    Json set;
  };
  const Case cases[] = {
      {"a next action", "d1", "d1", Json{{"next_action", "Send the renewal terms"}}},
      {"a close date, the number id as its text", 42, "42", Json{{"close_date", "2027-01-29"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = hashes_.at(c.shown).get<std::string>();
    auto answer = update(Json{{"id", c.id}, {"expected_record_hash", before}, {"set", c.set}});
    ASSERT_TRUE(answer) << answer.error().display();
    const Json parsed = Json::parse(*answer);
    ASSERT_TRUE(parsed.is_object() && parsed.contains("record_hash"));
    const std::string after = parsed["record_hash"].get<std::string>();
    // Compared as text, not as parsed JSON, to fix the key order and the absence of spaces. The id
    // sent as the number 42 comes back as the string "42".
    EXPECT_EQ(*answer, R"({"id":")" + c.shown + R"(","record_hash":")" + after + R"("})");
    EXPECT_EQ(after.size(), 64u);
    // The new hash must be 64 lowercase hex digits; a single uppercase letter would fail here.
    EXPECT_EQ(after.find_first_not_of("0123456789abcdef"), std::string::npos) << after;
    EXPECT_NE(after, before);
    // The answered hash is the deal's own now: the next change keyed on it is taken, the old one refused.
    auto stale = update(Json{{"id", c.id}, {"expected_record_hash", before}, {"set", Json{{"stage", "Negotiation"}}}});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().display(), "io: runtime error: client_changed");
    auto next = update(Json{{"id", c.id}, {"expected_record_hash", after}, {"set", Json{{"stage", "Negotiation"}}}});
    EXPECT_TRUE(next) << next.error().display();
  }
}

}  // namespace
}  // namespace velmoria::commands::crm
