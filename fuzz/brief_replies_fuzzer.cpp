// The readers of the briefs' and passes' replies on arbitrary bytes: they never crash; whatever
// they accept is written to the interface with every field and reads back unchanged from that
// form; the status sentences quote at most 300 characters of a refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/brief/brief_commands.h"
#include "commands/brief/brief_reader.h"
#include "commands/first_proof/first_proof.h"
#include "commands/first_proof_device_brief/device_brief_calls.h"
#include "commands/personal_passes/personal_passes.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
namespace brief = velmoria::commands::brief;
namespace fp = velmoria::commands::first_proof;
namespace pp = velmoria::commands::personal_passes;

// A refused input ends the check, since refusing is allowed. An accepted value is written as JSON,
// read by the same reader and compared whole, so a field lost or altered on either side shows up
// as a difference.
template <class T, class Reader>
void round_trip(const runtime::WireResult<T>& read, Reader reader) {
  if (!read) return;
  auto again = reader(write_json(*read).dump());
  fuzzing::check(again.has_value() && *again == *read, "an accepted reply reads back unchanged from its answer form");
}

// A sentence with another opening is let through unchecked. The prefixes passed in are ASCII, so
// their byte size is also their character count: the 40 characters of the 401 prefix allow 340 in
// all. Equal sizes mean that cutting the text there removed nothing.
void check_bounded(const IpcError& error, std::string_view prefix) {
  const std::string text = error.display();
  if (!text.starts_with(prefix)) return;
  fuzzing::check(text::utf8_prefix_chars(text, prefix.size() + 300).size() == text.size(),
                 "a status sentence quotes at most 300 characters");
}

}  // namespace

// Each reader gets the whole input, with no byte spent on picking one, so a single input tries
// them all. An empty input is passed on as an empty body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  round_trip(brief::read_brief_events(body), brief::read_brief_events);
  round_trip(brief::read_home_meetings(body), brief::read_home_meetings);
  // round_trip does not fit here: the reader expects the failure under `detail`, while write_json
  // gives the failure alone, so it is wrapped again before the second read.
  if (auto failure = brief::read_calendar_failure_envelope(body)) {
    auto again = brief::read_calendar_failure_envelope(Json{{"detail", write_json(*failure)}}.dump());
    fuzzing::check(again.has_value() && *again == *failure, "a calendar failure reads back unchanged");
  }
  // This holds in one direction only: a status other than "ok" is not checked against the
  // coverage.
  if (auto meetings = brief::read_home_meetings(body); meetings && brief::home_meeting_status(meetings->coverage) == "ok")
    fuzzing::check(meetings->coverage.status == "complete" &&
                       meetings->coverage.calendar_scope == brief::HomeCalendarScope::PrimaryOnly,
                   "only a complete read of primary calendars is ok");
  round_trip(fp::read_first_proof(body), fp::read_first_proof);
  round_trip(fp::read_first_proof_opened(body), fp::read_first_proof_opened);
  round_trip(pp::read_personal_pass(body), pp::read_personal_pass);
  round_trip(pp::read_journal_ingest(body), pp::read_journal_ingest);
  round_trip(commands::first_proof_device_brief::read_device_brief_response(body),
             commands::first_proof_device_brief::read_device_brief_response);
  // The body is still the fuzzed one, so even a body that reads as a valid response must be
  // refused under these statuses.
  for (std::uint16_t status : {301, 399})
    fuzzing::check(!commands::first_proof_device_brief::parse_device_brief_reply(status, body, false),
                   "a redirected submission is never an answer");

  // Only acceptance is compared, not the two values.
  auto pass = pp::parse_personal_pass(200, body);
  fuzzing::check(pass.has_value() == pp::read_personal_pass(body).has_value(), "a 200 pass is exactly what reads");
  if (auto refused = pp::parse_personal_pass(401, body); !refused)
    check_bounded(refused.error(), "runtime error: authentication required: ");
  // Unlike the 401 above, where an accepted pass goes unremarked, a 422 that yields a result fails
  // the run.
  if (auto refused = pp::parse_journal_ingest(422, body); !refused)
    check_bounded(refused.error(), "runtime error: invalid journal entry: ");
  else
    fuzzing::check(false, "a 422 is never an ingest result");
  return 0;
}
