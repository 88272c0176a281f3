/*
 * Calls the model providers reached over HTTP: Anthropic, OpenAI, Gemini and a local Ollama. Each
 * invoke function checks its key or port, builds the address and the JSON body, sends them through
 * post_json and hands the parsed reply to the matching read function. That function fills a
 * ProviderResponse or reports which part was missing. Failures travel as ProviderError values,
 * which TRY returns to the caller at once. The state shared between calls is the cache of Ollama
 * context windows, guarded by its mutex.
 */
#include "router_invoke/providers.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>

#include "core/text/unicode_text.h"
#include "runtime/client.h"

namespace velmoria::router_invoke {

namespace {

using namespace std::chrono_literals;

// Provider bodies list their members in byte order: a sorted-map document gives exactly that.
using SortedJson = nlohmann::json;

// This limit has to cover the whole generation, because the answer arrives as one reply and is not
// streamed. The limit below can be short, since a context window that is not learned in time has a
// default.
constexpr auto kCallTimeout = 120s;
constexpr auto kShowTimeout = 3s;
constexpr std::uint32_t kDefaultContextWindow = 8192;

// Matches the short name exactly, case included; any other model passes through unchanged. The
// result may be a view of the caller's own string, so the callers copy it at once.
std::string_view alias(std::string_view model, std::initializer_list<std::pair<std::string_view, std::string_view>> table) {
  for (const auto& [name, id] : table)
    if (name == model) return id;
  return model;
}

// One POST on a fresh connection; the reply body or its failure class.
Expected<Json, ProviderError> post_json(const std::string& url, std::vector<runtime::HttpHeader> headers,
                                        const SortedJson& body, std::chrono::milliseconds timeout) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = std::move(headers);
  request.set_header("content-type", "application/json");
  request.body = body.dump();
  request.timeout = timeout;
  request.body_limit = kMaxProviderReply;
  // A transport failure or an error status leaves the function here, so the steps below deal only
  // with a reply that classify_http_error let through.
  auto reply = TRY(classify_http_error(request.send()));
  // Tested before parsing: a reply cut at the limit would otherwise fail as broken JSON and hide
  // the real cause.
  if (reply.body_cut)
    return std::unexpected(ProviderError::shape_unexpected(fmt::format("reply longer than {} bytes", kMaxProviderReply)));
  auto parsed = parse_json(reply.body);
  if (!parsed) return std::unexpected(ProviderError::shape_unexpected(parsed.error().message));
  return std::move(*parsed);
}

// Gives null for a missing member and also for a parent that is not an object, so the readers can
// go down a reply without checking types at each level. The pointer aims into `object` and is good
// only as long as it lives.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// `path` must begin with a slash, since provider_api_url removes those at the end of the base. A
// refused address is reported as a Transport failure.
Expected<std::string, ProviderError> endpoint(const Context& context, std::string_view variable, std::string_view fallback,
                                              std::string_view path) {
  auto base = provider_api_url(context, variable, fallback);
  if (!base) return std::unexpected(ProviderError::transport(base.error()));
  return *base + std::string(path);
}

// The host is fixed to this computer; only the port can be set.
std::string ollama_url(std::uint16_t port, std::string_view path) { return fmt::format("http://127.0.0.1:{}{}", port, path); }

// "num_ctx <n>" in the parameters text (the name in any ASCII case; digits with an optional "+").
std::optional<std::uint32_t> num_ctx_parameter(std::string_view parameters) {
  // Goes line by line and returns the first usable value: "num_ctx 4096" and "NUM_CTX +4096" both
  // give 4096. A line with "4k", or with a number that does not fit 32 bits, is passed over and
  // the next one is tried.
  while (!parameters.empty()) {
    auto end = parameters.find('\n');
    std::string_view line = parameters.substr(0, end);
    parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < 2) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\f' || line[i] == '\v')) ++i;
      std::size_t start = i;
      while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\f' || line[i] == '\v')) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() < 2 || !text::ascii_iequals(words[0], "num_ctx")) continue;
    std::string_view digits = words[1];
    // from_chars accepts no leading plus, so one is dropped by hand. With "++8" a plus remains and
    // the digit test below turns the line away.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && ptr == digits.data() + digits.size()) return value;
  }
  return std::nullopt;
}

