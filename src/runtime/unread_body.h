// Why the body of a success reply could not be read, in the words the record readers hand on: the
// JSON reader's message naming where the text stopped being JSON, and for a body that broke off
// after its head either the time-out message itself or "the reply was cut off".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/http.h"
#include "runtime/wire_json.h"

namespace velmoria::runtime {

inline constexpr std::string_view kReplyCutOff = "the reply was cut off before its end";

// `error` from reading `text`: a text that is not JSON as "syntax error at line L column C" (or
// "unexpected end of input at …", "number too large at …"), lines and columns counted from 1;
// every other refusal (a missing or repeated field, a wrong type) as the reader gave it.
std::string wire_reason(std::string_view text, const WireReadError& error);

// For a reply whose body broke off (HttpResponse::broken): the transport's time-out text when the
// request's limit ended the reading, else kReplyCutOff.
std::string broken_reason(const HttpResponse& reply);

// What a record reader answers before parsing a success reply whose body did not arrive whole: the
// time-out text alone when the call's limit ended the reading, "Failed to read JSON: " and
// kReplyCutOff for a body that broke off, and "Failed to read JSON: the reply is longer than
// allowed" for one cut at the request's body limit. None for a body that came whole.
std::optional<std::string> unread_body(const HttpResponse& reply);

// "Failed to read JSON: " and wire_reason: the answer for a whole body that is not the record.
std::string unreadable_json(std::string_view text, const WireReadError& error);

}  // namespace velmoria::runtime
