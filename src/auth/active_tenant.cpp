#include "auth/active_tenant.h"

#include "core/log.h"

namespace velmoria::auth {

std::optional<std::string> ActiveTenant::get() const {
  std::lock_guard lock(mutex_);
  return tenant_id_;
}

void ActiveTenant::set(std::optional<std::string> tenant_id) {
  std::lock_guard lock(mutex_);
  tenant_id_ = std::move(tenant_id);
}

void ActiveTenant::activate_persistent(const std::string& tenant_id) {
  set(tenant_id);  // released before the index lock is taken: the two are never held together
  if (auto saved = index_->set_active(tenant_id); !saved)
    log_line("[active-tenant] could not persist selection {}: {}", tenant_id, saved.error().display());
}

void ActiveTenant::restore() {
  if (get()) return;
  auto file = index_->load();
  if (!file) {
    log_line("[active-tenant] could not read persisted selection: {}", file.error().display());
    return;
  }
  if (!file->active_tenant_id || !file->find(*file->active_tenant_id)) return;
  {
    std::lock_guard lock(mutex_);
    if (tenant_id_) return;  // something selected a tenant while the file was read
    tenant_id_ = file->active_tenant_id;
  }
  log_line("[active-tenant] restored last-active tenant {}", *file->active_tenant_id);
}

}  // namespace velmoria::auth
