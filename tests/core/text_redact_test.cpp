// The redactor's two readings. The member's data (a stored row, an agent's input) loses only what
// is a secret by its own shape; what a provider or a program sent back is read wider. Both judge
// a secret spelt otherwise in its plain form and mask the spelling the member sees.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "core/text/redact.h"
#include "support/named_secrets.h"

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
    {"a secret key after a path", "cat notes/a.md sk-4fJ9aK2mQ7xZ1vB8nC3d", "cat notes/a.md [redacted]"},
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
     "bad headers {'x-api-key': '[redacted]', 'n': 1}"},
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

// What an agent or a member types: a secret given by its name goes in either reading, and only
// the secret: the name, the command and the words around it stay, so the row still says what ran.
const Case kTypedSecrets[] = {
    {"an exported password", "export DB_PASS=Hunter2x && ./migrate", "export DB_PASS=[redacted] && ./migrate"},
    {"a password that is a word, set in a shell", "export DB_PASS=hunter", "export DB_PASS=[redacted]"},
    {"a password for one command", "MYSQL_PWD=s3cret mysql -u root app", "MYSQL_PWD=[redacted] mysql -u root app"},
    {"a password glued to its name", "PGPASSWORD=pa55 psql", "PGPASSWORD=[redacted] psql"},
    {"a password in camel case", "dbPass = s3cr3t!", "dbPass = [redacted]"},
    {"curl's user and password", "curl -u ann:Hunter2 https://api.example.test/v1",
     "curl -u ann:[redacted] https://api.example.test/v1"},
    {"curl's --user quoted", "curl -s --user \"ann:Hunter2\" https://api.example.test",
     "curl -s --user \"ann:[redacted]\" https://api.example.test"},
    {"a signed link's signature", "curl -o f \"https://files.example.test/f?se=2025-01-01&sp=r&sig=AbC9dEf2GhI%2Bjk%3D\"",
     "curl -o f \"https://files.example.test/f?se=2025-01-01&sp=r&sig=[redacted]\""},
    {"a personal access token by name", "GITHUB_PAT=abcdef123456 make", "GITHUB_PAT=[redacted] make"},
    {"an auth value by name", "ANTHROPIC_AUTH=xyz987654321", "ANTHROPIC_AUTH=[redacted]"},
    {"a password option and its value", "mysqldump --password hunter2x app", "mysqldump --password [redacted] app"},
    {"a password option with =", "wget --password=hunter2x https://x.test/f", "wget --password=[redacted] https://x.test/f"},
    {"a quoted password option", "tool --db-password 'pa ss 1'", "tool --db-password '[redacted]'"},
    {"a list of keys", R"({"api_keys":["Zq9vX2mK7pL4","Zq9vX2mK7pL5"],"n":2})",
     R"({"api_keys":["[redacted]","[redacted]"],"n":2})"},
    {"a storage signature", "GET /o?X-Amz-Date=20240101T000000Z&X-Amz-Signature=4f5e6d7c8b9a0f1e&x=1",
     "GET /o?X-Amz-Date=20240101T000000Z&X-Amz-Signature=[redacted]&x=1"},
    {"an auth query parameter", "GET /x?auth=abc123def&n=1", "GET /x?auth=[redacted]&n=1"},
    {"a token in a query", "next=%252Fcb%253Ftoken%253Dabc123", "next=%252Fcb%253Ftoken%253D[redacted]"},
    {"a YAML key", "api_key: Zq9vX2mK7pL4nR8t", "api_key: [redacted]"},
    {"a colon and no quotes", "invalid api_key: Zq9vX2mK7pL4nR8t", "invalid api_key: [redacted]"},
    {"a full-width colon and no quotes", "invalid api_key\uFF1AZq9vX2mK7pL4nR8t", "invalid api_key\uFF1A[redacted]"},
    {"a YAML password", "  password: hunter2\n  user: ann", "  password: [redacted]\n  user: ann"},
    {"a chat webhook", "curl -X POST https://hooks.slack.com/services/T0001/B0002/XXXXabc123 -d ok",
     "curl -X POST https://hooks.slack.com/services/[redacted] -d ok"},
    {"another chat webhook", "https://discord.com/api/webhooks/123456/AbCdEf-123 done",
     "https://discord.com/api/webhooks/[redacted] done"},
    {"an office webhook", "post https://acme.webhook.office.com/webhookb2/1a2b@3c4d/IncomingWebhook/9f8e/7d6c now",
     "post https://acme.webhook.office.com/webhookb2/[redacted] now"},
    {"a header in a curl", "curl -H \"Authorization: Bearer abc123def456\" https://api.example.test/v1/me",
     "curl -H \"Authorization: [redacted]\" https://api.example.test/v1/me"},
    {"a header token alone", "authorization: Zq9vX2mK7pL4nR8t", "authorization: [redacted]"},
    {"a cookie's pairs", "curl -b 'Cookie: sid=998877; theme=dark' https://x.test",
     "curl -b 'Cookie: [redacted]' https://x.test"},
    {"a key broken by a line break", "printf 'sk-proj-4fJ9aK2mQ7\nxZ1vB8pL3nR6' > key.txt", "printf '[redacted]' > key.txt"},
    {"a key broken by an escaped line break", R"({"c":"echo sk-proj-4fJ9aK2mQ7\nxZ1vB8pL3nR6"})",
     R"({"c":"echo [redacted]"})"},
    {"a key broken by a shell's continuation", "export K=ghp_A1b2C3d4E5\\\nf6G7h8I9j0", "export K=[redacted]"},
    {"a key broken by a soft hyphen", "echo sk-proj-4fJ9aK2m\u00ADQ7xZ1vB8pL3 >> .env", "echo [redacted] >> .env"},
    {"a key broken by a word joiner", "echo sk-proj-4fJ9aK2m\u2060Q7xZ1vB8pL3 >> .env", "echo [redacted] >> .env"},
    {"a key broken by an escaped soft hyphen", R"(echo sk-proj-4fJ9aK2m\u00adQ7xZ1vB8pL3 ok)", "echo [redacted] ok"},
};

