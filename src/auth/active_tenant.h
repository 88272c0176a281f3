// The tenant the interface currently acts for. Commands that are not given a tenant act for this
// one; the selection survives a restart through the tenants index ("active_tenant_id"), which the
// setup hook reads back with restore().
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/tenants_index.h"

namespace velmoria::auth {

class ActiveTenant {
 public:
  static constexpr std::string_view state_name = "ActiveTenant";

  explicit ActiveTenant(std::shared_ptr<TenantsIndex> index) : index_(std::move(index)) {}

  std::optional<std::string> get() const;
  // Memory only; none clears the selection (the index keeps its "active_tenant_id").
  void set(std::optional<std::string> tenant_id);
  // Sets the id, then records it in the index; a failure to record is logged, never returned.
  void activate_persistent(const std::string& tenant_id);
  // Start-up: adopts the persisted selection when nothing is selected yet and its row still exists.
  void restore();

  // The index this selection is persisted in (commands reach the index through it).
  TenantsIndex& index() const { return *index_; }
  const std::shared_ptr<TenantsIndex>& index_handle() const { return index_; }

 private:
  std::shared_ptr<TenantsIndex> index_;
  mutable std::mutex mutex_;
  std::optional<std::string> tenant_id_;
};

}  // namespace velmoria::auth
