// The seal of the log's head: an HMAC of its row count and newest hash under a key kept in the
// keyring, away from the log's folder. Rows removed from the end of the log leave the chain intact,
// and whoever can edit the database and the head file beside it can move both heads back to the new
// last row; only the keyring's key can seal the head they moved.
#pragma once

#include <chrono>
#include <filesystem>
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

// How often at most the newest sealed head is written to the keyring (and once more at exit): a
// whole copy of the log restored from before the last such write is found; a newer one is not.
inline constexpr std::chrono::seconds kKeepHeadEvery{5};

// Where the key is kept: the keyring, through the sign-in services (the audit store does not know
// the keyring itself). `read` answers none when no key was ever made. `read_head` and `write_head`
// keep the newest sealed head of the log at a path (as its state text) beside the key; without
// them no head is kept there. The path they are given is the log's canonical one (every folder
// of it resolved: "<data>/." and a link to the folder name the same log).
struct HeadKeyring {
  std::function<Expected<std::optional<std::string>, HeadKeyError>()> read;
  std::function<Expected<void, std::string>(std::string_view key)> write;
  std::function<Expected<std::optional<std::string>, HeadKeyError>(std::string_view log)> read_head;
  std::function<Expected<void, std::string>(std::string_view log, std::string_view head)> write_head;
  std::chrono::steady_clock::duration keep_every = kKeepHeadEvery;
};

// Installs (or, with none, removes) the keyring the head's key is kept in, and forgets the key the
// writer had read.
void install_head_keyring(std::optional<HeadKeyring> keyring);

// The key as verification reads it, each time from the keyring: none when no key was ever made or
// no keyring is installed (a log written before its head was sealed); an error sentence when the
// keyring cannot be read.
Expected<std::optional<std::string>, HeadKeyError> read_head_key();

// The key as the writer uses it: read once per process and kept, made and stored when the keyring
// has none (`made_now`: no log before this one can have been sealed with it, unless `replaced` says
// a value stood there that was not a key). Called with the log's write lock held, so that two
// processes starting on a keyring without a key make one key between them: the one that stored
// it reads it back, and the other, waiting on the lock, then reads it. None when the keyring cannot
// give one now; asked again after a pause, not on every row.
struct WriterKey {
  std::string key;
  bool made_now = false;
  bool replaced = false;
  // Which installed keyring gave it: a head it sealed is kept in that keyring only.
  std::uint64_t keyring = 0;
};
std::optional<WriterKey> writer_head_key();

// The name the head of the log at `log` is kept under: its canonical path.
std::string kept_head_name(const std::filesystem::path& log);

// The newest sealed head kept in the keyring for the log at `log` (under its canonical name, or,
// when none is kept there, the name an older version gave it: the path as it was spelt): none when
// none was kept (or no keyring is installed); an error when the keyring cannot be read or holds no
// head there.
Expected<std::optional<AuditAnchor>, std::string> read_kept_head(const std::filesystem::path& log);
// The same as the writer knows it: read from the keyring once per process and log, then what this
// process last kept there.
std::optional<AuditAnchor> writer_kept_head(const std::filesystem::path& log);
// Keeps `head`, sealed just now with the key of the keyring `keyring` (WriterKey::keyring), for the
// log at `log`: written to the keyring when the last write there is a window (kKeepHeadEvery) old,
// or, with `now`, at once (at exit). Otherwise it waits, and the answer is when its window closes:
// keep_due_heads writes it then.
std::optional<std::chrono::steady_clock::time_point> keep_sealed_head(const std::filesystem::path& log,
                                                                      const AuditAnchor& head, std::uint64_t keyring,
                                                                      bool now = false);
// When a head of `log` handed over now would be written: at once (a time already past) or when
// the window of the last write closes.
std::chrono::steady_clock::time_point next_keep_at(const std::filesystem::path& log);
// Writes every waiting head whose window has closed; answers when the next of those still waiting
// is due.
std::optional<std::chrono::steady_clock::time_point> keep_due_heads();
// Forgets the head kept for `log` (its file was set aside as damaged, and the new log's first row
// names it): the new log's first sealed head is kept at once.
void forget_kept_head(const std::filesystem::path& log);
// Writes every head kept since its last write (at exit).
void keep_sealed_heads_now();

// The seal of `head` under `key`, as 64 lower-case hexadecimal digits.
std::string head_seal(std::string_view key, const AuditAnchor& head);

}  // namespace velmoria::audit
