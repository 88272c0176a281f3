// The reading of the sync records' replies, for the commands that name why a body could not be
// read: the time-out text itself when the call's limit ended the reading, else "Failed to read
// JSON: " and the reader's message (where a syntax error is, a field that is missing or repeated,
// or that the reply was cut off).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/text/utf8.h"
#include "runtime/http.h"
#include "runtime/unread_body.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::connectors {

template <class T>
Expected<T, std::string> read_sync_reply(const runtime::HttpResponse& reply, std::string_view type_name,
                                         const std::vector<runtime::WireField<T>>& fields) {
  auto failed = [](std::string_view why) { return std::unexpected("Failed to read JSON: " + std::string(why)); };
  if (auto unread = runtime::unread_body(reply)) return std::unexpected(std::move(*unread));
  if (!text::is_valid_utf8(reply.body)) return failed("the reply is not UTF-8 text");
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return std::unexpected(runtime::unreadable_json(reply.body, value.error()));
  auto record = runtime::read_wire_record<T>(*value, type_name, fields);
  if (!record) return failed(record.error().message);
  return std::move(*record);
}

}  // namespace velmoria::commands::connectors
