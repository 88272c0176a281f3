// Secrets as each syntax writes them, the value reaching as far as that syntax reaches it (dots,
// blanks, "@", braces, a tag, a continued line, a block, other scripts), beside the ordinary text of
// the same syntax that stays whole. named_secrets() and no_literal_secrets() carry both, so every
// reader that keeps or shows a member's or a program's text runs them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmoria::testing {

struct SyntaxSecret {
  const char* what;
  std::string in;
  std::string out;     // the text with only the secret masked
  std::string secret;  // what may not stay anywhere of it
};

inline const std::vector<SyntaxSecret>& syntax_secrets() {
  static const std::vector<SyntaxSecret> secrets{
      // A shell's line: the value runs to a blank, its quote, or on over a continuation.
      {"shell: a dotted password for one command", "DB_PASSWORD=my.pass.word ./migrate", "DB_PASSWORD=[redacted] ./migrate",
       "pass.word"},
      {"shell: a dotted client secret", "client_secret=Xk9mQ2vL7p.AbCdEf", "client_secret=[redacted]", "AbCdEf"},
      {"shell: a continued value", "export DB_PASSWORD=straw\\\nberryfields", "export DB_PASSWORD=[redacted]",
       "berryfields"},
      {"shell: curl's quoted user and password", "curl --user='ann:lemon squeezy' https://x.test",
       "curl --user='ann:[redacted]' https://x.test", "squeezy"},
      {"shell: HTTPie's user and password", "http -a ann:lemonsqueezy https://x.test", "http -a ann:[redacted] https://x.test",
       "lemonsqueezy"},
      {"shell: a password on sudo's standard input", "echo 'lemon squeezy' | sudo -S apt update",
       "echo '[redacted]' | sudo -S apt update", "squeezy"},
      {"shell: a password on a login's standard input", "echo lemonsqueezy | docker login -u ann --password-stdin",
       "echo [redacted] | docker login -u ann --password-stdin", "lemonsqueezy"},
      {"shell: redis-cli's password", "redis-cli -h db -a lemonsqueezy ping", "redis-cli -h db -a [redacted] ping",
       "lemonsqueezy"},
      {"shell: openssl's pass phrase", "openssl pkcs12 -export -passout pass:lemon!squeezy -out a.p12",
       "openssl pkcs12 -export -passout pass:[redacted] -out a.p12", "squeezy"},
      {"shell: htpasswd's password", "htpasswd -b .htpasswd ann lemonsqueezy", "htpasswd -b .htpasswd ann [redacted]",
       "lemonsqueezy"},
      {"shell: htpasswd's password printed, not written", "htpasswd -nbB ann lemonsqueezy", "htpasswd -nbB ann [redacted]",
       "lemonsqueezy"},
      {"shell: htpasswd's -n and -b apart", "htpasswd -n -b ann lemonsqueezy", "htpasswd -n -b ann [redacted]",
       "lemonsqueezy"},
      {"shell: a password of another script", "password=\u5BC6\u7801\u5BC6\u7801", "password=[redacted]",
       "\u5BC6\u7801\u5BC6\u7801"},
      {"shell: base64 after a name", "DB_PASSWORD=c3VwZXJzZWNyZXQ= ./migrate", "DB_PASSWORD=[redacted] ./migrate",
       "c3VwZXJzZWNyZXQ"},
      // An environment file and a Dockerfile.
      {"env: a password holding \"#\" and \"$\"", "PASSWORD=sun#shine$day", "PASSWORD=[redacted]", "shine"},
      {"env: a password of words", "PASSWORD=correct horse battery staple", "PASSWORD=[redacted]", "staple"},
      {"env: a Vault token", "VAULT_TOKEN=hvs.CAESIJ4kq2mQ7xZ1vB8nC3dE6fG", "VAULT_TOKEN=[redacted]", "CAESIJ4kq2mQ"},
      {"env: an older Vault token", "VAULT_TOKEN=s.Xk9mQ2vL7pAbCdEf12345678", "VAULT_TOKEN=[redacted]", "Xk9mQ2vL7p"},
      {"Dockerfile: an ENV line", "ENV DB_PASSWORD=my.pass.word", "ENV DB_PASSWORD=[redacted]", "pass.word"},
      // YAML: a line's words, a tag, a block, a list's name and value.
      {"YAML: a compose file's password of words", "    POSTGRES_PASSWORD: correct horse battery staple",
       "    POSTGRES_PASSWORD: [redacted]", "staple"},
      {"YAML: a passphrase of words", "passphrase: correct horse battery staple # kept offline",
       "passphrase: [redacted] # kept offline", "staple"},
      {"YAML: a compose file's dotted password", "    POSTGRES_PASSWORD: my.pass.word", "    POSTGRES_PASSWORD: [redacted]",
       "pass.word"},
      {"YAML: a password holding \"!\" and \"@\"", "  password: sun!shine@day", "  password: [redacted]", "shine"},
      {"YAML: a tagged value", "password: !!str 1234", "password: !!str [redacted]", "1234"},
      {"YAML: a block scalar", "db:\n  password: |\n    straw berry\n    fields\n  user: ann",
       "db:\n  password: |\n    [redacted]\n  user: ann", "fields"},
      {"YAML: a vault's block after its tag", "password: !vault |\n  $ANSIBLE_VAULT;1.1;AES256\n  6162636465666768\nuser: ann",
       "password: !vault |\n  [redacted]\nuser: ann", "6162636465666768"},
      {"YAML: a Kubernetes env pair", "env:\n  - name: POSTGRES_PASSWORD\n    value: sunshine.day",
       "env:\n  - name: POSTGRES_PASSWORD\n    value: [redacted]", "sunshine"},
      {"YAML: a quoted env pair", "- name: DB_PASSWORD\n  value: \"p@ss w0rd\"", "- name: DB_PASSWORD\n  value: \"[redacted]\"",
       "w0rd"},
      // JSON, TOML, INI, XML, properties.
      {"JSON: a name and a value", R"({"name": "DB_PASSWORD", "value": "sunshine day"})",
       R"({"name": "DB_PASSWORD", "value": "[redacted]"})", "sunshine"},
      {"JSON: a key and a value", R"([{"key": "API_TOKEN", "value": "sunshineday"}])",
       R"([{"key": "API_TOKEN", "value": "[redacted]"}])", "sunshineday"},
      {"JSON: a password with an escaped backslash", R"({"password": "sun\\shine"})", R"({"password": "[redacted]"})",
       "shine"},
      {"TOML: a table's password", "[db]\npassword = \"sunshine#day\"", "[db]\npassword = \"[redacted]\"", "sunshine"},
      {"INI: a password of words after a spaced =", "[db]\npassword = correct horse battery staple",
       "[db]\npassword = [redacted]", "staple"},
      {"INI: an API key of words", "[api]\napi_key = lemon squeezy pie\nretries = 3", "[api]\napi_key = [redacted]\nretries = 3",
       "squeezy"},
      {"INI: a dotted password", "[db]\npassword=my.pass.word", "[db]\npassword=[redacted]", "pass.word"},
      {"XML: a password of words", "<password>sunshine day</password>", "<password>[redacted]</password>", "sunshine"},
      {"properties: a dotted name", "spring.datasource.password=my.pass.word", "spring.datasource.password=[redacted]",
       "pass.word"},
      // SQL's own clauses.
      {"SQL: ALTER USER", "ALTER USER ann WITH PASSWORD 'sunshine day';", "ALTER USER ann WITH PASSWORD '[redacted]';",
       "sunshine"},
      {"SQL: CREATE ROLE", "CREATE ROLE ann LOGIN PASSWORD 'sunshineday';", "CREATE ROLE ann LOGIN PASSWORD '[redacted]';",
       "sunshineday"},
      {"SQL: IDENTIFIED BY", "CREATE USER 'ann'@'%' IDENTIFIED BY 'sunshine''s';",
       "CREATE USER 'ann'@'%' IDENTIFIED BY '[redacted]';", "sunshine"},
      {"SQL: PASSWORD()", "SET PASSWORD FOR ann = PASSWORD('sunshineday');", "SET PASSWORD FOR ann = PASSWORD('[redacted]');",
       "sunshineday"},
      // Declarations.
      {"C: a define", "#define WIFI_PASSWORD \"sunshineday\"", "#define WIFI_PASSWORD \"[redacted]\"", "sunshineday"},
      {"C: a char array", "static const char PASSWORD[] = \"sunshineday\";", "static const char PASSWORD[] = \"[redacted]\";",
       "sunshineday"},
      {"Java: a String", "String password = \"sunshineday\";", "String password = \"[redacted]\";", "sunshineday"},
      {"Kotlin: a typed val", "val password: String = \"sunshineday\"", "val password: String = \"[redacted]\"",
       "sunshineday"},
      {"Rust: a typed let", "let password: &str = \"sunshineday\";", "let password: &str = \"[redacted]\";", "sunshineday"},
      {"Go: a short declaration", "password := \"sunshineday\"", "password := \"[redacted]\"", "sunshineday"},
      {"JS: a const", "const apiKey = 'sunshine.day';", "const apiKey = '[redacted]';", "sunshine"},
      {"Python: a constant", "DB_PASSWORD = \"sunshine day\"", "DB_PASSWORD = \"[redacted]\"", "sunshine"},
      {"Ruby: a setting", "config.password = 'sunshineday'", "config.password = '[redacted]'", "sunshineday"},
      {"PHP: a variable", "$password = 'sunshineday';", "$password = '[redacted]';", "sunshineday"},
      {"HCL: an attribute", "  password = \"sunshineday\"", "  password = \"[redacted]\"", "sunshineday"},
      {"a configuration's statement", "password \"sunshineday\"", "password \"[redacted]\"", "sunshineday"},
      {"a set statement", "set password \"sunshineday\"", "set password \"[redacted]\"", "sunshineday"},
      // URLs and connection strings.
      {"URL: a password holding \"@\"", "amqp://guest:p@ssw0rd@rabbit:5672/", "amqp://guest:[redacted]@rabbit:5672/",
       "ssw0rd"},
      {"URL: a DSN's key", "https://0123456789abcdef0123456789abcdef@o12345.ingest.sentry.io/678",
       "https://[redacted]@o12345.ingest.sentry.io/678", "0123456789abcdef"},
      {"URL: a dotted password in a query", "https://x.test/login?password=my.pass.word&u=ann",
       "https://x.test/login?password=[redacted]&u=ann", "pass.word"},
      {"URL: a percent-encoded password", "postgres://ann:p%40ss%23word@db:5432/app", "postgres://ann:[redacted]@db:5432/app",
       "ss%23word"},
      {"a connection string's dotted password", "Server=db;Password=my.pass.word;Database=app",
       "Server=db;Password=[redacted];Database=app", "pass.word"},
      {"ODBC: a braced password", "Driver={ODBC};Server=db;PWD={cran;berry};", "Driver={ODBC};Server=db;PWD={[redacted]};",
       "berry"},
      // A network device's configuration.
      {"device: a user's password", "username admin privilege 15 password 0 Sunshine!", "username admin privilege 15 password 0 [redacted]",
       "Sunshine"},
      {"device: enable secret", "enable secret 0 sunshineday", "enable secret 0 [redacted]", "sunshineday"},
      {"device: a pre-shared key", " pre-shared-key local sunshineday", " pre-shared-key local [redacted]", "sunshineday"},
      // Armoured private keys: one block each.
      {"an OpenPGP private key", "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGAbCdEfGh\n=Xk9m\n-----END PGP PRIVATE KEY BLOCK-----",
       "[redacted]", "lQOYBGAbCdEfGh"},
      {"an RFC 4716 private key", "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: ann\nP2/56wAAAi4AAAA3aWYt\n---- END SSH2 ENCRYPTED PRIVATE KEY ----",
       "[redacted]", "P2/56wAAAi4AAAA3aWYt"},
      {"a PuTTY key's private lines",
       "PuTTY-User-Key-File-3: ssh-ed25519\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1NTE5AAAAIG9Xk2mQ7\nPrivate-Lines: 2\nAAAAIHk9mQ2vL7pAbCdEf\nZz1vB8nC3dE6\nPrivate-MAC: 1a2b",
       "PuTTY-User-Key-File-3: ssh-ed25519\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1NTE5AAAAIG9Xk2mQ7\nPrivate-Lines: 2\n[redacted]\nPrivate-MAC: 1a2b",
       "AAAAIHk9mQ2vL7pAbCdEf"},
      // Issuers' published shapes, with no name before them.
      {"a SendGrid key", "key SG.aBcDeFgHiJkLmNoPqRsTuV.aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789aBcDeFg ok", "key [redacted] ok",
       "aBcDeFgHiJkLmNoPqRsTuV"},
      {"a PyPI token", "pypi-AgEIcHlwaS5vcmcCJDQ5ZjYxZTQ4LTk2NzMtNGE3Ni1iZGIzLWNmZjM4YzY0MWJmMQ",
       "[redacted]", "ZjYxZTQ4LTk2NzMt"},
      {"a Docker Hub token", "login dckr_pat_aBcDeFgHiJkLmNoPqRsTuVwXyZ0", "login [redacted]", "aBcDeFgHiJkLmNoPqRsTuVwXyZ0"},
      {"a Shopify token", "shpat_0123456789abcdef0123456789abcdef", "[redacted]", "0123456789abcdef"},
      {"a DigitalOcean token", "dop_v1_" + std::string(64, 'a'), "[redacted]", std::string(64, 'a')},
  };
  return secrets;
}

