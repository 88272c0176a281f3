// Feeds arbitrary bytes to the reader of providers' and programs' failure texts, once as they
// come and once with a credential planted in them (which one and where: the first three bytes).
// Whatever arrives, the member's sentence is one the checker recognises, begins with a capital,
// holds no brace of a body, no e-mail address, nothing that hides or reorders text, and never the
// planted credential. Then once more as a provider's failed body with a credential standing across
// the body's cut: neither the member's sentence nor the router's row keeps its first part.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli_output/cli_text.h"
#include "cli_output/model_failure.h"
#include "excerpt_check.h"
#include "router_invoke/attempt.h"
#include "router_invoke/audit_row.h"
#include "router_invoke/provider.h"

using namespace velmoria;

using fuzzing::check;
using fuzzing::check_masked;
using fuzzing::check_nothing_hidden;

namespace {

// Each as planted, and in its plain form when it is planted in another spelling: neither may show.
struct Credential {
  std::string_view planted;
  std::string_view plain;
};

constexpr std::array<Credential, 20> kCredentials = {{
    {"sk-proj-4fJ9aK2mQ7xZ1vB8", {}},
    {"sk-ant-api03-Zx9", {}},
    {"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", {}},
    {"AIzaSyD3fG7h", {}},
    {"ya29.a0AfH6SMBx3kQ", {}},
    {"ghp_4fJ9aK2m", {}},
    {"xoxb-1234-abcd", {}},
    {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", {}},
    {R"(sk\u002dproj\u002d4fJ9aK2mQ7xZ1vB8)", "sk-proj-4fJ9aK2mQ7xZ1vB8"},
    {R"(sk\\u002dproj\\u002d4fJ9aK2mQ7xZ1vB8)", "sk-proj-4fJ9aK2mQ7xZ1vB8"},
    {"sk-proj%2D4fJ9aK2mQ7xZ1vB8", "sk-proj-4fJ9aK2mQ7xZ1vB8"},
    {"wJalrXUtnFEMI%2FK7MDENG%2FbPxRfiCYEXAMPLEKEY", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
    {"ghp&#95;4fJ9aK2mQ7xZ1vB8", "ghp_4fJ9aK2mQ7xZ1vB8"},
    {"\xef\xbd\x87hp_4fJ9aK2mQ7xZ1vB8", "ghp_4fJ9aK2mQ7xZ1vB8"},
    {"ntn_4fJ9aK2mQ7xZ1vB8nC3dE5", {}},
    {"GOCSPX-4fJ9aK2mQ7xZ1vB8nC3dE5fG", {}},
    {"whsec_4fJ9aK2mQ7xZ1vB8nC3dE5fG7hJ9kL1m", {}},
    {"hf_Zq9vX2mK7pL4nR8tY1wE5uI3oA6sD0fG", {}},
    {"AKIAIOSFODNN7EXAMPLE", {}},
    {"lin_api_Zq9vX2mK7pL4nR8tY1wE5uI3oA6s", {}},
}};

constexpr std::array<std::string_view, 5> kProviders = {"claude-max", "anthropic-api", "openai-codex", "ollama",
                                                        "minimax"};

void check_sentence(const std::string& sentence, const Credential& planted, std::string_view input) {
  check(cli_output::is_model_failure_sentence(sentence), "a sentence the checker does not recognise", input);
  check(sentence.find('{') == std::string::npos, "a sentence shows a brace of a body", input);
  check(planted.planted.empty() || sentence.find(planted.planted) == std::string::npos,
        "a sentence shows the planted credential", input);
  check(planted.plain.empty() || sentence.find(planted.plain) == std::string::npos,
        "a sentence shows the planted credential's plain form", input);
  check(text::is_valid_utf8(sentence), "a sentence is not UTF-8", input);
  check(!sentence.empty() && sentence.front() >= 'A' && sentence.front() <= 'Z', "a sentence starts with no capital",
        input);
  check_masked(sentence, input);
  check_nothing_hidden(sentence, input);
}

void read_text(std::string_view text, const Credential& planted, std::size_t pick) {
  const auto reading = cli_output::read_api_error(text);
  if (reading) {
    check(reading->reason.find('{') == std::string::npos, "a reason holds a brace", text);
    check(planted.planted.empty() || reading->reason.find(planted.planted) == std::string::npos,
          "a reason holds the planted credential", text);
    check(planted.plain.empty() || reading->reason.find(planted.plain) == std::string::npos,
          "a reason holds the planted credential's plain form", text);
    check(reading->reason.size() <= cli_output::kExcerptLimitBytes, "a reason is longer than an excerpt", text);
    check_nothing_hidden(reading->reason, text);
  }
  const std::string_view provider = kProviders[pick % kProviders.size()];
  if (auto said = cli_output::api_error_sentence(provider, text)) {
    check_sentence(*said, planted, text);
    // Kept first as the account walk keeps a program's line, an excerpt, it reads the same way.
    if (auto walked = cli_output::classify_banner(text);
        walked && walked->kind == cli_output::CliFailureKind::UnclassifiedRefusal)
      if (auto again = cli_output::api_error_sentence(provider, walked->text)) check_sentence(*again, planted, text);
  }
  // A caller's own reason goes through the same masks.
  check_sentence(cli_output::model_failure_sentence(cli_output::ModelFailureClass::Refused, provider, text), planted,
                 text);
  check_sentence(cli_output::model_failure_sentence(cli_output::ModelFailureClass::NotPermitted, provider, text), planted,
                 text);
}

// The characters of a failed body that its failure keeps.
constexpr std::size_t kBodyCut = 200;
constexpr std::array<std::uint16_t, 6> kStatuses = {400, 403, 404, 500, 502, 529};

// What the member and the row are told of a failed status with `text` as its body.
struct Told {
  std::string sentence, failure, row;
  bool holds(std::string_view part) const {
    return sentence.find(part) != std::string::npos || failure.find(part) != std::string::npos ||
           row.find(part) != std::string::npos;
  }
};

Told told_of(const std::string& text, std::uint8_t pick) {
  runtime::HttpResponse reply;
  reply.status = kStatuses[pick % kStatuses.size()];
  reply.body = text;
  auto classified = router_invoke::classify_http_error(std::unexpected(runtime::HttpError::status(std::move(reply))));
  check(!classified.has_value(), "a failed status passes", text);
  if (classified) return {};
  const router_invoke::ProviderError& failure = classified.error();
  router_invoke::AuditRowInput row;
  row.outcome = router_invoke::AttemptOutcome::failure(failure.display());
  return Told{router_invoke::attempt_failure_error(kProviders[pick % kProviders.size()], failure).without_kind_prefix(),
              failure.display(), router_invoke::audit_payload(row)["outcome"].get<std::string>()};
}

// `body` as a provider's failed reply, with the credential planted so that the body's cut falls
// inside it when what stands before it reads one character a byte (`inside` characters in).
void read_failed_body(std::string_view body, const Credential& planted, std::uint8_t pick, std::uint8_t where) {
  const std::string_view credential = planted.planted;
  const std::size_t inside = 1 + where % (credential.size() - 1);
  std::string lead(body.substr(0, std::min(body.size(), kBodyCut - inside - 1)));
  const std::string_view rest = body.substr(lead.size());
  lead.resize(kBodyCut - inside - 1, 'w');
  // Its first part: what a cut before the mask would have left.
  const std::string_view telltale = credential.substr(0, std::min<std::size_t>(8, credential.size()));
  // A body whose own words read as that part (an escaped spelling, say) tells nothing of the cut:
  // the same body with the credential's mask in its place (so the cut falls where it falls once the
  // credential is masked) shows whether it does.
  const std::string filled = lead + " " + cli_output::sanitize_cli_text(credential) + " " + std::string(rest);
  if (told_of(filled, pick).holds(telltale)) return;
  const std::string text = lead + " " + std::string(credential) + " " + std::string(rest);
  const Told told = told_of(text, pick);
  check(told.sentence.find(telltale) == std::string::npos,
        "the member's sentence keeps part of a credential across the cut", text);
  check(told.failure.find(telltale) == std::string::npos, "the failure keeps part of a credential across the cut", text);
  check(told.row.find(telltale) == std::string::npos, "the row keeps part of a credential across the cut", text);
  check(text::is_valid_utf8(told.row), "the row's outcome is not UTF-8", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  read_text(input, Credential{}, data[0]);

  // The credential stands on its own between spaces: glued to a word it is part of that word.
  // A body that holds it already (glued to a word, say) is not planted into, or the check would
  // find that copy rather than the planted one; so is a body that holds it once the characters
  // nobody sees are gone.
  const std::string_view body = input.substr(3);
  const Credential& planted = kCredentials[data[0] % kCredentials.size()];
  if (body.find(planted.planted) != std::string_view::npos ||
      fuzzing::without_hidden(body).find(planted.planted) != std::string::npos)
    return 0;
  if (!planted.plain.empty() && body.find(planted.plain) != std::string_view::npos) return 0;
  // Nor one that may spell it otherwise, glued to a word: its random end is there.
  const std::string_view plain = planted.plain.empty() ? planted.planted : planted.plain;
  if (body.find(plain.substr(plain.size() - 8)) != std::string_view::npos) return 0;
  const std::size_t at = (static_cast<std::size_t>(data[1]) << 8 | data[2]) % (body.size() + 1);
  std::string text(body.substr(0, at));
  text += ' ';
  text += planted.planted;
  text += ' ';
  text += body.substr(at);
  read_text(text, planted, data[1]);

  // Across the body's cut only a credential of the plain spelling is planted (the others are not
  // one word at the cut), into a body that holds none of its first part already.
  if (!planted.plain.empty()) return 0;
  const std::string_view telltale = planted.planted.substr(0, std::min<std::size_t>(8, planted.planted.size()));
  if (body.find(telltale) != std::string_view::npos || fuzzing::without_hidden(body).find(telltale) != std::string::npos)
    return 0;
  read_failed_body(body, planted, data[1], data[2]);
  return 0;
}
