/*
 * Fills one CommandTable by passing it by reference through the declare functions of the desks,
 * one after another. Nothing is returned and nothing is kept here: the table is what the calls
 * share, and it carries the result. This list decides which desks are declared and in what
 * sequence, not what a command does. No app handle is involved at this stage; a handler that needs
 * one takes it as a parameter when it runs, as the reliability handlers do.
 */
#include "commands/registration.h"

#include "commands/agent/agent_controls.h"
#include "commands/agent/agent_operating_rules.h"
#include "commands/agent/agent_revert.h"
#include "commands/agent/agent_run.h"
#include "commands/app/app_log.h"
#include "commands/audit/audit.h"
#include "commands/audit/audit_config.h"
#include "commands/audit/audit_log.h"
#include "commands/auth/auth.h"
#include "commands/app/bundle_location.h"
#include "commands/router/byok.h"
#include "commands/claude_accounts/claude_accounts.h"
#include "commands/documents/documents.h"
#include "commands/trips/trips.h"
#include "commands/app/client_update.h"
#include "commands/codex/codex_accounts.h"
#include "commands/calls/call_associations.h"
#include "commands/calls/call_status.h"
#include "commands/granola/granola_link.h"
#include "commands/own_calls/own_calls.h"
#include "commands/connected_documents/connected_documents.h"
#include "commands/calls/local_call.h"
#include "commands/connectors/connector_commands.h"
#include "commands/document_sync/document_sync.h"
#include "commands/agent/engine_setting.h"
#include "commands/app/external_url.h"
#include "commands/saved_copies/saved_copy.h"
#include "commands/home/home_commands.h"
#include "commands/personal_brain/journal_sync_commands.h"
#include "commands/personal_brain/notes_folder.h"
#include "commands/watercooler/room_commands.h"
#include "commands/team_admin/team_commands.h"
#include "commands/team_invitations/invitation_commands.h"
#include "commands/teammate_workspace/teammate_workspace_commands.h"
#include "commands/wishes/wish_commands.h"
#include "commands/marketing/marketing_commands.h"
#include "commands/publish/publish_commands.h"
#include "commands/home_kpis/kpi_commands.h"
#include "commands/master_layout/master_layout.h"
#include "commands/priorities/priority_commands.h"
#include "commands/scopes/master_stream.h"
#include "commands/tool_servers/mcp_servers.h"
#include "commands/tool_servers/mcp_superhuman_docs.h"
#include "commands/whatsapp/whatsapp.h"
#include "commands/router/inference_pool.h"
#include "commands/linear/linear_source.h"
#include "commands/router/model_presets.h"
#include "commands/app/pending_nav.h"
#include "commands/person_routing/person_routing.h"
#include "commands/personal/personal.h"
#include "commands/personal_brain/context_preroll.h"
#include "commands/personal_brain/floor_profile.h"
#include "commands/personal_brain/interview_seed.h"
#include "commands/personal_brain/todos.h"
#include "commands/personal/personal_memory.h"
#include "commands/reliability/reliability.h"
#include "commands/retrieval/retrieval.h"
#include "commands/router/router.h"
#include "commands/scopes/scope_refresh.h"
#include "commands/scopes/scope_summary.h"
#include "commands/app/shell.h"
#include "commands/telemetry/telemetry.h"
#include "commands/tenants/tenant_facts.h"
#include "commands/tenants/tenants.h"
#include "commands/agent/thread_worktree.h"
#include "commands/agent/workspace_files.h"
#include "commands/crm/crm_commands.h"
#include "commands/finance/finance_commands.h"
#include "commands/personal_finance/personal_finance_commands.h"
#include "commands/personal_passes/personal_passes.h"
#include "commands/brief/brief_commands.h"
#include "commands/first_proof/first_proof.h"
#include "commands/first_proof_device_brief/device_brief_command.h"
#include "commands/ship/ship_commands.h"
#include "commands/engineering/engineering_commands.h"
#include "commands/catalog/catalog_commands.h"
#include "commands/builder_sessions/builder_session_commands.h"
#include "commands/chief_of_staff/cos_commands.h"
#include "commands/operations/ops_commands.h"
#include "commands/voice/voice_commands.h"
#include "commands/health/health_coach.h"

