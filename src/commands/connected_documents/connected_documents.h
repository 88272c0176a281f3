// The connected-documents desk: one page of the workspace's catalog, chosen entries by id, and one
// document's preview, each one bounded GET or POST to the runtime on a client of its own, behind the
// desk's own network worker. Every refusal, local or from the runtime, is of the runtime kind; a
// runtime refusal is reported by its status number only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/connected_documents/connected_documents_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "runtime/http.h"

namespace velmoria::commands {

namespace connected_documents {

inline constexpr std::size_t kCatalogBodyLimit = 2u << 20;
inline constexpr std::size_t kPreviewBodyLimit = 4u << 20;
inline constexpr std::size_t kLookupRequestLimit = 256u << 10;
inline constexpr std::size_t kMaxLookupIds = 250;
inline constexpr std::uint32_t kDefaultPageSize = 100;
inline constexpr std::uint32_t kMaxPageSize = 200;
inline constexpr std::uint32_t kMaxOffset = 1'000'000;
inline constexpr std::size_t kMaxQueryBytes = 512;
inline constexpr std::string_view kWorkerFailed = "connected documents network worker failed";

// How a capped read of a 2xx body ended.
struct ReadBody {
  std::string bytes;                 // at most cap + 1 of them
  bool failed = false;               // the connection failed part way
};

// The body as text: "connected documents response read failed", "… exceeded the safe size limit"
// (more than `cap` bytes) or "… was not UTF-8".
Expected<std::string, IpcError> response_body(ReadBody read, std::size_t cap);

// Sends `request` on a client of its own within 30 seconds, with `Authorization`, `Accept` and,
// when given and not empty, `X-Personal-Credential`, and answers the 2xx body read through
// `response_body`; no answer is "connected documents runtime is unreachable", any other status
// "connected documents runtime returned status N" (its body unread).
Expected<std::string, IpcError> authorized_send(runtime::HttpRequest request, std::string_view bearer,
                                                const std::optional<std::string>& credential, std::size_t cap);
Expected<std::string, IpcError> authorized_get(std::string url, std::string_view bearer,
                                               const std::optional<std::string>& credential, std::size_t cap);

// Runs the body on the blocking pool; a body that throws or is dropped answers kWorkerFailed.
template <class Body>
auto run_connected_documents_network(Body body) {
  using R = std::invoke_result_t<Body&>;
  auto guarded = [body = std::move(body)]() mutable -> R {
    try {
      return body();
    } catch (...) {
      return std::unexpected(IpcError::runtime(std::string(kWorkerFailed)));
    }
  };
  return run_blocking_or(std::move(guarded),
                         []() -> R { return std::unexpected(IpcError::runtime(std::string(kWorkerFailed))); });
}

}  // namespace connected_documents

namespace cd = connected_documents;

Async<Expected<cd::ConnectedDocumentCatalogResult, IpcError>> connected_documents_catalog(
    std::string scope_id, std::optional<std::string> query, std::optional<std::string> source,
    std::optional<std::string> kind, std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset,
    State<auth::ActiveTenant> active);
Async<Expected<cd::ConnectedDocumentCatalogResult, IpcError>> connected_documents_lookup(
    std::string scope_id, std::vector<std::string> document_ids, State<auth::ActiveTenant> active);
Async<Expected<cd::ConnectedDocumentPreview, IpcError>> connected_documents_preview(std::string scope_id,
                                                                                   std::string document_id,
                                                                                   State<auth::ActiveTenant> active);

void declare_connected_documents_commands(CommandTable& table);

}  // namespace velmoria::commands
