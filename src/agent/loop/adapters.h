// The loop's two outside contacts for a live run: the model, reached through the router under the
// run's settings, and the local audit log, one agent_tool_call row per record.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/loop/step_loop.h"
#include "audit/action_type.h"
#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/decision.h"
#include "router_invoke/route_request.h"

namespace velmoria::agent {

inline constexpr std::uint64_t kLargeContextBudget = 168000;
inline constexpr std::uint64_t kContextBudget = 96000;

class RouterModelDriver final : public ModelDriver {
 public:
  using Route = std::function<Expected<router_invoke::RouterInvokeResponse, IpcError>(
      const router_invoke::RouterInvokeRequest& request)>;

  // `settings` carries the run's tenant, category, keys, token limit, model, effort, account and
  // provider; each turn fills in the two texts.
  RouterModelDriver(router_invoke::RouterInvokeRequest settings, Route route)
      : settings_(std::move(settings)), route_(std::move(route)) {}

  // One blocking route_text_authorized call per turn under the run's authorizer.
  static Route routed(const router_invoke::RouteServices& services, router_invoke::RunAuthorizer authorizer);

  Expected<ModelReply, std::string> complete(std::string_view system, std::string_view user) override;
  std::optional<std::uint64_t> context_budget_tokens() const override;

 private:
  router_invoke::RouterInvokeRequest settings_;
  Route route_;
};

// A call's input as the audit row keeps it: every key kept, string values over 1 KiB replaced by
// their length and SHA-256, the rest through the application log's redaction. Text that is not
// JSON is treated as one string value. The bash tool's command is read as a shell's line.
std::string audit_safe_input(std::string_view input_text, std::string_view tool = {});

// Every row is written by one writer thread, in the order logged. A caller waits for its own row,
// except for a deferrable one (a read-only call's row after it ran), whose failure the writer logs;
// so a run's reading steps never wait on the disk. Rows found waiting together go to the log in one
// write. The destructor writes what is still queued.
class AuditLogger final : public ActionLogger {
 public:
  using Write = std::function<Expected<void, std::string>(audit::ActionType action, std::string source,
                                                          const Json& payload, bool user_confirmed)>;
  // Rows go to the audit log of the context's product folder, those found waiting together in one
  // commit.
  explicit AuditLogger(Context context);
  // Rows go to `write`, one call each.
  explicit AuditLogger(Write write);
  ~AuditLogger() override;
  AuditLogger(const AuditLogger&) = delete;
  AuditLogger& operator=(const AuditLogger&) = delete;

  Expected<void, std::string> log(const ActionRecord& record) override;
  void set_run_policy(const AgentPolicy& policy) override;
  // Returns once every row logged so far is written.
  void flush();

  // The row's payload, keys in byte order.
  Json payload(const ActionRecord& record) const;

 private:
  struct Queue;
  struct Row;
  // Writes the rows in order and answers each one's result.
  using WriteRows = std::function<std::vector<Expected<void, std::string>>(std::span<Row> rows)>;
  explicit AuditLogger(WriteRows write);

  mutable std::mutex mutex_;
  std::optional<AgentPolicy> policy_;
  std::shared_ptr<Queue> queue_;
  std::thread writer_;
};

}  // namespace velmoria::agent
