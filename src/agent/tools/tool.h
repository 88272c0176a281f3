// The native tools an agent run may call sit behind one small interface. A run holds its tools in a
// `ToolRegistry` (catalogue order = lookup order) and calls one with the model's JSON input and a
// `ToolContext` (the run's root handle and its `Workspace`). Tools are immutable after construction
// and shared between threads; mutable state (the change log) lives in the workspace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/workspace.h"
#include "core/error.h"
#include "core/json.h"

namespace velmoria::agent {

enum class ToolRisk : std::uint8_t { ReadOnly = 0, Write = 1, Exec = 2 };

// "read-only", "write", "exec": the label in the model's catalogue.
std::string_view risk_label(ToolRisk risk);
// "ReadOnly", "Write", "Exec": the name in refusals.
std::string_view risk_name(ToolRisk risk);

struct ToolSpec {
  std::string name;  // unique within a registry; the "tool" key of the model's action
  std::string description;
  std::string input_example;  // one-line JSON object with placeholder values
  ToolRisk risk = ToolRisk::ReadOnly;
  bool changes_something = false;  // set for tools that write or run; the reading tools leave it unset
  // The description and input example are a tool server's own words, already fenced as untrusted.
  bool server_text = false;
};

enum class ToolErrorKind : std::uint8_t { Workspace = 0, Io = 1, RequiredContext = 2, BadInput = 3, Exec = 4 };

// One failed tool call. The run loop shows `display()` to the model and records `kind_text()` in
// the tool's span.
struct ToolError {
  ToolErrorKind kind = ToolErrorKind::Io;
  std::string message;                       // every kind but Workspace
  std::optional<WorkspaceError> workspace;   // Workspace only

  static ToolError from_workspace(WorkspaceError error);
  static ToolError io(std::string message);
  static ToolError required_context(std::string message);
  static ToolError bad_input(std::string message);
  static ToolError exec(std::string message);

  std::string display() const;          // "io: ...", "bad input: ...", ...
  std::string_view kind_text() const;   // "workspace", "io", "required_context", "bad_input", "exec"
  std::string_view debug_name() const;  // "Workspace", "Io", ...
  bool operator==(const ToolError&) const = default;
};

// Filled only by the recall tool.
struct RecallDetail {
  std::optional<std::string> reason;  // the reply's reason code, never the substitute "no_answer"
  std::uint64_t citations = 0;
  bool answered = false;        // the reply has a non-blank answer
  bool source_context = false;  // sources-only backend and at least one citation
  bool operator==(const RecallDetail&) const = default;
};

struct ToolOutcome {
  std::string text;                         // the observation handed back to the model
  std::optional<std::string> member_text;   // a separate text for the member (client e-mail tool only)
  std::optional<std::string> reason_code;   // the recall tool's refusal code
  std::optional<RecallDetail> recall;       // the recall tool only
  bool is_error = false;  // ran, but the answer reports a failure or an incomplete result

  static ToolOutcome of(std::string text, bool is_error = false) {
    ToolOutcome out;
    out.text = std::move(text);
    out.is_error = is_error;
    return out;
  }
};

// What a tool call works on: the run's root handle (an O_PATH directory descriptor every open is
// resolved beneath) and the run's workspace (canonical root path, change log). The handle is
// borrowed; whoever built the context keeps it open for the call.
struct ToolContext {
  int root_fd = -1;
  const Workspace* workspace = nullptr;

  // The workspace's own root handle.
  static ToolContext of(const Workspace& workspace) { return {workspace.root_fd(), &workspace}; }
  const Workspace& ws() const { return *workspace; }
  const std::filesystem::path& root() const { return workspace->root(); }
};

class Tool {
 public:
  virtual ~Tool() = default;
  // The tool's answers depend on the member's memory context.
  virtual bool requires_context() const { return false; }
  virtual ToolSpec spec() const = 0;
  virtual Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const = 0;
  // Default: `run`, its text as `text`, nothing else set.
  virtual Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const;
  // This call sends something out of the machine.
  virtual bool sends(const Json& input) const;
  // What the call would send, shown when consent is asked.
  virtual std::optional<Json> staged_message(const Json& input) const;
};

// Base of the tools whose detailed answer is primary: `run` answers the `text` of `run_detailed`.
class DetailedTool : public Tool {
 public:
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const final;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override = 0;
};

using ToolHandle = std::shared_ptr<const Tool>;

class ToolRegistry {
 public:
  std::vector<ToolHandle> tools;
  std::optional<std::string> skills_block;
  std::optional<std::string> operating_rules_block;
  bool carries_client_read = false;

  // read_file, write_file, edit_file, list_dir, glob, grep, bash (no cancel flag, 600 s), both
  // blocks empty, the flag false.
  static ToolRegistry default_set();

  void push(ToolHandle tool) { tools.push_back(std::move(tool)); }
  // Replaces the first tool named `name` (in place, keeping its position); false when none is.
  bool replace(std::string_view name, ToolHandle tool);
  // The first tool whose spec names `name`, compared byte for byte.
  ToolHandle get(std::string_view name) const;
  std::vector<std::string> names() const;
  // One "- {name} [{risk}]: {description} input: {example}\n" line per tool, in order.
  std::string catalogue_lines() const;
  // Some tool's catalogue line carries a tool server's fenced text.
  bool carries_server_text() const;
  // "ERROR: unknown tool `{}`. Available tools: {}."
  std::string unknown_tool_observation(std::string_view name) const;
};

// ---- input readers ------------------------------------------------------------------------------

// "null", "bool", "number", "string", "array" or "object".
std::string_view value_kind(const Json& value);
// A string unchanged, a bool as "true"/"false", a number in its JSON form; nothing otherwise.
std::optional<std::string> coerce_str(const Json& value);
// A required text field of the input object; BadInput with the reader's sentences otherwise.
Expected<std::string, ToolError> str_field(const Json& input, std::string_view key);
// The same without errors: nothing when absent, null, an array or an object.
std::optional<std::string> opt_str_field(const Json& input, std::string_view key);

}  // namespace velmoria::agent
