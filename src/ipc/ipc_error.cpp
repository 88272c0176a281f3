#include "ipc/ipc_error.h"

#include <fmt/format.h>

#include "core/io_sentence.h"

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
  return IpcError(kind, std::move(message));
}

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
