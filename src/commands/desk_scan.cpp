/*
 * Reads single JSON values at the scanner's cursor, skipping leading space first, and passes a
 * refusal up as false. Output arguments may already have been changed when a read fails, so they
 * count only after true.
 */
#include "commands/desk_scan.h"

#include <limits>

namespace velmoria::commands::desk_scan {

namespace {
// Far below the strict reader's own limit; anything deeper is left to it.
constexpr int kSkipDepth = 32;
}  // namespace

bool skip_value(Scanner& scan, int depth) {
  scan.skip_space();
  switch (scan.peek()) {
    case '{': {
      // The outermost value has depth 0, so containers at depths 0 to 31 are taken and the 33rd
      // nested one is refused, which also bounds the recursion.
      if (depth >= kSkipDepth) return false;
      std::string name;
      return read_object(scan, name, [&](std::string_view) { return skip_value(scan, depth + 1); });
    }
    case '[':
      if (depth >= kSkipDepth) return false;
      return read_array(scan, [&] { return skip_value(scan, depth + 1); });
    case '"': {
      std::string text;
      return scan.read_string(text);
    }
    case 't': return scan.read_word("true");
    case 'f': return scan.read_word("false");
    case 'n': return scan.read_word("null");
    default: {
      json_scan::Number n;
      return scan.read_number(n);
    }
  }
}

bool read_text(Scanner& scan, std::string& out) {
  scan.skip_space();
  return scan.read_string(out);
}

bool read_text_or_null(Scanner& scan, std::optional<std::string>& out) {
  scan.skip_space();
  if (scan.peek() == 'n') {
    out.reset();
    return scan.read_word("null");
  }
  return scan.read_string(out.emplace());
}

bool read_i64(Scanner& scan, std::int64_t& out) {
  scan.skip_space();
  json_scan::Number n;
  if (!scan.read_number(n)) return false;
  if (n.kind == json_scan::Number::Kind::Integer) {
    out = n.integer_value;
    return true;
  }
  // 9223372036854775807 still fits and is taken, while 9223372036854775808 is refused here instead
  // of wrapping to a negative number.
  if (n.kind != json_scan::Number::Kind::Unsigned ||
      n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return false;
  out = static_cast<std::int64_t>(n.unsigned_value);
  return true;
}

bool read_bool(Scanner& scan, bool& out) {
  scan.skip_space();
  // Whatever does not start with t is tried as false, so a number or null fails in read_word.
  out = scan.peek() == 't';
  return scan.read_word(out ? "true" : "false");
}

}  // namespace velmoria::commands::desk_scan
