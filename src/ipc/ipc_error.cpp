#include "ipc/ipc_error.h"

#include <fmt/format.h>

#include <cerrno>

#include "core/io_sentence.h"
#include "core/log.h"

namespace velmoria {

std::string_view code(PersonalAccessFailure failure) {
  switch (failure) {
    case PersonalAccessFailure::SignIn: return "personal_access:v1:sign_in";
    case PersonalAccessFailure::RecoverKey: return "personal_access:v1:recover_key";
    case PersonalAccessFailure::Unlock: return "personal_access:v1:unlock";
    case PersonalAccessFailure::Unknown: return "personal_access:v1:unknown";
    case PersonalAccessFailure::AccessEnded: return "personal_access:v1:access_ended";
  }
  return "personal_access:v1:unknown";
}

std::string_view code(ScopeAccessFailure) { return "scope_access:v1:reconnect"; }

namespace {

// A tool server that writes a line that is not JSON-RPC: the parser's words go to the log.
constexpr std::string_view kToolServerNotJsonRpc =
    "The tool server wrote something that is not a tool-server message, so Velmoria stopped talking to it. Check "
    "that its command starts a tool server and prints nothing else on its output, then try again.";

// The words of the database library and of other programs (Python's "[Errno 28]") for what the
// disk refused, with the system's error each stands for.
struct DiskWords {
  std::string_view words;
  int code;
};
constexpr DiskWords kDiskWords[] = {
    {"database or disk is full", ENOSPC},
    {"[Errno 28]", ENOSPC},
    {"No space left on device", ENOSPC},
    {"attempt to write a readonly database", EROFS},
    {"[Errno 30]", EROFS},
    {"disk I/O error", EIO},
    // The database's file could not be opened for writing: its folder refuses it.
    {"unable to open database file", EACCES},
};

// A library's or the system's own words never reach a person: what the disk refused reads as the
// project's sentence for it (the disk-full one among them) and a tool server's undecodable line as
// its sentence; the words go to the log.
// The text, and whether it is now the project's own sentence.
std::pair<std::string, bool> member_message(IpcError::Kind kind, std::string message) {
  for (const auto& [words, code] : kDiskWords) {
    if (message.find(words) == std::string::npos) continue;
    const IoError cause{message, code};
    log_line("[io] {}", cause.display());
    return {io_sentence(cause), true};
  }
  if (kind == IpcError::Kind::Mcp && message.find("mcp decode: ") != std::string::npos) {
    log_line("[mcp] {}", message);
    return {std::string(kToolServerNotJsonRpc), true};
  }
  return {std::move(message), false};
}

}  // namespace

IpcError IpcError::text(Kind kind, std::string message) {
  switch (kind) {
    case Kind::PersonalAccess:
    case Kind::ScopeAccess:
    case Kind::NotImplemented:
    case Kind::Io:
    case Kind::BearerRejected:
      fatal("IpcError::text used for a kind that does not carry a text");
    default: break;
  }
  auto [said, replaced] = member_message(kind, std::move(message));
  IpcError error(kind, std::move(said));
  error.said_ = replaced;
  return error;
}

IpcError IpcError::sentence(Kind kind, std::string sentence) { return text(kind, std::move(sentence)).said(); }

namespace {
std::string_view prefix(IpcError::Kind kind) {
  using K = IpcError::Kind;
  switch (kind) {
    case K::NotImplemented: return "not implemented: ";
    case K::Io: return "io error: ";
    case K::Tenant: return "tenant error: ";
    case K::Shell: return "shell error: ";
    case K::Audit: return "audit log error: ";
    case K::PersonalMemory: return "personal memory store error: ";
    case K::Diagnostics: return "diagnostics error: ";
    case K::Mcp: return "mcp error: ";
    case K::Runtime: return "runtime error: ";
    case K::DeliveryUnknown: return "delivery_unknown: ";
    case K::ApiKeyMissing: return "required API key missing: ";
    default: return "";
  }
}
}  // namespace

std::string IpcError::without_kind_prefix() const {
  switch (kind_) {
    case Kind::PersonalAccess: return std::string(code(std::get<PersonalAccessFailure>(payload_)));
    case Kind::ScopeAccess: return std::string(code(std::get<ScopeAccessFailure>(payload_)));
    case Kind::NotImplemented: return std::string(std::get<std::string_view>(payload_));
    // The member's sentence; the path and the system's text go to the log.
    case Kind::Io: return logged_io_sentence(std::get<IoError>(payload_));
    case Kind::BearerRejected:
      return fmt::format("scope_bearer_reconnect_required: runtime rejected this scope's stored bearer (status {})",
                         std::get<std::uint16_t>(payload_));
    default: return std::get<std::string>(payload_);
  }
}

std::string IpcError::display() const {
  std::string out(prefix(kind_));
  out += without_kind_prefix();
  return out;
}

IpcError unwrap_err_or_runtime(Expected<void, IpcError> result) {
  if (!result) return std::move(result).error();
  return IpcError::runtime("runtime returned an unclassified status");
}

}  // namespace velmoria
