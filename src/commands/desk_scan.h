// What the desks' direct readers share: reading a reply's members straight from its text into a
// record, with no tree in between. Each read answers false on anything it does not take (a wrong
// type, a number out of range, deep nesting, any malformed text), and the desk then reads the
// reply the strict way (desk_wire.h), which gives the exact answer or refusal. So a false is "not
// taken here", never a verdict on the reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_scan.h"

namespace velmoria::commands::desk_scan {

using json_scan::Scanner;

// Any JSON value, read and dropped; containers nested deeper than a reply's usual few levels are
// not taken.
bool skip_value(Scanner& scan, int depth = 0);

// A string.
bool read_text(Scanner& scan, std::string& out);
// A string, or null for none.
bool read_text_or_null(Scanner& scan, std::optional<std::string>& out);
// A whole number that fits 64 signed bits.
bool read_i64(Scanner& scan, std::int64_t& out);
// true or false.
bool read_bool(Scanner& scan, bool& out);

// The members a record has met, by their place in its field list: a known member given twice is
// not taken, and the record is whole when every required one was met.
class Seen {
 public:
  bool first(int field) {
    const std::uint64_t bit = std::uint64_t{1} << field;
    if (bits_ & bit) return false;
    bits_ |= bit;
    return true;
  }
  bool has_all(std::uint64_t required) const { return (bits_ & required) == required; }
  bool has(int field) const { return (bits_ >> field) & 1U; }

 private:
  std::uint64_t bits_ = 0;
};

// One object at the cursor: for each member, its name (decoded, in `name`) is handed to
// `member`, which reads the value (or skips it) and answers whether it took it.
template <class Member>
bool read_object(Scanner& scan, std::string& name, Member member) {
  if (!scan.expect('{')) return false;
  scan.skip_space();
  if (scan.consume('}')) return true;
  do {
    scan.skip_space();
    if (!scan.read_string(name) || !scan.expect(':') || !member(std::string_view(name))) return false;
  } while (scan.expect(','));
  return scan.consume('}');
}

// One array at the cursor: `item()` reads each of its values.
template <class Item>
bool read_array(Scanner& scan, Item item) {
  if (!scan.expect('[')) return false;
  scan.skip_space();
  if (scan.consume(']')) return true;
  do {
    if (!item()) return false;
  } while (scan.expect(','));
  return scan.consume(']');
}

}  // namespace velmoria::commands::desk_scan
