// Curating the company brain's entities: alias-merge suggestions, merges and splits, each one
// call under the tenant's own bearer. The runtime checks the administrator role and keeps the
// graph; the device forwards the request and turns the answer into a record or a sentence.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::retrieval {

inline constexpr std::chrono::seconds kEntityCallLimit{30};

struct EntityMergeResult {
  std::string tenant_id;
  std::string survivor_id;
  std::string merged_id;
  std::uint64_t mentions_moved = 0;
  bool already_merged = false;

  VELMORIA_RECORD(EntityMergeResult, " The outcome of folding `merged_id` into `survivor_id`.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &EntityMergeResult::tenant_id),
                      field("survivor_id", &EntityMergeResult::survivor_id),
                      field("merged_id", &EntityMergeResult::merged_id),
                      field("mentions_moved", &EntityMergeResult::mentions_moved, " The mentions reassigned to the survivor; 0 on a repeated merge."),
                      field("already_merged", &EntityMergeResult::already_merged,
                            " The same merge had been done before; repeating it changes nothing.")};
  }
  bool operator==(const EntityMergeResult&) const = default;
};

struct EntitySplitResult {
  std::string tenant_id;
  std::string new_entity_id;
  std::string from_entity_id;
  std::uint64_t mentions_moved = 0;

  VELMORIA_RECORD(EntitySplitResult, " The outcome of carving mentions off an entity into a new one.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &EntitySplitResult::tenant_id),
                      field("new_entity_id", &EntitySplitResult::new_entity_id),
                      field("from_entity_id", &EntitySplitResult::from_entity_id),
                      field("mentions_moved", &EntitySplitResult::mentions_moved)};
  }
  bool operator==(const EntitySplitResult&) const = default;
};

struct EntityMergeSuggestion {
  std::string survivor_id;
  std::string survivor_name;
  std::string merged_id;
  std::string merged_name;
  double confidence = 0;
  std::string reason;

  VELMORIA_RECORD(EntityMergeSuggestion, " One scored alias-merge candidate, ready to feed a merge.")
  static constexpr auto fields() {
    return std::tuple{field("survivor_id", &EntityMergeSuggestion::survivor_id, " Entity that would survive the merge."),
                      field("survivor_name", &EntityMergeSuggestion::survivor_name, " The surviving entity's name."),
                      field("merged_id", &EntityMergeSuggestion::merged_id, " Entity that would be folded in."),
                      field("merged_name", &EntityMergeSuggestion::merged_name, " The folded-in entity's name."),
                      field("confidence", &EntityMergeSuggestion::confidence, " Alias likelihood from 0 to 1."),
                      field("reason", &EntityMergeSuggestion::reason, " Operator-facing reason, such as \"name is a prefix/subset alias\".")};
  }
  bool operator==(const EntityMergeSuggestion&) const = default;
};

struct EntityMergeSuggestions {
  std::string tenant_id;
  std::string entity_type;
  std::vector<EntityMergeSuggestion> suggestions;
  std::uint64_t count = 0;

  VELMORIA_RECORD(EntityMergeSuggestions, " Scored merge candidates of one entity type; company layer only.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &EntityMergeSuggestions::tenant_id),
                      field("entity_type", &EntityMergeSuggestions::entity_type, " The requested entity type echoed back: person, org, decision or event."),
                      field("suggestions", &EntityMergeSuggestions::suggestions),
                      field("count", &EntityMergeSuggestions::count)};
  }
  bool operator==(const EntityMergeSuggestions&) const = default;
};

struct PostReply {
  std::uint16_t status = 0;
  std::string body;  // empty when unreadable
};

// One request under the bearer, 30 seconds for the whole exchange; "runtime unreachable: ..." when
// no reply came.
Expected<PostReply, IpcError> run_post(const std::string& url, std::string_view bearer, const Json& body);
Expected<PostReply, IpcError> run_get(const std::string& url, std::string_view bearer);

// The body's string `detail`, or its `detail.message`, else the fallback.
std::string error_message(std::string_view body, std::string_view fallback);

// Plain decimal, the fewest digits that read back as the same number, never an exponent.
std::string plain_decimal(double value);

// The answers as records, or the sentence of their status (runtime kind).
Expected<EntityMergeResult, IpcError> merge_reply(const PostReply& reply);
Expected<EntitySplitResult, IpcError> split_reply(const PostReply& reply);
Expected<EntityMergeSuggestions, IpcError> suggestions_reply(const PostReply& reply);

// The blocking bodies: bearer, base URL, one request.
Expected<EntityMergeResult, IpcError> entities_merge_body(const std::string& tenant_id, const std::string& survivor_id,
                                                          const std::string& merged_id);
Expected<EntitySplitResult, IpcError> entities_split_body(const std::string& tenant_id, const std::string& from_entity_id,
                                                          const std::string& new_surface,
                                                          const std::vector<std::string>& mention_ids,
                                                          const std::string& entity_type);
Expected<EntityMergeSuggestions, IpcError> entities_suggest_merges_body(const std::string& tenant_id,
                                                                       const std::string& entity_type,
                                                                       double min_confidence);

}  // namespace velmoria::retrieval
