// The remote transport: every message is one HTTPS POST to a fixed endpoint, whose reply (JSON or
// a server-sent event stream) is read whole, checked and queued before the POST returns. Nothing
// is followed or waited for beyond the POST: a redirect is refused, replies are capped, and the
// remote error texts are replaced before anything reads them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_host/endpoints.h"
#include "mcp_host/transport.h"
#include "runtime/http.h"

namespace velmoria::mcp_host {

enum class RemoteService { SuperhumanDocs, Granola, GitHub };

// "Superhuman Docs", "Granola", "GitHub": the label every message of the service carries.
std::string_view service_label(RemoteService service);

inline constexpr std::string_view kDefaultProtocolVersion = "2025-06-18";
inline constexpr std::size_t kReplyBodyLimit = 2097152;
inline constexpr std::size_t kRefusalBodyLimit = 4096;
inline constexpr std::size_t kSessionIdLimit = 512;
inline constexpr std::size_t kProtocolVersionLimit = 64;
inline constexpr std::chrono::milliseconds kRetryPause{150};

inline constexpr std::string_view kNotSignedInText =
    "Velmoria is not signed in to this workspace on this Mac. Sign in to Velmoria again.";
inline constexpr std::string_view kGithubRefusedText =
    "GitHub refused your sign-in. Sign in with GitHub again in Settings, Connections.";
inline constexpr std::string_view kNotAllowlistedText = "remote MCP endpoint is not on the built-in allowlist";

// The HTTP client of a remote transport: its time limits (redirects are never followed) and the
// call that sends one request, which tests may replace.
struct McpHttpClient {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds{5}};
  // Whole request; the longest quiet spell while sending or receiving is the same.
  std::chrono::milliseconds timeout{std::chrono::seconds{30}};
  std::chrono::milliseconds idle_timeout{std::chrono::seconds{30}};
  // Unset: a fresh libcurl request with the limits above.
  std::function<runtime::HttpResult(runtime::HttpRequest)> send;

  // The client of the built-in endpoints.
  static McpHttpClient builtin() { return {}; }
  // Sends `request` with the limits above; the request is left as it was sent.
  runtime::HttpResult post(runtime::HttpRequest& request) const;
};

// Where the bearer comes from: a fixed token, or a source asked before every POST attempt that
// may answer that it has none (then the exchange fails with the not-signed-in text).
class Bearer {
 public:
  using Source = std::function<std::optional<std::string>()>;
  static Bearer fixed(std::string token);
  static Bearer member_bound(Source source);
  Bearer(const Bearer&) = delete;
  Bearer& operator=(const Bearer&) = delete;
  Bearer(Bearer&&) noexcept = default;
  Bearer& operator=(Bearer&&) noexcept = default;
  // Wipes a fixed token.
  ~Bearer();

  bool is_member_bound() const { return static_cast<bool>(source_); }
  // A fixed token is wiped and replaced; a member-bound source answers false.
  bool replace(std::string token);
  // The token for one attempt; none when a member-bound source has none. The caller wipes it.
  std::optional<std::string> token() const;

 private:
  Bearer() = default;
  std::string fixed_;
  Source source_;
};

class StreamableHttpTransport final : public McpTransport {
 public:
  // A transport for one of the two built-in endpoints (as `allowed` resolves them), with the
  // built-in client and a fixed token. Any other endpoint: Transport kNotAllowlistedText.
  static Expected<std::unique_ptr<StreamableHttpTransport>, McpError> fixed(RemoteService service,
                                                                            std::string_view endpoint,
                                                                            std::string token,
                                                                            const BuiltinMcpEndpoints& allowed);
  // Same, with the endpoints of the process environment.
  static Expected<std::unique_ptr<StreamableHttpTransport>, McpError> fixed(RemoteService service,
                                                                            std::string_view endpoint,
                                                                            std::string token);
  // Built from parts: protocol version kDefaultProtocolVersion, empty queue, no session id.
  static std::unique_ptr<StreamableHttpTransport> assemble(McpHttpClient client, RemoteService service,
                                                           std::string endpoint, Bearer bearer);

  // One POST (a retry after 150 ms for "initialize" and "tools/list" when the service is
  // temporarily unavailable); the reply's messages are queued.
  Expected<void, McpError> send_line(std::string_view line) override;
  // Scans the queue; no match there is a time-out at once.
  Expected<Json, McpError> await_reply(std::uint64_t id, const ReplyWait& wait) override;
  // 1 to 64 bytes of 0x21..0x7E, else the unsafe-header refusal; then sent with every POST.
  Expected<void, McpError> adopt_protocol_version(std::string_view version) override;
  bool replace_bearer(std::string token) override { return bearer_.replace(std::move(token)); }

  RemoteService service() const { return service_; }
  const std::string& endpoint() const { return endpoint_; }
  const std::string& protocol_version() const { return protocol_version_; }
  const std::optional<std::string>& session_id() const { return session_id_; }
  std::size_t pending_count() const { return pending_.size(); }

 private:
  StreamableHttpTransport(McpHttpClient client, RemoteService service, std::string endpoint, Bearer bearer);
  // Checks a 2xx reply and queues its messages.
  Expected<void, McpError> read_reply(const runtime::HttpResponse& reply);
  McpHttpClient client_;
  RemoteService service_;
  std::string endpoint_;
  Bearer bearer_;
  std::string protocol_version_{kDefaultProtocolVersion};
  std::optional<std::string> session_id_;
  std::deque<std::string> pending_;
};

// The data events of a server-sent-events body, in order: data lines joined with "\n", events
// without a data line dropped, a last event without its blank line still taken.
std::vector<std::string> parse_sse_data_events(std::string_view body);

// One received remote message checked and rewritten compactly: an error object's `message`
// becomes "<label> MCP request failed" and its `data` goes, so the server's own error text never
// reaches the host. Text that is not JSON: Transport "<label> MCP returned an invalid response.".
Expected<std::string, McpError> sanitize_jsonrpc(std::string_view text, RemoteService service);

}  // namespace velmoria::mcp_host
