// The brain's two retrieval routes as blocking calls: the grounded query (with its "recall" span)
// and the sources call (with the first-proof probe). Each call builds its own request, sends it
// once and reads the reply strictly, at most kRetrievalReplyLimit bytes of it. The bearer and the
// personal credential are arguments; neither call reads the keychain or shared state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/ipc_error.h"
#include "retrieval/records.h"
#include "runtime/http.h"

namespace velmoria::retrieval {

// A reply longer than this is not read: the call fails with the read-failed sentence.
inline constexpr std::size_t kRetrievalReplyLimit = std::size_t{64} << 20;
inline constexpr std::chrono::seconds kQueryLimit{55};
inline constexpr std::chrono::seconds kSourcesLimit{30};
// Characters of a refused reply's body kept in the sources call's messages.
inline constexpr std::size_t kSourcesDetailChars = 400;

struct RetrievalQuery {
  std::string base_url;
  std::string bearer;
  std::string tenant_id;
  std::string query;
  std::uint32_t max_citations = 5;
  std::string model_preset = "default";
  std::optional<std::string> personal_credential;
};

struct SourcesQuery {
  std::string base_url;
  std::string bearer;
  std::string tenant_id;
  std::string query;
  std::uint32_t max_citations = 5;
  std::optional<std::string> personal_credential;
  std::optional<std::uint32_t> first_proof_probe;
};

// The query route's request: URL, headers and body, nothing sent.
Expected<runtime::HttpRequest, IpcError> retrieval_request(const RetrievalQuery& q);
Expected<runtime::HttpRequest, IpcError> sources_request(const SourcesQuery& q);

// POST /retrieve/v1/query; records the "recall" span on success.
Expected<RetrievalResponse, IpcError> fetch_retrieval(const RetrievalQuery& q);
// POST /retrieve/v1/sources; no span.
Expected<RetrievalResponse, IpcError> fetch_sources_with_probe(const SourcesQuery& q);

// Whether an empty reply means the member's personal layer is locked on this device.
bool should_flag_personal_layer_locked(const RetrievalResponse& reply, bool credential_sent, bool layer_may_be_locked,
                                       const std::vector<std::string_view>& quiet_reasons);

// The span's start: `end` less latency_ms (a negative or not-a-number latency counts as none).
std::chrono::system_clock::time_point recall_span_start(std::chrono::system_clock::time_point end, double latency_ms);

// The reply's body as the record, or the reply-read and reply-parse sentences (runtime kind).
Expected<RetrievalResponse, IpcError> read_retrieval_reply(const runtime::HttpResponse& reply);

}  // namespace velmoria::retrieval
