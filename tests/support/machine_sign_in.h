// A member signed in on this computer, for tests of the machine-subscription gate and what it
// guards: a team session in the keyring made the active one, a personal session, and an access
// token the runtime stand-in reads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "auth/session_freshness.h"
#include "core/json.h"
#include "core/text/base64.h"
#include "ipc/app_handle.h"

namespace velmoria::testing {

// Its subject and an expiry two hours ahead of the real clock (the runtime stand-in checks that one).
inline std::string standin_access_token(std::string_view sub) {
  using namespace std::chrono_literals;
  auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
  const auto exp =
      std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() + 2h).time_since_epoch())
          .count();
  return b64(R"({"alg":"none"})") + "." + b64(Json{{"sub", sub}, {"exp", exp}}.dump()) + ".sig";
}

// Stores the team session of `slug` for `user`, valid `lifetime` seconds after `now` (seconds
// since the epoch on the back end's clock), and makes it the active one.
inline void sign_in_team(AppHandle& app, const std::string& slug, const std::string& user, std::int64_t now,
                         std::int64_t lifetime = 7200) {
  auth::SessionRecord record;
  record.access_token = standin_access_token(user);
  record.refresh_token = "refresh-" + user;
  record.user_id = user;
  record.email = user + "@velmoria.test";
  record.organization_id = "org_01VELMORIADEV";
  record.expires_at = static_cast<std::uint64_t>(now + lifetime);
  ASSERT_TRUE(auth::store_session(slug, record).has_value());
  app.state<auth::ActiveWorkOSSession>()->set(slug);
}

}  // namespace velmoria::testing
