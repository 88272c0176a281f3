// The input scans behind the gates: strings collected from a call's input, the hard-block lists
// (instance metadata, money movement), and the word and recipient tests that decide whether a
// tool-server call sends a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace velmoria::agent {

namespace tripwire {

// Every string of the value, each followed by a line feed; object values in key order, keys never.
void collect_strings(const Json& value, std::string& out);

}  // namespace tripwire

enum class HardBlockClass { CloudMetadata, FinancialExec };

std::string_view hard_block_name(HardBlockClass block);

struct HardBlock {
  HardBlockClass block;
  std::string_view entry;  // the first list entry found
  std::string reason;
};

// The first hard block the input's strings (fully lower-cased) contain: the metadata list first.
std::optional<HardBlock> hard_block_in(const Json& input);

// "sendNotification" -> {"send", "notification"}.
std::vector<std::string> name_words(std::string_view identifier);

// Whether the named property, as given in the input or by its declared default, asks for a
// notification to go out.
bool notifies(std::string_view name, const Json* input, const Json* declared_properties);

namespace names_a_recipient {

// An e-mail address or a phone number anywhere in the value (object keys are not examined).
bool holds_address(const Json& value);

}  // namespace names_a_recipient

}  // namespace velmoria::agent
