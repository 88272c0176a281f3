#include "cli_output/model_failure.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "cli_output/cli_text.h"
#include "core/error.h"
#include "core/text/unicode_text.h"

namespace velmoria::cli_output {
namespace {

using Class = ModelFailureClass;

struct Patterns {
  RE2 program_status, leading_status, body_code, type, status_word, code_word, message, bare_error;
  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_case_sensitive(false);
    return o;
  }
  Patterns()
      // Claude's "API Error: 529 …" and Codex's "unexpected status 503 Service Unavailable: …".
      : program_status(R"re((?:api error:?|unexpected status)\s*(\d{3})\b)re", options()),
        leading_status(R"re(^\s*(\d{3}):\s)re", options()),
        body_code(R"re("code"\s*:\s*(\d{3})\b)re", options()),
        // The first "type" that is not the envelope's own "error" (Anthropic nests the real one).
        type(R"re("type"\s*:\s*"([a-z_]+)")re", options()),
        status_word(R"re("status"\s*:\s*"([a-z_]+)")re", options()),
        code_word(R"re("code"\s*:\s*"([a-z_]+)")re", options()),
        // A message cut short still reads up to where it was cut.
        message(R"re("message"\s*:\s*"((?:[^"\\]|\\.)*))re", options()),
        bare_error(R"re("error"\s*:\s*"((?:[^"\\]|\\.)*))re", options()) {
    if (!program_status.ok() || !leading_status.ok() || !body_code.ok() || !type.ok() || !status_word.ok() ||
        !code_word.ok() || !message.ok() || !bare_error.ok())
      fatal("model failure patterns do not compile");
  }
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

std::optional<int> status_of(const RE2& re, std::string_view text) {
  std::string digits;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &digits)) return std::nullopt;
  int status = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  if (error != std::errc() || status < 100 || status > 599) return std::nullopt;
  return status;
}

std::optional<std::string> first_word(const RE2& re, std::string_view text, std::string_view skip = {}) {
  re2::StringPiece rest(text.data(), text.size());
  std::string word;
  while (RE2::FindAndConsume(&rest, re, &word)) {
    std::string lowered = text::ascii_lower(word);
    if (lowered != skip) return lowered;
  }
  return std::nullopt;
}

// The JSON string escapes a message carries, undone as far as a person needs them.
std::string unescaped(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char next = raw[++i];
    out += next == 'n' || next == 't' || next == 'r' ? ' ' : next;
  }
  return out;
}

std::string reason_of(std::string_view text) {
  const Patterns& p = patterns();
  std::string raw;
  const re2::StringPiece piece(text.data(), text.size());
  if (!RE2::PartialMatch(piece, p.message, &raw) && !RE2::PartialMatch(piece, p.bare_error, &raw)) return {};
  std::string said = clamp_to_bytes(sanitize_cli_text(unescaped(raw)));
  while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.pop_back();
  return said;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 4> kSignInWords = {"authentication_error", "unauthenticated",
                                                          "invalid_api_key", "invalid_x_api_key"};
constexpr std::array<std::string_view, 5> kLimitWords = {"rate_limit_error", "rate_limit_exceeded", "resource_exhausted",
                                                         "insufficient_quota", "requests"};
constexpr std::array<std::string_view, 3> kBusyWords = {"overloaded_error", "unavailable", "overloaded"};
constexpr std::array<std::string_view, 8> kRefusedWords = {
    "invalid_request_error", "permission_error", "not_found_error", "request_too_large",
    "invalid_argument",      "permission_denied", "not_found",      "failed_precondition"};
constexpr std::array<std::string_view, 4> kTroubleWords = {"api_error", "server_error", "internal",
                                                           "deadline_exceeded"};

std::optional<Class> class_of_status(int status) {
  if (status == 401) return Class::SignInEnded;
  if (status == 429) return Class::RateLimited;
  if (status == 529 || status == 503) return Class::Overloaded;
  if (status == 400 || status == 403 || status == 404 || status == 409 || status == 413 || status == 422)
    return Class::Refused;
  if (status >= 500) return Class::Trouble;
  return std::nullopt;
}

std::optional<Class> class_of_word(std::string_view word) {
  if (one_of(kSignInWords, word)) return Class::SignInEnded;
  if (one_of(kLimitWords, word)) return Class::RateLimited;
  if (one_of(kBusyWords, word)) return Class::Overloaded;
  if (one_of(kRefusedWords, word)) return Class::Refused;
  if (one_of(kTroubleWords, word)) return Class::Trouble;
  return std::nullopt;
}

enum class Where { Program, Api, Local, Unknown };

Where where_of(std::string_view provider) {
  if (provider == "claude-max" || provider == "openai-codex" || provider == "google-gemini-cli") return Where::Program;
  if (provider == "anthropic-api" || provider == "openai-api" || provider == "google-gemini-api") return Where::Api;
  if (is_local_provider(provider)) return Where::Local;
  return Where::Unknown;
}

constexpr std::array<std::string_view, 7> kProviderWords = {"Claude", "OpenAI",    "Codex",           "Gemini",
                                                            "Ollama", "LM Studio", "Your AI provider"};

// Each sentence with "{}" for the provider's words; the page keeps the Spanish of each.
constexpr std::string_view kSignInProgram =
    "Your {} sign-in on this computer has expired. Sign in again in Connect's {} section, then try again.";
constexpr std::string_view kSignInKey =
    "{} refused this workspace's API key. Add a new one in Settings → AI models, then try again.";
constexpr std::string_view kRateLimited =
    "{} has reached its rate or usage limit for now. Wait a few minutes, or choose another model.";
constexpr std::string_view kOverloaded = "{} is overloaded right now. Try again in a minute, or choose another model.";
constexpr std::string_view kRefusedLead = "{} refused this request";
constexpr std::string_view kRefusedEnd = ". Change the request or choose another model, then try again.";
constexpr std::string_view kTrouble =
    "{} had a problem answering. Try again in a few minutes, or choose another model.";
constexpr std::string_view kUnreachable =
    "Velmoria could not reach {}. Check your internet connection, then try again.";
constexpr std::string_view kUnreachableLocal = "Velmoria could not reach {} on this computer. Start {}, then try again.";
constexpr std::string_view kUnreadable =
    "{} answered in a form Velmoria could not read. Try again, or choose another model.";

std::string with_name(std::string_view shape, std::string_view name) {
  return fmt::format(fmt::runtime(shape), name, name);
}

}  // namespace

std::optional<ApiErrorReading> read_api_error(std::string_view whole) {
  const Patterns& p = patterns();
  // A program's result envelope carries the line as a JSON string: its quotes come escaped, and
  // the envelope's own members stand before it.
  std::string plain(whole);
  if (plain.find("\\\"error\\\"") != std::string::npos)
    for (std::size_t at = plain.find("\\\""); at != std::string::npos; at = plain.find("\\\"", at + 1)) plain.erase(at, 1);
  std::string_view text = plain;
  ApiErrorReading reading;
  reading.status = status_of(p.program_status, text);
  if (reading.status) {
    const std::string lowered = text::ascii_lower(text);
    for (std::string_view lead : {"api error", "unexpected status"})
      if (const auto marker = lowered.find(lead); marker != std::string::npos) {
        text.remove_prefix(marker);
        break;
      }
  } else {
    reading.status = status_of(p.leading_status, text);
  }
  const bool body = text.find('{') != std::string_view::npos && text.find("\"error\"") != std::string_view::npos;
  if (!reading.status && !body) return std::nullopt;
  if (!reading.status && body) reading.status = status_of(p.body_code, text);
  if (auto word = first_word(p.type, text, "error")) reading.type = *word;
  else if (auto status = first_word(p.status_word, text)) reading.type = *status;
  else if (auto code = first_word(p.code_word, text)) reading.type = *code;
  reading.reason = reason_of(text);
  return reading;
}

std::optional<ModelFailureClass> class_of(const ApiErrorReading& reading) {
  // An expired sign-in may come back under another status from a gateway; its words decide.
  if (reading.type == "authentication_error" ||
      text::ascii_lower(reading.reason).find("token has expired") != std::string::npos)
    return Class::SignInEnded;
  if (reading.status)
    if (auto by_status = class_of_status(*reading.status)) return by_status;
  return class_of_word(reading.type);
}

std::optional<ModelFailureClass> classify_api_error(std::string_view text) {
  auto reading = read_api_error(text);
  if (!reading) return std::nullopt;
  return class_of(*reading);
}

std::string_view provider_words(std::string_view provider) {
  if (provider == "claude-max" || provider == "anthropic-api") return kProviderWords[0];
  if (provider == "openai-api") return kProviderWords[1];
  if (provider == "openai-codex") return kProviderWords[2];
  if (provider == "google-gemini-api" || provider == "google-gemini-cli") return kProviderWords[3];
  if (provider == "ollama") return kProviderWords[4];
  if (provider == "lmstudio") return kProviderWords[5];
  return kProviderWords[6];
}

std::string_view provider_label(std::string_view provider) {
  const std::string_view words = provider_words(provider);
  return words == kProviderWords.back() ? provider : words;
}

bool is_local_provider(std::string_view provider) { return provider == "ollama" || provider == "lmstudio"; }

std::string model_failure_sentence(ModelFailureClass failure, std::string_view provider, std::string_view reason) {
  const std::string_view name = provider_words(provider);
  const Where where = where_of(provider);
  switch (failure) {
    case Class::SignInEnded:
      if (where == Where::Program) return with_name(kSignInProgram, name);
      if (where == Where::Api) return with_name(kSignInKey, name);
      return model_failure_sentence(Class::Refused, provider);
    case Class::RateLimited: return with_name(kRateLimited, name);
    case Class::Overloaded: return with_name(kOverloaded, name);
    case Class::Refused: {
      std::string out = with_name(kRefusedLead, name);
      const std::string_view said = text::trim_unicode_whitespace(reason);
      if (!said.empty()) out += fmt::format(": {}", said);
      out += kRefusedEnd;
      return out;
    }
    case Class::Trouble: return with_name(kTrouble, name);
    case Class::Unreachable: return with_name(where == Where::Local ? kUnreachableLocal : kUnreachable, name);
    case Class::Unreadable: return with_name(kUnreadable, name);
  }
  return with_name(kTrouble, name);
}

std::optional<std::string> api_error_sentence(std::string_view provider, std::string_view text) {
  auto reading = read_api_error(text);
  if (!reading) return std::nullopt;
  auto failure = class_of(*reading);
  if (!failure) return std::nullopt;
  return model_failure_sentence(*failure, provider, reading->reason);
}

bool is_model_failure_sentence(std::string_view text) {
  for (std::string_view name : kProviderWords) {
    for (std::string_view shape : {kSignInProgram, kSignInKey, kRateLimited, kOverloaded, kTrouble, kUnreachable,
                                   kUnreachableLocal, kUnreadable})
      if (text == with_name(shape, name)) return true;
    const std::string lead = with_name(kRefusedLead, name);
    if (text.starts_with(lead) && text.ends_with(kRefusedEnd) && text.size() >= lead.size() + kRefusedEnd.size()) {
      const std::string_view between = text.substr(lead.size(), text.size() - lead.size() - kRefusedEnd.size());
      if (between.empty() || between.starts_with(": ")) return true;
    }
  }
  return false;
}

}  // namespace velmoria::cli_output
