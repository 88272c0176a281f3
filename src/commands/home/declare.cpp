/*
 * Registers the four Home commands, each under its name with its handler and the names of its
 * arguments.
 */
#include "commands/home/home_commands.h"

namespace velmoria::commands::home {

void declare_home_commands(CommandTable& table) {
  table.add("home_command_center", &home_command_center, {"tenant_id", "activity_cursor", "activity_limit"}).owner(17);
  table.add("home_mark_activity_seen", &home_mark_activity_seen, {"tenant_id", "cursor"}).owner(17);
  // The argument names must follow the order of the handler's parameters; capture_id and item_id
  // are both strings, so a swap would still compile.
  table.add("home_confirm_approval", &home_confirm_approval, {"tenant_id", "capture_id", "item_id", "destination"})
      .owner(17)
      .doc(" Confirms one Home approval, named by its capture and item; `destination` is the kind of record to file\n"
           " it as, or null. Runs on a blocking worker: the keychain read and the runtime call never hold the view.");
  table.add("home_dismiss_approval", &home_dismiss_approval, {"tenant_id", "capture_id", "item_id"})
      .owner(17)
      .doc(" Dismisses one Home approval; the same blocking path as confirming it.");
}

}  // namespace velmoria::commands::home
