// Credentials written into URLs in git's settings, read the way git itself reads a URL: after
// "scheme://" the authority runs to the first "/", "?" or "#", and what comes before its "@" is
// the userinfo git hands on as user name and password. A URL inside a longer text (an alias, a
// command) ends where RFC 3986 lets no authority go on (a blank, a double quote, "<>\^`{|}"); an
// apostrophe or any other character RFC 3986 allows in userinfo goes on with it.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::shell {

// Whether `text` holds a URL whose authority carries a password, or a user name where the scheme
// sends it as a credential (http, https, ftp, ftps).
bool holds_secret_url(std::string_view text);

// `text` with the userinfo (and its "@") taken out of every URL holds_secret_url judges secret;
// other URLs, an ssh URL's user among them, stay as they are.
std::string without_secret_userinfo(std::string_view text);

// Whether a proxy setting's value names a user: git reads it as
// "[protocol://][user[:password]@]host[:port]", so the scheme may be missing, and sends any user
// (with the password given or asked for) to the proxy.
bool proxy_names_user(std::string_view value);

// A proxy setting's value without its user and password.
std::string proxy_without_userinfo(std::string_view value);

}  // namespace velmoria::shell
