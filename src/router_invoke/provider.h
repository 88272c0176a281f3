// What every provider driver is given and answers: the provider request built from a route and a
// routed call, the response, and the closed set of failure classes (with the classification of a
// failed HTTP exchange the API drivers share). Also the route a pinned provider gets and which
// models may be sent to which provider.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "router/presets.h"
#include "router_invoke/route_request.h"
#include "runtime/http.h"

namespace velmoria::router_invoke {

struct ProviderRequest {
  std::string system;
  std::string user;
  std::string model;
  std::optional<std::string> effort;  // the program's effort word; none for "auto"
  std::uint32_t max_tokens = 0;
  bool operator==(const ProviderRequest&) const = default;
};

struct ProviderResponse {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::string text;
  std::string model;
  std::optional<std::string> finish_reason;  // only a non-empty string
  std::optional<std::string> account;        // the linked account or key account that served
  bool operator==(const ProviderResponse&) const = default;
};

class ProviderError {
 public:
  enum class Kind {
    CliNotDetected, ApiKeyMissing, RefusalBanner, UnclassifiedRefusal, OutOfQuota, CredentialInvalid,
    MachineProviderDenied, CliOutdated, Transport, HttpStatus, ShapeUnexpected,
  };

  static ProviderError cli_not_detected() { return ProviderError(Kind::CliNotDetected); }
  static ProviderError api_key_missing(std::string key_name) { return ProviderError(Kind::ApiKeyMissing, std::move(key_name)); }
  static ProviderError refusal_banner() { return ProviderError(Kind::RefusalBanner); }
  static ProviderError unclassified_refusal(std::string excerpt, std::optional<std::string> account = std::nullopt) {
    return ProviderError(Kind::UnclassifiedRefusal, std::move(excerpt), std::move(account));
  }
  static ProviderError out_of_quota() { return ProviderError(Kind::OutOfQuota); }
  static ProviderError credential_invalid() { return ProviderError(Kind::CredentialInvalid); }
  static ProviderError machine_provider_denied(std::string text) { return ProviderError(Kind::MachineProviderDenied, std::move(text)); }
  static ProviderError cli_outdated(std::string text) { return ProviderError(Kind::CliOutdated, std::move(text)); }
  static ProviderError transport(std::string text) { return ProviderError(Kind::Transport, std::move(text)); }
  static ProviderError http_status(std::string text) { return ProviderError(Kind::HttpStatus, std::move(text)); }
  static ProviderError shape_unexpected(std::string text) { return ProviderError(Kind::ShapeUnexpected, std::move(text)); }

  Kind kind() const { return kind_; }
  // The payload: the key name, the excerpt, or the text; empty for the classes without one.
  const std::string& text() const { return text_; }
  // The account an unclassified refusal names.
  const std::optional<std::string>& account() const { return account_; }
  // The closed snake_case code, as telemetry reports it.
  std::string_view code() const;
  std::string display() const;
  bool operator==(const ProviderError&) const = default;

 private:
  explicit ProviderError(Kind kind, std::string text = {}, std::optional<std::string> account = std::nullopt)
      : kind_(kind), text_(std::move(text)), account_(std::move(account)) {}
  Kind kind_;
  std::string text_;
  std::optional<std::string> account_;
};

using ProviderResult = Expected<ProviderResponse, ProviderError>;

// A provider API's reply, or its failure class: 401 and 403 CredentialInvalid, 429 OutOfQuota,
// other statuses HttpStatus "{status}: {first 200 characters of the body}", no reply Transport.
Expected<runtime::HttpResponse, ProviderError> classify_http_error(runtime::HttpResult result);

// The member as a count when it is a non-negative JSON integer; else none.
std::optional<std::uint64_t> json_u64(const Json* object, std::string_view member);
// A copy of the value when it is a non-empty string; else none.
std::optional<std::string> finish_str(const Json* value);

// Which models may be sent to a provider (byte-exact, case-sensitive).
bool model_is_compatible_with_provider(std::string_view provider, std::string_view model);
// The route of a provider the run is pinned to, from the category's preset where it can.
router::PresetRoute pinned_route(std::string_view provider, const RouterInvokeRequest& request,
                                 const router::Preset& preset);
// What the driver of one attempt is given.
ProviderRequest provider_request_for_route(const router::PresetRoute& route, const RouterInvokeRequest& request,
                                           std::uint32_t max_tokens);

}  // namespace velmoria::router_invoke
