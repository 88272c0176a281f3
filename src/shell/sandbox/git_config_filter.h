// What the agent jail shows of git settings: their own text read as git reads it and written
// again with only what git documents and nothing that holds a secret, so a command's git keeps the
// member's name, aliases and habits but never a token or password. Left out:
// - the `credential` section (helpers, and the user names and tokens some keep in it), and
//   `include` / `includeIf` (the files they name are not checked, and are not shown anyway);
// - every key the installed git does not document (installed_git_keys.h), so also the tokens
//   other programs keep in sections of their own or beside git's keys (`user.token`);
// - the keys git documents as secrets: `http.extraHeader` (an Authorization header),
//   `sendemail.smtpPass`, `imap.pass`, `gitcvs.dbPass`, under any subsection;
// - any entry whose subsection or value holds a URL with a password, or an http(s) or ftp(s) URL
//   with a user name at all (git sends that name as the credential: a token often sits there),
//   and a proxy naming a user, written with a scheme or without (git_url_secret.h);
// - a value the project's redactor would mask (a token in an alias, `sshpass -p` in a command);
// - what cannot be read as git reads it (a bad header, an open quote, a NUL), to its line's end,
//   and everything after it up to the next header git reads.
#pragma once

#include <string>
#include <string_view>

#include "shell/sandbox/git_config_keys.h"
#include "shell/sandbox/git_url_secret.h"

namespace velmoria::shell {

// The member's `config` (a git config file's text) as the kept entries, one section header per
// change of section, each value quoted and escaped as git writes it. Keys judged by `keys`, or by
// what the installed git documents.
std::string filtered_git_config(std::string_view config, const GitConfigKeys& keys);
std::string filtered_git_config(std::string_view config);

// A repository's own `config` filtered the same way, except that a URL's credential (a clone's
// token in `remote.origin.url`, a proxy's user) is taken out of the value and the rest kept, so
// the remote still answers to the member's credential helper outside.
std::string filtered_repository_config(std::string_view config, const GitConfigKeys& keys);
std::string filtered_repository_config(std::string_view config);

}  // namespace velmoria::shell
