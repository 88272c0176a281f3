// Who owns a folder grant in a scope: the signed-in member whose identity the scope's bearer
// carries. Grant and owner ids are digests of that principal, the scope and the folder, so a grant
// made by one member in one workspace never answers for another.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

struct DocumentOwner {
  std::string principal;  // "workos:" + the bearer's subject
  std::string owner_id;   // 64 lower-case hex digits
  bool operator==(const DocumentOwner&) const = default;
};

// Where the owner's evidence comes from; the command layer wires the keyring, the tenants index and
// the sign-in sessions, tests give fixed answers. A std::nullopt error slot means "unreadable".
struct OwnerSources {
  struct Unreadable {};
  // Ids of the tenants index rows.
  std::function<Expected<std::vector<std::string>, Unreadable>()> tenant_ids;
  std::function<Expected<std::optional<std::string>, Unreadable>(std::string_view scope)> bearer;
  // `sub` of the personal identity session of the scope, when there is one.
  std::function<Expected<std::optional<std::string>, Unreadable>(std::string_view scope)> personal_subject;
  // `user_id` of the active organisation session, when one is active.
  std::function<Expected<std::optional<std::string>, Unreadable>()> organisation_user;
  std::function<std::chrono::system_clock::time_point()> now;
};

// The unexpired bearer's non-blank "sub", untrimmed.
std::optional<std::string> current_bearer_subject(std::string_view token, std::uint64_t now_seconds);

std::string owner_id_for(std::string_view principal, std::string_view scope_id);
std::string grant_id_from_identity(std::string_view principal, std::string_view scope_id, std::string_view identity);
// Current-form folder identity: path bytes, uid and inode (no device number, so a volume mounted
// under another device number keeps its grants).
std::string folder_identity(const std::filesystem::path& folder, std::uint32_t uid, std::uint64_t ino);
std::string legacy_folder_identity(const std::filesystem::path& folder, std::uint32_t uid, std::int64_t dev,
                                   std::uint64_t ino);
Expected<std::string, IpcError> grant_id_for(std::string_view principal, std::string_view scope_id,
                                             const std::filesystem::path& folder);

// The principal when the subject is backed by the personal or the organisation session.
Expected<std::string, IpcError> principal_from_evidence(std::string_view subject,
                                                        const std::optional<std::string>& personal,
                                                        const std::optional<std::string>& organisation);

// Scope ids: 1 to 128 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_scope_id(std::string_view scope_id);
// Exactly 64 hexadecimal digits, either case.
bool is_hex64(std::string_view text);

Expected<DocumentOwner, IpcError> current_document_owner(const OwnerSources& sources, std::string_view scope_id);

}  // namespace velmoria::documents
