#include "core/text/redact/rule_table.h"

#include <algorithm>
#include <iterator>

namespace velmoria::text::redaction {

namespace {

// Unicode White_Space, for use inside a character class: RE2's \s is ASCII only.
#define WS R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define S "[" WS "]"
// A name that may be a secret's: letters, digits, _ . - ending in one of the secret words, read
// whole by strength_of (names.h), which also tells "compass" from "DB_PASS" (and the documented
// secrets' secret_key_base and unseal_keys_b64 from any other name ending in "_base" or "_b64").
#define NAME R"([A-Za-z0-9_.-]*(?:key|token|secret|password|passwd|passphrase|pass|pwd|auth|credential|sig|signature|pat)s?(?:_base|_b64|_hex)?)"
#define NAME_NEEDLES "key", "token", "secret", "pass", "pwd", "auth", "credential", "sig", "pat"
// What may stand before a token: the start, a non-alphanumeric character, or a percent-encoded byte.
#define LEAD R"((^|[^A-Za-z0-9]|%[0-9A-Fa-f]{2}))"
// A program option's value: quoted whole, or to a blank or a quote.
#define PROGRAM_VALUE R"(('[^'\r\n]*'|"[^"\r\n]*"|[^)" WS R"("'-][^)" WS R"("']*))"
// htpasswd's options, one of them holding a letter, and a word that is no option.
#define HTPASSWD_FLAGS R"((?:[ \t]+-[A-Za-z]+))"
#define HTPASSWD_FLAG_WITH(letter) R"([ \t]+-[A-Za-z]*)" letter R"([A-Za-z]*)"
#define HTPASSWD_WORD R"([ \t]+[^-)" WS R"(][^)" WS R"(]*)"
// The schemes a credential header's value opens with.
#define SCHEMES                                                                                            \
  "basic|bearer|token|negotiate|ntlm|hoba|mutual|vapid|scram-sha-1|scram-sha-256|dpop|apikey|api-key|key|" \
  "bot|oauth|jwt|sharedkey|hawk|mac"

constexpr RuleText kRules[] = {
    // Armoured private keys, each one block from its BEGIN to its END (or to the end of the text):
    // PEM's and OpenPGP's five dashes, RFC 4716's four and a blank.
    {R"((?s)-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----.*?(?:-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----|$))"
     R"(|---- BEGIN [A-Z0-9 ]*PRIVATE KEY ----.*?(?:---- END [A-Z0-9 ]*PRIVATE KEY ----|$))",
     Judge::secret_group, {0, 0}, false, {"-----BEGIN ", "---- BEGIN "}},
    // A PuTTY key file's private lines: the base64 lines its count announces, up to the MAC line.
    {R"(Private-Lines:[ \t]*[0-9]+[ \t]*\r?\n((?:[A-Za-z0-9+/=]+\r?\n)*[A-Za-z0-9+/=]+)(?:\r?\n|$))", Judge::secret_group,
     {1, 1}, false, {"Private-Lines:"}},
    // A credential header handed to a program (curl -H '...', --header "..."): its whole value.
    {R"((?:^|[)" WS R"((])(?:-H|--header)(?:[)" WS R"(]+|=)(["'])[ \t]*((?i:(?:proxy-)?authorization|x-api-key|)"
     R"(api-key|x-auth-token|cookie))[ \t]*:[ \t]*([^"'\r\n]*))",
     Judge::header_argument, {1, 3}, false, {"-H", "--header"}},
    // Credential headers, the name and the value each in either quote. The value ends with the
    // line or a quote: a scheme and its credential (a digest's or a signature's parameters to the
    // line's end), or one credential alone.
    {R"((?i)\b((?:proxy-)?authorization)(["']?))" S "*[:=]" S
     R"(*(["']?)((?:digest|aws4-hmac-sha256)[ \t][^\r\n]*|(?:)" SCHEMES ")[ \t]+[^" WS R"("'\\]+|[^)" WS R"("'\\]+))",
     Judge::authorization, {1, 4}, true, {"authorization"}},
    {R"((?i)\b(x-api-key|api-key)(["']?))" S "*[:=]" S "*([^" WS R"("'\\]+))", Judge::api_key_header, {1, 3}, true,
     {"api-key"}},
    {R"((?i)\b(set-cookie|cookie)(["']?))" S "*[:=]" S "*([^" WS R"(=;"'\\]+=[^\r\n"'\\]*|[^)" WS R"("'\\]+))",
     Judge::cookie, {1, 3}, true, {"cookie"}},
    // Bearer values with a digit, or at least 16 characters long.
    {"(?i)" LEAD "(bearer(?:%20|" S "*:" S "*|" S R"(+))((?:[A-Za-z0-9._~+/-]*[0-9][A-Za-z0-9._~+/-]*|[A-Za-z0-9._~+/-]{16,})=*))",
     Judge::secret_group, {3, 3}, true, {"bearer"}},
    // ... and of any letters, after the scheme's name as a header writes it.
    {LEAD R"(((?:Bearer|BEARER)(?:%20|[ \t]+))([A-Za-z0-9._~+/-]+=*))", Judge::bearer_word, {2, 3}, false,
     {"Bearer", "BEARER"}},
    // Passwords in URLs: the user part ends at the last "@" before the host, so a password may
    // hold one.
    {"(://[^/" WS ":@]*:)([^/" WS "@?#]+(?:@[^/" WS "@?#]+)*)@", Judge::url_password, {2, 2}, false, {"://"}},
    // A URL's user alone of 32 hex digits: the public key of a DSN (an error tracker's
    // {scheme}://{key}@{host}/{project}), no one's name.
    {"://([0-9a-fA-F]{32})@", Judge::url_password, {1, 1}, false, {"://"}},
    // A user's password given to curl (-u, --user) or to HTTPie (-a, --auth) after its name, to
    // its closing quote when quoted.
    {R"((?i)(?:\bcurl\b[^\r\n]*?)" S "(?:-u|--user)|(?:^|[" WS R"(;&|(])https?(?:)" S R"([^\r\n]*?)?)" S "(?:-a|--auth))(?:" S
     R"re(+|=)(?:'[^'\r\n:@/]*:([^'\r\n]+)'|"[^"\r\n:@/]*:([^"\r\n]+)"|[^)re" WS R"(:"'@/]*:([^)" WS R"("']+)))",
     Judge::curl_password, {1, 1}, true, {"curl", "http"}},
    // The password option of a program that takes one: mysql's glued to it (a blank after it
    // asks), docker login's, sshpass's and zip's after a blank. The value ends at a blank or a
    // quote, or is quoted whole.
    {R"((?:^|[)" WS R"(;&|(])(?:sudo[ \t]+)?(?:)"
     R"((?:mysql|mysqldump|mariadb|mariadb-dump|mysqladmin|mysqlimport|mysqlcheck)\b[^\r\n;&|]*?[ \t]-p)" PROGRAM_VALUE
     R"(|docker[ \t]+login\b[^\r\n;&|]*?[ \t]-p(?:[ \t]+|=))" PROGRAM_VALUE
     R"(|sshpass\b[^\r\n;&|]*?[ \t]-p[ \t]*)" PROGRAM_VALUE
     R"(|(?:un)?zip\b[^\r\n;&|]*?[ \t]-P[ \t]+)" PROGRAM_VALUE
     R"(|redis-cli\b[^\r\n;&|]*?[ \t](?:-a|--pass)[ \t]+)" PROGRAM_VALUE
     R"(|openssl\b[^\r\n;&|]*?[ \t]-pass(?:in|out)?[ \t]+pass:)" PROGRAM_VALUE
     // htpasswd takes the password as a word only with -b: after the file and the user, or after
     // the user alone where -n prints the line instead of writing a file.
     R"(|htpasswd(?:)" HTPASSWD_FLAGS "*" HTPASSWD_FLAG_WITH("b") HTPASSWD_FLAGS "*" HTPASSWD_WORD
     R"(|)" HTPASSWD_FLAGS "*(?:" HTPASSWD_FLAG_WITH("n") HTPASSWD_FLAGS "*" HTPASSWD_FLAG_WITH("b") "|"
     HTPASSWD_FLAG_WITH("b") HTPASSWD_FLAGS "*" HTPASSWD_FLAG_WITH("n") "|" HTPASSWD_FLAG_WITH("(?:n[A-Za-z]*b|b[A-Za-z]*n)")
     ")" HTPASSWD_FLAGS "*)" HTPASSWD_WORD R"([ \t]+)" PROGRAM_VALUE ")",
     Judge::program_password, {1, 7}, false, {"mysql", "mariadb", "docker", "sshpass", "zip", "redis-cli", "openssl", "htpasswd"}},
    // A password handed to a program on its standard input: echo's or printf's words piped to sudo -S,
    // to a login's --password-stdin, to gpg's --passphrase-fd 0.
    {R"((?:^|[)" WS R"(;&|(])(?:echo|printf)(?:[ \t]+-[a-zA-Z]+)*[ \t]+)" PROGRAM_VALUE
     R"([ \t]*\|[ \t]*(?:sudo\b[^\r\n|;&]*?[ \t]-S\b|[^\r\n|;&]*?(?:--password-stdin|--passphrase-fd[ \t]+0)\b))",
     Judge::program_password, {1, 1}, false, {"echo", "printf"}},
    // Token shapes their issuers publish.
    {LEAD "("
          R"(eyJ[A-Za-z0-9_-]{8,}(?:\.[A-Za-z0-9_-]*)*)"
          // A prefix no word or name begins with is a credential at any length: a provider that
          // echoes a key cut short or a short test key still hands out its start.
          R"(|sk-ant-[A-Za-z0-9_-]+)"
          R"(|sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]+)"
          R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9_]{8,})"
          R"(|gh[pousr]_[A-Za-z0-9]{4,})"
          R"(|github_pat_[A-Za-z0-9_]+)"
          R"(|(?:AKIA|ASIA)[A-Z0-9]{16}\b)"
          R"(|nvapi-[A-Za-z0-9_-]+)"
          R"(|AIza[0-9A-Za-z_-]+)"
          R"(|ya29\.[0-9A-Za-z_.-]+)"
          R"(|xox[aboprse]-[0-9A-Za-z-]+)"
          R"(|glpat-[0-9A-Za-z_-]+)"
          R"(|lin_api_[A-Za-z0-9]{20,})"
          R"(|hf_[A-Za-z0-9]{30,})"
          // The connectors' own: a documents workspace's integration tokens (both generations),
          // a CRM's private-app token, a Google OAuth client secret, a package registry's token,
          // a webhook signing secret.
          R"(|ntn_[A-Za-z0-9]{8,})"
          R"(|secret_[A-Za-z0-9]{32,})"
          R"(|pat-[a-z]{2}[0-9]-[0-9A-Fa-f]{8}-[0-9A-Fa-f-]+)"
          R"(|GOCSPX-[A-Za-z0-9_-]{8,})"
          R"(|npm_[A-Za-z0-9]{30,})"
          R"(|whsec_[A-Za-z0-9+/]{16,}=*))",
     Judge::token_shape, {2, 2}, false,
     {"eyJ", "sk-ant-", "sk-proj-", "sk-svcacct-", "sk-admin-", "sk_", "rk_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_",
      "github_pat_", "AKIA", "ASIA", "nvapi-", "AIza", "ya29.", "xox", "glpat-", "lin_api_", "hf_", "ntn_", "secret_",
      "pat-", "GOCSPX-", "npm_", "whsec_"},
     Reach::every, true},
    // More issuers' shapes, each with the prefix and the length its issuer publishes, as gitleaks'
    // default rule catalogue (config/gitleaks.toml) writes them: sendgrid-api-token,
    // pypi-upload-token, vault-service-token, vault-batch-token, shopify-access-token,
    // shopify-custom-access-token, shopify-private-app-access-token, shopify-shared-secret,
    // digitalocean-pat, digitalocean-access-token, digitalocean-refresh-token, doppler-api-token,
    // postman-api-token, pulumi-api-token, rubygems-api-token, sentry-user-token, age-secret-key,
    // gitlab-ptt and gitlab-rrt; and a Docker Hub access token as OSV-SCALIBR's dockerhubpat
    // detector writes it.
    {LEAD "("
          R"(SG\.[A-Za-z0-9=_.-]{66})"
          R"(|pypi-AgEIcHlwaS5vcmc[A-Za-z0-9_-]{50,})"
          R"(|hvs\.[A-Za-z0-9_-]{90,})"
          R"(|hvb\.[A-Za-z0-9_-]{138,})"
          R"(|shp(?:at|ca|pa|ss)_[a-fA-F0-9]{32})"
          R"(|do[por]_v1_[a-f0-9]{64})"
          R"(|dp\.pt\.[A-Za-z0-9]{43})"
          R"(|PMAK-[a-fA-F0-9]{24}-[a-fA-F0-9]{34})"
          R"(|pul-[a-f0-9]{40})"
          R"(|rubygems_[a-f0-9]{48})"
          R"(|sntryu_[a-f0-9]{64})"
          R"(|AGE-SECRET-KEY-1[QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L]{58})"
          R"(|glptt-[0-9a-f]{40})"
          R"(|GR1348941[A-Za-z0-9_-]{20})"
          R"(|dckr_pat_[A-Za-z0-9_-]{27}))",
     Judge::token_shape, {2, 2}, false,
     {"SG.", "pypi-", "hvs.", "hvb.", "shpat_", "shpca_", "shppa_", "shpss_", "dop_v1_", "doo_v1_", "dor_v1_", "dp.pt.",
      "PMAK-", "pul-", "rubygems_", "sntryu_", "AGE-SECRET-KEY-1", "glptt-", "GR1348941", "dckr_pat_"},
     Reach::every, true},
    // The issuers' newer shapes: a Slack app-level token and a Databricks token as gitleaks'
    // slack-app-token and databricks-api-token write them; Groq's, Perplexity's and xAI's keys as
    // their consoles issue them (the Nosey Parker and Kingfisher rules: gsk_ and 52, pplx- and 48,
    // xai- and 80); and the Google OAuth refresh token that `firebase login:ci` prints for CI.
    {LEAD "("
          R"(xapp-[0-9]-[A-Z0-9]+-[0-9]+-[a-z0-9]+)"
          R"(|dapi[a-f0-9]{32}(?:-[0-9])?)"
          R"(|gsk_[A-Za-z0-9]{52})"
          R"(|pplx-[A-Za-z0-9]{48})"
          R"(|xai-[A-Za-z0-9]{80})"
          R"(|1//0[A-Za-z0-9_-]{40,}))",
     Judge::token_shape, {2, 2}, false, {"xapp-", "dapi", "gsk_", "pplx-", "xai-", "1//0"}, Reach::every, true},
    // The secrets the field's tools print or read under their own words: redis.conf's requirepass
    // and masterauth, the unseal (or recovery) keys and the initial root token `vault operator
    // init` prints, the answer to `aws configure`'s secret key prompt, a NuGet.Config's
    // <add key="...Password" value="..."/>, a Dockerfile's legacy ENV NAME value, and a .netrc
    // line that gives the password before the login. An unquoted value ends before an escape, as
