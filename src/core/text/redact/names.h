// How surely a name says that its value is a secret: DB_PASS, GITHUB_PAT and api_key do; sort_key
// and page_token may hold one; compass, bypass and compat are no such names at all.
#pragma once

#include <string_view>

namespace velmoria::text::redaction {

enum class Strength {
  none,      // not a secret's name
  weak,      // a key or token of something (sort_key, page_token, max_tokens, hotkey): only a
             // value that reads as random is taken
  strong,    // a credential's name (api_key, access_token, client_secret, X-Amz-Signature, auth)
  password,  // a password's (DB_PASS, MYSQL_PWD, PGPASSWORD, password)
};

// The name as written before a separator. In a URL's query a bare "key" or "token" is a
// credential's name; in code it is as often a dictionary's or a list item's.
Strength strength_of(std::string_view name, bool in_query);

// Whether the name is written as an environment variable is: capitals, digits and underscores.
bool is_environment_style(std::string_view name);

}  // namespace velmoria::text::redaction
