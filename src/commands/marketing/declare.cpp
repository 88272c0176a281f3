/*
 * Registers the marketing commands in the table it is given: content ideas, brand and marketing
 * configuration, analytics, calendar, team readings and the YouTube channel. Each entry ties a
 * command name to the handler of the same name, names the handler's arguments and attaches an
 * owner number and a description. A function pointer carries no parameter names, so each list has
 * to follow its handler's parameter order. No handler is called here.
 */
#include "commands/marketing/marketing_commands.h"

namespace velmoria::commands::marketing {

void declare_marketing_commands(CommandTable& table) {
  table.add("marketing_idea_get", &marketing_idea_get, {"tenant_id", "idea_ref"})
      .owner(21)
      .doc(" One content idea of the workspace, as the runtime holds it.");
  // The draft carries no status: the handler itself sends `idea_status` as "accepted", so an added
  // idea skips the proposal stage.
  table.add("marketing_idea_add", &marketing_idea_add, {"tenant_id", "idea"})
      .owner(21)
      .doc(" Adds an idea typed on the desk, accepted from the start; `created` false is the runtime's replay.");
  // The last two names stand for two plain strings, so swapping them here would still compile
  // while the angle arrived as the status. The handler packs both into a change with the action
  // "accept" and then shares the path of marketing_idea_update.
  table.add("marketing_idea_accept", &marketing_idea_accept, {"tenant_id", "idea_ref", "expected_angle", "expected_status"})
      .owner(21)
      .doc(" Accepts an idea Brisel proposed, against the angle and status just read; audited before the call.");
  // A `change` whose action is "accept" is also taken here; it passes the same checks and writes
  // the same kind of audit row as marketing_idea_accept.
  table.add("marketing_idea_update", &marketing_idea_update, {"tenant_id", "idea_ref", "change"})
      .owner(21)
      .doc(" Rewords or discards an idea against the angle and status just read.");
  // Audited before the call as well: when the audit row cannot be written, the runtime is not
  // asked.
  table.add("marketing_ideas_propose", &marketing_ideas_propose, {"tenant_id", "request"})
      .owner(21)
      .doc(" Has Brisel propose grounded ideas; the receipt says what was written, dropped and considered.");
  table.add("brand_config_get", &brand_config_get, {"tenant_id"})
      .owner(21)
      .doc(" The workspace's brand voice profile, or null when it never saved one.");
  table.add("brand_config_set", &brand_config_set, {"tenant_id", "config"})
      .owner(21)
      .doc(" Replaces the brand voice profile whole; all ten fields are always sent.");
  table.add("marketing_config_get", &marketing_config_get, {"tenant_id"})
      .owner(21)
      .doc(" The workspace's marketing configuration, or null when it was never configured.");
  table.add("marketing_config_set", &marketing_config_set, {"tenant_id", "config"})
      .owner(21)
      .doc(" Saves the marketing configuration (the runtime merges it); the operator's seat keys are never sent.");
  table.add("marketing_analytics_brief", &marketing_analytics_brief, {"tenant_id"})
      .owner(21)
      .doc(" The last computed analytics brief, or null when none was ever computed; never recomputes.");
  table.add("marketing_analytics_brief_run", &marketing_analytics_brief_run, {"tenant_id"})
      .owner(21)
      .doc(" Recomputes the analytics brief now and advances its baseline: only on the member's Run.");
  table.add("marketing_editorial_calendar", &marketing_editorial_calendar, {"tenant_id"})
      .owner(21)
      .doc(" A proposed editorial calendar from the stored marketing configuration; nothing is written.");
  table.add("marketing_team_kpis", &marketing_team_kpis, {"tenant_id"})
      .owner(21)
      .doc(" The marketing team's roles and KPI readings, or null when the workspace has no roster.");
  table.add("marketing_youtube_connect_begin", &marketing_youtube_connect_begin, {"tenant_id"})
      .owner(21)
      .doc(" The consent link for the workspace's channel, checked to lead to Google's sign-in; never opened here.");
  table.add("marketing_youtube_connect_status", &marketing_youtube_connect_status, {"tenant_id"})
      .owner(21)
      .doc(" Whether the workspace's channel is connected and, after a failed attempt, why.");
  table.add("marketing_youtube_packaging", &marketing_youtube_packaging, {"tenant_id", "request"})
      .owner(21)
      .doc(" Titles, thumbnail briefs and a description for one video, each citing the channel's measured videos.");
}

}  // namespace velmoria::commands::marketing
