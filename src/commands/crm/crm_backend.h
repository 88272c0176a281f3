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

#include "core/context.h"
#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/own_subscriptions.h"

namespace velmoria::commands::crm {

// A request given the runtime base URL and the bearer.
using CrmRequest = std::function<Expected<std::string, IpcError>(const std::string& base_url, const std::string& bearer)>;

class Connectors;
class AccountConnectors;

// The e-mail backend of a run, owned by the client e-mail tool: the scan turns of its screening and
// the connector sessions its reads go through.
class EmailBackend {
 public:
  virtual ~EmailBackend() = default;
  virtual Expected<std::string, IpcError> scan_turn(std::string_view system, std::string_view turn) const = 0;
  virtual const Connectors& connectors() const = 0;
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

// Sessions on the member's `claude` for the workspace's granted account; scans on their own
// subscription, as every backend scan turn.
class RuntimeEmailBackend final : public EmailBackend {
 public:
  RuntimeEmailBackend(const Context& context, std::string tenant, std::optional<std::string> claude_account,
                      router_invoke::RunAuthorizer authorizer, router_invoke::OwnSubscriptionServices services);
  ~RuntimeEmailBackend() override;
  Expected<std::string, IpcError> scan_turn(std::string_view system, std::string_view turn) const override;
  const Connectors& connectors() const override;

 private:
  std::string tenant_;
  std::unique_ptr<AccountConnectors> connectors_;
  router_invoke::RunAuthorizer authorizer_;
  router_invoke::OwnSubscriptionServices services_;
};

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