// inside a string that holds the line.
    {R"((?m)^[ \t]*(?:requirepass|masterauth)[ \t]+("[^"\r\n]*"|'[^'\r\n]*'|[^ \t\r\n"'\\]+))", Judge::program_password,
     {1, 1}, false, {"requirepass", "masterauth"}},
    {R"((?m)^[ \t]*(?:Unseal Key [0-9]+|Recovery Key [0-9]+|Initial Root Token)[ \t]*:[ \t]*([^ \t\r\n"'\\]+))",
     Judge::secret_group, {1, 1}, false, {"Unseal Key ", "Recovery Key ", "Initial Root Token"}},
    {R"(AWS Secret Access Key \[[^\]\r\n]*\]:[ \t]*([^ \t\r\n"'\\]+))", Judge::secret_group, {1, 1}, false,
     {"AWS Secret Access Key"}},
    {R"((?i)<add[ \t]+key=["'][A-Za-z0-9_.-]*(?:password|passwd|secret|token|apikey|api_key)["'][ \t]+value=("[^"\r\n]*"|'[^'\r\n]*'))",
     Judge::program_password, {1, 1}, true, {"<add"}},
    {R"re((?m)^[ \t]*ENV[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+("(?:[^"\\]|\\.)*"|'[^'\r\n]*'|[^ \t\r\n"'=][^\r\n]*[^ \t\r\n]|[^ \t\r\n"'=]))re",
     Judge::flag, {1, 2}, false, {"ENV"}},
    {R"((?im)^[ \t]*(?:machine[ \t]+[^ \t\r\n]+|default)[ \t]+(password)[ \t]+([^ \t\r\n"'\\]+)[ \t]+(?:login|account)[ \t])",
     Judge::flag, {1, 2}, true, {"machine", "default"}},
    // The generic secret-key prefix: in the member's data from sixteen characters, and a name of
    // words such as "sk-learn-cheatsheet" stays; in what was sent back from six ("sk-short" and a
    // locale such as "sk-SK" stay). A file's name is no key in either.
    {LEAD R"((sk-[A-Za-z0-9_-]{16,}))", Judge::generic_key_words, {2, 2}, false, {"sk-"}, Reach::kept, true},
    {LEAD R"((sk-[A-Za-z0-9_-]{6,}))", Judge::generic_key, {2, 2}, false, {"sk-"}, Reach::returned, true},
    // A chat service's incoming-webhook address: its path is the credential.
    {R"((?i)(hooks\.slack\.com/(?:services|workflows|triggers)/|discord(?:app)?\.com/api/webhooks/|)"
     R"(\.webhook\.office\.com/webhookb2/|outlook\.office(?:365)?\.com/webhook/)([A-Za-z0-9@/_.+-]+))",
     Judge::secret_group, {2, 2}, true, {"hooks.slack.com", "discord", "webhook"}},
    // A secret's name and a quoted value, also as a constructor's argument, in either quote; a
    // declaration's name may carry an array's brackets or a type (char PASSWORD[] = "...",
    // let password: &str = "...", password := "...").
    {R"((?i)\b()" NAME R"()(["']?)(?:\[[0-9]*\]|\]|[ \t]*:[ \t]*&?(?:'static[ \t]+)?[A-Za-z_][A-Za-z0-9_<>:]*\??)?)" S
     "*(?:=>|:=|[:=])" S
     R"re(*(?:[A-Za-z_][A-Za-z0-9_]*\()?(?:[bru]{1,2})?(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'))re",
     Judge::quoted, {1, 3}, true, {NAME_NEEDLES}},
    // ... a name and its value bound in another place: a list's pair of a name and a value
    // (- name: DB_PASSWORD / value: ..., {"name": "DB_PASSWORD", "value": "..."}, "key" for "name").
    {R"((?i)["']?\b(?:name|key)["']?[ \t]*:[ \t]*["']?()" NAME R"()["']?[ \t]*(?:,[ \t]*|\r?\n[ \t]*(?:-[ \t]+)?))"
     R"re(["']?value["']?[ \t]*:[ \t]*("(?:[^"\\]|\\.)*"|'[^'\r\n]*'|[^ \t\r\n,}"'][^\r\n,}]*))re",
     Judge::pair, {1, 2}, true, {"value"}},
    // ... a declaration without a sign: #define WIFI_PASSWORD "...", and a configuration's
    // statement at its line's start (password "...", set password "...").
    {R"re((?i)#[ \t]*define[ \t]+()re" NAME R"re()[ \t]+("(?:[^"\\]|\\.)*"))re", Judge::flag, {1, 2}, true, {"define"}},
    {R"re((?im)^[ \t]*(?:set[ \t]+)?()re" NAME R"re()[ \t]+("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'))re", Judge::flag, {1, 2},
     true, {NAME_NEEDLES}},
    // ... SQL's clauses: WITH PASSWORD '...', USER ann PASSWORD '...', IDENTIFIED BY '...', PASSWORD('...').
    {R"((?i)\b(?:(?:with(?:[ \t]+encrypted)?|(?:user|role)\b[^\r\n;'"]*?)[ \t]+password|identified[ \t]+by))"
     R"((?:[ \t]+password)?[ \t]+('(?:[^'\r\n]|'')*'|"[^"\r\n]*"))"
     R"(|\bpassword[ \t]*\([ \t]*('(?:[^'\r\n]|'')*'|"[^"\r\n]*")[ \t]*\))",
     Judge::program_password, {1, 2}, true, {"password", "identified"}},
    // ... a network device's configuration lines: a user's or enable's password or secret (after
    // its encryption type), a pre-shared key.
    {R"((?im)^[ \t]*(?:username[ \t]+[^ \t\r\n]+(?:[ \t]+privilege[ \t]+[0-9]+)?|enable))"
     R"([ \t]+(?:password|secret)(?:[ \t]+[0-9]{1,2})?[ \t]+([^ \t\r\n]+))"
     R"(|^[ \t]*(?:ikev[12][ \t]+(?:local|remote)-authentication[ \t]+)?pre-shared-key)"
     R"((?:[ \t]+(?:ascii-text|ascii|hex|local|remote|address[ \t]+[^ \t\r\n]+|[0-9]))*[ \t]+([^ \t\r\n]+))",
     Judge::secret_group, {1, 2}, true, {"username", "enable", "pre-shared-key"}},
    // ... a constant defined with its name quoted: define('DB_PASSWORD', '...').
    {R"((?i)\bdefine\()" S R"(*["']()" NAME R"()["'])" S "*," S
     R"re(*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'))re",
     Judge::quoted, {1, 2}, true, {"define"}},
    // ... literals in code: the fallback given where a variable is read (os.environ.get("SECRET_KEY",
    // "..."), os.getenv, Ruby's ENV.fetch, Laravel's env()), a user and a password handed to an
    // HTTP client together (requests' auth=("ann", "..."), HTTPBasicAuth("ann", "...")), and a
    // credential header a server's configuration sets (nginx's proxy_set_header Authorization
    // "Basic ...", Apache's RequestHeader set Authorization "...").
    {R"((?i)\b(?:environ\.get|environ\.setdefault|getenv|env\.fetch|env)\()" S R"(*["']()" NAME R"()["'])" S "*," S
     R"re(*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'))re",
     Judge::quoted, {1, 2}, true, {"env"}},
    {R"re((?i)(?:\bauth[ \t]*=[ \t]*[(\[]|\b(?:HTTPBasicAuth|HTTPDigestAuth|HTTPProxyAuth|BasicAuth)\()[ \t]*)re"
     R"re((?:"[^"\r\n]*"|'[^'\r\n]*')[ \t]*,[ \t]*("(?:[^"\\\r\n]|\\.)*"|'(?:[^'\\\r\n]|\\.)*'))re",
     Judge::program_password, {1, 1}, true, {"auth"}},
    {R"((?i)\b(?:(?:proxy|grpc|uwsgi)_set_header|requestheader[ \t]+(?:set|append|add))[ \t]+["']?)"
     R"(((?:proxy-)?authorization|x-api-key|api-key|x-auth-token)["']?[ \t]+["']?([^"';\r\n]+))",
     Judge::authorization, {1, 2}, true, {"_set_header", "requestheader"}},
    // ... an XML element around the value.
    {"(?i)<(" NAME R"()(?:[ \t][^<>]*)?>([^<>\r\n]*)</([A-Za-z0-9_.-]+)>)", Judge::element, {1, 2}, true,
     {NAME_NEEDLES}},
    // ... a netrc entry's password.
    {R"((?i)\b(?:machine[ \t]+[^)" WS R"(]+|default)(?:)" S "+(?:login|account)" S "+[^" WS "]+)+" S
     "+(password)" S "+([^" WS R"("']+))", Judge::flag, {1, 2}, true, {"machine", "default"}},
    // ... a program's setting given its value: aws configure set, npm config set.
    {R"((?i)\bconfig(?:ure)?[ \t]+set[ \t]+[^)" WS R"(]*?()" NAME R"()[ \t]+("(?:[^"\\]|\\.)*"|'[^']*'|[^)" WS
     R"("'][^)" WS R"("']*))", Judge::flag, {1, 2}, true, {"config"}},
    // ... a list of quoted values.
    {R"((?i)\b()" NAME R"()(["']?))" S "*[:=]" S R"(*\[([^\[\]]*)\])", Judge::array, {1, 3}, true, {NAME_NEEDLES}},
    // ... a value inside a string, where quotes arrive escaped.
    {"(?i)(" NAME R"()\\")" S "*:" S R"(*\\"((?:[^"\\]|\\[^"])*)\\")", Judge::escaped, {1, 2}, true, {NAME_NEEDLES}},
    // ... "=" and a plain value: query strings, environment lines, a program's options, code.
    {R"((?i)\b()" NAME ")(" S "*=>?" S R"(*)(["']?)([^)" WS R"(&;,"'<>)=]+=*))", Judge::plain, {1, 4}, true,
     {NAME_NEEDLES}},
    // ... a program's option and its value after a blank.
    {"(?i)(?:^|" S ")--(" NAME R"()[ \t]+("(?:[^"\\]|\\.)*"|'[^']*'|[^-)" WS R"("'][^)" WS R"("']*))", Judge::flag,
     {1, 2}, true, {NAME_NEEDLES}},
    // ... a YAML block scalar (password: |, after a tag such as !vault too): the lines indented
    // under the name.
    {R"((?i)\b()" NAME R"()(["']?)[ \t]*:[ \t]*(?:![^ \t\r\n]*[ \t]+)?([|>][-+0-9]*)[ \t]*(?:#[^\r\n]*)?\r?\n)", Judge::block,
     {1, 3}, true, {NAME_NEEDLES}},
    // ... ":" and an unquoted value (a configuration file's line, a message's words).
    {R"((?i)\b()" NAME R"()(["']?))" S "*:" S R"(*([^)" WS R"("',;)}\]>]+))", Judge::colon, {1, 3}, true,
     {NAME_NEEDLES}},
};

