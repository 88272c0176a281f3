// The checks around a run's calls to tool servers backed by the member's Granola account: before
// a call the link is restored and must still belong to the principal the run began with; after it
// the principal signed in must still be that one. Every failure is one sentence, its cause kept
// back.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::agent {

inline constexpr std::string_view kGranolaRecheck = "Granola access needs to be checked again.";

// Who is signed in for a tenant now.
struct GranolaOwner {
  std::string tenant_id;
  std::string principal;
};

// What the checks need of the meeting-notes desk and the tool host. Errors are texts the checks
// never pass on.
class GranolaAccess {
 public:
  virtual ~GranolaAccess() = default;
  // Held for a whole restore check, so it never overlaps linking, unlinking or another restore.
  virtual std::mutex& operations() = 0;
  virtual Expected<GranolaOwner, std::string> owner_now(std::string_view tenant_id) = 0;
  // Under the tool host's registry lock: the server is registered, `owner` may use it, and its
  // entry names a linked Granola account; answers that account.
  virtual Expected<std::string, std::string> server_account(std::string_view server_name, const GranolaOwner& owner) = 0;
  // The account is among the member's remote connections (read from their store).
  virtual Expected<bool, std::string> account_connected(std::string_view account) = 0;
  // Refreshes the account's credential and registers its server again.
  virtual Expected<void, std::string> restore_account(std::string_view account) = 0;
  virtual Expected<void, std::string> check_owner(std::string_view account, const GranolaOwner& owner) = 0;
  virtual Expected<std::string, std::string> principal_now(std::string_view tenant_id) = 0;
};

// Built once when a run's tool-server access is set up; shared and immutable, callable from any
// tool thread.
class GranolaChecks {
 public:
  GranolaChecks(std::shared_ptr<GranolaAccess> access, std::string tenant_id, std::string principal_at_start)
      : access_(std::move(access)), tenant_id_(std::move(tenant_id)), principal_(std::move(principal_at_start)) {}

  // Before a call to `server_name`: none to go on, else the sentence (the server is not called).
  std::optional<std::string> before_call(std::string_view server_name) const;
  // After such a call: none to go on, else the sentence (the answer is withheld from the model).
  std::optional<std::string> after_call() const;

 private:
  std::shared_ptr<GranolaAccess> access_;
  std::string tenant_id_;
  std::string principal_;
};

}  // namespace velmoria::agent
