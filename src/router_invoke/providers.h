// The HTTP drivers: the Anthropic Messages, OpenAI Responses and Gemini generateContent APIs with
// one key each, and a local Ollama. Each call is one exchange on a fresh connection; replies are
// read up to 8 MiB, and anything longer or not of the expected shape is ShapeUnexpected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "router_invoke/provider.h"

namespace velmoria::router_invoke {

// Where the APIs are: the setting when set (https, or http to a loopback host; trailing "/"
// removed), else the public endpoint.
inline constexpr std::string_view kAnthropicUrlVariable = "VELMORIA_ANTHROPIC_API_URL";
inline constexpr std::string_view kOpenAiUrlVariable = "VELMORIA_OPENAI_API_URL";
inline constexpr std::string_view kGeminiUrlVariable = "VELMORIA_GEMINI_API_URL";
inline constexpr std::string_view kOllamaPortVariable = "VELMORIA_OLLAMA_PORT";
inline constexpr std::uint16_t kDefaultOllamaPort = 11434;

inline constexpr std::size_t kMaxProviderReply = 8u << 20;

// The base URL for a provider API, or the reason it cannot be used.
Expected<std::string, std::string> provider_api_url(const Context& context, std::string_view variable,
                                                    std::string_view fallback);
// VELMORIA_OLLAMA_PORT (1 to 65535) or 11434; a value that is not a port is refused.
Expected<std::uint16_t, std::string> ollama_port(const Context& context);

// The model ids the drivers send for the router's own names (other names pass unchanged).
std::string anthropic_model(std::string_view model);
std::string openai_model(std::string_view model);
std::string gemini_model(std::string_view model);
// A Gemini model id that cannot change the URL it is placed in.
bool gemini_model_id_is_safe(std::string_view model);

// The four replies as read, apart from the exchange; `model` is what the response reports.
ProviderResult read_anthropic_reply(const Json& reply, std::string_view model);
ProviderResult read_openai_reply(const Json& reply, std::string_view model);
ProviderResult read_gemini_reply(const Json& reply, std::string_view model);
ProviderResult read_ollama_reply(const Json& reply, std::string_view model);

ProviderResult invoke_via_anthropic_api(const Context& context, const ProviderRequest& request, std::string_view key);
ProviderResult invoke_via_openai_api(const Context& context, const ProviderRequest& request, std::string_view key);
ProviderResult invoke_via_gemini_api(const Context& context, const ProviderRequest& request, std::string_view key);
ProviderResult invoke_via_ollama(const Context& context, const ProviderRequest& request);

// A model's context window as Ollama reports it (the smaller of its model information and its
// num_ctx parameter; 8192 when neither is known). Learnt once per model for the life of the
// process, also when Ollama could not be asked.
std::uint32_t ollama_context_window(const Context& context, std::string_view model);
// The window read from an /api/show reply; none when it names neither.
std::optional<std::uint32_t> context_window_from_show(const Json& reply);

}  // namespace velmoria::router_invoke
