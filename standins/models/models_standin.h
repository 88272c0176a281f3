// The model providers' stand-in: the three hosted model APIs on one loopback port (Anthropic
// Messages, OpenAI Responses, Gemini generateContent), a local Ollama on a second port, and a
// third port that only accepts connections, where detection looks for an LM Studio server. Each
// route answers the success shape the router's drivers read, or the provider's own error shape
// (a refused key, a malformed body, a scripted status). Nothing streams: a request that asks for
// a stream is refused. Tests drive it in process (this class) or over HTTP under /__standin/ on
// either port (docs/standins.md).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "standins/common/loopback_server.h"
#include "standins/common/received_request.h"
#include "standins/common/script_rule.h"

namespace velmoria::standin::models {

using standin::ReceivedRequest;
using standin::ScriptRule;

enum class Provider { Anthropic, OpenAI, Gemini, Ollama };

// "anthropic", "openai", "gemini", "ollama": the names the control routes take.
std::string_view provider_name(Provider provider);
std::optional<Provider> provider_named(std::string_view name);

// Token counts, in each provider's own members of its reply.
struct Usage {
  std::optional<std::uint64_t> input_tokens = 12;
  std::optional<std::uint64_t> output_tokens = 7;
  std::optional<std::uint64_t> cache_read_input_tokens = 0;
  std::optional<std::uint64_t> cache_creation_input_tokens = 0;  // Anthropic only
};

// What a provider answers a well-formed request with a key it accepts.
struct ModelAnswer {
  // The reply's text blocks (content blocks, output items, parts), in order; Ollama joins them.
  std::vector<std::string> text = {"Stand-in answer."};
  std::optional<Usage> usage = Usage{};  // none: the reply carries no usage member
  // The stop reason ("stop_reason", "status", "finishReason", "done_reason"); none: the
  // provider's success value ("end_turn", "completed", "STOP", "stop").
  std::optional<std::string> finish = std::nullopt;
  // 400 and above: the provider's error shape with the first text as its message.
  int status = 200;
  // How many requests it answers, then the next one (or the default) takes over; 0: it becomes
  // the default.
  int times = 0;
  // Waited before answering: a model that takes its time (the stand-in stopping ends the wait).
  std::chrono::milliseconds delay{0};

  // {"text": string | [string…], "usage": {…} | null, "finish", "status", "times", "delay_ms"}
  static Expected<ModelAnswer, std::string> from_json(const Json& j);
};

// What Ollama's /api/show tells about a model.
struct OllamaModel {
  std::string model;  // empty: every model without an entry of its own
  Json model_info = Json::object();
  std::optional<std::string> parameters = std::nullopt;  // none: the member is left out
  bool missing = false;  // /api/show and /api/chat answer 404 "model … not found"

  // {"model"?, "model_info"?, "parameters"?, "missing"?}
  static Expected<OllamaModel, std::string> from_json(const Json& j);
};

struct ModelsOptions {
  int api_port = 0;  // 0 picks a free port, for each of the three
  int ollama_port = 0;
  int lmstudio_port = 0;
};

class ModelsStandin {
 public:
  static Expected<std::unique_ptr<ModelsStandin>, std::string> start(ModelsOptions options = {});
  ~ModelsStandin();
  ModelsStandin(const ModelsStandin&) = delete;
  ModelsStandin& operator=(const ModelsStandin&) = delete;

  // "http://127.0.0.1:<port>" of the hosted APIs (VELMORIA_ANTHROPIC_API_URL, …_OPENAI_…,
  // …_GEMINI_…) and of Ollama (its port: VELMORIA_OLLAMA_PORT).
  std::string api_url() const;
  std::string ollama_url() const;
  int ollama_port() const;
  // The port that only accepts connections (VELMORIA_LMSTUDIO_PORT).
  std::string lmstudio_url() const;
  int lmstudio_port() const;

  // A rule for an Ollama path (/api/…) goes to the Ollama port, any other to the API port.
  void script(ScriptRule rule);
  void clear_scripts();

  // What both ports received (paths never overlap), each port's requests in arrival order.
  std::vector<ReceivedRequest> requests() const;
  std::vector<ReceivedRequest> requests_to(std::string_view path) const;
  void clear_requests();
  bool wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const;

  // Queues an answer (times > 0) or replaces the provider's default (times 0).
  void answer(Provider provider, ModelAnswer answer);
  // Forgets every queued answer and default: the built-in defaults answer again.
  void reset_answers();
  // Queues a named scenario's answers on every provider (a run reaches one of them). Known:
  // "agent-write-note": an agent turn that writes notes/hello.md, then a final answer.
  Expected<void, std::string> play(std::string_view scenario);
  // Only these keys are accepted from now on (401 in the provider's error shape for any other);
  // an empty list accepts every key again. A request without a key is always refused.
  void accept_keys(Provider provider, std::vector<std::string> keys);
  void set_ollama_model(OllamaModel model);

  // The body the provider answers a failure with: the shape its clients read the message from.
  static Json error_body(Provider provider, int status, std::string_view message);

  void stop();

 private:
  struct State;
  class SharedStateServer;  // what both ports share
  class ApiServer;
  class OllamaServer;
  ModelsStandin();

  std::unique_ptr<State> state_;
  std::unique_ptr<ApiServer> api_;
  std::unique_ptr<OllamaServer> ollama_;
  LoopbackServer lmstudio_;
};

}  // namespace velmoria::standin::models
