/*
 * Builds a new tool list on each call: the CRM reader first and the deal update last, with the
 * email and coaching note tools between them only when the backend yields an email source.
 */
#include "commands/crm/sales_tools.h"

#include "commands/crm/client_email_tool.h"
#include "commands/crm/coaching_note_save_tool.h"
#include "commands/crm/crm_deal_update_tool.h"
#include "commands/crm/crm_read_tool.h"

namespace velmoria::commands::crm {

std::vector<agent::ToolHandle> CrmSalesTools::tools() const {
  std::vector<agent::ToolHandle> tools{std::make_shared<const CrmRead>(backend_)};
  if (auto email = backend_->email()) {
    tools.push_back(std::make_shared<const ClientEmail>(backend_, std::move(email), record_));
    tools.push_back(std::make_shared<const CoachingNoteSave>(backend_, record_));
  }
  tools.push_back(std::make_shared<const CrmDealUpdate>(backend_));
  return tools;
}

}  // namespace velmoria::commands::crm
