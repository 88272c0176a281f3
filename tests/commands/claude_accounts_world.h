// The back end with the stand-in `claude` on PATH and a member signed in who may control this
// computer's linked accounts for one workspace: the Claude account commands end to end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth/boot_restore.h"
#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"
#include "core/atomic_file.h"
#include "core/text/base64.h"
#include "router_invoke/account_descriptors.h"
#include "standins/idp/idp_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "support/model_world.h"

namespace velmoria::testing {

// The identity provider, started ahead of the back end so its address is set from the first moment.
struct IdentityProviderFirst {
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
};

class ClaudeAccountsWorld : protected IdentityProviderFirst, protected ModelStandins, public BackendWorld {
 protected:
  static constexpr std::string_view kSlug = "velmoria-dev";
  static constexpr std::string_view kMember = "user_01VELMORIADEV";
  static constexpr std::string_view kTenant = "ws-claude-accounts";

  ClaudeAccountsWorld()
      : BackendWorld([this](const std::filesystem::path& home, MapEnvironment& env) {
          env.set("VELMORIA_IDP_URL", idp->base_url());
          env.set("WORKOS_CLIENT_ID", idp->client_id());
          for (auto& [name, value] : settings(home)) env.set(name, value);
        }) {
    // The boot restore may set the active session; it finishes before the test signs in.
    if (auto* restore = app().state<auth::BootSessionRestore>()) restore->wait();
    sign_in();
  }

  AppHandle& app() { return backend_->app(); }

  // The member's team sign-in on this computer, a member of the workspace, which has its one row
  // in the tenants index.
  void sign_in() {
    auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
    const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                         (std::chrono::system_clock::now() + std::chrono::hours(2)).time_since_epoch())
                         .count();
    auth::SessionRecord record;
    record.access_token = b64(R"({"alg":"none"})") + "." + b64(Json{{"sub", kMember}, {"exp", exp}}.dump()) + ".sig";
    record.refresh_token = "refresh-member";
    record.user_id = kMember;
    record.email = "member@velmoria.test";
    record.organization_id = "org_01VELMORIADEV";
    record.expires_at = static_cast<std::uint64_t>(*auth::unix_seconds(context_) + 7200);
    ASSERT_TRUE(auth::store_session(kSlug, record).has_value());
    app().state<auth::ActiveWorkOSSession>()->set(std::string(kSlug));
    standin::add_membership(standin_->store(),
                            {.user_id = std::string(kMember), .tenant_id = std::string(kTenant), .org_id = "org_01VELMORIADEV"});
    ASSERT_TRUE(
        auth::tenants_index()->upsert_inner(std::string(kTenant), auth::LabelUpdate::keep_existing(std::string(kTenant)), false));
  }
  std::string tenant() const { return std::string(kTenant); }

  // The command's arguments: the workspace plus `more`.
  std::string with_tenant(Json more = Json::object()) const {
    more["tenantId"] = tenant();
    return more.dump();
  }
  Json list() { return ok("claude_accounts_list", with_tenant()); }

  std::filesystem::path registry_path() const { return accounts::CLAUDE.registry_path(context_).value(); }
  std::filesystem::path health_path() const { return accounts::CLAUDE.health_path(context_).value(); }
  std::filesystem::path slot(std::string_view id) const { return accounts::CLAUDE.slot_dir(context_, id).value(); }

  // The member's ordinary login (~/.claude.json) as the stand-in writes it.
  void ambient_login(const std::string& email, const std::string& uuid) {
    Json identity = {{"oauthAccount", {{"emailAddress", email}, {"accountUuid", uuid}}}};
    ASSERT_TRUE(write_file_atomic(home_.path() / ".claude.json", identity.dump()));
  }

  // The account the stand-in's sign-ins write, and the code it accepts.
  Json claude_values(Json more = Json::object()) const {
    Json values = {{"account", {{"email", "work@example.test"}, {"uuid", "uuid-work"}}}, {"accepted_code", "CODE-42"}};
    values.update(more);
    return values;
  }
  void play(Json rules = Json::array(), Json more = Json::object()) {
    ASSERT_TRUE(clis->scenario({{"programs", {{"claude", claude_values(std::move(more))}}}, {"rules", std::move(rules)}}));
  }

  // Waits until the latest `claude auth login` has ended by itself. Every other run so far has
  // ended too, except earlier sign-ins that were killed (those never write an end line).
  void wait_latest_login_ended() {
    auto runs = clis->invocations();
    auto is_login = [](const standin::clis::CliInvocation& r) {
      return r.program == "claude" && r.args() == std::vector<std::string>{"auth", "login"};
    };
    std::size_t killed = 0, logins = 0;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (is_login(*it) && logins++ > 0 && !it->finished) ++killed;
    ASSERT_TRUE(clis->wait_for_invocations(runs.size() - killed)) << "the sign-in did not end";
  }
};

}  // namespace velmoria::testing
