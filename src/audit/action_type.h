// The closed vocabulary of audited actions. The texts are stored in `audit_log.action_type` and
// take part in every row's hash, so they never change once released; new kinds are appended.
#pragma once

#include <array>
#include <source_location>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"

namespace velmoria::audit {

enum class ActionType {
  ShellExec,
  FsRead,
  FsWrite,
  McpStart,
  McpCall,
  ConnectorNetwork,
  RouterDetect,
  RouterInvoke,
  AgentToolCall,
  ClaudeAccountChange,
  CodexAccountChange,
  DocumentsGrantChange,
  AgentFolderGrantChange,
  NotesFolderEnabled,
  NotesFolderDisabled,
  NotesFolderSync,
  AuthEvent,
  Ship,
  MarketingPublishRelease,
  MarketingPublishApprove,
  MarketingPublishReviewPolicy,
  MarketingPublishReject,
  MarketingPublishEdit,
  MarketingPublishDelete,
  MarketingPublishRestore,
  MarketingPublishAdd,
  MarketingPublishMediaUpload,
  MarketingIdeaWrite,
  // Written by the log about itself: a damaged database set aside, a head anchor the log no longer
  // reaches.
  AuditIntegrity,
};

// The stored text of each value, in declaration order.
std::string_view as_str(ActionType action);

// The exact, case-sensitive inverse of as_str; any other text is "unknown action_type".
Expected<ActionType, std::string> action_type_from_str(std::string_view text);

}  // namespace velmoria::audit

namespace velmoria {

template <>
struct EnumTraits<audit::ActionType> {
  using A = audit::ActionType;
  static constexpr std::string_view name = "ActionType";
  static constexpr std::string_view docs = " The kind of an audited action, as stored in the local audit log.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<A>{A::ShellExec, "shell_exec"},
      EnumVariant<A>{A::FsRead, "fs_read"},
      EnumVariant<A>{A::FsWrite, "fs_write"},
      EnumVariant<A>{A::McpStart, "mcp_start"},
      EnumVariant<A>{A::McpCall, "mcp_call"},
      EnumVariant<A>{A::ConnectorNetwork, "connector_network"},
      EnumVariant<A>{A::RouterDetect, "router_detect"},
      EnumVariant<A>{A::RouterInvoke, "router_invoke"},
      EnumVariant<A>{A::AgentToolCall, "agent_tool_call"},
      EnumVariant<A>{A::ClaudeAccountChange, "claude_account_change"},
      EnumVariant<A>{A::CodexAccountChange, "codex_account_change"},
      EnumVariant<A>{A::DocumentsGrantChange, "documents_grant_change"},
      EnumVariant<A>{A::AgentFolderGrantChange, "agent_folder_grant_change"},
      EnumVariant<A>{A::NotesFolderEnabled, "notes_folder_enabled"},
      EnumVariant<A>{A::NotesFolderDisabled, "notes_folder_disabled"},
      EnumVariant<A>{A::NotesFolderSync, "notes_folder_sync"},
      EnumVariant<A>{A::AuthEvent, "auth_event"},
      EnumVariant<A>{A::Ship, "ship"},
      EnumVariant<A>{A::MarketingPublishRelease, "marketing_publish_release"},
      EnumVariant<A>{A::MarketingPublishApprove, "marketing_publish_approve"},
      EnumVariant<A>{A::MarketingPublishReviewPolicy, "marketing_publish_review_policy"},
      EnumVariant<A>{A::MarketingPublishReject, "marketing_publish_reject"},
      EnumVariant<A>{A::MarketingPublishEdit, "marketing_publish_edit"},
      EnumVariant<A>{A::MarketingPublishDelete, "marketing_publish_delete"},
      EnumVariant<A>{A::MarketingPublishRestore, "marketing_publish_restore"},
      EnumVariant<A>{A::MarketingPublishAdd, "marketing_publish_add"},
      EnumVariant<A>{A::MarketingPublishMediaUpload, "marketing_publish_media_upload"},
      EnumVariant<A>{A::MarketingIdeaWrite, "marketing_idea_write"},
      EnumVariant<A>{A::AuditIntegrity, "audit_integrity"},
  };
};

}  // namespace velmoria
