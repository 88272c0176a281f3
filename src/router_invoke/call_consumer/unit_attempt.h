// One leased unit's conversation with the runtime: admission of each dispatch, the local
// authorization just before the model starts, the settlement of its outcome, and the keeping of a
// settlement the runtime has not acknowledged yet so that a later cycle can deliver it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "ipc/app_handle.h"
#include "router_invoke/call_consumer/authority.h"
#include "router_invoke/call_processor/unit.h"
#include "router_invoke/call_unit.h"

namespace velmoria::calls {

using router_invoke::UnitReply;

// Closed: refused on this desktop, the attempt can no longer reach the runtime. Transient: whether
// the runtime acted is unknown.
enum class UnitTransportError { Closed, Transient };

// Request names "dispatch", "authorize" and "settle".
using UnitTransport = std::function<Expected<UnitReply, UnitTransportError>(std::string_view name, const Json& body)>;

// Settle always passes; everything else is Closed once `stop` is set.
UnitTransport cancel_when(UnitTransport inner, std::shared_ptr<const std::atomic<bool>> stop);
// `member` while the scope holds; afterwards settlements go through `settle` and the rest is Closed.
UnitTransport unit_transport(UnitTransport member, UnitTransport settle, std::function<bool()> scope_changed);

// Where a unit's requests go and how its authority is obtained.
struct MemberRoute {
  const AppHandle* app = nullptr;
  std::string tenant;
  std::string dispatch_path;
  std::string settle_path;
  // A fresh authority per request: the member signed in now, or the member the unit was leased for.
  std::function<Expected<AuthorityHandle, IpcError>()> authority;
  bool active_only = true;
};
// Requests under with_authority, replies mapped as the unit protocol reads them.
UnitTransport member_transport(MemberRoute route);

// True when the active tenant or team session no longer matches the one a unit was leased under.
bool scope_changed(const AppHandle& app, std::string_view tenant, std::string_view slug);

// {"detail": {"error": "LOCAL_PROMPT_VERSION_CHANGED"}}.
bool prompt_version_changed(const Json& body);

struct LeaseTerms {
  std::string job_id;
  std::string lease_token;
  std::string dispatch_id;
  std::string input_hash;
  std::string prompt_version;
};

class LeasedAttempt final : public router_invoke::CallUnitAttempt {
 public:
  using Reader = std::function<std::optional<Json>(std::string_view answer)>;
  LeasedAttempt(LeaseTerms terms, UnitTransport transport, Reader reader,
                std::shared_ptr<const std::atomic<bool>> run_stop, std::shared_ptr<const std::atomic<bool>> admission_stop);

  bool can_admit() override;
  Expected<UnitReply, router_invoke::ProviderError> exchange(std::string_view action, const Json& body) override;
  Expected<bool, router_invoke::ProviderError> settle(const Json& outcome) override;
  void close() override { closed_ = true; }
  router_invoke::ProviderError miss() override;
  std::optional<Json> read_output(std::string_view answer) override;
  const std::string& job_id() const override { return terms_.job_id; }
  const std::string& lease_token() const override { return terms_.lease_token; }
  const std::string& dispatch_id() const override { return terms_.dispatch_id; }
  const std::shared_ptr<router_invoke::AccountMemory>& memory() const override { return memory_; }
  std::shared_ptr<const std::atomic<bool>> cancellation() const override { return run_stop_; }

  // Delivers the pending settlement; true when a RESULT was recorded as a safe failure.
  Expected<bool, router_invoke::ProviderError> reconcile();

  bool closed() const { return closed_; }
  bool has_pending() const { return pending_.has_value(); }
  const std::optional<Json>& pending() const { return pending_; }
  bool prompt_version_was_changed() const { return prompt_version_changed_; }
  std::uint32_t misses() const { return misses_; }
  std::size_t tried() const { return admitted_dispatch_ids().size(); }
  void set_max_dispatch_ids(std::size_t max) { max_dispatch_ids_ = max; }
  std::size_t max_dispatch_ids() const { return max_dispatch_ids_; }

 private:
  LeaseTerms terms_;
  UnitTransport transport_;
  Reader reader_;
  std::shared_ptr<const std::atomic<bool>> run_stop_;
  std::shared_ptr<const std::atomic<bool>> admission_stop_;
  std::shared_ptr<router_invoke::AccountMemory> memory_ = router_invoke::AccountMemory::make_default();
  std::optional<Json> pending_;
  std::size_t max_dispatch_ids_ = 3;
  std::uint32_t misses_ = 0;
  bool closed_ = false;
  bool prompt_version_changed_ = false;
};

}  // namespace velmoria::calls
