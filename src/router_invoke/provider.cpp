/*
 * Holds the rules the provider drivers share: how a failed HTTP exchange becomes a ProviderError,
 * how optional JSON members are read, and which model goes to which provider. For a pinned run,
 * pinned_route settles the model and key name, and provider_request_for_route then keeps that
 * model; otherwise the request's override replaces the route's own. Nothing is remembered between
 * calls.
 */
#include "router_invoke/provider.h"

#include <fmt/format.h>

#include "cli_output/cli_text.h"
#include "cli_output/model_failure.h"
#include "core/text/text_cut.h"
#include "core/text/utf8.h"

namespace velmoria::router_invoke {

namespace {

constexpr std::size_t kStatusBodyChars = 200;

// A failed status's body as its failure keeps it: masked whole before it is cut (a key standing
// across the cut would keep its first part), then cut by the characters its JSON reads as.
std::string kept_status_body(std::string_view body) {
  const std::string masked = cli_output::sanitize_cli_text(body);
  return std::string(text::cut_chars(masked, kStatusBodyChars, {.backslash = true}));
}

// A provider outside this list, such as anthropic-api, gives none, and its pinned route then
// carries no program kind.
std::optional<router::CliKind> pinned_kind(std::string_view provider) {
  if (provider == "claude-max") return router::CliKind::Claude;
  if (provider == "openai-codex") return router::CliKind::Codex;
  if (provider == "google-gemini-cli") return router::CliKind::Gemini;
  if (provider == "ollama") return router::CliKind::Ollama;
  return std::nullopt;
}

// pinned_route turns to this when neither a compatible override nor the preset's own route for the
// provider gives a model. Some of these are short names, such as "sonnet", which anthropic_model
// later turns into a full id.
std::optional<std::string_view> default_model(std::string_view provider) {
  if (provider == "claude-max" || provider == "anthropic-api") return "sonnet";
  if (provider == "openai-api") return "gpt-5-mini";
  if (provider == "openai-codex") return "codex-default";
  if (provider == "google-gemini-cli" || provider == "google-gemini-api") return "gemini-flash";
  return std::nullopt;
}

// None for claude-max, openai-codex, google-gemini-cli and ollama, so a route pinned to one of
// them asks for a key only if the preset's route does.
std::optional<std::string> default_key_name(std::string_view provider) {
  if (provider == "openai-api") return "OPENAI_API_KEY";
  if (provider == "anthropic-api") return "ANTHROPIC_API_KEY";
  if (provider == "google-gemini-api") return "GEMINI_API_KEY";
  return std::nullopt;
}

// The preset's route for the provider: the primary first, then the fallback.
const router::PresetRoute* preset_route_of(std::string_view provider, const router::Preset& preset) {
  if (preset.primary && preset.primary->provider == provider) return &*preset.primary;
  if (preset.fallback && preset.fallback->provider == provider) return &*preset.fallback;
  return nullptr;
}

}  // namespace

// The switch has no default, so a compiler can warn when a Kind is added without a code. The empty
// string after it is for a value outside the enum.
std::string_view ProviderError::code() const {
  switch (kind_) {
    case Kind::CliNotDetected: return "cli_not_detected";
    case Kind::ApiKeyMissing: return "api_key_missing";
    case Kind::RefusalBanner: return "refusal";
    case Kind::UnclassifiedRefusal: return "refusal_unclassified";
    case Kind::OutOfQuota: return "quota_exhausted";
    case Kind::CredentialInvalid: return "auth_refused";
    case Kind::MachineProviderDenied: return "authorization_denied";
    case Kind::CliOutdated: return "cli_outdated";
    case Kind::Transport: return "transport";
    case Kind::HttpStatus: return "http_error";
    case Kind::ShapeUnexpected: return "bad_response";
  }
  return "";
}

// CliOutdated shows its text as it stands, while the other kinds that show text put a prefix
// before it.
std::string ProviderError::display() const {
  switch (kind_) {
    case Kind::CliNotDetected: return "CLI not detected on this system";
    case Kind::ApiKeyMissing: return "required API key missing: " + text_;
    case Kind::RefusalBanner: return "provider returned refusal banner \u2014 falling through to fallback";
    case Kind::UnclassifiedRefusal: return "provider returned an unclassified refusal banner: " + text_;
    case Kind::OutOfQuota: return "account out of quota \u2014 rotate to next account";
    case Kind::CredentialInvalid: return "account credential invalid \u2014 rotate to next account";
    case Kind::MachineProviderDenied: return "machine-provider authorization denied: " + text_;
    case Kind::CliOutdated: return text_;
    case Kind::Transport: return "transport error: " + text_;
    case Kind::HttpStatus: return "provider returned non-2xx: " + text_;
    case Kind::ShapeUnexpected: return "response shape unexpected: " + text_;
  }
  return "";
}

// A missing reply, 401 and 429 are settled without looking at the body; 403 needs the body to be
// judged, and the remaining statuses keep an excerpt of it.
Expected<runtime::HttpResponse, ProviderError> classify_http_error(runtime::HttpResult result) {
  if (result) return std::move(*result);
  const runtime::HttpError& error = result.error();
  const runtime::HttpResponse* reply = error.reply();
  if (!reply) return std::unexpected(ProviderError::transport(error.transport_text()));
  if (reply->status == 401) return std::unexpected(ProviderError::credential_invalid());
  if (reply->status == 429) return std::unexpected(ProviderError::out_of_quota());
  // A body that is not valid UTF-8 is treated as empty, so neither the reading of a 403 nor the
  // kept excerpt sees its bytes.
  std::string_view body = text::is_valid_utf8(reply->body) ? std::string_view(reply->body) : std::string_view();
  // A 403 is a refused key only when its body says so or says nothing: a permission the account
  // lacks reads by its own word.
  if (reply->status == 403) {
    // The body is read with its status in front, as "403: ...". No reading, a reading without a
    // type, or one classed as SignInEnded means a bad key; any other 403 goes on to become
    // HttpStatus with the provider's own words.
    const auto reading = cli_output::read_api_error(fmt::format("403: {}", body));
    if (!reading || reading->type.empty() || cli_output::class_of(*reading) == cli_output::ModelFailureClass::SignInEnded)
      return std::unexpected(ProviderError::credential_invalid());
  }
  return std::unexpected(
      ProviderError::http_status(fmt::format("{}: {}", reply->status, kept_status_body(body))));
}

// Takes a null or non-object parent and answers none, so a caller can pass an optional "usage"
// member unchecked.
std::optional<std::uint64_t> json_u64(const Json* object, std::string_view member) {
  if (!object || !object->is_object()) return std::nullopt;
  auto it = object->find(member);
  if (it == object->end()) return std::nullopt;
  // The JSON library keeps unsigned and signed integers apart: a parsed 12 is unsigned, while a
  // number stored from an int is signed, so both are accepted. -1 and 12.0 give none.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> finish_str(const Json* value) {
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

// A provider not named below, Ollama among them, accepts any model.
bool model_is_compatible_with_provider(std::string_view provider, std::string_view model) {
  const bool claude_name = model == "opus" || model == "sonnet" || model == "haiku" || model.starts_with("claude-");
  if (provider == "claude-max" || provider == "anthropic-api") return claude_name;
  // OpenAI is tested by exclusion: an unfamiliar name passes, while "sonnet" or a name beginning
  // with "gemini-" does not.
  if (provider == "openai-api" || provider == "openai-codex")
    return model == "codex-default" || !(claude_name || model.starts_with("gemini-"));
  if (provider == "google-gemini-cli" || provider == "google-gemini-api") return model.starts_with("gemini-");
  return true;
}

// Takes the model from the most specific source that has one: a compatible override, the preset's
// route for this provider, the provider's default, any model of the preset, then "sonnet". Pinned
// to openai-api with the override "opus" and no such route in the preset, the override is
// incompatible and the default gives "gpt-5-mini".
router::PresetRoute pinned_route(std::string_view provider, const RouterInvokeRequest& request,
                                 const router::Preset& preset) {
  const router::PresetRoute* from_preset = preset_route_of(provider, preset);
  std::string model;
  if (request.model_override && model_is_compatible_with_provider(provider, *request.model_override)) {
    model = *request.model_override;
  } else if (from_preset) {
    model = from_preset->model;
  } else if (auto fixed = default_model(provider)) {
    model = std::string(*fixed);
  } else if (preset.primary) {
    model = preset.primary->model;
  } else if (preset.fallback) {
    model = preset.fallback->model;
  } else {
    model = "sonnet";
  }
  // The preset's key name goes before the provider's usual one. It is the name under which the key
  // is known, not the key.
  std::optional<std::string> key_name =
      from_preset && from_preset->requires_api_key ? from_preset->requires_api_key : default_key_name(provider);
  return router::PresetRoute{std::string(provider), pinned_kind(provider), std::move(model),
                             fmt::format("pinned to {} for this run (VMA-2518)", provider), std::move(key_name)};
}

// An override that pinned_route turned down must not return here. In the case of openai-api with
// "opus", the pin matches the route, so "gpt-5-mini" is kept; reading the override first would
// send "opus" after all.
ProviderRequest provider_request_for_route(const router::PresetRoute& route, const RouterInvokeRequest& request,
                                           std::uint32_t max_tokens) {
  auto pin = pinned_provider(request);
  std::string model;
  if (pin && *pin == route.provider) model = route.model;  // the pinned route already took a compatible override
  else if (request.model_override) model = *request.model_override;
  else model = route.model;
  std::optional<std::string> effort;
  if (auto word = router::cli_effort(request.effort)) effort = std::string(*word);
  return ProviderRequest{request.system, request.user, std::move(model), std::move(effort), max_tokens};
}

}  // namespace velmoria::router_invoke
