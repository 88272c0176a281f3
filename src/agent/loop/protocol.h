// The one-JSON-block reply protocol: finding the block in free text, reading it as a tool call or
// a final answer, and the texts for a reply that cannot be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
};

namespace protocol {

// The text of the JSON object to read: the last fenced block that begins with "{" (a language
// tag line dropped), else the last balanced top-level object in the reply. A fence opens and
// closes only on a line of its own (three back-quotes after any spaces), so a code block inside a
// JSON string is part of the string. Always a substring of the reply.
std::optional<std::string_view> last_json_candidate(std::string_view reply);

// The whole reading of a reply: candidate, JSON, then the fields. A fenced candidate that is not
// valid JSON gives way to the last balanced object of the whole reply when that one is.
Expected<ParsedReply, ProtocolError> parse_reply(std::string_view reply);

}  // namespace protocol

}  // namespace velmoria::agent
