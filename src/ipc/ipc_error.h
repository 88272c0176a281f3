// The error every command answers with. It crosses to the interface as a JSON string holding its
// display text; the interface knows the kind prefixes and the stable codes below. An error whose text
// was written for a person (`sentence`) carries that mark across too, and the interface shows such a
// text as it is; any other text reads as the general sentence of its kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "core/json.h"

namespace velmoria {

enum class PersonalAccessFailure { SignIn, RecoverKey, Unlock, Unknown, AccessEnded };
enum class ScopeAccessFailure { Reconnect };

std::string_view code(PersonalAccessFailure failure);
std::string_view code(ScopeAccessFailure failure);

class IpcError {
 public:
  // Declaration order matters to nobody but readers: it follows the interface's own list.
  enum class Kind {
    PersonalAccess, ScopeAccess, NotImplemented, Io, Tenant, Shell, Audit, PersonalMemory, Diagnostics,
    Mcp, Runtime, DeliveryUnknown, BearerRejected, EdgeAttestationRefused, QuotaExhausted, NeedsReauth,
    ApiKeyMissing, MaxPoolExhausted, FolderNotAllowed,
  };

  static IpcError personal_access(PersonalAccessFailure f) { return IpcError(Kind::PersonalAccess, f); }
  static IpcError scope_access(ScopeAccessFailure f = ScopeAccessFailure::Reconnect) { return IpcError(Kind::ScopeAccess, f); }
  static IpcError not_implemented(std::string_view what) { return IpcError(Kind::NotImplemented, what); }
  static IpcError io(IoError e) { return IpcError(Kind::Io, std::move(e)); }
  static IpcError bearer_rejected(std::uint16_t status) { return IpcError(Kind::BearerRejected, status); }
  // Every other kind carries a text.
  static IpcError text(Kind kind, std::string message);
  // A text of `kind` written for the member to read: a sentence with its way forward.
  static IpcError sentence(Kind kind, std::string sentence);
  static IpcError tenant(std::string m) { return text(Kind::Tenant, std::move(m)); }
  static IpcError shell(std::string m) { return text(Kind::Shell, std::move(m)); }
  static IpcError audit(std::string m) { return text(Kind::Audit, std::move(m)); }
  static IpcError personal_memory(std::string m) { return text(Kind::PersonalMemory, std::move(m)); }
  static IpcError diagnostics(std::string m) { return text(Kind::Diagnostics, std::move(m)); }
  static IpcError mcp(std::string m) { return text(Kind::Mcp, std::move(m)); }
  static IpcError runtime(std::string m) { return text(Kind::Runtime, std::move(m)); }
  static IpcError delivery_unknown(std::string m) { return text(Kind::DeliveryUnknown, std::move(m)); }
  static IpcError edge_attestation_refused(std::string m) { return text(Kind::EdgeAttestationRefused, std::move(m)); }
  static IpcError quota_exhausted(std::string m) { return text(Kind::QuotaExhausted, std::move(m)); }
  static IpcError needs_reauth(std::string m) { return text(Kind::NeedsReauth, std::move(m)); }
  static IpcError api_key_missing(std::string key) { return text(Kind::ApiKeyMissing, std::move(key)); }
  static IpcError max_pool_exhausted(std::string m) { return text(Kind::MaxPoolExhausted, std::move(m)); }
  static IpcError folder_not_allowed(std::string m) { return text(Kind::FolderNotAllowed, std::move(m)); }

  Kind kind() const { return kind_; }
  // Whether the text is a sentence for a person (`sentence`, the project's own sentence for a file or
  // a tool server's fault, or a file error, which is always told in one), shown as it is.
  bool is_sentence() const { return said_ || kind_ == Kind::Io; }
  // The same error, marked as a sentence for a person.
  IpcError said() && {
    said_ = true;
    return std::move(*this);
  }
  // The full text the interface receives.
  std::string display() const;
  std::string to_string() const { return display(); }
  // The text without its kind prefix, for embedding in another sentence.
  std::string without_kind_prefix() const;
  // A JSON string holding the display text; never an object.
  Json to_json() const { return display(); }

  // The same failure whether or not it was marked as a sentence.
  bool operator==(const IpcError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

 private:
  using Payload = std::variant<PersonalAccessFailure, ScopeAccessFailure, std::string_view, IoError, std::string, std::uint16_t>;
  IpcError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  bool said_ = false;
};

inline bool operator==(const IoError& a, const IoError& b) { return a.context == b.context && a.code == b.code; }

// For reply parsers: a failed result gives its error; a success is itself a failure, since the
// status reader should have produced a refusal.
IpcError unwrap_err_or_runtime(Expected<void, IpcError> result);

}  // namespace velmoria
