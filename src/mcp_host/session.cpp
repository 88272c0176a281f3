/*
 * Speaks JSON-RPC with one tool server over a transport the session owns. The handshake, the tool
 * listing and the tool calls all go through request, which numbers the message, sends it, waits
 * for the reply with that number and turns an error reply into a McpError. The tool listing and
 * the tool calls then pick the fields they need out of the untyped result, while notify sends
 * without waiting for any reply. The server's answers are checked for shape, and the tool listing
 * is also bounded in size.
 */
#include "mcp_host/session.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "mcp_host/jsonrpc.h"

namespace velmoria::mcp_host {

McpToolInfo tool_info(const McpToolDef& def) {
  return McpToolInfo{def.name, def.description, jsonrpc_line(def.input_schema)};
}

namespace {

using Clock = std::chrono::steady_clock;

// `now` plus `limit`, or no deadline at all for a limit too long to add.
Clock::time_point deadline_after(Clock::time_point now, std::chrono::milliseconds limit) {
  // Comparing against the time left before the clock's maximum avoids an addition that would
  // overflow. If 1000 ms were left, a limit of 999 ms would be added and one of 1000 ms would give
  // the maximum.
  if (limit >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
    return Clock::time_point::max();
  return now + limit;
}

// A server that stops taking its input is waited for as one that stops answering: one wait, and
// never past the exchange's deadline.
Clock::time_point write_deadline(Clock::time_point now, Clock::time_point deadline, std::chrono::milliseconds wait) {
  return std::min(deadline, deadline_after(now, wait));
}

}  // namespace

McpSession::McpSession(std::unique_ptr<McpTransport> transport, McpSessionOptions options)
    : transport_(std::move(transport)), options_(options), next_id_(options.first_request_id) {}

Expected<Json, McpError> McpSession::request(std::string_view method, const Json& params) {
  const std::uint64_t id = next_id_++;
  const auto now = Clock::now();
  // The deadline is fixed before sending, so time spent writing counts against the same call. With
  // a wait of 10 s and a call deadline of 60 s, the write may take 10 s and the reply must still
  // come within 60 s of the start.
  const auto deadline = deadline_after(now, options_.call_deadline);
  TRY_VOID(transport_->send_line_until(request_line(id, method, params), write_deadline(now, deadline, options_.wait)));
  ReplyWait wait{options_.wait, deadline};
  Json reply = TRY(transport_->await_reply(id, wait));

  // The error is looked at first, so a reply carrying both an error and a result fails.
  if (auto error = reply.find("error"); error != reply.end()) {
    std::string message = "unknown error";
    std::int64_t code = 0;
    if (error->is_object()) {
      if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
      if (auto c = error->find("code"); c != error->end()) {
        // The JSON library counts unsigned numbers as integers too, so they are excluded here and
        // range-checked below. A code of -5 takes this branch and 5 the next; one above INT64_MAX,
        // or one that is not an integer, leaves 0 in the message.
        if (c->is_number_integer() && !c->is_number_unsigned()) {
          code = c->get<std::int64_t>();
        } else if (c->is_number_unsigned() && c->get<std::uint64_t>() <= INT64_MAX) {
          code = static_cast<std::int64_t>(c->get<std::uint64_t>());
        }
      }
    }
    return std::unexpected(McpError::protocol(fmt::format("{} (code {}): {}", method, code, message)));
  }
  if (auto result = reply.find("result"); result != reply.end()) return *result;
  return std::unexpected(McpError::protocol(fmt::format("{}: response had no result", method)));
}

Expected<void, McpError> McpSession::notify(std::string_view method, const std::optional<Json>& params) {
  const auto now = Clock::now();
  return transport_->send_line_until(notification_line(method, params),
                                     write_deadline(now, deadline_after(now, options_.call_deadline), options_.wait));
}

Expected<McpServerInfo, McpError> McpSession::initialize() {
  Json params = {{"capabilities", Json::object()},
                 {"clientInfo", {{"name", kClientName}, {"version", kClientVersion}}},
                 {"protocolVersion", kOfferedProtocolVersion}};
  Json result = TRY(request("initialize", params));
  if (!result.is_object() || !result.contains("serverInfo"))
    return std::unexpected(McpError::protocol("initialize: result had no serverInfo"));
  McpServerInfo info;
  info.name = str_at(result["serverInfo"], "name");
  info.version = str_at(result["serverInfo"], "version");
  info.protocol_version = str_at(result, "protocolVersion");
  if (info.protocol_version.empty())
    return std::unexpected(McpError::protocol("initialize: result had no protocolVersion"));
  // The transport takes on the agreed version before the notification goes out, so that message is
  // already sent under it. A failure of either step fails the handshake.
  TRY_VOID(transport_->adopt_protocol_version(info.protocol_version));
  TRY_VOID(notify("notifications/initialized"));
  return info;
}

namespace {

// The byte C2 alone is not enough to refuse a cursor: C2 85 is a control character, while C2 A9 is
// an ordinary one and passes.
bool cursor_has_control(std::string_view cursor) {
  for (std::size_t i = 0; i < cursor.size(); ++i) {
    const auto byte = static_cast<unsigned char>(cursor[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < cursor.size()) {
      const auto next = static_cast<unsigned char>(cursor[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

// Follows the server's cursors page by page and returns the tools only when the last page has been
// read; any failure discards what was gathered so far.
Expected<std::vector<McpToolDef>, McpError> McpSession::list_tools() {
  std::vector<McpToolDef> tools;
  std::size_t bytes = 0;
  std::size_t pages = 0;
  std::set<std::string> seen;
  Json params = Json::object();
  for (;;) {
    Json result = TRY(request("tools/list", params));
    if (!result.is_object() || !result.contains("tools") || !result["tools"].is_array())
      return std::unexpected(McpError::protocol("tools/list: result had no tools array"));
    const Json& page = result["tools"];
    if (tools.size() + page.size() > kCatalogEntryLimit)
      return std::unexpected(McpError::protocol(fmt::format("tools/list catalog exceeded {} entries", kCatalogEntryLimit)));
    for (const Json& element : page) {
      // The whole element is measured, including fields that are not kept, and the total runs
      // across all pages.
      bytes += jsonrpc_line(element).size();
      if (bytes > kCatalogByteLimit)
        return std::unexpected(McpError::protocol(fmt::format("tools/list catalog exceeded {} bytes", kCatalogByteLimit)));
      McpToolDef def;
      def.name = str_at(element, "name");
      def.description = str_at(element, "description");
      if (element.is_object()) {
        if (auto schema = element.find("inputSchema"); schema != element.end()) def.input_schema = *schema;
      }
      tools.push_back(std::move(def));
    }
    auto next = result.find("nextCursor");
    // A missing cursor, or one that is not a string, such as null, marks the last page.
    if (next == result.end() || !next->is_string()) return tools;
    std::string cursor = next->get<std::string>();
    if (cursor.size() > kCursorByteLimit || cursor_has_control(cursor))
      return std::unexpected(McpError::protocol("tools/list: nextCursor failed validation"));
    ++pages;
    // A cursor seen before would lead round the same pages again, so the set holds every cursor
    // followed so far.
    if (cursor.empty() || seen.contains(cursor))
      return std::unexpected(McpError::protocol("tools/list returned a repeated cursor"));
    // Only pages that name a successor are counted. If the limit were 3, a third page without a
    // cursor would complete the list, and one with a cursor would fail.
    if (pages >= kCatalogPageLimit)
      return std::unexpected(McpError::protocol(fmt::format("tools/list exceeded {} pages", kCatalogPageLimit)));
    seen.insert(cursor);
    params = Json{{"cursor", std::move(cursor)}};
  }
}

// A tool's own failure comes back as is_error in a successful result; a McpError means the
// exchange itself failed. A result without a content array yields empty text.
Expected<McpCallResult, McpError> McpSession::call_tool(std::string_view name, const Json& arguments) {
  Json params = {{"arguments", arguments}, {"name", std::string(name)}};
  Json result = TRY(request("tools/call", params));
  McpCallResult out;
  if (!result.is_object()) return out;
  if (auto flag = result.find("isError"); flag != result.end() && flag->is_boolean()) out.is_error = flag->get<bool>();
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return out;
  bool first = true;
  for (const Json& element : *content) {
    if (!element.is_object() || str_at(element, "type") != "text") continue;
    auto text = element.find("text");
    if (text == element.end() || !text->is_string()) continue;
    // The flag, not the emptiness of the text, decides on the separator, so the parts "" and "a"
    // join as a newline followed by "a".
    if (!first) out.text += '\n';
    first = false;
    out.text += text->get_ref<const std::string&>();
  }
  return out;
}

}  // namespace velmoria::mcp_host