// The same syntaxes' ordinary text: code that reads a value elsewhere, an API's fixed words,
// placeholders, public keys and hashes, and the same names with no literal after them.
inline const std::vector<std::string>& syntax_look_alikes() {
  static const std::vector<std::string> texts{
      "password = config.db_password",
      "password=config.db_password",
      "user.password = await bcrypt.hash(pw, 10)",
      "user.password = hashed.value",
      "{ password: config.db_password }",
      "  password: opts.password,",
      "  apiKey: process.env.API_KEY",
      "const opts = { password: cfg.pw };",
      "const password = await getPassword();",
      "token = new Token(value)",
      "fetch(url, { credentials: 'include' })",
      "credentials: 'same-origin',",
      "fetch(url, { credentials: 'omit' })",
      "password = yield",
      "ENV DB_PASSWORD_FILE=/run/secrets/db",
      "DB_PASSWORD = os.environ[\"DB_PASSWORD\"]",
      "password := os.Getenv(\"DB_PASSWORD\")",
      "String password = System.getenv(\"DB_PASSWORD\");",
      "val password: String = System.getenv(\"DB_PASSWORD\")",
      "const char *password = getenv(\"DB_PASSWORD\");",
      "config.password = ENV[\"DB_PASSWORD\"]",
      "$password = getenv('DB_PASSWORD');",
      "  password = var.db_password",
      "[db]\npassword = \"${DB_PASSWORD}\"",
      "{\"password\": null, \"user\": \"ann\"}",
      "<password/>",
      "postgres://ann@db:5432/app?sslmode=require",
      "password: <password>",
      "Authorization: Bearer <token>.",
      "DB_PASSWORD=$DB_PASSWORD ./migrate",
      "- name: POSTGRES_USER\n  value: ann",
      R"([{"key": "login.password", "value": "Contrase\u00f1a"}, {"name": "password", "value": "Password"}])",
      "- name: DB_PASSWORD\n  valueFrom:\n    secretKeyRef:\n      name: db\n      key: password",
      "password: |\n  {{ vault_db_password }}\nuser: ann",
      "  password: {{ db_password }}",
      "api_key: ${{ secrets.API_KEY }}",
      "#define PASSWORD_MAX_LEN 64",
      "let password: String = String::new();",
      "ALTER USER ann WITH PASSWORD NULL;",
      "grep -r password \"src/\"",
      "username admin privilege 15",
      "echo $PASS | sudo -S apt update",
      "echo \"$TOKEN\" | docker login -u ann --password-stdin",
      "redis-cli -a $REDIS_PASSWORD ping",
      "openssl pkcs12 -export -passout env:P12_PASS -out a.p12",
      "htpasswd -c .htpasswd ann",
      "htpasswd -nB ann",
      "htpasswd -nbB ann $HT_PASSWORD",
      "password = pw or fallback",
      "password = not required",
      "secret = a if b else c",
      "amqp://guest@rabbit:5672/ mailto:ann@example.test",
      "git clone https://ann@example.test/repo.git",
      "-----BEGIN CERTIFICATE-----\nMIIBkTCB+wIJAKHBfp9Z3k/xMA0GCSqGSIb3DQEBCwUAMBExDzANBgNV\n-----END CERTIFICATE-----",
      "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE9Xk2mQ7xZ1vB8nC3dE6fG/h+J4kL9pR2sT5u\n-----END PUBLIC KEY-----",
      "if (password == confirm) return;",
      "spring.datasource.password=${DB_PASSWORD}",
      "Driver={ODBC Driver 18};Server=db;Trusted_Connection=yes;",
      "SG.ok and pypi-install notes, hvs.txt, shpat_ is a prefix",
  };
  return texts;
}

