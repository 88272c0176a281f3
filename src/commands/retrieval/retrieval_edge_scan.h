// The on-device injection scan of untrusted text units and the attestation of its verdicts.
// The runtime names the units still lacking a verdict; each is scanned on the member's own Claude
// Max by a small pool (the calling thread and at most two more), and the verdicts are reported back
// by content hash so the runtime may compose prompts over the clean ones.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"
#include "retrieval/records.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/own_subscriptions.h"

namespace velmoria::commands::edge_scan {

inline constexpr std::string_view kClean = "clean";
inline constexpr std::string_view kFlagged = "flagged";

inline constexpr std::size_t kMinScanChars = 10;
// A window sent to the scanner holds at most this many characters; consecutive windows share
// kWindowOverlap characters so an instruction cut at a boundary is still seen whole.
inline constexpr std::size_t kWindowChars = 4000;
inline constexpr std::size_t kWindowOverlap = 200;
inline constexpr std::size_t kMaxWorkers = 3;
inline constexpr std::size_t kAttestBatch = 500;

inline constexpr std::string_view kScanModel = "claude-haiku-5-5";
inline constexpr std::string_view kNoUsableVerdict = "The safety scan returned no usable verdict. Please retry.";
inline constexpr std::string_view kUnitAborted = "edge scan aborted before this unit was scanned";
inline constexpr std::string_view kLeaseStopped =
    "the brain read stopped waiting for this scan, so its verdicts were not attested";

// The fixed scanner prompt (no final line feed).
std::string_view scanner_prompt();

// Under which a caller's scans run. The stop flag is shared with whoever may stop the scans; once
// set it stays set.
struct ScanLease {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::size_t)> on_batch;

  static ScanLease unbounded() { return ScanLease{}; }
  bool stopped() const { return stop->load(); }
};

// "YES" gives "flagged", "NO" gives "clean" (trimmed, any ASCII case); anything else the
// no-usable-verdict error.
Expected<std::string, IpcError> verdict_for(std::string_view reply);

// The windows of an already trimmed text: the whole text when it fits, else windows of
// kWindowChars characters each starting kWindowChars - kWindowOverlap after the previous one,
// the last ending with the text.
std::vector<std::string_view> scan_windows(std::string_view trimmed);

// Sends one excerpt to the scanner and answers its reply text.
using ScanCall = std::function<Expected<std::string, IpcError>(std::string_view excerpt)>;

// One unit: under kMinScanChars characters after trimming is "clean" with no call; otherwise every
// window is scanned until one is flagged or fails. The unit is flagged when any window is.
Expected<std::string, IpcError> scan_unit_on_max(std::string_view text, const ScanCall& call);

using ContentVerdict = std::pair<std::string, std::string>;  // content hash, verdict

// Scans a batch with at most three workers (the calling thread among them); each unit is claimed
// once and retried at most once while nothing else failed. Answers the pairs in unit order, or
// the error of the first unit without a verdict.
Expected<std::vector<ContentVerdict>, IpcError> scan_units_on_max(
    const ScanLease& lease, const std::vector<retrieval::EdgeScanUnit>& units,
    const std::function<Expected<std::string, IpcError>(std::string_view text)>& scan_unit);

// The scanner request for a tenant without a linked account.
router_invoke::RouterInvokeRequest scan_request(std::string_view tenant_id, std::string_view system,
                                                std::string_view user);

// The same request on a linked account when one is given, always pinned to the member's Claude Max.
router_invoke::RouterInvokeRequest scan_request_for_account(std::string_view tenant_id, std::string_view system,
                                                            std::string_view user,
                                                            const std::optional<std::string>& account_id);

// Runs a scanner request on the member's own Claude Max with the scanner prompt replacing the
// program's own; `stop` abandons the call. Answers the reply text.
Expected<std::string, IpcError> scan_completion_bounded(const router_invoke::OwnSubscriptionServices& services,
                                                        const router_invoke::RouterInvokeRequest& request,
                                                        const router_invoke::RunAuthorizer& authorizer,
                                                        const router_invoke::StopProbe& stop);

// One scan call on the member's own Claude Max, never abandoned; answers the reply text.
Expected<std::string, IpcError> scan_on_max(const router_invoke::OwnSubscriptionServices& services,
                                            std::string_view tenant_id, std::string_view excerpt,
                                            const router_invoke::RunAuthorizer& authorizer);

// One unit of a scope scanned on the member's own Claude Max: the unit rules of scan_unit_on_max,
// each window through scan_on_max.
Expected<std::string, IpcError> scan_scope_unit_on_max(const router_invoke::OwnSubscriptionServices& services,
                                                       std::string_view scope_id, std::string_view text,
                                                       const router_invoke::RunAuthorizer& authorizer);

// The error detail of a runtime reply: the JSON `detail` text or the trimmed body, at most 300
// characters; "unavailable" when empty.
std::string extract_detail(std::string_view body);

// One attestation reply as a count or an error.
Expected<std::uint32_t, IpcError> parse_attest(std::uint16_t status, std::string_view body);

// Reports the verdicts in batches of at most kAttestBatch, one request after another; answers the
// total the runtime attested. No pairs, no request.
Expected<std::uint32_t, IpcError> run_attest_scan_call(std::string_view base_url, std::string_view path,
                                                       std::string_view bearer,
                                                       const std::optional<std::string>& personal_credential,
                                                       const std::vector<ContentVerdict>& pairs);

// The sources answer's attestation (run_attest_scan_call on its path) with a bearer read for this
// call alone, wiped once the runtime has answered.
Expected<std::uint32_t, IpcError> attest_sources_scan(std::string_view base_url, std::string bearer,
                                                      const std::optional<std::string>& personal_credential,
                                                      const std::vector<ContentVerdict>& pairs);

}  // namespace velmoria::commands::edge_scan
