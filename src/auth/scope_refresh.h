// Keeping one scope's runtime bearer usable: leave a fresh bearer alone, re-mint a session-backed
// scope through its own sign-in plane, or renew a still-valid bearer of a scope no session backs
// while the member is still signed in on this device. One refresh lock per scope keeps two
// refreshes of one scope from overlapping.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "auth/scope_bridge.h"
#include "core/record.h"

namespace velmoria::auth {

// A bearer further than this from expiry is fresh.
inline constexpr std::uint64_t kRefreshMargin = 86400;
// What a renewal asks for: seven days.
inline constexpr std::uint64_t kRenewTtlSeconds = 604800;

class RefreshOutcome {
 public:
  enum class Kind { AlreadyFresh, Refreshed, Renewed, NoSession, MissingBearer, Failed };
  static RefreshOutcome of(Kind kind) { return RefreshOutcome(kind, {}); }
  static RefreshOutcome failed(std::string detail) { return RefreshOutcome(Kind::Failed, std::move(detail)); }

  Kind kind() const { return kind_; }
  // "already_fresh", "refreshed", "renewed", "no_session", "missing_bearer", "failed".
  std::string_view tag() const;
  // The token-free reason of a failure; empty otherwise.
  const std::string& detail() const { return detail_; }

 private:
  RefreshOutcome(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The operations the refresh decision uses; each answers its value or an error text.
class ScopeRefreshIo {
 public:
  virtual ~ScopeRefreshIo() = default;
  virtual Expected<std::optional<std::string>, std::string> read_bearer(std::string_view tenant_id) = 0;
  // A sign-in session backs this scope (account brain, personal session with its credential, or
  // an organisation session stored under the scope's id).
  virtual Expected<bool, std::string> session_present(std::string_view tenant_id) = 0;
  virtual Expected<std::string, std::string> remint(std::string_view tenant_id) = 0;
  virtual Expected<std::string, std::string> renew_bearer(std::string_view tenant_id) = 0;
};

// The decision for one scope. `now` is the clock in Unix seconds, none for a clock before 1970.
RefreshOutcome ensure_fresh_bearer(ScopeRefreshIo& io, std::string_view tenant_id, std::optional<std::uint64_t> now);

// The real operations: keyring, identity-provider sessions, personal plane and the runtime.
class RealIo final : public ScopeRefreshIo {
 public:
  explicit RealIo(ScopeDeps deps) : deps_(std::move(deps)) {}
  Expected<std::optional<std::string>, std::string> read_bearer(std::string_view tenant_id) override;
  Expected<bool, std::string> session_present(std::string_view tenant_id) override;
  Expected<std::string, std::string> remint(std::string_view tenant_id) override;
  Expected<std::string, std::string> renew_bearer(std::string_view tenant_id) override;

 private:
  ScopeDeps deps_;
};

// POST {base}/tokens/renew with the stored bearer; stores the new one under the scope only when
// the reply names the same scope. Answers the scope id.
Expected<std::string, ScopeBridgeError> renew_scope_bearer(const ScopeDeps& deps, std::string_view tenant_id);

// ---- refresh locks and results --------------------------------------------------------------------

class ScopeRefreshLocks {
 public:
  static constexpr std::string_view state_name = "ScopeRefreshLocks";

  // The scope's lock, created on first use and kept for the process.
  std::shared_ptr<std::mutex> for_scope(std::string_view tenant_id);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> locks_;
};

struct ScopeRefreshResult {
  std::string tenant_id;
  std::string outcome;
  std::optional<std::string> detail;
  VELMORIA_RECORD(ScopeRefreshResult,
                  " One scope's refresh outcome as the Master view sees it; it never carries a token.\n"
                  " The Master view still shows its reconnect prompt for `no_session` and `missing_bearer`.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &ScopeRefreshResult::tenant_id, " The scope id."),
        field("outcome", &ScopeRefreshResult::outcome,
              " The stable tag: `already_fresh`, `refreshed`, `renewed`, `no_session`, `missing_bearer` or `failed`."),
        field("detail", &ScopeRefreshResult::detail, " A token-free reason, only on `failed`.")};
  }
  bool operator==(const ScopeRefreshResult&) const = default;
};

// Holds the scope's lock while its refresh runs, logs the outcome and answers the result.
ScopeRefreshResult ensure_one_locked(ScopeRefreshIo& io, std::string_view tenant_id, std::mutex& lock,
                                     std::optional<std::uint64_t> now);

}  // namespace velmoria::auth
