/*
 * Turns a failed or incomplete body read into one sentence, choosing the wording from the reply's
 * flags or from the parse error's message and offset.
 */
#include "runtime/unread_body.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json.h"

namespace velmoria::runtime {

std::string wire_reason(std::string_view text, const WireReadError& error) {
  if (!error.offset) return error.message;
  // The parser counts the byte it stopped at, and one past the end when the text ran out.
  const std::size_t offset = *error.offset;
  const bool ran_out = offset > text.size();
  // The number test comes first, so a number that is too large keeps its own wording wherever the
  // offset lies.
  const std::string_view what = error.message == kWireNumberTooLarge ? "number too large"
                                : ran_out                            ? "unexpected end of input"
                                                                     : "syntax error";
  return fmt::format("{} at {}", what, parse_position(text, offset));
}

std::string broken_reason(const HttpResponse& reply) {
  if (reply.broken && reply.broken_by_limit) return *reply.broken;
  return std::string(kReplyCutOff);
}

std::optional<std::string> unread_body(const HttpResponse& reply) {
  // Must precede the plain broken test: a reading ended by the limit has broken set too, and its
  // text goes out without the "Failed to read JSON: " prefix.
  if (reply.broken && reply.broken_by_limit) return *reply.broken;
  if (reply.broken) return "Failed to read JSON: " + std::string(kReplyCutOff);
  if (reply.body_cut) return std::string("Failed to read JSON: the reply is longer than allowed");
  return std::nullopt;
}

std::string unreadable_json(std::string_view text, const WireReadError& error) {
  return "Failed to read JSON: " + wire_reason(text, error);
}

}  // namespace velmoria::runtime
