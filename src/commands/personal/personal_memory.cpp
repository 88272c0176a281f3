/*
 * Saves and reads a member's private memory in a sealed store on this device, and registers the
 * three commands that do so. Each command settles its scope before it starts a blocking job, and
 * the write commands check or serialize input there too. Inside the job the order is fixed: first
 * the cached credential, then a freshly opened store, then one store operation. A locked workspace
 * is thus turned away before the store is opened. The jobs share no connection, and a failure at
 * any step comes back as an `IpcError` instead of an empty result.
 */
#include "commands/personal/personal_memory.h"

#include "auth/personal_account.h"
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands {
namespace pb = personal_brain;

namespace personal_memory {

namespace {

// True when the index records a personal account e-mail for the scope; an unreadable index is false.
bool account_managed_brain(std::string_view scope_id) {
  // There are two layers to test: the lookup itself can fail, and a lookup that works can find no
  // e-mail. Both give false, so `credential_or_locked` then answers with the locked sentence and
  // not with the sign-in code.
  auto email = auth::personal_account::account_email(scope_id);
  return email && email->has_value();
}

// Puts the failed step before the store's own text, so a failure to open reads "open: " followed
// by the detail. The prefix tells apart errors that would otherwise look alike.
IpcError store_failure(std::string_view step, const pb::PersonalMemoryError& e) {
  return IpcError::personal_memory(std::string(step) + ": " + e.display());
}

// The path and a fresh connection, as the commands' shared first steps.
Expected<pb::PersonalMemoryStore, IpcError> open_store() {
  auto path = pb::personal_memory_db_path(auth::sign_in_context());
  if (!path) return std::unexpected(store_failure("path resolution", path.error()));
  auto store = pb::PersonalMemoryStore::open(*path);
  if (!store) return std::unexpected(store_failure("open", store.error()));
  // The local result carries a different error type from the one returned here, so the store is
  // moved out of it and wrapped anew.
  return std::move(*store);
}

}  // namespace

// The keyring is asked first, and the account index only when that gives no credential. The index
// therefore decides just which refusal the member sees and can never let a call through.
Expected<std::string, IpcError> credential_or_locked(std::string_view scope_id, std::string_view action) {
  auto read = auth::cached_personal_credential_read(scope_id);
  // An unreadable keyring is as good as none: the store fails closed.
  if (read.state == auth::CachedCredentialRead::State::Attached && read.credential) return std::move(*read.credential);
  if (account_managed_brain(scope_id)) return std::unexpected(IpcError::personal_access(PersonalAccessFailure::SignIn));
  // The action completes the sentence: "reading your threads" gives "personal workspace is locked.
  // Unlock it before reading your threads." Pass a phrase that fits after "before" and has no full
  // stop of its own.
  return std::unexpected(
      IpcError::personal_memory("personal workspace is locked. Unlock it before " + std::string(action) + "."));
}

}  // namespace personal_memory

namespace {

// Lets a command refuse bad input at once, through the same asynchronous return type, without
// starting a job. `T` must be named at the call, as it cannot be deduced from the error.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError e) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(e)));
}

}  // namespace

Async<Expected<PersonalMemoryWriteResult, IpcError>> personal_memory_write(
    std::string scope_id, pb::PersonalMemoryRecordType record_type, std::string idempotency_key, Json content,
    std::string body, State<auth::ActiveTenant>) {
  using R = PersonalMemoryWriteResult;
  // From here on only the trimmed copy is used, so " a1 " and "a1" are the same key for the length
  // check and for the store. A key of nothing but whitespace becomes empty and is refused next.
  std::string key(text::trim_unicode_whitespace(idempotency_key));
  if (key.empty()) return refused<R>(IpcError::personal_memory("idempotency_key must not be empty"));
  // `size()` counts bytes after trimming. A key of 64 two-byte characters has 128 bytes and
  // passes, while 65 of them make 130 and are refused.
  if (key.size() > personal_memory::kMaxIdempotencyKeyBytes)
    return refused<R>(IpcError::personal_memory(
        fmt::format("idempotency_key must be at most {} chars", personal_memory::kMaxIdempotencyKeyBytes)));
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<R>(scope.error());
  // The job can run after this function has returned, so it owns everything it needs by move and
  // captures no reference to a parameter.
  return run_blocking("personal memory write", [scope = std::move(*scope), record_type, key = std::move(key),
                                                content = std::move(content),
                                                body = std::move(body)]() -> Expected<R, IpcError> {
    auto credential = TRY(personal_memory::credential_or_locked(scope, "saving to your local brain"));
    auto store = TRY(personal_memory::open_store());
    // The content and the body are joined into one JSON text, so they are written and sealed
    // together. The scope, type and key go to the store as separate arguments.
    auto plaintext = dump_json(Json{{"content", content}, {"body", body}});
    if (!plaintext) return std::unexpected(IpcError::personal_memory("write: serialize: " + plaintext.error().message));
    const std::string now = pb::now_utc_iso8601(auth::sign_in_context());
    auto written = store.write_record(credential, scope, record_type, key, *plaintext, now);
    if (!written) return std::unexpected(personal_memory::store_failure("write", written.error()));
    // A repeated key still answers with ok true; `created` is what tells a new record from one
    // that an earlier write had stored.
    return R{true, std::move(written->id), written->created};
  });
}

