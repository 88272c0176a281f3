/*
 * Writes JSON values as single lines with sorted keys and reads two things back out of received
 * ones. request_line and notification_line build an object and hand it to jsonrpc_line, which
 * walks it through write_sorted. str_at and reply_id answer an empty result when a message has
 * another shape, so a caller need not look at its form first.
 */
#include "mcp_host/jsonrpc.h"

#include <algorithm>
#include <vector>

namespace velmoria::mcp_host {

namespace {

void write_string(std::string& out, const std::string& text) {
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Recurses into objects and arrays and lets dump write the scalars. Sorting pointers to the
// members avoids copying whole subtrees; they stay valid because the value is not changed
// meanwhile.
void write_sorted(std::string& out, const Json& value) {
  if (value.is_object()) {
    std::vector<const std::pair<const std::string, Json>*> members;
    members.reserve(value.size());
    for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
    // Byte order of the keys: std::string compares as unsigned chars.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
    out += '{';
    bool first = true;
    for (auto* member : members) {
      if (!first) out += ',';
      first = false;
      write_string(out, member->first);
      out += ':';
      write_sorted(out, member->second);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      write_sorted(out, element);
    }
    out += ']';
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string jsonrpc_line(const Json& value) {
  std::string out;
  write_sorted(out, value);
  return out;
}

std::string request_line(std::uint64_t id, std::string_view method, const Json& params) {
  Json message = Json::object();
  message["id"] = id;
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  message["params"] = params;
  return jsonrpc_line(message);
}

std::string notification_line(std::string_view method, const std::optional<Json>& params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  if (params) message["params"] = *params;
  return jsonrpc_line(message);
}

std::string str_at(const Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<std::uint64_t> reply_id(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  // Unsigned is tested first because is_number_integer is true for unsigned numbers too, and an id
  // above the signed 64-bit maximum would turn negative if read as signed. A signed 7 answers 7;
  // -1 and 7.0 answer nothing.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

}  // namespace velmoria::mcp_host