#undef WS
#undef S
#undef NAME
#undef NAME_NEEDLES
#undef LEAD
#undef SCHEMES
#undef PROGRAM_VALUE
#undef HTPASSWD_FLAGS
#undef HTPASSWD_FLAG_WITH
#undef HTPASSWD_WORD

// A rule with no needle would never run, and a case-insensitive needle with a capital could never
// be found in the folded line: either would let a secret through without a word.
constexpr bool needles_can_match(const RuleText& rule) {
  if (rule.needles[0].empty()) return false;
  for (std::size_t n = 0; n < rule.needles.size(); ++n)
    for (std::size_t i = 0; i < rule.needles[n].size(); ++i)
      if (rule.case_insensitive && rule.needles[n][i] >= 'A' && rule.needles[n][i] <= 'Z') return false;
  return true;
}
static_assert(std::ranges::all_of(kRules, needles_can_match), "every redaction rule needs a needle it can find");

}  // namespace

std::span<const RuleText> rule_texts() { return kRules; }

}  // namespace velmoria::text::redaction

namespace velmoria::text {

const RE2* Redactor::Rules::Rule::compiled() const {
  std::call_once(once, [this] {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(64 << 20);
    auto made = std::make_unique<RE2>(text->pattern, options);
    if (made->ok()) re = std::move(made);
  });
  return re.get();
}

Redactor::Rules::Rules() : rules(redaction::rule_texts().size()) {
  const auto texts = redaction::rule_texts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rules[i].text = &texts[i];
    for (std::string_view needle : texts[i].needles) {
      if (needle.empty()) continue;
      rules[i].needles.push_back({needle, redaction::ByteSet::of(needle)});
      if (texts[i].across_breaks) across_breaks_needles.push_back(needle);
    }
  }
}

}  // namespace velmoria::text
