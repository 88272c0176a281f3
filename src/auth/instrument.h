// The rows that tell, on this device, what a sign-in did: one `auth_event` row of the local audit
// log per callback outcome, scope-bridge step, deep-link navigation or interface route report.
// Payloads hold codes and short texts only, never a code, state or token. None of the writers
// fails its caller: a row that cannot be written is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace velmoria::auth {

// Appends one `auth_event` row with `source_workflow` and `payload`, not confirmed by the member.
void record(std::string_view source_workflow, Json payload);

// Source "deep_link_dispatch": which flavour handled a callback and what it emitted.
void record_callback(std::string_view routed_to, std::string_view event, std::string_view outcome,
                     std::string_view detail, bool emit_ok, bool ack_expected);

// Source "scope_bridge": one step of the scope bridge.
void record_scope_bridge(std::string_view stage, std::optional<std::string_view> event, std::string_view detail,
                         std::optional<bool> emit);

// Source "deep_link_dispatch": the router's classification of a navigation link.
void record_navigation(std::string_view classification, std::string_view path, std::optional<bool> emit);

// The path as stored: the part before "?", kept only when it is at most 64 bytes of ASCII
// letters, digits, "-", ".", "/" and "_"; otherwise "redacted".
std::string sanitize_navigation_path(std::string_view path);

// The first 120 characters (Unicode scalar values) of `text` masked as a row is, cut where a
// letter ends.
std::string clamp(std::string_view text);

}  // namespace velmoria::auth
