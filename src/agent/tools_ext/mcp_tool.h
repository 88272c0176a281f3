// One tool of a running tool server, callable by the step loop under an agent-facing name. Calls
// go through a shared `McpCallBackend` (the host, after the workspace's server check and, for the
// meeting-notes server, around the member's own access). The tool also remembers drafts a server
// says it prepared, so the consent question for the later sending call can show what will go out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "agent/runs/granola_checks.h"
#include "agent/tools/tool.h"
#include "core/json.h"
#include "mcp_host/host.h"

namespace velmoria::agent {

// Seconds since the Unix epoch with a fraction; a clock set before the epoch reads as +infinity
// (so nothing staged ever looks alive).
double unix_now();

struct McpCallOutput {
  std::string text;
  bool is_error = false;  // the server reported a tool error
};

// A draft a tool server prepared, held for the consent question of the call that sends it.
struct HeldDraft {
  std::optional<Json> payload;  // the input that produced the draft; none once cleared
  double expires_at = 0;        // seconds since the epoch
  std::uint64_t sequence = 0;   // insertion number
};

inline constexpr double kDraftHoldSeconds = 7200;
inline constexpr std::size_t kMaxHeldDrafts = 256;

// Process-wide and shared by every run and sub-agent; each operation holds the lock for itself only.
class StagedDrafts {
 public:
  // Clears the payload of every draft whose id `names` finds in `input` (any server).
  void clear_named(const Json& input);
  // Drops expired drafts, then stages one from a successful answer's text when it names a draft.
  // A tool error stages nothing.
  void note_answer(const std::string& server, const Json& input, const McpCallOutput& output, double now);
  // The payload held for (server, draft id), while alive.
  std::optional<Json> payload(const std::string& server, const std::string& draft_id, double now) const;

  std::size_t size() const;
  std::optional<HeldDraft> find(const std::string& server, const std::string& draft_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, HeldDraft> entries_;
  std::uint64_t next_sequence_ = 0;
};

// The table of this process.
std::shared_ptr<StagedDrafts> process_staged_drafts();

namespace mcp_tool {

// The id occurs in some object key, string or number text anywhere in the value.
bool names(const Json& value, std::string_view id);

// ASCII letters and digits kept, every other character one "_" (a UTF-8 sequence counts once).
std::string sanitize(std::string_view name);

}  // namespace mcp_tool

class McpCallBackend {
 public:
  virtual ~McpCallBackend() = default;
  // The output, or the sentence the call failed with.
  virtual Expected<McpCallOutput, std::string> call(const std::string& server_id, const std::string& tool,
                                                    const Json& input) const = 0;
  virtual std::shared_ptr<StagedDrafts> staged() const = 0;
};

inline constexpr std::string_view kServerNotInWorkspace = "MCP server is not available in this workspace";
inline constexpr std::string_view kGranolaCallFailed =
    "Granola could not complete this request. Check its connection and try again.";

// Refuses with a sentence, or lets the call go on.
using PrepareStep = std::function<std::optional<std::string>(const std::string& server_id)>;
using RecheckStep = std::function<std::optional<std::string>()>;

// Calls through `McpHost::call_with_access`. Read-only after construction; any thread may call.
class HostCallBackend final : public McpCallBackend {
 public:
  struct Settings {
    std::shared_ptr<mcp_host::McpHost> host;
    std::set<std::string, std::less<>> allowed_servers;  // server ids of this workspace
    // Who calls: the run's workspace and member (a workspace-bound server serves only its own).
    std::optional<mcp_host::McpCaller> caller;
    // The member's own access, for the principal (meeting-notes) servers; with it, the prepare and
    // recheck steps run around each such call.
    std::optional<mcp_host::McpCaller> principal_access;
    std::set<std::string, std::less<>> principal_servers;
    PrepareStep prepare;
    RecheckStep recheck;
    std::shared_ptr<StagedDrafts> staged = process_staged_drafts();
  };
  explicit HostCallBackend(Settings settings) : s_(std::move(settings)) {}

  Expected<McpCallOutput, std::string> call(const std::string& server_id, const std::string& tool,
                                            const Json& input) const override;
  std::shared_ptr<StagedDrafts> staged() const override { return s_.staged; }

 private:
  Settings s_;
};

// The prepare and recheck steps over the run's Granola checks; `server_names` maps a server id to
// the name the checks know it by.
std::pair<PrepareStep, RecheckStep> granola_steps(std::shared_ptr<const GranolaChecks> checks,
                                                  std::map<std::string, std::string, std::less<>> server_names);

class McpTool final : public DetailedTool {
 public:
  struct Definition {
    std::string namespace_name;  // the server's name
    std::string server_id;
    std::string tool;
    std::string description;
    std::string input_schema;  // compact JSON text
    std::optional<std::string> override_name;
  };
  McpTool(Definition definition, std::shared_ptr<const McpCallBackend> backend);

  std::string agent_facing_name() const;
  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;
  bool sends(const Json& input) const override;
  std::optional<Json> staged_message(const Json& input) const override;

 private:
  Definition d_;
  std::shared_ptr<const McpCallBackend> backend_;
  ToolSpec spec_;  // built once: the registry reads it on every lookup
};

}  // namespace velmoria::agent
