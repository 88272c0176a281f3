// Feeds arbitrary bytes to the readers of the linked-account files and of the sign-in program's
// output. The first byte picks the reader, the rest is the input.
//   0: registry text: a registry that reads back is valid, and writing it and reading that again
//      gives the same registry.
//   1: health store text: a store that reads back survives its own serialisation.
//   2, 3: an identity file of each provider, and the e-mail claim of a token.
//   4: the sign-in address scanner, fed in pieces: any address found starts with "https://" and
//      holds no white space or quote.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "router_invoke/account_descriptors.h"
#include "router_invoke/claude_runner.h"
#include "router_invoke/health_store.h"

using namespace velmoria;
using namespace velmoria::accounts;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "accounts fuzzer: %s\n", what);
    std::abort();
  }
}

void registry(std::string_view text) {
  auto parsed = CliAccountRegistry::parse(text, "Claude");
  if (!parsed) return;
  check(parsed->validate("Claude").has_value(), "a loaded registry validates");
  auto bytes = parsed->serialize();
  check(bytes.has_value(), "a loaded registry serialises");
  auto again = CliAccountRegistry::parse(*bytes, "Claude");
  check(again.has_value() && *again == *parsed, "a written registry reads back the same");
}

void health(std::string_view text) {
  auto store = HealthStore::parse(text);
  if (!store) return;
  auto again = HealthStore::parse(store->serialize());
  check(again.has_value() && again->statuses == store->statuses && again->signed_in == store->signed_in,
        "a written store reads back the same");
  check(again->dropped_entries == 0, "a written store holds no entry that is left out");
  // A marked account is never remembered signed in as well.
  for (const auto& [id, health] : store->statuses) check(!store->answered_signed_in(id), "a mark wins over a sign-in");
}

void identity(std::string_view text, const ProviderDescriptor& provider) {
  auto json = runtime::parse_wire_json(text);
  if (json) {
    auto parsed = provider.parse_identity(*json);
    if (parsed) {
      check(!parsed->email || !parsed->email->empty(), "an e-mail is never empty");
      check(!parsed->account_uuid || !parsed->account_uuid->empty(), "an account id is never empty");
    }
  }
  auto email = email_claim_from_jwt(text);
  check(!email || !email->empty(), "a claimed e-mail is never empty");
}

void address(std::string_view text) {
  auto slot = std::make_shared<UrlSlot>();
  UrlScanner scanner(slot);
  std::size_t step = text.empty() ? 1 : (static_cast<unsigned char>(text[0]) % 64) + 1;
  for (std::size_t at = 0; at < text.size(); at += step) scanner.feed(text.substr(at, step));
  scanner.feed({});
  if (auto url = slot->get()) {
    check(url->starts_with("https://") && url->size() >= 9, "an address starts with the scheme");
    check(url->find_first_of(" \t\n\"'<>") == std::string::npos, "an address holds no separator");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: registry(rest); break;
    case 1: health(rest); break;
    case 2: identity(rest, CLAUDE); break;
    case 3: identity(rest, CODEX); break;
    default: address(rest); break;
  }
  return 0;
}
