// The bare side of a "beside a bare GET" figure: the least any client does for one exchange, a
// fresh libcurl handle (so a fresh connection, as our commands make), the given header lines and
// the body collected. Nothing of the project's HTTP helper is on this road.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::bench {

struct BareReply {
  long status = 0;
  std::string body;
};

// "Authorization: Bearer <bearer>".
std::string bearer_line(std::string_view bearer);

// One GET; an error text when the transfer failed (any HTTP status is an answer).
Expected<BareReply, std::string> bare_get(const std::string& url, const std::vector<std::string>& header_lines);
// One POST of `body` as it stands (a content type only when the header lines carry one).
Expected<BareReply, std::string> bare_post(const std::string& url, const std::vector<std::string>& header_lines,
                                           std::string_view body);

// Checks a reply inside the timed loop (a parse counts as work of the bare side): an error text, or
// empty when the reply is whole.
using ReplyCheck = std::function<std::string(const BareReply&)>;

// The benchmark loop of bare GETs: every iteration one GET of `url`, then `check` when given.
// Stops the benchmark with an error on the first failed transfer or check.
void bare_get_loop(benchmark::State& state, const std::string& url, const std::vector<std::string>& header_lines,
                   const ReplyCheck& check = {});

}  // namespace velmoria::bench
