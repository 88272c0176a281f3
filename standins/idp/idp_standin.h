// The identity provider's stand-in: an HTTP server of our own on 127.0.0.1 that plays the
// user-management routes the sign-in client calls. The hosted sign-in page signs the chosen member
// in at once and redirects to the callback link with a code; the authenticate route exchanges codes
// (PKCE S256) and refresh tokens (with the organisation switch) for RS256-signed access tokens
// carrying exp, sub, sid and org_id; logout revokes the session. Tests drive it in process (this
// class) or over HTTP under /__standin/: script a route's answer (status, body, delay, a cut body,
// a dropped connection), choose who signs in next, make tokens expired or badly signed, and read
// back every request it received.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "standins/common/standin_server.h"
#include "standins/idp/outside_providers.h"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace velmoria::standin::idp {

using standin::ReceivedRequest;
using standin::ScriptRule;

struct Organization {
  std::string id;
  std::string name;
};

struct User {
  std::string id;
  std::string email;
  std::optional<std::string> first_name;
  std::vector<std::string> organizations;  // ids of the organisations the user is a member of
};

// The development values, shared with the tenant definitions compiled into the application and
// with the runtime stand-in's seed (docs/standins.md).
struct Seed {
  std::string client_id = "client_01WBWS9YGA5JAKPBFFHDC3J4PQ";
  std::vector<Organization> organizations = {
      {"org_01PXH3RKBGPPY4JKSHH2KG7QDY", "Velmoria"},
      {"org_01ZPTPG73X0KSXMF7MGEH7GSVZ", "Norv"},
      {"org_01VELMORIADEV", "Velmoria Development"},
  };
  std::vector<User> users = {
      {"user_01VELMORIADEV", "dev@velmoria.test", "Dev",
       {"org_01PXH3RKBGPPY4JKSHH2KG7QDY", "org_01ZPTPG73X0KSXMF7MGEH7GSVZ", "org_01VELMORIADEV"}},
  };
};

// How the next tokens are made.
struct TokenSettings {
  std::uint64_t lifetime_seconds = 300;
  bool expired = false;        // exp one hour in the past
  bool bad_signature = false;  // a signature that does not verify
  bool include_expires_in = false;
};

struct StandinOptions {
  int port = 0;  // 0 picks a free port
  Seed seed = {};
};

// Scripts, the request log and stop() come from StandinServer.
class IdpStandin : public StandinServer {
 public:
  static Expected<std::unique_ptr<IdpStandin>, std::string> start(StandinOptions options = {});
  ~IdpStandin() override;

  const std::string& client_id() const { return seed_.client_id; }
  Seed seed() const;

  // The member the hosted page signs in next (by user id); a login hint naming a known e-mail wins.
  void sign_in_next_as(std::string user_id);
  void add_user(User user);
  void add_organization(Organization org);
  void set_tokens(TokenSettings settings);
  // The next hosted sign-in ends in an error redirect ("error=<code>") instead of a code.
  void fail_next_authorize(std::string error, std::string description);

  // Session ids revoked by logout.
  std::vector<std::string> revoked_sessions() const;
  // Every access and refresh token issued so far (tests scan logs for them).
  std::vector<std::string> issued_tokens() const;
  // Verifies an access token's signature and answers its claims.
  std::optional<Json> verify(std::string_view token) const;
  // The public key as a JSON Web Key Set.
  Json jwks() const;
  // The consent page, the meeting-notes authorization server and Linear's key check.
  OutsideProviders& outside() { return *outside_; }

  // The Linear key every new stand-in knows (docs/standins.md).
  static constexpr std::string_view kSeededLinearKey = "lin_api_standin_velmoria_0000000000000000";

 private:
  struct Impl;
  explicit IdpStandin(Seed seed);
  void handle_route(const httplib::Request& req, httplib::Response& res) override;
  void handle_own_control(std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res) override;
  void refuse_control(httplib::Response& res, std::string_view why) override;
  void answer_failure(httplib::Response& res, std::string_view what) override;
  void authorize(const httplib::Request& req, httplib::Response& res);
  void authenticate(const httplib::Request& req, httplib::Response& res);
  void logout(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;  // guards seed_ and impl_
  Seed seed_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<OutsideProviders> outside_;
};

}  // namespace velmoria::standin::idp