// Context windows by model name. A stored entry does not expire, so a later change on the Ollama
// server is not seen by this process.
struct ContextWindowCache {
  std::mutex mutex;
  // std::less<> lets the lookup take a string_view without first building a std::string.
  std::map<std::string, std::uint32_t, std::less<>> windows;
};

ContextWindowCache& context_window_cache() {
  // The cache is not destroyed at exit, so a thread still running then can go on using it. The
  // language makes the first initialisation of a local static safe between threads.
  static ContextWindowCache* cache = new ContextWindowCache();  // lives until exit
  return *cache;
}

}  // namespace

// The variable, when set, replaces the fallback, and secure_runtime_url judges whichever of the
// two is used. Trailing slashes are removed first, so a path beginning with one can be appended
// without doubling it. The error names the variable to tell which setting was refused.
Expected<std::string, std::string> provider_api_url(const Context& context, std::string_view variable,
                                                    std::string_view fallback) {
  std::string url = context.var(variable).value_or(std::string(fallback));
  while (url.ends_with('/')) url.pop_back();
  auto checked = runtime::secure_runtime_url(url);
  if (!checked) return std::unexpected(fmt::format("{} refused: {}", variable, checked.error().display()));
  return url;
}

// An unset variable gives the default port, but one that is set wrongly is an error and does not
// quietly fall back to the default.
Expected<std::uint16_t, std::string> ollama_port(const Context& context) {
  auto value = context.var(kOllamaPortVariable);
  if (!value) return kDefaultOllamaPort;
  // Read into 32 bits and checked before the narrowing cast: 70000 parses but is above 65535,
  // "80a" leaves ptr short of the end, and 0 or an empty value is refused too.
  std::uint32_t port = 0;
  auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), port);
  if (value->empty() || ec != std::errc() || ptr != value->data() + value->size() || port == 0 || port > 65535)
    return std::unexpected(fmt::format("{} is not a port number", kOllamaPortVariable));
  return static_cast<std::uint16_t>(port);
}

// A full id is not in the table and passes unchanged, so a model the table does not know can still
// be asked for.
std::string anthropic_model(std::string_view model) {
  return std::string(alias(model, {{"opus", "claude-opus-4-7-20251115"},
                                   {"sonnet", "claude-sonnet-4-5-20250929"},
                                   {"haiku", "claude-haiku-4-5-20251001"}}));
}

// The short Claude names are mapped to OpenAI models as well, so a route or override that says
// "sonnet" still works here and gives "gpt-5-mini". "opus" and "codex-default" both give "gpt-5".
std::string openai_model(std::string_view model) {
  return std::string(
      alias(model, {{"opus", "gpt-5"}, {"sonnet", "gpt-5-mini"}, {"haiku", "gpt-5-nano"}, {"codex-default", "gpt-5"}}));
}

// "gemini-flash" is the name default_model gives for the Gemini providers, so it needs its entry
// here to become a real id.
std::string gemini_model(std::string_view model) {
  return std::string(alias(model, {{"opus", "gemini-3.1-pro-preview"},
                                   {"sonnet", "gemini-3.5-flash"},
                                   {"haiku", "gemini-3.5-flash-lite"},
                                   {"gemini-flash", "gemini-3.5-flash"}}));
}

