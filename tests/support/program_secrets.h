// Secrets a developer's agent runs and sees, by the reading that finds them: a program's secret
// option from its own manual (glued, apart, in a list, on standard input), key material known by
// what it decodes to, a name the field's tools document as a secret's, and a random value given by
// an unknown name or option. Beside each table, the ordinary text of the same kind that must stay
// byte for byte: the same programs' other options, public key material, and real command output
// (git, package managers, CI logs, compilers, container and cloud tools). Every row is read as a
// shell's line, as the member's data and as what a program sent back.
#pragma once

#include <string>
#include <vector>

#include "core/text/base64.h"
#include "support/syntax_secrets.h"

namespace velmoria::testing {

// A table of one kind: `kind` names it in a stored row's trace.
struct SecretKind {
  const char* kind;
  std::vector<SyntaxSecret> masked;
  std::vector<std::string> kept;
};

namespace program_secrets_detail {

inline std::string b64(std::string_view bytes) { return velmoria::text::base64_encode(bytes); }

// A PEM private key and a certificate, as kubeconfig and a TLS secret carry them in base64.
inline const std::string& pem_private_key() {
  static const std::string pem =
      "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\n"
      "VTLw7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxK\n-----END RSA PRIVATE KEY-----\n";
  return pem;
}
inline const std::string& pem_certificate() {
  static const std::string pem =
      "-----BEGIN CERTIFICATE-----\nMIIBkTCB+wIJAKHBfp9Z3k/xMA0GCSqGSIb3DQEBCwUAMBExDzANBgNVBAMMBmNh\n"
      "-----END CERTIFICATE-----\n";
  return pem;
}
// DER, base64 alone: a private key opens with its version (SEQUENCE, INTEGER 0); a certificate
// with its signed part (SEQUENCE, SEQUENCE).
inline const std::string kDerPrivateKey = "MIIEowIBAAKCAQEAUvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA/TkB/yOaGglfIP";
inline const std::string kDerCertificate = "MIIDCzCCAfOgAwIBApOVZQz5OAuO2yJKaySKHpJOj9CuLhqUkqMwXxiMthCQD540";

}  // namespace program_secrets_detail

// A program's secret options, each as its manual gives it; the same programs' other options stay.
inline const SecretKind& program_option_secrets() {
  static const SecretKind kind{
      "a program's secret option",
      {
          {"podman login -p", "podman login -u ann -p Kq7mW2xZ9 quay.io", "podman login -u ann -p [redacted] quay.io",
           "Kq7mW2xZ9"},
          {"podman login --password=", "podman login --username ann --password=Kq7mW2xZ9 quay.io",
           "podman login --username ann --password=[redacted] quay.io", "Kq7mW2xZ9"},
          {"az login as a service principal", "az login --service-principal -u app-ci -p Kq7mW2xZ9 --tenant contoso",
           "az login --service-principal -u app-ci -p [redacted] --tenant contoso", "Kq7mW2xZ9"},
          {"az keyvault secret set --value", "az keyvault secret set --vault-name kv --name db --value Kq7mW2xZ9",
           "az keyvault secret set --vault-name kv --name db --value [redacted]", "Kq7mW2xZ9"},
          {"aws ssm put-parameter --value, quoted words",
           "aws ssm put-parameter --name /app/db --type SecureString --value 'correct horse staple'",
           "aws ssm put-parameter --name /app/db --type SecureString --value '[redacted]'", "horse"},
          {"aws secretsmanager --secret-string",
           R"(aws secretsmanager create-secret --name db --secret-string '{"user":"ann","pw":"Kq7mW2xZ9"}')",
           "aws secretsmanager create-secret --name db --secret-string '[redacted]'", "Kq7mW2xZ9"},
          {"aws secretsmanager --secret-string=", "aws secretsmanager put-secret-value --secret-id db --secret-string=Kq7mW2xZ9",
           "aws secretsmanager put-secret-value --secret-id db --secret-string=[redacted]", "Kq7mW2xZ9"},
          {"gh secret set --body", "gh secret set API_KEY --body Kq7mW2xZ9 --repo ann/app",
           "gh secret set API_KEY --body [redacted] --repo ann/app", "Kq7mW2xZ9"},
          {"gh secret set -b glued", "gh secret set API_KEY -bKq7mW2xZ9", "gh secret set API_KEY -b[redacted]", "Kq7mW2xZ9"},
          {"mysqladmin's new password", "mysqladmin -u root password Kq7mW2xZ9", "mysqladmin -u root password [redacted]",
           "Kq7mW2xZ9"},
          {"sqlcmd -P", "sqlcmd -S db -U sa -P 'Kq7mW2xZ9' -Q \"select 1\"", "sqlcmd -S db -U sa -P '[redacted]' -Q \"select 1\"",
           "Kq7mW2xZ9"},
          {"mongo -p", "mongo --host db -u ann -p Kq7mW2xZ9 admin", "mongo --host db -u ann -p [redacted] admin", "Kq7mW2xZ9"},
          {"mongosh --password", "mongosh mongodb://db/admin --username ann --password Kq7mW2xZ9",
           "mongosh mongodb://db/admin --username ann --password [redacted]", "Kq7mW2xZ9"},
          {"ldapsearch -w", "ldapsearch -x -D cn=admin,dc=example,dc=org -w Kq7mW2xZ9 -b dc=example,dc=org",
           "ldapsearch -x -D cn=admin,dc=example,dc=org -w [redacted] -b dc=example,dc=org", "Kq7mW2xZ9"},
          {"ssh-keygen -N, words", "ssh-keygen -t ed25519 -N 'correct horse staple' -f ~/.ssh/id_ed25519",
           "ssh-keygen -t ed25519 -N '[redacted]' -f ~/.ssh/id_ed25519", "horse"},
          {"keytool's store and key passwords",
           "keytool -importkeystore -srckeystore a.p12 -srcstorepass Kq7mW2xZ9 -deststorepass Wm2Xz9Kq7 -destkeystore a.jks",
           "keytool -importkeystore -srckeystore a.p12 -srcstorepass [redacted] -deststorepass [redacted] -destkeystore a.jks",
           "Wm2Xz9Kq7"},
          {"openssl pkcs12 -password pass:", "openssl pkcs12 -export -in a.crt -password pass:Kq7mW2xZ9 -out a.p12",
           "openssl pkcs12 -export -in a.crt -password pass:[redacted] -out a.p12", "Kq7mW2xZ9"},
          {"7z -p glued", "7z a -pKq7mW2xZ9 -mhe=on backup.7z notes", "7z a -p[redacted] -mhe=on backup.7z notes",
           "Kq7mW2xZ9"},
          {"twine -p", "twine upload -u ann -p Kq7mW2xZ9 dist/*", "twine upload -u ann -p [redacted] dist/*", "Kq7mW2xZ9"},
          {"python -m twine --password", "python3 -m twine upload --password Kq7mW2xZ9 dist/*",
           "python3 -m twine upload --password [redacted] dist/*", "Kq7mW2xZ9"},
          {"poetry http-basic", "poetry config http-basic.private ann Kq7mW2xZ9",
           "poetry config http-basic.private ann [redacted]", "Kq7mW2xZ9"},
          {"composer http-basic", "composer config --global http-basic.repo.example.org ann Kq7mW2xZ9",
           "composer config --global http-basic.repo.example.org ann [redacted]", "Kq7mW2xZ9"},
          {"redis-server --requirepass", "redis-server --port 6380 --requirepass Kq7mW2xZ9",
           "redis-server --port 6380 --requirepass [redacted]", "Kq7mW2xZ9"},
          {"ngrok config add-authtoken", "ngrok config add-authtoken 2Kq7mW2xZ9AbCdEf", "ngrok config add-authtoken [redacted]",
           "2Kq7mW2xZ9AbCdEf"},
          {"after sudo, by its path", "sudo /usr/bin/ldapwhoami -x -w Kq7mW2xZ9", "sudo /usr/bin/ldapwhoami -x -w [redacted]",
           "Kq7mW2xZ9"},
          {"a second command of the line", "cd deploy && podman login -p Kq7mW2xZ9 -u ann quay.io; make",
           "cd deploy && podman login -p [redacted] -u ann quay.io; make", "Kq7mW2xZ9"},
      },
      {
          "docker run -p 8080:80 -e MODE=dev nginx",
          "podman run -p 8080:80 --name web nginx",
          "ssh -p 2222 ann@host.example.test",
          "gh issue create --title \"Crash on start\" --body \"Steps: open the app, click Sync\"",
          "gh secret set API_KEY --body \"$API_KEY\"",
          "gh secret set API_KEY < key.txt",
          "gh secret list --repo ann/app",
          "aws ssm get-parameter --name /app/db --with-decryption",
          "aws cloudwatch put-metric-data --metric-name Latency --value 42",
          "az keyvault secret show --vault-name kv --name db",
          "az tag update --resource-id /subscriptions/x --operation merge --tags env=prod",
          "mysql -h db -P 3306 -u root -p app",
          "mysqladmin -u root -p status",
          "redis-cli -h db -p 6379 ping",
          "mongo --port 27017 admin",
          "wc -w notes.md",
          "ldapsearch -x -H ldap://db -b dc=example,dc=org -W",
          "ssh-keygen -l -f ~/.ssh/id_ed25519.pub",
          "ssh-keygen -t ed25519 -N '' -f key",
          "keytool -list -v -keystore a.jks",
          "openssl pkcs12 -export -in a.crt -password env:P12_PASS -out a.p12",
          "7z x backup.7z -o./out",
          "7z a -p backup.7z notes",
          "twine upload -r testpypi dist/*",
          "pytest -p no:cacheprovider tests/",
          "poetry config virtualenvs.in-project true",
          "composer config http-basic.repo.example.org ann $REPO_PASS",
          "redis-server /etc/redis/redis.conf --port 6380",
          "ngrok http 8080",
          "sqlcmd -S db -U sa -Q \"select 1\"",
          // Help texts name the value's type or write a placeholder.
          "  -w passwd  Use passwd as the password for simple authentication.",
          "  --value : Plain text secret value. Cannot be used with '--file' or '--encoding'.",
          "keytool -storepass <arg> -keypass <arg>",
      },
  };
  return kind;
}

// The same secret handed to a program on its standard input, and values in a list of options.
inline const SecretKind& stdin_and_list_secrets() {
  static const SecretKind kind{
      "a secret on standard input or in a list",
      {
          {"echo into gh secret set", "echo Kq7mW2xZ9 | gh secret set API_KEY", "echo [redacted] | gh secret set API_KEY",
           "Kq7mW2xZ9"},
          {"echo -n into wrangler secret put", "echo -n 'Kq7mW2xZ9' | npx wrangler secret put API_KEY",
           "echo -n '[redacted]' | npx wrangler secret put API_KEY", "Kq7mW2xZ9"},
          {"printf into docker secret create", "printf 'Kq7mW2xZ9' | docker secret create db_password -",
           "printf '[redacted]' | docker secret create db_password -", "Kq7mW2xZ9"},
          {"printf's argument into gcloud", "printf '%s' Kq7mW2xZ9 | gcloud secrets versions add db --data-file=-",
           "printf '%s' [redacted] | gcloud secrets versions add db --data-file=-", "Kq7mW2xZ9"},
          {"a here-string into gh secret set", "gh secret set API_KEY <<< 'Kq7mW2xZ9'",
           "gh secret set API_KEY <<< '[redacted]'", "Kq7mW2xZ9"},
          {"a user's password into chpasswd", "echo 'ann:Kq7mW2xZ9' | sudo chpasswd", "echo 'ann:[redacted]' | sudo chpasswd",
           "Kq7mW2xZ9"},
          {"mount -o's password", "mount -t cifs //nas/share /mnt -o username=ann,password=Kq7mW2xZ9,vers=3.0",
           "mount -t cifs //nas/share /mnt -o username=ann,password=[redacted],vers=3.0", "Kq7mW2xZ9"},
          {"helm --set's password", "helm install app ./chart --set image.tag=1.2,db.password=Kq7mW2xZ9,replicas=2",
           "helm install app ./chart --set image.tag=1.2,db.password=[redacted],replicas=2", "Kq7mW2xZ9"},
          {"an environment's dump, the value holding \"&\" and \",\"", "HOME=/home/ann\nSMTP_PASSWORD=Kq7&Wm2,Xz9\nLANG=C.UTF-8",
           "HOME=/home/ann\nSMTP_PASSWORD=[redacted]\nLANG=C.UTF-8", "Wm2,Xz9"},
      },
      {
          "echo \"$TOKEN\" | wrangler secret put API_KEY",
          "curl 'https://x.test/?page=2&sort=name,asc' && make",
          "client = connect(host, password=password, retries=3)",
          "docker secret create db_password ./db_password.txt",
          "gcloud secrets versions add db --data-file=secret.txt",
          "echo \"ann:$NEW_PW\" | chpasswd",
          "echo done | gh secret list",
          "echo hello | tee notes.txt",
          "mount -o rw,noatime,vers=3.0 /dev/sdb1 /mnt",
          "helm upgrade app ./chart --set replicas=3,image.tag=v2.1.0",
      },
  };
  return kind;
}

// Key material known by what it decodes to, whatever its name.
inline const SecretKind& key_material_secrets() {
  using namespace program_secrets_detail;
  static const SecretKind kind{
      "key material by its content",
      {
          {"kubeconfig's client-key-data",
           "users:\n- name: ann\n  user:\n    client-certificate-data: " + b64(pem_certificate()) +
               "\n    client-key-data: " + b64(pem_private_key()) + "\n",
           "users:\n- name: ann\n  user:\n    client-certificate-data: " + b64(pem_certificate()) +
               "\n    client-key-data: [redacted]\n",
           b64(pem_private_key()).substr(40, 40)},
          {"a kubeconfig in JSON", R"({"client-key-data": ")" + b64(pem_private_key()) + R"("})",
           R"({"client-key-data": "[redacted]"})", b64(pem_private_key()).substr(40, 40)},
          {"a TLS secret's key", "data:\n  tls.key: " + b64(pem_private_key()), "data:\n  tls.key: [redacted]",
           b64(pem_private_key()).substr(40, 40)},
          {"DER private key in base64", "signing: " + kDerPrivateKey, "signing: [redacted]", kDerPrivateKey.substr(20)},
          {"a private RSA JWK",
           R"({"kty":"RSA","kid":"k1","n":"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbf","e":"AQAB",)"
           R"("d":"X4cTteJY_gn4FYPsXB8rdXix5vwsg1FLN45JXXRoqGUcXSHvvLNf","p":"83i-7IvMGXoMXCskv73TKr8637Fi","q":"3dfOR9cuYq-0S-mkFLzgItgMEfFzB2q3"})",
           R"({"kty":"RSA","kid":"k1","n":"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbf","e":"AQAB",)"
           R"("d":"[redacted]","p":"[redacted]","q":"[redacted]"})",
           "X4cTteJY_gn4FYPsXB8rdXix5vwsg1FLN45JXXRo"},
          {"a symmetric JWK", R"({"kty": "oct", "kid": "hmac-1", "k": "GawgguFyGrWKav7AX4VKUg"})",
           R"({"kty": "oct", "kid": "hmac-1", "k": "[redacted]"})", "GawgguFyGrWKav7AX4VKUg"},
          {"a private EC JWK over lines",
           "{\n  \"kty\": \"EC\",\n  \"crv\": \"P-256\",\n  \"x\": \"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU\",\n"
           "  \"d\": \"870MB6gfuTJ4HtUnUvYMyJpr5eUZNP4Bk43bVdj3eAE\"\n}",
           "{\n  \"kty\": \"EC\",\n  \"crv\": \"P-256\",\n  \"x\": \"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU\",\n"
           "  \"d\": \"[redacted]\"\n}",
           "870MB6gfuTJ4HtUnUvYMyJpr5eUZNP4Bk43bVdj3eAE"},
      },
      {
          "    certificate-authority-data: " + b64(pem_certificate()),
          "    client-certificate-data: " + b64(pem_certificate()),
          "ca.crt: " + kDerCertificate,
          R"({"keys":[{"kty":"RSA","kid":"2024-01","use":"sig","alg":"RS256","n":"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbf","e":"AQAB"}]})",
          R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})",
          R"({"d": "2024-01-02", "k": "v", "p": "pages/intro.md"})",
          R"({"kty":"RSA","kid":"k2","x5t":"dGhpcyBpcyBhIHRodW1icHJpbnQ","e":"AQAB","n":"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbf"})",
      },
  };
  return kind;
}

