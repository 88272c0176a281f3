// The sales desk's tools of one agent run, over the one CrmBackend the run set-up built for the
// workspace the run reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/assembly/run_core.h"
#include "commands/crm/client_source.h"
#include "commands/crm/crm_backend.h"

namespace velmoria::commands::crm {

class CrmSalesTools final : public agent::SalesTools {
 public:
  explicit CrmSalesTools(std::shared_ptr<const CrmBackend> backend)
      : backend_(std::move(backend)), record_(std::make_shared<ReadRecord>()) {}
  std::string tenant_id() const override { return std::string(backend_->tenant_id()); }
  std::vector<agent::ToolHandle> tools() const override;

 private:
  std::shared_ptr<const CrmBackend> backend_;
  // The conversations read in this run, shared by its client tools.
  std::shared_ptr<ReadRecord> record_;
};

}  // namespace velmoria::commands::crm