// The member's words that look a little like those: kept whole in either reading.
const char* const kMembersWords[] = {
    "cat notes/sk-Q3Report2024Draft.md",
    "notes/sk-4fJ9aK2mQ7xZ1vB8nC3d.md",
    "open ~/Downloads/sk-4fJ9aK2mQ7xZ1vB8nC3d",
    "token = tokenizer.encode(text)",
    "sorted(rows, key=lambda r: r.created)",
    "GET /v1/items?sort_key=created_at&page_token=CAEQAA",
    "<li key={item.id}>{item.name}</li>",
    "const user = { key: 'user42' };",
    "authorization: granted to the finance team on Monday",
    "The cookie: banner appears on the first visit",
    "Authorization: Basic authentication is turned off",
    "export DB_PASS=$DB_PASS API_KEY=${API_KEY} TOKEN=$(cat /run/secrets/t)",
    "curl -u ann:$PASS -H \"Authorization: Bearer $TOKEN\" https://api.example.test",
    "client = Client(api_key=api_key, password=password)",
    "api_key = settings.OPENAI_API_KEY",
    "password: string; token: string;",
    "max_tokens=1024 input_tokens: 5321 max_tokens: 99999999 > 64000",
    "compass=north bypass=true compat=1 monkey=banana",
    "PWD=/home/ann/project OLDPWD=/tmp PASS: 3 FAIL: 0",
    "GOOGLE_APPLICATION_CREDENTIALS=/home/ann/creds.json",
    "curl --key client.pem --cert client.crt https://x.test",
    "docker run -u 1000:1000 app",
    "api_key: missing",
    "tokens: 12, latency 40ms",
    "the secret: patience",
};

TEST(RedactorReadings, ASecretGivenByItsNameGoesAndItsWordsStay) {
  for (const auto& c : kTypedSecrets) {
    EXPECT_EQ(kept(c.in), c.out) << c.what;
    EXPECT_EQ(returned(c.in), c.out) << c.what;
  }
  for (const char* text : kMembersWords) {
    EXPECT_EQ(kept(text), text);
    EXPECT_EQ(returned(text), text);
  }
}

// Certainty comes from the name: after one that surely means a secret any literal goes, a word
// too; a key of a known shape broken apart goes whole. After any name, what is no literal stays.
TEST(RedactorReadings, ANameThatSurelyMeansASecretMasksAnyLiteral) {
  for (const auto& c : velmoria::testing::named_secrets()) {
    EXPECT_EQ(kept(c.in), c.out) << c.what;
    EXPECT_EQ(returned(c.in), c.out) << c.what;
  }
}

