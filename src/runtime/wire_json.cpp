/*
 * Turns JSON text into a tree of WireValue nodes, then checks single nodes and converts them to
 * plain types. parse_wire_json tries DirectBuilder first, which gives either a value or a bare no;
 * a no sends the same text through nlohmann's parser and Builder, whose message and offset reach
 * the caller. Both routes first refuse a byte-order mark and NUL bytes, and both keep the same
 * depth limit. The read_wire functions look at a node's kind before using the matching field, and
 * report a mismatch as a WireReadError without an offset.
 */
#include "runtime/wire_json.h"
#include "runtime/wire_json_paths.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "core/json_scan.h"

namespace velmoria::runtime {

namespace {

// Counts open containers, so 128 nested arrays are accepted and the 129th is refused. Both
// builders must use the same limit, or the outcome would depend on which of them read the text.
constexpr std::size_t kMaxDepth = 128;
constexpr std::string_view kNotReadable = kWireNotReadable;
constexpr std::string_view kNumberTooLarge = kWireNumberTooLarge;

// Builds a WireValue with nlohmann's event parser, keeping repeated members.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Complete only once sax_parse has returned true; after a refusal it holds whatever was built up
  // to that point.
  WireValue root;

  bool null() override { return put(WireValue{}); }
  bool boolean(bool b) override {
    WireValue v;
    v.kind = WireValue::Kind::Bool;
    v.boolean = b;
    return put(std::move(v));
  }
  bool number_integer(number_integer_t n) override {
    WireValue v;
    v.kind = WireValue::Kind::Integer;
    v.integer = n;
    return put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    WireValue v;
    v.kind = WireValue::Kind::Unsigned;
    v.unsigned_integer = n;
    return put(std::move(v));
  }
  bool number_float(number_float_t n, const string_t&) override {
    WireValue v;
    v.kind = WireValue::Kind::Float;
    v.number = n;
    return put(std::move(v));
  }
  bool string(string_t& s) override {
    WireValue v;
    v.kind = WireValue::Kind::String;
    // The parser passes its string by mutable reference, so the text can be taken over instead of
    // copied.
    v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    WireValue v;
    v.kind = WireValue::Kind::Object;
    return open(std::move(v));
  }
  bool key(string_t& k) override {
    // Held until the member's value arrives; slot() then moves it into the new member.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    WireValue v;
    v.kind = WireValue::Kind::Array;
    return open(std::move(v));
  }
  bool end_array() override { return close(); }
  // The reader's own words, never the JSON library's: a number too large to hold, or a text that
  // ends early or is not JSON at all (a reply cut off on the way, a page in its place). Where it
  // stopped stays in offset() for callers that say so.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // 406 is the id of nlohmann's out_of_range error for a number that overflows, such as 1e999.
    error_ = e.id == 406 ? std::string(kNumberTooLarge) : std::string(kNotReadable);
    offset_ = position;
    return false;
  }

  const std::string& error() const { return error_; }
  std::optional<std::size_t> offset() const { return offset_; }

