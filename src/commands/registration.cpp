#include "commands/registration.h"

#include "commands/external_url.h"
#include "commands/pending_nav.h"
#include "commands/shell.h"

namespace velmoria::commands {

void declare_all(CommandTable& table) {
  declare_shell_commands(table);
  declare_pending_nav_commands(table);
  declare_external_url_commands(table);
}

}  // namespace velmoria::commands