// A sure name's value whatever it looks like, and the names the field's tools document as secrets'.
inline const SecretKind& documented_name_secrets() {
  static const std::string hex128 =
      "e4fb440034d6608697a8d41bed440e50454f31af3176813e02ea68ef786e4d3cea27d26934b484e73cf575dcad6ba2b0aee0ca923732881584d8c4fa2815d280";
  static const SecretKind kind{
      "a documented secret's name",
      {
          {"SECRET_KEY_BASE of hex digits", "SECRET_KEY_BASE=" + hex128 + " bin/rails server",
           "SECRET_KEY_BASE=[redacted] bin/rails server", hex128.substr(0, 32)},
          {"Rails' secret_key_base", "production:\n  secret_key_base: " + hex128, "production:\n  secret_key_base: [redacted]",
           hex128.substr(64, 32)},
          {"redis.conf's requirepass", "bind 127.0.0.1\nrequirepass Kq7mW2xZ9\nport 6379",
           "bind 127.0.0.1\nrequirepass [redacted]\nport 6379", "Kq7mW2xZ9"},
          {"redis.conf's masterauth", "masterauth Kq7mW2xZ9", "masterauth [redacted]", "Kq7mW2xZ9"},
          {"vault operator init's unseal keys and root token",
           "Unseal Key 1: 4jYbl2CBIv6SpkKj6Hos9iD32k5RfGkLzlosrrq/JgOm\nUnseal Key 2: B05G1DRtfYckFV5BbdBvXq0wkK5HFqB9g2jcDmNfTQiS\n\n"
           "Initial Root Token: hvs.Kq7mW2xZ9AbCdEfGhIjKlMnO\n\nVault initialized with 5 key shares and a key threshold of 3.",
           "Unseal Key 1: [redacted]\nUnseal Key 2: [redacted]\n\nInitial Root Token: [redacted]\n\n"
           "Vault initialized with 5 key shares and a key threshold of 3.",
           "B05G1DRtfYckFV5BbdBvXq0wkK5HFqB9g2jcDmNfTQiS"},
          {"vault operator init's keys as JSON",
           R"({"unseal_keys_b64": ["4jYbl2CBIv6SpkKj6Hos9iD32k5RfGkLzlosrrq/JgOm", "B05G1DRtfYckFV5BbdBvXq0wkK5HFqB9g2jcDmNfTQiS"], "unseal_threshold": 3, "root_token": "hvs.Kq7mW2xZ9AbCdEfGhIjKlMnO"})",
           R"({"unseal_keys_b64": ["[redacted]", "[redacted]"], "unseal_threshold": 3, "root_token": "[redacted]"})",
           "B05G1DRtfYckFV5BbdBvXq0wkK5HFqB9g2jcDmNfTQiS"},
          {"aws configure's prompts answered",
           "AWS Access Key ID [None]: AKIAIOSFODNN7EXAMPLE\nAWS Secret Access Key [None]: wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"
           "Default region name [None]: eu-west-1",
           "AWS Access Key ID [None]: [redacted]\nAWS Secret Access Key [None]: [redacted]\nDefault region name [None]: eu-west-1",
           "wJalrXUtnFEMI"},
          {"NuGet's cleartext password", "<add key=\"ClearTextPassword\" value=\"Kq7mW2xZ9\" />",
           "<add key=\"ClearTextPassword\" value=\"[redacted]\" />", "Kq7mW2xZ9"},
          {"NuGet's password", "<packageSourceCredentials><feed><add key=\"Username\" value=\"ann\" /><add key=\"Password\" value=\"Kq7mW2xZ9\" /></feed></packageSourceCredentials>",
           "<packageSourceCredentials><feed><add key=\"Username\" value=\"ann\" /><add key=\"Password\" value=\"[redacted]\" /></feed></packageSourceCredentials>",
           "Kq7mW2xZ9"},
          {"a Dockerfile's ENV NAME value", "FROM node:20\nENV DB_PASSWORD Kq7mW2xZ9\nRUN npm ci",
           "FROM node:20\nENV DB_PASSWORD [redacted]\nRUN npm ci", "Kq7mW2xZ9"},
          {"a .netrc line with password before login", "machine api.example.test password Kq7mW2xZ9 login ann",
           "machine api.example.test password [redacted] login ann", "Kq7mW2xZ9"},
      },
      {
          "SECRET_KEY_BASE=$(bin/rails secret) bin/rails server",
          "FROM node:20\nENV NODE_ENV production\nENV PORT 8080",
          "<add key=\"nuget.org\" value=\"https://api.nuget.org/v3/index.json\" protocolVersion=\"3\" />",
          "<add key=\"Username\" value=\"ann\" />",
          "Seal Type       shamir\nInitialized     true\nSealed          true\nTotal Shares    5\nThreshold       3\nUnseal Progress 0/3\nUnseal Nonce    n/a",
          "AWS Access Key ID [****************MPLE]: \nDefault output format [None]: json",
          "machine api.example.test login ann",
          "requirepass $REDIS_PASSWORD",
      },
  };
  return kind;
}