// A shell's command line, read as one (a bash call's command): a NAME=value ends where the shell
// ends its word, so the command after it stays; a quoted part, an escaped blank and a continued
// line are the word's own.
inline const std::vector<SyntaxSecret>& shell_command_secrets() {
  static const std::vector<SyntaxSecret> secrets{
      {"an assignment before its command", "DB_PASSWORD=secret make test", "DB_PASSWORD=[redacted] make test", "secret"},
      {"an exported quoted value of words", "export PASSWORD=\"correct horse\"", "export PASSWORD=\"[redacted]\"",
       "horse"},
      {"a value with a quoted part", "PASSWORD=correct\"horse battery\" ./run", "PASSWORD=[redacted] ./run", "battery"},
      {"a value with an escaped blank", "PASSWORD=correct\\ horse ./run", "PASSWORD=[redacted] ./run", "horse"},
      {"a continued value", "export DB_PASSWORD=straw\\\nberryfields && make", "export DB_PASSWORD=[redacted] && make",
       "berryfields"},
      {"a dotted value among assignments", "DB_USER=ann DB_PASSWORD=my.pass.word ./migrate --dry-run",
       "DB_USER=ann DB_PASSWORD=[redacted] ./migrate --dry-run", "pass.word"},
      {"an assignment after &&", "cd app && API_TOKEN=Xk9mQ2vL7pAbCdEf npm test", "cd app && API_TOKEN=[redacted] npm test",
       "Xk9mQ2vL7p"},
      {"a value with \"=\" and \",\" in it", "PASSWORD=a,b=c;d make", "PASSWORD=[redacted];d make", "a,b=c"},
      {"a value ended by \";\"", "PASSWORD=sunshineday; make test", "PASSWORD=[redacted]; make test", "sunshineday"},
      {"an assignment inside a substitution", "KEY=$(DB_PASSWORD=hunter22 ./fetch-key) make",
       "KEY=$(DB_PASSWORD=[redacted] ./fetch-key) make", "hunter22"},
      {"a password option in the same line", "DEBUG=1 mysql -u root -pS3cretPass app", "DEBUG=1 mysql -u root -p[redacted] app",
       "S3cretPass"},
  };
  return secrets;
}

