/*
 * Holds what the tools share: error construction and wording, the default links between plain and
 * detailed runs, the registry's lookup by name, and the reading of string arguments from JSON
 * input. A tool reads its fields with str_field or opt_str_field, and a bad field becomes a
 * ToolError whose kind selects the prefix shown by display(). The registry keeps no index: it
 * walks its list and asks each tool for its spec, so list order decides which tool wins when names
 * repeat.
 */
#include "agent/tools/tool.h"

namespace velmoria::agent {

std::string_view risk_label(ToolRisk risk) {
  switch (risk) {
    case ToolRisk::ReadOnly: return "read-only";
    case ToolRisk::Write: return "write";
    case ToolRisk::Exec: return "exec";
  }
  // Reached only by a value outside the enum; it is labelled as exec, as in risk_name.
  return "exec";
}

std::string_view risk_name(ToolRisk risk) {
  switch (risk) {
    case ToolRisk::ReadOnly: return "ReadOnly";
    case ToolRisk::Write: return "Write";
    case ToolRisk::Exec: return "Exec";
  }
  return "Exec";
}

// The message stays empty because the wrapped error carries the text, which display() takes from
// there.
ToolError ToolError::from_workspace(WorkspaceError error) {
  ToolError out{ToolErrorKind::Workspace, {}, std::move(error)};
  return out;
}
ToolError ToolError::io(std::string message) { return {ToolErrorKind::Io, std::move(message), std::nullopt}; }
ToolError ToolError::required_context(std::string message) {
  return {ToolErrorKind::RequiredContext, std::move(message), std::nullopt};
}
ToolError ToolError::bad_input(std::string message) { return {ToolErrorKind::BadInput, std::move(message), std::nullopt}; }
ToolError ToolError::exec(std::string message) { return {ToolErrorKind::Exec, std::move(message), std::nullopt}; }

// Puts a prefix for the kind before the message, so bad_input("x") reads "bad input: x". A
// Workspace error without a wrapped error falls back to its own message.
std::string ToolError::display() const {
  switch (kind) {
    case ToolErrorKind::Workspace: return "workspace: " + (workspace ? workspace->display() : message);
    case ToolErrorKind::Io: return "io: " + message;
    case ToolErrorKind::RequiredContext: return "required memory context unavailable: " + message;
    case ToolErrorKind::BadInput: return "bad input: " + message;
    case ToolErrorKind::Exec: return "exec: " + message;
  }
  return message;
}

// Snake-case names, unlike the worded prefixes of display(): "required_context" here, "required
// memory context unavailable" there.
std::string_view ToolError::kind_text() const {
  switch (kind) {
    case ToolErrorKind::Workspace: return "workspace";
    case ToolErrorKind::Io: return "io";
    case ToolErrorKind::RequiredContext: return "required_context";
    case ToolErrorKind::BadInput: return "bad_input";
    case ToolErrorKind::Exec: return "exec";
  }
  return "io";
}

std::string_view ToolError::debug_name() const {
  switch (kind) {
    case ToolErrorKind::Workspace: return "Workspace";
    case ToolErrorKind::Io: return "Io";
    case ToolErrorKind::RequiredContext: return "RequiredContext";
    case ToolErrorKind::BadInput: return "BadInput";
    case ToolErrorKind::Exec: return "Exec";
  }
  return "Io";
}

// Lets a tool that implements only run() be called through the detailed interface.
// DetailedTool::run goes the opposite way, so a tool writes one of the two and inherits the other.
// TRY hands an error from run() straight back.
Expected<ToolOutcome, ToolError> Tool::run_detailed(const Json& input, const ToolContext& context) const {
  std::string text = TRY(run(input, context));
  return ToolOutcome::of(std::move(text));
}

bool Tool::sends(const Json&) const { return false; }

std::optional<Json> Tool::staged_message(const Json&) const { return std::nullopt; }

// Keeps only the text; whatever else the outcome holds, such as the flag passed to
// ToolOutcome::of, is lost to callers of run().
Expected<std::string, ToolError> DetailedTool::run(const Json& input, const ToolContext& context) const {
  ToolOutcome outcome = TRY(run_detailed(input, context));
  return std::move(outcome.text);
}

// Swaps the first tool with that name in place, so its position in the catalogue is kept. The new
// tool's own name is not compared with `name`. When nothing matches, the list is unchanged and the
// result is false. `tool` must not be null, since the other methods call through each handle
// without a check.
bool ToolRegistry::replace(std::string_view name, ToolHandle tool) {
  for (ToolHandle& held : tools) {
    if (held->spec().name == name) {
      held = std::move(tool);
      return true;
    }
  }
  return false;
}

// Returns null for an unknown name, so callers must test the handle.
ToolHandle ToolRegistry::get(std::string_view name) const {
  for (const ToolHandle& tool : tools)
    if (tool->spec().name == name) return tool;
  return nullptr;
}

std::vector<std::string> ToolRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(tools.size());
  for (const ToolHandle& tool : tools) out.push_back(tool->spec().name);
  return out;
}

std::string ToolRegistry::catalogue_lines() const {
  std::string out;
  for (const ToolHandle& tool : tools) {
    ToolSpec spec = tool->spec();
    // One line per tool, of the form "- load_skill [read-only]: description input: example".
    out += "- " + spec.name + " [" + std::string(risk_label(spec.risk)) + "]: " + spec.description +
           " input: " + spec.input_example + "\n";
  }
  return out;
}

bool ToolRegistry::carries_server_text() const {
  for (const ToolHandle& tool : tools)
    if (tool->spec().server_text) return true;
  return false;
}

// Lists the registered names in registry order, so the model can pick a valid one on its next
// step.
std::string ToolRegistry::unknown_tool_observation(std::string_view name) const {
  std::string joined;
  for (const std::string& each : names()) {
    if (!joined.empty()) joined += ", ";
    joined += each;
  }
  return "ERROR: unknown tool `" + std::string(name) + "`. Available tools: " + joined + ".";
}

std::string_view value_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Covers the integer, unsigned and floating types of the JSON library, and also its binary and
    // discarded types.
    default: return "number";
  }
}

// Accepts scalars a model may send unquoted: 42 becomes "42" and true becomes "true". Null, arrays
// and objects give nothing.
std::optional<std::string> coerce_str(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

// Input that is not an object is reported like a missing field. {"slug": 7} yields "7", while
// {"slug": null} fails with "expected a string, got null". An empty string is accepted, so callers
// that need content must check for it.
Expected<std::string, ToolError> str_field(const Json& input, std::string_view key) {
  if (!input.is_object()) return std::unexpected(ToolError::bad_input("missing field: " + std::string(key) + " (expected a string)"));
  auto found = input.find(key);
  if (found == input.end())
    return std::unexpected(ToolError::bad_input("missing field: " + std::string(key) + " (expected a string)"));
  std::optional<std::string> text = coerce_str(*found);
  if (!text)
    return std::unexpected(ToolError::bad_input("field `" + std::string(key) + "`: expected a string, got " +
                                                std::string(value_kind(*found))));
  return std::move(*text);
}

// A missing field and one of an unusable type both give nothing, so the caller cannot tell them
// apart.
std::optional<std::string> opt_str_field(const Json& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  auto found = input.find(key);
  if (found == input.end()) return std::nullopt;
  return coerce_str(*found);
}

}  // namespace velmoria::agent
