// The seal of the log's head: an HMAC of its row count and newest hash under a key kept in the
// keyring, away from the log's folder. Rows removed from the end of the log leave the chain intact,
// and whoever can edit the database and the head file beside it can move both heads back to the new
// last row; only the keyring's key can seal the head they moved.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "audit/audit_store.h"
#include "core/error.h"

namespace velmoria::audit {

// Why the key cannot be read. `no_keyring`: this system has no keyring at all, so no key can have
// been kept (unless the log itself shows a seal); otherwise the keyring is there but refuses (locked).
struct HeadKeyError {
  std::string message;
  bool no_keyring = false;
};

// Where the key is kept: the keyring, through the sign-in services (the audit store does not know
// the keyring itself). `read` answers none when no key was ever made.
struct HeadKeyring {
  std::function<Expected<std::optional<std::string>, HeadKeyError>()> read;
  std::function<Expected<void, std::string>(std::string_view key)> write;
};

// Installs (or, with none, removes) the keyring the head's key is kept in, and forgets the key the
// writer had read.
void install_head_keyring(std::optional<HeadKeyring> keyring);

// The key as verification reads it, each time from the keyring: none when no key was ever made or
// no keyring is installed (a log written before its head was sealed); an error sentence when the
// keyring cannot be read.
Expected<std::optional<std::string>, HeadKeyError> read_head_key();

// The key as the writer uses it: read once per process and kept, made and stored when the keyring
// has none (`made_now`: so no log before this one can have been sealed with it). None when the
// keyring cannot give one now; asked again after a pause, not on every row.
struct WriterKey {
  std::string key;
  bool made_now = false;
};
std::optional<WriterKey> writer_head_key();

// The seal of `head` under `key`, as 64 lower-case hexadecimal digits.
std::string head_seal(std::string_view key, const AuditAnchor& head);

}  // namespace velmoria::audit