TEST(RedactorReadings, AReferenceAnExpressionATypeOrAVariableIsNoLiteral) {
  for (const std::string& text : velmoria::testing::no_literal_secrets()) {
    EXPECT_EQ(kept(text), text);
    EXPECT_EQ(returned(text), text);
  }
}

// Where the caller knows the text is a shell's command line, the shell ends a NAME=value: the
// command after it stays. The same text of unknown syntax keeps the environment file's reading,
// whose value of words runs to the line's end.
TEST(RedactorReadings, AShellLineEndsAValueWhereTheShellEndsIt) {
  auto shell = [](std::string_view text) { return Redactor::shared()->redact(text, TextSyntax::shell_command); };
  for (const auto& c : velmoria::testing::shell_command_secrets()) {
    EXPECT_EQ(shell(c.in), c.out) << c.what;
    EXPECT_EQ(shell(c.in).find(c.secret), std::string::npos) << c.what;
  }
  for (const std::string& text : velmoria::testing::shell_command_look_alikes()) {
    EXPECT_EQ(shell(text), text);
    EXPECT_EQ(kept(text), text);
  }
  const struct {
    const char* in;
    const char* as_shell;
    const char* as_unknown;
  } both[] = {
      {"DB_PASSWORD=secret make test", "DB_PASSWORD=[redacted] make test", "DB_PASSWORD=[redacted]"},
      {"PASSWORD=correct horse battery staple", "PASSWORD=[redacted] horse battery staple", "PASSWORD=[redacted]"},
      {"export PASSWORD=\"correct horse\"", "export PASSWORD=\"[redacted]\"", "export PASSWORD=\"[redacted]\""},
  };
  for (const auto& c : both) {
    EXPECT_EQ(shell(c.in), c.as_shell) << c.in;
    EXPECT_EQ(kept(c.in), c.as_unknown) << c.in;
  }
  // The shell's forms of the syntax table read the same as a shell's line.
  for (const auto& c : velmoria::testing::syntax_secrets())
    if (std::string_view(c.what).starts_with("shell:")) {
      EXPECT_EQ(shell(c.in), c.out) << c.what;
    }
}

