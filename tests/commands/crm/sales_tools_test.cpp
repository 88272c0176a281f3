// The sales tools a run is given, in the order the model reads them: the client tools only when
// the backend holds an e-mail backend.
#include <gtest/gtest.h>

#include "commands/crm/claude_session.h"
#include "commands/crm/sales_tools.h"

namespace velmoria::commands::crm {
namespace {

class NoConnectors final : public Connectors {
 public:
  Expected<std::unique_ptr<ConnectorSession>, ConnectorError> open() const override {
    return std::unexpected(ConnectorError::not_signed_in());
  }
};

class IdleEmail final : public EmailBackend {
 public:
  Expected<std::string, IpcError> scan_turn(std::string_view, std::string_view) const override { return std::string("NO"); }
  const Connectors& connectors() const override { return connectors_; }

 private:
  // Held by value because connectors() returns a reference, which stays valid as long as this
  // object lives.
  NoConnectors connectors_;
};

class IdleBackend final : public CrmBackend {
 public:
  // A null pointer is allowed here and is handed back by email() unchanged; that is how the second
  // case says there is no e-mail backend.
  explicit IdleBackend(std::shared_ptr<EmailBackend> email) : email_(std::move(email)) {}
  std::string_view tenant_id() const override { return "t"; }
  Expected<std::string, IpcError> read(const CrmRequest&) const override { return std::unexpected(IpcError::runtime("unused")); }
  Expected<std::string, IpcError> write(const CrmRequest&) const override { return std::unexpected(IpcError::runtime("unused")); }
  Expected<std::string, IpcError> scan_turn(std::string_view, std::string_view) const override { return std::string("NO"); }
  std::shared_ptr<EmailBackend> email() const override { return email_; }
  bool keeps_conversations() const override { return false; }

 private:
  std::shared_ptr<EmailBackend> email_;
};

// Keeps the order of tools(), so the comparisons below fail on a reordering as well as on a
// missing tool.
std::vector<std::string> names(const CrmSalesTools& sales) {
  std::vector<std::string> out;
  for (const auto& tool : sales.tools()) out.push_back(tool->spec().name);
  return out;
}

TEST(CrmSalesToolsOfARun, ClientToolsOnlyWithAnEmailBackend) {
  const CrmSalesTools with_email(std::make_shared<IdleBackend>(std::make_shared<IdleEmail>()));
  EXPECT_EQ(names(with_email), (std::vector<std::string>{"crm_read", "client_email", "crm_coaching_note_save", "crm_deal_update"}));
  // Without e-mail, client_email and crm_coaching_note_save both drop out, and the remaining two
  // keep their order.
  const CrmSalesTools without(std::make_shared<IdleBackend>(nullptr));
  EXPECT_EQ(names(without), (std::vector<std::string>{"crm_read", "crm_deal_update"}));
}

}  // namespace
}  // namespace velmoria::commands::crm
