// The sales desk's reads of the runtime: `sales_read` (one GET carrying the sales contract), the
// refusal of an inactive sales pack, the whole-desk snapshot checked before anyone sees it, and one
// page of a client's activity. Blocking; callers run them off the interface thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/crm/crm_history.h"
#include "commands/crm/crm_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"

namespace velmoria::commands::crm {

inline constexpr std::string_view kSalesContractHeader = "X-Velmoria-Sales-Contract";
inline constexpr std::string_view kSalesContract = "2";
inline constexpr std::string_view kRefusalHeader = "x-velmoria-refusal";
// Longer snapshots are refused as unreadable.
inline constexpr std::size_t kSnapshotCap = 10485760;
// A history page of 50 entries stays far below this; a body past it is unreadable, never cut.
inline constexpr std::size_t kHistoryCap = 8 * 1024 * 1024;
inline constexpr std::size_t kRefusalBodyCap = 262144;
inline constexpr std::chrono::seconds kSalesCallLimit{30};

// kSalesCallLimit, or VELMORIA_SALES_CALL_LIMIT_MS when it holds a positive number (tests shorten it).
std::chrono::milliseconds sales_call_limit();

// A request to base (trailing "/" removed) + path with the bearer, the sales call limit, and the
// success body read up to `body_cap` + 1 bytes (a refusal's up to the refusal bound + 1).
runtime::HttpRequest desk_request(std::string_view method, std::string_view base_url, std::string_view path,
                                  std::string_view bearer, std::size_t body_cap);

// A closed code as the runtime-kind error ("runtime error: <code>").
IpcError client_error(std::string_view code);

// GET base (trailing "/" removed) + path with the bearer and the sales contract. A reply below 400
// is answered with its body read up to `body_cap` + 1 bytes (the caller judges the size);
// otherwise "<label>_unreachable", "sales_contract_update_required", "sales_not_active" or
// "<label>_http_<status>".
Expected<runtime::HttpResponse, IpcError> sales_read(std::string_view base_url, std::string_view bearer,
                                                    std::string_view path, std::string_view label,
                                                    std::size_t body_cap = kSnapshotCap);

// Whether a 409 says the record under this Idempotency-Key is already kept: `detail.error` is
// "record_exists".
bool record_exists(const runtime::HttpResponse& reply);

// "sales_not_active" for a 403 carrying the refusal "pack_not_active", else `fallback`.
IpcError refused(const runtime::HttpResponse& reply, std::string fallback);

// The reference and hash checks of a read snapshot: true when every client carries both or
// neither (references valid, hash a digest) and every deal's hash, when present, is a digest.
bool snapshot_checks_pass(const CrmSnapshot& snapshot);

// The reply body read as a snapshot and checked; "snapshot_unreachable" for a body past the cap or
// cut, "snapshot_invalid" otherwise. Invalid UTF-8 is replaced, not refused.
Expected<CrmSnapshot, IpcError> snapshot_from_reply(const runtime::HttpResponse& reply);

// GET /sales/snapshot through sales_read with the label "snapshot", then snapshot_from_reply.
Expected<CrmSnapshot, IpcError> fetch_crm_snapshot(std::string_view base_url, std::string_view bearer);

// GET /sales/history?kind&id&limit=50&offset[&generation], without the contract header.
Expected<CrmHistoryPage, IpcError> fetch_crm_history(std::string_view base_url, std::string_view bearer,
                                                     std::string_view kind, std::string_view id, std::uint32_t offset,
                                                     const std::optional<std::string>& generation);

}  // namespace velmoria::commands::crm
