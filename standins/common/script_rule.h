// A scripted answer a test sets on a stand-in: a status and body, a body cut short, or a dropped
// connection, for the requests of one method and path.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// A scripted answer for the requests matching `method` (empty: any) and `path` (exact, no query).
struct ScriptRule {
  enum class Action {
    Respond,  // answer `status`, `headers`, `body`
    Cut,      // send the head and `body`, then close the connection before the promised length
    Drop,     // close the connection without answering
    Endless,  // answer `status` with `body` over and over, chunked, until the client stops reading
    Stall,    // send the head and `body`, then nothing more until the client gives up (at most 10 s)
  };
  std::string method = {};
  std::string path = {};
  Action action = Action::Respond;
  int status = 200;
  std::string body = {};
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::chrono::milliseconds delay{0};  // waited before answering (or dropping)
  int times = 0;                       // how many requests it answers; 0: every one

  // {"method","path","action":"respond"|"cut"|"drop"|"endless"|"stall","status","body","content_type","headers",
  //  "delay_ms","times"}: the body of POST /__standin/scripts.
  static Expected<ScriptRule, std::string> from_json(const Json& j);
  bool matches(const httplib::Request& req) const;
  // Answers `req` as the rule says (after its delay, which the caller has waited).
  void answer(const httplib::Request& req, httplib::Response& res) const;
};

// Closes the server side of the connection a request arrived on, without answering it.
void drop_connection(const httplib::Request& req);

}  // namespace velmoria::standin
