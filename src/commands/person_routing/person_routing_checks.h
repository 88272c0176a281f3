// The checks person routing applies in both directions: to what the member submits before anything
// is sent, and to what the runtime answers before the interface sees it. Pure functions; an answer
// that fails is dropped whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/person_routing/person_routing_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"

namespace velmoria::commands::connectors {

inline constexpr std::size_t kMaxRoutingRules = 256;
inline constexpr std::size_t kMaxReviewItems = 2000;
inline constexpr std::size_t kMaxRoutingTargets = 10000;
inline constexpr std::uint64_t kMaxRoutingRevision = 2147483647;
// The state is bounded by its own limits; its body by this cap. Every other routing answer: 8 MiB.
inline constexpr std::size_t kRoutingStateBodyLimit = 16u << 20;

// gmail, drive, calendar: else "person routing supports Google read sources" (tenant kind).
Expected<std::string, IpcError> person_routing_source(std::string source);
// At most `limit` UTF-8 bytes as received, not blank once Unicode white space is trimmed, and no
// character below U+0020 or within U+007F-U+009F.
bool valid_bounded_person_routing_text(std::string_view text, std::size_t limit);
bool valid_person_routing_predicate(const PersonRoutingPredicate& predicate);
// A scope id, and never "master".
bool valid_person_routing_target(std::string_view tenant_id);
bool valid_person_routing_rule(const PersonRoutingRule& rule);
bool valid_person_routing_draft(const PersonRoutingRuleDraft& draft);
// The state unchanged when it is the asked account's and within every bound; otherwise "person
// routing state did not match the requested account".
Expected<PersonRoutingState, IpcError> validated_person_routing_state(PersonRoutingState state, std::string_view source,
                                                                      std::string_view account_id);
// A reply's body read as the state and then validated: "malformed person routing state: …" when it
// does not read.
Expected<PersonRoutingState, IpcError> read_person_routing_state(const runtime::HttpResponse& reply,
                                                                 std::string_view source, std::string_view account_id);

}  // namespace velmoria::commands::connectors
