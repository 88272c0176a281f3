// Feeds arbitrary text to the readers of the meeting-notes connection: the keychain form of a
// credential, the linked-account index, the credential envelope, and the loopback redirect rule.
// The first input byte picks the reader; the rest is the text. What a reader accepts keeps the
// format's promises and, written back, reads again the same.
#include <chrono>
#include <string>
#include <string_view>

#include "auth/remote_connections.h"
#include "auth/remote_oauth.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::auth;
using velmoria::fuzzing::check;

namespace {

// One clock fixed at 1,700,000,000 seconds after the epoch serves both reads of a round trip, so
// an input gives the same result on every run and no expiry is judged against real time.
const FakeClock& clock_at_start() {
  static FakeClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  return clock;
}

// Computed once and reused by the index and envelope cases, so what they write is read back under
// the same owner.
const std::string& hash() {
  static const std::string h = owner_hash({"acme", "user_01"}).value();
  return h;
}

// Tokens are compared by their text through view(). The test that both or neither have a refresh
// token comes before the last line, which looks only at a's and then dereferences both.
bool same(const OAuthCredential& a, const OAuthCredential& b) {
  return a.client_id == b.client_id && a.access_token.view() == b.access_token.view() &&
         a.expires_at == b.expires_at && a.refresh_token.has_value() == b.refresh_token.has_value() &&
         (!a.refresh_token || a.refresh_token->view() == b.refresh_token->view());
}

// Shared by the keychain and envelope cases, so both readers are held to the same limits: 512 for
// the client id and 8192 for each token. A missing refresh token passes.
void credential_rules(const OAuthCredential& c) {
  check(valid_identifier(c.client_id, 512), "a client id breaking the identifier rule was accepted");
  check(valid_identifier(c.access_token.view(), 8192), "an access token breaking the identifier rule was accepted");
  check(!c.refresh_token || valid_identifier(c.refresh_token->view(), 8192),
        "a refresh token breaking the identifier rule was accepted");
  // Only zero is ruled out here; an expiry earlier than the clock's time passes this check.
  check(c.expires_at != 0, "a zero expiry was accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A one-byte input leaves an empty text, which still goes to the chosen reader.
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& clock = clock_at_start();
  switch (data[0] % 4) {
    case 0: {
      auto read = OAuthCredential::from_keychain_json(text, clock);
      if (!read) return 0;
      credential_rules(*read);
      // The values are compared, not the JSON text, so the input may be laid out differently from
      // what is written.
      auto again = OAuthCredential::from_keychain_json(read->to_keychain_json(), clock);
      check(again && same(*read, *again), "a written credential does not read back the same");
      break;
    }
    case 1: {
      auto read = parse_index(text, hash());
      if (!read) return 0;
      check(read->version == 1 && read->owner_hash == hash(), "an index of another owner or version was accepted");
      check(read->accounts.size() <= kMaxRemoteAccounts, "an index over the account cap was accepted");
      for (std::size_t i = 0; i < read->accounts.size(); ++i) {
        check(validate_account(read->accounts[i]).has_value(), "an invalid account was accepted");
        // Comparing each account only with those before it covers every pair once: three accounts
        // give 1-0, 2-0 and 2-1.
        for (std::size_t j = 0; j < i; ++j)
          check(read->accounts[i].id != read->accounts[j].id, "a repeated account id was accepted");
      }
      auto written = index_json(*read);
      check(written.has_value(), "an accepted index cannot be written");
      auto again = parse_index(*written, hash());
      check(again && again->accounts == read->accounts, "a written index does not read back the same");
      break;
    }
    case 2: {
      RemoteAccount account{"11111111-1111-4111-8111-111111111111", std::nullopt, std::string(64, 'a'), true, true};
      auto read = decode_secret(text, hash(), account, clock);
      if (!read) return 0;
      credential_rules(*read);
      auto written = secret_json(hash(), account, *read);
      check(written.has_value(), "an accepted envelope cannot be written");
      auto again = decode_secret(*written, hash(), account, clock);
      check(again && same(*read, *again), "a written envelope does not read back the same");
      // The copy differs only in its fingerprint, so the very text accepted above must now be
      // refused for that reason alone.
      RemoteAccount other = account;
      other.context_fingerprint = std::string(64, 'b');
      check(!decode_secret(text, hash(), other, clock), "an envelope of another fingerprint was accepted");
      break;
    }
    default: {
      if (!validate_redirect(text)) return 0;
      check(text.size() <= 2048, "an over-long redirect was accepted");
      check(text.starts_with("http://127.0.0.1:") || text.starts_with("http://[::1]:"),
            "a redirect to another host or scheme was accepted");
      check(text.find_first_of("?#") == std::string_view::npos, "a redirect with a query or fragment was accepted");
      auto authority = text.substr(7, text.find('/', 7) - 7);
      check(authority.find('@') == std::string_view::npos, "a redirect with a user part was accepted");
      // The slash must be found first, as substr throws when given npos. A path of "/cb" passes
      // and a bare "/" fails.
      check(text.find('/', 7) != std::string_view::npos && text.substr(text.find('/', 7)) != "/",
            "a redirect without a path was accepted");
      break;
    }
  }
  return 0;
}
