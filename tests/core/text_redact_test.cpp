// The redactor's two readings. The member's data (a stored row, an agent's input) loses only what
// is a secret by its own shape; what a provider or a program sent back is read wider. Both judge
// a secret spelt otherwise in its plain form and mask the spelling the member sees.
#include <gtest/gtest.h>

#include <string>

#include "core/text/redact.h"

namespace velmoria::text {
namespace {

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

std::string kept(std::string_view text) { return Redactor::shared()->redact(text); }
std::string returned(std::string_view text) { return Redactor::shared()->redact_returned(text); }

// Masked in the member's data, and so in what was sent back too.
const Case kSecretsAnywhere[] = {
    {"a secret key of the generic prefix", "use sk-4fJ9aK2mQ7xZ1vB8nC3d now", "use [redacted] now"},
    {"a project key", "key sk-proj-4fJ9aK2mQ7xZ1vB8", "key [redacted]"},
    {"a secret key in a file's path", "notes/sk-4fJ9aK2mQ7xZ1vB8nC3d.md", "notes/[redacted].md"},
    // Other spellings: the plain form is judged, the spelling masked.
    {"JSON-escaped hyphens", R"(bad key sk\u002dproj\u002d4fJ9aK2mQ7xZ1vB8.)", "bad key [redacted]."},
    {"escaped twice", R"({"m":"bad key sk\\u002dproj\\u002d4fJ9aK2mQ7xZ1vB8"})", R"({"m":"bad key [redacted]"})"},
    {"a percent-encoded key", "GET /v1?auth=sk-proj%2D4fJ9aK2mQ7xZ1vB8&n=1", "GET /v1?auth=[redacted]&n=1"},
    {"a percent-encoded assignment", "q=a&api_key%3Dabc123&n=1", "q=a&api_key%3D[redacted]&n=1"},
    {"encoded twice", "next=%252Fcb%253Ftoken%253Dabc123", "next=%252Fcb%253Ftoken%253D[redacted]"},
    {"HTML entities", "&quot;api_key&quot;: &quot;Zq9vX2mK&quot;", "&quot;api_key&quot;: &quot;[redacted]&quot;"},
    {"a numeric entity", "ghp&#95;A1b2C3d4E5f6G7h8I9j0 sent", "[redacted] sent"},
    {"a full-width colon", "{\"api_key\"\uFF1A\"Zq9vX2mK7pL4\"}", "{\"api_key\"\uFF1A\"[redacted]\"}"},
    {"a full-width low line", "ghp\uFF3FA1b2C3d4E5f6G7h8I9j0", "[redacted]"},
    // Either quote.
    {"a single-quoted header", "bad headers {'x-api-key': 'Zq9vX2mK7pL4nR8tY1wE5uI3', 'n': 1}",
     "bad headers {'x-api-key': [redacted]"},
    {"a single-quoted assignment", "{'api_key': 'Zq9vX2mK7pL4nR8tY1wE5uI3', 'n': 1}",
     "{'api_key': '[redacted]', 'n': 1}"},
    {"a single-quoted constructor", "client_secret: Secret('xyz1')", "client_secret: Secret('[redacted]')"},
    // The connectors' own token shapes.
    {"a documents workspace token", "ntn_4fJ9aK2mQ7xZ1vB8nC3dE5", "[redacted]"},
    {"an older documents token", "auth secret_4fJ9aK2mQ7xZ1vB8nC3dE5fG7hJ9kL1mN3", "auth [redacted]"},
    {"a CRM private-app token", "pat-na1-1a2b3c4d-5e6f-7a8b-9c0d-1e2f3a4b5c6d", "[redacted]"},
    {"a Google OAuth client secret", "GOCSPX-4fJ9aK2mQ7xZ1vB8nC3dE5fG", "[redacted]"},
    {"a package registry token", "//registry/:_authToken npm_4fJ9aK2mQ7xZ1vB8nC3dE5fG7hJ9kL1m",
     "//registry/:_authToken [redacted]"},
    {"a webhook signing secret", "whsec_4fJ9aK2mQ7xZ1vB8nC3dE5fG7hJ9kL1m", "[redacted]"},
};

// The member's data that stays whole in a stored row.
const char* const kMembersData[] = {
    "reports/Q3/aB3xK9mQ2pL7vR4t/summary.md",
    "uploads/Zm9vYmFyYmF6cXV4MTIz/YWJjZGVmZ2hpams.md",
    "notes/sk-learn-cheatsheet.md",
    "notes/sk-2024-plan-review.md",
    "echo https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUvWxYz012345/view?usp=sharing > notes.txt",
    "sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==",
    "sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC",
    "cd /tmp/tmp.aB3xK9mQ2p && ls",
    "id 3f2b8c1e-9a4d-4e7b-8c2f-1a2b3c4d5e6f at 9fceb02d0ae598e95dc970b74767f19372d61af8",
    "git commit -m 'Add sk-learn notes' && ls -la ~/Projects/YWJjZGVm/Zm9vYmFy",
    "secret_santa_list.md npm_config_cache pat-na1-notes GOCSPX whsec_",
    "Tom &amp; Jerry, 100% sure, 50%2F50, caf\\u00e9, \u6642\u9593\uFF1A\u5348\u5F8C",
    "api_key: missing",
};

TEST(RedactorReadings, SecretsGoInEitherReading) {
  for (const auto& c : kSecretsAnywhere) {
    EXPECT_EQ(kept(c.in), c.out) << c.what;
    EXPECT_EQ(returned(c.in), c.out) << c.what;
  }
}

TEST(RedactorReadings, TheMembersDataStaysWholeInAStoredRow) {
  for (const char* text : kMembersData) EXPECT_EQ(kept(text), text);
}

// What only the wider reading takes: a key cut short, a base64 secret (also percent-encoded), a
// value named like a secret after a colon, a generic prefix however it reads.
TEST(RedactorReadings, WhatWasSentBackIsReadWider) {
  const Case masked[] = {
      {"a short secret key", "sk-4fJ9aK", "[redacted]"},
      {"an AWS secret", "bad wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "bad [redacted]"},
      {"an AWS secret percent-encoded", "bad wJalrXUtnFEMI%2FK7MDENG%2FbPxRfiCYEXAMPLEKEY.", "bad [redacted]."},
      {"a colon and no quotes", "invalid api_key: Zq9vX2mK7pL4nR8t", "invalid api_key: [redacted]"},
      {"a full-width colon and no quotes", "invalid api_key\uFF1AZq9vX2mK7pL4nR8t", "invalid api_key\uFF1A[redacted]"},
      {"a generic prefix of words", "file sk-learn-cheatsheet", "file [redacted]"},
  };
  for (const auto& c : masked) {
    EXPECT_EQ(returned(c.in), c.out) << c.what;
    // The member's data keeps them: none is a secret by a shape the log's table knows.
    EXPECT_EQ(kept(c.in), c.in) << c.what;
  }

  const char* stays[] = {
      "api_key: missing",
      "api_key: v2",
      "sk-short sk-SK task-runner risk-free",
      "Tom &amp; Jerry, 100% sure, 50%2F50",
      "\u6642\u9593\uFF1A\u5348\u5F8C",
      "/tmp/velmoria-wsfiles-F9sZ0k/projects/gone",
      "cd /tmp/tmp.aB3xK9mQ2p && ls",
  };
  for (const char* text : stays) EXPECT_EQ(returned(text), text);
}

// Two files an agent wrote stay two files.
TEST(RedactorReadings, TwoPathsStayDistinguishable) {
  const std::string a = kept(R"({"path":"reports/Q3/aB3xK9mQ2pL7vR4t/summary.md"})");
  const std::string b = kept(R"({"path":"uploads/Zm9vYmFyYmF6cXV4MTIz/YWJjZGVmZ2hpams.md"})");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, R"({"path":"reports/Q3/aB3xK9mQ2pL7vR4t/summary.md"})");
  EXPECT_EQ(b, R"({"path":"uploads/Zm9vYmFyYmF6cXV4MTIz/YWJjZGVmZ2hpams.md"})");
}

// A spelling cut short or malformed is left as it is, and a mask never splits one.
TEST(RedactorReadings, BrokenSpellingsAreLeftAsTheyAre) {
  const char* texts[] = {"50% off", "%", "%zz", "\\u12", "\\uD800 alone", "&#0;", "&#x110000;", "&unknown;", "&",
                         "%E2%82 cut", "\\\\\\", "\xff\xfe sk-"};
  for (const char* text : texts) {
    EXPECT_EQ(kept(text), text);
    EXPECT_EQ(returned(text), text);
  }
}

}  // namespace
}  // namespace velmoria::text
