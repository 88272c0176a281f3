#include "agent/loop/gates.h"

#include <fmt/format.h>

#include <array>

#include "agent/loop/context.h"

namespace velmoria::agent {

namespace {

bool is_crm_call(std::string_view tool) { return tool == "crm_coaching_note_save" || tool == "crm_deal_update"; }
bool is_mcp_call(std::string_view tool) { return tool.size() >= 5 && tool.starts_with("mcp__"); }

constexpr std::string_view kGithubServer = "mcp__velmoria_github__";
constexpr std::array<std::string_view, 5> kGithubContentWrites = {"issue_write", "projects_write", "sub_issue_write",
                                                                  "add_issue_comment", "update_issue_comment"};
constexpr std::array<std::string_view, 8> kKeyPrefixes = {"mcp__", "write:", "skill-files:", "cmd:",
                                                          "exec:", "crm:",   "crm-note:",    "client-email:"};

// The file a write will touch, named as the file tools resolve it: untrimmed (a padded name is
// another file), with "." and empty segments and ".." folded lexically. A path the tools refuse
// keeps its text as given. (Skill placement takes its path verbatim, so its key does too.)
std::string file_target(const std::string& path) {
  auto folded = Workspace::resolve_relative(path);
  return folded ? folded->string() : path;
}

// A command line without the blanks the shell itself ignores around it. Other white space (a
// no-break space, a carriage return) is part of a word to the shell, so it stays in the key.
std::string command_target(std::string_view command) {
  constexpr std::string_view kShellBlanks = " \t\n";
  const std::size_t first = command.find_first_not_of(kShellBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(command.substr(first, command.find_last_not_of(kShellBlanks) - first + 1));
}

}  // namespace

GateRuling PolicyGate::decide(std::string_view tool, ToolRisk risk, const Json& input) const {
  switch (risk) {
    case ToolRisk::ReadOnly: return GateRuling::allow();
    case ToolRisk::Write: {
      if (policy_.write == CapabilityMode::off)
        return GateRuling::deny(fmt::format("`{}` is disabled by this run's write policy.", tool));
      // Every CRM change is approved by the member, even under a blanket write allow.
      if (policy_.write == CapabilityMode::allow && !is_crm_call(tool)) return GateRuling::allow();
      if (approved_keys_.contains(consent_key(tool, input, ToolRisk::Write))) return GateRuling::allow();
      if (tool == "crm_coaching_note_save")
        return GateRuling::needs_consent(
            "`crm_coaching_note_save` saves these coaching notes on the deal in this workspace's CRM, where the team "
            "can read them; the member approves each save.");
      if (tool == "crm_deal_update")
        return GateRuling::needs_consent(
            "`crm_deal_update` changes a deal in this workspace's CRM; the member approves each change.");
      // A read that keeps the conversation writes the client's words where the team reads them.
      if (tool == "client_email")
        return GateRuling::needs_consent(
            "`client_email` keeps the scanned words of this conversation on the client's card, where the team can read "
            "them; the member approves each read.");
      return GateRuling::needs_consent(
          fmt::format("`{}` needs per-path consent: this file was not approved for this run.", tool));
    }
    case ToolRisk::Exec: {
      if (policy_.exec == CapabilityMode::off)
        return GateRuling::deny(fmt::format("`{}` is disabled by this run's exec policy.", tool));
      // Tool-server tools always go on to the key check.
      if (policy_.exec == CapabilityMode::allow && !is_mcp_call(tool)) return GateRuling::allow();
      if (approved_keys_.contains(consent_key(tool, input, ToolRisk::Exec))) return GateRuling::allow();
      if (is_mcp_call(tool))
        return GateRuling::needs_consent(
            fmt::format("`{}` needs consent: this MCP tool was not approved for this run.", tool));
      return GateRuling::needs_consent(
          fmt::format("`{}` needs per-command consent: this exact command was not approved for this run.", tool));
    }
  }
  return GateRuling::deny(fmt::format("`{}` is disabled by this run's policy.", tool));
}

GateRuling TrustBoundaryGate::decide(std::string_view tool, ToolRisk risk, const Json& input) const {
  if (risk == ToolRisk::ReadOnly) return GateRuling::allow();
  if (auto block = hard_block_in(input))
    return GateRuling{GateDecision::deny, std::move(block->reason), block->block};
  return policy_.decide(tool, risk, input);
}

std::string consent_key(std::string_view tool, const Json& input, ToolRisk risk) {
  if (risk == ToolRisk::Write) {
    if (tool == "crm_coaching_note_save") return "crm-note:" + run::compact(input);
    if (tool == "crm_deal_update") return "crm:" + run::compact(input);
    if (tool == "client_email") return "client-email:" + run::compact(input);
    std::string target;
    if (const auto path = input.is_object() ? input.find("path") : input.end();
        input.is_object() && path != input.end() && path->is_string())
      target = tool == "place_skill_files" ? path->get_ref<const std::string&>()
                                           : file_target(path->get_ref<const std::string&>());
    else
      target = run::compact(input);
    return (tool == "place_skill_files" ? "skill-files:" : "write:") + target;
  }
  if (is_mcp_call(tool)) {
    if (tool.starts_with(kGithubServer)) {
      const std::string_view rest = tool.substr(kGithubServer.size());
      for (std::string_view write : kGithubContentWrites)
        if (rest == write) return std::string(tool) + ":" + run::compact(input);
    }
    return std::string(tool);
  }
  if (tool == "bash" && input.is_object()) {
    if (const auto cmd = input.find("cmd"); cmd != input.end() && cmd->is_string()) {
      const std::string command = command_target(cmd->get_ref<const std::string&>());
      // No command line may equal a key of another kind.
      for (std::string_view prefix : kKeyPrefixes)
        if (command.starts_with(prefix)) return "cmd:" + command;
      return command;
    }
  }
  return fmt::format("exec:{}:{}", tool, run::compact(input));
}

AgentPolicy policy_for_platform(CapabilityMode write, CapabilityMode exec, bool kernel_jail,
                                const std::function<void(std::string_view)>& log) {
  if (exec == CapabilityMode::allow && !kernel_jail) {
    if (log) log(kNoJailLine);
    return AgentPolicy{write, CapabilityMode::ask};
  }
  return AgentPolicy{write, exec};
}

ConsentChannel consent_channel_for(RunControl& control) {
  return [&control](const ConsentRequest& request, const std::function<void()>& announce) {
    return control.ask_consent(request.request_id, announce);
  };
}

std::optional<ConsentAnswer> no_consent_channel(const ConsentRequest&, const std::function<void()>& announce) {
  if (announce) announce();
  return std::nullopt;
}

}  // namespace velmoria::agent
