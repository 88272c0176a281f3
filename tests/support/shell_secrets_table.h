// Commands an agent runs and what it sees of them, read as the shell reads a command line: a quoted
// word is one value, a here-document's body is the file it writes, a substitution's replacement and
// what printf and echo write are text like any other; literals in code (a variable's fallback, an
// HTTP client's user and password, a server's credential header); beside them, of the same weight,
// the same commands and ordinary program output that hold no secret and stay whole: references,
// patterns, a compiler's file:line:col, CI cache keys, byte counts, help texts, public keys, key ids,
// ARNs, package versions, lists of secrets' names. Every reader of such text runs both tables: the
// redactor's shell, plain and returned readings, an agent's row in audit.db and app.log.
#pragma once

#include <string>
#include <vector>

namespace velmoria::testing {

struct ReadSecret {
  const char* kind;   // one stored row per kind is enough; the tables' readings run every row
  const char* what;
  std::string in;
  std::string out;    // the text with only the secret masked, in every reading
  std::string secret; // what may not stay anywhere of it
};

inline const std::vector<ReadSecret>& shell_read_secrets() {
  static const std::vector<ReadSecret> secrets{
      // A quoted word is one value: a passphrase after a sure name inside it goes whole.
      {"quoted word", "a container's env in double quotes",
       "docker run -e \"POSTGRES_PASSWORD=correct horse battery staple\" postgres:16",
       "docker run -e \"POSTGRES_PASSWORD=[redacted]\" postgres:16", "staple"},
      {"quoted word", "an env line echoed in single quotes", "echo 'DB_PASSWORD=correct horse battery staple' >> .env",
       "echo 'DB_PASSWORD=[redacted]' >> .env", "staple"},
      {"quoted word", "an ANSI-C quoted word with a line break",
       "echo $'DB_PASSWORD=correct horse battery\\nDEBUG=1' >> .env", "echo $'DB_PASSWORD=[redacted]\\nDEBUG=1' >> .env",
       "battery"},
      {"quoted word", "an env line echoed without quotes", "echo API_SECRET=correct horse battery staple >> .env",
       "echo API_SECRET=[redacted] >> .env", "staple"},
      // A here-document's body is the file it writes: an environment file, YAML, JSON, SQL.
      {"here-document", "an environment file",
       "cat >> .env <<'EOF'\nDB_PASSWORD=correct horse battery staple\nDEBUG=true\nEOF\nchmod 600 .env",
       "cat >> .env <<'EOF'\nDB_PASSWORD=[redacted]\nDEBUG=true\nEOF\nchmod 600 .env", "staple"},
      {"here-document", "YAML, its tabs stripped", "cat <<-EOF > config.yml\n\tdb:\n\t  password: correct horse battery\n\tEOF",
       "cat <<-EOF > config.yml\n\tdb:\n\t  password: [redacted]\n\tEOF", "battery"},
      {"here-document", "JSON", "cat > creds.json << \"JSON\"\n{\"client_secret\": \"Zq9vX2mK7pL4\"}\nJSON",
       "cat > creds.json << \"JSON\"\n{\"client_secret\": \"[redacted]\"}\nJSON", "Zq9vX2mK7pL4"},
      {"here-document", "SQL", "psql -U postgres <<SQL\nALTER USER app WITH PASSWORD 'correct horse';\nSQL",
       "psql -U postgres <<SQL\nALTER USER app WITH PASSWORD '[redacted]';\nSQL", "horse"},
      {"here-document", "two bodies on one line",
       "cat > a.env <<A; cat > b.env <<B\nAPI_TOKEN=Xk9mQ2vL7pAbCdEf\nA\nDB_PASSWORD=lemon squeezy pie\nB",
       "cat > a.env <<A; cat > b.env <<B\nAPI_TOKEN=[redacted]\nA\nDB_PASSWORD=[redacted]\nB", "squeezy"},
      // A substitution's replacement is text like any other; its pattern stays.
      {"substitution", "sed's replacement", "sed -i 's/^DB_PASSWORD=.*/DB_PASSWORD=hunter22/' .env",
       "sed -i 's/^DB_PASSWORD=.*/DB_PASSWORD=[redacted]/' .env", "hunter22"},
      {"substitution", "another delimiter in double quotes", "sed -i \"s|^API_TOKEN=.*|API_TOKEN=Xk9mQ2vL7pAbCdEf|\" .env",
       "sed -i \"s|^API_TOKEN=.*|API_TOKEN=[redacted]|\" .env", "Xk9mQ2vL7pAbCdEf"},
      {"substitution", "perl's replacement", "perl -pi -e 's/^SECRET_KEY=.*/SECRET_KEY=hunter22/g' .env",
       "perl -pi -e 's/^SECRET_KEY=.*/SECRET_KEY=[redacted]/g' .env", "hunter22"},
      {"substitution", "a YAML line's replacement", "sed -i 's/password: .*/password: hunter22/' config.yml",
       "sed -i 's/password: .*/password: [redacted]/' config.yml", "hunter22"},
      // A format's conversion is bound to its argument.
      {"printf", "one conversion", "printf 'DB_PASSWORD=%s\\n' hunter22 >> .env",
       "printf 'DB_PASSWORD=%s\\n' [redacted] >> .env", "hunter22"},
      {"printf", "the second conversion, its argument quoted",
       "printf 'DB_USER=%s\\nDB_PASSWORD=%s\\n' ann 'correct horse' > .env",
       "printf 'DB_USER=%s\\nDB_PASSWORD=%s\\n' ann '[redacted]' > .env", "horse"},
      {"printf", "the format again for more arguments", "printf 'API_TOKEN=%s\\n' Xk9mQ2vL7pAbCdEf Zq9vX2mK7pL4nR8t",
       "printf 'API_TOKEN=%s\\n' [redacted] [redacted]", "Zq9vX2mK7pL4nR8t"},
      // Literals in code.
      {"code fallback", "a settings file's fallback", "SECRET_KEY = os.environ.get(\"DJANGO_SECRET_KEY\", \"django-insecure-9x!k2m@q7z\")",
       "SECRET_KEY = os.environ.get(\"DJANGO_SECRET_KEY\", \"[redacted]\")", "9x!k2m@q7z"},
      {"code fallback", "getenv's", "SECRET_KEY = os.getenv('SECRET_KEY', 'dev-secret-change-me')",
       "SECRET_KEY = os.getenv('SECRET_KEY', '[redacted]')", "change-me"},
      {"code fallback", "ENV.fetch's", "ENV.fetch('SMTP_PASSWORD', 'lemon squeezy')",
       "ENV.fetch('SMTP_PASSWORD', '[redacted]')", "squeezy"},
      {"code literal", "Flask's bytes", "app.secret_key = b'_5#y2L\"F4Q8z\\n\\xec]/'", "app.secret_key = b'[redacted]'",
       "F4Q8z"},
      {"code literal", "Flask's config", "app.config['SECRET_KEY'] = 'lemon squeezy'", "app.config['SECRET_KEY'] = '[redacted]'",
       "squeezy"},
      {"client auth", "requests' auth tuple", "r = requests.get(url, auth=(\"ann\", \"hunter22\"))",
       "r = requests.get(url, auth=(\"ann\", \"[redacted]\"))", "hunter22"},
      {"client auth", "HTTPBasicAuth", "s.auth = HTTPBasicAuth('ann', 'lemon squeezy')",
       "s.auth = HTTPBasicAuth('ann', '[redacted]')", "squeezy"},
      {"server header", "nginx's header", "    proxy_set_header Authorization \"Basic YW5uOmh1bnRlcjIy\";",
       "    proxy_set_header Authorization \"[redacted]\";", "YW5uOmh1bnRlcjIy"},
      {"server header", "Apache's header", "RequestHeader set X-Api-Key \"Zq9vX2mK7pL4nR8t\"",
       "RequestHeader set X-Api-Key \"[redacted]\"", "Zq9vX2mK7pL4nR8t"},
      // What was damaged: the whole value goes, and only it.
      {"closing sign", "a configuration line's closing sign", "password: Hunter2!", "password: [redacted]", "Hunter2!"},
      {"closing sign", "a question mark", "db:\n  password: Why-Not?\n  user: ann", "db:\n  password: [redacted]\n  user: ann",
       "Not?"},
      {"env dump", "the line after a key id", "$ env | grep AWS\nAWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\nAWS_DEFAULT_REGION=eu-west-1",
       "$ env | grep AWS\nAWS_ACCESS_KEY_ID=[redacted]\nAWS_DEFAULT_REGION=eu-west-1", "IOSFODNN7"},
      {"yaml list", "a list of passwords", "db:\n  passwords:\n    - Hunter2x9\n    - lemon-squeezy",
       "db:\n  passwords:\n    - [redacted]\n    - [redacted]", "lemon-squeezy"},
      {"yaml list", "a list after a blank at its colon's end", "db:\n  passwords: \n\n    - Hunter2x9",
       "db:\n  passwords: \n\n    - [redacted]", "Hunter2x9"},
      {"yaml list", "a random value where a list names secrets", "secrets:\n  - Xk9mQ2vL7pAbCdEf",
       "secrets:\n  - [redacted]", "Xk9mQ2vL7pAbCdEf"},
      {"public key", "a key pair's private half beside its public one",
       "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n[Peer]\nPublicKey = HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=",
       "[Interface]\nPrivateKey = [redacted]\n[Peer]\nPublicKey = HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=",
       "lXXJte14tji3zlMNq"},
      {"version", "a password that reads as a version", "{\"db_password\": \"7.3.1\"}", "{\"db_password\": \"[redacted]\"}",
       "7.3.1"},
  };
  return secrets;
}

// The same commands and ordinary program output with no secret in them: each stays whole in every
// reading.
inline const std::vector<std::string>& shell_read_look_alikes() {
  static const std::vector<std::string> texts{
      // The shell's forms with references and plain settings.
      "docker run -e \"POSTGRES_PASSWORD=$PG_PASSWORD\" postgres:16",
      "echo 'DB_HOST=db.internal DB_PORT=5432' >> .env",
      "cat >> .env <<'EOF'\nDB_PASSWORD=${DB_PASSWORD}\nDEBUG=true\nEOF",
      "bash <<'EOF'\nDB_PASSWORD=$PW make test\nEOF",
      "sed -i 's/^DB_PASSWORD=.*/DB_PASSWORD=${NEW_PASSWORD}/' .env",
      "sed -n 's/^password: //p' config.yml",
      "perl -pe 's/token=\\w+/token=REDACTED/g' access.log",
      "printf 'DB_PASSWORD=%s\\n' \"$DB_PASSWORD\" >> .env",
      "printf '%-10s %s\\n' build finished",
      "sh -c 'cd /srv/app && ./migrate --dry-run'",
      "echo \"password reset mail sent\" | tee -a notes.txt",
      // Code that reads a value elsewhere.
      "SECRET_KEY = os.environ.get(\"DJANGO_SECRET_KEY\")",
      "SECRET_KEY = os.getenv('SECRET_KEY', '')",
      "r = requests.get(url, auth=(user, password))",
      "app.secret_key = os.urandom(24)",
      "    proxy_set_header Authorization $http_authorization;",
      // Program output that says what it is.
      "In function 'check_password':\nsrc/auth.c:12:5: error: 'secret' undeclared (first use in this function)",
      "Cache restored from key: Linux-node-5f2a7e9c1b3d4e6f8a0b2c4d6e8f0a1b2c3d4e5f",
      "Cache saved with key: node-cache-Linux-x64-npm-8f3c2b1a9d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a",
      "Name:         db-creds\nType:  Opaque\n\nData\n====\npassword:  12 bytes\nusername:  5 bytes",
      "Flags:\n  -p, --password string     Password\n  -u, --username string     Username",
      "  --api-key=API_KEY     your API key",
      "interface: wg0\n  public key: xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n  private key: (hidden)\n  listening port: 51820",
      "[Peer]\nPublicKey = HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=",
      "user.signingkey=3AA5C34371567BD2",
      "[user]\n\tsigningkey = 3AA5C34371567BD2",
      "arn:aws:secretsmanager:eu-west-1:123456789012:secret:prod/db-password-AbCdEf",
      "\"@octokit/auth-token\": \"^4.0.0\",\n\"auth-token\": \"4.0.0\",",
      "services:\n  db:\n    secrets:\n      - db_password\n      - api_key",
      "spec:\n  imagePullSecrets:\n    - name: regcred",
      "secrets:\n  db_password:\n    file: ./secrets/db_password.txt",
  };
  return texts;
}

}  // namespace velmoria::testing
