// How the publish desk talks to the runtime: URL builders, the row id check, one JSON request with
// a fixed limit, the status sentences, and the strict readers of a policy and of one row.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/action_type.h"
#include "commands/publish/publish_records.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::publish {

inline constexpr std::chrono::seconds kPublishCallLimit{30};

std::string queue_url(std::string_view base_url);
std::string row_url(std::string_view base_url, std::string_view row_id, std::string_view suffix);
// "invalid post id" unless 1 to 128 bytes of ASCII letters, digits, "-" and "_".
Expected<void, IpcError> validate_row_id(std::string_view row_id);

// The first 300 characters of a text.
std::string clamp(std::string_view text);

struct PublishReply {
  std::uint16_t status = 0;
  std::string body;
};

// One request on a fresh client, 30 seconds for all of it; any status answers, a body that is not
// text (or runs past the cap) reads as empty; "could not reach your brain: …" when none came.
Expected<PublishReply, IpcError> json_call(std::string_view method, std::string url, std::string_view bearer,
                                           const std::optional<Json>& body);

// "malformed {what}: the body is not a JSON object" unless the body, after white space, opens one.
Expected<void, IpcError> require_json_object(std::string_view body, std::string_view what);
// The sentence of a status the caller did not expect; never a success.
IpcError parse_publish_status(std::uint16_t status, std::string_view body, std::string_view what);

// Status `expected` and one record read whole, else the status sentence or "malformed {what}: …".
template <class T>
Expected<T, IpcError> parse_publish_record(std::uint16_t status, std::string_view body, std::uint16_t expected,
                                           std::string_view status_what, std::string_view body_what);

Expected<PublishReviewPolicy, IpcError> parse_review_policy(std::uint16_t status, std::string_view body);
Expected<PublishRow, IpcError> parse_publish_row(std::uint16_t status, std::string_view body, std::uint16_t expected);
Expected<PublishQueueResponse, IpcError> parse_publish_queue(std::uint16_t status, std::string_view body);
Expected<PublishCredentials, IpcError> parse_publish_credentials(std::uint16_t status, std::string_view body);
Expected<MediaAsset, IpcError> parse_media_asset(std::uint16_t status, std::string_view body);

// GET /publish/review-policy with the bearer.
Expected<PublishReviewPolicy, IpcError> review_policy_call(std::string_view base_url, std::string_view bearer);

// One audit row (workflow "marketing", confirmed) whose payload is the scope and `detail`;
// "publish audit failed: …" of the audit kind when it cannot be written.
Expected<void, IpcError> audit_publish(audit::ActionType action, std::string_view scope_id, const Json& detail);

// The base URL without trailing "/", converted as the runtime commands convert it.
Expected<std::string, IpcError> publish_base_url();

}  // namespace velmoria::commands::publish
