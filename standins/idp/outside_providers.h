// The outside providers the identity stand-in also plays, each in a routes_<provider>.cpp: the
// consent page every stand-in authorize page passes through, the meeting-notes service's OAuth
// authorization server (metadata, dynamic registration, authorize, token with single-use codes,
// PKCE and resource checks, refresh rotation and revocation) and Linear's GraphQL key check with
// seeded keys and team pages. Tests script them in process or under /__standin/.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin::idp {

struct LinearTeamSeed {
  std::string key;
  std::optional<std::string> name;
};

struct LinearKeySeed {
  std::string key;
  std::string workspace_name;
  std::string url_key;
  std::vector<LinearTeamSeed> teams;
  std::size_t page_size = 100;
};

class OutsideProviders {
 public:
  // `base_url` answers the stand-in's own address once it serves.
  explicit OutsideProviders(std::function<std::string()> base_url);

  // True when the request was one of these providers' routes (and is answered).
  bool handle(const httplib::Request& req, httplib::Response& res);
  // True when `what` was one of their control routes (and is answered).
  bool handle_control(std::string_view what, const Json& body, const httplib::Request& req, httplib::Response& res);

  // The next consent is refused (the browser goes to the deny address).
  void deny_next_consent();
  // The resource the meeting-notes metadata and tokens name; defaults to <base>/mcp.
  void set_granola_resource(std::string resource);
  // Whether the authorization server offers "offline_access" (refresh tokens); on by default.
  void set_granola_offline(bool offline);
  // Every access and refresh token of the meeting-notes service issued so far.
  std::vector<std::string> granola_tokens() const;
  // Ends every grant: their refresh tokens are refused from now on.
  void revoke_granola_grants();
  // Adds (or replaces) a Linear key.
  void add_linear_key(LinearKeySeed seed);

 private:
  struct GranolaClient {
    std::string redirect_uri;
  };
  struct GranolaCode {
    std::string client_id, redirect_uri, challenge, resource;
    bool used = false;
  };
  struct GranolaRefresh {
    std::string client_id;
    std::string family;
    bool used = false;
  };

  void consent(const httplib::Request& req, httplib::Response& res);
  void granola_metadata(const httplib::Request& req, httplib::Response& res, bool resource);
  void granola_register(const httplib::Request& req, httplib::Response& res);
  void granola_authorize(const httplib::Request& req, httplib::Response& res);
  void granola_token(const httplib::Request& req, httplib::Response& res);
  void linear_graphql(const httplib::Request& req, httplib::Response& res);
  std::string granola_resource_locked() const;

  std::function<std::string()> base_url_;
  mutable std::mutex mutex_;
  bool deny_next_ = false;
  std::optional<std::string> granola_resource_;
  bool granola_offline_ = true;
  std::map<std::string, GranolaClient> granola_clients_;
  std::map<std::string, GranolaCode> granola_codes_;
  std::map<std::string, GranolaRefresh> granola_refresh_;
  std::map<std::string, bool> granola_revoked_families_;
  std::vector<std::string> granola_tokens_;
  std::map<std::string, LinearKeySeed> linear_keys_;
};

// The consent page's path: authorize pages of every stand-in send the browser here.
inline constexpr std::string_view kConsentPath = "/consent";

}  // namespace velmoria::standin::idp
