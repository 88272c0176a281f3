// Feeds arbitrary bytes to the router's readers of outside input: the four provider replies,
// Ollama's model description, the routed-call request, the governance reply, the tool-server
// allowlists and the key-account status. Whatever arrives: an answer or a refusal, never a crash,
// and an answer keeps each reader's promises.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/text/unicode_text.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/governance.h"
#include "router_invoke/providers.h"
#include "router_invoke/route_request.h"

using namespace velmoria;
using namespace velmoria::router_invoke;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "router replies fuzzer: %s\n", what);
    std::abort();
  }
}

bool blank(const std::string& text) { return text::trim_unicode_whitespace(text).empty(); }

// A reader fails only with the classes its Part names.
void check_failure(const ProviderResult& result, bool may_refuse) {
  if (result) return;
  const auto kind = result.error().kind();
  check(kind == ProviderError::Kind::ShapeUnexpected || (may_refuse && kind == ProviderError::Kind::RefusalBanner),
        "a reply failed with a class its reader never gives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto request = read_router_invoke_request(text)) {
    check(!request->max_tokens || *request->max_tokens <= 0xFFFFFFFFu, "a budget past u32");
  }
  if (auto reply = read_governance_reply(text)) {
    (void)check_governance("t", std::move(*reply), residency_contract());
  }
  (void)read_mcp_allowlist_tenants(text);
  if (auto status = read_byok_status(text)) {
    for (const auto& [name, provider] : status->providers) {
      auto pool = account_pool(provider);
      check(pool.size() <= provider.accounts.size(), "the pool grew past the listed accounts");
    }
  }

  auto parsed = parse_json(text);
  if (!parsed) return 0;
  const Json& reply = *parsed;

  auto anthropic = read_anthropic_reply(reply, "sonnet");
  check_failure(anthropic, false);
  if (anthropic) check(anthropic->model == "sonnet", "the Anthropic answer reports another model");

  auto openai = read_openai_reply(reply, "gpt-5");
  check_failure(openai, true);
  if (openai) check(!blank(openai->text) && openai->finish_reason == "completed", "an OpenAI answer without text");

  auto gemini = read_gemini_reply(reply, "gemini-3.5-flash");
  check_failure(gemini, false);
  if (gemini) check(!blank(gemini->text) && gemini->finish_reason == "STOP", "a Gemini answer without text");

  auto ollama = read_ollama_reply(reply, "llama3.1:70b");
  check_failure(ollama, false);
  if (ollama && ollama->finish_reason) check(!ollama->finish_reason->empty(), "an empty finish reason");

  (void)context_window_from_show(reply);
  return 0;
}
