/*
 * Checks the body of an attest request and hands back its verdict array, refusing the whole batch
 * with 422 if any entry is malformed. An empty array passes.
 */
#include "scan_verdicts.h"

#include <httplib.h>

namespace velmoria::standin {

namespace {
constexpr std::size_t kMaxVerdicts = 500;
}

std::optional<Json> scan_verdicts(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_json(req.body);
  if (!body || !body->is_object() || !body->contains("verdicts") || !(*body)["verdicts"].is_array()) {
    refuse(res, 422, "verdicts required");
    return std::nullopt;
  }
  Json& verdicts = (*body)["verdicts"];
  if (verdicts.size() > kMaxVerdicts) {
    refuse(res, 422, "at most 500 verdicts a request");
    return std::nullopt;
  }
  for (const auto& v : verdicts)
    if (!v.is_object() || !v.value("content_hash", Json()).is_string() || !v.value("verdict", Json()).is_string() ||
        (v["verdict"] != "clean" && v["verdict"] != "flagged")) {
      refuse(res, 422, "each verdict needs content_hash and verdict clean or flagged");
      return std::nullopt;
    }
  // verdicts refers into body, so without the move the array would be copied.
  return std::move(verdicts);
}

}  // namespace velmoria::standin
