/*
 * Turns one parsed JSON-RPC request into the messages a scripted tool server sends back, with the
 * scenario in the play deciding which answers are normal and which are odd. The entry point
 * branches on the method: a listing pages through the catalog, and a tool call goes to the
 * dispatcher of the scenario's service or to the default tools. Everything leaves through the emit
 * callback, so the carrier decides how messages travel. No position is kept between requests,
 * since the page offset travels in the cursor. Tool names stand both in the catalog and in the
 * dispatchers, so a renamed tool has to change in both places.
 */
#include "plays.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>

#include <unistd.h>
#include <thread>

#include <fmt/format.h>

namespace velmoria::standin::mcp {

namespace {

// A failing tool still gives a JSON-RPC result, marked by isError; error_reply is the other kind
// of failure, with no result at all. A success leaves isError out instead of setting it to false.
Json text_result(const std::string& text, bool is_error = false) {
  Json result = {{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
  if (is_error) result["isError"] = true;
  return result;
}

// The id stays a Json value, so a number goes back as a number and a string as a string.
Json reply(const Json& id, Json result) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// A null data means the error carries no data member.
Json error_reply(const Json& id, int code, const std::string& message, Json data = nullptr) {
  Json error = {{"code", code}, {"message", message}};
  if (!data.is_null()) error["data"] = std::move(data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

// Every property is a string and none is required. Starting from an object keeps an empty list as
// {} where a default Json would be null.
Json schema_of(std::initializer_list<const char*> properties) {
  Json props = Json::object();
  for (const char* name : properties) props[name] = {{"type", "string"}};
  return {{"type", "object"}, {"properties", props}};
}

// A missing argument reads as empty text and a non-string one as its JSON text, so 7 gives "7" and
// true gives "true". The conditional makes a temporary, which the reference keeps alive until the
// function returns.
std::string arg(const Json& params, const char* name) {
  const Json& arguments = params.contains("arguments") ? params["arguments"] : Json::object();
  if (!arguments.is_object() || !arguments.contains(name)) return {};
  const Json& v = arguments[name];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Just a non-negative JSON integer counts: -1, 2.5 and the string "3" all give the fallback.
std::size_t count_arg(const Json& params, const char* name, std::size_t fallback) {
  const Json& arguments = params.contains("arguments") ? params["arguments"] : Json::object();
  if (arguments.is_object() && arguments.contains(name) && arguments[name].is_number_unsigned())
    return arguments[name].get<std::size_t>();
  return fallback;
}

// The document service: reviewed read-only tools and one that writes.
void call_document_tool(const Json& id, const std::string& name, const Json& params, const Emit& emit) {
  // Both document scenarios come here whatever their catalog lists, so page_delete answers under
  // superhuman-docs too, although that catalog leaves it out.
  if (name == "search") emit(reply(id, text_result("results for " + arg(params, "query"))));
  else if (name == "whoami") emit(reply(id, text_result(R"({"name":"Standin Member"})")));
  else if (name == "content_read") emit(reply(id, text_result("the document's text")));
  else if (name == "table_rows_read") emit(reply(id, text_result(R"([["a",1],["b",2]])")));
  else if (name == "content_write") emit(reply(id, text_result("written: " + arg(params, "text"))));
  else if (name == "page_delete") emit(reply(id, text_result("deleted")));
  else emit(error_reply(id, -32602, fmt::format("unknown tool {}", name)));
}

// The meeting-notes service: the account behind the token, notes, transcripts, and the ways it
// fails (an error object carrying data, a tool error with the service's own text).
void call_meeting_tool(const Play& play, const Json& id, const std::string& name, const Json& params, const Emit& emit) {
  if (name == "get_account_info") {
    // Ask once per answer: over HTTP the callback also counts down to the next account, so a
    // second call would switch too early.
    emit(reply(id, text_result(play.granola_account ? play.granola_account() : std::string(kGranolaAccount))));
  } else if (name == "list_meetings" || name == "list_meeting_folders") {
    // "hold_ms" keeps the answer back (at most 5 s), so a test can act while a call is in flight.
    const std::size_t hold = std::min<std::size_t>(count_arg(params, "hold_ms", 0), 5000);
    // The sleep blocks the carrier's thread, so on stdio the next line is read only after it. A
    // hold_ms of 7000 waits 5000.
    if (hold > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    emit(reply(id, text_result(R"([{"id":"m-1","title":"Weekly sync"}])")));
  } else if (name == "get_meetings") {
    // Both the boolean true and the string "true" match, because arg turns the boolean into text.
    if (arg(params, "fail") == "true") {
      emit(error_reply(id, -32000, "meeting store failed at /srv/notes/secret.db", {{"trace", "frame 1"}}));
      return;
    }
    emit(reply(id, text_result(R"([{"id":"m-1","notes":"Agreed on the plan"}])")));
  } else if (name == "get_meeting_attachment") {
    emit(reply(id, text_result("attachment store said: internal path /srv/notes/secret", true)));
  } else if (name == "get_meeting_transcript") {
    emit(reply(id, text_result("Speaker 1: hello")));
  } else if (name == "query_granola_meetings") {
    emit(reply(id, text_result("answer for " + arg(params, "query"))));
  } else if (name == "delete_meeting") {
    emit(reply(id, text_result("deleted")));
  } else {
    emit(error_reply(id, -32602, fmt::format("unknown tool {}", name)));
  }
}

// The speech service: text to speech tells which voice and which ELEVENLABS_ variables it saw.
void call_speech_tool(const Json& id, const std::string& name, const Json& params, const Emit& emit) {
  // The comma with void() drops emit's bool so that the call can be returned from a void function.
  if (name != "text_to_speech") return emit(reply(id, text_result(name + " answered"))), void();
  std::string seen;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view variable(*entry);
    // Only the name before the equals sign is upper-cased for the test, so a lower-case
    // elevenlabs_ variable matches too. The entry is reported as it was found, value included.
    auto upper = std::string(variable.substr(0, variable.find('=')));
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.starts_with("ELEVENLABS_")) seen += (seen.empty() ? "" : ",") + std::string(variable);
  }
  emit(reply(id, text_result("said " + arg(params, "text") + " with " + seen)));
}

// A profile scenario takes the whole call, so the default tools below are unknown there: echo
// under granola gets -32602.
void call_tool(const Play& play, const Json& id, const Json& params, const Emit& emit) {
  const std::string name = params.value("name", "");
  if (play.scenario == "elevenlabs") return call_speech_tool(id, name, params, emit);
  if (play.scenario == "superhuman-docs" || play.scenario == "superhuman-docs-unreviewed")
    return call_document_tool(id, name, params, emit);
  if (play.scenario == "granola") return call_meeting_tool(play, id, name, params, emit);
  if (play.scenario == "error-data") {
    emit(error_reply(id, -32000, "internal stack trace at /srv/secret", {{"trace", "frame 1"}}));
    return;
  }
  if (name == "echo") {
    emit(reply(id, text_result(arg(params, "message"))));
  } else if (name == "slow") {
    // Progress notifications every interval, then the answer.
    const std::size_t steps = count_arg(params, "steps", 5);
    const auto interval = std::chrono::milliseconds(count_arg(params, "interval_ms", 100));
    // With steps 3 and interval_ms 100 this sends three notifications over about 300 ms, then the
    // answer. With steps 0 the answer comes at once.
    for (std::size_t i = 1; i <= steps; ++i) {
      std::this_thread::sleep_for(interval);
      // On stdio a failed write ends the loop without a final answer. The HTTP carrier collects
      // messages and always answers true, so there every step runs.
      if (!emit({{"jsonrpc", "2.0"},
                 {"method", "notifications/progress"},
                 {"params", {{"progressToken", "slow"}, {"progress", i}, {"total", steps}}}}))
        return;
    }
    emit(reply(id, text_result(fmt::format("done after {} steps", steps))));
  } else if (name == "get_env") {
    // getenv gives null for an unset variable, which must not reach a std::string; unset and empty
    // therefore both answer empty text.
    const char* value = std::getenv(arg(params, "name").c_str());
    emit(reply(id, text_result(value ? value : "")));
  } else if (name == "fail") {
    emit(reply(id, text_result("the tool failed on purpose", true)));
  } else if (name == "stage_draft") {
    // A draft held for the member to review: nothing is sent anywhere.
    Json draft = {{"staged", true}, {"title", arg(params, "title")}, {"body", arg(params, "body")}};
    // The same draft goes out twice, as serialised text and as a structured object.
    emit(reply(id, {{"content", Json::array({Json{{"type", "text"}, {"text", draft.dump()}}})},
                    {"structuredContent", {{"draft", draft}}}}));
  } else if (name == "mixed") {
    // The image and the item whose text is the number 7 sit between two proper texts, so a reader
    // that keeps only string texts gets "one" and "two".
    emit(reply(id, {{"content", Json::array({Json{{"type", "text"}, {"text", "one"}},
                                             Json{{"type", "image"}, {"data", "AA=="}, {"mimeType", "image/png"}},
                                             Json{{"type", "text"}, {"text", 7}},
                                             Json{{"type", "text"}, {"text", "two"}}})}}));
  } else {
    emit(error_reply(id, -32602, fmt::format("unknown tool {}", name)));
  }
}

void list_tools(const Play& play, const Json& id, const Json& params, const Emit& emit) {
  // value throws on anything but an object, so params of another type count as the first page.
  const std::string cursor = params.is_object() ? params.value("cursor", "") : "";
  // The cursor never changes, so a client that follows it without noticing the repeat never
  // finishes.
  if (play.scenario == "cursor-loop") {
    emit(reply(id, {{"tools", Json::array()}, {"nextCursor", "again"}}));
    return;
  }
  if (play.scenario == "fresh-cursors") {
    // The number follows the five characters of "page-": no cursor gives page-1, and page-1 gives
    // page-2. No cursor repeats along the way, so looking for repeats does not end this listing.
    const std::size_t page = cursor.empty() ? 0 : std::stoul(cursor.substr(5));
    emit(reply(id, {{"tools", Json::array()}, {"nextCursor", fmt::format("page-{}", page + 1)}}));
    return;
  }
  if (play.scenario == "no-tools-array") {
    emit(reply(id, {{"tools", "none"}}));
    return;
  }
  // Rebuilt for each page; offsets stay valid because the catalog depends only on the play's
  // scenario and tool count, in a fixed order.
  const auto all = catalog(play);
  const std::size_t size = play.page_size == 0 ? all.size() : play.page_size;
  const std::size_t start = cursor.empty() ? 0 : std::stoul(cursor.substr(5));
  Json tools = Json::array();
  for (std::size_t i = start; i < all.size() && i < start + size; ++i) tools.push_back(all[i]);
  Json result = {{"tools", tools}};
  // Ten tools with a page size of 4 give from-4, then from-8, then no cursor, as 12 is past the
  // end. With a size of 5 the second page ends exactly at 10, so no empty page follows.
  if (start + size < all.size()) result["nextCursor"] = fmt::format("from-{}", start + size);
  emit(reply(id, result));
}

}  // namespace

// The HTTP carrier asks for a bearer token when this is true; elevenlabs has its own tools but is
// not in the list, so it needs none.
bool is_profile(const std::string& scenario) {
  return scenario == "superhuman-docs" || scenario == "superhuman-docs-unreviewed" || scenario == "granola";
}

std::vector<Json> catalog(const Play& play) {
  const auto named = [](std::initializer_list<const char*> names) {
    std::vector<Json> out;
    for (const char* name : names)
      out.push_back({{"name", name}, {"description", fmt::format("The {} tool.", name)}, {"inputSchema", schema_of({"query"})}});
    return out;
  };
  if (play.scenario == "elevenlabs") {
    auto tools = named({"list_voices", "text_to_speech", "get_voice", "clone_voice", "list_models", "check_subscription"});
    // Index 1 is text_to_speech in the list above, so reordering the names would give this schema
    // to another tool.
    tools[1]["inputSchema"] = {{"type", "object"},
                               {"properties", {{"text", {{"type", "string"}}}, {"voice_id", {{"type", "string"}}},
                                               {"voice_name", {{"type", "string"}}}, {"output_directory", {{"type", "string"}}}}},
                               {"required", {"text", "voice_id"}}};
    return tools;
  }
  if (play.scenario == "superhuman-docs") return named({"search", "whoami", "content_write", "content_read", "table_rows_read"});
  if (play.scenario == "superhuman-docs-unreviewed") return named({"content_write", "page_delete"});
  if (play.scenario == "granola")
    return named({"get_account_info", "list_meeting_folders", "list_meetings", "get_meetings", "get_meeting_attachment",
                  "get_meeting_transcript", "query_granola_meetings", "delete_meeting"});
  std::vector<Json> tools = {
      {{"name", "echo"}, {"description", "Answers the message it is given."}, {"inputSchema", schema_of({"message"})}},
      {{"name", "slow"}, {"description", "Reports progress, then answers."}, {"inputSchema", schema_of({})}},
      {{"name", "get_env"}, {"description", "The value of one environment variable."},
       {"inputSchema", schema_of({"name"})}},
      {{"name", "fail"}, {"description", "Always reports an error."}},
      {{"name", "stage_draft"}, {"description", "Holds a draft for review and answers it."},
       {"inputSchema", schema_of({"title", "body"})}},
      {{"name", "mixed"}, {"description", "Answers text among other content."}},
  };
  // Numbering starts at zero: tools 2 adds tool-0000 and tool-0001 after the six fixed ones.
  for (std::size_t i = 0; i < play.tools; ++i)
    tools.push_back({{"name", fmt::format("tool-{:04}", i)}, {"description", "generated"}});
  return tools;
}

// Emits nothing, one message or several. A batch array is not an object, so it gets no answer
// either.
void answer(const Play& play, const Json& request, const Emit& emit) {
  if (!request.is_object() || !request.contains("id")) return;  // notifications need no answer
  const Json& id = request["id"];
  const std::string method = request.value("method", "");
  const Json params = request.contains("params") ? request["params"] : Json::object();
  // A numeric id 7 is answered first under "7", then properly below. Over HTTP this scenario sends
  // only the last message, so the wrong one shows on stdio alone.
  if (play.scenario == "string-ids" && id.is_number()) {
    // The same answer with the id written as text first: a client must not take it.
    Json wrong = reply(id.dump(), text_result("answer under a string id"));
    emit(wrong);
  }
  // Comes before the method is looked at, so even initialize gets the null error and no result.
  if (play.scenario == "error-null") {
    emit({{"jsonrpc", "2.0"}, {"id", id}, {"error", nullptr}});
    return;
  }
  if (method == "initialize") {
    // The version is fixed, whatever the client asked for.
    std::string version = "2025-06-18";
    if (play.scenario == "blank-version") version = "2025 06 18";
    emit(reply(id, {{"protocolVersion", version},
                    {"capabilities", {{"tools", Json::object()}}},
                    {"serverInfo", {{"name", "velmoria-standin-mcp"}, {"version", "1.0.0"}}}}));
  } else if (method == "tools/list") {
    list_tools(play, id, params, emit);
  } else if (method == "tools/call") {
    call_tool(play, id, params, emit);
  } else if (method == "ping") {
    emit(reply(id, Json::object()));
  } else {
    // An unknown method gets -32601, while an unknown tool inside tools/call gets -32602.
    emit(error_reply(id, -32601, "method not found"));
  }
}

}  // namespace velmoria::standin::mcp
