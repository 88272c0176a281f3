// The one-JSON-block reply protocol: finding the block in free text, reading it as a tool call or
// a final answer, and the texts for a reply that cannot be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/loop/cut_reply.h"
#include "core/error.h"
#include "core/json.h"

namespace velmoria::agent {

struct ProtocolError {
  enum class Kind { NoJsonBlock, MissingField, Parse };
  Kind kind = Kind::NoJsonBlock;
  std::string detail;  // the field's description, or the parser's message

  static ProtocolError no_json_block() { return {Kind::NoJsonBlock, {}}; }
  static ProtocolError missing_field(std::string field) { return {Kind::MissingField, std::move(field)}; }
  // The parser's message may quote the bytes it stopped at: kept as valid text.
  static ProtocolError parse(std::string_view message);

  std::string display() const;
  bool operator==(const ProtocolError&) const = default;
};

inline constexpr std::string_view kFieldActionOrFinal = "action or final";
inline constexpr std::string_view kFieldFinalString = "final (must be a string)";
inline constexpr std::string_view kFieldActionTool = "action.tool";

struct ActionReply {
  std::string tool;
  Json input;  // null when the reply gave none
};

struct FinalReply {
  std::string answer;
  bool needs_fact = false;
};

struct ParsedReply {
  std::variant<ActionReply, FinalReply> body;
  std::optional<std::string> thought;  // a non-empty "thought" string
  // Where the JSON text read lies in the reply: what is around it is the reply's too.
  std::size_t block_at = 0;
  std::size_t block_size = 0;
};

namespace protocol {

// The text of the JSON object to read: the last fenced block that begins with "{" (a language
// tag line dropped), else the balanced object of the reply that ends last (the outermost of
// those). A fence opens and closes only on a line of its own (three back-quotes after any spaces),
// so a code block inside a JSON string is part of the string. Outside fenced blocks an object opens
// only at "{" followed by a key's quote or "}", each such place read on its own (a stray quote in
// prose before it swallows nothing), and never inside a block tagged with another language than
// json (```c, ```python: the member's code). Always a substring of the reply; one pass or a few
// over it, whatever its shape.
std::optional<std::string_view> last_json_candidate(std::string_view reply);

// The whole reading of a reply: candidate, JSON, then the fields. A fenced candidate that is not
// valid JSON gives way to the object found in the whole reply when that one is. A reply that opens
// an object it never closes (cut off at a token limit), or writes "final" or "action" as a key
// with no object to read, is a Parse error: unreadable, never a reply in words only. An object
// with none of the protocol's members ("final", "action", "thought", "needs_fact") in a reply that
// writes neither "final" nor "action" as a key is an example the words hold ({"port": 8080}):
// no block, so the reply reads as words.
Expected<ParsedReply, ProtocolError> parse_reply(std::string_view reply);

// The reply with what each fenced block holds (from its opening back-quotes to the start of its
// closing line, or to the end for a fence left open) blanked to spaces, line breaks kept: what the
// reply says outside its code. Same length as the reply; one pass.
std::string outside_fences(std::string_view reply);

// The reply with the JSON text a reading took cut out (a space in its place): what the reply
// says beside its block, a call written there included.
std::string around_block(std::string_view reply, const ParsedReply& parsed);

}  // namespace protocol

}  // namespace velmoria::agent