// The rows of the syntax table a shell's line reads otherwise, and what that reading leaves: an
// environment file's or an INI file's words after the first are a command and its arguments there.
inline std::string shell_reading_of(const std::string& in) {
  static const std::vector<std::pair<std::string, std::string>> otherwise{
      {"PASSWORD=correct horse battery staple", "PASSWORD=[redacted] horse battery staple"},
      {"[db]\npassword = correct horse battery staple", "[db]\npassword = [redacted] horse battery staple"},
      {"[api]\napi_key = lemon squeezy pie\nretries = 3", "[api]\napi_key = [redacted] squeezy pie\nretries = 3"},
  };
  for (const auto& [text, shell] : otherwise)
    if (text == in) return shell;
  return {};
}

inline const std::vector<std::string>& shell_command_look_alikes() {
  static const std::vector<std::string> texts{
      "DB_PASSWORD=$DB_PASSWORD make test",
      "PASSWORD=\"$(pass show db)\" make test",
      "TOKEN=$(cat token.txt) ./deploy prod",
      "API_KEY=${API_KEY:-none} npm run build",
      "KEY_FILE=/etc/app/key.pem make install",
      "grep -rn password src | head",
      "make test PASSWORD_RULES=strict",
      "curl -o f 'https://files.example.test/f?sp=r&sig=$SIG'",
  };
  return texts;
}

}  // namespace velmoria::testing
