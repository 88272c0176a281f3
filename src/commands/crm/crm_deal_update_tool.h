// `crm_deal_update`: the sales agent changes one deal (stage, status, next action, its owner's
// date or the close date) under the member's own call authority; the run's gate asks the member
// before every call. A strict front to the desk's record update: five fields, nothing else.
#pragma once

#include <memory>

#include "agent/tools/tool.h"

namespace velmoria::commands::crm {

class CrmBackend;

class CrmDealUpdate final : public agent::Tool {
 public:
  explicit CrmDealUpdate(std::shared_ptr<const CrmBackend> backend) : backend_(std::move(backend)) {}
  agent::ToolSpec spec() const override;
  Expected<std::string, agent::ToolError> run(const Json& input, const agent::ToolContext& context) const override;

 private:
  std::shared_ptr<const CrmBackend> backend_;
};

}  // namespace velmoria::commands::crm
