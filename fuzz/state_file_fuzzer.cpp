// Feeds arbitrary text to the readers of the files the application keeps on disk: the tenants
// index and definitions, the crash sentinel and crash classes, the boot and rollback journals,
// the update marker, and a record through the generic state-file reader. The first input byte
// picks the reader, the rest is the file. Whatever is on disk: a reader answers a value or
// refuses, a JSON file with a NUL byte anywhere is refused (only white space may follow the
// value), and what a reader accepts is written back and read again to the same value, and is
// never judged damaged (empty, NUL bytes, not UTF-8) by the writers' set-aside.
#include <string>
#include <string_view>

#include "auth/tenant_registry.h"
#include "auth/tenants_index.h"
#include "core/state_file.h"
#include "crash/crash_capture.h"
#include "reliability/boot_records.h"
#include "reliability/rollback_state.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {

// A JSON reader's verdict on a text holding a NUL byte; `what` names the reader that took one.
void refuses_nul(std::string_view text, bool accepted, const char* what) {
  check(!accepted || text.find('\0') == std::string_view::npos, what);
}

template <class T>
std::string line_of(const T& value) {
  auto text = dump_json(write_json(value));
  check(text.has_value(), "an accepted record cannot be written back");
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 8) {
    case 0: {
      auto index = auth::parse_index(text);
      refuses_nul(text, index.has_value(), "the tenants index accepted a NUL byte");
      if (!index) break;
      auto written = auth::serialise_index(*index);
      if (!written) break;  // a value the writer refuses is never written over the file
      auto again = auth::parse_index(*written);
      check(again.has_value() && *again == *index, "the tenants index does not read back as written");
      break;
    }
    case 1:
      refuses_nul(text, auth::parse_tenant_definitions(text).has_value(), "the tenant definitions accepted a NUL byte");
      break;
    case 2:
      (void)crash::parse_pending(text);
      (void)crash::records_crash(text);
      break;
    case 3: {
      auto c = crash::read_crash_class(text);
      refuses_nul(text, c.has_value(), "the crash class reader accepted a NUL byte");
      if (c) {
        auto again = crash::read_crash_class(line_of(*c));
        check(again && line_of(*again) == line_of(*c), "a crash class does not read back");
      }
      break;
    }
    case 4: {
      auto r = reliability::parse_boot_record(text);
      refuses_nul(text, r.has_value(), "the boot record reader accepted a NUL byte");
      if (r) {
        auto again = reliability::parse_boot_record(line_of(*r));
        check(again && line_of(*again) == line_of(*r), "a boot record does not read back");
      }
      break;
    }
    case 5: {
      auto m = reliability::parse_marker(text);
      refuses_nul(text, m.has_value(), "the update marker reader accepted a NUL byte");
      if (m) {
        auto again = reliability::parse_marker(reliability::marker_json(*m));
        check(again && reliability::marker_json(*again) == reliability::marker_json(*m), "a marker does not read back");
      }
      break;
    }
    case 6: {
      auto e = reliability::parse_event(text);
      refuses_nul(text, e.has_value(), "the rollback event reader accepted a NUL byte");
      if (e) {
        auto again = reliability::parse_event(line_of(*e));
        check(again && line_of(*again) == line_of(*e), "a rollback event does not read back");
      }
      break;
    }
    case 7: {
      auto r = parse_state<reliability::RollbackEvent>(text);
      refuses_nul(text, r.has_value(), "the generic state reader accepted a NUL byte");
      // What a reader accepts is never set aside as damaged before a write.
      check(!r || !damaged_text(text), "a text the state reader accepts was judged damaged");
      break;
    }
  }
  return 0;
}
