// The workspace branding commands: a read and a save, each one runtime request on a blocking worker.
#include "auth/keyring.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "commands/home/home_call.h"
#include "commands/team_admin/branding_wire.h"
#include "commands/team_admin/team_commands.h"

namespace velmoria::commands::team_admin {
namespace {

// Serves both commands: an empty update reads the branding and a filled one saves it. The base URL
// is settled first, so a failure there returns before a bearer has been fetched.
Expected<WorkspaceBranding, IpcError> with_branding_bearer(const std::string& tenant,
                                                           const std::optional<BrandingUpdate>& update) {
  auto base = TRY(home::base_url());
  auto bearer = TRY(home::converted_bearer(tenant));
  // The result is kept whole instead of being unwrapped with TRY, which would return on an error
  // and skip the wipe below.
  auto branding = branding_call(base, bearer, tenant, update);
  runtime::wipe(bearer);
  return branding;
}

}  // namespace

Async<Expected<WorkspaceBranding, IpcError>> workspace_branding_get(std::string tenant_id) {
  using R = Expected<WorkspaceBranding, IpcError>;
  // From here on only the resolved id is used. A failure to resolve is answered at once with its
  // own error, and no worker is started.
  auto tenant = auth::resolve_personal_scope(std::move(tenant_id));
  if (!tenant) return Async<R>::ready(std::unexpected(tenant.error()));
  return run_blocking("workspace branding read",
                      [tenant = std::move(*tenant)]() -> R { return with_branding_bearer(tenant, std::nullopt); });
}

Async<Expected<WorkspaceBranding, IpcError>> workspace_branding_set(std::string tenant_id,
                                                                    std::optional<std::string> logo_data_url,
                                                                    std::optional<std::string> dark_logo_data_url,
                                                                    std::optional<std::string> mark_data_url,
                                                                    bool update_mark) {
  using R = Expected<WorkspaceBranding, IpcError>;
  // The tenant is resolved before the images are checked, so a call with both a bad tenant and a
  // bad image reports the tenant.
  auto tenant = auth::resolve_personal_scope(std::move(tenant_id));
  if (!tenant) return Async<R>::ready(std::unexpected(tenant.error()));
  // The mark is checked whatever updateMark says: a bad image is never half-accepted.
  if (invalid_image(logo_data_url, kLogoLimit) || invalid_image(dark_logo_data_url, kLogoLimit) ||
      invalid_image(mark_data_url, kMarkLimit))
    return Async<R>::ready(std::unexpected(IpcError::runtime("invalid workspace logo")));
  // The strings are moved only after the checks above have read them. With update_mark false the
  // mark still travels in the update, and the flag goes with it so that branding_call can tell the
  // cases apart.
  BrandingUpdate update{std::move(logo_data_url), std::move(dark_logo_data_url), std::move(mark_data_url), update_mark};
  return run_blocking("workspace branding save", [tenant = std::move(*tenant), update = std::move(update)]() -> R {
    // Passing the update, even one whose images are all empty, makes this a save and not a read.
    return with_branding_bearer(tenant, update);
  });
}

// The listed names match the parameters in order; the three images share one type, so swapping two
// of them would still compile.
void declare_branding_commands(CommandTable& table) {
  table.add("workspace_branding_set", &workspace_branding_set,
            {"tenant_id", "logo_data_url", "dark_logo_data_url", "mark_data_url", "update_mark"})
      .owner(26)
      .doc(" Saves the workspace's logos (and, with `updateMark`, its mark) and answers the branding as saved.");
  table.add("workspace_branding_get", &workspace_branding_get, {"tenant_id"})
      .owner(26)
      .doc(" The workspace's logos and mark as the runtime holds them, and whether the caller may change them.");
}

}  // namespace velmoria::commands::team_admin
