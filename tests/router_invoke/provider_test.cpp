// Provider records: failure classes, HTTP failure classification, the reply readers, model
// compatibility, the pinned route and the provider request.
#include "router_invoke/provider.h"

#include <gtest/gtest.h>

namespace velmoria::router_invoke {
namespace {

using router::CliKind;
using router::Preset;
using router::PresetCategory;
using router::PresetRoute;

// Pins the fixed word from code() and the sentence from display() for each class. The two need not
// resemble the constructor's name: out_of_quota has the code quota_exhausted. cli_outdated shows
// its text with no prefix, and the second argument of unclassified_refusal, "work", does not
// appear in the display.
TEST(ProviderError, CodesAndTexts) {
  struct Case {
    ProviderError error;
    std::string code;
    std::string display;
  };
  const std::vector<Case> cases{
      {ProviderError::cli_not_detected(), "cli_not_detected", "CLI not detected on this system"},
      {ProviderError::api_key_missing("ANTHROPIC_API_KEY"), "api_key_missing", "required API key missing: ANTHROPIC_API_KEY"},
      {ProviderError::refusal_banner(), "refusal", "provider returned refusal banner \u2014 falling through to fallback"},
      {ProviderError::unclassified_refusal("busy", "work"), "refusal_unclassified",
       "provider returned an unclassified refusal banner: busy"},
      {ProviderError::out_of_quota(), "quota_exhausted", "account out of quota \u2014 rotate to next account"},
      {ProviderError::credential_invalid(), "auth_refused", "account credential invalid \u2014 rotate to next account"},
      {ProviderError::machine_provider_denied("no"), "authorization_denied", "machine-provider authorization denied: no"},
      {ProviderError::cli_outdated("update it"), "cli_outdated", "update it"},
      {ProviderError::transport("refused"), "transport", "transport error: refused"},
      {ProviderError::http_status("500: x"), "http_error", "provider returned non-2xx: 500: x"},
      {ProviderError::shape_unexpected("no text"), "bad_response", "response shape unexpected: no text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.display(), c.display);
  }
}

// Packs a reply the way a failed status reaches the classifier: on the error side, with the whole
// response kept inside so that status and body can still be read.
runtime::HttpResult status_reply(std::uint16_t status, std::string body) {
  runtime::HttpResponse reply;
  reply.status = status;
  reply.body = std::move(body);
  return std::unexpected(runtime::HttpError::status(std::move(reply)));
}

TEST(ProviderError, ClassifiesFailedExchanges) {
  std::string long_body, first_200;
  // The 300 characters alternate between one and two bytes. The expected 200 characters take 300
  // bytes; a cut after 200 bytes would fall inside a character, after 66 pairs, an "a" and one
  // byte of the next.
  for (int i = 0; i < 300; ++i) {
    const char* c = i % 2 ? "\u00e9" : "a";  // two-byte characters count once
    long_body += c;
    if (i < 200) first_200 += c;
  }
  runtime::HttpResponse ok;
  ok.status = 200;
  ok.body = "{}";
  struct Case {
    std::string name;
    runtime::HttpResult result;
    std::optional<ProviderError> expected;  // none: passes
  };
  // 401 and 403 both mean the credential and 429 the quota, and the body plays no part in those.
  // 500 and 502 keep the number and the body; bytes that are not UTF-8 are dropped, leaving "502:
  // ".
  std::vector<Case> cases;
  cases.push_back({"success", ok, std::nullopt});
  cases.push_back({"401", status_reply(401, "no"), ProviderError::credential_invalid()});
  cases.push_back({"403", status_reply(403, ""), ProviderError::credential_invalid()});
  cases.push_back({"429", status_reply(429, "slow down"), ProviderError::out_of_quota()});
  cases.push_back({"500 long body", status_reply(500, long_body), ProviderError::http_status("500: " + first_200)});
  cases.push_back({"502 not UTF-8", status_reply(502, std::string("\xff\xfe", 2)), ProviderError::http_status("502: ")});
  cases.push_back({"no reply", std::unexpected(runtime::HttpError::transport("Connection refused")),
                   ProviderError::transport("Connection refused")});
  // Not const, because each result is moved out of the table into classify_http_error.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto classified = classify_http_error(std::move(c.result));
    if (!c.expected) {
      ASSERT_TRUE(classified.has_value());
      EXPECT_EQ(classified->body, "{}");
      continue;
    }
    ASSERT_FALSE(classified.has_value());
    EXPECT_EQ(classified.error(), *c.expected);
  }
}

TEST(ProviderReaders, CountsAndFinishReasons) {
  // Only whole, non-negative JSON numbers pass: "12" in quotes is not converted and 1.5 is not
  // rounded. The member f keeps a count of 0 apart from a count that is absent.
  const Json usage = Json::parse(R"({"a":12,"b":-1,"c":1.5,"d":"12","e":null,"f":0})");
  EXPECT_EQ(json_u64(&usage, "a"), 12u);
  EXPECT_EQ(json_u64(&usage, "f"), 0u);
  for (const char* m : {"b", "c", "d", "e", "missing"}) EXPECT_FALSE(json_u64(&usage, m).has_value()) << m;
  // A null pointer, like the array below, gives no count instead of a fault.
  EXPECT_FALSE(json_u64(nullptr, "a").has_value());
  const Json not_object = Json::array({12});
  EXPECT_FALSE(json_u64(&not_object, "a").has_value());

  const Json end_turn = "end_turn", empty = "", number = 3, null = nullptr;
  EXPECT_EQ(finish_str(&end_turn), "end_turn");
  EXPECT_FALSE(finish_str(&empty).has_value());
  EXPECT_FALSE(finish_str(&number).has_value());
  EXPECT_FALSE(finish_str(&null).has_value());
  EXPECT_FALSE(finish_str(nullptr).has_value());
}

TEST(ProviderRules, ModelCompatibility) {
  struct Case {
    std::string provider, model;
    bool compatible;
  };
  // "Opus" with a capital does not count as a Claude name for anthropic-api. The bare word gemini
  // is refused for the Gemini API, while ollama and nvidia-build accept names that belong to other
  // providers.
  const std::vector<Case> cases{
      {"claude-max", "opus", true},          {"claude-max", "claude-3-7", true},   {"anthropic-api", "Opus", false},
      {"anthropic-api", "codex-default", false}, {"openai-api", "codex-default", true}, {"openai-codex", "gpt-5", true},
      {"openai-codex", "opus", false},       {"openai-api", "claude-x", false},    {"openai-api", "gemini-pro", false},
      {"google-gemini-cli", "gemini-flash", true}, {"google-gemini-api", "gemini", false},
      {"google-gemini-api", "sonnet", false}, {"ollama", "anything", true},       {"nvidia-build", "opus", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_is_compatible_with_provider(c.provider, c.model), c.compatible) << c.provider << " " << c.model;
}

// Takes the key before the cli, while PresetRoute has the cli second and the key last, so the two
// are reordered here. The fixed reason "why" lets the pin test see that it is replaced.
PresetRoute route(std::string provider, std::string model, std::optional<std::string> key = std::nullopt,
                  std::optional<CliKind> cli = std::nullopt) {
  return PresetRoute{std::move(provider), cli, std::move(model), "why", std::move(key)};
}

TEST(ProviderRules, PinnedRoutes) {
  const Preset claude_then_api{PresetCategory::Judgment, "J", route("claude-max", "opus", std::nullopt, CliKind::Claude),
                               route("anthropic-api", "haiku", "MY_KEY")};
  const Preset local_only{PresetCategory::Privacy, "P", route("ollama", "llama3.1:70b", std::nullopt, CliKind::Ollama),
                          std::nullopt};
  const Preset none{PresetCategory::Image, "I", std::nullopt, std::nullopt};
  // The route for openai-codex stands in the fallback place, so a pin has to look at both places.
  const Preset codex_fallback{PresetCategory::Code, "C", route("claude-max", "sonnet"), route("openai-codex", "gpt-5-codex")};
  struct Case {
    std::string name, provider;
    std::optional<std::string> override_model;
    Preset preset;
    std::string model;
    std::optional<std::string> key;
    std::optional<CliKind> cli;
  };
  // An override that does not suit the provider is dropped. For claude-max with codex-default,
  // claude_then_api gives opus from its own route; local_only has only llama3.1:70b, which does
  // not suit either, so the default sonnet is used. Ollama without an override finds no route of
  // its own and takes opus from the primary. The key is a variable's name: MY_KEY from the
  // preset's route is preferred to the provider's usual one.
  const std::vector<Case> cases{
      {"claude pin, incompatible override", "claude-max", "codex-default", claude_then_api, "opus", std::nullopt, CliKind::Claude},
      {"claude pin, no preset route", "claude-max", "codex-default", local_only, "sonnet", std::nullopt, CliKind::Claude},
      {"codex pin, claude override", "openai-codex", "opus", claude_then_api, "codex-default", std::nullopt, CliKind::Codex},
      {"codex pin, preset route", "openai-codex", "opus", codex_fallback, "gpt-5-codex", std::nullopt, CliKind::Codex},
      {"gemini api keeps gemini- override", "google-gemini-api", "gemini-pro", none, "gemini-pro", "GEMINI_API_KEY",
       std::nullopt},
      {"gemini api refuses bare gemini", "google-gemini-api", "gemini", none, "gemini-flash", "GEMINI_API_KEY", std::nullopt},
      {"ollama keeps any override", "ollama", "mistral", claude_then_api, "mistral", std::nullopt, CliKind::Ollama},
      {"ollama takes the primary's model", "ollama", std::nullopt, claude_then_api, "opus", std::nullopt, CliKind::Ollama},
      {"nvidia gets no key, no kind", "nvidia-build", std::nullopt, none, "sonnet", std::nullopt, std::nullopt},
      {"anthropic keeps the preset's key name", "anthropic-api", std::nullopt, claude_then_api, "haiku", "MY_KEY",
       std::nullopt},
      {"openai default", "openai-api", std::nullopt, none, "gpt-5-mini", "OPENAI_API_KEY", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouterInvokeRequest request;
    request.model_override = c.override_model;
    request.provider_override = c.provider;
    PresetRoute pinned = pinned_route(c.provider, request, c.preset);
    EXPECT_EQ(pinned.provider, c.provider);
    EXPECT_EQ(pinned.model, c.model);
    EXPECT_EQ(pinned.requires_api_key, c.key);
    EXPECT_EQ(pinned.cli, c.cli);
    EXPECT_EQ(pinned.reason, "pinned to " + c.provider + " for this run (VMA-2518)");
  }
}

TEST(ProviderRules, ProviderRequestForRoute) {
  RouterInvokeRequest request;
  request.system = "sys";
  request.user = "hi";
  request.model_override = "opus";
  // Outside a pin the override replaces the model of whichever route is attempted, unchecked.
  auto fallback = provider_request_for_route(route("openai-api", "gpt-5-mini"), request, 77);
  // The effort has no value because the request sets none, and 77 is the token budget passed
  // through.
  EXPECT_EQ(fallback, (ProviderRequest{"sys", "hi", "opus", std::nullopt, 77}));
  // Under a pin of the same provider the pinned route's model stands.
  request.provider_override = " openai-api ";
  // The override opus is still set. The spaces around the pinned name do not stop it from matching
  // the route, and the model stays gpt-5-mini because pinned_route has already weighed the
  // override.
  EXPECT_EQ(provider_request_for_route(route("openai-api", "gpt-5-mini"), request, 1).model, "gpt-5-mini");
  // Both overrides are cleared so that the last check sees the route alone; the effort level is
  // handed on as text.
  request.model_override.reset();
  request.provider_override.reset();
  request.effort = router::ReasoningEffort::Xhigh;
  EXPECT_EQ(provider_request_for_route(route("claude-max", "sonnet"), request, 5).effort, "xhigh");
}

}  // namespace
}  // namespace velmoria::router_invoke
