// Feeds arbitrary bytes to the interface server's request-head reader, as a client on the loopback
// port could send them, whole and cut at every point the input's first two bytes choose. Whatever
// arrives: a complete head never claims more bytes than were received nor breaks a limit, its
// fields stay within the count, a refusal carries one of the statuses the server answers, and a
// cut before the end of a complete head is never complete.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "request_head.h"

using velmoria::fuzzing::check;
using velmoria::headless::parse_request_head;
using velmoria::headless::RequestHead;
using velmoria::headless::RequestHeadLimits;

namespace {

void check_one(std::string_view received, const RequestHeadLimits& limits) {
  RequestHead head = parse_request_head(received, limits);
  switch (head.verdict) {
    case RequestHead::Verdict::complete:
      check(head.size > 0 && head.size <= received.size(), "a complete head claims bytes never received");
      check(head.size <= limits.head, "a complete head past the head limit");
      check(head.fields.size() <= limits.fields, "a complete head past the field limit");
      check(!head.method.empty() && !head.target.empty(), "a complete head without method or target");
      check(head.version == "HTTP/1.0" || head.version == "HTTP/1.1", "a complete head of another version");
      check(head.path().size() <= head.target.size(), "a path longer than its target");
      break;
    case RequestHead::Verdict::refused:
      check(head.status == 400 || head.status == 414 || head.status == 431 || head.status == 501 ||
                head.status == 505,
            "a refusal with a status the server does not answer");
      check(!head.why.empty(), "a refusal without its reason");
      break;
    case RequestHead::Verdict::incomplete:
      check(received.size() <= limits.head, "an incomplete head kept waiting past the head limit");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Small limits reach the limit paths with short inputs; the defaults check the real ones.
  const RequestHeadLimits small{64, 256, 4};
  const RequestHeadLimits limits = (data[0] & 1) ? small : RequestHeadLimits{};
  const std::string_view received(reinterpret_cast<const char*>(data) + 2, size - 2);
  check_one(received, limits);

  RequestHead whole = parse_request_head(received, limits);
  if (whole.verdict == RequestHead::Verdict::complete && whole.size > 1) {
    std::size_t cut = data[1] % whole.size;
    RequestHead part = parse_request_head(received.substr(0, cut), limits);
    check(part.verdict != RequestHead::Verdict::complete, "a cut before the end of a complete head is complete");
  }
  return 0;
}
