// `client_email`: the coaching agent reads one e-mail thread between the seller and a client,
// through the Gmail connector of the seller's own Claude on this computer (the desktop holds no
// Gmail credential), chosen by the client card the model names. What it read is screened before
// any word reaches the model, recorded for the coaching-note tool, and, while the backend keeps
// conversations, kept on the client's card. It sends nothing: Gmail is only searched and read.
#pragma once

#include <memory>

#include "agent/tools/tool.h"
#include "commands/crm/client_source.h"

namespace velmoria::commands::crm {

class CrmBackend;
class EmailBackend;

class ClientEmail final : public agent::DetailedTool {
 public:
  ClientEmail(std::shared_ptr<const CrmBackend> crm, std::shared_ptr<EmailBackend> email, std::shared_ptr<ReadRecord> record)
      : crm_(std::move(crm)), email_(std::move(email)), record_(std::move(record)) {}
  agent::ToolSpec spec() const override;
  Expected<agent::ToolOutcome, agent::ToolError> run_detailed(const Json& input, const agent::ToolContext& context) const override;

 private:
  std::shared_ptr<const CrmBackend> crm_;
  std::shared_ptr<EmailBackend> email_;
  std::shared_ptr<ReadRecord> record_;
};

// The refusal answer: {"read":false,"reason","say"}.
agent::ToolOutcome not_read(std::string_view reason, std::string_view say);

}  // namespace velmoria::commands::crm