 private:
  // Where the next value goes: the root, the open array, or the open object under the pending key.
  WireValue* slot() {
    // An empty stack means no container is open, so the value is the document itself.
    if (stack_.empty()) return &root;
    WireValue* top = stack_.back();
    if (top->is_array()) return &top->items.emplace_back();
    return &top->members.emplace_back(WireMember{std::move(pending_key_), WireValue{}}).value;
  }
  bool put(WireValue v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(WireValue v) {
    if (stack_.size() >= kMaxDepth) {
      // Sets no offset, so wire_reason hands this message on unchanged instead of calling it a
      // syntax error.
      error_ = "recursion limit exceeded";
      return false;
    }
    // The slot is filled before its address is pushed. Move assignment leaves the node where it
    // is, so the pointer still names the container that later events fill.
    WireValue* at = slot();
    *at = std::move(v);
    stack_.push_back(at);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // Pointers stay valid: a container only grows while it is the innermost open one.
  std::vector<WireValue*> stack_;
  std::string pending_key_;
  std::string error_;
  std::optional<std::size_t> offset_;
};

// Builds the same WireValue straight from the text, for the texts the scanner takes; on any other
// it answers false and the event parser above reads the text again for the exact refusal.
class DirectBuilder {
 public:
  // Both outer lists get their full length here and never grow, so a reference to one depth's
  // scratch list stays valid while deeper values are read.
  explicit DirectBuilder(std::string_view text) : scan_(text), members_(kMaxDepth), items_(kMaxDepth) {}

  bool read_whole(WireValue& out) {
    if (!value(out, 0)) return false;
    // Only white space may follow the value: "1 2" reads the 1 and then fails here because the 2
    // is left over.
    scan_.skip_space();
    return scan_.at_end();
  }

 private:
  // `depth` counts the containers already open around this value.
  bool value(WireValue& out, std::size_t depth) {
    scan_.skip_space();
    // The first character decides the kind. Only the kind and its matching field are written, so
    // `out` must come in as a fresh WireValue.
    switch (scan_.peek()) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': out.kind = WireValue::Kind::String; return scan_.read_string(out.text);
      case 't': out.kind = WireValue::Kind::Bool; out.boolean = true; return scan_.read_word("true");
      case 'f': out.kind = WireValue::Kind::Bool; out.boolean = false; return scan_.read_word("false");
      case 'n': out.kind = WireValue::Kind::Null; return scan_.read_word("null");
      default: break;
    }
    json_scan::Number n;
    // Anything that starts no other kind is tried as a number, so a stray character also ends in a
    // refusal here.
    if (!scan_.read_number(n)) return false;
    switch (n.kind) {
      case json_scan::Number::Kind::Unsigned: out.kind = WireValue::Kind::Unsigned; out.unsigned_integer = n.unsigned_value; break;
      case json_scan::Number::Kind::Integer: out.kind = WireValue::Kind::Integer; out.integer = n.integer_value; break;
      case json_scan::Number::Kind::Float: out.kind = WireValue::Kind::Float; out.number = n.float_value; break;
    }
    return true;
  }

  // Members gather in the scratch list of their depth (reused by every later sibling), then move
  // into a list of exactly their number: no growth copies in the value itself.
  bool object(WireValue& out, std::size_t depth) {
    // `depth` is the number of containers already open, so 127 still passes and 128 does not. It
    // also keeps the index into the scratch lists in range.
    if (depth >= kMaxDepth) return false;
    scan_.consume('{');
    out.kind = WireValue::Kind::Object;
    auto& gathered = members_[depth];
    gathered.clear();
    scan_.skip_space();
    if (scan_.consume('}')) return true;
    for (;;) {
      scan_.skip_space();
      // The reference survives the nested read below, because deeper objects gather in
      // members_[depth + 1] and beyond, not in this list.
      WireMember& member = gathered.emplace_back();
      if (!scan_.read_string(member.name) || !scan_.expect(':') || !value(member.value, depth + 1)) return false;
      scan_.skip_space();
      // A comma goes straight back to reading a member, without a test for the closing brace, so
      // `{"a":1,}` is not taken as a complete object.
      if (scan_.consume(',')) continue;
      if (!scan_.consume('}')) return false;
      break;
    }
    out.members.assign(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    gathered.clear();
    return true;
  }

  bool array(WireValue& out, std::size_t depth) {
    if (depth >= kMaxDepth) return false;
    scan_.consume('[');
    out.kind = WireValue::Kind::Array;
    auto& gathered = items_[depth];
    gathered.clear();
    scan_.skip_space();
    if (scan_.consume(']')) return true;
    for (;;) {
      // The new element stays in place while it is read, since nested arrays use the scratch lists
      // of greater depths.
      if (!value(gathered.emplace_back(), depth + 1)) return false;
      scan_.skip_space();
      if (scan_.consume(',')) continue;
      if (!scan_.consume(']')) return false;
      break;
    }
    // Moves the elements, so nested texts and lists change owner without being copied; the scratch
    // list keeps its capacity for the next array at this depth.
    out.items.assign(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    gathered.clear();
    return true;
  }

  json_scan::Scanner scan_;
  std::vector<std::vector<WireMember>> members_;
  std::vector<std::vector<WireValue>> items_;
};

}  // namespace

namespace {
// Run at the start of both parsing routes, so neither can accept what the other refuses here. The
// errors carry no offset and are therefore shown as they stand.
std::optional<WireReadError> refused_before_parsing(std::string_view text) {
  // A byte-order mark is not JSON white space; the parser would skip it silently.
  if (text.starts_with("\xEF\xBB\xBF")) return WireReadError{"unexpected byte-order mark"};
  // The parser would take a NUL for the end of the text and accept what follows it.
  if (text.find('\0') != std::string_view::npos) return WireReadError{"unexpected NUL byte"};
  return std::nullopt;
}
}  // namespace

// None means only that this route did not take the text; the reason has to come from
// parse_wire_json_events.
std::optional<WireValue> parse_wire_json_direct(std::string_view text) {
  if (refused_before_parsing(text)) return std::nullopt;
  WireValue direct;
  if (!DirectBuilder(text).read_whole(direct)) return std::nullopt;
  return direct;
}

WireResult<WireValue> parse_wire_json_events(std::string_view text) {
  if (auto refused = refused_before_parsing(text)) return std::unexpected(std::move(*refused));
  Builder builder;
  // The last argument is nlohmann's strict flag: the input must end after the one value, matching
  // the at_end test of the direct route.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  // The parse also stops when a handler returns false, which need not leave a message; the
  // fallback text covers that case.
  if (!ok)
    return std::unexpected(
        WireReadError{builder.error().empty() ? "malformed JSON" : builder.error(), builder.offset()});
  // The root is a member of a local object, so without the move it would be copied, tree and all.
  return std::move(builder.root);
}

WireResult<WireValue> parse_wire_json(std::string_view text) {
  // A text that is refused gets read twice, while an accepted one normally costs a single pass.
  if (auto direct = parse_wire_json_direct(text)) return std::move(*direct);
  return parse_wire_json_events(text);
}

WireResult<std::string> read_wire_string(const WireValue& v) {
  if (!v.is_string()) return std::unexpected(WireReadError{"expected a string"});
  return v.text;
}

WireResult<bool> read_wire_bool(const WireValue& v) {
  if (v.kind != WireValue::Kind::Bool) return std::unexpected(WireReadError{"expected a boolean"});
  return v.boolean;
}

WireResult<std::vector<std::string>> read_wire_strings(const WireValue& v) {
  if (!v.is_array()) return std::unexpected(WireReadError{"expected a sequence"});
  std::vector<std::string> out;
  out.reserve(v.items.size());
  // The first element that is not a string ends the read with its error; no partial list is
  // returned.
  for (const auto& item : v.items) out.push_back(TRY(read_wire_string(item)));
  return out;
}

WireResult<std::optional<std::string>> read_wire_optional_string(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(read_wire_string(v)));
}

namespace {
template <class U>
WireResult<U> read_unsigned(const WireValue& v, std::string_view width) {
  if (v.kind == WireValue::Kind::Unsigned) {
    // For u32, 4294967295 passes and 4294967296 is refused. For u64 the comparison can never be
    // true, as the field has that same width.
    if (v.unsigned_integer > std::numeric_limits<U>::max())
      return std::unexpected(WireReadError{fmt::format("invalid value: integer `{}`, expected {}", v.unsigned_integer, width)});
    return static_cast<U>(v.unsigned_integer);
  }
  // The Integer kind is how negative numbers arrive, so it is refused without a range check, and
  // the message quotes the value.
  if (v.kind == WireValue::Kind::Integer)
    return std::unexpected(WireReadError{fmt::format("invalid value: integer `{}`, expected {}", v.integer, width)});
  return std::unexpected(WireReadError{fmt::format("invalid type: expected {}", width)});
}
}  // namespace

WireResult<std::uint32_t> read_wire_u32(const WireValue& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
WireResult<std::uint64_t> read_wire_u64(const WireValue& v) { return read_unsigned<std::uint64_t>(v, "u64"); }

WireResult<std::int32_t> read_wire_i32(const WireValue& v) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // Both whole-number kinds need a branch: -5 arrives as Integer and 5 as Unsigned.
  if (v.kind == WireValue::Kind::Integer) {
    if (v.integer < lo || v.integer > hi)
      return std::unexpected(WireReadError{fmt::format("invalid value: integer `{}`, expected i32", v.integer)});
    return static_cast<std::int32_t>(v.integer);
  }
  if (v.kind == WireValue::Kind::Unsigned) {
    // The bound is cast so that both sides are unsigned. 2147483647 passes and 2147483648 is
    // refused before the narrowing cast.
    if (v.unsigned_integer > static_cast<std::uint64_t>(hi))
      return std::unexpected(WireReadError{fmt::format("invalid value: integer `{}`, expected i32", v.unsigned_integer)});
    return static_cast<std::int32_t>(v.unsigned_integer);
  }
  return std::unexpected(WireReadError{"invalid type: expected i32"});
}

WireResult<std::int64_t> read_wire_i64(const WireValue& v) {
  if (v.kind == WireValue::Kind::Integer) return v.integer;
  if (v.kind == WireValue::Kind::Unsigned) {
    // Checked before the cast, which would turn 9223372036854775808 into a negative number.
    if (v.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(WireReadError{"invalid value: integer out of range for i64"});
    return static_cast<std::int64_t>(v.unsigned_integer);
  }
  return std::unexpected(WireReadError{"invalid type: expected i64"});
}

WireResult<double> read_wire_f64(const WireValue& v) {
  switch (v.kind) {
    case WireValue::Kind::Float: return v.number;
    case WireValue::Kind::Integer: return static_cast<double>(v.integer);
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case WireValue::Kind::Unsigned: return static_cast<double>(v.unsigned_integer);
    default: return std::unexpected(WireReadError{"invalid type: expected f64"});
  }
}

WireResult<Json> read_wire_any(const WireValue& v) {
  switch (v.kind) {
    case WireValue::Kind::Null: return Json(nullptr);
    case WireValue::Kind::Bool: return Json(v.boolean);
    case WireValue::Kind::Integer: return Json(v.integer);
    case WireValue::Kind::Unsigned: return Json(v.unsigned_integer);
    case WireValue::Kind::Float: return Json(v.number);
    case WireValue::Kind::String: return Json(v.text);
    case WireValue::Kind::Array: {
      Json out = Json::array();
      // Recurses once per nesting level, so for a parsed value the depth is bounded by kMaxDepth.
      // A failure inside ends the whole conversion.
      for (const auto& item : v.items) out.push_back(TRY(read_wire_any(item)));
      return out;
    }
    case WireValue::Kind::Object: {
      Json out = Json::object();
      // Assigning by name overwrites an earlier repeat, so `{"a":1,"a":2}` becomes an object whose
      // a is 2.
      for (const auto& [name, value] : v.members) out[name] = TRY(read_wire_any(value));
      return out;
    }
  }
  // Each enumerator returns inside the switch; this line gives the function a result for a kind
  // outside them.
  return Json(nullptr);
}

}  // namespace velmoria::runtime
