#include "core/text/redact/names.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmoria::text::redaction {

namespace {

// The words of a name, lower-cased: split at "_", "-", "." and where a small letter meets a
// capital ("apiKey", "dbPass"). The letters beyond ASCII that the rules' matching folds onto an
// ASCII one (KELVIN SIGN, LONG S, the Turkic I) count as that letter.
std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words(1);
  bool lower_before = false;
  for (std::size_t i = 0; i < name.size();) {
    char c = name[i];
    std::size_t step = 1;
    const std::string_view rest = name.substr(i);
    if (rest.starts_with("\u212A")) {
      c = 'K';
      step = 3;
    } else if (rest.starts_with("\u017F") || rest.starts_with("\u0130") || rest.starts_with("\u0131")) {
      c = rest.starts_with("\u017F") ? 's' : rest.starts_with("\u0130") ? 'I' : 'i';
      step = 2;
    }
    i += step;
    if (c == '_' || c == '-' || c == '.') {
      if (!words.back().empty()) words.emplace_back();
      lower_before = false;
      continue;
    }
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && lower_before && !words.back().empty()) words.emplace_back();
    lower_before = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    words.back() += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The word glued before a suffix ("api" in "apikey"), or nothing when the word is not that suffix
// with something glued before it.
std::string_view glued_before(std::string_view word, std::string_view suffix) {
  if (word.size() <= suffix.size() || !word.ends_with(suffix)) return {};
  return word.substr(0, word.size() - suffix.size());
}

// Words before "key" or "token" that make it a credential's name.
bool is_credential_qualifier(std::string_view word) {
  return one_of(word, {"api",     "access",  "auth",     "secret",   "private",  "client",  "refresh", "id",
                       "session", "bearer",  "signing",  "master",   "encryption", "app",   "service", "account",
                       "personal", "webhook", "bot",     "oauth",    "deploy",   "license", "admin",   "security",
                       "sas",     "jwt",     "csrf",     "xsrf",     "hmac",     "ssh",     "gpg",     "pgp",
                       "write",   "upload",  "install",  "consumer", "shared",   "subscription", "user", "storage",
                       "integration", "management", "sign", "identity"});
}

}  // namespace

bool names_the_same_secret(std::string_view name, std::string_view value) {
  const std::vector<std::string> name_words = words_of(name);
  const std::vector<std::string> value_words = words_of(value);
  if (name_words.empty() || value_words.empty()) return false;
  if (name_words == value_words) return true;
  return value_words.size() > 1 && std::find(value_words.begin(), value_words.end(), name_words.back()) != value_words.end();
}

bool is_environment_style(std::string_view name) {
  bool letter = false;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') return false;
    letter = letter || (c >= 'A' && c <= 'Z');
  }
  return letter;
}

Strength strength_of(std::string_view name, bool in_query) {
  const std::vector<std::string> words = words_of(name);
  if (words.empty()) return Strength::none;
  const std::string& last = words.back();
  const bool alone = words.size() == 1;
  // Names the tools that read them document as a secret's whatever their last word: Rails'
  // secret_key_base, redis.conf's requirepass and masterauth, the unseal and recovery keys that
  // `vault operator init -format=json` prints (unseal_keys_b64, recovery_keys_hex).
  if ((words.size() == 3 && words[0] == "secret" && words[1] == "key" && last == "base") ||
      (alone && (last == "requirepass" || last == "masterauth")) ||
      (words.size() == 3 && (words[0] == "unseal" || words[0] == "recovery") && (words[1] == "keys" || words[1] == "key") &&
       (last == "b64" || last == "hex")))
    return Strength::sure;

  // A password's: the word itself, or glued to what it is for (PGPASSWORD). "pass" alone is a
  // verdict and "PWD" the working folder; "pwd" written as a key is a connection string's password.
  for (std::string_view word : {"password", "passwords", "passwd", "passphrase"})
    if (last == word || !glued_before(last, word).empty()) return Strength::sure;
  if (last == "pwd") return alone && is_environment_style(name) ? Strength::none : Strength::sure;
  if (last == "pass") return alone ? Strength::none : Strength::password;

  for (std::string_view word : {"secret", "secrets", "credential", "credentials"})
    if (last == word || !glued_before(last, word).empty()) return Strength::sure;
  if (one_of(last, {"auth", "sig", "signature", "signatures"})) return Strength::strong;
  if (last == "pat") return alone ? Strength::weak : Strength::strong;

  for (std::string_view suffix : {"key", "keys", "token", "tokens"}) {
    std::string_view qualifier;
    if (last == suffix) {
      qualifier = alone ? std::string_view() : std::string_view(words[words.size() - 2]);
    } else if (!(qualifier = glued_before(last, suffix)).empty()) {
      // "monkey", "hotkey", "whiskey": glued to a word of its own, the name is that word.
      if (!is_credential_qualifier(qualifier)) return Strength::none;
    } else {
      continue;
    }
    const bool counted = suffix == "tokens";  // max_tokens, input_tokens: a count
    const bool of_a_key = suffix == "key" || suffix == "keys";
    // api_key, secret_key, private_key, access_token, auth_token, refresh_token, and whatever
    // key or token a secret's name qualifies (aws_secret_access_key).
    if (!counted && (qualifier == "api" || qualifier == "secret" || (of_a_key && qualifier == "private") ||
                     (!of_a_key && (qualifier == "access" || qualifier == "auth" || qualifier == "refresh"))))
      return Strength::sure;
    if (!counted && std::any_of(words.begin(), words.end() - 1, [](const std::string& w) { return w == "secret"; }))
      return Strength::sure;
    if (!qualifier.empty() && is_credential_qualifier(qualifier)) return Strength::strong;
    if (counted) return Strength::weak;
    if (is_environment_style(name)) return Strength::strong;
    if (in_query && last == suffix && alone) return Strength::strong;
    return Strength::weak;
  }
  return Strength::none;
}

}  // namespace velmoria::text::redaction