// However many times a key was spelt over, it is read in its plain form.
TEST(RedactorReadings, ASpellingSpeltOverAgainIsReadToTheEnd) {
  const Case cases[] = {
      {"percent-encoded four times", "k=sk%2525252Dproj%2525252D4fJ9aK2mQ7xZ1vB8 ok", "k=[redacted] ok"},
      {"percent-encoded escapes", "k=sk%25255Cu002dproj%25255Cu002d4fJ9aK2mQ7xZ1vB8 ok", "k=[redacted] ok"},
      {"entities four times", "sk&amp;amp;amp;#45;proj&amp;amp;amp;#45;4fJ9aK2mQ7xZ1vB8 ok", "[redacted] ok"},
      {"ten times", "sk%25252525252525252Dproj-4fJ9aK2mQ7xZ1vB8 ok", "[redacted] ok"},
      {"an escape escaped many times", R"(sk\\\\\\\\u002dproj\\\\\\\\u002d4fJ9aK2mQ7xZ1vB8 ok)", "[redacted] ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept(c.in), c.out) << c.what;
    EXPECT_EQ(returned(c.in), c.out) << c.what;
  }
  // Spelt over as often, what is no secret stays as it was written.
  const char* stays[] = {"50%25252525 off", "Tom &amp;amp;amp; Jerry", R"(C:\\\\\\\\Users)"};
  for (const char* text : stays) {
    EXPECT_EQ(kept(text), text);
    EXPECT_EQ(returned(text), text);
  }
}

// Every armoured private key is one block, from its BEGIN to its END; public keys, certificates and
// integrity hashes are public and stay in either reading.
TEST(RedactorReadings, APrivateKeyGoesWholeAndPublicMaterialStays) {
  const std::string pgp =
      "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGAbCdEfGhIjKl/mN+oP\n=Xk9m\n-----END PGP PRIVATE KEY BLOCK-----";
  const Case masked[] = {
      {"after words, as cat prints it", "$ cat key.asc\n" + pgp + "\n$ ls", "$ cat key.asc\n[redacted]\n$ ls"},
      {"escaped in a JSON string", R"({"m":"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n-----END OPENSSH PRIVATE KEY-----"})",
       R"({"m":"[redacted]"})"},
      {"with no end", "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nP2/56wAAAi4AAAA3aWYt", "[redacted]"},
      {"two blocks", pgp + " and " + pgp, "[redacted] and [redacted]"},
  };
  for (const auto& c : masked) {
    EXPECT_EQ(kept(c.in), c.out) << c.what;
    EXPECT_EQ(returned(c.in), c.out) << c.what;
  }
  const char* stays[] = {
      "-----BEGIN CERTIFICATE-----\nMIIBkTCB+wIJAKHBfp9Z3k/xMA0GCSqGSIb3DQEBCwUAMBExDzANBgNV\n-----END CERTIFICATE-----",
      "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQENBFzAbCdEfGhIjKlMnOpQ/rStUvWxYz+0123456789\n-----END PGP PUBLIC KEY BLOCK-----",
      "---- BEGIN SSH2 PUBLIC KEY ----\nAAAAB3NzaC1yc2EAAAADAQABAAABAQC7/Xk2mQ7xZ1vB8nC3dE6fG+h\n---- END SSH2 PUBLIC KEY ----",
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG9Xk2mQ7xZ1vB8nC3dE6fG/h+J4kL9pR2sT5uV8wY1z ann@host",
      R"({"key": "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7/Xk2mQ7xZ1vB8nC3dE6fG+h ann"})",
      "<script integrity=\"sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC\"></script>",
      "\"integrity\": \"sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==\"",
  };
  for (const char* text : stays) {
    EXPECT_EQ(kept(text), text);
    EXPECT_EQ(returned(text), text);
  }
  // A base64 secret beside a public block is still one.
  EXPECT_EQ(returned("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE----- wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
            "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE----- [redacted]");
}

// Every reading takes time linear in the text, whatever it holds: a quarter of a megabyte of the
// shapes that once took seconds to minutes is read well within two seconds here (under the
// sanitizers; the optimised build's figures are in the benchmarks).
TEST(RedactorReadings, EveryReadingIsLinearInTheText) {
  constexpr std::size_t kSize = 256 * 1024;
  auto repeated = [](std::string_view piece) {
    std::string out;
    while (out.size() < kSize) out += piece;
    return out;
  };
  const std::pair<const char*, std::string> texts[] = {
      {"backslashes", std::string(kSize, '\\')},
      {"sk-word- chains", repeated("sk-word-")},
      {"key chains", repeated("sk-a1b2-")},
      {"file-name chains", repeated("/sk-word-sk-a1b2c3d4e5f6g7h8-") + ".md"},
      {"percent-encoded over and over", "%" + repeated("25") + "41"},
      {"entities over and over", "&" + repeated("amp;") + "#45;"},
      {"an escaped quote after backslashes", repeated("\\") + "\""},
      {"header names", repeated("authorization: x ")},
      {"names and values", repeated("a_key=b_key=")},
      {"quoted references", repeated("key=\"$x\" ")},
      {"curl and its user", "curl " + repeated("curl -u ")},
      {"no-break spaces", repeated("\u00a0")},
      {"full-width signs", repeated("\uFF05")},
      {"escaped line breaks after keys", repeated("sk-proj-a\\n")},
      {"runs broken at every line", repeated("AKIA\nsk-a\n  b\" + \"c\\\n")},
      {"a sure name's forms", repeated("Pwd=a;<password>b</password> Bearer abcdefgh -H 'Cookie: c' mysql -pd "
                                       "machine m login l password p password: q\n")},
      {"programs without a password", "mysql " + repeated("-u a -h b ")},
      {"unicode dashes", repeated("sk\u2011")},
  };
  // A shell's line whose words never end: substitutions and quotes opened and never closed.
  const std::pair<const char*, std::string> shell_texts[] = {
      {"substitutions never closed", repeated("A_KEY=$(")},
      {"quotes glued to values", repeated("K_PASS=x\"")},
      {"names of secrets", repeated("a_key=b_key=")},
  };
  for (const auto& [what, text] : shell_texts) {
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Redactor::shared()->redact(text, TextSyntax::shell_command);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 2.0) << what << " (shell)";
    EXPECT_FALSE(out.empty()) << what;
  }
  for (const auto& [what, text] : texts) {
    for (bool wide : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      const std::string out = wide ? returned(text) : kept(text);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took.count(), 2.0) << what << (wide ? " (returned)" : " (kept)");
      EXPECT_FALSE(out.empty()) << what;
    }
  }
}

}  // namespace
}  // namespace velmoria::text
