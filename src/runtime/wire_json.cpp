#include "runtime/wire_json.h"

#include <nlohmann/json.hpp>

namespace velmoria::runtime {

namespace {

constexpr std::size_t kMaxDepth = 128;

// Builds a WireValue with nlohmann's event parser, keeping repeated members.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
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
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    offset_ = position;
    return false;
  }

  const std::string& error() const { return error_; }
  std::optional<std::size_t> offset() const { return offset_; }

 private:
  // Where the next value goes: the root, the open array, or the open object under the pending key.
  WireValue* slot() {
    if (stack_.empty()) return &root;
    WireValue* top = stack_.back();
    if (top->is_array()) return &top->items.emplace_back();
    return &top->members.emplace_back(std::move(pending_key_), WireValue{}).second;
  }
  bool put(WireValue v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(WireValue v) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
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

}  // namespace

WireResult<WireValue> parse_wire_json(std::string_view text) {
  // A byte-order mark is not JSON white space; the parser would skip it silently.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(WireReadError{"unexpected byte-order mark"});
  Builder builder;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok)
    return std::unexpected(
        WireReadError{builder.error().empty() ? "malformed JSON" : builder.error(), builder.offset()});
  return std::move(builder.root);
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
  for (const auto& item : v.items) out.push_back(TRY(read_wire_string(item)));
  return out;
}

WireResult<std::optional<std::string>> read_wire_optional_string(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(read_wire_string(v)));
}

}  // namespace velmoria::runtime