namespace velmoria::commands {

// The sequence of calls is the registration order, while the export order comes from
// registry_order(), a separate fixed list of names. Moving a line therefore changes the first and
// leaves the second alone, and a new command needs its name in that list as well as a declare call
// here.
void declare_all(CommandTable& table) {
  declare_shell_commands(table);
  declare_pending_nav_commands(table);
  declare_external_url_commands(table);
  declare_saved_copy_commands(table);
  declare_master_stream_commands(table);
  declare_auth_commands(table);
  declare_tenant_commands(table);
  declare_tenant_fact_commands(table);
  declare_scope_refresh_commands(table);
  declare_scope_summary_commands(table);
  declare_personal_commands(table);
  declare_app_log_commands(table);
  declare_telemetry_commands(table);
  declare_audit_commands(table);
  declare_audit_config_commands(table);
  declare_audit_log_commands(table);
  // One call can add many commands: this one adds fourteen, from footprint_status to
  // update_rollback_take_events, in the order of the add calls in its body.
  declare_reliability_commands(table);
  declare_client_update_commands(table);
  declare_bundle_location_commands(table);
  declare_model_preset_commands(table);
  declare_byok_commands(table);
  declare_router_commands(table);
  declare_claude_account_commands(table);
  declare_codex_account_commands(table);
  declare_inference_pool_commands(table);
  declare_engine_setting_commands(table);
  declare_personal_memory_commands(table);
  declare_personal_todo_commands(table);
  declare_floor_profile_commands(table);
  declare_interview_seed_commands(table);
  declare_context_preroll_commands(table);
  declare_notes_folder_commands(table);
  declare_journal_sync_commands(table);
  declare_agent_revert_commands(table);
  declare_agent_control_commands(table);
  // The name ends in the singular "command", unlike its neighbours, so a search for "_commands("
  // misses it.
  declare_agent_run_command(table);
  declare_thread_worktree_commands(table);
  declare_mcp_server_commands(table);
  declare_superhuman_docs_commands(table);
  declare_whatsapp_commands(table);
  declare_retrieval_commands(table);
  // The home namespace covers four calls in a row, though the KPI, priority and master layout
  // headers sit in folders of their own. Namespace and folder do not match one to one, so search
  // for the function name rather than the path.
  home::declare_home_commands(table);
  home::declare_kpi_commands(table);
  home::declare_priority_commands(table);
  home::declare_master_layout_commands(table);
  // Unqualified names are found in velmoria::commands, the namespace around this function. A desk
  // with a nested namespace of its own must be qualified, which also lets two desks use the same
  // function name.
  declare_documents_commands(table);
  declare_trips_commands(table);
  declare_workspace_files_commands(table);
  declare_agent_operating_rules_commands(table);
  declare_linear_source_commands(table);
  declare_connector_commands(table);
  declare_connected_documents_commands(table);
  declare_document_sync_commands(table);
  declare_person_routing_commands(table);
  declare_call_status_commands(table);
  declare_call_association_commands(table);
  declare_own_call_commands(table);
  declare_granola_link_commands(table);
  declare_local_call_commands(table);
  watercooler::declare_room_commands(table);
  wishes::declare_wish_commands(table);
  // Team administration is split into three declare functions, for roster, setup and branding.
  // Dropping one leaves its own commands undeclared while the other two still register.
  team_admin::declare_roster_commands(table);
  team_admin::declare_setup_commands(table);
  team_admin::declare_branding_commands(table);
  team_invitations::declare_invitation_commands(table);
  teammate_workspace::declare_teammate_workspace_commands(table);
  marketing::declare_marketing_commands(table);
  // Declaring this desk needs no sign-in: the guard in review_guard.cpp works on the app handle
  // and scope of a command that is already running.
  publish::declare_publish_commands(table);
  finance::declare_finance_commands(table);
  personal_finance::declare_personal_finance_commands(table);
  personal_passes::declare_personal_pass_commands(table);
  brief::declare_brief_commands(table);
  first_proof::declare_first_proof_commands(table);
  first_proof_device_brief::declare_device_brief_commands(table);
  // The namespace is ship_desk although the header folder is ship, so the qualifier cannot be read
  // off the include path.
  ship_desk::declare_ship_commands(table);
  engineering::declare_engineering_commands(table);
  catalog::declare_catalog_commands(table);
  builder_sessions::declare_builder_session_commands(table);
  chief_of_staff::declare_chief_of_staff_commands(table);
  operations::declare_operations_commands(table);
  crm::declare_crm_commands(table);
  voice::declare_voice_commands(table);
  // A declare call left out still compiles and simply leaves that desk's commands off the table,
  // so a new desk needs both its include above and its call in this list.
  health::declare_health_commands(table);
}

}  // namespace velmoria::commands
