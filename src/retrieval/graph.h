// The brain's entity graph, read whole or searched. Each body reads the scope's own bearer and
// personal credential, sends one request and passes the graph through as opaque JSON: only the
// interface gives it shape.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"

namespace velmoria::retrieval {

// The bodies below take their counts as plain arguments, so this default applies where a caller
// passes it, not by leaving an argument out.
inline constexpr std::uint32_t kDefaultMaxEntities = 1500;
inline constexpr std::uint32_t kDefaultSearchLimit = 20;
// Whole seconds: graph_call hands the request the bare count, 55 here and 30 for the search.
inline constexpr std::chrono::seconds kGraphLimit{55};
inline constexpr std::chrono::seconds kSearchLimit{30};

struct WholeBrainGraphResponse {
  std::string tenant_id;
  // None covers both a null and an absent key, as the reader lists this key as optional. tenant_id
  // is required, so a reply without it fails.
  std::optional<Json> entity_graph;
  std::optional<Json> ingest_coverage;

  VELMORIA_RECORD(WholeBrainGraphResponse, " The whole entity graph of a scope's brain.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &WholeBrainGraphResponse::tenant_id),
                      field("entity_graph", &WholeBrainGraphResponse::entity_graph,
                            " The graph as the runtime built it; null for an empty brain."),
                      field("ingest_coverage", &WholeBrainGraphResponse::ingest_coverage,
                            " The runtime's ingest coverage; null when it did not measure it.")};
  }
  // Compares member by member, the JSON graphs included, so the cost can grow with the size of the
  // graph.
  bool operator==(const WholeBrainGraphResponse&) const = default;
};

struct BrainEntitySearchResponse {
  std::string tenant_id;
  // Read from the reply, not copied from the request, so it is the runtime's text of the query.
  std::string query;
  std::optional<Json> entity_graph;

  VELMORIA_RECORD(BrainEntitySearchResponse, " The entities of a scope's brain that match a text.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &BrainEntitySearchResponse::tenant_id),
                      field("query", &BrainEntitySearchResponse::query, " The query searched."),
                      field("entity_graph", &BrainEntitySearchResponse::entity_graph,
                            " The matching part of the graph; null when the search did not run.")};
  }
  bool operator==(const BrainEntitySearchResponse&) const = default;
};

// Works on the reply body alone and sends nothing. The error is the bare reader message, before
// graph_call puts "runtime response parse failed: " in front of it.
Expected<WholeBrainGraphResponse, std::string> read_whole_brain_graph(std::string_view text);
Expected<BrainEntitySearchResponse, std::string> read_entity_search(std::string_view text);

// The blocking bodies (keychain, base URL, one request).
Expected<WholeBrainGraphResponse, IpcError> graph_whole_brain_body(const std::string& tenant_id, std::uint32_t max_entities);
Expected<BrainEntitySearchResponse, IpcError> brain_entity_search_body(const std::string& tenant_id, const std::string& query,
                                                                       std::uint32_t limit);

}  // namespace velmoria::retrieval
