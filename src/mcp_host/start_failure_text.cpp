#include "mcp_host/start_failure_text.h"

#include <algorithm>
#include <vector>

#include "core/json.h"
#include "core/text/redact.h"
#include "core/text/redact/given_values.h"
#include "core/text/text_cut.h"
#include "core/text/utf8.h"

namespace velmoria::mcp_host {
namespace {

constexpr std::string_view kMask = "[redacted]";

// Each value as it may stand in the text: as given, and inside a JSON string a server quoted (its
// other spellings, its case and base64 are read by the mask).
std::vector<std::string> spellings(const std::map<std::string, std::string>& own_values) {
  std::vector<std::string> out;
  for (const auto& [unused, value] : own_values) {
    if (value.size() < kShortestMaskedValue) continue;
    out.push_back(value);
    const std::string quoted = Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (quoted.size() > 2 && quoted.substr(1, quoted.size() - 2) != value) out.push_back(quoted.substr(1, quoted.size() - 2));
  }
  // The longer first, so a value that holds another is masked whole.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool carries_text(IpcError::Kind kind) {
  using K = IpcError::Kind;
  return kind != K::PersonalAccess && kind != K::ScopeAccess && kind != K::NotImplemented && kind != K::Io &&
         kind != K::BearerRejected;
}

}  // namespace

std::string start_failure_text(std::string_view text, const std::map<std::string, std::string>& own_values) {
  const text::Redactor* redactor = text::Redactor::shared();
  if (!redactor) return std::string(text::kUnredactable);
  const std::vector<std::string> values = spellings(own_values);
  return text::mask_then_cut_bytes(text, kMaxStartFailureBytes, [&](std::string_view part) {
    const std::string plain = text::is_valid_utf8(part) ? std::string(part) : text::repair_utf8(part);
    return redactor->redact_returned(text::redaction::mask_given_values(plain, values, kMask));
  });
}

IpcError shown_start_failure(const IpcError& failure, const std::map<std::string, std::string>& own_values) {
  if (!carries_text(failure.kind())) return failure;
  return IpcError::text(failure.kind(), start_failure_text(failure.without_kind_prefix(), own_values));
}

Expected<McpHandle, IpcError> shown_start(Expected<McpHandle, IpcError> start, const McpConfig& spawn) {
  if (start) return start;
  return std::unexpected(shown_start_failure(start.error(), spawn.env));
}

}  // namespace velmoria::mcp_host
