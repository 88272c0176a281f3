/*
 * Matches the members of a parsed JSON object against a table of fields, and writes strings back
 * as JSON text. read_object hands each value to its field's callback, and the typed readers do the
 * kind check and the copy such a callback needs. Failure is a bare false, without a reason, and
 * outputs filled before it keep their new values.
 */
#include "auth/remote_wire.h"

#include <fmt/format.h>

namespace velmoria::auth::remote_wire {

using runtime::WireValue;

bool read_object(const WireValue& v, const std::vector<Field>& fields, Unknown unknown) {
  if (!v.is_object()) return false;
  std::vector<bool> seen(fields.size(), false);
  // `seen` runs parallel to `fields`, so in {"a":1,"a":2} the second "a" finds its flag set and
  // the object is refused instead of the last value winning.
  for (const auto& member : v.members) {
    bool known = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != member.name) continue;
      if (seen[i]) return false;
      seen[i] = true;
      known = true;
      if (!fields[i].read(member.value)) return false;
      break;
    }
    if (!known && unknown == Unknown::Refuse) return false;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return false;
  return true;
}

bool read_text(const WireValue& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.text;
  return true;
}

bool read_texts(const WireValue& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  out.clear();
  for (const auto& item : v.items) {
    if (!item.is_string()) return false;
    out.push_back(item.text);
  }
  return true;
}

bool read_u64(const WireValue& v, std::uint64_t& out) {
  auto value = runtime::read_wire_u64(v);
  if (!value) return false;
  out = *value;
  return true;
}

bool read_bool(const WireValue& v, bool& out) {
  if (v.kind != WireValue::Kind::Bool) return false;
  out = v.boolean;
  return true;
}

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (byte < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned>(byte));
    else out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace velmoria::auth::remote_wire

#include <openssl/crypto.h>

namespace velmoria::auth::remote_wire {

namespace {
void wipe_string(std::string& s) {
  // The bytes are cleansed before clear(), which by itself only resets the length and leaves them
  // in the buffer.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}
}  // namespace

// Recurses depth first; arrays and objects keep their element counts, with emptied texts and
// names.
void wipe(runtime::WireValue& v) {
  wipe_string(v.text);
  for (auto& item : v.items) wipe(item);
  for (auto& member : v.members) {
    wipe_string(member.name);
    wipe(member.value);
  }
}

}  // namespace velmoria::auth::remote_wire
