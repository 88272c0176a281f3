// The commands of the member's private memory on this device: one close-out memory written once,
// and the sealed thread list of a private workspace saved and read back. Local only: the credential
// comes from the keyring's cached copy and is never restored over the network here; without it
// nothing is written or read.
#pragma once

#include <string>
#include <string_view>

#include "auth/active_tenant.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "personal_brain/memory_store.h"

namespace velmoria::commands {

struct PersonalMemoryWriteResult {
  bool ok = true;
  std::string id;
  bool created = false;

  VELMORIA_RECORD(PersonalMemoryWriteResult, " The answer of a personal memory write.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &PersonalMemoryWriteResult::ok),
                      field("id", &PersonalMemoryWriteResult::id, " The record's id."),
                      field("created", &PersonalMemoryWriteResult::created,
                            " False when an earlier write with the same scope and key already stored the record.")};
  }
  bool operator==(const PersonalMemoryWriteResult&) const = default;
};

struct PersonalThreadSnapshotWriteResult {
  bool ok = true;

  VELMORIA_RECORD(PersonalThreadSnapshotWriteResult, " The answer of a thread snapshot write.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &PersonalThreadSnapshotWriteResult::ok)};
  }
};

struct PersonalThreadSnapshotReadResult {
  bool ok = true;
  std::optional<Json> threads_json;  // none: never saved, or saved as null

  VELMORIA_RECORD(PersonalThreadSnapshotReadResult, " The saved thread list of a private workspace.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &PersonalThreadSnapshotReadResult::ok),
                      field("threads_json", &PersonalThreadSnapshotReadResult::threads_json,
                            " The stored thread list, or null when the workspace never saved one.")};
  }
};

namespace personal_memory {

inline constexpr std::size_t kMaxIdempotencyKeyBytes = 128;

// The cached credential of the scope, or the refusal naming what the member was doing: the
// sign-in code for an account-managed brain, else the locked sentence. Never touches the network.
Expected<std::string, IpcError> credential_or_locked(std::string_view scope_id, std::string_view action);

}  // namespace personal_memory

Async<Expected<PersonalMemoryWriteResult, IpcError>> personal_memory_write(
    std::string scope_id, personal_brain::PersonalMemoryRecordType record_type, std::string idempotency_key,
    Json content, std::string body, State<auth::ActiveTenant> active);
Async<Expected<PersonalThreadSnapshotWriteResult, IpcError>> personal_thread_snapshot_write(
    std::string scope_id, Json threads_json, State<auth::ActiveTenant> active);
Async<Expected<PersonalThreadSnapshotReadResult, IpcError>> personal_thread_snapshot_read(
    std::string scope_id, State<auth::ActiveTenant> active);

void declare_personal_memory_commands(CommandTable& table);

}  // namespace velmoria::commands