// A random value given by a name or an option that says nothing, and the issuers' newer shapes.
inline const SecretKind& random_value_secrets() {
  static const SecretKind kind{
      "a random value by its entropy",
      {
          {"an unknown option's value", "./deploy --relay-blob Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF --env prod",
           "./deploy --relay-blob [redacted] --env prod", "Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF"},
          {"an unknown option's value after =", "./deploy --relay-blob=Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF",
           "./deploy --relay-blob=[redacted]", "Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF"},
          {"an unknown name's assignment", "MY_APP_SALT=FEBLx1zS214owpjy7qsBeixbURkuhQAwrK5UwLGTwt4 ./run",
           "MY_APP_SALT=[redacted] ./run", "FEBLx1zS214owpjy7qsBeixbURkuhQAwrK5UwLGTwt4"},
          {"an unknown header", "X-Relay-Blob: oFzQFm2OEQ3HdAVja76RnIChtP8HKQDLM7ToThwN",
           "X-Relay-Blob: [redacted]", "oFzQFm2OEQ3HdAVja76RnIChtP8HKQDLM7ToThwN"},
          {"an unknown JSON member", R"({"relay": "oFzQFm2OEQ3HdAVja76RnIChtP8HKQDLM7ToThwN", "n": 1})",
           R"({"relay": "[redacted]", "n": 1})", "oFzQFm2OEQ3HdAVja76RnIChtP8HKQDLM7ToThwN"},
          {"hex after an unknown option", "./sign --seed 9b3f1e7a2c4d8f6b0a1e3c5d7f9b2a4c", "./sign --seed [redacted]",
           "9b3f1e7a2c4d8f6b0a1e3c5d7f9b2a4c"},
          {"a Slack app-level token", "xapp-1-A0123BCDEF-1234567890123-abcdef0123456789abcdef0123456789", "[redacted]",
           "abcdef0123456789abcdef"},
          {"a Databricks token", "host ok, dapi3a13043b026c48bbf33feff9243a8f50 set", "host ok, [redacted] set",
           "3a13043b026c48bbf33f"},
          {"a Groq key", "GROQ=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", "GROQ=[redacted]",
           "fribxUdl7dXTPyLsxPFk"},
          {"a Perplexity key", "using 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 now", "using [redacted] now",
           "sWmflzdE1F8ResqEDusT"},
          {"an xAI key",
           "client(xai-63fFKcZjR4I0b3jRtaWr4Y9OJFLJOqOAf1lLQSAJaiXnkU8Is2g8nprvDd53x83rzjZZZZGeoZDMENcK)",
           "client([redacted])", "63fFKcZjR4I0b3jRtaWr"},
          {"the Firebase CI token", "firebase deploy --token 1//0auSDmLhuVtcqcYezdZ-tDDj8hYs5suKcNd8Zra9A9sKPxZ9W3qLy7zKUVQDT",
           "firebase deploy --token [redacted]", "auSDmLhuVtcqcYezdZ"},
      },
      {
          "./deploy --env production --region eu-west-1 --replicas 3",
          "MY_APP_NAME=my-very-long-service-name-for-prod ./run",
          "X-Request-Id: 9b3f1e7a-2c4d-4f6b-8a1e-3c5d7f9b2a4c",
          R"({"sha": "9fceb02d0ae598e95dc970b74767f19372d61af8", "node_id": "C_kwDOAbCdEfGhIjKlMnOpQrStUvWxYz0123"})",
          "./run --image nginx@sha256:2c9c8ef6e8d9c5d1a4e2b0b7f4c5e3a1d9f8b7c6a5e4d3c2b1a0f9e8d7c6b5a4",
          "--trace-id 4bf92f3577b34da6a3ce929d0e0e4736 --span-id 00f067aa0ba902b7",
          "X-Relay-Note: ThisIsAnOrdinarySentenceWrittenInCamelCase",
          "xapp dapi gsk_ pplx- xai- 1//0 are prefixes",
          "CREATED_AT=20240102030405060708091011 ./run",
      },
  };
  return kind;
}