Async<Expected<PersonalThreadSnapshotWriteResult, IpcError>> personal_thread_snapshot_write(
    std::string scope_id, Json threads_json, State<auth::ActiveTenant>) {
  using R = PersonalThreadSnapshotWriteResult;
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<R>(scope.error());
  // Serialized before the job starts, so a list that cannot be written is refused without touching
  // the keyring or the store.
  auto threads = dump_json(threads_json);
  if (!threads) return refused<R>(IpcError::personal_memory("serialize: " + threads.error().message));
  return run_blocking("personal thread snapshot write",
                      [scope = std::move(*scope), threads = std::move(*threads)]() -> Expected<R, IpcError> {
                        auto credential = TRY(personal_memory::credential_or_locked(scope, "saving your threads"));
                        auto store = TRY(personal_memory::open_store());
                        const std::string now = pb::now_utc_iso8601(auth::sign_in_context());
                        if (auto written = store.write_thread_snapshot(credential, scope, threads, now); !written)
                          return std::unexpected(personal_memory::store_failure("write", written.error()));
                        return R{true};
                      });
}

Async<Expected<PersonalThreadSnapshotReadResult, IpcError>> personal_thread_snapshot_read(
    std::string scope_id, State<auth::ActiveTenant>) {
  using R = PersonalThreadSnapshotReadResult;
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return refused<R>(scope.error());
  return run_blocking("personal thread snapshot read", [scope = std::move(*scope)]() -> Expected<R, IpcError> {
    // Must come before the read: a locked workspace leaves here with an error and so cannot be
    // mistaken for one that has no saved threads.
    auto credential = TRY(personal_memory::credential_or_locked(scope, "reading your threads"));
    auto store = TRY(personal_memory::open_store());
    auto read = store.read_thread_snapshot(credential, scope);
    if (!read) return std::unexpected(personal_memory::store_failure("read", read.error()));
    // The outer check above caught a failed read; this inner one means that the read worked and
    // found no snapshot, which is a normal answer.
    if (!*read) return R{true, std::nullopt};
    auto parsed = parse_json(**read);
    if (!parsed) return std::unexpected(IpcError::personal_memory("deserialize: " + parsed.error().message));
    // A list saved as JSON null is stored as the text "null" and parses back to null. It is
    // reported like a snapshot that was never saved, so callers have one empty case to handle.
    if (parsed->is_null()) return R{true, std::nullopt};
    return R{true, std::move(*parsed)};
  });
}

void declare_personal_memory_commands(CommandTable& table) {
  // The names follow the function's parameters in order and leave out the state parameter.
  // Changing the signature means changing this list with it.
  table.add("personal_memory_write", &personal_memory_write,
            {"scope_id", "record_type", "idempotency_key", "content", "body"})
      .owner(19)
      .doc(" Stores one close-out memory (a fact, a decision or an outcome) of the viewed personal scope in the\n"
           " sealed store on this device. Idempotent on the scope and the trimmed key; no network, and a locked\n"
           " workspace writes nothing.");
  table.add("personal_thread_snapshot_write", &personal_thread_snapshot_write, {"scope_id", "threads_json"})
      .owner(19)
      .doc(" Seals and stores the current thread list of a private workspace, replacing the previous one.");
  table.add("personal_thread_snapshot_read", &personal_thread_snapshot_read, {"scope_id"})
      .owner(19)
      .doc(" Reads back the sealed thread list of a private workspace; null when it never saved one. A locked\n"
           " workspace is refused, never answered as empty.");
}

}  // namespace velmoria::commands
