// The small JSON request and reply layer shared by the calls, sales and connector desks: one fixed
// time limit, query pairs and a JSON body added here, and replies read with a hard size cap. The
// base URL is taken as given: callers get it from runtime_base_url, which applied the transport
// rule already.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "runtime/http.h"

namespace velmoria::runtime::call_wire {

inline constexpr std::chrono::seconds kTimeout{30};
// Longer reply bodies are refused whole, never truncated.
inline constexpr std::size_t kReplyCap = 262144;

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The request's URL is the base URL without its trailing slashes, then `path` as given (it begins
// with "/" and is built by the caller from checked segments). Never retries, never logs.
HttpResult send(std::string_view base_url, std::string_view token, std::string_view method, std::string_view path,
                const QueryPairs& query, const std::optional<Json>& body);

// The reply body as JSON, or nothing when it is over the cap (including a reply whose reading
// stopped there), empty, or not JSON.
std::optional<Json> read_json_value(const HttpResponse& reply);

// The reply body read into T with its JSON codec, or nothing (any failure, a type mismatch included).
template <class T>
std::optional<T> read_json(const HttpResponse& reply) {
  auto value = read_json_value(reply);
  if (!value) return std::nullopt;
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else {
    auto typed = ::velmoria::read_json<T>(*value);
    if (!typed) return std::nullopt;
    return std::move(*typed);
  }
}

// True only for the 36-character lower-case hyphenated form of a version-4 UUID (the variant bits
// are not examined).
bool is_canonical_uuid4(std::string_view text);

}  // namespace velmoria::runtime::call_wire
