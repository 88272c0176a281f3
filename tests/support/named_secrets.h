// Secrets given by a name that surely means one, whatever their letters (a password of plain
// words, a bearer of letters only), and keys of a known shape broken apart; beside them the code,
// references and words after such names that are no literal and stay. Every reader that keeps or
// shows a member's or a program's text runs them: the redactor's two readings, an agent's row in
// the audit log, app.log and a model call's failure row.
#pragma once

#include <string>
#include <vector>

#include "support/syntax_secrets.h"

namespace velmoria::testing {

struct NamedSecret {
  const char* what;
  std::string in;
  std::string out;   // the text with only the secret masked
  std::string secret;  // what may not stay anywhere of it
};

inline const std::vector<NamedSecret>& named_secrets() {
  static const std::vector<NamedSecret> secrets = [] {
    std::vector<NamedSecret> all{
      // After a name that surely means a secret, in every form it is written.
      {"a password option with =", "mysqldump --password=sunshine app", "mysqldump --password=[redacted] app", "sunshine"},
      {"a password option and a blank", "mysql -u root --password letmein", "mysql -u root --password [redacted]", "letmein"},
      {"password=", "password=correcthorse", "password=[redacted]", "correcthorse"},
      {"password:", "password: correcthorse", "password: [redacted]", "correcthorse"},
      {"a compose file's password", "    POSTGRES_PASSWORD: mysecretpassword", "    POSTGRES_PASSWORD: [redacted]",
       "mysecretpassword"},
      {"a client secret", "client_secret=bananaboat", "client_secret=[redacted]", "bananaboat"},
      {"an array's =>", "'password' => 'S3cretPass123',", "'password' => '[redacted]',", "S3cretPass123"},
      {"a constant defined", "define('DB_PASSWORD', 'sunshineday');", "define('DB_PASSWORD', '[redacted]');",
       "sunshineday"},
      {"a connection string", "Server=db;User Id=ann;Pwd=S3cretPass;", "Server=db;User Id=ann;Pwd=[redacted];",
       "S3cretPass"},
      {"an XML element", "<password>S3cretPass</password>", "<password>[redacted]</password>", "S3cretPass"},
      {"a netrc entry", "machine api.test login ann password S3cretPass123",
       "machine api.test login ann password [redacted]", "S3cretPass123"},
      {"a URL's password, no user", "redis://:S3cretPass123@db:6379", "redis://:[redacted]@db:6379", "S3cretPass123"},
      {"mysql's -p", "mysql -u root -pS3cretPass app", "mysql -u root -p[redacted] app", "S3cretPass"},
      {"docker login's -p", "docker login -u ann -p S3cretPass123 registry.test",
       "docker login -u ann -p [redacted] registry.test", "S3cretPass123"},
      {"sshpass's -p", "sshpass -p sunshine ssh ann@host", "sshpass -p [redacted] ssh ann@host", "sunshine"},
      {"zip's -P", "zip -P sunshine out.zip notes.md", "zip -P [redacted] out.zip notes.md", "sunshine"},
      {"aws configure set", "aws configure set aws_secret_access_key sunshineday",
       "aws configure set aws_secret_access_key [redacted]", "sunshineday"},
      {"npm config set", "npm config set //registry.npmjs.org/:_authToken sunshineday",
       "npm config set //registry.npmjs.org/:_authToken [redacted]", "sunshineday"},
      {"a passphrase", "passphrase=correcthorse", "passphrase=[redacted]", "correcthorse"},
      {"an API key of words", "api_key=sunshineday", "api_key=[redacted]", "sunshineday"},
      {"an access token on its line", "access_token: sunshineday", "access_token: [redacted]", "sunshineday"},
      {"credentials", "CREDENTIALS=bananaboat ./run", "CREDENTIALS=[redacted] ./run", "bananaboat"},
      {"a configuration's password among its lines", "db:\n  password: sunshine\n  user: ann",
       "db:\n  password: [redacted]\n  user: ann", "sunshine"},
      {"a password told in a sentence", "my password: Hunter2x, if you need it", "my password: [redacted], if you need it",
       "Hunter2x"},
      // Headers: a known scheme's credential whatever it looks like; a header handed to a program whole.
      {"a bearer of words", "Authorization: Bearer sunshineday", "Authorization: [redacted]", "sunshineday"},
      {"a bearer of letters only", "retry with Bearer sunshineday", "retry with Bearer [redacted]", "sunshineday"},
      {"a basic credential of words", "Authorization: Basic sunshine", "Authorization: [redacted]", "sunshine"},
      {"a quoted header", R"({"Authorization": "Token sunshineday"})", R"({"Authorization": "[redacted]"})",
       "sunshineday"},
      {"a header given to curl", "curl -H 'Authorization: Token sunshine' https://api.test",
       "curl -H 'Authorization: [redacted]' https://api.test", "sunshine"},
      {"a cookie given to curl", "curl --header \"Cookie: sunshine\" https://x.test",
       "curl --header \"Cookie: [redacted]\" https://x.test", "sunshine"},
      {"an API-key header given to curl", "curl -H 'X-Api-Key: sunshine day' https://x.test",
       "curl -H 'X-Api-Key: [redacted]' https://x.test", "sunshine"},
      // Keys of a known shape broken apart.
      {"a line break before the shortest length", "AKIAABCDEFGH\nIJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"a generic key broken early", "OPENAI=sk-4fJ9aK2mQ7\nxZ1vB8nR3tY5wE0uI6oA2", "OPENAI=[redacted]",
       "xZ1vB8nR3tY5wE0uI6oA2"},
      {"an indented continuation", "export K=AKIAABCD\n    EFGHIJKLMNOP done", "export K=[redacted] done", "EFGHIJKLMNOP"},
      {"a JSON string join", R"({"k": "sk-ant-api03-4fJ9aK" + "2mQ7xZ1vB8pL3"})", R"({"k": "[redacted]"})",
       "2mQ7xZ1vB8pL3"},
      {"a first-strong isolate", "AKIAABCDEFGH\u2068IJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"a right-to-left override", "AKIAABCDEFGH\u202EIJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"a right-to-left mark", "AKIAABCDEFGH\u200FIJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"a grapheme joiner", "AKIAABCDEFGH\u034FIJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"a variation selector", "AKIAABCDEFGH\uFE0FIJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"a vowel separator", "AKIAABCDEFGH\u180EIJKLMNOP", "[redacted]", "IJKLMNOP"},
      {"non-breaking hyphens", "k=sk\u2011proj\u20114fJ9aK2mQ7xZ1vB8 ok", "k=[redacted] ok", "4fJ9aK2mQ7xZ1vB8"},
      {"minus signs", "k=sk\u2212proj\u22124fJ9aK2mQ7xZ1vB8 ok", "k=[redacted] ok", "4fJ9aK2mQ7xZ1vB8"},
      {"an entity without its semicolon", "k=sk&#45proj&#45AbC4fJ9aK2mQ7xZ1vB8 ok", "k=[redacted] ok", "AbC4fJ9aK2mQ"},
      {"a shell's hex escape", R"(printf 'sk\x2dproj\x2d4fJ9aK2mQ7xZ1vB8' > k)", "printf '[redacted]' > k",
       "4fJ9aK2mQ7xZ1vB8"},
    };
    // Each syntax's forms too.
    for (const auto& c : syntax_secrets()) all.push_back({c.what, c.in, c.out, c.secret});
    return all;
  }();
  return secrets;
}

// After such names, what is no literal (a reference, an expression, a type, a variable handed on,
// prose), after names that only may mean a secret what does not read as random, and a secret's
// word inside another word: each stays whole.
inline const std::vector<std::string>& no_literal_secrets() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all{
      "token = tokens[i]",
      "key = sys.argv[1]",
      "password = input(\"Password: \")",
      "token = os.environ['GITHUB_TOKEN']",
      "secret: Option<String>,",
      "cache_key = 'users:all'",
      "hotkey: Ctrl+Shift+K",
      "monkey=banana123",
      "whiskey=Lagavulin16",
      "failed: /home/ann/shots/aGVsbG8gV29ybGQgdGhpcyBpcyBh.png",
      "export DB_PASS=$DB_PASS TOKEN=${TOKEN} KEY=$(cat k) PASSWORD=%PASSWORD%",
      "client = connect(host, password=password, api_key=key)",
      "The password policy: at least 12 characters",
      "Authorization: the board signs off in May.",
      "def login(password: str, token: Optional[str] = None):",
      "interface Creds { password: string; secret_key: string }",
      "password: ${DB_PASSWORD}",
      "mysql -u root -p app",
      "docker login -u ann --password-stdin registry.test",
      "zip -r out.zip notes",
      "a Bearer token, the bearer of news",
      "Bearer Token Authentication",
      "curl -H 'Authorization: Bearer $TOKEN' https://api.test",
      "machine api.test login ann",
      "<key>CFBundleName</key>",
      "echo \u2014 done \u2013 fine",
      "Tom &#38 Jerry",
      "printf 'a\\x2db'",
      "see the OPENAI docs\nsection two",
      "Password: Must hold twelve characters or more",
      "Enter your password: it is never stored",
      "Bearer of bad news",
      "password = db_password",
      "token = authToken",
      "SELECT id FROM users WHERE password = :password",
      "api_key=YOUR_API_KEY",
      "secret: true",
      "password: ********",
      "Use machine learning password cracking tools",
      "docker run -e POSTGRES_PASSWORD=\"$PG_PW\" postgres",
      "mysql -u root -p$MYSQL_PASS app",
      "<password></password>",
      "ghp_ is the prefix\nof a token",
    };
    all.insert(all.end(), syntax_look_alikes().begin(), syntax_look_alikes().end());
    return all;
  }();
  return texts;
}

}  // namespace velmoria::testing
