// A scripted OAuthHttp and the pinned setting the client tests share.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/remote_oauth.h"

namespace velmoria::auth::test {

// Owns copies of its strings, because send receives views that may end with the call. An absent
// body stays distinct from an empty one.
struct SentRequest {
  OAuthMethod method;
  std::string url;
  std::optional<std::string> body;
  std::optional<std::string> content_type;
};

// Answers each URL from its queue; a URL without answers is a transport failure.
class ScriptedHttp final : public OAuthHttp {
 public:
  // Replies for one URL are used up in the order they were added, one per request.
  void answer(std::string url, OAuthResult<OAuthHttpResponse> reply) {
    replies_[std::move(url)].push_back(std::move(reply));
  }
  void answer_json(std::string url, std::string body) { answer(std::move(url), OAuthHttpResponse(200, std::move(body))); }

  OAuthResult<OAuthHttpResponse> send(OAuthMethod method, std::string_view url, std::optional<std::string_view> body,
                                      std::optional<std::string_view> content_type) override {
    // Recorded before a reply is looked up, so requests without an answer are counted too.
    sent.push_back({method, std::string(url), body ? std::optional<std::string>(*body) : std::nullopt,
                    content_type ? std::optional<std::string>(*content_type) : std::nullopt});
    // An unknown URL gets an empty queue here and so falls into the transport error below.
    auto& queue = replies_[std::string(url)];
    if (queue.empty()) return std::unexpected(RemoteOAuthError::of(RemoteOAuthErrorKind::Transport));
    auto reply = std::move(queue.front());
    queue.pop_front();
    return reply;
  }

  std::vector<SentRequest> sent;

 private:
  std::map<std::string, std::deque<OAuthResult<OAuthHttpResponse>>> replies_;
};

inline constexpr std::string_view kMcp = "https://mcp.notes.test/mcp";
inline constexpr std::string_view kIssuer = "https://auth.notes.test";
inline constexpr std::uint64_t kStart = 1'700'000'000;

struct OAuthWorld {
  // The setting shares this clock, so advancing it in a test moves the time the client sees. It is
  // declared before setting, which is initialised from it.
  std::shared_ptr<FakeClock> clock =
      std::make_shared<FakeClock>(std::chrono::system_clock::time_point(std::chrono::seconds(kStart)));
  RemoteOAuthSetting setting{granola_endpoints_for(kMcp, kIssuer), clock};
  ScriptedHttp http;
};

}  // namespace velmoria::auth::test