// Real command output: it holds digests, ids, versions and keys of caches, none of them secret.
inline const std::vector<std::string>& command_output_look_alikes() {
  static const std::vector<std::string> texts{
      // git
      "commit 9fceb02d0ae598e95dc970b74767f19372d61af8\nAuthor: Ann Example <ann@example.test>\n"
      "Date:   Mon Dec 14 10:00:00 2026 +0000\n\n    Fix the cache key of the build",
      "9fceb02d0ae598e95dc970b74767f19372d61af8",
      "On branch main\nYour branch is up to date with 'origin/main'.\n\nChanges not staged for commit:\n"
      "  (use \"git add <file>...\" to update what will be committed)\n\tmodified:   src/app.ts",
      "9fceb02 (HEAD -> main, origin/main) Fix the build\n3f2b8c1 Add the token refresh",
      "Updating 3f2b8c1..9fceb02\nFast-forward\n src/app.ts | 4 ++--\n 1 file changed, 2 insertions(+), 2 deletions(-)",
      "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\nparent 3f2b8c1e9a4d4e7b8c2f1a2b3c4d5e6f7a8b9c0d",
      // package managers
      "added 214 packages, and audited 215 packages in 4s\n\n38 packages are looking for funding\n"
      "found 0 vulnerabilities",
      "\"node_modules/serde\": {\n  \"version\": \"1.0.0\",\n  \"resolved\": \"https://registry.npmjs.org/serde/-/serde-1.0.0.tgz\",\n"
      "  \"integrity\": \"sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==\"\n}",
      "Successfully installed certifi-2024.2.2 requests-2.31.0 urllib3-2.1.0",
      "requests==2.31.0 \\\n    --hash=sha256:58cd2187c01e70e6e26505bca751777aa9f2ee0b7f4300988b709f44e013003f",
      "   Compiling serde v1.0.197\n    Finished release [optimized] target(s) in 12.3s",
      "[[package]]\nname = \"serde\"\nversion = \"1.0.197\"\nsource = \"registry+https://github.com/rust-lang/crates.io-index\"\n"
      "checksum = \"3fb1c873e1b9b056a4dc4c0c198b24c3ffa059243875552b2bd0933b1aee4ce2\"",
      "github.com/pkg/errors v0.9.1 h1:FEBLx1zS214owpjy7qsBeixbURkuhQAwrK5UwLGTwt4=",
      "Get:1 http://deb.debian.org/debian bookworm/main amd64 curl amd64 7.88.1-10+deb12u5 [315 kB]",
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.txt",
      // CI logs
      "Received 41943040 of 104857600 (40.0%), 39.9 MBs/sec\nCache Size: ~100 MB (104857600 B)",
      "##[group]Run actions/checkout@b4ffde65f46336ab88eb53be808477a3936bae11",
      // compilers
      "src/main.c:42:9: error: 'token' undeclared (first use in this function)",
      "error[E0425]: cannot find value `api_key` in this scope\n --> src/main.rs:12:5",
      // containers
      "Digest: sha256:2c9c8ef6e8d9c5d1a4e2b0b7f4c5e3a1d9f8b7c6a5e4d3c2b1a0f9e8d7c6b5a4\n"
      "Status: Downloaded newer image for nginx:latest",
      "nginx  latest  sha256:2c9c8ef6e8d9c5d1a4e2b0b7f4c5e3a1d9f8b7c6a5e4d3c2b1a0f9e8d7c6b5a4  a6bd71f48f68  2 weeks ago  187MB",
      "CONTAINER ID   IMAGE   COMMAND                  STATUS\n3f2b8c1e9a4d   nginx   \"/docker-entrypoint.…\"   Up 2 hours",
      // cloud command lines
      R"({"Role": {"Arn": "arn:aws:iam::123456789012:role/deploy", "RoleId": "AROA3XFRBF535PLBIFPI4", "VersionId": "3f2b8c1e-9a4d-4e7b-8c2f-1a2b3c4d5e6f"}})",
      R"({"KeyId": "arn:aws:kms:eu-west-1:123456789012:key/1234abcd-12ab-34cd-56ef-1234567890ab", "RequestId": "9b3f1e7a-2c4d-4f6b-8a1e-3c5d7f9b2a4c"})",
      "Created version [3] of the secret [db].\nname: projects/123456789012/secrets/db/versions/3",
      R"({"id": "/subscriptions/00000000-0000-0000-0000-000000000000/resourceGroups/rg", "tenantId": "72f988bf-86f1-41af-91ab-2d7cd011db47"})",
      "aws_instance.web: Creation complete after 32s [id=i-0a1b2c3d4e5f67890]",
      // kubectl
      "NAME                     READY   STATUS    RESTARTS   AGE\nweb-7d4b9c8f6d-x2k9q     1/1     Running   0          2d",
      "    Image ID:       docker.io/library/nginx@sha256:2c9c8ef6e8d9c5d1a4e2b0b7f4c5e3a1d9f8b7c6a5e4d3c2b1a0f9e8d7c6b5a4\n"
      "    Container ID:   containerd://9b3f1e7a2c4d8f6b0a1e3c5d7f9b2a4c6e8d0f1a3b5c7e9d2c4e6f8a0b1c3d5e",
      "  uid: 3f2b8c1e-9a4d-4e7b-8c2f-1a2b3c4d5e6f\n  resourceVersion: \"123456\"",
      // keys that are public by what they are
      "pub   ed25519 2024-01-01 [SC]\n      3AA5C34371567BD2B2E1CBA5F0E1E9E6A1B2C3D4\nuid   [ultimate] Ann <ann@example.test>",
      "256 SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s ann@host (ED25519)",
  };
  return texts;
}

// Every kind above, in one list.
inline std::vector<const SecretKind*> program_secret_kinds() {
  return {&program_option_secrets(), &stdin_and_list_secrets(), &key_material_secrets(), &documented_name_secrets(),
          &random_value_secrets()};
}

}  // namespace velmoria::testing
