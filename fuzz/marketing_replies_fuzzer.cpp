// The marketing and publishing reply readers on arbitrary bodies, the reader chosen by the first
// byte and the status by the second: they never crash; a detail is at most 300 characters; a
// record a reader accepts is written for the interface and read back to the same form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/marketing/marketing_frame.h"
#include "commands/marketing/marketing_readers.h"
#include "commands/publish/publish_frame.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"
#include "runtime/wire_record.h"

namespace {

using namespace velmoria;
namespace mk = velmoria::commands::marketing;
namespace pb = velmoria::commands::publish;

constexpr std::string_view kTenant = "velmoria-dev";
constexpr std::string_view kIdea = "ab12CD34";

template <class T>
void round_trip(const T& value) {
  const std::string text = write_json(value).dump();
  auto again = runtime::read_wire_body_as<T>(text);
  fuzzing::check(again.has_value(), "an accepted record reads back from its interface form");
  fuzzing::check(write_json(*again).dump() == text, "an accepted record reads back unchanged");
}

template <class T>
void accepted(const Expected<T, IpcError>& read) {
  if (read) round_trip(*read);
}

template <class T>
void accepted_optional(const Expected<std::optional<T>, IpcError>& read) {
  if (read && *read) round_trip(**read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t which = data[0];
  const std::uint16_t status = data[1] < 128 ? 200 : static_cast<std::uint16_t>(200 + data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (which % 12) {
    case 0: accepted(pb::parse_publish_queue(status, body)); break;
    case 1: accepted(pb::parse_review_policy(status, body)); break;
    case 2: accepted(pb::parse_media_asset(static_cast<std::uint16_t>(status == 200 ? 201 : status), body)); break;
    case 3: accepted(pb::parse_publish_credentials(status, body)); break;
    case 4: {
      auto state = mk::parse_content_idea_record(status, body, kTenant, kIdea, (which & 0x10) != 0);
      if (state) fuzzing::check(state->sha8 == kIdea, "an accepted idea is the one asked for");
      break;
    }
    case 5: accepted_optional(mk::parse_analytics_brief_latest(status, body)); break;
    case 6: accepted(mk::parse_editorial_calendar(status, body)); break;
    case 7: accepted_optional(mk::parse_team_kpis(status, body)); break;
    case 8: {
      auto packaging = mk::parse_youtube_packaging(status, body);
      if (packaging) fuzzing::check(mk::packaging_grounded(*packaging), "only a grounded package is answered");
      accepted(packaging);
      break;
    }
    case 9: {
      const std::string detail = mk::extract_detail(body);
      fuzzing::check(text::utf8_prefix_chars(detail, 300).size() == detail.size(), "a detail keeps at most 300 characters");
      break;
    }
    case 10: {
      const auto error = pb::parse_publish_status(status, body, "post");
      fuzzing::check(!error.display().empty(), "an unexpected status always has a sentence");
      break;
    }
    default: accepted(mk::parse_propose_ideas(status, body)); break;
  }
  return 0;
}
