// Strict JSON pieces shared by the remote OAuth client and the remote connection store: a reader
// that refuses repeated members (and, where asked, unknown ones), and a compact writer whose
// buffers the caller can wipe, since what it writes often holds a token.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/wire_json.h"

namespace velmoria::auth::remote_wire {

struct Field {
  std::string_view name;
  bool required;
  // False when the value has the wrong type or breaks the field's rule.
  std::function<bool(const runtime::WireValue&)> read;
};

enum class Unknown : std::uint8_t { Ignore, Refuse };

// True when `v` is an object, no named member repeats, every required one is present, each read
// succeeds, and (with Refuse) nothing else is there.
bool read_object(const runtime::WireValue& v, const std::vector<Field>& fields, Unknown unknown);

bool read_text(const runtime::WireValue& v, std::string& out);
bool read_texts(const runtime::WireValue& v, std::vector<std::string>& out);
bool read_u64(const runtime::WireValue& v, std::uint64_t& out);
bool read_bool(const runtime::WireValue& v, bool& out);

// Appends `text` as a JSON string (quotes, escapes for '"', '\\' and control characters).
void append_string(std::string& out, std::string_view text);

}  // namespace velmoria::auth::remote_wire

namespace velmoria::auth::remote_wire {
// Overwrites every text (strings and member names) held in a parsed value.
void wipe(runtime::WireValue& v);
}  // namespace velmoria::auth::remote_wire
