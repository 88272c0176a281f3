// The deal update tool's own checks (five fields, strings or null) before anything is written, and
// what the model reads when the write itself is refused.
#include <gtest/gtest.h>

#include "commands/crm/crm_backend.h"
#include "commands/crm/crm_deal_update_tool.h"

namespace velmoria::commands::crm {
namespace {

class RefusingBackend final : public CrmBackend {
 public:
  std::string_view tenant_id() const override { return "t"; }
  Expected<std::string, IpcError> read(const CrmRequest&) const override { return std::string(); }
  Expected<std::string, IpcError> write(const CrmRequest& request) const override {
    ++writes;
    // An unreachable runtime: the request's own checks still run first.
    return request("http://127.0.0.1:1", "bearer");
  }
  Expected<std::string, IpcError> scan_turn(std::string_view, std::string_view) const override { return std::string("NO"); }
  std::shared_ptr<EmailBackend> email() const override { return nullptr; }
  bool keeps_conversations() const override { return false; }
  mutable int writes = 0;
};

TEST(CrmDealUpdateTool, RefusalsTheModelReads) {
  const std::string hash(64, 'a');
  const std::string set_refused =
      "bad input: `set` changes one or more of stage, pipeline_status, next_action, next_action_by, close_date";
  struct Case {
    Json input;
    std::string error;
    int writes;
  };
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
    auto backend = std::make_shared<RefusingBackend>();
    CrmDealUpdate tool(backend);
    auto answer = tool.run(c.input, agent::ToolContext{});
    ASSERT_FALSE(answer) << c.input.dump();
    EXPECT_EQ(answer.error().display(), c.error) << c.input.dump();
    EXPECT_EQ(backend->writes, c.writes) << c.input.dump();
  }
  const auto spec = CrmDealUpdate(std::make_shared<RefusingBackend>()).spec();
  EXPECT_EQ(spec.input_example.size(), 99u);
  EXPECT_EQ(spec.risk, agent::ToolRisk::Write);
}

}  // namespace
}  // namespace velmoria::commands::crm
