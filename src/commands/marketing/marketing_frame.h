// The exchange every content-planning command makes with the hosted runtime, and the few routines
// that turn its replies into sentences: the refusal detail, the lapsed sign-in, the missing
// marketing pack, and the bearer kept out of every error text of the idea calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keyring_token_store.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "runtime/client.h"
#include "runtime/runtime_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::marketing {

// Details and redacted texts keep at most this many characters (scalar values, never bytes).
inline constexpr std::size_t kDetailChars = 300;
// A reply body longer than this is not read; it counts as the empty text.
inline constexpr std::size_t kReplyCap = 10u << 20;
inline constexpr std::chrono::seconds kShortCall{30};
// The calls that run a model or read outside services.
inline constexpr std::chrono::seconds kLongCall{55};

// The runtime's explanation in a reply body: its `detail` text, its `detail` list's `msg` texts
// joined, its `detail` object's `message`, else the trimmed body; "unavailable" for an empty body.
std::string extract_detail(std::string_view body);

// The lapsed-sign-in refusal when the reply is the runtime's 401 for a stale bearer.
std::optional<IpcError> sign_in_lapsed(std::uint16_t status, std::string_view body);

// "marketing is not provisioned for this workspace. …"
IpcError pack_denied_error();

// Every occurrence of the bearer replaced with `marker` (an empty bearer replaces nothing).
std::string replace_bearer(std::string_view text, std::string_view bearer, std::string_view marker);
// replace_bearer, then cut to kDetailChars characters.
std::string redact(std::string_view text, std::string_view bearer, std::string_view marker);
std::string redact_idea_error(std::string_view message, std::string_view bearer);

// The idea calls' frame around a failed exchange: the display text, kind prefix included,
// redacted and cut, becomes the message of a new runtime error.
IpcError redacted_idea_failure(const IpcError& failure, std::string_view bearer);

// One `marketing_idea_write` audit row; the audit store's text when it cannot be written.
Expected<void, std::string> real_idea_audit(const Json& payload);

// The text of `text` cut to kDetailChars characters.
std::string cut_chars(std::string_view text);

// How a reply's bytes become text: the frame reads a body that is not UTF-8 as empty, the YouTube
// commands repair it.
enum class BodyText { EmptyWhenInvalid, Repaired };

struct MarketingCall {
  std::string_view method;
  std::string path;                    // appended to the base URL, begins with "/"
  std::optional<std::string> body;     // compact JSON, sent with the JSON content type
  std::chrono::seconds limit = kShortCall;
  BodyText text = BodyText::EmptyWhenInvalid;
};

struct MarketingReply {
  std::uint16_t status = 0;
  std::string body;
};

// The runtime base URL without its trailing "/", converted as every command converts it.
Expected<std::string, IpcError> marketing_base_url();

// Runs `use(bearer)` with the workspace's stored bearer (wiped afterwards); no stored bearer and
// an unreadable keychain give the reconnect and unreadable sentences and `use` never runs.
template <class F>
auto with_marketing_bearer(std::string_view tenant_id, F&& use) -> std::invoke_result_t<F&, const std::string&> {
  using R = std::invoke_result_t<F&, const std::string&>;
  auto outcome = runtime::with_bearer_for(*auth::keyring_token_store(), tenant_id,
                                          [&](const std::string& bearer) -> Expected<R, runtime::RuntimeError> {
                                            return use(bearer);
                                          });
  if (!outcome) return std::unexpected(runtime::to_ipc_error(outcome.error()));
  return std::move(*outcome);
}

// Sends once and wipes the request's header values: the reply whatever its status, or the
// transport's description when none came.
Expected<runtime::HttpResponse, std::string> send_once(runtime::HttpRequest& request);

// One request on a fresh client: the status and the body text whatever the status, or
// "runtime unreachable: …" when no status came.
Expected<MarketingReply, IpcError> send_marketing(std::string_view base_url, std::string_view bearer,
                                                  const MarketingCall& call);

// A body that must be one JSON object: parsed strictly (repeats kept, trailing text refused).
runtime::WireResult<runtime::WireValue> parse_object(std::string_view body);

}  // namespace velmoria::commands::marketing
