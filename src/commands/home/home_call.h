// The one runtime exchange of the Home, KPI, priority and Master board commands: a fresh
// connection per call, one limit on the whole call, replies read with a bound, and the bearer and
// base-URL lookups each family maps in its own way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands::home {

// Success bodies longer than this are refused whole as malformed, never cut.
inline constexpr std::size_t kSuccessBodyCap = 4 * 1024 * 1024;
// Of a refusal, at most this much is read, and at most kRefusalQuoteChars characters quoted.
inline constexpr std::size_t kRefusalReadCap = 262144;
inline constexpr std::size_t kRefusalQuoteChars = 1000;
inline constexpr std::chrono::seconds kCallLimit{30};

// kCallLimit, or VELMORIA_HOME_CALL_LIMIT_MS when set to a positive number (tests shorten it).
std::chrono::milliseconds call_limit();

// A request carrying the bearer, the call limit and the body bounds (a success's, a refusal's).
runtime::HttpRequest home_request(std::string_view method, std::string url, std::string_view bearer);

struct Reply {
  std::uint16_t status = 0;
  std::vector<runtime::HttpHeader> headers;
  std::string body;
  // The body ran past its bound: kSuccessBodyCap, or kRefusalReadCap for a status of 400 or more
  // (`body` then holds that much of it).
  bool over_cap = false;
  // The connection failed after the head: the reply was answered, its body is incomplete.
  bool broken = false;
  // With `broken`: why, by runtime::broken_reason (the time-out text, or the reply cut off), and
  // whether the call's time limit was it.
  std::string broken_reason = {};
  bool timed_out = false;
  // The body as text: empty when it is not UTF-8, ran past the cap or is incomplete.
  std::string text() const;
};

// Sends once. Any reply, whatever its status, or the transport failure's text.
Expected<Reply, std::string> exchange(const runtime::HttpRequest& request);

// The runtime base URL without trailing "/", or its failure by the general conversion.
Expected<std::string, IpcError> base_url();

// The Home mapping of a runtime failure: no stored bearer is the scope-access error, anything else
// the runtime kind with the failure's sentence.
IpcError map_runtime_error(const runtime::RuntimeError& error);

// The tenant's bearer through map_runtime_error.
Expected<std::string, IpcError> home_bearer(std::string_view tenant_id);
// The tenant's bearer through the general conversion (the Master board's reading).
Expected<std::string, IpcError> converted_bearer(std::string_view tenant_id);
// The scope's bearer with the priority routes' own two sentences.
Expected<std::string, IpcError> priority_bearer(std::string_view scope_id);

// "scope_access_revoked: runtime denied this principal access to the scope (status N)".
IpcError home_revoked_error(std::uint16_t status);

// 10 to 1,024 bytes, each an ASCII letter, digit, ".", "-" or "_".
bool valid_cursor(std::string_view cursor);

// A refusal body for a member-facing sentence: of the first kRefusalReadCap bytes at most
// kRefusalQuoteChars characters, "…" marking a cut; shorter bodies stay verbatim, and a body that
// is not UTF-8 text is empty.
std::string quoted_refusal(const Reply& reply);

}  // namespace velmoria::commands::home
