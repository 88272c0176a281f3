#include "cli_output/model_failure.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "cli_output/cli_text.h"
#include "core/error.h"
#include "core/json.h"
#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `at`, or none.
std::optional<char32_t> hex4(std::string_view raw, std::size_t at) {
  if (at + 4 > raw.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(raw[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// A JSON string's escapes undone, as far as a message cut short still has them: "\u0040" is "@"
// (a pair of surrogates one character), line breaks and tabs become spaces, and an escape that
// does not read stays as it is.
std::string unescaped(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char next = raw[i + 1];
    if (next == 'u') {
      auto unit = hex4(raw, i + 2);
      if (!unit) {
        out += raw[i];
        continue;
      }
      char32_t code = *unit;
      std::size_t used = 6;
      if (code >= 0xD800 && code <= 0xDBFF && i + 8 <= raw.size() && raw[i + 6] == '\\' && raw[i + 7] == 'u')
        if (auto low = hex4(raw, i + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          used = 12;
        }
      if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
      text::append_utf8(out, code);
      i += used - 1;
      continue;
    }
    out += next == 'n' || next == 't' || next == 'r' ? ' ' : next;
    ++i;
  }
  return out;
}

// The first complete JSON object from the first "{" in `text`, by its braces outside strings;
// none when it is cut short.
std::optional<std::string_view> first_object(std::string_view text) {
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return text.substr(open, i - open + 1);
    }
  }
  return std::nullopt;
}

// What one error body says: its error word, its numeric code and its message, decoded.
struct BodyReading {
  std::string type;
  std::optional<int> code;
  std::optional<std::string> message;
  bool cut = false;  // the message runs on to where the text was cut
};

std::optional<std::string> string_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int> status_member(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find("code");
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto code = it->get<std::int64_t>();
  if (code < 100 || code > 599) return std::nullopt;
  return static_cast<int>(code);
}

// A word as the classes compare it: lower case, and only a word ("overloaded_error").
std::optional<std::string> word_of(const std::optional<std::string>& said, std::string_view skip = {}) {
  if (!said || said->empty() || said->size() > 64) return std::nullopt;
  std::string lowered = text::ascii_lower(*said);
  if (lowered == skip) return std::nullopt;
  if (lowered.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) return std::nullopt;
  return lowered;
}

// A parsed body: Anthropic's {"type":"error","error":{"type","message"}}, OpenAI's
// {"error":{"message","type","code"}}, Gemini's {"error":{"code","message","status"}}, Ollama's
// {"error":"…"}, or a bare {"message"}.
BodyReading reading_of_tree(const Json& body) {
  BodyReading reading;
  const Json* error = nullptr;
  if (auto it = body.find("error"); it != body.end()) error = &*it;
  if (error && error->is_string()) reading.message = error->get<std::string>();
  if (error && error->is_object()) {
    reading.message = string_member(*error, "message");
    reading.code = status_member(*error);
  }
  if (!reading.message) reading.message = string_member(body, "message");
  const Json empty = Json::object();
  const Json& inner = error && error->is_object() ? *error : empty;
  if (auto word = word_of(string_member(inner, "type"), "error")) reading.type = *word;
  else if (auto top = word_of(string_member(body, "type"), "error")) reading.type = *top;
  else if (auto status = word_of(string_member(inner, "status"))) reading.type = *status;
  else if (auto code = word_of(string_member(inner, "code"))) reading.type = *code;
  if (!reading.code) reading.code = status_member(body);
  return reading;
}

// A body cut short (or none at all): the members as far as they were written.
BodyReading reading_of_text(std::string_view text) {
  const Patterns& p = patterns();
  BodyReading reading;
  if (auto word = first_word(p.type, text, "error")) reading.type = *word;
  else if (auto status = first_word(p.status_word, text)) reading.type = *status;
  else if (auto code = first_word(p.code_word, text)) reading.type = *code;
  reading.code = status_of(p.body_code, text);
  re2::StringPiece raw;
  const re2::StringPiece piece(text.data(), text.size());
  if (RE2::PartialMatch(piece, p.message, &raw) || RE2::PartialMatch(piece, p.bare_error, &raw)) {
    reading.message = unescaped(std::string_view(raw.data(), raw.size()));
    reading.cut = raw.data() + raw.size() == text.data() + text.size();
  }
  return reading;
}

// How deep a message may hold another error body that is read for its own message.
constexpr int kDeepestBody = 4;

// The body in `text` read; a message that is itself an error body (an upstream's, passed on) is
// read for its own message, and what is left of a body no reading took stays out of it.
BodyReading read_body(std::string_view text, int depth = 0) {
  BodyReading reading;
  std::optional<Json> tree;
  if (auto object = first_object(text))
    if (auto parsed = parse_json(*object); parsed && parsed->is_object()) tree = std::move(*parsed);
  reading = tree ? reading_of_tree(*tree) : reading_of_text(text);
  if (!reading.message) return reading;
  const std::size_t brace = reading.message->find('{');
  if (brace == std::string::npos) return reading;
  if (depth < kDeepestBody) {
    BodyReading inner = read_body(std::string_view(*reading.message).substr(brace), depth + 1);
    if (inner.message && !text::trim_unicode_whitespace(*inner.message).empty()) {
      if (reading.type.empty()) reading.type = inner.type;
      if (!reading.code) reading.code = inner.code;
      reading.message = std::move(inner.message);
      reading.cut = inner.cut;
      return reading;
    }
  }
  reading.message->erase(brace);
  return reading;
}

constexpr std::string_view kEllipsis = "\u2026";

// The words before the last space of `said`, or all of it when it is one word.
void drop_last_word(std::string& said) {
  if (const auto space = said.rfind(' '); space != std::string::npos) said.erase(space);
}

// The provider's message as the member may read it: masked before anything else is done with
// it, never with a brace of a body left in it, and at most an excerpt long, cut after a whole
// word with "…". A message that ran on to where an excerpt was cut (`cut`, ending in the
// excerpt's ellipsis) loses the piece of a word the cut left.
std::string reason_of(const std::optional<std::string>& message, bool cut = false) {
  if (!message) return {};
  std::string said = sanitize_cli_text(*message);
  if (const auto brace = said.find('{'); brace != std::string::npos) said.erase(brace);
  bool shortened = false;
  if (cut && said.ends_with(kEllipsis)) {
    said.erase(said.size() - kEllipsis.size());
    drop_last_word(said);
    shortened = true;
  }
  if (said.size() > kExcerptLimitBytes) {
    const std::size_t kept = text::cut_bytes(said, kExcerptLimitBytes - kEllipsis.size()).size();
    const bool at_word_end = said[kept] == ' ';
    said.erase(kept);
    if (!at_word_end) drop_last_word(said);
    shortened = true;
  }
  while (!said.empty() && std::string_view(" .:;,-").find(said.back()) != std::string_view::npos) said.pop_back();
  if (shortened && !said.empty()) said += kEllipsis;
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
constexpr std::array<std::string_view, 6> kRefusedWords = {"invalid_request_error", "not_found_error",
                                                            "request_too_large",     "invalid_argument",
                                                            "not_found",             "failed_precondition"};
constexpr std::array<std::string_view, 3> kPermissionWords = {"permission_error", "permission_denied", "forbidden"};
constexpr std::array<std::string_view, 2> kBillingWords = {"billing_error", "payment_required"};
constexpr std::array<std::string_view, 4> kTroubleWords = {"api_error", "server_error", "internal",
                                                           "deadline_exceeded"};

std::optional<Class> class_of_status(int status) {
  if (status == 401) return Class::SignInEnded;
  if (status == 429) return Class::RateLimited;
  if (status == 529 || status == 503) return Class::Overloaded;
  if (status == 402) return Class::Billing;
  if (status == 403) return Class::NotPermitted;
  if (status == 400 || status == 404 || status == 409 || status == 413 || status == 422) return Class::Refused;
  // Any other failing status (a 408, a 410, a 500) is trouble on the provider's side or between.
  if (status >= 400) return Class::Trouble;
  return std::nullopt;
}

std::optional<Class> class_of_word(std::string_view word) {
  if (one_of(kSignInWords, word)) return Class::SignInEnded;
  if (one_of(kLimitWords, word)) return Class::RateLimited;
  if (one_of(kBusyWords, word)) return Class::Overloaded;
  if (one_of(kBillingWords, word)) return Class::Billing;
  if (one_of(kPermissionWords, word)) return Class::NotPermitted;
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
    "{} refused this workspace's API key. Add a new one in Settings → Models, keys and agents, then try again.";
constexpr std::string_view kRateLimited =
    "{} has reached its rate or usage limit for now. Wait a few minutes, or choose another model.";
constexpr std::string_view kOverloaded = "{} is overloaded right now. Try again in a minute, or choose another model.";
constexpr std::string_view kRefusedLead = "{} refused this request";
constexpr std::string_view kRefusedEnd = ". Change the request or choose another model, then try again.";
constexpr std::string_view kBilling =
    "{} cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
    "billing settings, or choose another model.";
constexpr std::string_view kNotPermittedLead = "{} did not permit this request";
constexpr std::string_view kNotPermittedEnd = ". Check what the account may use, or choose another model.";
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

// A sentence that carries the provider's reason between its two parts. The reason is masked and
// cut again here, so no caller can hand a credential or a body through it.
std::string with_reason(std::string_view lead, std::string_view end, std::string_view name, std::string_view reason) {
  std::string out = with_name(lead, name);
  const std::string said = reason_of(std::string(text::trim_unicode_whitespace(reason)));
  if (!said.empty()) out += fmt::format(": {}", said);
  out += end;
  return out;
}

// Whether `text` is the sentence made of `lead`, a reason or none, and `end`.
bool is_reason_sentence(std::string_view text, std::string_view lead, std::string_view end) {
  if (!text.starts_with(lead) || !text.ends_with(end) || text.size() < lead.size() + end.size()) return false;
  const std::string_view between = text.substr(lead.size(), text.size() - lead.size() - end.size());
  return between.empty() || (between.starts_with(": ") && between.find('{') == std::string_view::npos);
}

}  // namespace

namespace {

// Whether an unescaped "error" member stands before the first escaped one: a body of its own,
// not an envelope carrying one as a string.
bool plain_error_first(std::string_view text) {
  const std::size_t escaped = text.find("\\\"error\\\"");
  for (std::size_t at = text.find("\"error\""); at != std::string_view::npos && at < escaped;
       at = text.find("\"error\"", at + 1))
    if (at == 0 || text[at - 1] != '\\') return true;
  return false;
}

}  // namespace

std::optional<ApiErrorReading> read_api_error(std::string_view whole) {
  const Patterns& p = patterns();
  // A program's result envelope carries the line as a JSON string: read whole, its result is the
  // text; cut short, its quotes come escaped, and the envelope's own members stand before it.
  std::string plain(whole);
  if (plain.find("\\\"error\\\"") != std::string::npos) {
    std::optional<Json> object;
    if (auto found = first_object(whole))
      if (auto parsed = parse_json(*found); parsed && parsed->is_object()) object = std::move(*parsed);
    // A body whose message quotes an upstream's is read as it is, whole or cut short.
    const bool own_body = object ? !object->contains("result") : plain_error_first(plain);
    if (auto result = object ? string_member(*object, "result") : std::nullopt) {
      plain = std::move(*result);
    } else if (!own_body) {
      // The envelope's string undone once: its line's body, escapes and all, as the program wrote it.
      plain = unescaped(plain);
    }
  }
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
  const BodyReading said = read_body(text);
  if (!reading.status && body) reading.status = said.code;
  reading.type = said.type;
  reading.reason = reason_of(said.message, said.cut);
  return reading;
}

std::optional<ModelFailureClass> class_of(const ApiErrorReading& reading) {
  const std::string reason = text::ascii_lower(reading.reason);
  // An expired sign-in may come back under another status from a gateway; its words decide.
  if (reading.type == "authentication_error" || reason.find("token has expired") != std::string::npos)
    return Class::SignInEnded;
  // So does an account out of credit (Anthropic answers it as a 400) and a request the account
  // may not make, whatever status carries them.
  if (reading.type == "billing_error" || reason.find("credit balance is too low") != std::string::npos)
    return Class::Billing;
  if (one_of(kPermissionWords, reading.type)) return Class::NotPermitted;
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
    case Class::Refused: return with_reason(kRefusedLead, kRefusedEnd, name, reason);
    case Class::NotPermitted: return with_reason(kNotPermittedLead, kNotPermittedEnd, name, reason);
    case Class::Billing: return with_name(kBilling, name);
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

std::optional<ModelFailureClass> sentence_class(std::string_view text) {
  struct Shape {
    std::string_view text;
    Class failure;
  };
  static constexpr std::array<Shape, 9> kShapes{{{kSignInProgram, Class::SignInEnded},
                                                  {kSignInKey, Class::SignInEnded},
                                                  {kRateLimited, Class::RateLimited},
                                                  {kOverloaded, Class::Overloaded},
                                                  {kBilling, Class::Billing},
                                                  {kTrouble, Class::Trouble},
                                                  {kUnreachable, Class::Unreachable},
                                                  {kUnreachableLocal, Class::Unreachable},
                                                  {kUnreadable, Class::Unreadable}}};
  for (std::string_view name : kProviderWords) {
    for (const Shape& shape : kShapes)
      if (text == with_name(shape.text, name)) return shape.failure;
    if (is_reason_sentence(text, with_name(kRefusedLead, name), kRefusedEnd)) return Class::Refused;
    if (is_reason_sentence(text, with_name(kNotPermittedLead, name), kNotPermittedEnd)) return Class::NotPermitted;
  }
  return std::nullopt;
}

bool is_model_failure_sentence(std::string_view text) { return sentence_class(text).has_value(); }

}  // namespace velmoria::cli_output
