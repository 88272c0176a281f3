// The batch the attest routes take: {"verdicts": [{"content_hash", "verdict": "clean"|"flagged"}]},
// at most 500 a request.
#pragma once

#include <optional>

#include "standin.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The request's verdicts, or nullopt once the 422 refusal is written to `res`.
std::optional<Json> scan_verdicts(const httplib::Request& req, httplib::Response& res);

}  // namespace velmoria::standin
