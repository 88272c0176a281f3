// The OAuth 2 client of the meeting-notes service's remote MCP tool server: pinned discovery
// (protected-resource and authorization-server metadata must match the built-in endpoints byte for
// byte), dynamic registration as a public client, PKCE (S256) with a random state and a resource
// indicator, the code exchange and the refresh. It never follows a URL a server announces and sends
// to four built-in URLs only. It keeps no state: the pending authorization and the credential are
// values the caller holds. Every operation blocks; callers run them on a blocking worker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/remote_endpoints.h"
#include "core/context.h"
#include "core/error.h"

namespace velmoria::auth {

// A token, a verifier or a state: its bytes are overwritten with zeros when it goes.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  Secret(const Secret& other) : value_(other.value_) {}
  Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }
  Secret& operator=(const Secret& other);
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { wipe(); }

  std::string_view view() const { return value_; }
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  void wipe();

 private:
  std::string value_;
};

// Wipes a plain buffer that held a secret or a reply body.
void wipe_text(std::string& text);

// Errors carry no message: callers map them to their own codes.
enum class RemoteOAuthErrorKind : std::uint8_t {
  UnsupportedProvider,
  InvalidUrl,
  UntrustedServer,
  RegistrationRefused,
  AuthorizationExpired,
  StateMismatch,
  InvalidCode,
  Transport,
  HttpStatus,
  TooLarge,
  InvalidCredential,
  NoRefreshToken,
  Clock,
};

struct RemoteOAuthError {
  RemoteOAuthErrorKind kind = RemoteOAuthErrorKind::Transport;
  std::uint16_t status = 0;  // HttpStatus only

  static RemoteOAuthError of(RemoteOAuthErrorKind kind) { return {kind, 0}; }
  static RemoteOAuthError http_status(std::uint16_t status) { return {RemoteOAuthErrorKind::HttpStatus, status}; }
  // The variant's name ("HttpStatus(401)"), for logs and tests; never a server's text.
  std::string display() const;
  bool operator==(const RemoteOAuthError&) const = default;
};

template <class T>
using OAuthResult = Expected<T, RemoteOAuthError>;

// Bodies above this size are refused (replies and stored credential text alike).
inline constexpr std::size_t kMaxOAuthBody = 131072;
// How long a pending authorization may be finished, in seconds.
inline constexpr std::uint64_t kAuthorizationLifetime = 600;
// The longest token lifetime accepted (366 days), in seconds.
inline constexpr std::uint64_t kMaxTokenLifetime = 31622400;

enum class OAuthMethod : std::uint8_t { Get, Post };

struct OAuthHttpResponse {
  OAuthHttpResponse() = default;
  OAuthHttpResponse(std::uint16_t s, std::string b) : status(s), body(std::move(b)) {}
  OAuthHttpResponse(OAuthHttpResponse&&) noexcept = default;
  OAuthHttpResponse& operator=(OAuthHttpResponse&&) noexcept = default;
  ~OAuthHttpResponse() { wipe_text(body); }

  std::uint16_t status = 200;  // always 200 to 299
  std::string body;            // at most kMaxOAuthBody bytes
};

// The one way requests of this client leave the process.
class OAuthHttp {
 public:
  virtual ~OAuthHttp() = default;
  // Answers the reply, or Transport, HttpStatus or TooLarge.
  virtual OAuthResult<OAuthHttpResponse> send(OAuthMethod method, std::string_view url,
                                              std::optional<std::string_view> body,
                                              std::optional<std::string_view> content_type) = 0;
};

// libcurl, a fresh connection per exchange, 30 seconds in all, redirects never followed.
class NativeOAuthHttp final : public OAuthHttp {
 public:
  OAuthResult<OAuthHttpResponse> send(OAuthMethod method, std::string_view url, std::optional<std::string_view> body,
                                      std::optional<std::string_view> content_type) override;
};

// What every operation needs besides its inputs: the pinned endpoints and the clock.
struct RemoteOAuthSetting {
  GranolaEndpoints endpoints;
  std::shared_ptr<const Clock> clock;

  // The built-in endpoints (or their loopback overrides) and the context's clock; the context must
  // outlive the setting.
  static RemoteOAuthSetting from(const Context& context);
};

struct PendingAuth {
  std::string authorize_url;
  Secret state;          // 86 base64url characters
  Secret code_verifier;  // 86 base64url characters
  std::string client_id;
  std::string redirect_uri;
  std::uint64_t created_at = 0;  // Unix seconds at the end of the begin

  // Rewrites the URL so that the server asks which account to use. On failure the URL is unchanged.
  OAuthResult<void> request_account_selection();
};

struct OAuthCredential {
  std::string client_id;
  Secret access_token;
  std::optional<Secret> refresh_token;
  std::uint64_t expires_at = 0;

  // Reads the keychain form strictly: TooLarge, InvalidCredential, UnsupportedProvider or Clock.
  static OAuthResult<OAuthCredential> from_keychain_json(std::string_view text, const Clock& clock);
  // The keychain form, compact, members in their fixed order. The caller wipes it.
  std::string to_keychain_json() const;
};

// 1 to `max` bytes, each between 0x21 and 0x7E.
bool valid_identifier(std::string_view text, std::size_t max);
OAuthResult<std::uint64_t> now(const Clock& clock);

// The loopback redirect rule: http, host 127.0.0.1 or [::1], explicit port above 1023, a path
// other than "/", no user part, query or fragment, and already in the parser's canonical form.
OAuthResult<void> validate_redirect(std::string_view redirect_uri);
// Accepts exactly the two metadata URLs for a GET and the token and registration endpoints for a POST.
OAuthResult<void> validate_destination(const GranolaEndpoints& endpoints, OAuthMethod method, std::string_view url);
// validate_destination, then send; nothing leaves when the destination is refused.
OAuthResult<OAuthHttpResponse> request(OAuthHttp& http, const GranolaEndpoints& endpoints, OAuthMethod method,
                                       std::string_view url, std::optional<std::string_view> body,
                                       std::optional<std::string_view> content_type);

// application/x-www-form-urlencoded, WHATWG flavour.
void append_form_component(std::string& out, std::string_view text);
std::string encoded_form(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);
// Decodes one application/x-www-form-urlencoded component ("+" is a space; a stray "%" stays).
std::string form_decode(std::string_view text);

// Discovery, registration and the authorization URL: three requests.
OAuthResult<PendingAuth> begin_with_http(OAuthHttp& http, const RemoteOAuthSetting& setting,
                                         std::string_view redirect_uri);
// Consumes the pending authorization whatever the outcome; its secrets are wiped.
OAuthResult<OAuthCredential> finish_with_http(OAuthHttp& http, const RemoteOAuthSetting& setting,
                                              PendingAuth pending, std::string_view code, std::string_view state);
OAuthResult<OAuthCredential> refresh_with_http(OAuthHttp& http, const RemoteOAuthSetting& setting,
                                               const OAuthCredential& credential);
// Checks a token endpoint reply; the refresh token falls back to `previous_refresh` when the reply
// carries none.
OAuthResult<OAuthCredential> credential_from_reply(const OAuthHttpResponse& reply, std::string client_id,
                                                   std::optional<Secret> previous_refresh,
                                                   const RemoteOAuthSetting& setting);

}  // namespace velmoria::auth
