// The two sign-in hand-backs that come back to the application as deep links: a Google sign-in
// claim and a GitHub sign-in. Each is acted on once (the router's register of recent hand-backs),
// reaches the runtime only for the member the workspace's bearer belongs to, and tells the
// interface its outcome through one event; no failure reaches the interface as an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/app_handle.h"

namespace velmoria::commands {

// The signed-in member's user id when the bearer is current at `now_seconds` and its subject is
// that member; otherwise none.
std::optional<std::string> github_member(const std::optional<std::string>& user_id, std::string_view bearer,
                                         std::uint64_t now_seconds);

// Blocking: run on a worker by the deep-link router.
void deep_link_google_claim(AppHandle& app, std::string tenant_id, std::string claim);
void deep_link_github_sign_in(AppHandle& app, std::string tenant_id, std::string github_code, std::string github_state);

}  // namespace velmoria::commands
