// The one question every routed-call benchmark asks, so that every side sends the same request.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::bench {

inline constexpr std::string_view kQuestionSystem = "Answer in one line.";
inline constexpr std::string_view kQuestionUser = "What is the capital of France?";

// Sets the question on a request of any shape with `system` and `user` texts.
template <class Request>
Request& ask_question(Request& request) {
  request.system = std::string(kQuestionSystem);
  request.user = std::string(kQuestionUser);
  return request;
}

}  // namespace velmoria::bench
