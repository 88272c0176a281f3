// What the agent jail shows of the member's git settings: their own text read as git reads it and
// written again without what git documents as holding a secret, so a command's git keeps the
// member's name, aliases and habits but never a token or password. Left out:
// - the `credential` section (helpers, and the user names and tokens some keep in it), and
//   `include` / `includeIf` (the files they name are not checked, and are not shown anyway);
// - the keys git documents as secrets: `http.extraHeader` (an Authorization header),
//   `sendemail.smtpPass`, `imap.pass`, `gitcvs.dbPass`, under any subsection;
// - any entry whose subsection or value holds a URL with a password, or an http(s) or ftp(s) URL
//   with a user name at all (git sends that name as the credential: a token often sits there);
// - sections git itself does not know (other programs' settings: their tokens among them);
// - what cannot be read as git reads it (a bad header, an open quote, a NUL), to its line's end,
//   and, for a bad header, the entries under it.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::shell {

// `config` (a git config file's text) as the kept entries, one section header per change of
// section, each value quoted and escaped as git writes it.
std::string filtered_git_config(std::string_view config);

// Whether `text` holds a URL whose authority carries a password, or a user name where the scheme
// sends it as a credential (http, https, ftp, ftps).
bool holds_secret_url(std::string_view text);

}  // namespace velmoria::shell