bool gemini_model_id_is_safe(std::string_view model) {
  // The id goes into the URL's path: besides the character set, a run of dots could climb out of
  // the models folder, so ".." is refused as well.
  if (model.empty() || model.find("..") != std::string_view::npos) return false;
  // Slash, question mark, percent sign and colon are outside this set, so an id can neither add a
  // folder or a query to the address nor interfere with the ":generateContent" that follows it.
  return std::all_of(model.begin(), model.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

// Reads the first content block only, which must carry a text string. An empty string is accepted
// here, while the OpenAI and Gemini readers refuse blank text.
ProviderResult read_anthropic_reply(const Json& reply, std::string_view model) {
  const Json* content = member(reply, "content");
  // The emptiness test has to come before the index, since reading element 0 of an empty const
  // array is undefined.
  const Json* first = content && content->is_array() && !content->empty() ? &(*content)[0] : nullptr;
  const Json* text = first ? member(*first, "text") : nullptr;
  if (!text || !text->is_string()) return std::unexpected(ProviderError::shape_unexpected("missing content[0].text"));
  // A reply without usage is still an answer: json_u64 takes the null pointer and the counts stay
  // none.
  const Json* usage = member(reply, "usage");
  ProviderResponse out;
  out.input_tokens = json_u64(usage, "input_tokens");
  out.output_tokens = json_u64(usage, "output_tokens");
  out.cache_read_input_tokens = json_u64(usage, "cache_read_input_tokens");
  out.cache_creation_input_tokens = json_u64(usage, "cache_creation_input_tokens");
  out.text = text->get<std::string>();
  out.model = std::string(model);
  out.finish_reason = finish_str(member(reply, "stop_reason"));
  return out;
}

// Joins the text of all "output_text" parts in their order, since an answer may be spread over
// several items and parts.
ProviderResult read_openai_reply(const Json& reply, std::string_view model) {
  const Json* status = member(reply, "status");
  // The status is checked before the text, so an answer that stopped early is reported as a
  // failure and not passed on as whole.
  if (!status || !status->is_string() || status->get_ref<const std::string&>() != "completed")
    return std::unexpected(ProviderError::shape_unexpected("OpenAI response was not complete"));
  const Json* output = member(reply, "output");
  if (!output || !output->is_array()) return std::unexpected(ProviderError::shape_unexpected("missing output"));
  std::string text;
  for (const auto& item : *output) {
    const Json* parts = member(item, "content");
    // Not all output items carry a content array; those without one are skipped and do not fail
    // the reply.
    if (!parts || !parts->is_array()) continue;
    for (const auto& part : *parts) {
      const Json* type = member(part, "type");
      if (!type || !type->is_string()) continue;
      // A single refusal part ends the reading, and text gathered before it is dropped.
      if (*type == "refusal") return std::unexpected(ProviderError::refusal_banner());
      if (*type != "output_text") continue;
      if (const Json* piece = member(part, "text"); piece && piece->is_string()) text += piece->get_ref<const std::string&>();
    }
  }
  if (blank(text)) return std::unexpected(ProviderError::shape_unexpected("missing completed output text"));
  const Json* usage = member(reply, "usage");
  ProviderResponse out;
  out.input_tokens = json_u64(usage, "input_tokens");
  out.output_tokens = json_u64(usage, "output_tokens");
  // The cached count sits one level deeper than the others, and a missing level simply leaves it
  // none.
  out.cache_read_input_tokens = json_u64(usage ? member(*usage, "input_tokens_details") : nullptr, "cached_tokens");
  out.text = std::move(text);
  out.model = std::string(model);
  out.finish_reason = "completed";
  return out;
}

// Uses the first candidate and insists on the finish reason "STOP". With "MAX_TOKENS", for
// example, the answer was cut short, so it becomes an error that names the reason even if some
// text is there.
ProviderResult read_gemini_reply(const Json& reply, std::string_view model) {
  const Json* candidates = member(reply, "candidates");
  if (!candidates || !candidates->is_array() || candidates->empty())
    return std::unexpected(ProviderError::shape_unexpected("missing Gemini candidate"));
  const Json& first = (*candidates)[0];
  const Json* finish = member(first, "finishReason");
  if (!finish || !finish->is_string()) return std::unexpected(ProviderError::shape_unexpected("missing Gemini finish reason"));
  if (*finish != "STOP")
    return std::unexpected(ProviderError::shape_unexpected(
        fmt::format("Gemini response was not complete ({})", finish->get_ref<const std::string&>())));
  const Json* content = member(first, "content");
  const Json* parts = content ? member(*content, "parts") : nullptr;
  if (!parts || !parts->is_array()) return std::unexpected(ProviderError::shape_unexpected("missing Gemini content parts"));
  std::string text;
  // Parts without a text string are passed over, and the texts of the rest are joined in order.
  for (const auto& part : *parts)
    if (const Json* piece = member(part, "text"); piece && piece->is_string()) text += piece->get_ref<const std::string&>();
  if (blank(text)) return std::unexpected(ProviderError::shape_unexpected("missing completed Gemini text"));
  const Json* usage = member(reply, "usageMetadata");
  ProviderResponse out;
  out.input_tokens = json_u64(usage, "promptTokenCount");
  out.output_tokens = json_u64(usage, "candidatesTokenCount");
  out.cache_read_input_tokens = json_u64(usage, "cachedContentTokenCount");
  out.text = std::move(text);
  out.model = std::string(model);
  out.finish_reason = "STOP";
  return out;
}

// Ollama puts its counts at the top of the reply, so the reply itself is passed to json_u64. Empty
// text is accepted, and done_reason is handed on without being judged.
ProviderResult read_ollama_reply(const Json& reply, std::string_view model) {
  const Json* message = member(reply, "message");
  const Json* content = message ? member(*message, "content") : nullptr;
  if (!content || !content->is_string()) return std::unexpected(ProviderError::shape_unexpected("missing message.content"));
  ProviderResponse out;
  out.input_tokens = json_u64(&reply, "prompt_eval_count");
  out.output_tokens = json_u64(&reply, "eval_count");
  out.text = content->get<std::string>();
  out.model = std::string(model);
  out.finish_reason = finish_str(member(reply, "done_reason"));
  return out;
}

// The key is checked before anything is sent, and the error carries the name of the missing key.
ProviderResult invoke_via_anthropic_api(const Context& context, const ProviderRequest& request, std::string_view key) {
  if (key.empty()) return std::unexpected(ProviderError::api_key_missing("ANTHROPIC_API_KEY"));
  const std::string url = TRY(endpoint(context, kAnthropicUrlVariable, "https://api.anthropic.com", "/v1/messages"));
  // The system text is sent as a block and not as a plain string, because cache_control can be
  // attached only to a block. It asks Anthropic to cache the prompt up to that point, which the
  // two cache counts in the reply then report on.
  SortedJson body{
      {"max_tokens", request.max_tokens},
      {"messages", SortedJson::array({{{"content", request.user}, {"role", "user"}}})},
      {"model", anthropic_model(request.model)},
      {"system", SortedJson::array({{{"cache_control", {{"type", "ephemeral"}}}, {"text", request.system}, {"type", "text"}}})},
  };
  const Json reply = TRY(post_json(url, {{"x-api-key", std::string(key)}, {"anthropic-version", "2023-06-01"}}, body,
                                   kCallTimeout));
  // The response carries the model as it was asked for, such as "sonnet", and not the full id
  // placed in the body.
  return read_anthropic_reply(reply, request.model);
}

ProviderResult invoke_via_openai_api(const Context& context, const ProviderRequest& request, std::string_view key) {
  if (key.empty()) return std::unexpected(ProviderError::api_key_missing("OPENAI_API_KEY"));
  const std::string url = TRY(endpoint(context, kOpenAiUrlVariable, "https://api.openai.com", "/v1/responses"));
  // Resolved once and used for both the body and the response, so the response names the id that
  // was sent.
  const std::string model = openai_model(request.model);
  // "store" set to false asks OpenAI not to keep the response for later retrieval.
  SortedJson body{{"input", request.user},
                  {"instructions", request.system},
                  {"max_output_tokens", request.max_tokens},
                  {"model", model},
                  {"store", false}};
  const Json reply = TRY(post_json(url, {{"Authorization", "Bearer " + std::string(key)}}, body, kCallTimeout));
  return read_openai_reply(reply, model);
}

ProviderResult invoke_via_gemini_api(const Context& context, const ProviderRequest& request, std::string_view key) {
  if (key.empty()) return std::unexpected(ProviderError::api_key_missing("GEMINI_API_KEY"));
  // The name is mapped before it is checked, since the mapped id is what goes into the address. A
  // bad id is refused before any request is made.
  const std::string model = gemini_model(request.model);
  if (!gemini_model_id_is_safe(model)) return std::unexpected(ProviderError::shape_unexpected("invalid Gemini model id"));
  const std::string url = TRY(endpoint(context, kGeminiUrlVariable, "https://generativelanguage.googleapis.com",
                                       "/v1beta/models/" + model + ":generateContent"));
  SortedJson body{
      {"contents", SortedJson::array({{{"parts", SortedJson::array({{{"text", request.user}}})}, {"role", "user"}}})},
      {"generationConfig", {{"maxOutputTokens", request.max_tokens}}},
      {"systemInstruction", {{"parts", SortedJson::array({{{"text", request.system}}})}}},
  };
  // The key travels in a header, which keeps it out of the address.
  const Json reply = TRY(post_json(url, {{"x-goog-api-key", std::string(key)}}, body, kCallTimeout));
  return read_gemini_reply(reply, model);
}

// Weighs the length given in model_info against a num_ctx set in the parameters text. When both
// are known the smaller wins, so 131072 and 8192 give 8192; when one is missing the other is used,
// and without either the answer is none.
std::optional<std::uint32_t> context_window_from_show(const Json& reply) {
  std::optional<std::uint32_t> from_info, from_parameters;
  if (const Json* info = member(reply, "model_info"); info && info->is_object()) {
    // The first name in byte order ending in ".context_length" decides, whatever its value.
    const Json* chosen = nullptr;
    std::string chosen_name;
    // The part before ".context_length" differs between model families, so the member is found by
    // its ending. The smallest name is tracked by comparison, which makes the choice independent
    // of the order in which the members are visited.
    for (const auto& [name, value] : info->items())
      if (name.ends_with(".context_length") && (!chosen || name < chosen_name)) {
        chosen = &value;
        chosen_name = name;
      }
    if (chosen) {
      auto count = json_u64(info, chosen_name);
      // A count too large for 32 bits is dropped and not clamped, which leaves the parameters text
      // to decide.
      if (count && *count <= std::numeric_limits<std::uint32_t>::max()) from_info = static_cast<std::uint32_t>(*count);
    }
  }
  if (const Json* parameters = member(reply, "parameters"); parameters && parameters->is_string())
    from_parameters = num_ctx_parameter(parameters->get_ref<const std::string&>());
  if (from_info && from_parameters) return std::min(*from_info, *from_parameters);
  return from_info ? from_info : from_parameters;
}

// Does not fail: when Ollama cannot be asked or its reply names no window, the answer is
// kDefaultContextWindow. Otherwise the model is asked about once and later calls are answered from
// the cache.
std::uint32_t ollama_context_window(const Context& context, std::string_view model) {
  ContextWindowCache& cache = context_window_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.windows.find(model); it != cache.windows.end()) return it->second;
  }
  // Asked without the lock: another attempt may learn the same model meanwhile; the later insert wins.
  std::uint32_t window = kDefaultContextWindow;
  // A bad port is passed over silently here because invoke_via_ollama has already reported it
  // before calling.
  if (auto port = ollama_port(context)) {
    auto reply = post_json(ollama_url(*port, "/api/show"), {}, SortedJson{{"model", std::string(model)}}, kShowTimeout);
    if (reply && reply->is_object())
      if (auto found = context_window_from_show(*reply)) window = *found;
  }
  std::lock_guard lock(cache.mutex);
  // The default is stored as well, so after a failed question the model keeps 8192 for the rest of
  // the process and the wait is not repeated.
  cache.windows.insert_or_assign(std::string(model), window);
  return window;
}

// The port is settled first, so a bad setting fails before any request is made. The window goes
// along as num_ctx, because Ollama would otherwise apply a default of its own. "stream" must be
// false: Ollama streams a series of JSON objects unless told not to, and post_json parses a single
// document.
ProviderResult invoke_via_ollama(const Context& context, const ProviderRequest& request) {
  auto port = ollama_port(context);
  if (!port) return std::unexpected(ProviderError::transport(port.error()));
  const std::uint32_t window = ollama_context_window(context, request.model);
  SortedJson body{{"messages", SortedJson::array({{{"content", request.system}, {"role", "system"}},
                                                  {{"content", request.user}, {"role", "user"}}})},
                  {"model", request.model},
                  {"options", {{"num_ctx", window}}},
                  {"stream", false}};
  const Json reply = TRY(post_json(ollama_url(*port, "/api/chat"), {}, body, kCallTimeout));
  return read_ollama_reply(reply, request.model);
}

}  // namespace velmoria::router_invoke
