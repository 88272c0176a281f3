// What the sign-in tests share: a private folder tree and environment, the in-memory keyring, a
// tenants index in that folder, the identity-provider stand-in on loopback, an application handle
// whose events are recorded, and the log lines and audit rows the code under test wrote.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audit/audit_store.h"
#include "auth/active_tenant.h"
#include "auth/keyring.h"
#include "auth/services.h"
#include "auth/sign_in_seams.h"
#include "auth/sign_in_setup.h"
#include "auth/tenants_index.h"
#include "core/context.h"
#include "core/pools.h"
#include "core/text/base64.h"
#include "ipc/app_handle.h"
#include "runtime/http.h"
#include "standins/idp/idp_standin.h"
#include "support/app_home.h"
#include "support/log_capture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace velmoria::testing {

using namespace std::chrono_literals;

inline constexpr std::string_view kClientId = "client_01WBWS9YGA5JAKPBFFHDC3J4PQ";
inline constexpr std::string_view kInternalOrg = "org_01PXH3RKBGPPY4JKSHH2KG7QDY";
inline constexpr std::string_view kNorvOrg = "org_01ZPTPG73X0KSXMF7MGEH7GSVZ";
inline constexpr std::string_view kMember = "user_01VELMORIADEV";

class SignInWorld {
 public:
  explicit SignInWorld(bool with_idp = true)
      : env_(home_environment(dir_.path())),
        clock_(std::make_shared<FakeClock>(std::chrono::system_clock::now())),
        context_(env_, clock_),
        secrets_(std::make_shared<auth::MemorySecretStore>()) {
    env_->set("WORKOS_CLIENT_ID", std::string(kClientId));
    if (with_idp) {
      auto started = standin::idp::IdpStandin::start();
      if (!started) std::abort();
      idp_ = std::move(*started);
      env_->set("VELMORIA_IDP_URL", idp_->base_url());
    }
    index_ = auth::TenantsIndex::in_folder(dir_ / "index", clock_);
    auth::install_tenants_index(index_);
    install();
  }
  ~SignInWorld() {
    if (app_) auth::stop_sign_in_threads(*app_);
    if (pools_) {
      pools_->tasks.shutdown();
      pools_->blocking.shutdown();
    }
  }

  // Re-installs the services, with the neighbours given.
  void install(std::shared_ptr<auth::ScopeBridgePort> bridge = nullptr,
               std::shared_ptr<auth::PersonalPlanePort> plane = nullptr) {
    auth::install_sign_in_services(auth::SignInServices{&context_, secrets_, std::move(bridge), std::move(plane)});
  }

  // An application handle with the sign-in state the setup hook creates.
  AppHandle& app() {
    if (!app_) {
      pools_ = std::make_unique<Pools>(2, 4);
      app_ = std::make_unique<AppHandle>(context_, *pools_, events_);
      // In the setup hook's order: the active tenant exists before the sign-in state.
      app_->manage(std::make_shared<auth::ActiveTenant>(index_));
      auth::set_up_sign_in_state(*app_);
    }
    return *app_;
  }

  MapEnvironment& env() { return *env_; }
  FakeClock& clock() { return *clock_; }
  const Context& context() const { return context_; }
  auth::MemorySecretStore& secrets() { return *secrets_; }
  std::shared_ptr<auth::MemorySecretStore> secrets_handle() const { return secrets_; }
  std::shared_ptr<RecordingEvents> events_handle() const { return events_; }
  auth::Keyring keyring() const { return auth::Keyring(secrets_); }
  auth::TenantsIndex& index() { return *index_; }
  auth::ActiveTenant& active_tenant() { return *app().state<auth::ActiveTenant>(); }
  standin::idp::IdpStandin& idp() { return *idp_; }
  RecordingEvents& events() { return *events_; }
  const TempDir& dir() const { return dir_; }

  std::vector<audit::RawAuditRow> audit_rows() const {
    auto path = audit::audit_db_path(context_);
    if (!path) return {};
    auto store = audit::AuditStore::open(*path);
    if (!store) return {};
    auto rows = store->list_raw();
    return rows ? *rows : std::vector<audit::RawAuditRow>{};
  }
  // The payloads of the auth_event rows of one source workflow.
  std::vector<Json> auth_rows(std::string_view source) const {
    std::vector<Json> out;
    for (const auto& row : audit_rows())
      if (row.action_type == "auth_event" && row.source_workflow == source) out.push_back(row.payload);
    return out;
  }

  // Rows written by background work (the router hands its rows to the blocking pool): waits, up
  // to a bound, until at least `count` rows of the source are there.
  std::vector<Json> wait_for_rows(std::string_view source, std::size_t count,
                                  std::chrono::milliseconds timeout = 10s) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto rows = auth_rows(source);
      if (rows.size() >= count || std::chrono::steady_clock::now() >= deadline) return rows;
      std::this_thread::sleep_for(10ms);
    }
  }

  // The same, until one row of the source satisfies `wanted`.
  bool wait_for_row(std::string_view source, const std::function<bool(const Json&)>& wanted,
                    std::chrono::milliseconds timeout = 10s) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (const auto& row : auth_rows(source))
        if (wanted(row)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  std::uint64_t now() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count());
  }

 private:
  TempDir dir_{"velmoria-signin"};
  std::shared_ptr<MapEnvironment> env_;
  std::shared_ptr<FakeClock> clock_;
  Context context_;
  std::shared_ptr<auth::MemorySecretStore> secrets_;
  std::shared_ptr<auth::TenantsIndex> index_;
  std::unique_ptr<standin::idp::IdpStandin> idp_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  std::unique_ptr<Pools> pools_;
  std::unique_ptr<AppHandle> app_;
};

// Opens the hosted sign-in page the way a browser would and answers where it redirects (the
// callback link), or the page's status when it did not redirect.
inline std::string follow_authorize(const std::string& authorize_url) {
  runtime::HttpRequest request;
  request.url = authorize_url;
  request.timeout = 10s;
  auto reply = request.send();
  if (!reply) {
    const runtime::HttpResponse* refused = reply.error().reply();
    return refused ? "status " + std::to_string(refused->status) : "transport: " + reply.error().display();
  }
  auto location = reply->header_values("Location");
  return location.empty() ? "status " + std::to_string(reply->status) : location.front();
}

// The raw value of one query parameter of a link.
inline std::string query_param(std::string_view link, std::string_view key) {
  auto question = link.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = link.substr(question + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view segment = query.substr(0, amp);
    auto eq = segment.find('=');
    if (eq != std::string_view::npos && segment.substr(0, eq) == key) return std::string(segment.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// An unsigned three-segment token whose payload carries `exp` (or nothing readable when none).
inline std::string token_with_exp(std::optional<std::uint64_t> exp) {
  Json claims = Json::object();
  claims["sub"] = std::string(kMember);
  if (exp) claims["exp"] = *exp;
  auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
  return b64(R"({"alg":"none"})") + "." + b64(claims.dump()) + ".sig";
}

}  // namespace velmoria::testing
