/*
 * Parses a request line by moving one scanner forward over its text, giving up with nullopt at the
 * first thing it does not take. The outer loop walks the members of the line's object; "args" is
 * built by a recursive reader, while "id" is checked by that same reader but kept as source text.
 * Members may come in any order, and only "cmd" is required.
 */
#include "ipc/plain_request.h"

#include <utility>

#include "core/json_scan.h"

namespace velmoria {

namespace {

using json_scan::Scanner;

// One value at the cursor into `out`, as the library parser reads it; false on anything it would
// not take, on a key given twice in one object and past kPlainArgsDepth.
bool read_value(Scanner& scan, Json& out, int depth) {
  // On false, out may already hold part of a value, so callers must discard it, as
  // read_plain_request does by dropping the whole request.
  scan.skip_space();
  switch (scan.peek()) {
    case '"': {
      std::string text;
      if (!scan.read_string(text)) return false;
      out = Json(std::move(text));
      return true;
    }
    case '{': {
      // depth counts the containers already open. "args" starts at 1 for the line's own object, so
      // a container is still read at depth 63 and refused at 64.
      if (depth >= kPlainArgsDepth) return false;
      scan.consume('{');
      out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      // The empty object is settled here, so the loop can demand a key on each turn; that is also
      // what refuses a trailing comma, as in {"a":1,}.
      if (scan.expect('}')) return true;
      for (;;) {
        scan.skip_space();
        std::string key;
        if (scan.peek() != '"' || !scan.read_string(key) || !scan.expect(':')) return false;
        Json value;
        if (!read_value(scan, value, depth + 1)) return false;
        // emplace does not overwrite an existing key; it reports false, and the whole line is
        // given up.
        if (!members.emplace(std::move(key), std::move(value)).second) return false;  // given twice
        if (scan.expect(',')) continue;
        return scan.consume('}');
      }
    }
    case '[': {
      if (depth >= kPlainArgsDepth) return false;
      scan.consume('[');
      out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      if (scan.expect(']')) return true;
      for (;;) {
        Json item;
        if (!read_value(scan, item, depth + 1)) return false;
        items.push_back(std::move(item));
        if (scan.expect(',')) continue;
        return scan.consume(']');
      }
    }
    case 't':
      out = true;
      return scan.read_word("true");
    case 'f':
      out = false;
      return scan.read_word("false");
    case 'n':
      out = nullptr;
      return scan.read_word("null");
    default: {
      json_scan::Number number;
      if (!scan.read_number(number)) return false;
      switch (number.kind) {
        case json_scan::Number::Kind::Unsigned: out = number.unsigned_value; break;
        case json_scan::Number::Kind::Integer: out = number.integer_value; break;
        case json_scan::Number::Kind::Float: out = number.float_value; break;
      }
      return true;
    }
  }
}

// A text, number, true, false or null at the cursor, kept as it was written.
bool read_scalar_text(Scanner& scan, std::string& out) {
  // The caller must have skipped leading space, or it would become part of the copied text.
  const char* from = scan.position();
  const char first = scan.peek();
  if (first == '{' || first == '[') return false;  // written out compactly by the long way
  Json ignored;
  // Parsed only to validate the token and move the cursor past its end; the copy then keeps the
  // spelling, so 1.50 stays 1.50 and a string keeps its quotes.
  if (!read_value(scan, ignored, kPlainArgsDepth)) return false;
  out.assign(from, scan.position());
  return true;
}

}  // namespace

std::optional<PlainRequest> read_plain_request(std::string_view line) {
  if (line.size() > kPlainLineBytes) return std::nullopt;
  Scanner scan(line);
  if (!scan.expect('{')) return std::nullopt;
  PlainRequest request;
  bool has_id = false, has_cmd = false, has_args = false;
  std::string key;
  for (;;) {
    scan.skip_space();
    if (scan.peek() != '"' || !scan.read_string(key) || !scan.expect(':')) return std::nullopt;
    scan.skip_space();
    if (key == "id") {
      // exchange returns the old flag while setting it, so a second "id" ends the read before its
      // value is looked at.
      if (std::exchange(has_id, true) || !read_scalar_text(scan, request.id)) return std::nullopt;
    } else if (key == "cmd") {
      if (std::exchange(has_cmd, true) || scan.peek() != '"' || !scan.read_string(request.cmd)) return std::nullopt;
    } else if (key == "args") {
      if (std::exchange(has_args, true) || !read_value(scan, request.args, 1)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (scan.expect(',')) continue;
    if (!scan.consume('}')) return std::nullopt;
    break;
  }
  scan.skip_space();
  // A line without "id" or "args" still passes, with the text null and a null value in their
  // place.
  if (!scan.at_end() || !has_cmd) return std::nullopt;
  return request;
}

}  // namespace velmoria
