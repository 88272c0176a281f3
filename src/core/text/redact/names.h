// How surely a name says that its value is a secret: password, client_secret and api_key always
// do; DB_PASS and GITHUB_PAT do; sort_key and page_token may hold one; compass, bypass, compat,
// monkey and hotkey are no such names at all.
#pragma once

#include <string_view>

namespace velmoria::text::redaction {

enum class Strength {
  none,      // not a secret's name
  weak,      // a key or token of something (sort_key, page_token, max_tokens, hotkey): only a
             // value that reads as random is taken
  strong,    // a credential's name (api_key, access_token, client_secret, X-Amz-Signature, auth)
  password,  // a password's (DB_PASS, DB_PASS_2)
  sure,      // a name nobody gives to anything but a secret (password, PGPASSWORD, MYSQL_PWD, secret,
             // client_secret, api_key, access_token, credentials): any literal after it is one
};

// The name as written before a separator. In a URL's query a bare "key" or "token" is a
// credential's name; in code it is as often a dictionary's or a list item's.
Strength strength_of(std::string_view name, bool in_query);

// Whether a bare identifier given as the value names a variable holding the secret: the name
// itself again, or a name built on the same last word (password=db_password, token=authToken).
bool names_the_same_secret(std::string_view name, std::string_view value);

// Whether the name is written as an environment variable is: capitals, digits and underscores.
bool is_environment_style(std::string_view name);

}  // namespace velmoria::text::redaction
