// The sales tools of one agent run reach the runtime and the member's Claude subscription through
// one CrmBackend: reads on the workspace bearer alone, writes under the member's own call
// authority, checked again after the request so a write made while the session or the workspace
// changed is never reported as a success. Nothing is cached; each call resolves what it needs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/own_subscriptions.h"

namespace velmoria::commands::crm {

// A request given the runtime base URL and the bearer.
using CrmRequest = std::function<Expected<std::string, IpcError>(const std::string& base_url, const std::string& bearer)>;

// The e-mail backend of a run; the client e-mail tool implements it.
class EmailBackend {
 public:
  virtual ~EmailBackend() = default;
  virtual Expected<std::string, IpcError> scan_turn(std::string_view system, std::string_view turn) const = 0;
};

class CrmBackend {
 public:
  virtual ~CrmBackend() = default;
  virtual std::string_view tenant_id() const = 0;
  virtual Expected<std::string, IpcError> read(const CrmRequest& request) const = 0;
  virtual Expected<std::string, IpcError> write(const CrmRequest& request) const = 0;
  virtual Expected<std::string, IpcError> scan_turn(std::string_view system, std::string_view turn) const = 0;
  virtual std::shared_ptr<EmailBackend> email() const = 0;
  virtual bool keeps_conversations() const = 0;
};

// The desk-read road: the tenant's bearer ("keychain access failed", "active tenant <id> has no
// token in keychain (was it deleted?)") and the base URL without trailing "/".
Expected<std::string, IpcError> desk_bearer(std::string_view tenant_id);
Expected<std::string, IpcError> desk_base_url();

class RuntimeCrmBackend final : public CrmBackend {
 public:
  RuntimeCrmBackend(const AppHandle& app, std::string tenant, std::optional<std::string> claude_account,
                    router_invoke::RunAuthorizer authorizer, router_invoke::OwnSubscriptionServices services,
                    std::shared_ptr<EmailBackend> email, bool keeps_conversations);

  std::string_view tenant_id() const override { return tenant_; }
  Expected<std::string, IpcError> read(const CrmRequest& request) const override;
  Expected<std::string, IpcError> write(const CrmRequest& request) const override;
  Expected<std::string, IpcError> scan_turn(std::string_view system, std::string_view turn) const override;
  std::shared_ptr<EmailBackend> email() const override { return email_; }
  bool keeps_conversations() const override { return keeps_conversations_; }

 private:
  const AppHandle& app_;
  std::string tenant_;
  std::optional<std::string> claude_account_;
  router_invoke::RunAuthorizer authorizer_;
  router_invoke::OwnSubscriptionServices services_;
  std::shared_ptr<EmailBackend> email_;
  bool keeps_conversations_;
};

}  // namespace velmoria::commands::crm
