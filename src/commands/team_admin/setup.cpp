// The founding administrator's setup of a Team workspace: the wizard's answers checked before
// anything is sent, then one job on a blocking worker that creates the workspace, seats the
// invited people, sets the connector permissions, reads the roster back, proves the founder's
// active admin seat from the runtime's own answers, and only then stores the founder's bearer.
#include <algorithm>

#include <fmt/format.h>

#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/scope_bridge.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "commands/home/home_call.h"
#include "commands/team_admin/roster_calls.h"
#include "commands/team_admin/roster_wire.h"
#include "commands/team_admin/setup_wire.h"
#include "commands/team_admin/team_call.h"
#include "commands/team_admin/team_commands.h"
#include "commands/team_admin/team_values.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands::team_admin {
namespace {

using runtime::RuntimeError;

// The checked work the job is handed.
struct SetupPlan {
  // Holds the normalized tenant_id once checked_plan has returned; the company name is still as
  // typed.
  TeamAdminSetupInput input;
  std::vector<std::pair<std::string, std::string>> seats;  // (address, role)
  // Entry i belongs to input.connector_permissions[i], so neither list may be reordered or
  // filtered alone.
  std::vector<std::string> sources;                        // canonical, one per permission
  std::string admin_scope;
  // Filled by team_admin_complete_setup after checked_plan, as it comes from the session and not
  // from the wizard.
  std::string slug;
};

// What the runtime answered during creation. run_setup judges the founder's seat from reply and
// roster before it reports success.
struct Created {
  RuntimeTenantCreateResponse reply;
  std::vector<std::string> configured;
  std::vector<TeamMemberRow> roster;
};

// The runtime client's general translation of a reply of 400 or more, or of a lost one.
Expected<std::string, RuntimeError> runtime_call(std::string_view method, std::string url, std::string_view bearer,
                                                 const Json& body) {
  // Works like roster_call but with the general translation of refusals. The order matters: a lost
  // reply has no status, and a refusal should be reported as one even when its text is unreadable.
  auto sent = team_exchange(method, std::move(url), bearer, body, ClientVersion::Omit);
  if (!sent) return std::unexpected(runtime::translate_ureq_error(runtime::HttpError::transport(std::move(sent).error())));
  if (sent->status >= 400) {
    // The translation takes an HttpError, so the status and the refusal text are put back into a
    // response for it.
    runtime::HttpResponse refused;
    refused.status = sent->status;
    refused.body = refusal_text(*sent);
    return std::unexpected(runtime::translate_ureq_error(runtime::HttpError::status(std::move(refused))));
  }
  if (!sent->text) return std::unexpected(RuntimeError(RuntimeError::Malformed{sent->text.error()}));
  return std::move(*sent->text);
}

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Expected<Created, RuntimeError> create_and_seat(const SetupPlan& plan, std::string_view base, std::string_view bearer,
                                                std::string_view founder, std::string_view organization) {
  // The steps run in a fixed order: create the workspace, seat the invited people, set the
  // permissions, read the roster. The later ones need the id from the creation reply, and the
  // roster comes last so that it shows the seats just written. The first failure ends the run,
  // while the steps before it have already taken effect at the runtime.
  const auto& input = plan.input;
  // Keys in key order, as the runtime's own client writes them.
  Json body = Json::object();
  body["dark_logo_data_url"] = nullable(input.dark_logo_data_url);
  body["logo_data_url"] = nullable(input.logo_data_url);
  body["name"] = std::string(text::trim_unicode_whitespace(input.company_name));
  // The founder is the subject of the signed-in session, not the holder of the bearer that sends
  // this request. run_setup later expects the same value back as the owner.
  body["owner_user_id"] = std::string(founder);
  body["tenant_id"] = input.tenant_id;
  body["tier"] = "enterprise";
  body["user_id"] = "team-admin";
  body["workos_org_id"] = std::string(organization);
  Created created;
  auto create_text = TRY(runtime_call("POST", std::string(base) + "/admin/tenants", bearer, body));
  created.reply = TRY(read_create_reply(create_text));
  // From here on the id in the runtime's reply is used, so the seats and permissions go to the
  // workspace it says it created.
  const std::string& tenant = created.reply.tenant_id;
  // No teammates are passed, so each invited seat is sent null, which means all of them.
  for (const auto& [address, role] : plan.seats) TRY(upsert_member(base, bearer, tenant, address, role, std::nullopt));
  for (std::size_t i = 0; i < plan.sources.size(); ++i) {
    const auto& permission = input.connector_permissions[i];
    // The URL takes the canonical source from the plan, while the policy body takes the rest from
    // the permission at the same index.
    auto url = std::string(base) + "/admin/tenants/" + tenant + "/connector-permissions/" + plan.sources[i];
    Json policy = Json::object();
    policy["admin_notes"] = nullable(permission.admin_notes);
    policy["allowed_scopes"] = permission.allowed_scopes;
    policy["blocked_scopes"] = permission.blocked_scopes;
    policy["company_layer_enabled"] = permission.company_layer_enabled;
    policy["personal_layer_enabled"] = permission.personal_layer_enabled;
    auto reply = TRY(runtime_call("PUT", std::move(url), bearer, policy));
    // One reply may name several sources, and different replies may name the same one; all are
    // gathered here and reduced below.
    for (auto& source : TRY(read_connector_reply(reply))) created.configured.push_back(std::move(source));
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes
  // a, b, b and then a, b.
  std::sort(created.configured.begin(), created.configured.end());
  created.configured.erase(std::unique(created.configured.begin(), created.configured.end()), created.configured.end());
  created.roster = TRY(fetch_roster(base, bearer, tenant));
  return created;
}

Expected<void, IpcError> mint_and_store_founder_bearer(std::string_view base, const auth::SessionRecord& session,
                                                       std::string_view founder, const std::string& tenant_id,
                                                       const std::string& tenant_name) {
  // Uses the founder's own access token to sign in to the new workspace. The bearer that created
  // the workspace plays no part here, so the answer shows whether the founder can really enter it.
  auto signed_in = auth::fetch_signin_workos(base, session.access_token, tenant_id);
  // The workspace exists by now, so the sentence points to reconnecting it; running the wizard
  // again would start another creation.
  if (!signed_in)
    return std::unexpected(IpcError::runtime(fmt::format(
        "workspace {} was created, but signing you in to it as its founding admin failed: {}. Nothing was stored. "
        "Reconnect it from Settings \u2192 Workspaces and recovery rather than running this wizard again.",
        tenant_id, signed_in.error().display())));
  auto& reply = *signed_in;
  // Each refusal below goes through this lambda, so a token that failed a check is wiped before
  // the error leaves. It works on reply by reference, so it clears the token itself and not a
  // copy.
  auto refuse = [&](std::string sentence) -> Expected<void, IpcError> {
    runtime::wipe(reply.token);
    return std::unexpected(IpcError::runtime(std::move(sentence)));
  };
  // The three checks go from the workspace to the person to the seat. The token is stored only if
  // all hold, since it would otherwise be kept under tenant_id while opening something else.
  if (reply.tenant_id != tenant_id)
    return refuse(fmt::format("the founding admin's sign-in resolved a different workspace ({}) \u2014 refusing to store "
                              "that bearer",
                              reply.tenant_id));
  if (reply.user_id != founder)
    return refuse("the founding admin's bearer is bound to a different principal \u2014 refusing to store it");
  // Both must hold: an active seat with another role is refused, and so is an admin seat in
  // another state.
  if (reply.status != "active" || reply.role != "admin")
    return refuse(fmt::format("the founding admin's seat came back {} / {} instead of active / admin \u2014 the owner "
                              "seed did not take effect",
                              reply.status, reply.role));
  // Stored under the id that was just compared with the reply, with the workspace name replacing
  // the label.
  auto stored = auth::store_token(auth::keyring(), *auth::tenants_index(), tenant_id,
                                  auth::LabelUpdate::replace(tenant_name), reply.token);
  // Wiped before the outcome of the store is examined, so a failed store clears it too.
  runtime::wipe(reply.token);
  if (!stored) return std::unexpected(IpcError::tenant(stored.error().display()));
  return {};
}

Expected<TeamAdminSetupResponse, IpcError> run_setup(const SetupPlan& plan) {
  // The session is read by its slug when the job runs, so it can be gone by then. The outer
  // failure means that it could not be read, and an empty value inside a success means that there
  // is none.
  auto read = auth::get_session(plan.slug);
  if (!read) return std::unexpected(IpcError::runtime("could not read the signed-in session: " + read.error().display()));
  if (!*read) return std::unexpected(IpcError::runtime("the signed-in session is no longer available \u2014 sign in again"));
  auth::SessionRecord session = std::move(**read);
  const std::string founder(text::trim_unicode_whitespace(session.user_id));
  // This and the organization check come before the first request, because the founder and the
  // organization both go into the creation body and a bad one must not produce a workspace.
  if (!is_workos_subject_shape(founder))
    return std::unexpected(IpcError::runtime(
        "founding admin must be the verified WorkOS subject (user_...), not an email or any other identifier \u2014 "
        "sign in again and retry"));
  const std::string organization(text::trim_unicode_whitespace(session.organization_id));
  if (organization.empty())
    return std::unexpected(IpcError::runtime(
        "the signed-in session carries no WorkOS organization \u2014 a Team workspace must be bound to one so its "
        "founding admin can sign in"));
  auto base = TRY(home::base_url());
  // The workspace is created with the bearer of the administrator's personal scope. The founder's
  // bearer for the new workspace does not exist yet; it is obtained further down, after the owner
  // checks.
  auto created = runtime::with_bearer_for(*auth::keyring_token_store(), plan.admin_scope, [&](const std::string& bearer) {
    return create_and_seat(plan, base, bearer, founder, organization);
  });
  if (!created) return std::unexpected(team_admin::runtime_to_ipc(created.error()));
  const auto& reply = created->reply;
  // A missing owner and a wrong owner are told apart, as the first means that the runtime
  // confirmed nothing and the second that it confirmed someone else.
  if (!reply.owner_user_id)
    return std::unexpected(IpcError::runtime(
        "the runtime did not confirm a founding admin for this workspace (no owner echo) \u2014 refusing to report it "
        "as set up"));
  if (*reply.owner_user_id != founder)
    return std::unexpected(IpcError::runtime(
        "the runtime seeded a DIFFERENT founding admin than the verified session subject \u2014 refusing to report "
        "this workspace as set up"));
  // The owner named in the creation reply is not enough: the roster read back must also show the
  // founder's seat. This stands before the sign-in, so no bearer is requested or stored for a
  // workspace that fails it.
  TRY_VOID(assert_owner_seat(created->roster, founder));
  TRY_VOID(mint_and_store_founder_bearer(base, session, founder, reply.tenant_id, reply.tenant_name));
  runtime::wipe(session.access_token);
  runtime::wipe(session.refresh_token);
  TeamAdminSetupResponse answer;
  answer.tenant_id = reply.tenant_id;
  answer.tenant_name = reply.tenant_name;
  // Counted from the roster the runtime returned, not from the invitations sent, so the number
  // reflects the seats as they stand.
  answer.member_count = active_seat_count(created->roster);
  answer.connectors_configured = std::move(created->configured);
  answer.audit_log_retention_days = plan.input.audit_log_retention_days;
  answer.hosted_inference_enabled = plan.input.hosted_inference_enabled;
  answer.owner_user_id = founder;
  return answer;
}

// The wizard's answers in the order the member would fix them; nothing is sent before all pass.
Expected<SetupPlan, IpcError> checked_plan(TeamAdminSetupInput input, std::string admin_scope_id) {
  // The trimmed name is used only for this test, so a name of blanks is refused. create_and_seat
  // trims again when it writes the body.
  if (text::trim_unicode_whitespace(input.company_name).empty())
    return std::unexpected(IpcError::runtime("company name is required"));
  // Replaces the typed id in the input, so what is sent later is the normalized form.
  input.tenant_id = TRY(normalize_tenant_id(input.tenant_id));
  // 365 days pass and 364 are refused.
  if (input.audit_log_retention_days < 365)
    return std::unexpected(IpcError::runtime("Team audit retention must be at least 365 days"));
  SetupPlan plan;
  for (const auto& invite : input.invites) {
    // The address is checked before the role, and the first invitation that fails ends the whole
    // check. The seats keep the order of the invitations.
    auto address = TRY(normalize_email_shape(invite.email));
    plan.seats.emplace_back(std::move(address), TRY(normalize_role(invite.role)));
  }
  // Every source is checked here, before the workspace exists, so an unknown one cannot leave a
  // half-configured workspace behind.
  for (const auto& permission : input.connector_permissions) {
    auto source = canonical_source(permission.source);
    if (!source) return std::unexpected(IpcError::runtime(std::string(kSourceSentence)));
    plan.sources.push_back(std::move(*source));
  }
  plan.admin_scope = TRY(auth::resolve_personal_scope(std::move(admin_scope_id)));
  // Moved last, because the loops above still read the invitations and permissions from it.
  plan.input = std::move(input);
  return plan;
}

}  // namespace

Expected<std::string, IpcError> founding_admin_session_slug(const auth::ActiveWorkOSSession& session) {
  // An empty slug means that nobody is signed in. Only the slug is taken here; run_setup loads the
  // session itself on the worker.
  auto slug = session.get();
  if (!slug)
    return std::unexpected(
        IpcError::runtime("no signed-in WorkOS session \u2014 sign in before creating a Team workspace"));
  return std::move(*slug);
}

Async<Expected<TeamAdminSetupResponse, IpcError>> team_admin_complete_setup(TeamAdminSetupInput input,
                                                                            std::string admin_scope_id,
                                                                            State<auth::ActiveTenant> active,
                                                                            State<auth::ActiveWorkOSSession> session) {
  using R = Expected<TeamAdminSetupResponse, IpcError>;
  // The answers and the session slug are checked before a worker is taken, and a failure comes
  // back as a ready result. The plan must pass first, since the slug is then written into it.
  auto plan = checked_plan(std::move(input), std::move(admin_scope_id));
  if (!plan) return Async<R>::ready(std::unexpected(plan.error()));
  auto slug = founding_admin_session_slug(*session);
  if (!slug) return Async<R>::ready(std::unexpected(slug.error()));
  plan->slug = std::move(*slug);
  // The completion keeps this plain pointer and not the State handle, so the ActiveTenant has to
  // outlive the job.
  auth::ActiveTenant* tenant = &*active;
  // The blocking job is wrapped in an outer Async so that its answer can be seen before the caller
  // gets it. The active tenant is switched first and done is called afterwards, so a caller that
  // receives a success finds the new workspace already active. On a failure the active tenant
  // stays as it was, and the error is passed on unchanged.
  return Async<R>([plan = std::move(*plan), tenant](Pools& pools, Async<R>::Completion done) mutable {
    run_blocking("team admin complete setup", [plan = std::move(plan)] { return run_setup(plan); })
        .start(pools, [tenant, done = std::move(done)](R answer) mutable {
          // Only a proven setup changes the active tenant.
          if (answer) tenant->activate_persistent(answer->tenant_id);
          done(std::move(answer));
        });
  });
}

void declare_setup_commands(CommandTable& table) {
  // Only the two wizard arguments are named; the function's two State parameters are not among the
  // names a caller supplies.
  table.add("team_admin_complete_setup", &team_admin_complete_setup, {"input", "admin_scope_id"})
      .owner(26)
      .doc(" Creates a Team workspace with the signed-in member as its founding admin, seats the invited people,"
           " sets the connector permissions and stores the founder's own bearer; then makes it the active tenant.");
}

}  // namespace velmoria::commands::team_admin
