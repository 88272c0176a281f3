/*
 * Signs out in a fixed order: wait for the restore, gather tenant ids, revoke and delete the
 * active session, delete the others, then clear the active slot and the remembered organisation.
 * Only a client that cannot be created fails the call, and that comes before anything is removed.
 * Later failures do not stop the remaining steps.
 */
#include "auth/sign_out.h"

#include "auth/boot_restore.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"
#include "auth/workos_client.h"
#include "core/log.h"

namespace velmoria::auth {

Expected<void, IpcError> sign_out(AppHandle& app, const std::function<void()>& stop_call_consumer) {
  // Unbounded: a restore that finished after sign-out would make its session active again.
  if (auto* restore = app.state<BootSessionRestore>()) restore->wait();
  auto* active = app.state<ActiveWorkOSSession>();
  auto client = WorkOsHttpClient::create(app.context());
  if (!client) return std::unexpected(workos_to_ipc(client.error()));

  std::vector<std::string> ids;
  if (auto rows = tenants_index()->read()) {
    // Rows in "account" mode are left out, so the loop below does not delete the sessions under
    // their ids.
    for (auto& row : *rows)
      if (row.personal_access_mode != "account") ids.push_back(std::move(row.tenant_id));
  }

  if (auto slug = active ? active->get() : std::nullopt) {
    // Read before the delete, since revoking needs the stored access token.
    auto session = get_session(*slug);
    if (session && *session) (void)client->revoke((*session)->access_token);
    (void)delete_session(*slug);
  }
  for (const auto& id : ids) {
    (void)delete_session(id);
    (void)delete_personal_session(id);
  }
  if (active) active->set(std::nullopt);
  if (stop_call_consumer) stop_call_consumer();

  if (auto forgotten = tenants_index()->set_last_org(std::nullopt); !forgotten)
    log_line("[sign-out] could not clear remembered organization: {}", forgotten.error().display());
  return {};
}

}  // namespace velmoria::auth
