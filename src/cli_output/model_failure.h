// A model's failure as the member reads it. Providers and the member's programs report failures
// as a status and a JSON body ("API Error: 529 {"type":"error","error":{"type":"overloaded_error",…}}",
// an HTTP reply "401: {…}"); nobody should read that. Here such a text is read into a class, and
// each class has one sentence with its way forward, naming the provider the way the member knows
// it and never an account slot. The page words the same sentences in Spanish from their English.
// Everything here is pure and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoria::cli_output {

enum class ModelFailureClass {
  SignInEnded,   // 401, an expired or refused sign-in or key
  RateLimited,   // 429, a rate or usage limit
  Overloaded,    // 529 or 503: busy for now
  Billing,       // 402 or a billing error: the account's credit balance is too low
  NotPermitted,  // 403 or a permission error: the account may not make this request, with the reason
  Refused,       // 400, 404, 409, 413, 422: this request was refused, with the provider's reason
  Trouble,       // another 4xx or 5xx: the provider (or what stands between) failed
  Unreachable,   // no answer at all
  Unreadable,    // an answer in no shape Velmoria reads
};

// What a provider's error text says, as far as it can be read (a body cut short still reads).
struct ApiErrorReading {
  std::optional<int> status;
  std::string type;    // the provider's error word, lower case ("overloaded_error", "unavailable")
  // The provider's own message, decoded from its body (and from the body its message holds, when
  // it passes an upstream's on), masked, white space collapsed and, when too long or cut short by
  // an excerpt, cut after a whole word with "…"; never a brace; may be empty.
  std::string reason;
  bool operator==(const ApiErrorReading&) const = default;
};

// Reads "API Error: NNN …" or "unexpected status NNN …" (the programs' lines, anywhere in the
// text), "NNN: …" at the start (a
// failed HTTP status) or a JSON error body; none for any other text.
std::optional<ApiErrorReading> read_api_error(std::string_view text);

// The class of a reading: by its status when it has one, else by its error word; none when
// neither says.
std::optional<ModelFailureClass> class_of(const ApiErrorReading& reading);

// The class of a provider's error text, when it reads as one.
std::optional<ModelFailureClass> classify_api_error(std::string_view text);

// The provider as the member knows it ("claude-max" and "anthropic-api" are "Claude"); an id
// nobody knows is "Your AI provider".
std::string_view provider_words(std::string_view provider);

// The provider's words when it is one the member knows, else its id as it stands.
std::string_view provider_label(std::string_view provider);

// Whether the provider runs on this computer (a local model server).
bool is_local_provider(std::string_view provider);

// The member's sentence for a class on a provider's route. `reason` is used by Refused and
// NotPermitted only, masked and cut again.
std::string model_failure_sentence(ModelFailureClass failure, std::string_view provider, std::string_view reason = {});

// The sentence for a program's or provider's error text that reads as an API error; none for
// any other text. A failing status no class names reads as Trouble.
std::optional<std::string> api_error_sentence(std::string_view provider, std::string_view text);

// The class whose sentence `text` is, for any provider and any reason; none for any other text.
std::optional<ModelFailureClass> sentence_class(std::string_view text);

// Whether `text` is one of the sentences above, for any provider and any reason.
bool is_model_failure_sentence(std::string_view text);

}  // namespace velmoria::cli_output
