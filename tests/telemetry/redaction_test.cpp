// The redaction rules: each shape of secret the application log must never receive, the exact
// text that stands in its place, and the look-alikes that stay.
#include <gtest/gtest.h>

#include "telemetry/app_log.h"

namespace velmoria::telemetry {
namespace {

std::string redact(std::string_view text) {
  const Redactor* r = Redactor::shared();
  EXPECT_NE(r, nullptr);
  return r ? r->redact(text) : std::string();
}

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

TEST(Redaction, EachRuleReplacesExactlyTheSecret) {
  const std::string gh20 = "A1b2C3d4E5f6G7h8I9j0";
  const Case cases[] = {
      // 1. private keys
      {"key block", "x\n-----BEGIN RSA PRIVATE KEY-----\nMIIBOg\nAAAA\n-----END RSA PRIVATE KEY-----\ny", "x\n[redacted]\ny"},
      {"bare label", "-----BEGIN PRIVATE KEY-----abc-----END PRIVATE KEY-----", "[redacted]"},
      {"unterminated", "a\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\nmore\n", "a\n[redacted]"},
      {"two blocks", "-----BEGIN EC PRIVATE KEY-----1-----END EC PRIVATE KEY-----|-----BEGIN PRIVATE KEY-----2"
                     "-----END PRIVATE KEY-----",
       "[redacted]|[redacted]"},
      // 2. credential headers
      {"authorization", "Authorization: Bearer abc.def", "Authorization: [redacted]"},
      {"proxy", "PROXY-AUTHORIZATION=Basic dXNlcjpw", "PROXY-AUTHORIZATION=[redacted]"},
      // The value only: the rest of the body stays.
      {"json header", R"({"x-api-key": "k-1", "n": 1})", R"({"x-api-key": "[redacted]", "n": 1})"},
      {"cookie line only", "Cookie: sid=1; b=2\nnext", "Cookie: [redacted]\nnext"},
      {"set-cookie", "set-cookie:sid=1", "set-cookie:[redacted]"},
      {"nbsp separator", "api-key:\u00a0zz", "api-key:\u00a0[redacted]"},
      // 3. bearer values
      {"16 letters", "sent Bearer abcdefghijklmnop ok", "sent Bearer [redacted] ok"},
      // After the scheme's name as a header writes it, letters only are a credential too.
      {"15 letters", "Bearer abcdefghijklmno", "Bearer [redacted]"},
      {"digit", "bearer: a1", "bearer: [redacted]"},
      {"padding", "(Bearer abc123==)", "(Bearer [redacted])"},
      {"percent space", "h=x%20Bearer%20t0k", "h=x%20Bearer%20[redacted]"},
      {"after encoded byte", "%3Abearer%20t0k", "%3Abearer%20[redacted]"},
      {"em space", "Bearer\u2003abcdefghijklmnopq", "Bearer\u2003[redacted]"},
      {"line break", "bearer\nabcdefghijklmnopq", "bearer\n[redacted]"},
      // 4. URL passwords
      {"url", "postgres://admin:hunter2@db:5432/x", "postgres://admin:[redacted]@db:5432/x"},
      // 5. token shapes
      {"jwt", "t eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln end", "t [redacted] end"},
      {"anthropic", "use sk-ant-api03-Ab_c-1", "use [redacted]"},
      {"openai", "k=1 sk-proj0123456789abcd", "k=1 [redacted]"},
      {"stripe live", "(sk_live_12345678)", "([redacted])"},
      {"stripe restricted", "rk_test_abcdEFGH", "[redacted]"},
      {"github classic", "ghp_" + gh20 + " gho_" + gh20 + " ghu_" + gh20 + " ghs_" + gh20 + " ghr_" + gh20,
       "[redacted] [redacted] [redacted] [redacted] [redacted]"},
      {"github fine grained", "github_pat_11AB_cdEF_ghIJ_klMN_op", "[redacted]"},
      {"aws", "id AKIAIOSFODNN7EXAMPLE, ASIAIOSFODNN7EXAMPLE.", "id [redacted], [redacted]."},
      {"nvidia", "nvapi-0123456789abcdef", "[redacted]"},
      {"google key", "AIzaSyA1234567890abcdefghijklmnopqrs", "[redacted]"},
      {"google oauth", "ya29.a0AfH6SMBabcdefghijklmnop", "[redacted]"},
      {"slack", "xoxb-1234567890 xoxp-12345-abcd xoxs-abcdefghij", "[redacted] [redacted] [redacted]"},
      {"gitlab", "glpat-abcdefghij0123456789", "[redacted]"},
      {"linear", "lin_api_abcdefghij0123456789", "[redacted]"},
      {"hugging face", "hf_abcdefghijklmnopqrstuvwxyz0123", "[redacted]"},
      {"after encoded byte", "q%3Dghp_" + gh20, "q%3D[redacted]"},
      // 6. quoted assignments
      {"json value", R"({"api_key": "ab\"c", "n": 1})", R"({"api_key": "[redacted]", "n": 1})"},
      {"assignment", R"(password="hunter2";)", R"(password="[redacted]";)"},
      {"constructor", R"(client_secret: SecretString("xyz"))", R"(client_secret: SecretString("[redacted]"))"},
      // 7. escaped JSON inside a string
      {"escaped", R"(body="{\"refresh_token\":\"r1\",\"n\":2}")", R"(body="{\"refresh_token\":\"[redacted]\",\"n\":2}")"},
      // 8. plain assignments
      {"query", "GET /cb?code=1&access_token=abc.def&state=2", "GET /cb?code=1&access_token=[redacted]&state=2"},
      {"env", "OPENAI_API_KEY=abc123 next", "OPENAI_API_KEY=[redacted] next"},
      // A single-quoted value is a quoted assignment too: all of it goes, its blank included.
      {"quoted env", "DB_PASSWD='pa ss'", "DB_PASSWD='[redacted]'"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.what;
}

TEST(Redaction, LookAlikesStay) {
  const char* kept[] = {
      "bearer abcdefghijklmno",              // 15 letters, no digit, the word in prose
      "xbearer abc123",                      // not at a boundary
      "notauthorization: x",                 // no word boundary before the header name
      "-----BEGIN PUBLIC KEY-----abc",       // not a private key
      "https://user@host/path",              // no password
      "sk-short",                            // too short for a secret key
      "AKIAIOSFODNN7EXAMPLEX",               // seventeen characters after the prefix
      "eyJshort",                            // fewer than 8 after the JWT opening
      "xghp_A1b2C3d4E5f6G7h8I9j0",           // glued to a letter
      "the token is fine",                   // a word, not an assignment
      "tokens: 12, latency 40ms",            // "tokens" does not end in token
  };
  for (const char* text : kept) EXPECT_EQ(redact(text), text);
}

TEST(Redaction, NoSecretSurvivesAnywhereInAMixedMessage) {
  const char* secrets[] = {"hunter2", "abc123def456", "ghp_0123456789abcdefghij", "sk-ant-xyz", "sid=998877",
                           "s3cr3tvalue", "eyJhbGciOiJub25lIn0.e30.x", "AKIAABCDEFGHIJKLMNOP"};
  std::string message = "[router] call failed url=https://bob:hunter2@api.example/v1 header Authorization: Bearer "
                        "abc123def456\n"
                        "retry with ghp_0123456789abcdefghij and sk-ant-xyz; Cookie: sid=998877\n"
                        "{\"client_secret\":\"s3cr3tvalue\",\"id_token\":\"eyJhbGciOiJub25lIn0.e30.x\"} aws "
                        "AKIAABCDEFGHIJKLMNOP";
  std::string out = redact(message);
  for (const char* secret : secrets) EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
  EXPECT_NE(out.find("[router] call failed"), std::string::npos);
}

std::string redact_returned(std::string_view text) {
  const Redactor* r = Redactor::shared();
  EXPECT_NE(r, nullptr);
  return r ? r->redact_returned(text) : std::string();
}

// What a provider echoes back in a refusal: a known prefix at any length, a base64 secret with "/"
// or "+" in it, each gone; paths, languages, dates and words that look a little like them stay.
TEST(Redaction, KnownPrefixesAtAnyLengthAndEncodedSecretsGoOrdinaryRunsStay) {
  const Case masked[] = {
      {"a project key", "echo sk-proj-4fJ9aK2mQ7xZ1vB8.", "echo [redacted]."},
      {"a project key cut short", "key sk-proj-abc", "key [redacted]"},
      {"a short secret key", "sk-4fJ9aK", "[redacted]"},
      {"a short google key", "key=AIzaSyD3f", "key=[redacted]"},
      {"a google token after Bearer", "Bearer ya29.a0AfH6SMBx3kQ", "Bearer [redacted]"},
      {"a google token alone", "(ya29.a0Af)", "([redacted])"},
      {"a short github token", "ghp_4fJ9 and gho_x1y2", "[redacted] and [redacted]"},
      {"a short slack token", "xoxb-12 xoxe-1-abc", "[redacted] [redacted]"},
      {"an AWS secret", "secret wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY echoed",
       "secret [redacted] echoed"},
      {"an AWS secret in JSON", R"({"message":"bad wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"})",
       R"({"message":"bad [redacted]"})"},
      {"base64 with plus and padding", "sig=Zm9vYmFy+K7aQ2xLm9Pq3Rt5Vw8Y==;", "sig=[redacted];"},
      {"a secret after a URL path", "GET /v1/keys/wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "GET [redacted]"},
      {"a secret glued to capitals", "bad,YEXAMPwJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\"}",
       "bad,[redacted]\"}"},
      {"a secret with a long run of capitals", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEYABCDEFGHIJKLMNOPQRSTUV",
       "[redacted]"},
  };
  for (const auto& c : masked) EXPECT_EQ(redact_returned(c.in), c.out) << c.what;

  const char* kept[] = {
      "/home/ada/Documents/Projects/Velmoria2024/notes.md",
      "Users/Ada/Library/Caches/Report2024",
      "MyApp/SrcMain/UiKit/ViewController",
      "MyApp2/SrcMain/UiKit/ViewController",
      "C++/Rust/Go/TypeScript/Python3",
      "2024/01/15/Report/Final/Version3",
      "central1/publishers/google/models/gemini",
      "application/x-www-form-urlencoded",
      "sk-short sk-SK task-runner risk-free",
      "xoxo, hugs",
      "AIza alone, ya29. alone",
      "a Bearer token, the bearer of news",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ/abcdefghij0123",  // one change of kind per piece
      // A temporary folder's random name among the words of a path.
      "/tmp/velmoria-wsfiles-F9sZ0k/projects/gone",
      "/tmp/velmoria-wsfiles-a1B2c3/Projects/Report2024/notes",
      "/run/user/1000/kX9pQ2/s7Tz4a/cache",
  };
  for (const char* text : kept) EXPECT_EQ(redact_returned(text), text);
}

// A line beyond ASCII is checked for each rule's needles as well, through the letters case folding
// maps onto ASCII ones: a secret named with them is still found, and a line with no needle of a
// rule passes through it unchanged.
TEST(Redaction, BeyondAsciiFoldedLettersStillFindTheirRules) {
  const Case cases[] = {
      {"kelvin sign in a name", "api_\u212Aey=\"s3cret\" \u2014 done", "api_\u212Aey=\"[redacted]\" \u2014 done"},
      {"long s in a name", "client_\u017Fecret=\"s3cret\"", "client_\u017Fecret=\"[redacted]\""},
      {"kelvin sign in a header", "x-api-\u212Aey: v1 \u00e9", "x-api-\u212Aey: [redacted] \u00e9"},
      {"token beside an accent", "caf\u00e9 ghp_A1b2C3d4E5f6G7h8I9j0", "caf\u00e9 [redacted]"},
      {"url password beside a dash", "\u2014 postgres://admin:hunter2@db/x", "\u2014 postgres://admin:[redacted]@db/x"},
      {"no needle at all", "[hang-watchdog] no window event loop \u2014 watchdog not started",
       "[hang-watchdog] no window event loop \u2014 watchdog not started"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace velmoria::telemetry
