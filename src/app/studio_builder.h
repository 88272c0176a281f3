// The command registry: the table every invocation is matched against, and the schema exported
// from the same declarations (command descriptions and the named types they refer to).
#pragma once

#include <memory>
#include <vector>

#include "ipc/command_table.h"
#include "schema/type_description.h"

namespace velmoria {

struct CommandRegistry {
  CommandTable table;
  schema::TypeRegistry types;
  std::vector<schema::CommandDescription> descriptions;
};

// Describes every command in the table's order, registering the named types they reach.
std::vector<schema::CommandDescription> export_schema(const CommandTable& table, schema::TypeRegistry& types);

// Declares every command and puts them in registry order (commands/registry_order.h), without the
// schema: `descriptions` and `types` stay empty until export_schema fills them.
std::unique_ptr<CommandRegistry> studio_commands();

// studio_commands() with the schema exported once.
std::unique_ptr<CommandRegistry> studio_builder();

}  // namespace velmoria
