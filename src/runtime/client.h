// Where the hosted runtime is and how to reach it: the base URL and its transport rule, the one
// kind of bearer-authorised request the desks share, the bearer of a named tenant around a request,
// and the client version some calls carry. No state: safe from any thread. Requests block; callers
// run them on the blocking pool or their own threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/context.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/token_store.h"

namespace velmoria::runtime {

inline constexpr std::string_view kRuntimeUrlVariable = "VELMORIA_RUNTIME_URL";
inline constexpr std::string_view kAuthorizationHeader = "Authorization";
inline constexpr std::string_view kPersonalCredentialHeader = "X-Personal-Credential";
inline constexpr std::string_view kClientVersionHeader = "X-Velmoria-Client-Version";

// The production endpoint used when the variable is not set (a build setting).
std::string_view default_runtime_url();

// Only these hosts may be reached over plain http: "::1", "[::1]", "127.0.0.1" exactly, and
// "localhost" in any ASCII case.
bool is_loopback_host(std::string_view host);

// An http:// URL (scheme in any case) whose host, as libcurl parses it, is a loopback host, with
// no user part or backslash before the host that another parser could read differently: the
// stand-ins this machine runs.
bool is_loopback_http(std::string_view url);

// VELMORIA_RUNTIME_URL when set to valid UTF-8 (taken as it is, even empty), else the default,
// with every trailing "/" removed and the transport rule applied; a value with a query or a
// fragment is refused, since routes are appended to it as text. Read on every call; a refused
// value fails every call rather than falling back to the default.
Expected<std::string, RuntimeError> runtime_base_url(const Context& context);

// The URL unchanged when it parses (with libcurl's own parser, the one the request will use) and
// is https, or http to a loopback host; otherwise InsecureTransport.
Expected<std::string, RuntimeError> secure_runtime_url(std::string_view url);

// A request carrying "Authorization: Bearer <bearer>" and, when given and not empty, the personal
// credential, with an overall limit of `timeout_seconds` for the whole exchange. The caller adds
// further headers and the body, then sends it. Nothing is built for a refused URL.
Expected<HttpRequest, RuntimeError> bearer_request(std::string_view method, std::string_view url,
                                                   std::string_view bearer,
                                                   std::optional<std::string_view> personal_credential,
                                                   std::uint64_t timeout_seconds);

// The application's version text; the value of X-Velmoria-Client-Version where a call sends it.
std::string client_version();

template <class R>
struct is_runtime_result : std::false_type {};
template <class T>
struct is_runtime_result<Expected<T, RuntimeError>> : std::true_type {};

// Runs `request(bearer)` with the tenant's stored bearer. A failed store read answers Keychain,
// no stored bearer answers MissingToken (and the request never runs). The bearer's bytes are wiped
// once the request returns.
template <class F>
auto with_bearer_for(TokenStore& tokens, std::string_view tenant_id, F&& request)
    -> std::invoke_result_t<F&, const std::string&> {
  using R = std::invoke_result_t<F&, const std::string&>;
  static_assert(is_runtime_result<R>::value, "the request must answer Expected<T, RuntimeError>");
  auto read = tokens.get(tenant_id);
  if (!read) return std::unexpected(RuntimeError(RuntimeError::Keychain{std::move(read).error()}));
  if (!read->has_value()) return std::unexpected(RuntimeError(RuntimeError::MissingToken{std::string(tenant_id)}));
  std::string bearer = std::move(**read);
  R result = request(static_cast<const std::string&>(bearer));
  wipe(bearer);
  return result;
}

}  // namespace velmoria::runtime
