// A question answered over a scope's sources on the member's own subscriptions: the runtime hands
// over the retrieved chunks and its composed prompt; the device scans what is still unscanned,
// attests the verdicts, runs the synthesis and has the answer judged for groundedness.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/retrieval/faithfulness_judge.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "retrieval/records.h"
#include "router_invoke/route_request.h"

namespace velmoria::commands {

inline constexpr std::string_view kScanDidNotConverge =
    "the injection scan on your Claude Max did not converge. Your corpus could not be attested. Try again in a "
    "moment.";
inline constexpr std::size_t kMaxScanRounds = 3;

// The network and model steps of one sources answer, each a blocking call.
struct SourcesAnswerSteps {
  // Reads the bearer and fetches the sources once.
  std::function<Expected<retrieval::RetrievalResponse, IpcError>()> fetch;
  // Scans one unit's text (the unit rules of the edge scan).
  std::function<Expected<std::string, IpcError>(std::string_view text)> scan_unit;
  // Reads the bearer and attests the pairs.
  std::function<Expected<std::uint32_t, IpcError>(const std::vector<edge_scan::ContentVerdict>&)> attest;
  std::function<Expected<router_invoke::RouterInvokeResponse, IpcError>(const retrieval::SynthesisPrompt&)> synthesise;
  faithfulness_judge::JudgeCall judge;
};

// The whole exchange after the credential, access and base URL are settled.
Expected<retrieval::RetrievalResponse, IpcError> sources_answer(const SourcesAnswerSteps& steps);

Async<Expected<retrieval::RetrievalResponse, IpcError>> retrieve_sources_answer_on_max(
    AppHandle& app, std::string scope_id, std::string query, std::optional<std::uint32_t> max_citations);

void declare_retrieval_on_max_commands(CommandTable& table);

}  // namespace velmoria::commands
